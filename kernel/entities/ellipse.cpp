/*
 * Models full ellipses, stored as a centre, major and minor lengths and a rotation angle, and
 * elliptic arcs, which add start and end parameters. Records are written and read in a fixed field
 * order under their own opcodes, and property keys go through per-class tables that fall back to
 * MB_Geom. Drawing samples the parametric point at the draw precision. The extent is built from
 * only the samples that extreme_indices selects when it can, and otherwise from the whole outline
 * kept in per-thread scratch. The arc reuses the ellipse's shape, pick, swap and grip code, and
 * replaces only the sampling, through sweep.
 */
#include "kernel/entities/ellipse.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geometry/tessellation.h"
#include "geometry/thread_scratch.h"
#include "geometry/transform.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_display.h"
#include "kernel/entity_base/entity_properties.h"
#include "kernel/entity_base/entity_record.h"

namespace {

constexpr unsigned char k_ellipse_opcode = 'E';
constexpr unsigned char k_elliptic_arc_opcode = 'O';
constexpr double k_two_pi = 2.0 * M_PI;

}  // namespace

// MB_Ellipse

MB_Ellipse::MB_Ellipse() = default;

// Stores the values as given, with no check on sign or order of the two lengths.
MB_Ellipse::MB_Ellipse(const Qe_Pt& center, double major, double minor, double angle)
    : m_center(center), m_major(major), m_minor(minor), m_angle(angle)
{
}

// The axis is read as a vector from the origin. For example, axis (3, 4) with ratio 0.5 gives
// major 5, minor 2.5, and the angle mb_polar_angle returns for (3, 4).
MB_Ellipse::MB_Ellipse(const Qe_Pt& center, const Qe_Pt& axis, double ratio) : m_center(center)
{
    const Qe_Vec v = axis - Qe_Pt();
    m_major = v.len();
    m_minor = m_major * ratio;
    m_angle = mb_polar_angle(v);
}

MB_Ellipse::~MB_Ellipse() = default;

// The field order here (centre, major, minor, angle) must match materialize, which reads straight
// into the same members.
MB_Result MB_Ellipse::serialize(MB_File_IO& file)
{
    return mb_write_entity(*this, file, k_ellipse_opcode, [&](MB_Record_Writer& w) {
        w.position(m_center).real(m_major).real(m_minor).real(m_angle);
    });
}

MB_Result MB_Ellipse::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    return mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& r) {
        r.position(m_center).real(m_major).real(m_minor).real(m_angle);
    });
}

MB_Result MB_Ellipse::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

// Has nothing extra to do for a read ellipse, so it reports success.
MB_Result MB_Ellipse::default_process(MB_Ellipse&, MB_File_IO&)
{
    return MB_Result::Success;
}

// mb_copy_entity picks the factory for a null target or the assigning lambda for an existing
// ellipse; both carry the same four shape fields.
bool MB_Ellipse::copy_to(MB_Object*& target)
{
    return mb_copy_entity<MB_Ellipse>(
        *this, target, [&] { return new MB_Ellipse(m_center, m_major, m_minor, m_angle); },
        [&](MB_Ellipse& e) {
            e.m_center = m_center;
            e.m_major = m_major;
            e.m_minor = m_minor;
            e.m_angle = m_angle;
        });
}

void MB_Ellipse::swap_shape(MB_Ellipse& other) noexcept
{
    std::swap(m_center, other.m_center);
    std::swap(m_major, other.m_major);
    std::swap(m_minor, other.m_minor);
    std::swap(m_angle, other.m_angle);
}

bool MB_Ellipse::swap_state(MB_Object& other) noexcept
{
    return mb_swap_entity<MB_Ellipse>(*this, other, [&](MB_Ellipse& e) { swap_shape(e); });
}

// This is (major·cos t, minor·sin t) rotated by the angle and offset by the centre, with z always
// 0. For example, centre (0, 0), major 2, minor 1, angle π/2 and t = 0 give (0, 2).
Qe_Pt MB_Ellipse::get_para_pos(double t) const
{
    const double ca = std::cos(m_angle), sa = std::sin(m_angle);
    const double ct = std::cos(t), st = std::sin(t);
    return Qe_Pt(m_center.x() + m_major * ct * ca - m_minor * st * sa,
                 m_center.y() + m_major * ct * sa + m_minor * st * ca, 0.0);
}

