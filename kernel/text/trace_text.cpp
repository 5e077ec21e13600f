/*
 * Lays a string along a polyline path, one text run per character. build_draw measures the path,
 * picks the spacing from att and space, dashes the path with a line-type pattern of one period per
 * spacing and puts each next character at the end of each period's second dash, turned to the
 * direction the dash arrives in. The property tables route the keyed getters and setters to this
 * entity's values or to its runs, and anything not in a table falls through to MB_Drawable.
 * copy_values and swap_state cover the same fields, so an undo backup made by copy_to can be
 * swapped back in full.
 */
#include "kernel/text/trace_text.h"

#include <memory>
#include <cmath>
#include <utility>

#include "geometry/plane_geometry.h"
#include "geometry/tolerance.h"
#include "kernel/database/line_type.h"
#include "kernel/database/operation_context.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_properties.h"
#include "kernel/entity_base/entity_record.h"
#include "kernel/entity_base/line.h"
#include "kernel/text/font_library.h"
#include "kernel/text/text_runs_p.h"
#include "kernel/text/text_style.h"

namespace {

// Property keys this entity answers itself, besides the shared mb_key values.
enum : int {
    Key_Height = -112,
    Key_Width_Scale = -113,
    Key_Oblique = -115,
    Key_Space = -116,
    Key_Att = -211,
};

// The most pattern periods the path is cut into; a longer path keeps only its first
// character.
constexpr double k_max_stations = 100000.0;

// Each entry holds a key, a getter, a setter and an optional undo flag; the oblique entry is the
// one without MB_Undo::Record.
const MB_Property<MB_Trace_Text, double> k_trace_text_reals[] = {
    {Key_Space, [](MB_Trace_Text& t) { return t.space(); }, [](MB_Trace_Text& t, double v) { t.space(v); },
     MB_Undo::Record},
    {Key_Oblique,
     [](MB_Trace_Text& t) {
         // Only the first run is read, since every run is built with the same style values.
         return t.text_list().empty() ? 1.0 : t.text_list().front()->text_style()->oblique_angle();
     },
     [](MB_Trace_Text& t, double v) {
         // This edits the live runs only; build_draw makes new runs from the style name, so the
         // angle set here lasts until the next build.
         for (const auto& run : t.text_list()) run->edit_text_style()->oblique_angle(v);
     }},
    {Key_Width_Scale, [](MB_Trace_Text& t) { return t.width_scale(); },
     [](MB_Trace_Text& t, double v) { t.width_scale(v); }, MB_Undo::Record},
    {Key_Height, [](MB_Trace_Text& t) { return t.height(); }, [](MB_Trace_Text& t, double v) { t.height(v); },
     MB_Undo::Record},
};

// Both setters are null, so these values can be read but not written through the table.
const MB_Property<MB_Trace_Text, long> k_trace_text_ints[] = {
    {Key_Att, [](MB_Trace_Text& t) { return static_cast<long>(t.att()); }, nullptr},
    {mb_key::Point_Count, [](MB_Trace_Text& t) { return static_cast<long>(t.pt_set().count()); }, nullptr},
};

// Gives a default Qe_Pt for an empty path, so Start and End never index an empty array.
Qe_Pt path_end(MB_Trace_Text& t, bool last)
{
    const Qe_Pt_Set& path = t.pt_set();
    if (path.count() <= 0 || !path.points()) return Qe_Pt();
    return path.points()[last ? path.count() - 1 : 0];
}

const MB_Property<MB_Trace_Text, Qe_Pt> k_trace_text_points[] = {
    {mb_key::Start, [](MB_Trace_Text& t) { return path_end(t, false); }, nullptr},
    {mb_key::End, [](MB_Trace_Text& t) { return path_end(t, true); }, nullptr},
};

// The direction in which the points arrive at their last point: from the nearest earlier
// point further from it than tol. A dash that ends on a vertex can end a rounding error past
// it, and that last hair of a step points anywhere. A dash all within tol takes the nearest
// point that differs; false when all of them coincide.
bool arriving_direction(const Qe_Pt* p, int n, double tol, Qe_Vec& dir)
{
    // The first pass skips steps no longer than tol. For p = (0,0), (10,0), (10,1e-12) and tol
    // 1e-9, the step from j = 1 is 1e-12 long, so j = 0 gives a direction of about (10, 1e-12).
    // The second pass, with reach 0, only runs when every point is within tol of the last.
    for (const double reach : {tol, 0.0})
        for (int j = n - 2; j >= 0; --j) {
            const Qe_Vec v = p[n - 1] - p[j];
            if (v.len() > reach) {
                dir = v;
                return true;
            }
        }
    return false;
}

}  // namespace

