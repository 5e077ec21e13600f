#pragma once

// Scratch kept per thread without a thread_local that has a destructor: the first use of such
// a one in a thread registers its destructor with the C library, which allocates for it and
// aborts the process when it cannot. Here the thread keeps a plain pointer, the object is made
// on its first use (std::bad_alloc when it cannot be, as any other allocation of the job) and
// deleted when the thread ends.
//
//     thread_local std::vector<Qe_Pt>* t_pts = nullptr;
//     std::vector<Qe_Pt>& pts = thread_scratch(t_pts);

#include <memory>

#include "geometry/fendral_api.h"

namespace thread_scratch_detail {

struct FENDRAL_API Node {
    virtual ~Node() = default;
    Node* next = nullptr;
};

// Puts node on this thread's list of what its end deletes; deletes it and throws
// std::bad_alloc when that cannot be registered.
FENDRAL_API void adopt(Node* node);

template <class T>
struct Holder final : Node {
    T value{};
};

}  // namespace thread_scratch_detail

template <class T>
T& thread_scratch(T*& slot)
{
    if (!slot) {
        auto* holder = new thread_scratch_detail::Holder<T>;
        thread_scratch_detail::adopt(holder);
        slot = &holder->value;
    }
    return *slot;
}
