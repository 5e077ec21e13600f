/*
 * Tests the line family (MB_Line, MB_Ray, MB_Xline, MB_Lines, MB_Mlines) against the exact bytes
 * of its records, reading them back, and refusing cut or absurd records without adding objects. It
 * then checks the property keys and parameters, picking with its tolerance and pick kinds, the
 * class each copy comes out as, undo and redo of every change made inside a command, drawing with
 * coordinates that are not numbers, and edge points, rectangle and grips. Expected bytes come from
 * the fixture's helpers (hex, le_long, position, k_no_xdata), and records are read back through
 * Record_Reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/entities/entity_fixture.h"
#include "geometry/dc_draw.h"
#include "geometry/pt_list.h"
#include "geometry/transform.h"
#include "kernel/database/layer.h"
#include "kernel/entity_base/entity_properties.h"
#include "kernel/entity_base/line.h"
#include "kernel/test_objects.h"

using namespace entity_test;

namespace {

// Builds the expected record of a chain: opcode 'l', no extended data, the vertex count as a
// little-endian long, then each vertex relative to the one before it. The first vertex is relative
// to the default Qe_Pt, so {1,1,0}, {5,1,2} writes the second as its offset from the first.
Bytes chain_record(const std::vector<Qe_Pt>& pts)
{
    Bytes out = "l" + k_no_xdata + le_long(static_cast<mb_long>(pts.size()));
    Qe_Pt running;
    for (const Qe_Pt& p : pts) {
        out += position(p, running);
        running = p;
    }
    return out;
}

// Shared ends with fractional and negative coordinates, so an end written absolute where it should
// be relative shows in the bytes.
const Qe_Pt a(1.5, -2.0, 3.0), b(4.0, 6.25, -1.0);

TEST(Line_Record, GoldenBytes)
{
    // A line writes its start whole and its end relative to the start.
    const Bytes line = "L" + k_no_xdata + position(a) + position(b, a);
    struct Case {
        const char* name;
        MB_Object* entity;
        Bytes bytes;
    };
    MB_Line* red = plain(new MB_Line(a, b));
    // A colour that differs from the default puts a colour record before the line's own record, as
    // the coloured case expects.
    red->general().color(0xFF);
    const std::vector<Qe_Pt> chain{{1, 1, 0}, {5, 1, 2}, {5, -3, 0}};
    MB_Lines* lines = plain(new MB_Lines);
    lines->init(3, chain.data());
    // A ray writes the same bytes as a line, while construction lines and multi-lines write no
    // record at all.
    const Case cases[] = {
        {"line", plain(new MB_Line(a, b)), line},
        {"coloured line: its colour record first", red, hex("03") + le_long(0xFF) + line},
        {"ray: written as a line", plain(new MB_Ray(a, b)), line},
        {"chain", lines, chain_record(chain)},
        {"empty chain", plain(new MB_Lines), chain_record({})},
        {"construction line: nothing", plain(new MB_Xline(a, b)), ""},
        {"multi-line: nothing", plain(new MB_Mlines(3)), ""},
    };
    for (const Case& c : cases) {
        // r starts as Internal_Error, so the check below only passes when record_bytes sets it to
        // 0.
        MB_Result r = MB_Result::Internal_Error;
        EXPECT_EQ(to_hex(record_bytes(*c.entity, &r)), to_hex(c.bytes)) << c.name;
        EXPECT_EQ(r, 0) << c.name;
        // Each entity comes from new and is freed here, after its bytes are compared.
        delete c.entity;
    }
}

TEST(Line_Record, ReadBack)
{
    // 'L' and 0x0B read the same way; the general properties in force apply.
    for (const char opcode : {'L', '\x0B'}) {
        Record_Reader rd;
        // The colour record comes first, so the line read after it must pick up 0xFF from the
        // general properties in force.
        const Bytes bytes = hex("03") + le_long(0xFF) + Bytes(1, opcode) + k_no_xdata + position(a) + position(b, a);
        ASSERT_EQ(rd.read(bytes), 0);
        auto* l = rd.first<MB_Line>();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->object_id(), MB_Object::ID_LINE);
        EXPECT_TRUE(pt_eq(l->start(), a));
        EXPECT_TRUE(pt_eq(l->end(), b));
        EXPECT_EQ(l->general().color(), 0xFF);
    }
    // A ray comes back as a plain line with its own colour.
    MB_Ray ray(a, b);
    ray.general().color(0x123456);
    Record_Reader rd;
    // The ray is written as a line and read back, so it returns as ID_LINE with the ray's own
    // colour.
    ASSERT_EQ(rd.read(record_bytes(ray)), 0);
    auto* l = rd.first<MB_Line>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->object_id(), MB_Object::ID_LINE);
    EXPECT_EQ(l->general().color(), 0x123456);
    EXPECT_TRUE(pt_eq(l->end(), b));
    // A chain: vertices relative to each other.
    const std::vector<Qe_Pt> chain{{1, 1, 0}, {5, 1, 2}, {5, -3, 0}};
    Record_Reader rc;
    ASSERT_EQ(rc.read(chain_record(chain)), 0);
    auto* c = rc.first<MB_Lines>();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pt_eq(c->points()[i], chain[i]));
    // The chain record has no closed flag, so a chain read back is always open.
    EXPECT_FALSE(c->closed());
}

TEST(Line_Record, TruncatedAndAbsurdRecordsAddNothing)
{
    const Bytes line = hex("03") + le_long(0xFF) + "L" + k_no_xdata + position(a) + position(b, a);
    const Bytes chain = chain_record({{1, 1, 0}, {5, 1, 2}, {5, -3, 0}});
    for (const Bytes& full : {line, chain}) {
        // Every proper prefix is tried, from zero bytes up to one byte short; each must fail and
        // leave the reader with no object.
        for (std::size_t n = 0; n < full.size(); ++n) {
            Record_Reader rd;
            // read_raw takes the bytes as given, so k_header is put in front by hand.
            EXPECT_NE(rd.read_raw(k_header + full.substr(0, n)), 0) << "cut at " << n;
            EXPECT_EQ(rd.count(), 0) << "cut at " << n;
        }
    }
    // Counts of -1, 0x7FFFFFFF and 2^24 + 1 are absurd, and 2 claims one vertex more than follows;
    // in every case one position comes after the count, and none may add an object.
    for (const mb_long count : {mb_long(-1), mb_long(0x7FFFFFFF), mb_long(1 << 24) + 1, mb_long(2)}) {
        Record_Reader rd;
        EXPECT_NE(rd.read_raw(k_header + "l" + k_no_xdata + le_long(count) + position(a)), 0) << count;
        EXPECT_EQ(rd.count(), 0) << count;
    }
}

TEST(Line_Properties, KeysOfTheLine)
{
    MB_Line l(Qe_Pt(1, 1, 5), Qe_Pt(4, 5, 0));
    EXPECT_TRUE(pt_eq(l.get_point(0), Qe_Pt(1, 1, 5)));
    EXPECT_TRUE(pt_eq(l.get_point(1), Qe_Pt(4, 5, 0)));
    // An index past the two ends answers the default point.
    EXPECT_TRUE(pt_eq(l.get_point(2), Qe_Pt()));
    EXPECT_TRUE(pt_eq(l.get_point(mb_key::Start), Qe_Pt(1, 1, 5)));
    EXPECT_TRUE(pt_eq(l.get_point(mb_key::End), Qe_Pt(4, 5, 0)));
    // The middle is the average of the ends: ((1+4)/2, (1+5)/2, (5+0)/2) = (2.5, 3, 2.5).
    EXPECT_TRUE(pt_eq(l.get_point(mb_key::Middle), Qe_Pt(2.5, 3, 2.5)));
    // The length is 3D: sqrt(3² + 4² + 5²) = sqrt(50).
    EXPECT_DOUBLE_EQ(l.get_real(mb_key::Length), std::sqrt(50.0));
    // The angle uses x and y only: atan2(dy 4, dx 3).
    EXPECT_DOUBLE_EQ(l.get_real(mb_key::Angle), std::atan2(4.0, 3.0));
    EXPECT_EQ(l.get_int(mb_key::Point_Count), 2);
    // The end turns about the start in the xy plane, at the start's z.
    l.set_real(mb_key::Angle, M_PI / 2);
    EXPECT_NEAR(l.end().x(), 1.0, 1e-12);
    EXPECT_NEAR(l.end().y(), 6.0, 1e-12);
    EXPECT_EQ(l.end().z(), 5.0);
    // Angles of the four quadrants are in [0, 2π).
    const double angles[] = {0.0, 0.5, M_PI, 4.0, 2 * M_PI - 1e-3};
    for (double t : angles) {
        MB_Line m(Qe_Pt(2, 3, 0), Qe_Pt(2 + std::cos(t), 3 + std::sin(t), 0));
        EXPECT_NEAR(m.get_real(mb_key::Angle), t, 1e-12) << t;
    }
    // The length keeps the direction.
    MB_Line n(Qe_Pt(1, 1, 0), Qe_Pt(4, 5, 0));
    // The direction is (3, 4)/5 = (0.6, 0.8), so a length of 10 from (1, 1) puts the end at (7,
    // 9).
    n.set_real(mb_key::Length, 10.0);
    EXPECT_NEAR(n.end().x(), 7.0, 1e-12);
    EXPECT_NEAR(n.end().y(), 9.0, 1e-12);
    // A zero-length line stays at its start.
    MB_Line z(a, a);
    // A zero-length line has no direction, so a new length leaves the end at the start, and every
    // parameter answers the start.
    z.set_real(mb_key::Length, 3.0);
    EXPECT_TRUE(pt_eq(z.end(), a));
    EXPECT_TRUE(pt_eq(z.get_point_by_param(2.0), a));
    // Set points; points 0 and 1 are read-only; keys it does not know go to the drawable.
    n.set_point(mb_key::Start, Qe_Pt(0, 0, 0));
    n.set_point(0, Qe_Pt(9, 9, 9));
    EXPECT_TRUE(pt_eq(n.start(), Qe_Pt(0, 0, 0)));
    // Real_Value and Color are not line keys; they reach the drawable's own handling and read back
    // as set.
    n.set_real(mb_key::Real_Value, 2.5);
    EXPECT_EQ(n.get_real(mb_key::Real_Value), 2.5);
    n.set_int(mb_key::Color, 0x00FF00);
    EXPECT_EQ(n.get_int(mb_key::Color), 0x00FF00);
}

TEST(Line_Properties, Parameters)
{
    MB_Line l(Qe_Pt(1, 1, 0), Qe_Pt(4, 5, 0));
    // The parameter is the distance from the start: (4, 5) lies 5 away along the line.
    EXPECT_DOUBLE_EQ(l.get_param(Qe_Pt(4, 5, 0)), 5.0);
    // (-2, -3) lies 5 behind the start and still gives 5.
    EXPECT_DOUBLE_EQ(l.get_param(Qe_Pt(-2, -3, 0)), 5.0);  // a distance, never negative
    // Parameter 2.5 is start + 2.5 × (0.6, 0.8) = (2.5, 3).
    EXPECT_TRUE(pt_eq(l.get_point_by_param(2.5), Qe_Pt(2.5, 3, 0)));
    MB_Geom* made = nullptr;
    // With a null target build_by_param makes a new line from parameter 0 to 2.5; made and part
    // are the same object, freed once at the end.
    ASSERT_TRUE(l.build_by_param(made, 0.0, 2.5));
    auto* part = dynamic_cast<MB_Line*>(made);
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(pt_eq(part->end(), Qe_Pt(2.5, 3, 0)));
    // Into an existing line; a target of another class is refused.
    MB_Geom* existing = part;
    // Parameters 5 to 0 reverse the part, so its start becomes the point at 5, the line's end (4,
    // 5).
    ASSERT_TRUE(l.build_by_param(existing, 5.0, 0.0));
    EXPECT_TRUE(pt_eq(part->start(), Qe_Pt(4, 5, 0)));
    MB_Lines chain(2);
    MB_Geom* other = &chain;
    EXPECT_FALSE(l.build_by_param(other, 0.0, 1.0));
    // The chain has no parameters of its own: a line at the origin.
    MB_Geom* from_chain = nullptr;
    // The chain still makes a line, and its end is the default point whatever the parameters.
    ASSERT_TRUE(chain.build_by_param(from_chain, 1.0, 2.0));
    EXPECT_TRUE(pt_eq(static_cast<MB_Line*>(from_chain)->end(), Qe_Pt()));
    delete made;
    delete from_chain;
}

TEST(Line_Properties, KeysOfTheChain)
{
    const Qe_Pt v[] = {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {0, 4, 0}};
    MB_Lines c;
    c.init(4, v);
    // The length is the open path 3 + 4 + 3 = 10, without a closing edge back to the first vertex.
    EXPECT_DOUBLE_EQ(c.get_real(mb_key::Length), 10.0);
    // The area is that of the 3 by 4 rectangle the vertices bound, 12.
    EXPECT_DOUBLE_EQ(c.get_real(mb_key::Area), 12.0);
    EXPECT_DOUBLE_EQ(c.get_real(mb_key::Angle), 0.0);
    EXPECT_EQ(c.get_int(mb_key::Point_Count), 4);
    EXPECT_TRUE(pt_eq(c.get_point(2), v[2]));
    // Index 4 is one past the last vertex and answers the default point.
    EXPECT_TRUE(pt_eq(c.get_point(4), Qe_Pt()));
    EXPECT_TRUE(pt_eq(c.get_point(mb_key::Start), v[0]));
    EXPECT_TRUE(pt_eq(c.get_point(mb_key::End), v[3]));
    // The chain is built before Center is asked for; the answer (1.5, 2) is the middle of the 3 by
    // 4 rectangle.
    c.build_draw();
    EXPECT_TRUE(pt_eq(c.get_point(mb_key::Center), Qe_Pt(1.5, 2, 0)));
    c.set_point(1, Qe_Pt(6, 0, 0));
    c.set_point(9, Qe_Pt(7, 7, 7));  // past the end: ignored
    // End moves the last vertex, index 3.
    c.set_point(mb_key::End, Qe_Pt(0, 8, 0));
    EXPECT_TRUE(pt_eq(c.points()[1], Qe_Pt(6, 0, 0)));
    EXPECT_TRUE(pt_eq(c.end(), Qe_Pt(0, 8, 0)));
    // Too short chains answer the origin or 0.0.
    for (int n : {0, 1}) {
        // Chains of 0 and 1 vertices have no segment, so length and angle fall back to 0.
        MB_Lines s(n);
        EXPECT_EQ(s.get_real(mb_key::Length), 0.0) << n;
        EXPECT_EQ(s.get_real(mb_key::Angle), 0.0) << n;
        EXPECT_TRUE(pt_eq(s.start(), Qe_Pt())) << n;
        EXPECT_TRUE(pt_eq(s.get_point(mb_key::End), Qe_Pt())) << n;
        // Setting the start of a chain that is this short must not fail.
        s.set_point(mb_key::Start, a);
        s.build_draw();
        // Building gives as many edge points as vertices, 0 or 1, and no pick can hit.
        EXPECT_EQ(s.edge().count(), n);
        Qe_Pt_List unused;
        Qe_Pt out;
        int kind = 0, extra = 0;
        EXPECT_EQ(s.pick(Qe_Pt(5, 5, 0), unused, 1.0, out, kind, extra), 0);
    }
}

TEST(Line_Pick, Table)
{
    MB_Line l(Qe_Pt(0, 0, 0), Qe_Pt(10, 0, 0));
    // Picking needs the edge points build_draw makes.
    l.build_draw();
    struct Case {
        Qe_Pt at;
        double tol;
        bool hit;
        int kind;
        Qe_Pt out;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0}, 1.0, true, 13, {0, 0, 0}},       // start
        {{9.6, 0.2, 0}, 1.0, true, 14, {10, 0, 0}},      // end
        {{1, 0, 0}, 20.0, true, 13, {0, 0, 0}},          // within tol of both: the start wins
        {{5, 0.5, 0}, 1.0, true, 51, {5, 0, 0}},         // on the line
        {{5, 1.0, 0}, 1.0, false, 0, {}},                // at tol exactly: no hit
        {{11.5, 0, 0}, 1.0, false, 0, {}},               // beyond the end, outside the box
        {{-1.2, 0, 0}, 1.0, false, 0, {}},
        {{5, 0, 0}, 0.0, false, 0, {}},                  // tol 0 never hits
    };
    for (const Case& c : cases) {
        Qe_Pt_List unused;
        // out starts far from every expected answer, so a hit has to write it.
        Qe_Pt out(-7, -7, -7);
        int kind = 0, extra = 0;
        const bool hit = l.pick(c.at, unused, c.tol, out, kind, extra) != 0;
        EXPECT_EQ(hit, c.hit) << c.at.x() << "," << c.at.y();
        // A miss says nothing about kind and out, so only hits check them.
        if (!c.hit) continue;
        EXPECT_EQ(kind, c.kind) << c.at.x();
        EXPECT_TRUE(pt_eq(out, c.out)) << c.at.x();
    }
    // Construction lines and multi-lines are never hit; a chain's vertices come first,
    // then its segments.
    Qe_Pt_List unused;
    Qe_Pt out;
    int kind = 0, extra = 0;
    MB_Ray ray(Qe_Pt(0, 0, 0), Qe_Pt(10, 0, 0));
    MB_Xline xl(Qe_Pt(0, 0, 0), Qe_Pt(10, 0, 0));
    EXPECT_EQ(ray.pick(Qe_Pt(0, 0, 0), unused, 1.0, out, kind, extra), 0);
    EXPECT_EQ(xl.pick(Qe_Pt(0, 0, 0), unused, 1.0, out, kind, extra), 0);
    const Qe_Pt v[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    MB_Lines c;
    c.init(3, v);
    // Before build_draw the chain has no edge points and nothing is hit.
    EXPECT_EQ(c.pick(Qe_Pt(10, 5, 0), unused, 1.0, out, kind, extra), 0);  // no edge points yet
    c.build_draw();
    ASSERT_EQ(c.pick(Qe_Pt(10.2, 5, 0), unused, 1.0, out, kind, extra), 1);
    // (10.2, 5) lies 0.2 from the second segment and away from every vertex, so the hit is on the
    // segment at (10, 5).
    EXPECT_EQ(kind, 60);
    EXPECT_TRUE(pt_eq(out, Qe_Pt(10, 5, 0)));
    ASSERT_EQ(c.pick(Qe_Pt(9.5, 0.2, 0), unused, 1.0, out, kind, extra), 1);
    // (9.5, 0.2) lies within the tolerance of vertex v[1], and the vertex is chosen over its
    // segments.
    EXPECT_EQ(kind, 22);
    EXPECT_TRUE(pt_eq(out, v[1]));
    MB_Mlines m(3);
    m.init(3, v);
    m.build_draw();
    EXPECT_EQ(m.pick(Qe_Pt(10, 5, 0), unused, 1.0, out, kind, extra), 0);
    // Even after build_draw a multi-line has no edge points, which is why nothing is hit.
    EXPECT_EQ(m.edge().count(), 0);
}

TEST(Line_Copy, ClassesOfTheCopies)
{
    MB_Layer layer(MB_String("walls"));
    MB_Ray ray(a, b);
    ray.general().layer(&layer);
    ray.general().color(0x0000FF);
    MB_Object* copy = nullptr;
    // A null target makes copy_to create the copy, which comes out as a plain MB_Line that keeps
    // the layer, the colour and the end.
    ASSERT_TRUE(ray.copy_to(copy));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->object_id(), MB_Object::ID_LINE);
    EXPECT_EQ(dynamic_cast<MB_Ray*>(copy), nullptr);
    EXPECT_TRUE(pt_eq(static_cast<MB_Line*>(copy)->end(), b));
    EXPECT_EQ(static_cast<MB_Line*>(copy)->general().layer(), &layer);
    EXPECT_EQ(static_cast<MB_Line*>(copy)->general().color(), 0x0000FF);
    delete copy;

    const Qe_Pt v[] = {{0, 0, 0}, {10, 0, 0}};
    MB_Mlines ml(2);
    ml.init(2, v);
    ml.closed(true);
    MB_Object* chain = nullptr;
    // A multi-line copies out as an MB_Lines with the same vertices and closed flag.
    ASSERT_TRUE(ml.copy_to(chain));
    auto* lines = dynamic_cast<MB_Lines*>(chain);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(dynamic_cast<MB_Mlines*>(chain), nullptr);
    EXPECT_EQ(lines->count(), 2);
    EXPECT_TRUE(lines->closed());
    EXPECT_TRUE(pt_eq(lines->points()[1], v[1]));

    // Into a target of the class: its state; of another class: refused, target unchanged.
    MB_Line target(Qe_Pt(9, 9, 9), Qe_Pt(8, 8, 8));
    MB_Object* t = &target;
    // An existing MB_Line takes the ray's state, since a ray copies as a line.
    ASSERT_TRUE(ray.copy_to(t));
    EXPECT_TRUE(pt_eq(target.start(), a));
    MB_Object* wrong = lines;
    MB_Line l(a, b);
    // The chain target keeps its two vertices after the refusal.
    EXPECT_FALSE(l.copy_to(wrong));
    EXPECT_EQ(lines->count(), 2);
    MB_Object* wrong2 = &target;
    EXPECT_FALSE(ml.copy_to(wrong2));
    // target still holds the ray's start from the earlier copy, so the refused copy changed
    // nothing.
    EXPECT_TRUE(pt_eq(target.start(), a));
    delete chain;
}

TEST(Line_Undo, ChangesInsideACommandAreUndoneToTheBytes)
{
    Op_Fixture f;
    // A rotation by 0.7 about z, a scale of 2.5 and a shift, so every coordinate changes.
    const Qe_Tran turn = rotate_transf(0.7, Qe_Vec(0, 0, 1)) * scale_transf(2.5) * translate_transf(Qe_Vec(3, -1, 0));
    using Change = std::function<void(MB_Object&)>;
    struct Case {
        const char* name;
        MB_Object* entity;
        Change change;
    };
    const Qe_Pt v[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 1}};
    auto chain = [&] {
        auto* c = new MB_Lines;
        c->init(3, v);
        return c;
    };
    // Built apart from the list so one chain is named on its own; it is used just like the other
    // chain cases.
    auto* lines_entity = chain();
    const Case cases[] = {
        {"translate", new MB_Line(a, b), [&](MB_Object& o) { static_cast<MB_Line&>(o).translate(turn, 0); }},
        {"start", new MB_Line(a, b), [](MB_Object& o) { static_cast<MB_Line&>(o).start(Qe_Pt(7, 7, 7)); }},
        {"end", new MB_Line(a, b), [](MB_Object& o) { static_cast<MB_Line&>(o).end(Qe_Pt(7, 7, 7)); }},
        {"length", new MB_Line(a, b), [](MB_Object& o) { o.set_real(mb_key::Length, 40.0); }},
        {"angle", new MB_Line(a, b), [](MB_Object& o) { o.set_real(mb_key::Angle, 2.0); }},
        {"start key", new MB_Line(a, b), [](MB_Object& o) { o.set_point(mb_key::Start, Qe_Pt(1, 2, 3)); }},
        {"end key", new MB_Line(a, b), [](MB_Object& o) { o.set_point(mb_key::End, Qe_Pt(1, 2, 3)); }},
        {"ray translate", new MB_Ray(a, b), [&](MB_Object& o) { static_cast<MB_Ray&>(o).translate(turn, 0); }},
        {"chain translate", chain(), [&](MB_Object& o) { static_cast<MB_Lines&>(o).translate(turn, 0); }},
        {"chain vertex", chain(), [](MB_Object& o) { o.set_point(1, Qe_Pt(5, 5, 5)); }},
        {"chain first", chain(), [](MB_Object& o) { o.set_point(mb_key::Start, Qe_Pt(5, 5, 5)); }},
        {"chain last", lines_entity, [](MB_Object& o) { o.set_point(mb_key::End, Qe_Pt(5, 5, 5)); }},
    };
    // Each case applies its change inside a command, then the helper undoes and redoes it and
    // compares the record bytes.
    for (const Case& c : cases) expect_undo_redo_state(f, c.entity, c.change, c.name);

    // Kinds and fields without a stream form: their fields are compared.
    auto fields = [](MB_Object& o) {
        Bytes out;
        if (auto* l = dynamic_cast<MB_Line*>(&o)) out = position(l->start()) + position(l->end());
        if (auto* c = dynamic_cast<MB_Lines*>(&o)) {
            out = Bytes(1, c->closed() ? '1' : '0');
            for (int i = 0; i < c->count(); ++i) out += position(c->points()[i]);
        }
        return out;
    };
    expect_undo_redo_state(
        f, new MB_Xline(a, b), [&](MB_Object& o) { static_cast<MB_Xline&>(o).translate(turn, 0); }, "xline",
        fields);
    expect_undo_redo_state(f, chain(), [](MB_Object& o) { static_cast<MB_Lines&>(o).closed(true); }, "closed",
                           fields);
    auto* ml = new MB_Mlines;
    ml->init(3, v);
    expect_undo_redo_state(
        f, ml, [&](MB_Object& o) { static_cast<MB_Mlines&>(o).translate(turn, 0); }, "mlines", fields);
    // Unrecorded: the chain's init.
    auto* quiet = chain();
    f.drawing->add_object(quiet);
    f.command("init", [&] { quiet->init(1, v); });
    f.undo();
    // init makes no undo step, so undo leaves the one-vertex state it set.
    EXPECT_EQ(quiet->count(), 1);
}

// A line with a coordinate that is not a number draws no stroke, before a save and after the
// reload (an end taken as pixel 0 would cross the picture); a whole line still draws one.
TEST(Line_Display, CoordinatesThatAreNotNumbersDrawNoStroke)
{
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char* what;
        Qe_Pt start, end;
        bool stroke;
    };
    const Case cases[] = {
        {"a whole line", {1, 2, 0}, {30, 40, 0}, true},
        {"x of the end", {1, 2, 0}, {nan, 40, 0}, false},
        {"y of the start", {1, nan, 0}, {30, 40, 0}, false},
        {"an infinite x", {-inf, 2, 0}, {30, 40, 0}, false},
        {"z of the end", {1, 2, 0}, {30, 40, nan}, false},
    };
    // Builds, draws with a default transform into a recording DC and counts the Polyline calls, so
    // a drawn stroke counts 1.
    const auto polylines = [](MB_Line& l) {
        l.build_draw();
        Recording_Dc dc;
        Qe_Qdc qdc;
        Qe_Tran t;
        l.draw(dc.dc, qdc, t);
        int n = 0;
        for (const Platform_Call& c : dc.calls()) n += c.name == "Polyline";
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MB_Line l(c.start, c.end);
        EXPECT_EQ(polylines(l), c.stroke ? 1 : 0);
        Record_Reader rd;
        // The line goes through a save and a reload, and the line read back must draw exactly like
        // the first.
        ASSERT_EQ(rd.read(record_bytes(l)), 0);
        auto* back = rd.first<MB_Line>();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(polylines(*back), c.stroke ? 1 : 0) << "after the reload";
    }
}

TEST(Line_Display, EdgePointsRectangleAndGrips)
{
    MB_Line l(Qe_Pt(4, 1, 0), Qe_Pt(1, 3, 0));
    l.build_draw();
    ASSERT_EQ(l.edge().count(), 2);
    // The rectangle keeps the least x with the greatest y at lt and the opposite corner at rb: (1,
    // 3) and (4, 1).
    EXPECT_TRUE(pt_eq(l.rect().lt(), Qe_Pt(1, 3, 0)));
    EXPECT_TRUE(pt_eq(l.rect().rb(), Qe_Pt(4, 1, 0)));
    EXPECT_EQ(l.draw_node(), nullptr);
    // Construction lines have no edge points; their rectangle keeps its value.
    MB_Ray ray(Qe_Pt(4, 1, 0), Qe_Pt(1, 3, 0));
    ray.build_draw();
    EXPECT_EQ(ray.edge().count(), 0);

    // A scale of 2 puts the grips at (8, 2) and (2, 6) and the midpoint at (5, 4).
    const Qe_Tran t = scale_transf(2.0);
    auto reference = [&](bool midpoint) {
        Recording_Dc ref;
        api_mb_draw_point(ref.dc, Qe_Pt(8, 2, 0), 0, 3, 0);
        api_mb_draw_point(ref.dc, Qe_Pt(2, 6, 0), 0, 3, 0);
        if (midpoint) api_mb_draw_point(ref.dc, Qe_Pt(5, 4, 0));
        return ref.texts();
    };
    Qe_Qdc qdc;
    {
        // Without an operation the midpoint marker is not drawn.
        Recording_Dc dc;
        l.draw_key_point(dc.dc, qdc, t);
        EXPECT_EQ(dc.texts(), reference(false));
        // A null DC is accepted as well, with nothing to compare.
        l.draw_key_point(nullptr, qdc, t);
    }
    Op_Fixture f;
    for (const bool midpoint : {false, true}) {
        // While an operation runs, the boolean setting 8 decides whether the midpoint marker is
        // drawn.
        f.settings().set_bool_val(8, midpoint ? 1 : 0);
        Recording_Dc dc;
        l.draw_key_point(dc.dc, qdc, t);
        EXPECT_EQ(dc.texts(), reference(midpoint)) << midpoint;
    }
    // A ray draws the line's grips; a chain one square per vertex.
    const Qe_Pt v[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    MB_Lines c;
    c.init(3, v);
    Recording_Dc dc, ref;
    // The chain is not built and the transform is the identity, so the squares sit on the vertices
    // as given.
    c.draw_key_point(dc.dc, qdc, Qe_Tran());
    for (const Qe_Pt& p : v) api_mb_draw_point(ref.dc, p, 0, 3, 0);
    EXPECT_EQ(dc.texts(), ref.texts());
}

}  // namespace
