/*
 * Arc text is built by splitting its string into one text run per character and placing each run
 * on a circle around the centre. The property tables map keys to getters and optional setters, and
 * get_real, set_int and the other accessors fall back to MB_Drawable for any key not in them.
 * build_draw always rebuilds in one order: clear the runs, make new ones, style and lay out each
 * run at angle 0 so its rectangle gives its width along the text, place the runs with
 * set_pt_and_angle, then take the union of their rectangles. Copy and swap move only values; the
 * runs are rebuilt afterwards.
 */
#include "kernel/text/arc_text.h"

#include <memory>
#include <algorithm>
#include <cmath>
#include <utility>

#include "kernel/database/operation_context.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_properties.h"
#include "kernel/entity_base/entity_record.h"
#include "kernel/text/font_library.h"
#include "kernel/text/text_runs_p.h"
#include "kernel/text/text_style.h"

namespace {

// Keys this entity answers itself, besides the shared mb_key ones; each is matched against the
// tables below before the base class is asked.
enum : int {
    Key_Height = -112,
    Key_Width_Scale = -113,
    Key_Oblique = -115,
    Key_Space = -116,
    Key_Left_Offset = -117,
    Key_Right_Offset = -118,
    Key_Arc_Offset = -119,
    Key_Att = -211,
};

// The angles, radius and oblique entries are given no setter. The oblique getter reads the first
// run, so it gives 1.0 until build_draw has made runs.
const MB_Property<MB_Arc_Text, double> k_arc_text_reals[] = {
    {mb_key::Start_Angle, [](MB_Arc_Text& t) { return t.start_angle(); }, nullptr},
    {mb_key::End_Angle, [](MB_Arc_Text& t) { return t.end_angle(); }, nullptr},
    {mb_key::Radius, [](MB_Arc_Text& t) { return t.radius(); }, nullptr},
    {Key_Arc_Offset, [](MB_Arc_Text& t) { return t.arc_offset(); },
     [](MB_Arc_Text& t, double v) { t.arc_offset(v); }, MB_Undo::Record},
    {Key_Right_Offset, [](MB_Arc_Text& t) { return t.right_offset(); },
     [](MB_Arc_Text& t, double v) { t.right_offset(v); }, MB_Undo::Record},
    {Key_Left_Offset, [](MB_Arc_Text& t) { return t.left_offset(); },
     [](MB_Arc_Text& t, double v) { t.left_offset(v); }, MB_Undo::Record},
    {Key_Space, [](MB_Arc_Text& t) { return t.space(); }, [](MB_Arc_Text& t, double v) { t.space(v); },
     MB_Undo::Record},
    {Key_Oblique,
     [](MB_Arc_Text& t) { return t.text_list().empty() ? 1.0 : t.text_list().front()->text_style()->oblique_angle(); },
     nullptr},
    {Key_Width_Scale, [](MB_Arc_Text& t) { return t.width_scale(); },
     [](MB_Arc_Text& t, double v) { t.width_scale(v); }, MB_Undo::Record},
    {Key_Height, [](MB_Arc_Text& t) { return t.height(); }, [](MB_Arc_Text& t, double v) { t.height(v); },
     MB_Undo::Record},
};

const MB_Property<MB_Arc_Text, long> k_arc_text_ints[] = {
    {Key_Att, [](MB_Arc_Text& t) { return static_cast<long>(t.att()); },
     [](MB_Arc_Text& t, long v) { t.att(static_cast<unsigned long>(v)); }, MB_Undo::Record},
};

const MB_Property<MB_Arc_Text, Qe_Pt> k_arc_text_points[] = {
    {mb_key::Center, [](MB_Arc_Text& t) { return t.center_pos(); }, nullptr},
};

// The half angle a chord of width w covers on a circle of radius s; a chord wider than the
// circle covers the half circle.
double half_angle(double w, double s)
{
    // Example: w = 2, s = 4 gives asin(0.25) ≈ 0.253 rad. With w = 10, s = 4 the ratio 1.25 is
    // clamped to 1, giving π/2 instead of a NaN.
    return std::asin(std::clamp(w * 0.5 / s, -1.0, 1.0));
}

}  // namespace

