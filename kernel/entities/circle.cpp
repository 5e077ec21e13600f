/*
 * Defines the circle and arc entities: how they read and write their stream records, copy and swap
 * state, expose keyed properties, answer picks, and tessellate their outline for drawing and for
 * the extent. MB_Arc is built on MB_Circle's centre and radius and adds start and end angles plus
 * the matching start and end points. Angles and points must agree: build_start_end_pos puts the
 * points on the circle from the angles, and translate works the other way, moving the points and
 * taking the angles from them. The public setters call modify_cmd before they change anything,
 * while the property tables write members through the Access structs.
 */
#include "kernel/entities/circle.h"

#include <cmath>
#include <utility>
#include <vector>

#include "geometry/plane_geometry.h"
#include "geometry/tessellation.h"
#include "geometry/thread_scratch.h"
#include "geometry/transform.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_display.h"
#include "kernel/entity_base/entity_properties.h"
#include "kernel/entity_base/entity_record.h"
#include "kernel/stream/file_io.h"
#include "kernel/stream/opcode.h"

namespace {

// The leading byte of each record: a circle record carries centre then radius, and an arc record
// carries those two followed by start and end angle.
constexpr unsigned char k_circle_opcode = 0x12;
constexpr unsigned char k_arc_opcode = 0x01;
// Arc records that carry no operands.
constexpr unsigned char k_arc_bare_opcode = 'a';
// MB_Arc::materialize accepts either case of the bare arc opcode.
constexpr unsigned char k_arc_bare_opcode_upper = 'A';

constexpr double k_two_pi = 2.0 * M_PI;

// The point on the circle at angle a, at the centre's z.
Qe_Pt on_circle(const Qe_Pt& c, double r, double a)
{
    // The angle runs counterclockwise from +x, so a = 0 gives (c.x + r, c.y).
    return Qe_Pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a), c.z());
}

// Sample i of a circle of n points at steps of step, from the bottom of the circle: (0, −r)
// turned by i × step.
Qe_Pt circle_sample(const Qe_Pt& c, double r, double step, long i)
{
    // Counterclockwise from the bottom: with step = π/2, i = 0 gives (c.x, c.y − r) and i = 1
    // gives (c.x + r, c.y).
    const double a = static_cast<double>(i) * step;
    return Qe_Pt(c.x() + r * std::sin(a), c.y() - r * std::cos(a), c.z());
}

}  // namespace

// MB_Circle

MB_Circle::MB_Circle() = default;

MB_Circle::MB_Circle(const Qe_Pt& center, double radius) : m_center(center), m_radius(radius) {}

// Only x and y are read from the array and z becomes 0; a null array gives the default point.
MB_Circle::MB_Circle(const double* center, double radius)
    : m_center(center ? Qe_Pt(center[0], center[1], 0.0) : Qe_Pt()), m_radius(radius)
{
}

MB_Circle::~MB_Circle() = default;

MB_Result MB_Circle::serialize_ex(MB_File_IO& file)
{
    // The field order here is the order materialize reads, so the two must change together.
    return MB_Record_Writer(file).position(m_center).real(m_radius).result();
}

MB_Result MB_Circle::materialize(MB_File_IO& file)
{
    return MB_Record_Reader(file).position(m_center).real(m_radius).result();
}

MB_Result MB_Circle::serialize(MB_File_IO& file)
{
    // mb_write_entity frames the record under the circle opcode, and the body appends centre and
    // radius after it.
    return mb_write_entity(*this, file, k_circle_opcode, [&](MB_Record_Writer& w) {
        w.then([&] { return serialize_ex(file); });
    });
}

MB_Result MB_Circle::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    return mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& r) { r.then([&] { return materialize(file); }); });
}

MB_Result MB_Circle::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

MB_Result MB_Circle::default_process(MB_Circle&, MB_File_IO&)
{
    return MB_Result::Success;
}

bool MB_Circle::copy_to(MB_Object*& target)
{
    // The first callable makes a fresh circle. The second fills an existing circle through its
    // setters, which call modify_cmd.
    return mb_copy_entity<MB_Circle>(
        *this, target, [&] { return new MB_Circle(m_center, m_radius); },
        [&](MB_Circle& c) {
            c.radius(m_radius);
            c.center(m_center);
        });
}

