/*
 * Tolerance frames: the stream record, copying and swapping of the frame's own values, and the
 * build that turns the string into text runs and frame lines. build_draw clears the old runs and
 * lines, calls deal_string to lay the rows out from the position downward, and then bounds both.
 * Copies, swaps, translate and materialize change only the position, height, angle or string; the
 * runs and lines follow at the next build_draw.
 */
#include "kernel/text/tolerance_frame.h"

#include <memory>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "geometry/transform.h"
#include "kernel/database/operation_context.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_record.h"
#include "kernel/stream/file_io.h"
#include "kernel/text/text_layout_p.h"
#include "kernel/text/text_runs_p.h"
#include "kernel/text/text_style.h"

namespace {

constexpr unsigned char k_tolerance_opcode = '?';

// Proportions of the frame, in text heights; the margin before a row's first cell is in
// drawing units.
constexpr double k_margin = 1.0;
constexpr double k_after_run = 0.32;
constexpr double k_before_bar = 0.08;
constexpr double k_after_bar = 0.4;
constexpr double k_row = 2.0;
constexpr double k_base_below_top = 1.5;

constexpr std::string_view k_bar = "%%v";
// "{", the font switch, the symbol as the eighth character, "}".
constexpr std::size_t k_symbol_group = 9;
// Index 7 of the nine, counting from the brace.
constexpr std::size_t k_symbol_at = 7;

bool bar_at(std::string_view s, std::size_t i)
{
    return s.substr(i, k_bar.size()) == k_bar;
}

// A whole brace group starts at i: nine characters within the row.
bool symbol_at(std::string_view s, std::size_t i)
{
    // The caller keeps i below the size, so s[i] is valid; a group with fewer than nine characters
    // left, or with a line feed inside it, is not a symbol.
    if (s[i] != '{' || s.size() - i < k_symbol_group) return false;
    return s.substr(i, k_symbol_group).find('\n') == std::string_view::npos;
}

}  // namespace

MB_Tolerance::MB_Tolerance() = default;

MB_Tolerance::MB_Tolerance(const Qe_Pt& pos, const char* text) : m_text_pos(pos), m_text(text) {}

MB_Tolerance::MB_Tolerance(const MB_Tolerance& other) : MB_Drawable(other)
{
    copy_values(other);
}

MB_Tolerance& MB_Tolerance::operator=(const MB_Tolerance& other)
{
    if (this == &other) return *this;
    MB_Drawable::operator=(other);
    copy_values(other);
    // The runs and lines of the old frame are dropped; the next build_draw makes them for the new
    // values.
    clear();
    return *this;
}

MB_Tolerance::~MB_Tolerance()
{
    clear();
}

void MB_Tolerance::copy_values(const MB_Tolerance& from)
{
    m_text_pos = from.m_text_pos;
    m_height = from.m_height;
    m_angle = from.m_angle;
    m_text = from.m_text;
}

void MB_Tolerance::clear()
{
    // Dropping the built parts is kept out of the undo record.
    MB_Recording_Pause pause;
    m_text_list.clear();
    m_frame_list.clear();
}

// ---- stream ----

MB_Result MB_Tolerance::serialize(MB_File_IO& file)
{
    return mb_write_entity(*this, file, k_tolerance_opcode, [&](MB_Record_Writer& w) {
        w.position(m_text_pos).real(m_height).then([&] { return m_text.serialize(file, 0); });
    });
}

MB_Result MB_Tolerance::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    // Read into locals so that a failed record leaves position, height and string as they were.
    Qe_Pt pos = m_text_pos;
    double height = m_height;
    MB_String text;
    MB_Result r = mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& rd) {
        rd.position(pos).real(height).then([&] { return text.materialize(file); });
    });
    if (r != 0) return r;
    m_text_pos = pos;
    m_height = height;
    m_text = text;
    return MB_Result::Success;
}

MB_Result MB_Tolerance::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

bool MB_Tolerance::copy_to(MB_Object*& target)
{
    return mb_copy_entity<MB_Tolerance>(
        *this, target,
        [&] {
            // The new frame gets its string and other values through copy_values, not through the
            // constructor.
            std::unique_ptr<MB_Tolerance> made(new MB_Tolerance(m_text_pos, nullptr));
            made->copy_values(*this);
            return made.release();
        },
        [&](MB_Tolerance& t) { t.copy_values(*this); });
}

bool MB_Tolerance::swap_state(MB_Object& other) noexcept
{
    return mb_swap_entity<MB_Tolerance>(*this, other, [&](MB_Tolerance& t) {
        std::swap(m_text_pos, t.m_text_pos);
        std::swap(m_height, t.m_height);
        std::swap(m_angle, t.m_angle);
        m_text.swap_text(t.m_text);
    });
}

// ---- display ----

void MB_Tolerance::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    if (m_text.length() == 0) return;
    for (const auto& run : m_text_list) run->draw(hdc, qdc, t);
    for (const auto& line : m_frame_list) line->draw(hdc, qdc, t);
}

void MB_Tolerance::translate(const Qe_Tran& t, short)
{
    // The change is recorded before the position moves; runs and lines stay where they are until
    // the next build_draw.
    modify_cmd();
    m_text_pos *= t;
}

