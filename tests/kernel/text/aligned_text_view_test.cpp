// One drawing with an arc text in every placement mode, path texts on an open and a closed
// polyline and a two-row tolerance frame, in the kernel's own fonts, exported as a PNG under
// the build folder: every entity shows in its colour, inside its own rectangle only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/display/picture_view.h"
#include "kernel/text/arc_text.h"
#include "kernel/text/tolerance_frame.h"
#include "kernel/text/trace_text.h"

namespace {

using Aligned_Text_View = Picture_View;

TEST_F(Aligned_Text_View, EveryKindShowsInsideItsRectangle)
{
    std::vector<MB_Drawable*> shown;
    auto add = [&](MB_Drawable* d, COLORREF colour) {
        d->general().color(static_cast<long>(colour));
        d->build_draw();
        v.drawing->add_object(d);
        shown.push_back(d);
    };

    const unsigned long modes[] = {1, 2, 4, 8};
    for (int i = 0; i < 8; ++i) {
        const Qe_Pt centre(25.0 + 50.0 * (i % 4), i < 4 ? 112.0 : 72.0, 0.0);
        auto* arc = new MB_Arc_Text(centre, 0.3, 2.8, 12.0, "", "ARC");
        arc->att(modes[i % 4]);
        arc->rotate180(i >= 4);
        arc->height(4.0);
        arc->space(1.0);
        add(arc, RGB(20 * i, 200 - 20 * i, i % 2 ? 255 : 0));
    }
    const Qe_Pt open[] = {Qe_Pt(10, 40, 0), Qe_Pt(50, 52, 0), Qe_Pt(95, 38, 0)};
    auto* along = new MB_Trace_Text();
    along->pt_set(Qe_Pt_Set(3, open));
    along->str("OPEN PATH");
    along->att(1);
    along->space(5.0);
    along->height(4.0);
    add(along, RGB(255, 0, 0));
    const Qe_Pt closed[] = {Qe_Pt(110, 35, 0), Qe_Pt(190, 35, 0), Qe_Pt(190, 55, 0), Qe_Pt(110, 55, 0),
                            Qe_Pt(110, 35, 0)};
    auto* round = new MB_Trace_Text();
    round->pt_set(Qe_Pt_Set(5, closed));
    round->str("CLOSED PATH TEXT");
    round->height(4.0);
    add(round, RGB(0, 0, 255));
    auto* frame = new MB_Tolerance(Qe_Pt(20, 20, 0), "{\\Fgdt;j}%%v0.05%%vA\n{\\Fgdt;r}%%v0.1%%vB%%v");
    frame->set_height(4.0);
    add(frame, RGB(0, 128, 0));

    ASSERT_NO_FATAL_FAILURE(export_picture("aligned_texts.png"));
    for (MB_Drawable* d : shown) {
        const Ink n = ink(static_cast<COLORREF>(d->general().color()), d->rect());
        EXPECT_GT(n.inside, 50) << d->object_id();
        EXPECT_EQ(n.outside, 0) << d->object_id();
    }
}

}  // namespace