bool MB_Circle::swap_state(MB_Object& other) noexcept
{
    // Swaps the fields directly, with no modify_cmd.
    return mb_swap_entity<MB_Circle>(*this, other, [&](MB_Circle& c) {
        std::swap(m_center, c.m_center);
        std::swap(m_radius, c.m_radius);
    });
}

void MB_Circle::center(const Qe_Pt& c)
{
    // modify_cmd is called before the value changes.
    modify_cmd();
    m_center = c;
}

void MB_Circle::radius(double r)
{
    modify_cmd();
    m_radius = r;
}

// The stores behind the property tables; the setters record once, before any key.
struct MB_Circle_Access {
    // Plain stores with no modify_cmd, so a table write never triggers a second one.
    static void center(MB_Circle& c, Qe_Pt p) { c.m_center = p; }
    static void radius(MB_Circle& c, double r) { c.m_radius = r; }
};

namespace {

const MB_Property<MB_Circle, Qe_Pt> k_circle_points[] = {
    {mb_key::Center, [](MB_Circle& c) { return c.center(); }, MB_Circle_Access::center},
};

// Length and area are derived from the radius (r = 2 gives 4π ≈ 12.57 for both), so only Radius
// can be written.
const MB_Property<MB_Circle, double> k_circle_reals[] = {
    {mb_key::Length, [](MB_Circle& c) { return k_two_pi * c.radius(); }, nullptr},
    {mb_key::Area, [](MB_Circle& c) { return M_PI * c.radius() * c.radius(); }, nullptr},
    {mb_key::Radius, [](MB_Circle& c) { return c.radius(); }, MB_Circle_Access::radius},
};

}  // namespace

Qe_Pt MB_Circle::get_point(int key)
{
    // Any key that is not in the table falls through to MB_Geom.
    return mb_get_property(k_circle_points, *this, key, [&] { return MB_Geom::get_point(key); });
}

double MB_Circle::get_real(int key)
{
    return mb_get_property(k_circle_reals, *this, key, [&] { return MB_Geom::get_real(key); });
}

void MB_Circle::set_real(long key, double value)
{
    mb_set_property(k_circle_reals, *this, key, value, [&] { MB_Geom::set_real(key, value); }, MB_Undo::Record);
}

void MB_Circle::set_point(long key, const Qe_Pt& value)
{
    mb_set_property(k_circle_points, *this, key, value, [&] { MB_Geom::set_point(key, value); }, MB_Undo::Record);
}

char MB_Circle::pick(const Qe_Pt& at, Qe_Pt_List&, double tol, Qe_Pt& nearest, int& kind, int&)
{
    // The centre is tried first, so a point within tol of both the centre and the rim reports
    // Pick_Center.
    if (mb_pick_point(at, m_center, tol, Pick_Center, nearest, kind)) return 1;
    // A ring test: with centre (0,0), r = 10 and tol = 0.5, the point (10.3, 0) misses the rim by
    // 0.3 and hits.
    if (!(std::fabs((at - m_center).len() - m_radius) < tol)) return 0;
    // nearest is the picked point itself; it is not projected onto the circle.
    nearest = at;
    kind = Pick_On_Circle;
    return 1;
}

void MB_Circle::outline(std::vector<Qe_Pt>& pts)
{
    // n points span n − 1 equal steps. With n = 5 the step is π/2, giving bottom, right, top, left
    // and bottom again.
    const long n = mb_draw_precision(*this);
    const double step = k_two_pi / static_cast<double>(n - 1);
    pts.resize(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) pts[i] = circle_sample(m_center, m_radius, step, i);
    // The closing point is forced to equal the first exactly, so rounding in sin and cos at 2π
    // leaves no gap.
    pts[n - 1] = pts[0];
}

void MB_Circle::build_draw()
{
    std::vector<Qe_Pt> pts;
    outline(pts);
    mb_set_edge(*this, static_cast<int>(pts.size()), pts.data());
}