MB_Trace_Text::MB_Trace_Text() = default;

MB_Trace_Text::~MB_Trace_Text() = default;

void MB_Trace_Text::copy_values(const MB_Trace_Text& from)
{
    copy_run_values(from);
    m_style_name = from.m_style_name;
    m_backword = from.m_backword;
    m_offset = from.m_offset;
    m_is_loop = from.m_is_loop;
    m_pt_set = from.m_pt_set;
}

// The first lambda makes the copy for a null target, and the unique_ptr frees it if copy_values
// throws. The second fills a path-text target that already exists.
bool MB_Trace_Text::copy_to(MB_Object*& target)
{
    return mb_copy_entity<MB_Trace_Text>(
        *this, target,
        [&] {
            std::unique_ptr<MB_Trace_Text> made(new MB_Trace_Text());
            made->copy_values(*this);
            return made.release();
        },
        [&](MB_Trace_Text& t) { t.copy_values(*this); });
}

// Swaps exactly the fields copy_values copies, so a swap with a copy_to backup restores the whole
// state.
bool MB_Trace_Text::swap_state(MB_Object& other) noexcept
{
    return mb_swap_entity<MB_Trace_Text>(*this, other, [&](MB_Trace_Text& t) {
        swap_run_values(t);
        m_style_name.swap(t.m_style_name);
        std::swap(m_backword, t.m_backword);
        std::swap(m_offset, t.m_offset);
        std::swap(m_is_loop, t.m_is_loop);
        m_pt_set.swap(t.m_pt_set);
    });
}

// ---- properties ----

Qe_Pt MB_Trace_Text::get_point(int key)
{
    return mb_get_property(k_trace_text_points, *this, key, [&] { return MB_Drawable::get_point(key); });
}

double MB_Trace_Text::get_real(int key)
{
    return mb_get_property(k_trace_text_reals, *this, key, [&] { return MB_Drawable::get_real(key); });
}

long MB_Trace_Text::get_int(int key)
{
    return mb_get_property(k_trace_text_ints, *this, key, [&] { return MB_Drawable::get_int(key); });
}

void MB_Trace_Text::set_real(long key, double value)
{
    mb_set_property(k_trace_text_reals, *this, key, value, [&] { MB_Drawable::set_real(key, value); });
}

void MB_Trace_Text::set_string(long key, const char* value)
{
    // modify_cmd comes before str, so the change is recorded before the text changes.
    if (key == mb_key::Text && value && !m_text_list.empty()) {
        modify_cmd();
        str(value);
    }
    MB_Drawable::set_string(key, value);
}

// ---- display ----

void MB_Trace_Text::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    // Each run takes this entity's flag, because the runs are drawn as drawables of their own by
    // MB_Run_Text::draw.
    for (const auto& run : m_text_list) run->MB_Drawable::flag(flag());
    MB_Run_Text::draw(hdc, qdc, t);
}

// The mode argument is not read. The null check on p keeps an empty path from being dereferenced.
void MB_Trace_Text::translate(const Qe_Tran& t, short)
{
    modify_cmd();
    Qe_Pt* p = m_pt_set.points();
    for (int i = 0; p && i < m_pt_set.count(); ++i) p[i] *= t;
}

// The style comes from m_style_name first, and the entity's height and width scale then override
// it. Flipping by pi for rotate180 happens before wrap_angle, so the stored angle stays wrapped.
void MB_Trace_Text::add_run(const std::string& character, const Qe_Pt& p, double angle)
{
    std::unique_ptr<MB_Text> run = text_runs::make_run(p, character, *this);
    text_runs::take_style(*run, api_active_drawing(), m_style_name.c_str());
    MB_Text_Style* style = run->edit_text_style();
    style->height(m_height);
    style->width_scale(m_width_scale);
    style->angle(text_runs::wrap_angle(m_rotate180 ? angle + M_PI : angle));
    if (m_backword) style->font_style(MB_Text_Style::Mirror_Across_Direction);
    run->build_draw();
    m_text_list.push_back(std::move(run));
}

