#pragma once

// The check of a trade of states (MB_Object::swap_state): made ready with prepare_swap, which
// changes nothing either object shows, the trade allocates nothing, leaves the first object as
// the second's copy_to into it would and the second as the first was; a second trade puts both
// back. What each object shows is what bytes_of gives for it (its stream record). A drawable
// trades the host values an undo keeps with it too (MB_Drawable::copy_host_values).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "kernel/database/drawable.h"
#include "kernel/database/object.h"
#include "kernel/stream/allocation_watch.h"

namespace trade_check {

using Bytes_Of = std::function<std::string(MB_Object&)>;

// a and b are objects of one class holding different states.
inline void expect_trade(MB_Object& a, MB_Object& b, const Bytes_Of& bytes_of, const std::string& name)
{
    SCOPED_TRACE(name);
    MB_Object* made = nullptr;
    ASSERT_TRUE(a.copy_to(made));
    std::unique_ptr<MB_Object> expected(made);
    ASSERT_NE(made, nullptr);
    MB_Object* into = made;
    ASSERT_TRUE(b.copy_to(into));
    if (b.is_drawable() && made->is_drawable())
        static_cast<MB_Drawable*>(made)->copy_host_values(static_cast<MB_Drawable&>(b));
    const std::string was_a = bytes_of(a), was_b = bytes_of(b), want = bytes_of(*expected);
    ASSERT_NE(was_a, want) << "the two states should differ";
    a.prepare_swap(b);
    EXPECT_EQ(bytes_of(a), was_a);
    EXPECT_EQ(bytes_of(b), was_b);
    for (int round = 0; round < 2; ++round) {
        std::size_t failures = 0;
        bool traded = false;
        {
            Allocation_Failure none(1, true);
            traded = a.swap_state(b);
            failures = allocation_failures();
        }
        ASSERT_TRUE(traded) << "round " << round;
        EXPECT_EQ(failures, 0u) << "round " << round << ": the trade allocated";
        EXPECT_EQ(bytes_of(a), round ? was_a : want) << "round " << round;
        EXPECT_EQ(bytes_of(b), round ? was_b : was_a) << "round " << round;
    }
}

}  // namespace trade_check
