/*
 * Replaces the global operator new and delete forms so that each allocation passes through
 * allocate. allocate refuses requests above a ceiling, counts the rest and refuses the nth of them
 * (or, if asked, every one from the nth on), and while a watch is on records the largest size
 * asked for. All state lives in process-wide atomics read with relaxed order, so the setters below
 * act on every thread. Deletes go straight to std::free, pairing with the std::malloc in allocate.
 * A hook on __cxa_thread_atexit counts, per thread, the thread_local destructors registered.
 */
#include "kernel/stream/allocation_watch.h"

// The replacements live in a file of their own, so that no caller inlines them.

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_ceiling{0};
std::atomic<std::size_t> g_count{0};
std::atomic<std::size_t> g_fail_at{0};
std::atomic<bool> g_fail_on{false};
std::atomic<std::size_t> g_failures{0};

void* allocate(std::size_t n)
{
    const std::size_t ceiling = g_ceiling.load(std::memory_order_relaxed);
    if (ceiling && n > ceiling) return nullptr;
    // Requests refused by the ceiling have already returned, so they are neither counted nor
    // failed. nth is 1-based: with fail_at 3, the third counted request after allocation_fail_at
    // is refused.
    const std::size_t nth = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    // fail_at 0 turns failing off. When from_then_on was given, every nth above fail_at is refused
    // as well.
    if (const std::size_t at = g_fail_at.load(std::memory_order_relaxed);
        at && (nth == at || (nth > at && g_fail_on.load(std::memory_order_relaxed)))) {
        g_failures.fetch_add(1, std::memory_order_relaxed);
        // FENDRAL_ALLOCATION_TRACE=1: where each refused allocation was asked for, on stderr
        // (written without allocating).
        static const bool trace = std::getenv("FENDRAL_ALLOCATION_TRACE") != nullptr;
        if (trace) {
            void* frames[24];
            const int depth = ::backtrace(frames, 24);
            ::backtrace_symbols_fd(frames, depth, STDERR_FILENO);
            (void)!::write(STDERR_FILENO, "--\n", 3);
        }
        return nullptr;
    }
    if (g_watching.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        // Retries until g_largest holds at least n. A failed exchange reloads seen, so a larger
        // value stored meanwhile by another thread ends the loop.
        while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
        }
    }
    // malloc(0) may return null, which operator new would turn into bad_alloc; asking for one byte
    // keeps a zero-size new successful.
    return std::malloc(n ? n : 1);
}

thread_local std::size_t t_thread_exit_registrations = 0;

}  // namespace

// What every thread_local with a destructor calls on its first use in a thread: counted, then
// handed to the C library as the C++ runtime's own would. Exported, so that the libraries'
// calls come here too.
extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso);
// Counts on the calling thread before forwarding, so allocation_thread_exit_registrations reports
// only the registrations made by the thread that asks.
extern "C" __attribute__((visibility("default"))) int __cxa_thread_atexit(void (*destructor)(void*), void* object,
                                                                          void* dso) noexcept
{
    ++t_thread_exit_registrations;
    return __cxa_thread_atexit_impl(destructor, object, dso);
}

std::size_t allocation_thread_exit_registrations()
{
    return t_thread_exit_registrations;
}

void allocation_watch_start()
{
    g_largest = 0;
    g_watching = true;
}

void allocation_watch_stop()
{
    g_watching = false;
}

std::size_t allocation_watch_largest()
{
    return g_largest;
}

void allocation_ceiling(std::size_t bytes)
{
    g_ceiling = bytes;
}

void allocation_fail_at(std::size_t n, bool from_then_on)
{
    // Clearing fail_at first keeps other threads from being refused against the old target while
    // the count and failures reset; n is stored last.
    g_fail_at = 0;
    g_fail_on = from_then_on;
    g_count = 0;
    g_failures = 0;
    g_fail_at = n;
}

std::size_t allocation_count()
{
    return g_count;
}

std::size_t allocation_failures()
{
    return g_failures;
}

void* operator new(std::size_t n)
{
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t n)
{
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n);
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
