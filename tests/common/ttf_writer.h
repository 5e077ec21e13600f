#pragma once

// A TrueType font file written from glyph outlines given in font units: the tables FreeType
// needs (cmap, glyf, head, hhea, hmtx, loca, maxp) and a family name, simple glyphs without
// instructions, characters of the basic plane. Glyph 0 is an empty missing glyph.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ttf_writer {

struct Point {
    int x, y;
    bool on;  // on the curve; off it, a quadratic control
};

struct Glyph {
    char16_t character;
    std::vector<std::vector<Point>> contours;
    int advance = 1000;
};

namespace detail {

inline void u16(std::string& s, unsigned v)
{
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
inline void u32(std::string& s, std::uint32_t v)
{
    u16(s, v >> 16);
    u16(s, v & 0xFFFF);
}

inline std::string glyph_data(const Glyph& g, unsigned& points)
{
    std::string s;
    points = 0;
    if (g.contours.empty()) return s;
    int x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    for (const auto& c : g.contours)
        for (const Point& p : c) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            ++points;
        }
    u16(s, static_cast<unsigned>(g.contours.size()));
    for (int v : {x0, y0, x1, y1}) u16(s, static_cast<unsigned>(v) & 0xFFFF);
    unsigned end = 0;
    for (const auto& c : g.contours) u16(s, (end += static_cast<unsigned>(c.size())) - 1);
    u16(s, 0);  // no instructions
    // Flags with nothing but the on-curve bit: every coordinate a 16-bit delta.
    for (const auto& c : g.contours)
        for (const Point& p : c) s += static_cast<char>(p.on ? 1 : 0);
    int last = 0;
    for (const auto& c : g.contours)
        for (const Point& p : c) u16(s, static_cast<unsigned>(p.x - last) & 0xFFFF), last = p.x;
    last = 0;
    for (const auto& c : g.contours)
        for (const Point& p : c) u16(s, static_cast<unsigned>(p.y - last) & 0xFFFF), last = p.y;
    while (s.size() % 4) s += '\0';
    return s;
}

}  // namespace detail

// The font's bytes, 2048 units to the em; family names the face (ASCII).
inline std::string font(const std::vector<Glyph>& glyphs, const std::string& family = "Written")
{
    using namespace detail;
    const unsigned count = static_cast<unsigned>(glyphs.size()) + 1;
    std::string glyf, loca, hmtx;
    unsigned max_points = 0, max_contours = 0;
    u32(loca, 0), u32(loca, 0);  // glyph 0 holds no outline
    u16(hmtx, 1000), u16(hmtx, 0);
    for (const Glyph& g : glyphs) {
        unsigned points = 0;
        glyf += glyph_data(g, points);
        u32(loca, static_cast<std::uint32_t>(glyf.size()));
        u16(hmtx, static_cast<unsigned>(g.advance)), u16(hmtx, 0);
        max_points = std::max(max_points, points);
        max_contours = std::max(max_contours, static_cast<unsigned>(g.contours.size()));
    }
    std::string head;
    u32(head, 0x00010000), u32(head, 0x00010000), u32(head, 0), u32(head, 0x5F0F3CF5);
    u16(head, 3), u16(head, 2048);
    for (int i = 0; i < 4; ++i) u32(head, 0);  // created, modified
    for (int v : {-2048, -2048, 2048, 2048}) u16(head, static_cast<unsigned>(v) & 0xFFFF);
    u16(head, 0), u16(head, 8), u16(head, 2), u16(head, 1), u16(head, 0);
    std::string hhea;
    u32(hhea, 0x00010000), u16(hhea, 1800), u16(hhea, static_cast<unsigned>(-400) & 0xFFFF), u16(hhea, 0);
    u16(hhea, 2048), u16(hhea, 0), u16(hhea, 0), u16(hhea, 2048), u16(hhea, 1), u16(hhea, 0), u16(hhea, 0);
    for (int i = 0; i < 5; ++i) u16(hhea, 0);
    u16(hhea, count);
    std::string maxp;
    u32(maxp, 0x00010000), u16(maxp, count), u16(maxp, max_points), u16(maxp, max_contours);
    u16(maxp, 0), u16(maxp, 0), u16(maxp, 2);
    for (int i = 0; i < 8; ++i) u16(maxp, i == 3 ? 1 : 0);
    // cmap: one format 4 subtable, a segment per character and the closing one.
    std::vector<std::pair<unsigned, unsigned>> map;
    for (unsigned i = 0; i < glyphs.size(); ++i) map.emplace_back(glyphs[i].character, i + 1);
    std::sort(map.begin(), map.end());
    const unsigned segments = static_cast<unsigned>(map.size()) + 1;
    std::string sub;
    u16(sub, 4), u16(sub, 16 + 8 * segments), u16(sub, 0), u16(sub, 2 * segments);
    unsigned range = 1, selector = 0;
    while (range * 2 <= segments) range *= 2, ++selector;
    u16(sub, 2 * range), u16(sub, selector), u16(sub, 2 * segments - 2 * range);
    for (const auto& [c, g] : map) u16(sub, c);
    u16(sub, 0xFFFF), u16(sub, 0);
    for (const auto& [c, g] : map) u16(sub, c);
    u16(sub, 0xFFFF);
    for (const auto& [c, g] : map) u16(sub, (g - c) & 0xFFFF);
    u16(sub, 1);
    for (unsigned i = 0; i < segments; ++i) u16(sub, 0);
    std::string cmap;
    u16(cmap, 0), u16(cmap, 1), u16(cmap, 3), u16(cmap, 1), u32(cmap, 12);
    cmap += sub;
    // name: the family (name 1) for Windows in UTF-16.
    std::string name;
    u16(name, 0), u16(name, 1), u16(name, 6 + 12);
    u16(name, 3), u16(name, 1), u16(name, 0x409), u16(name, 1), u16(name, 2 * static_cast<unsigned>(family.size())), u16(name, 0);
    for (char ch : family) u16(name, static_cast<unsigned char>(ch));
    const std::pair<const char*, std::string*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                           {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                           {"maxp", &maxp}, {"name", &name}};
    constexpr unsigned count_tables = 8;
    std::string out;
    u32(out, 0x00010000), u16(out, count_tables), u16(out, 128), u16(out, 3), u16(out, count_tables * 16 - 128);
    std::uint32_t offset = 12 + count_tables * 16;
    std::string body;
    for (const auto& [tag, bytes] : tables) {
        out.append(tag, 4);
        u32(out, 0), u32(out, offset), u32(out, static_cast<std::uint32_t>(bytes->size()));
        body += *bytes;
        while (body.size() % 4) body += '\0';
        offset = 12 + count_tables * 16 + static_cast<std::uint32_t>(body.size());
    }
    return out + body;
}

// One contour of `curves` quadratic curves, every point a control (the on-curve points are
// implied between them), round a circle of radius r about (cx, cy), the controls alternately
// inside and outside it by `wave`.
inline std::vector<Point> wavy_ring(int curves, int cx, int cy, int r, int wave)
{
    std::vector<Point> ring;
    for (int i = 0; i < curves; ++i) {
        const double a = 6.283185307179586 * i / curves;
        const int rr = r + (i % 2 ? wave : -wave);
        ring.push_back({cx + static_cast<int>(std::lround(rr * std::cos(a))), cy + static_cast<int>(std::lround(rr * std::sin(a))), false});
    }
    return ring;
}

}  // namespace ttf_writer
