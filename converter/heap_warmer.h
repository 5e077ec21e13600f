#pragma once

// Pages of malloc's main heap made ready ahead of the allocations while a large drawing loads.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A drawing of a million entities is a few hundred megabytes of small blocks from malloc's
// main heap, which grows by brk; the kernel clears each new page at its first touch, and
// that took a fifth of the import. While the road runs, malloc grows the heap in steps of a
// pad and a thread of its own has the kernel make the new pages ready ahead of the
// allocations (MADV_POPULATE_WRITE changes no byte of them). A kernel without that advice
// leaves everything as it was, only slower. The pad follows the source's size up to k_pad; a
// source under k_min_source_bytes is left to malloc as it is, a thread and a pad costing it
// more than they save.
class Heap_Warmer {
public:
    explicit Heap_Warmer(long long source_bytes);
    Heap_Warmer(const Heap_Warmer&) = delete;
    Heap_Warmer& operator=(const Heap_Warmer&) = delete;
    // Stops the thread and gives the heap its usual steps back.
    ~Heap_Warmer();

    // Whether a thread warms the heap.
    bool warming() const { return m_thread.joinable(); }
    // Sources of fewer bytes are left to malloc as it is.
    static constexpr long long k_min_source_bytes = 1 << 20;

private:
    // A few megabytes: the warming keeps ahead of the allocations as well as with a larger
    // pad, and what lies warmed past the heap's end at its peak is memory for nothing.
    static constexpr int k_pad = 4 << 20;
    static constexpr int k_default_pad = 128 << 10;
    static constexpr int k_mmap_threshold = 32 << 20;
    // Pages are made ready up to 2 MB at a time.
    static constexpr std::uintptr_t k_step = std::uintptr_t(2) << 20;

    bool stopping();
    // Warms what the heap gains past from, until stopped.
    void run(std::uintptr_t from);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};