void MB_Circle::build_extent()
{
    // The rectangle of the outline's points, from the few nearest the circle's turns.
    const long n = mb_draw_precision(*this);
    // The same n and step as outline, so the chosen indices refer to outline points.
    const double step = k_two_pi / static_cast<double>(n - 1);
    long index[k_max_extreme_samples];
    const int k = extreme_sample_indices(0.0, step, n - 1, m_radius, std::fabs(m_center.x()) + std::fabs(m_center.y()),
                                         index);
    if (k > 0) {
        Qe_Pt pts[k_max_extreme_samples];
        // The last point of the outline is its first.
        for (int j = 0; j < k; ++j) pts[j] = circle_sample(m_center, m_radius, step, index[j] == n - 1 ? 0 : index[j]);
        mb_set_extent(*this, k, pts);
        return;
    }
    // The layout measures many entities on several threads: no allocation each.
    thread_local std::vector<Qe_Pt>* t_pts = nullptr;
    std::vector<Qe_Pt>& pts = thread_scratch(t_pts);
    outline(pts);
    mb_set_extent(*this, static_cast<int>(pts.size()), pts.data());
}

void MB_Circle::draw_key_point(HDC hdc, Qe_Qdc&, const Qe_Tran& t)
{
    mb_draw_grip(hdc, m_center, t);
}

void MB_Circle::translate(const Qe_Tran& t, short)
{
    // Only the centre goes through t; the radius is left as it is.
    modify_cmd();
    m_center *= t;
}

// MB_Arc

MB_Arc::MB_Arc() = default;

MB_Arc::MB_Arc(const Qe_Pt& center, double radius, double start_angle, double end_angle)
    : MB_Circle(center, radius), m_start_angle(start_angle), m_end_angle(end_angle)
{
    // The angles are given, so the end points are put on the circle from them.
    build_start_end_pos();
}

// The radius comes from start alone. end is stored as given while its angle is taken from it.
MB_Arc::MB_Arc(const Qe_Pt& center, const Qe_Pt& start, const Qe_Pt& end)
    : MB_Circle(center, (start - center).len()),
      m_start_angle(mb_polar_angle(start - center)),
      m_end_angle(mb_polar_angle(end - center)),
      m_start(start),
      m_end(end)
{
}

MB_Arc::~MB_Arc() = default;

MB_Result MB_Arc::serialize(MB_File_IO& file)
{
    return mb_write_entity(*this, file, k_arc_opcode, [&](MB_Record_Writer& w) {
        // An arc record is the circle body followed by the start angle and then the end angle.
        w.then([&] { return serialize_ex(file); }).real(m_start_angle).real(m_end_angle);
    });
}

MB_Result MB_Arc::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    // Multi-byte opcodes become 0, which matches none of the arc opcodes and returns Invalid_Data.
    const unsigned char byte = opcode.kind() == MB_Opcode::Single_Byte ? opcode.byte() : 0;
    if (byte == k_arc_bare_opcode || byte == k_arc_bare_opcode_upper) {
        // A bare record reads no body and no extended-data block; centre, radius and angles keep
        // their current values.
        MB_Record_Frame frame;
        frame.xdata = false;
        return mb_read_entity(*this, opcode, file, [](MB_Record_Reader&) {}, frame);
    }
    if (byte != k_arc_opcode) return MB_Result::Invalid_Data;
    return mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& r) {
        r.then([&] { return MB_Circle::materialize(file); }).real(m_start_angle).real(m_end_angle);
        // The end points are rebuilt only after every field has been read.
        if (r.ok()) build_start_end_pos();
    });
}

MB_Result MB_Arc::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

MB_Result MB_Arc::default_process(MB_Arc&, MB_File_IO&)
{
    return MB_Result::Success;
}

bool MB_Arc::copy_to(MB_Object*& target)
{
    // The last step rebuilds the target's end points from the copied angles.
    return mb_copy_entity<MB_Arc>(
        *this, target, [&] { return new MB_Arc(m_center, m_radius, m_start_angle, m_end_angle); },
        [&](MB_Arc& a) {
            a.start_angle(m_start_angle);
            a.end_angle(m_end_angle);
            a.center(m_center);
            a.radius(m_radius);
            a.build_start_end_pos();
        });
}

bool MB_Arc::swap_state(MB_Object& other) noexcept
{
    // All six fields are swapped, because the end points are not always derived from the angles.
    return mb_swap_entity<MB_Arc>(*this, other, [&](MB_Arc& a) {
        std::swap(m_center, a.m_center);
        std::swap(m_radius, a.m_radius);
        std::swap(m_start_angle, a.m_start_angle);
        std::swap(m_end_angle, a.m_end_angle);
        std::swap(m_start, a.m_start);
        std::swap(m_end, a.m_end);
    });
}