Qe_Vec MB_Ellipse::get_major_vector() const
{
    return Qe_Vec(m_major * std::cos(m_angle), m_major * std::sin(m_angle), 0.0);
}

Qe_Vec MB_Ellipse::get_minor_vector() const
{
    // Perpendicular to the major vector, a quarter turn further round.
    return Qe_Vec(m_minor * std::cos(m_angle + M_PI / 2), m_minor * std::sin(m_angle + M_PI / 2), 0.0);
}

double MB_Ellipse::perimeter() const
{
    // π(a + b) alone is up to 21% short for flat ellipses.
    const double a = std::fabs(m_major), b = std::fabs(m_minor);
    const double s = a + b;
    // The negated test also catches a NaN sum, not only zero.
    if (!(s > 0.0)) return 0.0;
    const double h = ((a - b) / s) * ((a - b) / s);
    // h is ((a − b)/(a + b))². For a circle h = 0, so the result is π·2a = 2πa exactly.
    return M_PI * s * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
}

namespace {

// Property tables shared by both classes; the setters record once, before any key.
template <class E>
struct Ellipse_Keys {
    static constexpr MB_Property<E, Qe_Pt> center{
        mb_key::Center, [](E& e) { return e.center(); }, [](E& e, Qe_Pt p) { e.center(p); }};
    static constexpr MB_Property<E, double> angle{
        mb_key::Angle, [](E& e) { return e.angle(); }, [](E& e, double v) { e.angle(v); }};
    static constexpr MB_Property<E, double> minor{
        mb_key::Radius, [](E& e) { return e.minor(); }, [](E& e, double v) { e.minor(v); }};
    static constexpr MB_Property<E, double> major{
        mb_key::Major, [](E& e) { return e.major(); }, [](E& e, double v) { e.major(v); }};
};

using Full = Ellipse_Keys<MB_Ellipse>;
using Part = Ellipse_Keys<MB_Ellipse_Arc>;

const MB_Property<MB_Ellipse, Qe_Pt> k_ellipse_points[] = {Full::center};

// Length and Area have null setters, so they can only be read. Area multiplies the stored lengths
// without taking absolute values. The minor length is exposed under the Radius key.
const MB_Property<MB_Ellipse, double> k_ellipse_reals[] = {
    Full::angle,
    Full::minor,
    Full::major,
    {mb_key::Length, [](MB_Ellipse& e) { return e.perimeter(); }, nullptr},
    {mb_key::Area, [](MB_Ellipse& e) { return M_PI * e.major() * e.minor(); }, nullptr},
};

// Start and End are derived from the arc's parameters through get_para_pos and are read-only.
const MB_Property<MB_Ellipse_Arc, Qe_Pt> k_elliptic_arc_points[] = {
    Part::center,
    {mb_key::Start, [](MB_Ellipse_Arc& e) { return e.get_para_pos(e.start_angle()); }, nullptr},
    {mb_key::End, [](MB_Ellipse_Arc& e) { return e.get_para_pos(e.end_angle()); }, nullptr},
};

const MB_Property<MB_Ellipse_Arc, double> k_elliptic_arc_reals[] = {
    Part::angle,
    Part::minor,
    Part::major,
    {mb_key::Start_Angle, [](MB_Ellipse_Arc& e) { return e.start_angle(); }, nullptr},
    {mb_key::End_Angle, [](MB_Ellipse_Arc& e) { return e.end_angle(); }, nullptr},
};

}  // namespace

Qe_Pt MB_Ellipse::get_point(int key)
{
    return mb_get_property(k_ellipse_points, *this, key, [&] { return MB_Geom::get_point(key); });
}

double MB_Ellipse::get_real(int key)
{
    return mb_get_property(k_ellipse_reals, *this, key, [&] { return MB_Geom::get_real(key); });
}

