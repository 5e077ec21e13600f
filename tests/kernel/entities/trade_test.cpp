// Trading states (swap_state), as an undo puts a kept state back whole or not at all: every
// stored kind trades without allocating, whole, both ways, its drawable part too; objects of
// different classes, and a pair not made ready, do not trade and stay as they were.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "geometry/transform.h"
#include "kernel/entities/all_kinds.h"
#include "kernel/entities/entity_fixture.h"
#include "kernel/entities/full_transform.h"
#include "kernel/trade_check.h"

using namespace entity_test;

namespace {

// The record, and the host values a record may leave out (a group writes only its members).
Bytes shown(MB_Object& o)
{
    auto& d = static_cast<MB_Drawable&>(o);
    return record_bytes(o) + "|" + std::to_string(d.user_id()) + "|" + std::to_string(d.real_val());
}

std::unique_ptr<MB_Drawable> clone(MB_Drawable& e)
{
    MB_Object* made = nullptr;
    EXPECT_TRUE(e.copy_to(made));
    return std::unique_ptr<MB_Drawable>(static_cast<MB_Drawable*>(made));
}

// Another state of a copy of e: mapped, grown where the kind can grow, another colour and
// host values of its own.
void change(MB_Drawable& e, const all_kinds::Kind& k)
{
    const Qe_Tran map = rotate_transf(0.4, Qe_Vec(0, 0, 1)) * scale_transf(1.5) * translate_transf(Qe_Vec(3, -2, 0));
    ASSERT_EQ(apply_full_transform(e, map), &e);
    if (k.grow) k.grow(e);
    e.general().color(0x123456);
    e.user_id(77);
    e.string() = MB_String("host's own");
    e.real_val(2.5);
    e.xdata().buffer("xyz", 3);
}

TEST(State_Trade, EveryKindTradesWholeWithoutAllocating)
{
    for (const all_kinds::Kind& k : all_kinds::kinds()) {
        Op_Fixture f;
        MB_Drawable* a = k.make(*f.drawing);
        a->build_draw();
        std::unique_ptr<MB_Drawable> b = clone(*a);
        ASSERT_NE(b, nullptr) << k.name;
        if (typeid(*b) != typeid(*a)) {
            // A kind cloned as another (a ray as a line) is put back by copying.
            EXPECT_FALSE(a->swap_state(*b)) << k.name;
            delete a;
            continue;
        }
        change(*b, k);
        trade_check::expect_trade(*a, *b, shown, k.name);
        // Host values on one side only: made ready, both hold them.
        std::unique_ptr<MB_Drawable> c = clone(*a);
        c->user_id(5);
        c->string() = MB_String("kept");
        std::unique_ptr<MB_Drawable> plain(k.make(*f.drawing));
        trade_check::expect_trade(*plain, *c, shown, std::string(k.name) + " against host values");
        delete a;
    }
}

TEST(State_Trade, UnlikeOrUnreadyObjectsDoNotTrade)
{
    MB_Line line(Qe_Pt(0, 0, 0), Qe_Pt(1, 1, 0));
    MB_Circle circle(Qe_Pt(0, 0, 0), 2);
    MB_Arc arc(Qe_Pt(0, 0, 0), 2, 0, 1);
    const Bytes line_was = record_bytes(line), circle_was = record_bytes(circle), arc_was = record_bytes(arc);
    EXPECT_FALSE(line.swap_state(circle));
    // An arc is a circle, but not of the very same class.
    EXPECT_FALSE(circle.swap_state(arc));
    EXPECT_FALSE(arc.swap_state(circle));
    EXPECT_FALSE(line.swap_state(line));
    MB_Line with_host(Qe_Pt(5, 5, 0), Qe_Pt(6, 6, 0));
    with_host.user_id(9);
    const Bytes host_was = record_bytes(with_host);
    // The host values are held apart: without prepare_swap the trade would need memory.
    EXPECT_FALSE(line.swap_state(with_host));
    EXPECT_EQ(record_bytes(line), line_was);
    EXPECT_EQ(record_bytes(circle), circle_was);
    EXPECT_EQ(record_bytes(arc), arc_was);
    EXPECT_EQ(record_bytes(with_host), host_was);
}

}  // namespace