MB_Arc_Text::MB_Arc_Text() = default;

MB_Arc_Text::MB_Arc_Text(const Qe_Pt& centre, double start_angle, double end_angle, double radius,
                         const char* style_name, const char* text)
    : m_start_angle(start_angle), m_end_angle(end_angle), m_radius(radius), m_center_pos(centre)
{
    // A null style name is stored as an empty one; no runs exist until build_draw.
    text_name(style_name);
    str(text);
}

MB_Arc_Text::~MB_Arc_Text() = default;

void MB_Arc_Text::copy_values(const MB_Arc_Text& from)
{
    copy_run_values(from);
    m_start_angle = from.m_start_angle;
    m_end_angle = from.m_end_angle;
    m_radius = from.m_radius;
    m_center_pos = from.m_center_pos;
    m_text_name = from.m_text_name;
    m_reverse = from.m_reverse;
    m_outside = from.m_outside;
    m_arc_offset = from.m_arc_offset;
    m_left_offset = from.m_left_offset;
    m_right_offset = from.m_right_offset;
}

bool MB_Arc_Text::copy_to(MB_Object*& target)
{
    return mb_copy_entity<MB_Arc_Text>(
        *this, target,
        [&] {
            // The unique_ptr frees the new object if copy_values throws; release hands ownership
            // to mb_copy_entity only after copying succeeds.
            std::unique_ptr<MB_Arc_Text> made(
                new MB_Arc_Text(m_center_pos, m_start_angle, m_end_angle, m_radius, text_name(), str()));
            made->copy_values(*this);
            return made.release();
        },
        [&](MB_Arc_Text& t) { t.copy_values(*this); });
}

bool MB_Arc_Text::swap_state(MB_Object& other) noexcept
{
    // Runs are not swapped as fields here; each side rebuilds them on its next build_draw.
    return mb_swap_entity<MB_Arc_Text>(*this, other, [&](MB_Arc_Text& t) {
        swap_run_values(t);
        std::swap(m_start_angle, t.m_start_angle);
        std::swap(m_end_angle, t.m_end_angle);
        std::swap(m_radius, t.m_radius);
        std::swap(m_center_pos, t.m_center_pos);
        m_text_name.swap(t.m_text_name);
        std::swap(m_reverse, t.m_reverse);
        std::swap(m_outside, t.m_outside);
        std::swap(m_arc_offset, t.m_arc_offset);
        std::swap(m_left_offset, t.m_left_offset);
        std::swap(m_right_offset, t.m_right_offset);
    });
}

// ---- properties ----

Qe_Pt MB_Arc_Text::get_point(int key)
{
    return mb_get_property(k_arc_text_points, *this, key, [&] { return MB_Drawable::get_point(key); });
}

double MB_Arc_Text::get_real(int key)
{
    return mb_get_property(k_arc_text_reals, *this, key, [&] { return MB_Drawable::get_real(key); });
}

long MB_Arc_Text::get_int(int key)
{
    return mb_get_property(k_arc_text_ints, *this, key, [&] { return MB_Drawable::get_int(key); });
}

void MB_Arc_Text::set_real(long key, double value)
{
    mb_set_property(k_arc_text_reals, *this, key, value, [&] { MB_Drawable::set_real(key, value); });
}

void MB_Arc_Text::set_int(long key, long value)
{
    mb_set_property(k_arc_text_ints, *this, key, value, [&] { MB_Drawable::set_int(key, value); });
}

void MB_Arc_Text::set_string(long key, const char* value)
{
    // A null text is not taken here; it falls through to the base class like every other key. The
    // runs keep the old text until build_draw.
    if (key == mb_key::Text && value) {
        modify_cmd();
        str(value);
        return;
    }
    MB_Drawable::set_string(key, value);
}

