#pragma once

// The placement steps shared by the layout engine and the TrueType outline path: glyph
// polylines packed into point runs, moved, aligned on the base point and mirrored.

#include <vector>

#include "geometry/point.h"
#include "geometry/rect.h"
#include "geometry/transform.h"
#include "geometry/void_list.h"
#include "platform/fixed_width.h"

class MB_Draw_Lines_Sets;
class MB_Text_Style;

namespace text_placement {

// The points of every polyline and the count of each, polylines without points left out.
struct Runs {
    std::vector<Qe_Pt> points;
    std::vector<mb_ulong> counts;
};

// The runs of one text being laid out, in the room its thread kept from the texts before:
// texts laid out one after another on several threads take little from the heap they share.
// The room of a text longer than a few thousand glyphs is given back after it.
class Room {
public:
    Room();
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    ~Room();
    // Empty at first.
    Runs& runs() { return *m_runs; }

private:
    Runs m_own;  // when the thread's room is taken already
    Runs* m_runs;
    bool m_took = false;
};

struct Box {
    double min_x, max_x, min_y, max_y;
};

// About a point: T(-at), t, T(+at).
Qe_Tran about(const Qe_Pt& at, const Qe_Tran& t);
void apply(Runs& r, const Qe_Tran& t);
void move(Runs& r, double dx, double dy);
// The axis-aligned box of the points; r must hold at least one.
Box box_of(const Runs& r);
// Alignment codes 2 (centre), 32 (top left), 4096 (bottom centre) and 8192 (bottom right) put
// that point of the box on base; any other code leaves the runs. Then the mirror flags
// reflect them about the line through base along the style's angle, then across it.
void align_and_mirror(Runs& r, const Qe_Pt& base, const MB_Text_Style* style);
// The runs become the node's and rect their bounds; throws bad_alloc when the node cannot
// hold them.
void store(const Runs& r, MB_Draw_Lines_Sets* node, Qe_Rect* rect);

// string_2_ptsets, string_2_ptsets_by_bound and ttf_string_2_ptsets for the kernel's own
// layouts: memory that runs out throws std::bad_alloc (the entity's layout fails as a whole)
// instead of coming back as a text that draws nothing.
bool lay_out(const char* text, const Qe_Pt& base, const MB_Text_Style* style, MB_Draw_Lines_Sets* node,
             Qe_Rect* rect);
bool lay_out_by_bound(const char* text, const Qe_Pt* frame, const MB_Text_Style* style, MB_Draw_Lines_Sets* node,
                      Qe_Rect* rect);
bool lay_out_ttf(const char* text, const Qe_Pt& base, const MB_Text_Style* style, MB_Draw_Lines_Sets* node,
                 Qe_Rect* rect);

}  // namespace text_placement
