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
