/*
 * Loads font files from the registry's fonts folder whole and places a shape glyph's strokes at a
 * pen position. mb_font_path builds the path and mb_read_font_file reads it in 64 KiB chunks,
 * failing past k_max_font_file_size. mb_place_shape_glyph first builds the placement transform
 * with mb_shape_glyph_place, then moves the glyph's Qe_Pt_List strokes through it into the output
 * list, then advances the pen with mb_shape_glyph_advance using the same transform.
 * MB_Owned_Pt_Lists deletes whatever point lists it still holds when it goes away.
 */
#include <sys/stat.h>

#include <cstdio>

#include "geometry/pt_list.h"
#include "geometry/transform.h"
#include "geometry/void_list.h"
#include "kernel/text/font_file_p.h"
#include "kernel/text/system_resource.h"
#include "platform/path.h"

// A null name gives the fonts folder alone; otherwise the name is appended as given, with no
// separator added.
std::string mb_font_path(const char* name)
{
    std::string path = g_system_resource.fonts_dir();
    if (name) path += name;
    return path;
}

bool mb_read_font_file(const std::string& path, std::vector<unsigned char>& out)
{
    out.clear();
    std::FILE* f = platform_fopen_regular(path.c_str());
    if (!f) return false;
    // The size the file says it has is room made once (a font of several megabytes grew by
    // doubling, copied each time); what is read decides, and the file may say nothing.
    struct stat st{};
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<unsigned long long>(st.st_size) <= k_max_font_file_size)
        out.reserve(static_cast<std::size_t>(st.st_size));
    bool ok = true;
    unsigned char chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        // The check comes before the insert and is written as a subtraction: out.size() never
        // passes the limit, so the difference cannot wrap, and a file even one byte too large
        // fails instead of being cut short.
        if (n > k_max_font_file_size - out.size()) {
            ok = false;
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
        // A short read means end of file or an error, and ferror tells which. A file whose size is
        // an exact multiple of the chunk ends with one extra read of 0 bytes, which passes the
        // size check.
        if (n < sizeof chunk) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) out.clear();
    return ok;
}

MB_Owned_Pt_Lists::~MB_Owned_Pt_Lists()
{
    // Every item is taken to be a heap Qe_Pt_List and deleted as one.
    for (Qe_Void_Node* n = lists.head(); n; n = n->next()) delete static_cast<Qe_Pt_List*>(n->entity());
    lists.clear();
}

Qe_Tran mb_shape_glyph_place(double design_height, const Qe_Pt& pen, double height, double width_factor)
{
    // A font whose above and below are both 0 has no height: its units are taken as is.
    const double h = design_height == 0.0 ? 1.0 : design_height;
    // Scaling comes before the translation so the pen position itself is not scaled. Example:
    // design_height 10, height 2.5, width_factor 0.8 gives x scale 0.2 and y scale 0.25, and then
    // the move to pen.
    return scale_transf(height / h * width_factor, height / h, 1.0) * translate_transf(Qe_Vec(pen.x(), pen.y(), pen.z()));
}

void mb_shape_glyph_advance(Qe_Pt& pen, const Qe_Pt& advance, const Qe_Tran& place, bool has_strokes, double height,
                            double width_factor, bool vertical)
{
    if (!has_strokes) {
        // Without strokes there is no advance to use: horizontal text moves height times
        // width_factor (2.5 × 0.8 = 2 in the example above), and vertical text moves down one full
        // height.
        pen = vertical ? Qe_Pt(pen.x(), pen.y() - height, pen.z()) : Qe_Pt(pen.x() + height * width_factor, pen.y(), pen.z());
        return;
    }
    // The advance goes through the same placement as the strokes, so its x is already in drawing
    // units. Only x is taken for horizontal text, and pen's y and z stay.
    const Qe_Pt moved = advance * place;
    pen = vertical ? Qe_Pt(pen.x(), pen.y() - 1.2 * height, pen.z()) : Qe_Pt(moved.x(), pen.y(), pen.z());
}

void mb_place_shape_glyph(Qe_Void_List& strokes, const Qe_Pt& advance, double design_height, Qe_Void_List& out,
                          Qe_Pt& pen, double height, double width_factor, bool vertical)
{
    const Qe_Tran place = mb_shape_glyph_place(design_height, pen, height, width_factor);
    // Taken before the loop because strokes is emptied afterwards.
    const bool has_strokes = !strokes.is_empty();
    for (Qe_Void_Node* n = strokes.head(); n; n = n->next()) {
        auto* stroke = static_cast<Qe_Pt_List*>(n->entity());
        stroke->translate(place);
        out.add_tail(stroke);
    }
    // After the hand-over only out holds the point lists, so nothing is deleted through both
    // lists.
    strokes.clear();
    mb_shape_glyph_advance(pen, advance, place, has_strokes, height, width_factor, vertical);
}
