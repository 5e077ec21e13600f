#pragma once

// The one copy_to of the entities: a null target receives a new object (make()), a target
// of class T (or a subclass) receives this entity's state (fill(T&)), and a target of
// another class is left unchanged and the copy is refused (false). Then the drawable part
// (id, owner, members, general properties) is copied.
//
// Use:
//     bool MB_Circle::copy_to(MB_Object*& target)
//     {
//         return mb_copy_entity<MB_Circle>(*this, target,
//             [&] { return new MB_Circle(m_center, m_radius); },
//             [&](MB_Circle& c) { c.radius(m_radius); c.center(m_center); });
//     }

#include <memory>
#include <typeinfo>

#include "kernel/database/drawable.h"

template <class T, class Make, class Fill>
bool mb_copy_entity(MB_Drawable& source, MB_Object*& target, Make&& make, Fill&& fill)
{
    if (!target) {
        // Held until its drawable part is copied too: memory that runs out meanwhile frees
        // it instead of leaving the caller a copy it never received.
        std::unique_ptr<MB_Object> made(make());
        if (!made) return false;
        MB_Object* filled = made.get();
        const bool copied = source.MB_Drawable::copy_to(filled);
        target = made.release();
        return copied;
    } else {
        T* same = dynamic_cast<T*>(target);
        if (!same) return false;
        fill(*same);
    }
    return source.MB_Drawable::copy_to(target);
}

// The one swap_state of the entities: both objects must be of class T itself (a subclass that
// does not trade by a swap_state of its own does not trade), and ready for the drawable part's
// trade; then
// swap(T&) trades the class's own state (what copy_to's fill carries) and the drawable part
// follows. False, with neither changed, otherwise.
//
// Use:
//     bool MB_Circle::swap_state(MB_Object& other) noexcept
//     {
//         return mb_swap_entity<MB_Circle>(*this, other, [&](MB_Circle& c) {
//             std::swap(m_center, c.m_center);
//             std::swap(m_radius, c.m_radius);
//         });
//     }
template <class T, class Swap>
bool mb_swap_entity(T& self, MB_Object& other, Swap&& swap) noexcept
{
    if (&other == &self || typeid(self) != typeid(T) || typeid(other) != typeid(T)) return false;
    T& same = static_cast<T&>(other);
    if (!self.can_swap_drawable(same)) return false;
    swap(same);
    self.swap_drawable(same);
    return true;
}

