/*
 * Implements the straight-line entities declared in line.h. Reading and writing go through the
 * shared record helpers, copying through mb_copy_entity, and swapping through mb_swap_entity.
 * Negative property keys are looked up in the tables of getter and setter pairs below, and any key
 * a table lacks falls back to MB_Geom. MB_Line keeps two points. MB_Lines keeps a vertex set, a
 * closed flag and a transform made on first use. Its picking tests the edge that build_draw last
 * stored. Construction lines and multi-lines write, read and pick nothing.
 */
#include "kernel/entity_base/line.h"

#include <memory>
#include <cmath>
#include <utility>

#include "geometry/plane_geometry.h"
#include "geometry/pt_list.h"
#include "kernel/database/system_setting.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_display.h"
#include "kernel/entity_base/entity_properties.h"
#include "kernel/entity_base/entity_record.h"

namespace {

// Tag written before a line's data. MB_Ray::serialize calls MB_Line's, so a ray also goes out
// under this tag.
constexpr unsigned char k_line_opcode = 'L';
constexpr unsigned char k_lines_opcode = 'l';

}  // namespace

// MB_Line

MB_Line::MB_Line() = default;

MB_Line::MB_Line(const Qe_Pt& start, const Qe_Pt& end) : m_points{start, end} {}

// A null pointer leaves that end at a default-constructed point.
MB_Line::MB_Line(const double* start, const double* end)
    : m_points{start ? Qe_Pt(start[0], start[1], start[2]) : Qe_Pt(), end ? Qe_Pt(end[0], end[1], end[2]) : Qe_Pt()}
{
}

MB_Line::~MB_Line() = default;

MB_Result MB_Line::serialize(MB_File_IO& file)
{
    // Start then end; materialize reads them back in this same order.
    return mb_write_entity(*this, file, k_line_opcode,
                           [&](MB_Record_Writer& w) { w.position(m_points[0]).position(m_points[1]); });
}

MB_Result MB_Line::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    return mb_read_entity(*this, opcode, file,
                          [&](MB_Record_Reader& r) { r.position(m_points[0]).position(m_points[1]); });
}

MB_Result MB_Line::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

MB_Result MB_Line::default_process(MB_Line&, MB_File_IO&)
{
    return MB_Result::Success;
}

// A new target is a plain MB_Line even when this is a ray.
bool MB_Line::copy_to(MB_Object*& target)
{
    return mb_copy_entity<MB_Line>(
        *this, target, [&] { return new MB_Line(m_points[0], m_points[1]); },
        [&](MB_Line& l) {
            // The setters call modify_cmd before each store, so an existing target is recorded.
            l.start(m_points[0]);
            l.end(m_points[1]);
        });
}

bool MB_Line::swap_state(MB_Object& other) noexcept
{
    // Only two objects both exactly MB_Line trade here; a line and a ray do not.
    return mb_swap_entity<MB_Line>(*this, other, [&](MB_Line& l) {
        std::swap(m_points[0], l.m_points[0]);
        std::swap(m_points[1], l.m_points[1]);
    });
}