// ---- display ----

void MB_Arc_Text::translate(const Qe_Tran& t, short)
{
    // Runs and rectangle keep their old place until the next build_draw.
    modify_cmd();
    m_center_pos *= t;
}

void MB_Arc_Text::deal_string()
{
    std::vector<std::string> chars = text_runs::characters(m_str.c_str());
    // Reversing before the runs are made means the run order itself is reversed, which is the
    // order set_pt_and_angle places them in.
    if (m_reverse) std::reverse(chars.begin(), chars.end());
    for (const std::string& c : chars) m_text_list.push_back(text_runs::make_run(Qe_Pt(), c, *this));
}

void MB_Arc_Text::init_text_style(MB_Drawing* drawing, const char* name)
{
    for (const auto& run : m_text_list) {
        text_runs::take_style(*run, drawing, name);
        MB_Text_Style* style = run->edit_text_style();
        style->height(m_height);
        style->width_scale(m_width_scale);
        // Widths are measured along the text: the placement turns each run itself.
        style->angle(0.0);
        // Built with angle 0, each run's rectangle width is its width along the text, which
        // set_pt_and_angle reads as raw.
        run->build_draw();
    }
}

void MB_Arc_Text::build_draw()
{
    text_runs::clear(m_text_list);
    // Collapsing the rectangle first means an empty or unplaceable text still leaves a rectangle
    // on the centre.
    rect().set_rect(m_center_pos, m_center_pos);
    if (!std::isfinite(m_height) || !std::isfinite(m_width_scale)) return;
    deal_string();
    if (m_text_list.empty()) return;
    // The style comes from the active drawing at build time, not from the drawing the entity
    // belongs to.
    init_text_style(api_active_drawing(), m_text_name.c_str());
    (void)set_pt_and_angle();
    // When placement fails the runs are still included, at their unplaced positions.
    std::vector<MB_Drawable*> parts;
    for (const auto& run : m_text_list) parts.push_back(run.get());
    (void)text_runs::union_rect(parts, rect());
}

