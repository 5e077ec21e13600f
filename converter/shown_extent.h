#pragma once

// The rectangle a view's zoom_all fits, gathered by the layout's threads while each drawable is
// at hand instead of by a walk of its own over the entity list afterwards.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Fendral.h"

// The rectangle the view's zoom_all fits (MB_Draw_Render::shown_extent), gathered from the
// drawables in any order, each with its place in the list: the first one's rectangle when it
// is alone; otherwise each corner's coordinate the one std::min or std::max keeps in list
// order, which is the first one's when that is not a number (no comparison replaces it), and
// else the least (greatest) of those that are numbers, the earliest among equals (-0 and +0).
class Shown_Extent {
public:
    void take(const Qe_Rect& r, std::size_t at)
    {
        ++m_count;
        if (at < m_first_at) {
            m_first_at = at;
            m_first = r;
        }
        const double v[4] = {r.lt().x(), r.lt().y(), r.rb().x(), r.rb().y()};
        for (int c = 0; c < 4; ++c) keep(c, v[c], at);
    }
    void merge(const Shown_Extent& other)
    {
        if (other.m_count == 0) return;
        m_count += other.m_count;
        if (other.m_first_at < m_first_at) {
            m_first_at = other.m_first_at;
            m_first = other.m_first;
        }
        for (int c = 0; c < 4; ++c)
            if (other.m_at[c] != k_none) keep(c, other.m_value[c], other.m_at[c]);
    }
    // False when no drawable is shown.
    bool box(Qe_Rect& out) const
    {
        if (m_count == 0) return false;
        if (m_count == 1) {
            out = m_first;
            return true;
        }
        const double first[4] = {m_first.lt().x(), m_first.lt().y(), m_first.rb().x(), m_first.rb().y()};
        double v[4];
        for (int c = 0; c < 4; ++c) v[c] = std::isnan(first[c]) ? first[c] : m_value[c];
        out.set_rect(Qe_Pt(v[0], v[1], 0.0), Qe_Pt(v[2], v[3], 0.0));
        return true;
    }

private:
    static constexpr std::size_t k_none = SIZE_MAX;
    // Corners: the left x and the bottom y are kept least, the top y and the right x greatest.
    void keep(int c, double x, std::size_t at)
    {
        if (std::isnan(x)) return;
        const bool least = c == 0 || c == 3;
        if (m_at[c] != k_none) {
            const double y = m_value[c];
            const bool better = least ? x < y : y < x;
            if (!better && !(x == y && at < m_at[c])) return;
        }
        m_value[c] = x;
        m_at[c] = at;
    }

    std::size_t m_count = 0;
    std::size_t m_first_at = k_none;
    Qe_Rect m_first;
    double m_value[4] = {};
    std::size_t m_at[4] = {k_none, k_none, k_none, k_none};
};
