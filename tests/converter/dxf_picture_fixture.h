// The picture tests' fixture: the inks they compare, the helpers that build their drawings,
// and the table row of one case.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "Drakmere.h"
#include "common/image_readers.h"
#include "dxf_run.h"

namespace dxf_picture {

using namespace converter_test;

inline constexpr double k_pi = std::numbers::pi;
inline constexpr COLORREF k_white = RGB(255, 255, 255);
inline constexpr COLORREF k_painted = RGB(160, 80, 0);
inline constexpr COLORREF k_red = RGB(255, 0, 0);
inline constexpr COLORREF k_green = RGB(0, 160, 0);
inline constexpr COLORREF k_blue = RGB(0, 0, 255);
inline constexpr COLORREF k_purple = RGB(128, 0, 128);
inline constexpr COLORREF k_teal = RGB(0, 128, 128);
inline constexpr COLORREF k_orange = RGB(255, 128, 0);
inline constexpr COLORREF k_black = RGB(0, 0, 0);

// Per colour of ink: how many of one picture's pixels of it have a pixel of the same colour
// in the other within reach, and the box they cover.
struct Ink_Match {
    long pixels = 0;
    long matched = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

inline std::map<COLORREF, Ink_Match> match_ink(const Rgb_Image& from, const Rgb_Image& to, int reach)
{
    std::map<COLORREF, Ink_Match> out;
    for (int y = 0; y < from.height; ++y)
        for (int x = 0; x < from.width; ++x) {
            const COLORREF c = from.at(x, y);
            if (c == k_white) continue;
            Ink_Match& m = out[c];
            ++m.pixels;
            m.x0 = std::min(m.x0, x);
            m.y0 = std::min(m.y0, y);
            m.x1 = std::max(m.x1, x);
            m.y1 = std::max(m.y1, y);
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < to.width && v < to.height && to.at(u, v) == c;
                }
            m.matched += found;
        }
    return out;
}

inline std::string hex(COLORREF c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

inline MB_Block* add_block(MB_Drawing& d, const char* name)
{
    auto* b = new MB_Block(Qe_Pt(), MB_String(name), MB_String("d"));
    d.block_list().add_tail(b);
    return b;
}

template <class T>
T* coloured(T* d, COLORREF c)
{
    d->general().color(static_cast<long>(c));
    return d;
}

// Adds d to the drawing in colour c, laid out.
template <class T>
T* add(MB_Drawing& drawing, T* d, COLORREF c)
{
    coloured(d, c);
    d->build_draw();
    drawing.add_object(d);
    return d;
}

// A dimension of the kind, laid out; not yet in any list.
inline MB_Dimension* dimension(unsigned char kind, const std::vector<Qe_Pt>& pts, bool default_colours)
{
    auto* d = new MB_Dimension;
    d->flag(kind);
    d->dim_pt2(pts[0]);
    d->dim_pt3(pts[1]);
    d->dim_pt4(pts[2]);
    d->definition_pt(pts[3]);
    d->arcdef_pt(pts[4]);
    d->text_mid(pts[5]);
    MB_Dim_Style& s = d->dim_style();
    if (!default_colours) {
        s.color()[0] = static_cast<long>(k_green);
        s.color()[1] = static_cast<long>(k_blue);
        s.color()[2] = static_cast<long>(k_red);
    }
    s.real_val()[1] = 2.0;
    s.real_val()[5] = 1.0;
    s.real_val()[6] = 1.0;
    s.real_val()[7] = 0.8;
    s.text_style().height(3.0);
    // The dimension's own colour is none of its parts'.
    d->general().color(static_cast<long>(RGB(255, 0, 255)));
    d->build_draw();
    return d;
}

inline void dimension(MB_Drawing& drawing, unsigned char kind, const std::vector<Qe_Pt>& pts, bool default_colours)
{
    drawing.add_object(dimension(kind, pts, default_colours));
}

inline MB_Hatch* hatch(const std::vector<std::vector<Qe_Pt>>& loops, const char* pattern, const char* line = nullptr,
                double scale = 1, double angle = 0)
{
    auto* h = new MB_Hatch;
    for (const auto& loop : loops) h->loop_add(new Qe_Loop(loop.data(), static_cast<int>(loop.size())));
    h->get_hatchtype()->name(MB_String(pattern));
    if (line) {
        EXPECT_TRUE(h->get_hatchtype()->add_string(MB_String(line)));
    }
    h->get_hatchtype()->scale(scale);
    h->get_hatchtype()->angle(angle);
    return h;
}

inline MB_Text* text(const Qe_Pt& at, const char* string, double height, const char* font = "txt.shx")
{
    auto* t = new MB_Text(at, MB_String(string));
    MB_Text_Style style("notes", font, "hztxt.shx", height, 1, 0, 0, 0, 0);
    t->init_text_style(&style);
    return t;
}

// How ink is compared.
enum class Compare {
    // Pixel by pixel within reach.
    Ink,
    // By the box of each colour's ink, each side within reach: a text kept as text, which
    // ezdxf draws in a font of its own.
    Boxes,
};

// How a case's drawing becomes its DXF.
enum class Road {
    // Written by the exporter from the drawing in memory, texts kept, as an import library
    // writes it.
    In_Memory,
    // Saved and converted by plotwane, texts exploded (texts inside blocks are kept).
    Exploded,
    // Saved and converted by plotwane --no-explode-text.
    Kept,
};

struct Picture_Case {
    const char* name;
    std::function<void(MB_Drawing&)> build;
    // The colours both pictures show, each of some extent; no other colour shows of any.
    std::vector<COLORREF> colours;
    Compare compare = Compare::Ink;
    int reach = 3;
    Road road = Road::In_Memory;
    // Colours compared by their boxes in a case compared by ink, each side within 7 pixels: texts
    // ezdxf keeps as texts, in turned glyphs of its own font.
    std::vector<COLORREF> boxed = {};
};

// Every case shows the world rectangle (0, 0) .. (100, 60) at 5 pixels a unit.
inline const Qe_Rect k_area(Qe_Pt(0, 60, 0), Qe_Pt(100, 0, 0));
inline constexpr int k_width = 500, k_height = 300;


}  // namespace dxf_picture