namespace {

// Middle has no setter. For a start (0,0,0) and end (4,2,0) it gives (2,1,0).
const MB_Property<MB_Line, Qe_Pt> k_line_points[] = {
    {mb_key::Start, [](MB_Line& l) { return l.start(); }, [](MB_Line& l, Qe_Pt p) { l.points()[0] = p; },
     MB_Undo::Record},
    {mb_key::End, [](MB_Line& l) { return l.end(); }, [](MB_Line& l, Qe_Pt p) { l.points()[1] = p; },
     MB_Undo::Record},
    {mb_key::Middle, [](MB_Line& l) { return l.start() + (l.end() - l.start()) / 2.0; }, nullptr},
};

double line_length(MB_Line& l)
{
    return (l.end() - l.start()).len();
}

// The length setter keeps the direction. A start (0,0,0), end (3,4,0) and v = 10 give the end
// (6,8,0).
const MB_Property<MB_Line, double> k_line_reals[] = {
    {mb_key::Length, line_length,
     [](MB_Line& l, double v) { l.points()[1] = l.start() + normalise(l.end() - l.start()) * v; }, MB_Undo::Record},
    {mb_key::Angle, [](MB_Line& l) { return mb_polar_angle(l.end() - l.start()); },
     [](MB_Line& l, double v) {
         // The end turns about the start in the xy plane: its distance there stays.
         const Qe_Pt s = l.start();
         // Only the xy distance is kept, and the end takes the start's z. A start (1,1,5), end
         // (4,5,9) and v = 0 give d = 5 and the end (6,1,5).
         const double d = std::hypot(l.end().x() - s.x(), l.end().y() - s.y());
         l.points()[1] = Qe_Pt(s.x() + d * std::cos(v), s.y() + d * std::sin(v), s.z());
     },
     MB_Undo::Record},
};

const MB_Property<MB_Line, long> k_line_ints[] = {
    {mb_key::Point_Count, [](MB_Line&) { return 2L; }, nullptr},
};

}  // namespace

Qe_Pt MB_Line::get_point(int key)
{
    // Non-negative keys index the two points directly. Other negative keys go to the table, then
    // to MB_Geom.
    if (key >= 0) return key < 2 ? m_points[key] : Qe_Pt();
    return mb_get_property(k_line_points, *this, key, [&] { return MB_Geom::get_point(key); });
}

double MB_Line::get_real(int key)
{
    return mb_get_property(k_line_reals, *this, key, [&] { return MB_Geom::get_real(key); });
}

long MB_Line::get_int(int key)
{
    return mb_get_property(k_line_ints, *this, key, [&] { return MB_Geom::get_int(key); });
}

// A key missing from k_line_reals is passed on to MB_Geom::set_real.
void MB_Line::set_real(long key, double value)
{
    mb_set_property(k_line_reals, *this, key, value, [&] { MB_Geom::set_real(key, value); });
}

void MB_Line::set_point(long key, const Qe_Pt& value)
{
    mb_set_property(k_line_points, *this, key, value, [&] { MB_Geom::set_point(key, value); });
}

void MB_Line::start(const Qe_Pt& p)
{
    // modify_cmd is called before the store, as every mutator in this file does.
    modify_cmd();
    m_points[0] = p;
}

void MB_Line::end(const Qe_Pt& p)
{
    modify_cmd();
    m_points[1] = p;
}

// Ends are tried first, so a click near an end reports the start or end kind rather than on-line.
char MB_Line::pick(const Qe_Pt& at, Qe_Pt_List&, double tol, Qe_Pt& nearest, int& kind, int&)
{
    if (mb_pick_point(at, m_points[0], tol, Pick_Start, nearest, kind)) return 1;
    if (mb_pick_point(at, m_points[1], tol, Pick_End, nearest, kind)) return 1;
    const Qe_Pt& a = m_points[0];
    const Qe_Pt& b = m_points[1];
    // Cheap rejection on the xy box of the segment, widened by the tolerance on every side.
    if (at.x() < std::fmin(a.x(), b.x()) - tol || at.x() > std::fmax(a.x(), b.x()) + tol ||
        at.y() < std::fmin(a.y(), b.y()) - tol || at.y() > std::fmax(a.y(), b.y()) + tol)
        return 0;
    const Qe_Pt foot = proj_pt_to_line(at, a, normalise(a - b));
    // Written as a negated less-than, so a NaN distance also misses. For a = (0,0), b = (10,0), at
    // = (5,0.5) and tol = 1, the foot is (5,0) at 0.5: a hit.
    if (!((foot - at).len() < tol)) return 0;
    nearest = foot;
    kind = Pick_On_Line;
    return 1;
}