bool MB_Arc_Text::set_pt_and_angle()
{
    using text_runs::wrap_angle;
    const std::size_t n = m_text_list.size();
    if (n == 0) return true;
    // Every run was given m_height by init_text_style, so the first run's height stands for all of
    // them.
    const double h = m_text_list.front()->text_style()->height();
    const double R = m_radius;
    for (double v : {h, R, m_start_angle, m_end_angle, m_arc_offset, m_left_offset, m_right_offset, m_space})
        if (!std::isfinite(v)) return false;
    if (!(R > 0.0)) return false;
    // Base-line radius. Example: R = 10, h = 2, offset 1 gives s = 11 outside and s = 7 inside;
    // rotate180 adds h, giving 13 or 9.
    double s = m_outside ? R + m_arc_offset : R - (h + m_arc_offset);
    if (m_rotate180) s += h;
    // A base line at or inside the centre has no arc to stand on.
    if (!(s > 0.0) || !std::isfinite(s)) return false;

    constexpr double turn = 2.0 * M_PI;
    constexpr double quarter = M_PI / 2.0;
    // Offsets are arc lengths along the radius R, turned into angles: a right offset of 1 on R =
    // 10 moves a by 0.1 rad. A wrapped b of 0 is taken as a full turn.
    const double a = wrap_angle(m_start_angle + m_right_offset / R);
    double b = wrap_angle(m_end_angle - m_left_offset / R);
    if (b <= 0.0) b += turn;
    // Gap angle between runs, measured on the base line: space 0.5 on s = 5 gives 0.1 rad.
    const double g = m_space / s;

    std::vector<double> raw(n), w(n), theta(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Qe_Rect& r = m_text_list[i]->rect();
        raw[i] = r.rb().x() - r.lt().x();
        // A run with zero width still takes up m_space of arc, so it advances the placement.
        w[i] = raw[i] == 0.0 ? m_space : raw[i];
        theta[i] = half_angle(w[i], s);
    }
    // Puts the run's base point on the base-line circle at phi, turns it to angle and lays it out
    // again.
    auto place = [&](std::size_t i, double phi, double angle) {
        MB_Text& run = *m_text_list[i];
        run.base_pos(Qe_Pt(m_center_pos.x() + s * std::cos(phi), m_center_pos.y() + s * std::sin(phi),
                           m_center_pos.z()));
        run.edit_text_style()->angle(wrap_angle(angle));
        run.build_draw();
    };

    switch (m_att) {
    case 1:
    case 8: {
        double c = 0.0;
        if (m_att == 1) {
            c = m_rotate180 ? a : b;
        } else {
            // The middle of the stored arc, going up from its start.
            double sweep = wrap_angle(m_end_angle - m_start_angle);
            // A sweep that wraps to 0 while the angles differ, such as 0 and 2π, is taken as a
            // full circle.
            if (sweep == 0.0 && m_end_angle != m_start_angle) sweep = turn;
            const double m = m_start_angle + sweep * 0.5;
            // Total angle the text covers. Example: n = 3, each θ = 0.1, g = 0.05 gives total 0.7,
            // so placement runs from m + 0.35 clockwise to m − 0.35.
            double total = static_cast<double>(n - 1) * g;
            for (double t : theta) total += 2.0 * t;
            c = wrap_angle(m_rotate180 ? m - total * 0.5 : m + total * 0.5);
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (m_rotate180) {
                place(i, c, c + theta[i] + quarter);
                c = wrap_angle(c + 2.0 * theta[i] + g);
            } else {
                // The angle c − θ − π/2 is the direction of the chord from c to c − 2θ, so the
                // run's baseline spans exactly its 2θ of arc before the next start.
                place(i, c, c - theta[i] - quarter);
                c = wrap_angle(c - 2.0 * theta[i] - g);
            }
        }
        return true;
    }
    case 2: {
        // The runs are placed in their order from the start of the arc upwards (turned, from
        // the end angle downwards), so the first character stands at that end. A text meant to
        // read towards that end is given reversed (reverse), as this mode expects.
        double c = m_rotate180 ? wrap_angle(m_end_angle) : a;
        for (std::size_t k = 0; k < n; ++k) {
            if (m_rotate180) {
                place(k, c - 2.0 * theta[k], c - theta[k] + quarter);
                c = wrap_angle(c - g - 2.0 * theta[k]);
            } else {
                // The base stands at the far end, c + 2θ, and the chord direction c + θ − π/2
                // leads clockwise back to c, so each character reads clockwise.
                place(k, c + 2.0 * theta[k], c + theta[k] - quarter);
                c = wrap_angle(c + g + 2.0 * theta[k]);
            }
        }
        return true;
    }
    case 4: {
        double span = b - a;
        if (span < 0.0) span += turn;
        // The last run's own angle is kept free and the rest is split into n − 1 steps. Example:
        // span 1.0, last half angle 0.1, n = 5 gives step 0.2. With one run the step is 0 and that
        // run stands at the start.
        const double step = n > 1 ? (span - 2.0 * half_angle(raw[n - 1], s)) / static_cast<double>(n - 1) : 0.0;
        double c = m_rotate180 ? a : b;
        for (std::size_t i = 0; i < n; ++i) {
            // This uses the arc-length half angle rather than the chord's asin. raw is used, so a
            // zero-width run is not given m_space here.
            const double half = raw[i] * 0.5 / s;
            if (m_rotate180) {
                place(i, c, c + half + quarter);
                c = wrap_angle(c + step);
            } else {
                place(i, c, c - half - quarter);
                c = wrap_angle(c - step);
            }
        }
        return true;
    }
    // The runs keep the positions they were made with.
    default: return false;
    }
}
