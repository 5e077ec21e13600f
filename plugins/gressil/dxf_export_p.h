#pragma once

// What the exporter's source files share: the names of table entries, and the writers of the
// entity kinds that live in files of their own (texts, hatches), called by the dispatch of
// write_native_entity.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "plugins/gressil/dxf_export.h"

class MB_Drawable;
class MB_Hatch;
class MB_Mtext;
class MB_String;
class MB_Text;
class MB_Text_Style;
class MB_Tolerance;
class Qe_Pt;
class Qe_Rect;
class Qe_Pt_Sets;

namespace dxf {

// How deep the export follows groups and references inside one another.
constexpr int k_max_node_depth = 64;

// ASCII letters in upper case; the bytes of a double-byte character of the code page stay.
std::string upper(std::string s, unsigned code_page);
// Names are unique in a table regardless of case: a later one that clashes gets a suffix.
std::string unique_name(std::string name, std::unordered_set<std::string>& taken, unsigned code_page);

double degrees(double radians);
// Each coordinate finite, however large (their sum may overflow where they do not).
bool finite_point(const Qe_Pt& p);
// The box readers show of a drawable (a multi-line text's as readers set its paragraphs).
Qe_Rect shown_rect(MB_Drawable& d);
// The slant the kernel draws a text with: none for an oblique angle of 0 or less.
double shown_oblique(const MB_Text_Style& style);
// Whether a text of the style is turned off the drawing's x axis.
bool turned_text(const MB_Text_Style& style);

// Each run of the point sets as one polyline (or point) of the drawable: the rings of an
// offset hatch, and a mesh that DXF's mesh cannot hold.
bool write_runs(Dxf_Exporter& x, MB_Drawable& d, const Qe_Pt_Sets& runs, std::uint64_t owner);
bool write_hatch(Dxf_Exporter& x, MB_Hatch& hatch, std::uint64_t owner);
// A solid hatch of the loops (loop k is points [ends[k − 1], ends[k]), the first from 0) with
// the properties of like, as write_hatch writes a "_SOLID" hatch of those loops; room is the
// caller's, to reuse.
bool write_solid_fill(Dxf_Exporter& x, const Dxf_Exporter::Look& like, std::uint64_t owner, const Qe_Pt* points,
                      const std::size_t* ends, std::size_t count, std::vector<std::span<const Qe_Pt>>& room);
bool write_text(Dxf_Exporter& x, MB_Text& text, std::uint64_t owner);
bool write_mtext(Dxf_Exporter& x, MB_Mtext& m, std::uint64_t owner);
bool write_tolerance(Dxf_Exporter& x, MB_Tolerance& frame, std::uint64_t owner);

}  // namespace dxf
