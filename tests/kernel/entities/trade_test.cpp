// Trading states (swap_state), as an undo puts a kept state back whole or not at all: every
// stored kind trades without allocating, whole, both ways, its drawable part too; objects of
// different classes, and a pair not made ready, do not trade and stay as they were.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "geometry/transform.h"
#include "kernel/entities/all_kinds.h"
#include "kernel/entities/entity_fixture.h"
#include "kernel/entities/full_transform.h"
#include "kernel/trade_check.h"

using namespace entity_test;

namespace {

// Copies e by copy_to with a null target, so copy_to makes a new object; it is cast back to
// MB_Drawable and owned by the caller, and a failed copy is reported but the callers still check
// the result for null.
std::unique_ptr<MB_Drawable> clone(MB_Drawable& e)
{
    MB_Object* made = nullptr;
    EXPECT_TRUE(e.copy_to(made));
    return std::unique_ptr<MB_Drawable>(static_cast<MB_Drawable*>(made));
}

// The record and the host values kept with it: a record without an extended-data block (a
// B-spline's) shows none of them, and a group's writes only its members.
std::string shown(MB_Object& o)
{
    std::string s = record_bytes(o);
    // An object that is not drawable is shown by its record alone, since user_id and real_val
    // belong to MB_Drawable.
    if (!o.is_drawable()) return s;
    const auto& d = static_cast<const MB_Drawable&>(o);
    return s + "|user " + std::to_string(d.user_id()) + "|real " + std::to_string(d.real_val());
}

// Another state of a copy of e: mapped, grown where the kind can grow, another colour and
// host values of its own.
void change(MB_Drawable& e, const all_kinds::Kind& k)
{
    // Combines a rotation of 0.4 about z, a scale of 1.5 and a shift by (3, -2, 0), so the
    // geometry moves as a whole; apply_full_transform must hand back e itself, because the changed
    // copy has to stay the object that is traded.
    const Qe_Tran map = rotate_transf(0.4, Qe_Vec(0, 0, 1)) * scale_transf(1.5) * translate_transf(Qe_Vec(3, -2, 0));
    ASSERT_EQ(apply_full_transform(e, map), &e);
    // Only kinds with a grow hook change how many parts they have; the others differ by the map,
    // the colour and the host values.
    if (k.grow) k.grow(e);
    e.general().color(0x123456);
    e.user_id(77);
    e.string() = MB_String("host's own");
    e.real_val(2.5);
    // Three bytes of extended data, so the two states differ in their xdata block too.
    e.xdata().buffer("xyz", 3);
}

TEST(State_Trade, EveryKindTradesWholeWithoutAllocating)
{
    // Each kind gets its own fixture, so no drawing or object carries over from one kind to the
    // next.
    for (const all_kinds::Kind& k : all_kinds::kinds()) {
        Op_Fixture f;
        MB_Drawable* a = k.make(*f.drawing);
        // a is built, so its drawable part exists before the trade and has to travel with the
        // state.
        a->build_draw();
        std::unique_ptr<MB_Drawable> b = clone(*a);
        // clone can give back null when copy_to fails; the kind's name tags the failure.
        ASSERT_NE(b, nullptr) << k.name;
        if (typeid(*b) != typeid(*a)) {
            // A kind cloned as another (a ray as a line) is put back by copying.
            EXPECT_FALSE(a->swap_state(*b)) << k.name;
            delete a;
            continue;
        }
        // b now differs from a in geometry, colour, host values and xdata, so a trade that leaves
        // any of them behind shows in shown.
        change(*b, k);
        // expect_trade gets shown as its view of each side.
        trade_check::expect_trade(*a, *b, shown, k.name);
        // Host values on one side only: made ready, both hold them.
        std::unique_ptr<MB_Drawable> c = clone(*a);
        // c carries a user id and a string that plain, made fresh from the kind, lacks.
        c->user_id(5);
        c->string() = MB_String("kept");
        std::unique_ptr<MB_Drawable> plain(k.make(*f.drawing));
        trade_check::expect_trade(*plain, *c, shown, std::string(k.name) + " against host values");
        // a is a raw pointer from k.make and is deleted here, while b, c and plain are freed by
        // their unique_ptrs.
        delete a;
    }
}

// The fields a record leaves out, for the kinds that keep some in memory only.
struct Dump {
    // Text built so far; every value ends in a space, so neighbouring numbers never run together.
    std::string s;
    Dump& operator<<(double v)
    {
        char buf[40];
        // %a writes the double in hexadecimal form, exact to the last bit, so states that differ
        // only in a low bit still give different text.
        std::snprintf(buf, sizeof buf, "%a ", v);
        s += buf;
        return *this;
    }
    // A point is written as its x, y and z in that order.
    Dump& operator<<(const Qe_Pt& p) { return *this << p.x() << p.y() << p.z(); }
    Dump& points(const Qe_Pt* p, int n)
    {
        *this << n;
        // The count comes first, so lists of different lengths differ even when one is a prefix of
        // the other.
        for (int i = 0; i < n; ++i) *this << p[i];
        return *this;
    }
    Dump& runs(const Qe_Pt_Sets& r)
    {
        *this << static_cast<double>(r.ptset_count()) << static_cast<double>(r.is_filled());
        // After the set count and the filled flag come the value of each set and then every point;
        // integers go through the double overload.
        for (mb_ulong i = 0; i < r.ptset_count(); ++i) *this << static_cast<double>(r.vals()[i]);
        return points(r.points(), static_cast<int>(r.pts_count()));
    }
};

// Two states of one kind in which every field the copy carries differs (the table above
// keeps counts, flags and pattern fields alike); the first is built, as a live object is,
// the second is not, as the copy an undo trades in.
struct Pair {
    // Tags every failure of the pair.
    const char* name;
    // make(false) gives the first state and make(true) the second; each call returns a new object
    // the caller owns.
    std::function<MB_Drawable*(bool second)> make;
    // Writes the fields the record leaves out, or is nullptr where the record already carries
    // every field of the kind.
    std::function<void(MB_Drawable&, Dump&)> unrecorded;
};

std::vector<Pair> pairs()
{
    return {
        {"chain",
         [](bool second) {
             auto* c = new MB_Lines;
             // The second state has four vertices and is closed, the first two and is open, so
             // count, positions and flag all differ.
             if (second) {
                 const Qe_Pt v[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 3}};
                 c->init(4, v);
                 c->closed(true);
             } else {
                 const Qe_Pt v[] = {{5, 5, 0}, {6, 5, 0}};
                 c->init(2, v);
             }
             return c;
         },
         [](MB_Drawable& e, Dump& d) { d << static_cast<double>(static_cast<MB_Lines&>(e).closed()); }},
        {"arc",
         [](bool second) {
             // Every constructor argument differs between the two arcs.
             return second ? new MB_Arc(Qe_Pt(1, 2, 0), 3.0, 1.0, 4.0) : new MB_Arc(Qe_Pt(-1, 0, 0), 0.5, 5.0, 0.5);
         },
         [](MB_Drawable& e, Dump& d) {
             auto& a = static_cast<MB_Arc&>(e);
             d << a.start() << a.end();
         }},
        {"elliptic arc",
         [](bool second) {
             return second ? new MB_Ellipse_Arc(Qe_Pt(1, 1, 0), 3.0, 2.0, 0.1, 0.5, 2.0)
                           : new MB_Ellipse_Arc(Qe_Pt(0, 0, 0), 5.0, 1.0, 1.1, 4.0, 1.0);
         },
         nullptr},
        {"point",
         [](bool second) {
             auto* p = new MB_Point(second ? Qe_Pt(1, 1, 0) : Qe_Pt(4, 0, 0));
             // Point type 5 against 0, and size 9 against 3.
             p->point_type(second ? 5 : 0);
             p->size(second ? 9.0 : 3.0);
             return p;
         },
         nullptr},
        {"polyline",
         [](bool second) {
             auto* p = new MB_Polyline;
             // The second has four vertices at z 2 with bulges and end widths, closed and with no
             // global width; the first has two at z 0 with start widths and a global width of
             // 0.75.
             const int n = second ? 4 : 2;
             for (int i = 0; i < n; ++i) {
                 MB_Pline_Pos& v = p->get_new_pline_pos();
                 v.point = Qe_Pt(i, second ? i * i : -i, second ? 2.0 : 0.0);
                 v.bulge = second ? 0.25 * i : 0.0;
                 v.start_width = second ? 0.0 : 1.0;
                 v.end_width = second ? 0.5 : 0.0;
             }
             p->closed(second);
             p->global_width(second ? 0.0 : 0.75);
             return p;
         },
         [](MB_Drawable& e, Dump& d) {
             auto& p = static_cast<MB_Polyline&>(e);
             // Only each vertex's z is dumped here.
             for (int i = 0; i < p.count(); ++i) d << p.pline_pos()[i].point.z();
         }},
        {"solid",
         [](bool second) {
             // Three points against four, so the count differs too.
             auto* s = new MB_Solid(second ? 3 : 4);
             all_kinds::set_points(*s, second ? std::vector<Qe_Pt>{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}
                                              : std::vector<Qe_Pt>{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}});
             return s;
         },
         nullptr},
        {"face",
         [](bool second) {
             auto* f = new MB_Face(4);
             // Only the first point's z differs, and the face flag tells the two states apart as
             // well.
             all_kinds::set_points(*f, {{0, 0, second ? 1.0 : 0.0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}});
             f->face_flag(second ? MB_Face::Hide_Edge_12 : MB_Face::Hide_Edge_30);
             return f;
         },
         nullptr},
        {"polygon mesh",
         [](bool second) {
             // The two meshes differ in every constructor argument.
             auto* m = second ? new MB_Polygon_Mesh(3, 2, 2, 2) : new MB_Polygon_Mesh(2, 2, 0, 0);
             // The points fall at column i % 3 and row i / 3, so i = 4 gives (1, 1).
             for (int i = 0; i < m->count(); ++i) m->points()[i] = Qe_Pt(i % 3, i / 3, second ? 1.0 : 0.0);
             // Each closed flag is the opposite in the two states.
             m->meshm_closed(!second);
             m->meshn_closed(second);
             return m;
         },
         [](MB_Drawable& e, Dump& d) { d.runs(static_cast<MB_Polygon_Mesh&>(e).runs()); }},
        {"polyface mesh",
         [](bool second) {
             auto* m = new MB_Polyface_Mesh(second ? 4 : 3, second ? 2 : 1);
             all_kinds::set_points(*m, {{0, 0, 0}, {3, 0, 0}, {3, 3, second ? 1.0 : 0.0}, {0, 3, 0}});
             // The two flags differ only in their lowest bit.
             m->set_polyline_flag(second ? 0x40 : 0x41);
             const std::vector<int> refs = second ? std::vector<int>{1, 2, 3, 0, -1, 3, 4, 0} : std::vector<int>{3, 2, 1, 0};
             // One size is set for each k_refs entries of refs: face f gets 4 - f in the second
             // state and 3 in the first.
             for (int f = 0; f * MB_Polyface_Mesh::k_refs < static_cast<int>(refs.size()); ++f)
                 m->set_size(second ? 4 - f : 3, f);
             // Every entry of refs is stored at its own index, the -1 of the second list included.
             for (int r = 0; r < static_cast<int>(refs.size()); ++r) m->set_face_pos(refs[r], r);
             return m;
         },
         [](MB_Drawable& e, Dump& d) { d.runs(static_cast<MB_Polyface_Mesh&>(e).runs()); }},
        {"B-spline",
         [](bool second) {
             // The second state gets 5 control points and no fit points, the first none and 3 fit
             // points, which the set_points calls below fill.
             auto* b = new MB_Bspline(second ? 5 : 0, second ? 0 : 3);
             if (second) {
                 all_kinds::set_points(b->ctlpts(), {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}, {6, 1, 0}});
                 b->degree(2);
                 b->create_kont_array(8);
                 // For k = 0..7 the knots are 0, 0, 0, 1, 2, 3, 3, 3: k below 3 gives 0, k above 4
                 // gives 3, and k = 3 and 4 give 1 and 2.
                 for (unsigned long k = 0; k < 8; ++k) b->knot()[k] = k < 3 ? 0.0 : k > 4 ? 3.0 : k - 2.0;
                 b->spline_flag(8);
                 b->weight(0.5);
                 b->starttangent(1, 0, 0);
             } else {
                 all_kinds::set_points(b->fitpts(), {{0, 0, 0}, {2, 1, 0}, {4, 0, 0}});
                 b->fittol(0.01);
                 b->endtangent(0, 1, 0);
             }
             return b;
         },
         [](MB_Drawable& e, Dump& d) {
             auto& b = static_cast<MB_Bspline&>(e);
             // Both point lists go in with their counts, so the empty control list of one state
             // and the empty fit list of the other are compared as well.
             d.points(b.ctlpts().points(), b.ctlpts().count()).points(b.fitpts().points(), b.fitpts().count());
             d << static_cast<double>(b.degree()) << static_cast<double>(b.spline_flag()) << b.fittol() << b.weight();
             d << b.starttangent().x() << b.starttangent().y() << b.endtangent().x() << b.endtangent().y();
             d << static_cast<double>(b.knot_number());
             for (unsigned long k = 0; k < b.knot_number(); ++k) d << b.knot()[k];
         }},
        {"hatch",
         [](bool second) {
             auto* h = new MB_Hatch;
             if (second) {
                 // The second state has one ring and a named, described pattern with one line
                 // string, pattern type 3, its own scale and angle, and the hatch's own scale,
                 // angle and base point.
                 h->loop_add(all_kinds::ring(0, 0, 4, 4));
                 h->get_hatchtype()->name(MB_String("ANSI31"));
                 h->get_hatchtype()->desc(MB_String("diagonal"));
                 (void)h->get_hatchtype()->add_string(MB_String("45, 0, 0, 0, 1"));
                 h->get_hatchtype()->patterntype(3);
                 h->get_hatchtype()->scale(2.0);
                 h->get_hatchtype()->savedwg_angle(0.5);
                 h->scale(3.0);
                 h->angle(0.2);
                 h->base_pos(Qe_Pt(1, 1, 0));
             } else {
                 // A solid fill of type 1 leaves its enclosing loop out: the record shows it.
                 h->loop_add(all_kinds::ring(0, 0, 30, 20));
                 // The first state has three rings, an outer one and two inside it, filled solid
                 // with type 1.
                 h->loop_add(all_kinds::ring(2, 2, 8, 8));
                 h->loop_add(all_kinds::ring(12, 2, 18, 8));
                 h->get_hatchtype()->name(MB_String("SOLID"));
                 h->type(1);
                 h->set_solidfill(true);
             }
             return h;
         },
         [](MB_Drawable& e, Dump& d) {
             auto& h = static_cast<MB_Hatch&>(e);
             MB_Hatch_Type& t = *h.get_hatchtype();
             d << static_cast<double>(h.type()) << static_cast<double>(h.solidfill()) << h.scale() << h.angle()
               << h.base_pos() << static_cast<double>(t.patterntype()) << t.savedwg_angle() << t.savedwg_scale();
             // A null ascii text from the description adds nothing, so it is never appended.
             d.s += t.desc().ascii() ? t.desc().ascii() : "";
             d << static_cast<double>(h.loop_list().count()) << static_cast<double>(h.ptsets_list().count());
         }},
    };
}

