#pragma once

// The libraries' boundary: a public entry point whose work can allocate on sizes that come
// from data (a long text laid out, a large drawing read or drawn) runs that work through
// mb_no_throw, so that memory or threads that run out on the way, or a size past what a
// container can hold, come back as the failure result the entry point already has for them.
// Callers get results, never exceptions. Only exceptions of the standard library's kinds
// are caught: a thread's cancellation still unwinds.

#include <exception>
#include <utility>

// work() when it returns; `failed` when it throws.
template <typename R, typename F>
R mb_no_throw(R failed, F&& work) noexcept
{
    try {
        return std::forward<F>(work)();
    } catch (const std::exception&) {
        return failed;
    }
}

// True when work() ran to its end, false when it threw.
template <typename F>
bool mb_ran(F&& work) noexcept
{
    try {
        std::forward<F>(work)();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
