#include "converter/heap_warmer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <chrono>
#include <system_error>

namespace {

// The heap's end as the kernel has it (brk with 0 moves nothing).
std::uintptr_t heap_end() { return static_cast<std::uintptr_t>(::syscall(SYS_brk, 0)); }

// malloc's own steps, as the warmer found them: its defaults (setting any of them ends their
// adjustment by malloc, which cannot be given back; the defaults are where it starts).
void give_back_steps(int default_pad)
{
    (void)::mallopt(M_TOP_PAD, default_pad);
    (void)::mallopt(M_MMAP_THRESHOLD, 128 << 10);
    (void)::mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

}  // namespace

Heap_Warmer::Heap_Warmer(long long source_bytes)
{
    if (source_bytes < k_min_source_bytes) return;
    const long long step = static_cast<long long>(k_step);
    const long long pad = std::min<long long>(k_pad, (source_bytes + step - 1) / step * step);
    if (::mallopt(M_TOP_PAD, static_cast<int>(pad)) == 0) return;
    // Setting the pad also stops malloc's own adjustment of the size from which blocks are
    // mapped one by one and of the free space at the heap's end that it gives back: both
    // are set where that adjustment would end, or every block freed at the end would
    // give pages back that are taken and cleared again soon after.
    (void)::mallopt(M_MMAP_THRESHOLD, k_mmap_threshold);
    (void)::mallopt(M_TRIM_THRESHOLD, 2 * k_mmap_threshold);
    // From the heap's end now: what malloc adds once the pad is set, before the thread runs,
    // is warmed too.
    const std::uintptr_t from = heap_end();
    try {
        m_thread = std::thread([this, from] { run(from); });
    } catch (const std::system_error&) {
        // No thread to be had (nor the memory to start one): the heap grows by its usual
        // steps, and the conversion goes on without the warming.
        give_back_steps(k_default_pad);
    } catch (const std::bad_alloc&) {
        give_back_steps(k_default_pad);
    }
}

Heap_Warmer::~Heap_Warmer()
{
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    give_back_steps(k_default_pad);
}

bool Heap_Warmer::stopping()
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

void Heap_Warmer::run(std::uintptr_t from)
{
    // The heap's pages: it starts and ends where brk puts it, on a page, not on a step.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (page == 0 || (page & (page - 1)) != 0) return;
    std::uintptr_t ready = (from + page - 1) & ~(page - 1);
    while (!stopping()) {
        const std::uintptr_t end = heap_end() & ~(page - 1);
        ready = std::min(ready, end);  // the heap may have been trimmed
        while (ready < end && !stopping()) {
            const std::uintptr_t length = std::min(k_step, end - ready);
            if (::madvise(reinterpret_cast<void*>(ready), length, MADV_POPULATE_WRITE) != 0) {
                // A kernel without the advice: nothing to do. Otherwise the heap moved
                // under the thread: it goes on from its end as it is now.
                if (errno == EINVAL || errno == ENOSYS || errno == EPERM) return;
                ready = end;
                break;
            }
            ready += length;
        }
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_stop; });
    }
}