TEST(State_Trade, EveryCarriedFieldTrades)
{
    for (const Pair& p : pairs()) {
        Op_Fixture f;
        // The unique_ptrs free both states however the check ends.
        std::unique_ptr<MB_Drawable> a(p.make(false));
        a->build_draw();
        std::unique_ptr<MB_Drawable> b(p.make(true));
        const auto unrecorded = p.unrecorded;
        trade_check::expect_trade(
            *a, *b,
            [&](MB_Object& o) {
                Dump d;
                if (unrecorded) unrecorded(static_cast<MB_Drawable&>(o), d);
                return shown(o) + "|" + d.s;
            },
            p.name);
    }
}

TEST(State_Trade, UnlikeOrUnreadyObjectsDoNotTrade)
{
    MB_Line line(Qe_Pt(0, 0, 0), Qe_Pt(1, 1, 0));
    MB_Circle circle(Qe_Pt(0, 0, 0), 2);
    MB_Arc arc(Qe_Pt(0, 0, 0), 2, 0, 1);
    // The records are taken before any attempt, so the checks at the end show that no refused
    // trade changed either side.
    const Bytes line_was = record_bytes(line), circle_was = record_bytes(circle), arc_was = record_bytes(arc);
    EXPECT_FALSE(line.swap_state(circle));
    // An arc is a circle, but not of the very same class.
    EXPECT_FALSE(circle.swap_state(arc));
    EXPECT_FALSE(arc.swap_state(circle));
    // An object traded with itself is refused too.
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