void MB_Ellipse::set_real(long key, double value)
{
    // A key missing from the table goes to MB_Geom::set_real. A matching key records for undo
    // before the value is set.
    mb_set_property(k_ellipse_reals, *this, key, value, [&] { MB_Geom::set_real(key, value); }, MB_Undo::Record);
}

void MB_Ellipse::set_point(long key, const Qe_Pt& value)
{
    mb_set_property(k_ellipse_points, *this, key, value, [&] { MB_Geom::set_point(key, value); }, MB_Undo::Record);
}

// A hit on the centre wins over the outline and reports Pick_Center. Only after that is the edge
// tested.
char MB_Ellipse::pick(const Qe_Pt& at, Qe_Pt_List&, double tol, Qe_Pt& nearest, int& kind, int&)
{
    if (mb_pick_point(at, m_center, tol, Pick_Center, nearest, kind)) return 1;
    return mb_pick_edge(edge(), at, tol, Pick_On_Ellipse, nearest, kind) ? 1 : 0;
}

// For n = 4 the samples are t = 0, π/2, π and 3π/2, plus a closing copy of the first point, which
// makes 5 points.
void MB_Ellipse::outline(std::vector<Qe_Pt>& pts)
{
    const long n = mb_draw_precision(*this);
    const double step = k_two_pi / static_cast<double>(n);
    // t from the index rather than summed steps, so that rounding never adds a point.
    pts.resize(static_cast<std::size_t>(n) + 1);
    for (long i = 0; i < n; ++i) pts[i] = get_para_pos(static_cast<double>(i) * step);
    pts[n] = pts[0];
}

void MB_Ellipse::build_draw()
{
    std::vector<Qe_Pt> pts;
    outline(pts);
    mb_set_edge(*this, static_cast<int>(pts.size()), pts.data());
}

// Returns how many indices were written to out, or −1 to tell the caller to use the full outline.
// That happens when the parameters are too large for step-sized accuracy, when either coordinate's
// search fails, or when the merged set is more than half the samples.
int MB_Ellipse::extreme_indices(double from, double step, long last, long* out) const
{
    // The point at t is centre + (ax·cos t − bx·sin t, ay·cos t + by·sin t): x swings by
    // hypot(ax, bx) as cos(t + atan2(bx, ax)), y by hypot(ay, by) as cos(t − atan2(by, ay)).
    const double ca = std::cos(m_angle), sa = std::sin(m_angle);
    const double ax = m_major * ca, bx = m_minor * sa, ay = m_major * sa, by = m_minor * ca;
    // Each coordinate is rounded within a few ulp of its terms, whatever its own swing.
    const double magnitude =
        std::fabs(m_center.x()) + std::fabs(m_center.y()) + std::fabs(m_major) + std::fabs(m_minor);
    // The parameters are sums from + i·step: their rounding has to stay far below a step for the
    // points nearest a turn to be the ones found.
    if (!((std::fabs(from) + std::fabs(step) * static_cast<double>(last)) * 0x1p-45 < std::fabs(step))) return -1;
    long in_x[k_max_extreme_samples], in_y[k_max_extreme_samples];
    const int nx =
        swing_extreme_sample_indices(from + std::atan2(bx, ax), step, last, std::hypot(ax, bx), magnitude, in_x);
    if (nx < 0) return -1;
    const int ny =
        swing_extreme_sample_indices(from - std::atan2(by, ay), step, last, std::hypot(ay, by), magnitude, in_y);
    if (ny < 0) return -1;
    // std::set_union requires both lists to be sorted ascending. An index that is extreme in both
    // x and y appears once.
    const int n = static_cast<int>(std::set_union(in_x, in_x + nx, in_y, in_y + ny, out) - out);
    return n * 2 > last ? -1 : n;
}