void MB_Tolerance::build_draw()
{
    clear();
    // Collapsed on the position so that an empty or unusable string still leaves a valid
    // rectangle.
    rect().set_rect(m_text_pos, m_text_pos);
    deal_string();
    std::vector<MB_Drawable*> parts;
    for (const auto& run : m_text_list) parts.push_back(run.get());
    // The frame stands outside its text: the rectangle must hold it too.
    for (const auto& line : m_frame_list) parts.push_back(line.get());
    (void)text_runs::union_rect(parts, rect());
}

void MB_Tolerance::deal_string()
{
    const double H = m_height;
    const double x0 = m_text_pos.x();
    const double y0 = m_text_pos.y();
    const double z = m_text_pos.z();
    // A null string or a non-finite height or position builds nothing.
    if (!m_text.ascii() || !std::isfinite(H) || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(z))
        return;
    const std::string_view s(m_text.ascii());

    MB_Recording_Pause pause;
    const long colour = general().color();
    // The style of the symbols; their runs take copies of it.
    const MB_Text_Style symbols("xxx", "gdt.shx", nullptr, 8.0, 1.0, 0.0, 0.0, 0, 0);

    auto add_line = [&](double xa, double ya, double xb, double yb) {
        auto line = std::make_unique<MB_Line>(Qe_Pt(xa, ya, z), Qe_Pt(xb, yb, z));
        line->general().color(colour);
        line->general().layer(general().layer());
        line->build_draw();
        m_frame_list.push_back(std::move(line));
    };

    // The first row's top is H above the position, so with rows 2H tall the position sits halfway
    // down the first row, and the baseline, 1.5H below each top, lies 0.5H under it.
    double Y = y0 + H;
    std::size_t i = 0;
    for (;;) {
        // Each row starts at x0 plus the fixed margin; g tracks the right edge of what the row has
        // placed so far.
        Qe_Pt pen(x0 + k_margin, Y - k_base_below_top * H, z);
        double g = 0.0;
        bool placed = false;
        bool placed_since_bar = false;
        bool ends_with_bar = false;
        while (i < s.size() && s[i] != '\n') {
            if (bar_at(s, i)) {
                i += k_bar.size();
                ends_with_bar = true;
                // A bar with no run since the last bar draws nothing but still counts as the row's
                // last item.
                if (!placed_since_bar) continue;
                // Example: H = 2 and a run ending at x = 10 give g = 10.64; the bar goes at 10.8
                // and the next cell starts at 11.6.
                const double x = g + k_before_bar * H;
                add_line(x, Y, x, Y - k_row * H);
                g = x + k_after_bar * H;
                pen = Qe_Pt(g, pen.y(), z);
                placed_since_bar = false;
                continue;
            }
            std::unique_ptr<MB_Text> run;
            if (symbol_at(s, i)) {
                run = text_runs::make_run(pen, std::string(1, s[i + k_symbol_at]), *this);
                // Symbols take the gdt.shx style made above; plain text takes DEFAULT_STYLE below.
                run->init_text_style(&symbols);
                i += k_symbol_group;
            } else {
                // Plain text up to the next group, bar or row end; a "{" that starts no
                // group is text like any other character.
                std::size_t j = i + 1;
                while (j < s.size() && s[j] != '\n' && s[j] != '{' && !bar_at(s, j)) ++j;
                run = text_runs::make_run(pen, std::string(s.substr(i, j - i)), *this);
                // From the active drawing when there is one, otherwise the process-wide default.
                text_runs::take_style(*run, api_active_drawing(), "DEFAULT_STYLE");
                i = j;
            }
            // Height and width scale come from the frame, whatever the style says.
            run->edit_text_style()->height(H);
            run->edit_text_style()->width_scale(1.0);
            run->build_draw();
            // The next item starts 0.32H past the right edge of this run's rectangle.
            g = run->rect().rb().x() + k_after_run * H;
            pen = Qe_Pt(g, pen.y(), z);
            m_text_list.push_back(std::move(run));
            placed = placed_since_bar = true;
            ends_with_bar = false;
        }
        // A row that placed nothing has no box: its width would be undefined.
        if (placed) {
            // The right edge of a row that ends in a bar is that bar.
            if (ends_with_bar) g -= k_after_bar * H;
            // In the example the closing edge goes back from 11.6 to the bar at 10.8; the four
            // lines then close the row's box from x0 to g.
            const double bottom = Y - k_row * H;
            add_line(g, Y, g, bottom);
            add_line(x0, Y, g, Y);
            add_line(x0, bottom, g, bottom);
            add_line(x0, Y, x0, bottom);
        }
        // Every row, even an empty one, moves the next one down by 2H, so an empty row leaves a
        // gap.
        Y -= k_row * H;
        if (i >= s.size()) break;
        // A trailing line feed makes one more row, which stays empty.
        ++i;  // the line feed
    }

    // Angles within 0.00001 of zero, or not finite, leave the frame unrotated.
    if (!(std::fabs(m_angle) > 0.00001) || !std::isfinite(m_angle)) return;
    // Each run's base point and every line end are turned about the position; the runs also take
    // the angle so their glyphs turn, and all are rebuilt.
    const Qe_Tran turn = text_placement::about(m_text_pos, rotate_transf(m_angle, Qe_Vec(0.0, 0.0, 1.0)));
    for (const auto& run : m_text_list) {
        run->base_pos(run->base_pos() * turn);
        run->edit_text_style()->angle(m_angle);
        run->build_draw();
    }
    for (const auto& line : m_frame_list) {
        line->start(line->start() * turn);
        line->end(line->end() * turn);
        line->build_draw();
    }
}
