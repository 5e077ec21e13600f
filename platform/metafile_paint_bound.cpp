// The painting a metafile's play may do: each drawing call is charged what it stores and
// paints before it is made: the pixels of a filled box, of strokes along points with the pen
// and the run a stroke keeps for each row it crosses, the rows its fill's edges cross, and the
// boxes its characters' glyphs are drawn in, all within the picture's clip except the glyphs,
// which are drawn whole. The play stops once the sum passes a few times the clip
// (Player::spent), and the call that passes it is not made; so does a call whose runs alone
// would take more memory than one call may hold.

#include <algorithm>
#include <cmath>

#include "platform/metafile_player_p.h"

namespace platform {
namespace {

// Real pictures paint each pixel a few times; a file that repaints its whole frame over and
// over in a few bytes a record would otherwise cost seconds. A picture of 4096 x 4096 plays
// twice when decoded (on white and on black), and each play must stay well inside a second.
constexpr double work_per_clip_pixel = 8;
constexpr double work_besides = 1 << 24;
// A run a stroke keeps for a row is stored, sorted and merged before anything is painted: a
// few pixels' worth of memory and time each.
constexpr double work_per_run = 4;
// A row an edge of a fill crosses is kept and sorted with the row's others, and gives half a
// run.
constexpr double work_per_crossing = 8;
// A character is drawn from its outline whatever part of it shows.
constexpr double work_per_character = 64;
// Runs one call may keep (16 bytes each): beyond this a single record would hold more memory
// than the picture's own pixels.
constexpr double max_call_runs = 1 << 21;
// The font engine draws no em wider than this many pixels; a font's width asks for an em
// about twice itself (a face's average character is about half an em wide), and a hostile
// face may ask for more, up to that.
constexpr double max_em_px = 4096;
constexpr double em_per_width = 2.5;

}  // namespace

double Player::clip_area() const
{
    return std::max(0.0, double(m_base_clip.right) - m_base_clip.left) *
           std::max(0.0, double(m_base_clip.bottom) - m_base_clip.top);
}

double Player::work_limit() const
{
    return work_per_clip_pixel * clip_area() + work_besides;
}

bool Player::call_fits()
{
    if (m_call_runs > max_call_runs) m_work = HUGE_VAL;
    m_call_runs = 0;
    return !spent();
}

void Player::charge_box(double x0, double y0, double x1, double y1)
{
    // Within the clip; a side that is not a number covers nothing.
    const auto within = [](double v, LONG lo, LONG hi) {
        return v == v ? std::clamp(v, double(lo), double(std::max(lo, hi))) : double(lo);
    };
    const RECT& k = m_base_clip;
    const double l = within(std::min(x0, x1), k.left, k.right), r = within(std::max(x0, x1), k.left, k.right);
    const double t = within(std::min(y0, y1), k.top, k.bottom), b = within(std::max(y0, y1), k.top, k.bottom);
    m_work += (r - l) * (b - t);
    m_call_runs += b - t;
}

RECT Player::charged_box(double l, double t, double r, double b)
{
    const POINT a = pixel(l, t), c = pixel(r, b);
    const RECT k{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
    const double x0 = k.left, y0 = k.top, x1 = k.right, y1 = k.bottom;
    charge_box(x0, y0, x1, y1);
    const Dpoint outline[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    charge_strokes(outline, true);
    return k;
}

void Player::charge_strokes(std::span<const Dpoint> pts, bool closed)
{
    if (m_state.pen_px <= 0 || pts.empty()) return;
    const double clip = clip_area();
    const double top = m_base_clip.top, bottom = std::max(m_base_clip.top, m_base_clip.bottom);
    const double reach = m_state.pen_px / 2 + 1;
    // Each stroke paints its length times the pen's width, at most the clip, and keeps a run
    // for each row of the clip it crosses: a steep thin stroke one run for each pixel.
    const auto stroke = [&](const Dpoint& a, const Dpoint& b) {
        const double painted = (std::hypot(b.x - a.x, b.y - a.y) + 1) * m_state.pen_px;
        m_work += painted < clip ? painted : clip;
        const double lo = std::max(std::min(a.y, b.y) - reach, top), hi = std::min(std::max(a.y, b.y) + reach, bottom);
        // An end that is not a number crosses every row.
        const double rows = lo == lo && hi == hi ? std::max(0.0, hi - lo) : bottom - top;
        m_work += work_per_run * rows;
        m_call_runs += rows;
    };
    for (std::size_t i = 1; i < pts.size(); ++i) stroke(pts[i - 1], pts[i]);
    if (closed && pts.size() > 2) stroke(pts.back(), pts.front());
}

void Player::charge_crossings(std::span<const Dpoint> ring)
{
    const double top = m_base_clip.top, bottom = std::max(m_base_clip.top, m_base_clip.bottom);
    const auto rows = [&](const Dpoint& a, const Dpoint& b) {
        const double lo = std::max(std::min(a.y, b.y), top), hi = std::min(std::max(a.y, b.y), bottom);
        // A side that is not a number crosses every row.
        return lo == lo && hi == hi ? std::max(0.0, hi - lo + 1) : bottom - top;
    };
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const double crossed = rows(ring[i], ring[(i + 1) % ring.size()]);
        m_work += work_per_crossing * crossed;
        m_call_runs += crossed / 2;
    }
}

void Player::charge_text(std::size_t characters, bool opaque_band)
{
    // Each glyph is drawn whole in its box: the font's em turned with the text.
    const double h = std::min(m_state.font_px, max_em_px);
    const double w = m_state.font_width_px > 0 ? std::min(em_per_width * m_state.font_width_px, max_em_px) : h;
    const double c = std::fabs(std::cos(m_state.font_turn)), s = std::fabs(std::sin(m_state.font_turn));
    const double glyph = (w * c + h * s + 1) * (w * s + h * c + 1);
    const double n = static_cast<double>(characters);
    m_work += n * (glyph + work_per_character);
    if (!opaque_band) return;
    // The background band runs the text's length and the cell's height, turned; its box is
    // walked within the clip.
    const double length = n * w;
    const double box = (length * c + h * s + 1) * (length * s + h * c + 1);
    const double clip = clip_area();
    m_work += box < clip ? box : clip;
}

}  // namespace platform
