// The heap warmer makes the pages that malloc adds to its main heap ready while a large
// source loads, and leaves the heap of a small one to malloc.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "converter/heap_warmer.h"

namespace {

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

std::uintptr_t heap_end()
{
    return static_cast<std::uintptr_t>(::syscall(SYS_brk, 0));
}

// The pages of [from, to) that are not in memory.
std::size_t pages_missing(std::uintptr_t from, std::uintptr_t to)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    from = (from + page - 1) & ~(page - 1);
    to &= ~(page - 1);
    if (to <= from) return 0;
    std::vector<unsigned char> in((to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return in.size();
    std::size_t missing = 0;
    for (unsigned char c : in) missing += (c & 1) ? 0 : 1;
    return missing;
}

// Whether the kernel makes pages ready when asked (Linux 5.14 and later).
bool populate_advice()
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* p = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const bool ok = ::madvise(p, page, MADV_POPULATE_WRITE) == 0;
    ::munmap(p, page);
    return ok;
}

}  // namespace

TEST(HeapWarmer, MakesReadyThePagesMallocAddsToItsHeap)
{
    if (sanitized()) GTEST_SKIP() << "a sanitizer's allocator does not grow malloc's heap";
    if (!populate_advice()) GTEST_SKIP() << "the kernel cannot make pages ready ahead";
    EXPECT_FALSE(Heap_Warmer(Heap_Warmer::k_min_source_bytes - 1).warming());
    Heap_Warmer warmer(Heap_Warmer::k_min_source_bytes * 8);
    ASSERT_TRUE(warmer.warming());
    // Blocks that malloc writes only at their ends, until the heap grows (the space it keeps
    // free at its end may hold the first ones): their insides are left to the warmer.
    const std::uintptr_t before = heap_end();
    std::vector<void*> blocks;
    while (heap_end() == before && blocks.size() < 32) {
        void* block = std::malloc(std::size_t(8) << 20);
        ASSERT_NE(block, nullptr);
        blocks.push_back(block);
    }
    const std::uintptr_t after = heap_end();
    ASSERT_GT(after, before) << "the heap did not grow";
    std::size_t missing = pages_missing(before, after);
    for (int waited = 0; missing != 0 && waited < 400; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        missing = pages_missing(before, after);
    }
    EXPECT_EQ(missing, 0u) << "of " << (after - before) / static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (void* block : blocks) std::free(block);
}

// Once the warmer has ended, malloc gives back the free space at its heap's end as it does by
// default, instead of keeping megabytes of it for the rest of the process.
TEST(HeapWarmer, GivesMallocItsStepsBack)
{
    if (sanitized()) GTEST_SKIP() << "a sanitizer's allocator does not grow malloc's heap";
    std::vector<void*> blocks;
    {
        Heap_Warmer warmer(Heap_Warmer::k_min_source_bytes * 8);
        for (int i = 0; i < 3000; ++i) blocks.push_back(std::malloc(1000));
    }
    for (void* block : blocks) std::free(block);
    std::free(std::malloc(64));
    // What it keeps is its usual pad of 128 KB, not the warmer's.
    EXPECT_LE(mallinfo2().keepcost, std::size_t(256) << 10);
}
