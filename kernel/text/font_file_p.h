#pragma once

// What the SHX and SHP libraries share: reading a font file of the fonts folder whole, and
// placing a shape glyph's strokes at the pen.

#include <cstddef>
#include <string>
#include <vector>

#include "geometry/void_list.h"

class Qe_Pt;
class Qe_Tran;

// Largest font file read; the biggest real fonts are a few megabytes.
constexpr std::size_t k_max_font_file_size = std::size_t(256) << 20;

// The registry's fonts folder followed by name.
std::string mb_font_path(const char* name);
// Reads the file at path, opened read-only through the platform's path resolver. False, out
// empty, when it cannot be opened or read, or is larger than k_max_font_file_size.
[[nodiscard]] bool mb_read_font_file(const std::string& path, std::vector<unsigned char>& out);

// Qe_Pt_List* items that a glyph's drawing handed over, deleted with the holder.
struct MB_Owned_Pt_Lists {
    Qe_Void_List lists;
    MB_Owned_Pt_Lists() = default;
    MB_Owned_Pt_Lists(const MB_Owned_Pt_Lists&) = delete;
    MB_Owned_Pt_Lists& operator=(const MB_Owned_Pt_Lists&) = delete;
    ~MB_Owned_Pt_Lists();
};

// The steps of mb_place_shape_glyph, for fonts that place their strokes' points themselves:
// the transform from design units to the drawing at pen, and the pen's move past the glyph
// (has_strokes false for a glyph without strokes).
Qe_Tran mb_shape_glyph_place(double design_height, const Qe_Pt& pen, double height, double width_factor);
void mb_shape_glyph_advance(Qe_Pt& pen, const Qe_Pt& advance, const Qe_Tran& place, bool has_strokes, double height,
                            double width_factor, bool vertical);

// Hands strokes (Qe_Pt_List* in the font's design units, owned) to out, scaled so that
// design_height (1 when 0) becomes height, x also by width_factor, and placed at pen; then
// moves pen on by the glyph's advance (its end position in design units), or down by 1.2
// heights for vertical text. A glyph without strokes moves pen by one height (across, or
// down for vertical text).
void mb_place_shape_glyph(Qe_Void_List& strokes, const Qe_Pt& advance, double design_height, Qe_Void_List& out,
                          Qe_Pt& pen, double height, double width_factor, bool vertical);