void MB_Arc::start(const Qe_Pt& p)
{
    modify_cmd();
    m_start = p;
}

void MB_Arc::end(const Qe_Pt& p)
{
    modify_cmd();
    m_end = p;
}

void MB_Arc::start_angle(double a)
{
    modify_cmd();
    m_start_angle = a;
}

void MB_Arc::end_angle(double a)
{
    modify_cmd();
    m_end_angle = a;
}

double MB_Arc::sweep() const
{
    // A negative difference wraps once: angles 6.0 → 0.5 give −5.5 + 2π ≈ 0.783. Equal angles give
    // 0, not a full turn.
    const double s = m_end_angle - m_start_angle;
    return m_end_angle < m_start_angle ? s + k_two_pi : s;
}

void MB_Arc::build_start_end_pos()
{
    m_start = on_circle(m_center, m_radius, m_start_angle);
    m_end = on_circle(m_center, m_radius, m_end_angle);
}

// The stores and the middle point behind the arc's property tables.
struct MB_Arc_Access {
    static void start_angle(MB_Arc& a, double v) { a.m_start_angle = v; }
    static void end_angle(MB_Arc& a, double v) { a.m_end_angle = v; }
    // The chord midpoint is pushed out to the radius. Centre (0,0), r = 1 and angles 0 → π/2 give
    // the midpoint (0.5, 0.5) and the middle point (0.707, 0.707). For a sweep over π the chord
    // midpoint lies opposite the arc, so the direction is flipped. At exactly π the midpoint is
    // the centre, so the direction comes from the chord and the z axis.
    static Qe_Pt middle(MB_Arc& a)
    {
        const Qe_Pt& c = a.center();
        const double r = a.radius();
        const double theta = a.sweep();
        const Qe_Pt m = a.m_start + (a.m_end - a.m_start) / 2.0;
        if (theta < M_PI) return c + normalise(m - c) * r;
        if (theta > M_PI) return c - normalise(m - c) * r;
        return c + normalise(a.m_end - a.m_start) * Qe_Vec(0.0, 0.0, 1.0) * r;
    }
};

namespace {

const MB_Property<MB_Arc, Qe_Pt> k_arc_points[] = {
    {mb_key::Start, [](MB_Arc& a) { return a.start(); }, nullptr},
    {mb_key::End, [](MB_Arc& a) { return a.end(); }, nullptr},
    {mb_key::Center, [](MB_Arc& a) { return a.center(); }, [](MB_Arc& a, Qe_Pt p) { MB_Circle_Access::center(a, p); }},
    {mb_key::Middle, MB_Arc_Access::middle, nullptr},
};

const MB_Property<MB_Arc, double> k_arc_reals[] = {
    {mb_key::Length, [](MB_Arc& a) { return a.radius() * a.sweep(); }, nullptr},
    {mb_key::Area,
     [](MB_Arc& a) {
         const double s = a.sweep();
         return 0.5 * a.radius() * a.radius() * (s - std::sin(s));
     },
     nullptr},
    {mb_key::Angle, [](MB_Arc& a) { return a.sweep(); }, nullptr},
    {mb_key::Radius, [](MB_Arc& a) { return a.radius(); }, [](MB_Arc& a, double r) { MB_Circle_Access::radius(a, r); }},
    {mb_key::Start_Angle, [](MB_Arc& a) { return a.start_angle(); }, MB_Arc_Access::start_angle},
    {mb_key::End_Angle, [](MB_Arc& a) { return a.end_angle(); }, MB_Arc_Access::end_angle},
};

}  // namespace

Qe_Pt MB_Arc::get_point(int key)
{
    return mb_get_property(k_arc_points, *this, key, [&] { return MB_Geom::get_point(key); });
}

double MB_Arc::get_real(int key)
{
    return mb_get_property(k_arc_reals, *this, key, [&] { return MB_Geom::get_real(key); });
}

void MB_Arc::set_real(long key, double value)
{
    mb_set_property(k_arc_reals, *this, key, value, [&] { MB_Geom::set_real(key, value); }, MB_Undo::Record);
}

