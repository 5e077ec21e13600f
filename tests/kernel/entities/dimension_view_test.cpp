// A view with a dimension of every kind, exported as a picture and read back: each kind's
// colour shows, and only inside its own rectangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/display/picture_view.h"
#include "kernel/entities/dim_style.h"
#include "kernel/entities/dimension.h"
#include "kernel/text/text_style.h"

namespace {

using Dimension_View = Picture_View;

// Each dimension kind is added in its own colour, and then the exported picture is sampled for
// each one: more than 50 of its colour inside its rectangle and none outside, so no kind draws
// past its rect() or into another kind's area.
TEST_F(Dimension_View, EveryKindShowsInsideItsRectangle)
{
    // Raw pointers kept for the checks after the export; nothing here deletes them.
    std::vector<MB_Dimension*> shown;
    // Sets the kind, paints all three style colours and the entity colour with the one value, and
    // sets the style numbers and text height. Only then does it call place for the geometry and
    // build_draw, so the layout uses both the style and the points.
    auto add = [&](unsigned char kind, COLORREF colour, auto&& place) {
        auto* d = new MB_Dimension;
        d->flag(kind);
        // All three colour slots get the same value, so whichever slot a part is drawn with, it
        // matches the colour read back from slot 2.
        for (int i = 0; i < 3; ++i) d->dim_style().color()[i] = static_cast<long>(colour);
        d->dim_style().real_val()[1] = 2.0;
        d->dim_style().real_val()[5] = 1.0;
        d->dim_style().real_val()[6] = 0.5;
        d->dim_style().real_val()[7] = 0.8;
        d->dim_style().text_style().height(3.0);
        place(*d);
        d->general().color(static_cast<long>(colour));
        // Built before it is added, so rect() and draw_node() are ready for the checks after the
        // export.
        d->build_draw();
        v.drawing->add_object(d);
        shown.push_back(d);
    };
    const auto P = [](double x, double y) { return Qe_Pt(x, y, 0.0); };
    add(MB_Dimension::Linear, RGB(255, 0, 0), [&](MB_Dimension& d) {
        d.dim_pt2(P(10, 110));
        d.dim_pt3(P(50, 110));
        d.definition_pt(P(50, 125));
        d.text_mid(P(25, 126));
    });
    add(MB_Dimension::Aligned, RGB(0, 160, 0), [&](MB_Dimension& d) {
        d.dim_pt2(P(80, 100));
        d.dim_pt3(P(110, 130));
        d.definition_pt(P(118, 122));
        d.text_mid(P(100, 113));
    });
    add(MB_Dimension::Angular, RGB(0, 0, 255), [&](MB_Dimension& d) {
        d.dim_pt3(P(140, 95));
        d.dim_pt2(P(180, 95));
        // For this kind the definition point coincides with dim_pt3 at (140, 95).
        d.definition_pt(P(140, 95));
        d.dim_pt4(P(165, 120));
        d.arcdef_pt(P(170, 105));
    });
    add(MB_Dimension::Diameter, RGB(200, 0, 200), [&](MB_Dimension& d) {
        d.definition_pt(P(10, 40));
        d.dim_pt4(P(40, 40));
        d.text_mid(P(55, 40));
    });
    add(MB_Dimension::Radius, RGB(0, 160, 160), [&](MB_Dimension& d) {
        d.definition_pt(P(90, 40));
        d.dim_pt4(P(105, 55));
        d.text_mid(P(115, 65));
    });
    add(MB_Dimension::Angular_3pt, RGB(160, 120, 0), [&](MB_Dimension& d) {
        d.dim_pt4(P(150, 20));
        d.dim_pt2(P(190, 20));
        d.dim_pt3(P(150, 60));
        d.definition_pt(P(175, 45));
    });

    // A fatal failure in the export stops the test here, before any pixels are counted.
    ASSERT_NO_FATAL_FAILURE(export_picture("dimensions.png"));
    for (MB_Dimension* d : shown) {
        const Ink n = ink(static_cast<COLORREF>(d->dim_style().color()[2]), d->rect());
        // The kind is printed as a number to show which dimension failed.
        EXPECT_GT(n.inside, 50) << int(d->kind());
        EXPECT_EQ(n.outside, 0) << int(d->kind());
        EXPECT_NE(d->draw_node(), nullptr);
    }
}

}  // namespace