void MB_Line::build_draw()
{
    // The edge is set first and cleared afterwards when either end has a non-finite coordinate.
    mb_set_edge(*this, 2, m_points);
    // An end that is not a number has no pixel: taken as pixel 0 it would stroke across the
    // picture. Such a line draws nothing, as the export leaves it out.
    const auto whole = [](const Qe_Pt& p) {
        return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
    };
    if (!whole(m_points[0]) || !whole(m_points[1])) {
        edge().init(0);
        draw_node(nullptr);
    }
}

void MB_Line::build_extent()
{
    mb_set_extent(*this, 2, m_points);
}

void MB_Line::draw_key_point(HDC hdc, Qe_Qdc&, const Qe_Tran& t)
{
    // Without a device context nothing is drawn, not even the grips.
    if (!hdc) return;
    mb_draw_grips(hdc, m_points, 2, t);
    // The midpoint comes through the property table (key Middle).
    if (mb_bool_setting(MB_System_Setting::k_bool_line_midpoint)) mb_draw_plus(hdc, get_point(mb_key::Middle), t);
}

// The mode argument is ignored; both points are multiplied by the transform.
void MB_Line::translate(const Qe_Tran& t, short)
{
    modify_cmd();
    m_points[0] *= t;
    m_points[1] *= t;
}

void MB_Line::rebuild(MB_Drawing*) {}

double MB_Line::get_param(const Qe_Pt& p)
{
    // Unsigned distance from the start to p, whether or not p lies on the line.
    return (m_points[0] - p).len();
}

Qe_Pt MB_Line::get_point_by_param(double param)
{
    // Inverse of get_param along the line's direction. A start (0,0,0), end (0,5,0) and param 2
    // give (0,2,0).
    return m_points[0] + normalise(m_points[1] - m_points[0]) * param;
}

// A new line is handed to the caller through result. An existing result must be an MB_Line or a
// subclass.
bool MB_Line::build_line(MB_Geom*& result, const Qe_Pt& a, const Qe_Pt& b)
{
    MB_Line* line = nullptr;
    if (!result) {
        line = new MB_Line;
        result = line;
    } else {
        line = dynamic_cast<MB_Line*>(result);
        if (!line) return false;
    }
    // start and end record before each store.
    line->start(a);
    line->end(b);
    return true;
}

bool MB_Line::build_by_param(MB_Geom*& result, double from, double to)
{
    // Both params are distances from this line's start. For a line from (0,0,0) to (10,0,0), from
    // 2 and to 5 build (2,0,0) to (5,0,0).
    return build_line(result, get_point_by_param(from), get_point_by_param(to));
}

// MB_Ray

MB_Ray::~MB_Ray() = default;

MB_Result MB_Ray::serialize(MB_File_IO& file)
{
    return MB_Line::serialize(file);
}

MB_Result MB_Ray::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    // The general flag is cleared, so only the point data and the extended data are read.
    MB_Record_Frame frame;
    frame.general = false;
    return mb_read_entity(
        *this, opcode, file, [&](MB_Record_Reader& r) { r.position(points()[0]).position(points()[1]); }, frame);
}

MB_Result MB_Ray::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

char MB_Ray::pick(const Qe_Pt&, Qe_Pt_List&, double, Qe_Pt&, int&, int&)
{
    return 0;
}

// No edges and no extent, so a ray neither shows nor adds to the drawing's bounds.
void MB_Ray::build_draw() {}
void MB_Ray::build_extent() {}

// MB_Xline

MB_Xline::~MB_Xline() = default;

