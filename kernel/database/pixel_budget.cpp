#include "kernel/database/pixel_budget.h"

#include <atomic>

namespace {

// Constant-initialised: read by drawings made while libraries load.
std::atomic<long long> g_default_limit{MB_Pixel_Budget::k_default_limit};

}  // namespace

long long MB_Pixel_Budget::default_limit()
{
    return g_default_limit.load(std::memory_order_relaxed);
}

void MB_Pixel_Budget::default_limit(long long pixels)
{
    g_default_limit.store(pixels < 0 ? 0 : pixels, std::memory_order_relaxed);
}

MB_Result MB_Pixel_Budget::finish_deferred()
{
    m_deferring = false;
    std::vector<std::shared_ptr<MB_Pending_Decode>> live;
    live.reserve(m_pending.size());
    for (const std::weak_ptr<MB_Pending_Decode>& p : m_pending)
        if (std::shared_ptr<MB_Pending_Decode> held = p.lock()) live.push_back(std::move(held));
    m_pending.clear();
    // Each claim as its decoding will meet the budget: after the pixels of those before it,
    // with its own work beside its pixels.
    long long used = m_used, unpaid = m_unpaid;
    for (const std::shared_ptr<MB_Pending_Decode>& p : live) {
        CxImage::Claim c;
        const auto room = static_cast<unsigned long long>(std::max(0LL, m_limit - used));
        const auto unpaid_room = static_cast<unsigned long long>(std::max(0LL, k_unpaid_limit - unpaid));
        switch (p->claim(room, unpaid_room, c)) {
        case CxImage::Decode_Result::decoded: break;
        case CxImage::Decode_Result::over_limit: note(Refusal::over_budget); return MB_Result::Budget_Exceeded;
        case CxImage::Decode_Result::out_of_memory: note(Refusal::out_of_memory); return MB_Result::Out_Of_Memory;
        default: continue;  // bytes that do not decode take nothing
        }
        used += static_cast<long long>(c.pixels);
        unpaid += static_cast<long long>(c.unpaid);
    }
    for (const std::shared_ptr<MB_Pending_Decode>& p : live) {
        const MB_Result r = p->decode();
        if (r != 0) return r;
    }
    return MB_Result::Success;
}