void MB_Trace_Text::build_draw()
{
    // The runs, the measuring chain and the dash pattern are working objects.
    MB_Recording_Pause pause;
    // Any earlier runs are discarded first, so each early return below leaves no runs.
    text_runs::clear(m_text_list);
    const int count = m_pt_set.count();
    const Qe_Pt* pts = m_pt_set.points();
    // With fewer than two points there is nothing to measure, so the bounds collapse to the first
    // point, or to a default point for an empty path.
    if (count < 2 || !pts) {
        rect().set_rect(path_end(*this, false), path_end(*this, false));
        return;
    }
    rect().set_rect(pts[0], pts[0]);
    // A non-finite coordinate would poison the length and the dash pattern, so the build stops
    // with no runs and the bounds at the first point.
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(pts[i].x()) || !std::isfinite(pts[i].y()) || !std::isfinite(pts[i].z())) return;
    const std::vector<std::string> chars = text_runs::characters(m_str.c_str());
    const std::size_t n = chars.size();
    if (n == 0) return;

    MB_Lines chain;
    chain.init(count, pts);
    const double length = chain.get_real(mb_key::Length);
    // A path whose ends meet within resabs is treated as closed when fitting the text.
    const bool closed = same_point(pts[0], pts[count - 1], resabs);
    double d = m_space;
    // For att 4 with a path 30 long and 4 characters, a closed path gives d = 7.5, while an open
    // one gives d = 10 and places the characters at 0, 10, 20 and 30. An open path with one
    // character gives d = 0, which places only the first character.
    if (m_att == 4) d = closed ? length / static_cast<double>(n) : n > 1 ? length / static_cast<double>(n - 1) : 0.0;

    // Falls back to the x axis when every point coincides with the first.
    Qe_Vec first_dir(1.0, 0.0, 0.0);
    for (int i = 1; i < count; ++i)
        if ((pts[i] - pts[0]).len() > 0.0) {
            first_dir = pts[i] - pts[0];
            break;
        }
    add_run(chars[0], pts[0], mb_polar_angle(first_dir));

    // A fitted text (att 4) never repeats, since its spacing already uses up the path.
    const bool repeat = m_is_loop && m_att != 4;
    if ((n > 1 || repeat) && d > 0.0 && std::isfinite(d)) {
        // One period per spacing: a dash of d/4, a gap of d/2, a dash of d/4, so that the
        // second dash of period k ends k spacings along the path.
        MB_Line_Type pattern;
        // Limits how many periods the pattern may cut the path into.
        pattern.max_persize(k_max_stations);
        (void)pattern.init_data("A,0.25,-0.5,0.25");
        Qe_Pt_Sets dashes;
        // Each dash comes back as its own point set, and vals()[r] holds set r's point count.
        // start is the prefix sum of these counts, so start[r] is where set r begins in points().
        if (pattern.render_line_type(pts, count, d, dashes) && dashes.points() && dashes.vals()) {
            const mb_ulong runs = dashes.ptset_count();
            std::vector<mb_ulong> start(runs + 1, 0);
            for (mb_ulong r = 0; r < runs; ++r) start[r + 1] = start[r] + dashes.vals()[r];
            // A dash cut short by the end of the path does not end at its station.
            const double rounding = 1e-9 * (length + d);
            // With d = 10 and length 30, rounding is 4e-8 and shortest is 2.5 - 4e-8, so only a
            // dash that lost more than a rounding error is treated as cut short.
            const double shortest = d * 0.25 - rounding;
            // Period k gives sets 2k-2 and 2k-1, so set 2k-1 ends k spacings along. When the text
            // repeats, chars[k % n] starts over: with n = 3, period 3 places chars[0] again.
            for (mb_ulong k = 1; 2 * k - 1 < runs; ++k) {
                if (k >= n && !repeat) break;
                const mb_ulong r = 2 * k - 1;
                const Qe_Pt* p = dashes.points() + start[r];
                const int m = static_cast<int>(dashes.vals()[r]);
                double dash = 0.0;
                for (int j = 0; j + 1 < m; ++j) dash += (p[j + 1] - p[j]).len();
                Qe_Vec dir;
                // A dash cut short ends before its station, and every later station is past the
                // end, so placing stops here.
                if (m < 2 || dash < shortest || !arriving_direction(p, m, rounding, dir)) break;
                add_run(chars[k % n], p[m - 1], mb_polar_angle(dir));
            }
        }
    }

    // The bounds, seeded at the first point, grow to take in every run.
    std::vector<MB_Drawable*> parts;
    for (const auto& run : m_text_list) parts.push_back(run.get());
    (void)text_runs::union_rect(parts, rect());
}