void MB_Ellipse::build_extent()
{
    const long n = mb_draw_precision(*this);
    const double step = k_two_pi / static_cast<double>(n);
    long index[2 * k_max_extreme_samples];
    // The last index is n − 1, because sample n would repeat sample 0. A result of 0 or −1 falls
    // through to the full outline.
    const int k = extreme_indices(0.0, step, n - 1, index);
    if (k > 0) {
        // The last point of the outline is its first.
        Qe_Pt pts[2 * k_max_extreme_samples];
        for (int j = 0; j < k; ++j) pts[j] = get_para_pos(static_cast<double>(index[j]) * step);
        mb_set_extent(*this, k, pts);
        return;
    }
    // The layout measures many entities on several threads: no allocation each.
    thread_local std::vector<Qe_Pt>* t_pts = nullptr;
    std::vector<Qe_Pt>& pts = thread_scratch(t_pts);
    // outline resizes the reused vector, so anything left from an earlier call on this thread is
    // overwritten.
    outline(pts);
    mb_set_extent(*this, static_cast<int>(pts.size()), pts.data());
}

void MB_Ellipse::draw_key_point(HDC hdc, Qe_Qdc&, const Qe_Tran& t)
{
    mb_draw_grip(hdc, m_center, t);
}

void MB_Ellipse::translate(const Qe_Tran& t, short)
{
    modify_cmd();
    // Only the centre is transformed. The lengths and the angle stay as they are.
    m_center *= t;
}

// MB_Ellipse_Arc

MB_Ellipse_Arc::MB_Ellipse_Arc()
{
    // A default arc ends one full turn after parameter 0.
    end_param(k_two_pi);
}

MB_Ellipse_Arc::MB_Ellipse_Arc(const Qe_Pt& center, double major, double minor, double angle, double start,
                               double end)
    : MB_Ellipse(center, major, minor, angle)
{
    start_param(start);
    end_param(end);
}

MB_Ellipse_Arc::MB_Ellipse_Arc(const Qe_Pt& center, const Qe_Pt& axis, double ratio, double start, double end)
    : MB_Ellipse(center, axis, ratio)
{
    start_param(start);
    end_param(end);
}

MB_Ellipse_Arc::~MB_Ellipse_Arc() = default;

MB_Result MB_Ellipse_Arc::serialize(MB_File_IO& file)
{
    return mb_write_entity(*this, file, k_elliptic_arc_opcode, [&](MB_Record_Writer& w) {
        // The same order as the ellipse's record, followed by the start and end parameters, and
        // read back in that order by materialize.
        w.position(center()).real(major()).real(minor()).real(angle()).real(start_param()).real(end_param());
    });
}

MB_Result MB_Ellipse_Arc::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    // Values are read into locals first and applied only if the whole record read succeeded, so a
    // short record leaves the arc unchanged.
    Qe_Pt c;
    double v[5] = {};
    const MB_Result r = mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& rd) {
        rd.position(c);
        for (double& x : v) rd.real(x);
        if (!rd.ok()) return;
        center(c);
        major(v[0]);
        minor(v[1]);
        angle(v[2]);
        start_param(v[3]);
        end_param(v[4]);
    });
    return r;
}

MB_Result MB_Ellipse_Arc::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

bool MB_Ellipse_Arc::copy_to(MB_Object*& target)
{
    return mb_copy_entity<MB_Ellipse_Arc>(
        *this, target,
        [&] { return new MB_Ellipse_Arc(center(), major(), minor(), angle(), start_param(), end_param()); },
        [&](MB_Ellipse_Arc& e) {
            e.center(center());
            e.major(major());
            e.minor(minor());
            e.angle(angle());
            e.start_param(start_param());
            e.end_param(end_param());
        });
}

bool MB_Ellipse_Arc::swap_state(MB_Object& other) noexcept
{
    return mb_swap_entity<MB_Ellipse_Arc>(*this, other, [&](MB_Ellipse_Arc& e) { swap_shape(e); });
}

Qe_Pt MB_Ellipse_Arc::get_point(int key)
{
    return mb_get_property(k_elliptic_arc_points, *this, key, [&] { return MB_Geom::get_point(key); });
}

double MB_Ellipse_Arc::get_real(int key)
{
    return mb_get_property(k_elliptic_arc_reals, *this, key, [&] { return MB_Geom::get_real(key); });
}

void MB_Ellipse_Arc::set_real(long key, double value)
{
    mb_set_property(k_elliptic_arc_reals, *this, key, value, [&] { MB_Geom::set_real(key, value); },
                    MB_Undo::Record);
}

