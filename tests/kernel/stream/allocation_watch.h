#pragma once

// The largest single allocation made through operator new while a watch is on. The test
// program that links allocation_watch.cpp replaces the global operators with ones that
// take note: a reader that sizes its buffers by what a few bytes claim shows here,
// whatever the sanitizers let through. The same operators can refuse what is larger than a
// ceiling, as a system short of memory would: memory that runs out, under the sanitizers too.

#include <cstddef>

void allocation_watch_start();
void allocation_watch_stop();
std::size_t allocation_watch_largest();

// Allocations through operator new of more than bytes fail (std::bad_alloc, or null for the
// nothrow forms) until the ceiling is lifted (0).
void allocation_ceiling(std::size_t bytes);

// A ceiling for a scope.
struct Allocation_Ceiling {
    explicit Allocation_Ceiling(std::size_t bytes) { allocation_ceiling(bytes); }
    ~Allocation_Ceiling() { allocation_ceiling(0); }
    Allocation_Ceiling(const Allocation_Ceiling&) = delete;
    Allocation_Ceiling& operator=(const Allocation_Ceiling&) = delete;
};

// Allocations through operator new are counted from here on, and the nth of them (1 the next
// one) fails, with every one after it too when from_then_on; 0 fails none and only counts.
// The count is shared by all threads. A sweep runs a job once to count its allocations, then
// again failing each in turn.
void allocation_fail_at(std::size_t n, bool from_then_on);
// Allocations since the last allocation_fail_at, and how many of them failed.
std::size_t allocation_count();
std::size_t allocation_failures();

// Failing allocations for a scope; none failed, counting still, after it.
struct Allocation_Failure {
    Allocation_Failure(std::size_t n, bool from_then_on) { allocation_fail_at(n, from_then_on); }
    ~Allocation_Failure() { allocation_fail_at(0, false); }
    Allocation_Failure(const Allocation_Failure&) = delete;
    Allocation_Failure& operator=(const Allocation_Failure&) = delete;
};

// Destructors of thread_locals registered with the C library on this thread so far. Each is
// registered on the variable's first use in a thread, with memory that the C library
// allocates and, when it cannot, aborts the process for: code that may run short of memory
// keeps none.
std::size_t allocation_thread_exit_registrations();
