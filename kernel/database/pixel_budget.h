#pragma once

// The pixel budget of a drawing: how many image pixels (32 bits each) the images decoded into
// it may hold together. Every image that decodes its raster for the drawing takes its pixels
// from here (its copies too) and gives them back when it goes; an image the budget cannot
// hold is refused, and the refusal is kept so that the one who loaded the drawing can say why
// it failed.
// Images share the budget with the drawing (it lives as long as the last of them).

#include <algorithm>
#include <memory>
#include <vector>

#include "kernel/database/result.h"
#include "kernel/drakmere_api.h"
#include "platform/ximage.h"

// An image's decoding that its record left for the end of a drawing's load.
class DRAKMERE_API MB_Pending_Decode {
public:
    virtual ~MB_Pending_Decode() = default;
    // What decoding would take, read from the header alone (CxImage::ReadClaim).
    virtual CxImage::Decode_Result claim(unsigned long long max_pixels, unsigned long long max_unpaid,
                                         CxImage::Claim& claim) const = 0;
    // Decodes into the image: Success (also for bytes that do not decode), Budget_Exceeded or
    // Out_Of_Memory.
    virtual MB_Result decode() = 0;
};

class DRAKMERE_API MB_Pixel_Budget {
public:
    // 2^28 pixels (1 GiB of pixel memory): room for a few large scans, far below what a
    // machine of today holds.
    static constexpr long long k_default_limit = 1LL << 28;

    // The limit every new drawing starts with; a host that sets it before it makes or loads
    // drawings (a converter, a server) bounds them all.
    static long long default_limit();
    static void default_limit(long long pixels);

    MB_Pixel_Budget() : m_limit(default_limit()) {}

    long long limit() const { return m_limit; }
    // Pixels already taken stay; later images see the new limit.
    void limit(long long pixels) { m_limit = std::max(0LL, pixels); }
    long long used() const { return m_used; }
    long long remaining() const { return std::max(0LL, m_limit - m_used); }
    // Takes n pixels; false, taking nothing, when they pass the limit.
    bool take(long long n)
    {
        if (n < 0 || n > remaining()) return false;
        m_used += n;
        return true;
    }
    // Takes n pixels whatever the limit: a copy of pixels already held (an image copied, the
    // snapshot an undo step keeps) is counted, and the limit refuses what decodes after it.
    void hold(long long n) { m_used += std::max(0LL, n); }
    void give_back(long long n) { m_used = std::max(0LL, m_used - std::max(0LL, n)); }

    // Pixels the drawing's images may claim together past what their bytes pay for, where a
    // format can claim any size in a few bytes: the free pixels one image may have whatever
    // its file, shared, so that a drawing of many few-byte pictures cannot take them each.
    static constexpr long long k_unpaid_limit = 1LL << 22;
    long long unpaid_remaining() const { return std::max(0LL, k_unpaid_limit - m_unpaid); }
    bool take_unpaid(long long n)
    {
        if (n < 0 || n > unpaid_remaining()) return false;
        m_unpaid += n;
        return true;
    }
    void give_back_unpaid(long long n) { m_unpaid = std::max(0LL, m_unpaid - std::max(0LL, n)); }

    // The first image refused since the last clear: for the budget, or for lack of memory.
    enum class Refusal { none, over_budget, out_of_memory };
    Refusal refusal() const { return m_refusal; }
    void note(Refusal r)
    {
        if (m_refusal == Refusal::none) m_refusal = r;
    }
    void clear_refusal() { m_refusal = Refusal::none; }

    // While a drawing loads, its image records leave their decoding here, and finish_deferred
    // weighs every image's claim, read from its header, against the budget before any is
    // decoded: a drawing whose images cannot all be held is refused at the cost of their
    // headers, not after it has decoded those that fit.
    void start_deferring() { m_deferring = true; }
    bool deferring() const { return m_deferring; }
    // May throw std::bad_alloc.
    void defer(std::weak_ptr<MB_Pending_Decode> pending) { m_pending.push_back(std::move(pending)); }
    // Stops deferring and decodes what was left, in order: Success; Budget_Exceeded (the
    // refusal noted) when the claims together pass the budget or one passes it alone, nothing
    // decoded then; or the first failure of a decoding. May throw std::bad_alloc.
    MB_Result finish_deferred();
    // Stops deferring and forgets what was left (a load that failed): those images keep their
    // bytes without pixels.
    void stop_deferring() noexcept
    {
        m_deferring = false;
        m_pending.clear();
    }

private:
    long long m_limit;
    long long m_used = 0;
    long long m_unpaid = 0;
    Refusal m_refusal = Refusal::none;
    bool m_deferring = false;
    std::vector<std::weak_ptr<MB_Pending_Decode>> m_pending;
};