void MB_Ellipse_Arc::set_point(long key, const Qe_Pt& value)
{
    mb_set_property(k_elliptic_arc_points, *this, key, value, [&] { MB_Geom::set_point(key, value); },
                    MB_Undo::Record);
}

char MB_Ellipse_Arc::pick(const Qe_Pt& at, Qe_Pt_List& hits, double tol, Qe_Pt& nearest, int& kind, int& extra)
{
    // Uses the ellipse's centre-then-edge test unchanged.
    return MB_Ellipse::pick(at, hits, tol, nearest, kind, extra);
}

MB_Ellipse_Arc::Sweep MB_Ellipse_Arc::sweep(long n) const
{
    // The step divides a full turn into n − 1 intervals, and count starts at 0 for an empty sweep.
    Sweep s{start_param(), end_param(), k_two_pi / static_cast<double>(n - 1), 0};
    // An arc from above its end parameter passes through parameter 0.
    if (s.from > s.end) s.from -= k_two_pi;
    // More than one turn would draw the outline again and overrun the point count.
    if (s.end - s.from > k_two_pi) s.from = s.end - k_two_pi;
    // The points run while their parameter, from + i·step, lies below the end; that parameter
    // grows with i, so its first i at or past the end is found from an estimate.
    auto below_end = [&](long i) { return s.from + static_cast<double>(i) * s.step < s.end; };
    // When the start is not below the end, for example start equal to end, count stays 0.
    if (!below_end(0)) return s;
    const double estimate = std::ceil((s.end - s.from) / s.step);
    // An estimate outside 1..n falls back to n. The two loops then correct for rounding, so count
    // is the first index not below the end, capped at n. For example, start 3π/2, end π/2 and n =
    // 65 give from −π/2, step π/32 and estimate 32. Index 31 is below π/2 but index 32 is not, so
    // count is 32.
    long count = estimate >= 1.0 && estimate <= static_cast<double>(n) ? static_cast<long>(estimate) : n;
    while (count > 1 && !below_end(count - 1)) --count;
    while (count < n && below_end(count)) ++count;
    s.count = count;
    return s;
}

void MB_Ellipse_Arc::outline(std::vector<Qe_Pt>& pts)
{
    const long n = mb_draw_precision(*this);
    const Sweep s = sweep(n);
    pts.resize(static_cast<std::size_t>(s.count) + 1);
    for (long i = 0; i < s.count; ++i) pts[i] = get_para_pos(s.from + static_cast<double>(i) * s.step);
    // The end point is placed at the exact end parameter, so the last segment can be shorter than
    // a step.
    pts[s.count] = get_para_pos(s.end);
}

void MB_Ellipse_Arc::build_draw()
{
    std::vector<Qe_Pt> pts;
    outline(pts);
    mb_set_edge(*this, static_cast<int>(pts.size()), pts.data());
}

void MB_Ellipse_Arc::build_extent()
{
    const long n = mb_draw_precision(*this);
    const Sweep s = sweep(n);
    long index[2 * k_max_extreme_samples];
    // The stepped samples run from 0 to count − 1. An empty sweep skips the search and uses the
    // outline, which then holds only the end point.
    const int k = s.count > 0 ? extreme_indices(s.from, s.step, s.count - 1, index) : -1;
    if (k > 0) {
        // The end's point follows the stepped ones.
        Qe_Pt pts[2 * k_max_extreme_samples + 1];
        for (int j = 0; j < k; ++j) pts[j] = get_para_pos(s.from + static_cast<double>(index[j]) * s.step);
        pts[k] = get_para_pos(s.end);
        mb_set_extent(*this, k + 1, pts);
        return;
    }
    // The layout measures many entities on several threads: no allocation each.
    thread_local std::vector<Qe_Pt>* t_pts = nullptr;
    std::vector<Qe_Pt>& pts = thread_scratch(t_pts);
    outline(pts);
    mb_set_extent(*this, static_cast<int>(pts.size()), pts.data());
}

void MB_Ellipse_Arc::draw_key_point(HDC hdc, Qe_Qdc& qdc, const Qe_Tran& t)
{
    // An arc's grip is the same as its ellipse's: only the centre.
    MB_Ellipse::draw_key_point(hdc, qdc, t);
}