// Success without writing, so the saved drawing has no record for it.
MB_Result MB_Xline::serialize(MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Xline::materialize(const MB_Opcode&, MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Xline::process(MB_File_IO&)
{
    return MB_Result::Success;
}

char MB_Xline::pick(const Qe_Pt&, Qe_Pt_List&, double, Qe_Pt&, int&, int&)
{
    return 0;
}

// MB_Lines

MB_Lines::MB_Lines() = default;

// n vertices at the origin.
MB_Lines::MB_Lines(int n) : m_vertices(n) {}

// The transform is cloned, not shared, so each copy owns its own.
MB_Lines::MB_Lines(const MB_Lines& other)
    : MB_Geom(other),
      m_vertices(other.m_vertices),
      m_closed(other.m_closed),
      m_tran(other.m_tran ? std::make_unique<Qe_Tran>(*other.m_tran) : nullptr)
{
}

MB_Lines& MB_Lines::operator=(const MB_Lines& other)
{
    if (this == &other) return *this;
    MB_Geom::operator=(other);
    m_vertices = other.m_vertices;
    m_closed = other.m_closed;
    // Cloned as in the copy constructor; a null source transform leaves this one null.
    m_tran = other.m_tran ? std::make_unique<Qe_Tran>(*other.m_tran) : nullptr;
    return *this;
}

Qe_Tran& MB_Lines::tran()
{
    // Made on first use, at the default Qe_Tran.
    if (!m_tran) m_tran = std::make_unique<Qe_Tran>();
    return *m_tran;
}

MB_Lines::~MB_Lines() = default;

MB_Result MB_Lines::serialize(MB_File_IO& file)
{
    return mb_write_entity(*this, file, k_lines_opcode, [&](MB_Record_Writer& w) { w.points(m_vertices); });
}

MB_Result MB_Lines::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    return mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& r) { r.points(m_vertices); });
}

MB_Result MB_Lines::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

MB_Result MB_Lines::default_process(MB_Lines&, MB_File_IO&)
{
    return MB_Result::Success;
}

// Vertices and the closed flag only; the transform is carried by the copy constructor, not by
// copy_to.
bool MB_Lines::copy_to(MB_Object*& target)
{
    auto fill = [&](MB_Lines& l) {
        l.m_vertices = m_vertices;
        l.m_closed = m_closed;
    };
    return mb_copy_entity<MB_Lines>(
        *this, target,
        [&] {
            // Held in a unique_ptr so that a throw from fill frees it.
            std::unique_ptr<MB_Lines> made(new MB_Lines(count()));
            fill(*made);
            return made.release();
        },
        [&](MB_Lines& l) {
            // An existing target is recorded before it is overwritten.
            l.modify_cmd();
            fill(l);
        });
}

bool MB_Lines::swap_state(MB_Object& other) noexcept
{
    return mb_swap_entity<MB_Lines>(*this, other, [&](MB_Lines& l) {
        // Qe_Pt_Set's own swap trades the vertex storage.
        m_vertices.swap(l.m_vertices);
        std::swap(m_closed, l.m_closed);
    });
}

void MB_Lines::closed(bool on)
{
    modify_cmd();
    m_closed = on;
}

// The vertices are replaced from the list; nothing is recorded.
void MB_Lines::init(Qe_Pt_List& list)
{
    m_vertices.init(list);
}

namespace {

double chain_length(MB_Lines& l)
{
    return mb_polyline_length(l.points(), l.count());
}

// The setters do nothing on an empty chain. set_point passes the record flag at its call, not per
// entry.
const MB_Property<MB_Lines, Qe_Pt> k_lines_points[] = {
    {mb_key::Start, [](MB_Lines& l) { return l.start(); },
     [](MB_Lines& l, Qe_Pt p) {
         if (l.count() > 0) l.points()[0] = p;
     }},
    {mb_key::End, [](MB_Lines& l) { return l.end(); },
     [](MB_Lines& l, Qe_Pt p) {
         if (l.count() > 0) l.points()[l.count() - 1] = p;
     }},
};

// Area is computed by cal_pts_area over the vertices; angle is 0.0 with fewer than two vertices.
const MB_Property<MB_Lines, double> k_lines_reals[] = {
    {mb_key::Length, chain_length, nullptr},
    {mb_key::Area, [](MB_Lines& l) { return cal_pts_area(l.points(), l.count()); }, nullptr},
    {mb_key::Angle,
     [](MB_Lines& l) { return l.count() < 2 ? 0.0 : mb_polar_angle(l.points()[1] - l.points()[0]); }, nullptr},
};

const MB_Property<MB_Lines, long> k_lines_ints[] = {
    {mb_key::Point_Count, [](MB_Lines& l) { return static_cast<long>(l.count()); }, nullptr},
};

}  // namespace