void MB_Arc::set_point(long key, const Qe_Pt& value)
{
    mb_set_property(k_arc_points, *this, key, value, [&] { MB_Geom::set_point(key, value); }, MB_Undo::Record);
}

char MB_Arc::pick(const Qe_Pt& at, Qe_Pt_List&, double tol, Qe_Pt& nearest, int& kind, int&)
{
    if (mb_pick_point(at, m_center, tol, Pick_Center, nearest, kind)) return 1;
    if (mb_pick_point(at, m_start, tol, Pick_Start, nearest, kind)) return 1;
    if (mb_pick_point(at, m_end, tol, Pick_End, nearest, kind)) return 1;
    // The test against the arc itself uses the tessellated edge, not the exact curve.
    return mb_pick_edge(edge(), at, tol, Pick_On_Arc, nearest, kind) ? 1 : 0;
}

bool MB_Arc::full_turn_folded() const
{
    // True when the angles imply a sweep that differs from the angle between the two end points by
    // more than half a turn, for example angles 0 and 2π, whose end points coincide.
    const double by_points = angle_between(m_start - m_center, m_end - m_center, Qe_Uvec(0.0, 0.0, 1.0));
    return std::fabs(std::fmin(sweep(), k_two_pi) - by_points) > M_PI;
}

void MB_Arc::outline(std::vector<Qe_Pt>& pts)
{
    // The end points are taken from the angles first, so the outline follows the angles even after
    // start or end was set directly.
    build_start_end_pos();
    const long n = mb_draw_precision(*this);
    pts.resize(static_cast<std::size_t>(n));
    Qe_Pt* out = pts.data();
    // A folded arc is drawn by angle as one full turn from the start angle. Otherwise the outline
    // runs between the end points.
    if (full_turn_folded())
        arc_to_ptset(m_center, m_radius, m_start_angle, m_start_angle + k_two_pi, static_cast<mb_ulong>(n), out);
    else
        arc_to_ptset(m_center, m_radius, m_start, m_end, static_cast<mb_ulong>(n), out);
}

void MB_Arc::build_draw()
{
    std::vector<Qe_Pt> pts;
    outline(pts);
    mb_set_edge(*this, static_cast<int>(pts.size()), pts.data());
}

void MB_Arc::build_extent()
{
    // The rectangle of the outline's points, from the few nearest the arc's turns and ends.
    build_start_end_pos();
    Qe_Pt extremes[k_max_extreme_samples];
    // −1 sends folded arcs to the full-outline fallback below.
    const int k = full_turn_folded() ? -1
                                     : arc_ptset_extremes(m_center, m_start, m_end,
                                                          static_cast<mb_ulong>(mb_draw_precision(*this)), extremes);
    if (k > 0) {
        mb_set_extent(*this, k, extremes);
        return;
    }
    // The layout measures many entities on several threads: no allocation each.
    thread_local std::vector<Qe_Pt>* t_pts = nullptr;
    std::vector<Qe_Pt>& pts = thread_scratch(t_pts);
    outline(pts);
    mb_set_extent(*this, static_cast<int>(pts.size()), pts.data());
}

void MB_Arc::draw_key_point(HDC hdc, Qe_Qdc&, const Qe_Tran& t)
{
    // A null context draws nothing. There are grips at both ends and a plus at the centre.
    if (!hdc) return;
    mb_draw_grip(hdc, m_start, t);
    mb_draw_grip(hdc, m_end, t);
    mb_draw_plus(hdc, m_center, t);
}

void MB_Arc::translate(const Qe_Tran& t, short)
{
    modify_cmd();
    m_center *= t;
    m_start *= t;
    m_end *= t;
    // The radius scales with t unless t is the identity.
    m_radius *= t.identity() ? 1.0 : t.scaling();
    // A mirror reverses the direction of travel, so swapping the ends keeps the same span going
    // counterclockwise from start to end, which is what sweep assumes.
    if (t.reflect()) std::swap(m_start, m_end);
    // The angles are taken again from the moved points, so angles and points agree afterwards.
    m_start_angle = mb_polar_angle(m_start - m_center);
    m_end_angle = mb_polar_angle(m_end - m_center);
    // The cached edge follows t only when flag() is State_Normal.
    if (flag() == State_Normal) edge().translate(t);
}
