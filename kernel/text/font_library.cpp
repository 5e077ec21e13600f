/*
 * Builds SHP glyphs and supplies the default behaviour of every font library. A glyph is built in
 * steps: new_pos_list and add_pos collect strokes as lists of heap points, set_end_pos records the
 * advance, and conver_list_to_set packs the strokes of two or more points into Qe_Pt_Sets runs.
 * char_2_pts_sets and draw then read only those runs. The base library keeps no glyphs, has a
 * design height of 1, and cannot produce any code. char_2_runs flattens whatever char_2_ptlist
 * yields into a points array plus per-stroke counts.
 */
#include "kernel/text/font_library.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "geometry/point.h"
#include "geometry/pt_list.h"
#include "kernel/stream/file_io.h"
#include "kernel/text/font_file_p.h"

// ---- MB_Font_Char ----

MB_Font_Char::~MB_Font_Char()
{
    free_lists();
}

void MB_Font_Char::free_lists()
{
    // Each stroke list and each point in it is heap-allocated and owned here. Null entries are
    // skipped.
    for (Qe_Void_Node* n = m_position_list.head(); n; n = n->next()) {
        auto* stroke = static_cast<Qe_Void_List*>(n->entity());
        if (!stroke) continue;
        for (Qe_Void_Node* p = stroke->head(); p; p = p->next()) delete static_cast<Qe_Pt*>(p->entity());
        delete stroke;
    }
    m_position_list.clear();
}

void MB_Font_Char::new_pos_list()
{
    m_position_list.add_tail(new Qe_Void_List);
}

void MB_Font_Char::add_pos(double x, double y)
{
    // An add_pos that comes before any new_pos_list starts the first stroke, so no point is lost.
    if (m_position_list.is_empty()) new_pos_list();
    static_cast<Qe_Void_List*>(m_position_list.last())->add_tail(new Qe_Pt(x, y, 0.0));
}

void MB_Font_Char::set_end_pos(double x, double y)
{
    m_end_x = x;
    m_end_y = y;
}

void MB_Font_Char::conver_list_to_set()
{
    std::vector<mb_ulong> counts;
    std::vector<Qe_Pt> points;
    // The node is advanced by hand because remove_node returns the following node, and the removed
    // one must not be touched again.
    for (Qe_Void_Node* n = m_position_list.head(); n;) {
        auto* stroke = static_cast<Qe_Void_List*>(n->entity());
        const int c = stroke ? stroke->count() : 0;
        // Strokes of fewer than two points cannot form a polyline, so they are freed and unlinked
        // now. Strokes that are kept stay in the list.
        if (c < 2) {
            if (stroke) {
                for (Qe_Void_Node* p = stroke->head(); p; p = p->next()) delete static_cast<Qe_Pt*>(p->entity());
                delete stroke;
            }
            n = m_position_list.remove_node(n);
            continue;
        }
        counts.push_back(static_cast<mb_ulong>(c));
        // Points are copied, so the list keeps owning its originals. Example: kept strokes of 3
        // and 2 points give counts {3, 2} and 5 points, and run i is the next counts[i] points.
        for (Qe_Void_Node* p = stroke->head(); p; p = p->next()) points.push_back(*static_cast<Qe_Pt*>(p->entity()));
        n = n->next();
    }
    if (counts.empty()) return;
    // A glyph that cannot be packed keeps its old runs: init reports no runs on failure.
    Qe_Pt_Sets packed;
    // Assigned only on success, so a failed init leaves the earlier runs in place.
    if (packed.init(static_cast<mb_ulong>(counts.size()), counts.data(), points.data())) m_position_set = packed;
}

void MB_Font_Char::char_2_pts_sets(Qe_Void_List& out, const Qe_Tran& t, Qe_Pt& pen) const
{
    if (m_position_set.ptset_count() > 0) {
        // Only the copy is transformed; the glyph's own runs stay in design units for its next
        // use.
        auto* copy = new Qe_Pt_Sets(m_position_set);
        Qe_Pt* pts = copy->points();
        const mb_ulong total = copy->pts_count();
        for (mb_ulong i = 0; i < total; ++i) {
            const Qe_Pt p = pts[i] * t;
            // Each point goes through t first and is then offset by pen, so the translation in t
            // is relative to the pen.
            pts[i] = Qe_Pt(p.x() + pen.x(), p.y() + pen.y(), p.z() + pen.z());
        }
        out.add_tail(copy);
    }
    const Qe_Pt e = end_pos() * t;
    // The end position through t is added to pen as a relative move. Example: end (6, 0) with t
    // scaling by 0.5 moves pen 3 along x.
    pen = Qe_Pt(pen.x() + e.x(), pen.y() + e.y(), pen.z() + e.z());
}

void MB_Font_Char::draw(HDC dc, const Qe_Tran& view, double scale, double angle, Qe_Pt& pen) const
{
    // Points are multiplied on the left (point * transform), so the order is scale, then turn
    // about the origin, then move to pen.
    const Qe_Tran place = scale_transf(scale, scale, 1.0) * rotate_transf(angle, Qe_Vec(0.0, 0.0, 1.0)) *
                          translate_transf(Qe_Vec(pen.x(), pen.y(), pen.z()));
    m_position_set.draw(dc, place * view, 0xFF0000);
    // Assigned rather than added, because place already includes the old pen, unlike
    // char_2_pts_sets.
    pen = end_pos() * place;
}

MB_Result MB_Font_Char::serialize(MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Font_Char::materialize(const MB_Opcode&, MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Font_Char::process(MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Font_Char::sync(MB_File_IO&)
{
    return MB_Result::Success;
}

// ---- MB_Font_Library ----

MB_Font_Library::~MB_Font_Library() = default;

MB_Font_Char* MB_Font_Library::font_char_set(unsigned short)
{
    return nullptr;
}

double MB_Font_Library::height() const
{
    return 1.0;
}

bool MB_Font_Library::char_2_ptlist(unsigned long, Qe_Void_List&, Qe_Pt&, double, double, bool)
{
    return false;
}

bool MB_Font_Library::char_2_runs(unsigned long code, std::vector<Qe_Pt>& points, std::vector<mb_ulong>& counts,
                                  Qe_Pt& pen, double height, double width_factor, bool vertical)
{
    // The holder deletes every point list char_2_ptlist appended once this call returns, whether
    // or not it reported success.
    MB_Owned_Pt_Lists glyph;
    const bool ok = char_2_ptlist(code, glyph.lists, pen, height, width_factor, vertical);
    for (Qe_Void_Node* n = glyph.lists.head(); n; n = n->next()) {
        mb_ulong k = 0;
        // k counts the points of this stroke. Empty strokes add no count, so the counts always add
        // up to the points appended.
        for (const Qe_Pt_Node* p = static_cast<Qe_Pt_List*>(n->entity())->head(); p; p = p->next(), ++k)
            points.push_back(*p);
        if (k) counts.push_back(k);
    }
    return ok;
}

void MB_Font_Library::file_name(const char* text)
{
    if (!text) {
        m_file_name[0] = '\0';
        return;
    }
    std::size_t n = std::strlen(text);
    // Clamped to 255 characters to leave room for the terminator. memmove still copies correctly
    // when text points into m_file_name itself.
    if (n > k_file_name_size - 1) n = k_file_name_size - 1;
    std::memmove(m_file_name, text, n);
    m_file_name[n] = '\0';
}

MB_Result MB_Font_Library::materialize(const MB_Opcode&, MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Font_Library::process(MB_File_IO&)
{
    return MB_Result::Success;
}