Qe_Pt MB_Lines::get_point(int key)
{
    // An index at or past count gives a default point.
    if (key >= 0) return key < count() ? points()[key] : Qe_Pt();
    return mb_get_property(k_lines_points, *this, key, [&] { return MB_Geom::get_point(key); });
}

double MB_Lines::get_real(int key)
{
    return mb_get_property(k_lines_reals, *this, key, [&] { return MB_Geom::get_real(key); });
}

long MB_Lines::get_int(int key)
{
    return mb_get_property(k_lines_ints, *this, key, [&] { return MB_Geom::get_int(key); });
}

void MB_Lines::set_point(long key, const Qe_Pt& value)
{
    // A non-negative key records even when the index is out of range, and then stores nothing.
    if (key >= 0) {
        modify_cmd();
        if (key < count()) points()[key] = value;
        return;
    }
    mb_set_property(k_lines_points, *this, key, value, [&] { MB_Geom::set_point(key, value); }, MB_Undo::Record);
}

char MB_Lines::pick(const Qe_Pt& at, Qe_Pt_List&, double tol, Qe_Pt& nearest, int& kind, int&)
{
    // Vertices are tried in order, and the first one within tolerance wins. Only then is the chain
    // tested, against the edge that build_draw last stored.
    for (int i = 0; i < count(); ++i)
        if (mb_pick_point(at, points()[i], tol, Pick_Vertex, nearest, kind)) return 1;
    return mb_pick_edge(edge(), at, tol, Pick_On_Chain, nearest, kind) ? 1 : 0;
}

void MB_Lines::build_draw()
{
    // The edge follows the current vertices; pick uses it.
    mb_set_edge(*this, count(), points());
}

void MB_Lines::build_extent()
{
    mb_set_extent(*this, count(), points());
}

void MB_Lines::draw_key_point(HDC hdc, Qe_Qdc&, const Qe_Tran& t)
{
    mb_draw_grips(hdc, points(), count(), t);
}

void MB_Lines::translate(const Qe_Tran& t, short)
{
    modify_cmd();
    // Each vertex is multiplied by the transform in place; the mode is ignored.
    for (int i = 0; i < count(); ++i) points()[i] *= t;
}

bool MB_Lines::build_by_param(MB_Geom*& result, double from, double to)
{
    // The result is always a single MB_Line, made or reused by build_line.
    return MB_Line::build_line(result, get_point_by_param(from), get_point_by_param(to));
}

Qe_Pt MB_Lines::start()
{
    // The vertex set gives the first and last vertex, or the origin for an empty chain.
    return m_vertices.start_pos();
}

Qe_Pt MB_Lines::end()
{
    return m_vertices.end_pos();
}

// MB_Mlines

MB_Mlines::~MB_Mlines() = default;

// Success without writing; a multi-line is not saved.
MB_Result MB_Mlines::serialize(MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Mlines::materialize(const MB_Opcode&, MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Mlines::process(MB_File_IO&)
{
    return MB_Result::Success;
}

char MB_Mlines::pick(const Qe_Pt&, Qe_Pt_List&, double, Qe_Pt&, int&, int&)
{
    return 0;
}

// No edges and no extent, so a multi-line neither shows nor adds to the bounds.
void MB_Mlines::build_draw() {}
void MB_Mlines::build_extent() {}
