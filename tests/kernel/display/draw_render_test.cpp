/*
 * Checks how MB_Draw_Render maps drawing coordinates to window pixels, how scaling, panning, zoom
 * windows and zoom_all change that transform, and what a repaint puts into the window and into the
 * display list. Most tests build a View fixture, whose window is 400 by 300 pixels by default, and
 * repeat their checks for both y directions through Y_Dir. px_of turns a world point into its
 * pixel, so each expectation reads as a pixel position or colour. Later tests cover the selection
 * pass, partial repaints, renderer lists owned by an operation, the draw-time hook and renders
 * with no window or drawing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "common/test_output.h"
#include "geometry/rect.h"
#include "geometry/tolerance.h"
#include "kernel/database/drawing.h"
#include "kernel/display/draw_node.h"
#include "kernel/display/draw_render.h"
#include "kernel/operation/operation.h"
#include "kernel/display/view_fixture.h"
#include "kernel/test_objects.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/recording_dc.h"
#include "platform/snapshot.h"
#include "platform/win_macros.h"
#include "platform/window.h"

namespace {

// Black is the colour the tests expect wherever a repaint leaves the background.
constexpr COLORREF k_black = RGB(0, 0, 0);
constexpr COLORREF k_red = RGB(255, 0, 0);
constexpr COLORREF k_green = RGB(0, 255, 0);
constexpr COLORREF k_blue = RGB(0, 0, 255);

// drawing_to_screen is reached through a const_cast so the helper can take a const renderer; the
// world point is multiplied by that transform to give its pixel.
Qe_Pt px_of(const MB_Draw_Render& r, const Qe_Pt& world)
{
    return world * const_cast<MB_Draw_Render&>(r).drawing_to_screen();
}

TEST(DrawRender, TransformOfA400By300Window)
{
    // The same scale formula as the tall-window test, for a 400 by 300 window: min(300/290,
    // 400/210) = min(1.0345, 1.9048), so 300/290 limits.
    const double f = std::min(300.0 / 290.0, 400.0 / 210.0);
    EXPECT_DOUBLE_EQ(f, 1.0344827586206897);
    for (bool y_up : {true, false}) {
        Y_Dir dir(y_up);
        View v;
        const Qe_Tran& t = v.r->drawing_to_screen();
        const Qe_Pt o = Qe_Pt(0, 0, 0) * t;
        EXPECT_DOUBLE_EQ(o.x(), 0.0);
        // Traced: f * 210 = 217.24, the free 400 - 217.24 = 182.76 is halved to 91.38, and 217.24
        // + 91.38 = 308.62, as the next line restates.
        EXPECT_DOUBLE_EQ(o.y(), 308.62068965517244);
        EXPECT_DOUBLE_EQ(o.y(), f * 210 + (400 - f * 210) / 2);
        const Qe_Pt p = Qe_Pt(10, 20, 0) * t;
        EXPECT_DOUBLE_EQ(p.x(), 10.0);
        // The point's pixel moves by exactly 10 and 20 from the origin's, so the base transform
        // keeps a scale of 1. Twenty units up is 308.62 - 20 when y points up and 308.62 + 20 when
        // it points down.
        EXPECT_DOUBLE_EQ(p.y(), y_up ? 288.62068965517244 : 328.62068965517244);
        // The zoom transform's translation is applied before its scale.
        v.r->zoom_transf(translate_transf(Qe_Vec(5, 0, 0)) * scale_transf(2.0));
        // The new zoom only shows in drawing_to_screen once compute_transf has rebuilt it, so the
        // read comes after this call.
        v.op->compute_transf();
        EXPECT_DOUBLE_EQ((Qe_Pt(10, 0, 0) * v.r->drawing_to_screen()).x(), (10 + 10) * 2.0);
    }
}

// In a tall window the sheet's width limits the scale, and the height left over is
// split evenly: the x offset is half of it, not its negative.
TEST(DrawRender, TransformOfATallWindow)
{
    const double w = 100, h = 400;
    // With w = 100 and h = 400 the width term is the smaller one, which the assert below pins
    // before any offset is derived from it.
    const double f = std::min(h / MB_Draw_Render::k_view_height, w / MB_Draw_Render::k_view_width);
    ASSERT_DOUBLE_EQ(f, w / MB_Draw_Render::k_view_width);
    // Traced: f = 100 / k_view_width = 0.47619, f * k_view_height = 138.10, and (400 - 138.10) / 2
    // = 130.95.
    const double off_x = (h - f * MB_Draw_Render::k_view_height) / 2;
    // Because the width limits the scale, w - f * k_view_width is zero, so off_y is just f *
    // k_view_width = 100.
    const double off_y = f * MB_Draw_Render::k_view_width + (w - f * MB_Draw_Render::k_view_width) / 2;
    EXPECT_NEAR(off_x, 130.9523809524, 1e-9);
    for (bool y_up : {true, false}) {
        Y_Dir dir(y_up);
        View v(100, 400);
        const Qe_Tran& t = v.r->drawing_to_screen();
        const Qe_Pt o = Qe_Pt(0, 0, 0) * t;
        EXPECT_DOUBLE_EQ(o.x(), off_x);
        EXPECT_DOUBLE_EQ(o.y(), off_y);
        const Qe_Pt p = Qe_Pt(10, 20, 0) * t;
        EXPECT_DOUBLE_EQ(p.x(), off_x + 10);
        EXPECT_DOUBLE_EQ(p.y(), off_y + (y_up ? -20 : 20));
    }
}

TEST(DrawRender, DegenerateWindowsLeaveTheTransform)
{
    View v;
    const Qe_Tran before = v.r->drawing_to_screen();
    // Both sizes leave one pixel on one side. After resize, a zoom of 3 and compute_transf, the
    // transform must still equal the one taken before.
    for (auto [w, h] : {std::pair{400, 1}, std::pair{1, 300}}) {
        ASSERT_TRUE(platform_resize_window(v.wnd, w, h));
        // resize reads the new client size; without it the renderer would go on using 400 by 300.
        v.r->resize();
        v.r->zoom_transf(scale_transf(3.0));
        v.r->compute_transf();
        EXPECT_TRUE(v.r->drawing_to_screen() == before) << w << "x" << h;
        // A zoom window needs a pixel area too.
        v.r->zoom_window(Qe_Pt(0, 0, 0), Qe_Pt(10, 10, 0));
    }
    // A renderer without a window has no pixel rectangle at all.
    MB_Draw_Render lone;
    // With no window there is no client rectangle, so compute_transf leaves the transform as the
    // identity.
    lone.compute_transf();
    EXPECT_TRUE(lone.drawing_to_screen().identity());
}

TEST(DrawRender, ScalingKeepsThePointUnderThePixel)
{
    struct Case {
        double k;
        int x, y;
    };
    // The cases include factors below and above 1, a factor of 1, and the first and last pixels of
    // the 400 by 300 client area.
    const Case cases[] = {{2.5, 123, 77}, {0.1, 0, 0}, {7.0, 399, 299}, {1.0, 50, 50}, {0.5, 200, 150}};
    for (bool y_up : {true, false}) {
        Y_Dir dir(y_up);
        View v;
        for (const Case& c : cases) {
            const Qe_Pt pixel(c.x, c.y, 0);
            // The world point under the pixel is taken before the scale, because after scale_view
            // it should map back to that same pixel.
            const Qe_Pt world = pixel * v.r->screen_to_drawing();
            const double s = v.r->drawing_to_screen().scaling();
            v.r->scale_view(c.k, c.x, c.y);
            const Qe_Pt back = world * v.r->drawing_to_screen();
            EXPECT_NEAR(back.x(), c.x, 1e-6) << c.k;
            EXPECT_NEAR(back.y(), c.y, 1e-6) << c.k;
            // The tolerance is relative to the expected scaling, so it still means something after
            // the 0.1 shrink.
            EXPECT_NEAR(v.r->drawing_to_screen().scaling(), s * c.k, 1e-9 * s * c.k);
        }
        // Without a pixel: about the centre of the client rectangle.
        const Qe_Pt centre = Qe_Pt(200, 150, 0) * v.r->screen_to_drawing();
        v.r->scale_view(3.0);
        const Qe_Pt back = centre * v.r->drawing_to_screen();
        EXPECT_NEAR(back.x(), 200, 1e-6);
        EXPECT_NEAR(back.y(), 150, 1e-6);
    }
}

TEST(DrawRender, PanningBringsOnePointWhereAnotherWas)
{
    for (bool y_up : {true, false}) {
        Y_Dir dir(y_up);
        View v;
        // A scale of 2 first, so the pan is checked at a scaling other than the fitted one.
        v.r->scale_view(2.0, 10, 10);
        const Qe_Pt from(10, 10, 0), to(50, 30, 0);
        const Qe_Pt target = px_of(*v.r, to);
        // pan_view(from, to) moves the view so that from lands on the pixel where to was before
        // the pan.
        v.r->pan_view(from, to);
        const Qe_Pt now = px_of(*v.r, from);
        EXPECT_NEAR(now.x(), target.x(), 1e-9);
        EXPECT_NEAR(now.y(), target.y(), 1e-9);

        const Qe_Pt before = px_of(*v.r, Qe_Pt(0, 0, 0));
        // A vector pan moves every pixel by the vector times the scaling. The y part flips with
        // the direction: 4 units up is 4 * s pixels toward row 0 when y points up.
        v.r->pan_view(Qe_Vec(3, 4, 0));
        const Qe_Pt after = px_of(*v.r, Qe_Pt(0, 0, 0));
        const double s = v.r->drawing_to_screen().scaling();
        EXPECT_NEAR(after.x() - before.x(), 3 * s, 1e-9);
        EXPECT_NEAR(after.y() - before.y(), (y_up ? -4 : 4) * s, 1e-9);
    }
}

TEST(DrawRender, ZoomFactorsOutsideTheRangeChangeNothing)
{
    View v;
    // A zoom of 1e10 is set first, so the factors below are judged against that scaling.
    v.r->zoom_transf(scale_transf(1e10));
    v.r->compute_transf();
    const Qe_Tran zoom = v.r->zoom_transf();
    const Qe_Tran screen = v.r->drawing_to_screen();
    Qe_Vec move(1, 2, 0);
    // From 1e10, a factor of 100 would reach 1e12 and 1e-20 would reach 1e-10; zero, negative and
    // NaN factors are refused as well. Each one must leave the zoom and the screen transform as
    // they were.
    for (double k : {100.0, 1e-20, 0.0, -1.0, std::nan("")}) {
        v.r->set_zoom_transf(move, k);
        EXPECT_TRUE(v.r->zoom_transf() == zoom) << k;
        EXPECT_TRUE(v.r->drawing_to_screen() == screen) << k;
    }
    // 1e10 * 10 = 1e11 is accepted, so the bound on the scaling is inclusive.
    v.r->set_zoom_transf(move, 10.0);  // exactly 1e11 is allowed
    EXPECT_DOUBLE_EQ(v.r->zoom_transf().scaling(), 1e11);
}

// Scales and pans that would leave a view nothing can fit again change nothing, and zoom_all
// still fits the drawing after them.
TEST(DrawRender, ScalesAndPansThatAreNotNumbersAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        const char* what;
        std::function<void(MB_Draw_Render&)> change;
    };
    const Case cases[] = {
        {"scaled by 0", [](MB_Draw_Render& r) { r.scale_view(0.0); }},
        {"scaled by -2 about a pixel", [](MB_Draw_Render& r) { r.scale_view(-2.0, 10, 10); }},
        {"scaled by NaN", [&](MB_Draw_Render& r) { r.scale_view(nan); }},
        {"scaled by infinity", [&](MB_Draw_Render& r) { r.scale_view(inf, 30, 40); }},
        {"scaled past the largest scaling", [](MB_Draw_Render& r) { r.scale_view(1e300); }},
        {"panned by NaN", [&](MB_Draw_Render& r) { r.pan_view(Qe_Vec(nan, 0, 0)); }},
        {"panned to a point that is not a number", [&](MB_Draw_Render& r) { r.pan_view(Qe_Pt(0, 0, 0), Qe_Pt(1, nan, 0)); }},
        {"panned by infinity", [&](MB_Draw_Render& r) { r.pan_view(Qe_Pt(-inf, 0, 0), Qe_Pt(0, 0, 0)); }},
        {"panned beyond the doubles", [](MB_Draw_Render& r) { r.pan_view(Qe_Pt(-1.5e308, 0, 0), Qe_Pt(1.5e308, 0, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        View v;
        // The 100 by 50 rectangle gives zoom_all something to fit after each refused change.
        v.add({{0, 0, 0}, {100, 50, 0}});
        // A scale about a pixel first, so the state that must survive is not the fitted default.
        v.r->scale_view(2.0, 10, 10);
        const Qe_Tran zoom = v.r->zoom_transf();
        const Qe_Tran screen = v.r->drawing_to_screen();
        c.change(*v.r);
        EXPECT_TRUE(v.r->zoom_transf() == zoom);
        EXPECT_TRUE(v.r->drawing_to_screen() == screen);
        v.r->zoom_all();
        // 100 by 50 is wider than the 400 by 300 window in proportion, so the width limits and 100
        // units fill 400 pixels.
        EXPECT_NEAR(std::fabs(px_of(*v.r, Qe_Pt(100, 0, 0)).x() - px_of(*v.r, Qe_Pt(0, 0, 0)).x()), 400.0, 1e-9);
    }
}

TEST(DrawRender, ZoomWindowCentresAndFits)
{
    for (bool y_up : {true, false}) {
        Y_Dir dir(y_up);
        View v;
        const Qe_Tran before = v.r->drawing_to_screen();
        // A rectangle with no width is refused, and the transform stays as it was.
        v.r->zoom_window(Qe_Pt(5, 0, 0), Qe_Pt(5, 100, 0));  // no width
        EXPECT_TRUE(v.r->drawing_to_screen() == before);

        // A tall rectangle: its height fills the 300 pixels, its middle is the centre.
        const Qe_Pt a(-20, 10, 0), b(30, 210, 0);
        // The rectangle is 50 by 200, narrower in proportion than 400 by 300, so the height
        // limits: 200 units fill 300 pixels (a scale of 1.5), and its middle, 5, 110, lands on
        // pixel 200, 150.
        v.r->zoom_window(a, b);
        const Qe_Pt pa = px_of(*v.r, a), pb = px_of(*v.r, b);
        EXPECT_NEAR(std::fabs(pa.y() - pb.y()), 300.0, 1e-9);
        EXPECT_NEAR((pa.x() + pb.x()) / 2, 200.0, 1e-9);
        EXPECT_NEAR((pa.y() + pb.y()) / 2, 150.0, 1e-9);
        // A wide one fills the 400 pixels.
        v.r->zoom_window(Qe_Pt(0, 0, 0), Qe_Pt(1000, 1, 0));
        // 1000 by 1 is far wider than the window, so 1000 units fill the 400 pixels.
        EXPECT_NEAR(std::fabs(px_of(*v.r, Qe_Pt(1000, 0, 0)).x() - px_of(*v.r, Qe_Pt(0, 0, 0)).x()), 400.0, 1e-9);
    }
}

TEST(DrawRender, ZoomAllShowsEveryShownDrawable)
{
    View v;
    // The shown boxes span x from -300 to 100 and y from -95 to 400, 400 by 495 units. That is
    // taller in proportion than the window, so zoom_all lets the 495 units fill 300 pixels.
    std::vector<Test_Geom*> shown = {v.add({{0, 0, 0}, {100, 50, 0}}), v.add({{-300, 20, 0}, {-250, 400, 0}}),
                                     v.add({{40, -90, 0}, {41, -95, 0}})};
    // The hidden drawable and the extentless insert lie far from the union, so they land outside
    // the window only if zoom_all left them out of it.
    Test_Geom* hidden = v.add({{5000, 5000, 0}, {5001, 5001, 0}});
    hidden->flag(MB_Drawable::State_Hidden);
    // A block reference without extent is left out.
    Test_Geom* empty_insert = v.add({{-9000, 0, 0}, {-9000, 0, 0}}, k_green, MB_Object::ID_INSERT);
    RECT invalid{};
    // The invalid rectangle and the update flag are cleared first, so that the checks below see
    // only what zoom_all sets.
    platform_take_invalid_rect(v.wnd, &invalid, nullptr);
    v.r->update_flag();

    v.r->zoom_all();
    auto inside = [&](const Qe_Pt& world) {
        const Qe_Pt p = px_of(*v.r, world);
        return p.x() >= -1e-6 && p.x() <= 400 + 1e-6 && p.y() >= -1e-6 && p.y() <= 300 + 1e-6;
    };
    for (Test_Geom* g : shown) {
        EXPECT_TRUE(inside(g->rect().lt()));
        EXPECT_TRUE(inside(g->rect().rb()));
    }
    EXPECT_FALSE(inside(hidden->rect().lt()));
    EXPECT_FALSE(inside(empty_insert->rect().lt()));
    // The height of the union fills the window.
    EXPECT_NEAR(std::fabs(px_of(*v.r, Qe_Pt(0, 400, 0)).y() - px_of(*v.r, Qe_Pt(0, -95, 0)).y()), 300.0, 1e-9);
    // Reading update_flag clears it: true once after zoom_all, then false.
    EXPECT_TRUE(v.r->update_flag());
    EXPECT_FALSE(v.r->update_flag());
    BOOL erase = FALSE;
    // zoom_all also invalidated the window and asked for the background to be erased.
    EXPECT_TRUE(platform_take_invalid_rect(v.wnd, &invalid, &erase));
    EXPECT_TRUE(erase);

    // Nothing to show: nothing changes.
    View only_inserts;
    // The view's only drawable is an insert without extent, so zoom_all finds nothing to fit and
    // sets no update flag.
    only_inserts.add({{10, 10, 0}, {10, 10, 0}}, k_green, MB_Object::ID_INSERT);
    const Qe_Tran before = only_inserts.r->drawing_to_screen();
    only_inserts.r->zoom_all();
    EXPECT_TRUE(only_inserts.r->drawing_to_screen() == before);
    EXPECT_FALSE(only_inserts.r->update_flag());
}

TEST(DrawRender, RepaintDrawsWhatTheViewSees)
{
    for (bool y_up : {true, false}) {
        Y_Dir dir(y_up);
        View v;
        // A 100 by 100 square fits 300 pixels high: a scale of 3, with x from 0 to 100 on pixels
        // 50 to 350.
        v.r->zoom_window(Qe_Pt(0, 0, 0), Qe_Pt(100, 100, 0));
        Test_Geom* in = v.add({{10, 50, 0}, {90, 50, 0}});
        Test_Geom* across = v.add({{-50, 20, 0}, {50, 20, 0}});
        Test_Geom* right = v.add({{900, 10, 0}, {950, 10, 0}});
        Test_Geom* above = v.add({{10, 900, 0}, {20, 950, 0}});
        Test_Geom* below = v.add({{10, -900, 0}, {20, -950, 0}});
        // The mesh, face and polygon mesh boxes lie far outside the view, yet the line below
        // expects them shown, unlike the plain lines to the right, above and below.
        Test_Geom* mesh = v.add({{900, 900, 0}, {950, 950, 0}}, k_green, MB_Object::ID_POLYFACE_MESH);
        Test_Geom* face = v.add({{-900, 900, 0}, {-950, 950, 0}}, k_green, MB_Object::ID_FACE);
        Test_Geom* grid = v.add({{-900, -900, 0}, {-950, -950, 0}}, k_green, MB_Object::ID_POLYGON_MESH);
        Test_Geom* hidden = v.add({{10, 60, 0}, {90, 60, 0}});
        hidden->flag(MB_Drawable::State_Hidden);
        v.paint();
        for (Test_Geom* g : {in, across, mesh, face, grid}) EXPECT_TRUE(v.shown(g)) << y_up;
        for (Test_Geom* g : {right, above, below, hidden}) EXPECT_FALSE(v.shown(g)) << y_up;
        // Only the in line crosses 50, 50; the hidden line at y = 60 is not drawn, so its pixel
        // stays background.
        EXPECT_EQ(v.pixel(Qe_Pt(50, 50, 0)), k_green);
        EXPECT_EQ(v.pixel(Qe_Pt(50, 60, 0)), k_black);
        // A new repaint starts a new list.
        v.paint();
        // The second paint rebuilds the list rather than appending, leaving just the five shown
        // drawables.
        EXPECT_EQ(v.r->display_list().count(), 5);
    }
}

TEST(DrawRender, SelectionPass)
{
    View v;
    v.r->zoom_window(Qe_Pt(0, 0, 0), Qe_Pt(100, 100, 0));
    Test_Geom* plain = v.add({{10, 10, 0}, {90, 10, 0}});
    Test_Geom* chosen = v.add({{20, 20, 0}, {80, 80, 0}});
    Test_Geom* away = v.add({{500, 500, 0}, {600, 600, 0}});
    // away is selected but lies outside the view, so it stays out of the display list; that is why
    // the list holds only chosen and plain.
    v.select(chosen);
    v.select(away);
    v.paint();
    // Selected drawables are left out of the main pass and drawn dashed in the selection
    // colour; the visible ones go to the head of the list.
    ASSERT_EQ(v.r->display_list().count(), 2);
    EXPECT_EQ(v.r->display_list().first(), chosen);
    EXPECT_EQ(v.r->display_list().last(), plain);
    // Inside the line's pixel box: dashes of the selection colour, none of its own.
    const Qe_Pt from = px_of(*v.r, Qe_Pt(20, 80, 0)), to = px_of(*v.r, Qe_Pt(80, 20, 0));
    int red = 0, green = 0;
    // The loop scans the pixel box of the selected diagonal, from 20, 80 to 80, 20.
    for (int y = static_cast<int>(from.y()); y <= static_cast<int>(to.y()); ++y)
        for (int x = static_cast<int>(from.x()); x <= static_cast<int>(to.x()); ++x) {
            red += v.pixel(x, y) == k_red;
            green += v.pixel(x, y) == k_green;
        }
    const double diagonal = to.x() - from.x();
    EXPECT_GT(red, diagonal / 3);
    EXPECT_LT(red, diagonal * 2 / 3);  // dashed: about half the pixels
    EXPECT_EQ(green, 0);
    // Without grips the corner of the selection's rectangle off the line stays background.
    const Qe_Pt corner = Qe_Pt(20, 80, 0);
    // The chosen line runs from 20, 20 to 80, 80, so the corner 20, 80 of its box is not on it.
    EXPECT_EQ(v.pixel(corner), k_black);

    // With grips: an outline round the selection and squares at its corners, side midpoints
    // and centre. They stand on the union of the selection, so the far one goes first.
    v.op->system_setting()->set_bool_val(9, 1);
    v.paint();
    EXPECT_EQ(v.pixel(corner), k_black);
    // Clearing away's flag and removing it from the selection makes the union chosen's own box,
    // which puts a grip square on 20, 80.
    away->flag(MB_Drawable::State_Normal);
    v.op->selection().removeValue(away);
    v.paint();
    EXPECT_NE(v.pixel(corner), k_black);
    const Qe_Pt p = px_of(*v.r, corner);
    // Filled in the memory DC's brush (white), outlined in its pen (black).
    EXPECT_EQ(v.pixel(static_cast<int>(p.x()) + 1, static_cast<int>(p.y()) + 1), RGB(255, 255, 255));
    EXPECT_EQ(v.pixel(static_cast<int>(p.x()) + 6, static_cast<int>(p.y()) + 6), k_black);
}

TEST(DrawRender, PartialRepaints)
{
    View v;
    v.r->zoom_window(Qe_Pt(0, 0, 0), Qe_Pt(100, 100, 0));
    // The first paint has no drawables, so every pixel starts black before the square is added.
    v.paint();
    // A filled square drawable appears after the repaint.
    auto* square = v.add({{10, 10, 0}, {90, 90, 0}});
    const Qe_Pt ring[5] = {{10, 10, 0}, {90, 10, 0}, {90, 90, 0}, {10, 90, 0}, {10, 10, 0}};
    const mb_ulong n = 5;
    auto* node = new MB_Draw_Lines_Sets(static_cast<long>(k_blue), square);
    node->init(1, &n, ring);
    node->is_filled(true);
    square->node(node);

    // The square covers pixels 80 to 320 horizontally. Only this rectangle is repainted, so 120,
    // 120 stays black although the square covers it.
    RECT r{150, 100, 200, 140};
    v.r->redraw_rect(r);
    EXPECT_EQ(v.pixel(160, 110), k_blue);
    EXPECT_EQ(v.pixel(199, 139), k_blue);
    EXPECT_EQ(v.pixel(200, 120), k_black);  // right and bottom edges are outside
    EXPECT_EQ(v.pixel(120, 120), k_black);
    // Corners given the other way round mean the same rectangle.
    RECT reversed{130, 160, 100, 130};
    // The corners are normalized to left 100, top 130, right 130, bottom 160; 131 is past the
    // right edge.
    v.r->redraw_rect(reversed);
    EXPECT_EQ(v.pixel(110, 140), k_blue);
    EXPECT_EQ(v.pixel(131, 140), k_black);

    // A drawable's pixels are repainted 4 pixels round its box.
    HDC wdc = GetDC(v.wnd);
    // The window is painted red directly through GDI, so only the pixels the renderer repaints
    // lose the red.
    HBRUSH marker = CreateSolidBrush(k_red);
    const RECT all{0, 0, 400, 300};
    FillRect(wdc, &all, marker);
    DeleteObject(marker);
    ReleaseDC(v.wnd, wdc);
    Test_Geom* line = v.add({{30, 40, 0}, {60, 50, 0}});
    v.r->redraw_object(line);
    EXPECT_TRUE(v.shown(line));
    const Qe_Pt lt = px_of(*v.r, Qe_Pt(30, 50, 0));
    const Qe_Pt rb = px_of(*v.r, Qe_Pt(60, 40, 0));
    const int left = static_cast<int>(lt.x()), top = static_cast<int>(lt.y());
    const int right = static_cast<int>(rb.x()), bottom = static_cast<int>(rb.y());
    // The repainted box reaches 4 pixels beyond the line's box on the left and top; there the blue
    // square shows through, and one pixel further the red remains.
    EXPECT_EQ(v.pixel(left - 4, top - 4), k_blue);  // inside the square: repainted
    EXPECT_EQ(v.pixel(left - 5, top - 5), k_red);
    // On the right and bottom the repaint reaches right + 3; right + 4 is outside, since rectangle
    // right and bottom edges are exclusive.
    EXPECT_EQ(v.pixel(right + 3, bottom + 3), k_blue);
    EXPECT_EQ(v.pixel(right + 4, bottom + 4), k_red);
    // 45, 45 is the midpoint of the line from 30, 40 to 60, 50.
    EXPECT_EQ(v.pixel(Qe_Pt(45, 45, 0)), k_green);

    // Straight into the window: only the drawable, in its colour.
    Test_Geom* direct = v.add({{20, 95, 0}, {80, 95, 0}}, RGB(255, 255, 0));
    v.r->draw_object(direct);
    EXPECT_EQ(v.pixel(Qe_Pt(50, 95, 0)), RGB(255, 255, 0));
    // draw_object paints only the drawable, so the red at 5, 5 survives.
    EXPECT_EQ(v.pixel(5, 5), k_red);
}

TEST(DrawRender, ListOfRenderers)
{
    Test_Object layout1, layout2, stranger;
    MB_Draw_Render_List list;
    EXPECT_EQ(list.cur(), nullptr);
    // A null renderer is ignored; the list stays empty.
    list.add(nullptr);
    EXPECT_EQ(list.head(), nullptr);
    auto* model = new MB_Draw_Render;
    auto* one = new MB_Draw_Render;
    auto* two = new MB_Draw_Render;
    one->layout(&layout1);
    two->layout(&layout2);
    for (MB_Draw_Render* r : {model, one, two}) {
        list.add(r);
        EXPECT_EQ(list.cur(), r);  // the last added is current
    }
    EXPECT_EQ(list.head(), model);
    EXPECT_EQ(list.tail(), two);
    EXPECT_EQ(model->next(), one);
    EXPECT_EQ(two->prev(), one);
    // set_cur picks the renderer whose layout matches. A layout with no renderer leaves the
    // current one alone, and null picks the renderer without a layout.
    list.set_cur(&layout1);
    EXPECT_EQ(list.cur(), one);
    list.set_cur(&stranger);
    EXPECT_EQ(list.cur(), one);
    list.set_cur(nullptr);
    EXPECT_EQ(list.cur(), model);
    list.kill_all();
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    EXPECT_EQ(list.cur(), nullptr);
}

TEST(DrawRender, TheOperationOwnsItsViews)
{
    Test_Object layout1, layout2;  // outlive the drawing, which only borrows layouts
    View v;
    v.drawing->layout_list().add_tail(&layout1);
    v.drawing->layout_list().add_tail(&layout2);
    // One renderer for model space plus one for each of the two layouts, hence the count of 3
    // below.
    v.op->rebuild_draw_render_list(v.drawing, v.wnd);
    MB_Draw_Render_List& list = v.op->draw_render_list();
    // Model space is the head and current; every layout has its own view in the list.
    ASSERT_NE(list.head(), nullptr);
    EXPECT_EQ(list.head()->layout(), nullptr);
    EXPECT_EQ(list.cur(), list.head());
    EXPECT_EQ(v.op->draw_render(), list.head());
    int n = 0;
    for (MB_Draw_Render* r = list.head(); r; r = r->next()) {
        ++n;
        EXPECT_EQ(r->operation(), v.op.get());
        EXPECT_EQ(r->drawing(), v.drawing);
        EXPECT_EQ(r->quick_dc().wnd(), v.wnd);
    }
    EXPECT_EQ(n, 3);
    list.set_cur(&layout2);
    EXPECT_EQ(list.cur()->layout(), &layout2);
    // Rebuilding replaces them all (the sanitizer sees any renderer left behind).
    v.op->rebuild_draw_render_list(v.drawing, v.wnd);
    EXPECT_EQ(v.op->draw_render()->layout(), nullptr);
    // The borrowed layouts are taken out of the drawing's list before the View and its drawing go.
    v.drawing->layout_list().remove_all();
}

// Set by counting_hook, so a test can tell how often the draw callback ran and what the window
// showed at that moment.
int g_hook_calls = 0;
COLORREF g_window_at_hook = 0;

void CALLBACK counting_hook(HDC, void* wnd)
{
    ++g_hook_calls;
    platform_read_pixel(static_cast<HWND>(wnd), 0, 0, &g_window_at_hook);
    // The 30 ms sleep puts a lower bound on the repaint's measured time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// Installs counting_hook as the global draw callback for its lifetime and resets the call count;
// counting_hook reads its second argument as the window stored here. The destructor clears both
// globals so later tests run without the hook.
struct Hook {
    explicit Hook(HWND wnd)
    {
        g_hook_calls = 0;
        g_draw_callback = counting_hook;
        g_callback_vobj = wnd;
    }
    ~Hook()
    {
        g_draw_callback = nullptr;
        g_callback_vobj = nullptr;
    }
};

TEST(DrawRender, DrawTimeIsTheRepaintsElapsedTime)
{
    View v;
    Hook hook(v.wnd);
    // -1 makes the check below fail if the repaint never writes g_draw_time.
    g_draw_time = -1;
    v.paint();
    EXPECT_EQ(g_hook_calls, 1);
    // The hook runs before the copy: the window was still white then.
    EXPECT_EQ(g_window_at_hook, RGB(255, 255, 255));
    EXPECT_EQ(v.pixel(0, 0), k_black);
    // The repaint took at least the hook's sleep, whatever the clock's second boundaries.
    EXPECT_GE(g_draw_time, 30);
}

TEST(DrawRender, NothingIsDrawnWithoutWindowOrDrawing)
{
    {
        // No window.
        MB_Operation op;
        // A null window: every call below must make no GDI call on the recording DC and never
        // reach the hook.
        op.init(nullptr, new MB_Drawing);
        Hook hook(nullptr);
        HDC dc = platform_create_recording_dc(nullptr);
        MB_Draw_Render* r = op.draw_render();
        ASSERT_NE(r, nullptr);
        r->draw(dc);
        r->draw_all(dc);
        RECT rc{0, 0, 10, 10};
        r->redraw_rect(rc);
        r->invalidate();
        r->zoom_all();
        EXPECT_TRUE(platform_recorded_calls(dc).empty());
        EXPECT_EQ(g_hook_calls, 0);
        DeleteDC(dc);
    }
    {
        // A window without a drawing.
        HWND wnd = platform_create_window(40, 30);
        {
            MB_Operation op;
            // A window with no drawing: nothing is drawn, so the pixel keeps the window's initial
            // white.
            op.init(wnd, static_cast<MB_Drawing*>(nullptr));
            Hook hook(wnd);
            MB_Draw_Render* r = op.draw_render();
            HDC dc = GetDC(wnd);
            r->draw(dc);
            r->draw_all(dc);
            ReleaseDC(wnd, dc);
            RECT rc{0, 0, 10, 10};
            r->redraw_rect(rc);
            r->zoom_all();
            EXPECT_EQ(g_hook_calls, 0);
            COLORREF c = 0;
            platform_read_pixel(wnd, 5, 5, &c);
            EXPECT_EQ(c, RGB(255, 255, 255));
        }
        platform_destroy_window(wnd);
    }
    // No operation at all: a bare renderer is never bound.
    MB_Draw_Render bare;
    HDC dc = platform_create_recording_dc(nullptr);
    // A renderer never bound to an operation draws nothing, even into a valid DC.
    bare.draw(dc);
    EXPECT_TRUE(platform_recorded_calls(dc).empty());
    DeleteDC(dc);
}

TEST(DrawRender, ComposedViewAsAPicture)
{
    View v;
    // The hole pixel is expected in this colour below, so it stands as the view's background.
    v.op->system_setting()->set_long_val(0, RGB(16, 24, 48));
    v.op->system_setting()->set_bool_val(9, 1);
    // Lines.
    v.add({{0, 0, 0}, {200, 0, 0}, {200, 120, 0}, {0, 120, 0}, {0, 0, 0}}, RGB(255, 255, 255));
    v.add({{0, 0, 0}, {200, 120, 0}}, RGB(255, 255, 0));
    // Arcs, tessellated.
    for (int a = 0; a < 3; ++a) {
        std::vector<Qe_Pt> arc;
        const double r = 15.0 + 10.0 * a;
        // 33 points over half a turn around 150, 20, with radii 15, 25 and 35. The first arc's top
        // is 150, 35, checked below in its colour, 0, 200, 255.
        for (int i = 0; i <= 32; ++i) {
            const double t = M_PI * i / 32.0;
            arc.emplace_back(150 + r * std::cos(t), 20 + r * std::sin(t), 0.0);
        }
        v.add(arc, RGB(0, 200 - 50 * a, 255));
    }
    // A filled solid with a hole.
    auto* solid = v.add({{20, 40, 0}, {100, 40, 0}, {100, 110, 0}, {20, 110, 0}});
    // Two closed rings of 5 points each; the fill covers the outer ring but leaves the inner one,
    // the hole, in the background colour.
    const Qe_Pt rings[10] = {{20, 40, 0}, {100, 40, 0}, {100, 110, 0}, {20, 110, 0}, {20, 40, 0},
                             {45, 60, 0}, {75, 60, 0},  {75, 90, 0},   {45, 90, 0},  {45, 60, 0}};
    const mb_ulong counts[2] = {5, 5};
    auto* node = new MB_Draw_Lines_Sets(static_cast<long>(RGB(0, 160, 80)), solid);
    node->init(2, counts, rings);
    node->is_filled(true);
    solid->node(node);
    // A selected drawable with its grips.
    Test_Geom* chosen = v.add({{120, 60, 0}, {190, 110, 0}}, k_green);
    v.select(chosen);

    v.r->zoom_all();
    v.paint();
    // The PNG is written to the test output for viewing; the pixel checks below do not depend on
    // it.
    ASSERT_TRUE(platform_save_png(v.wnd, test_output_path("display_composed_view.png").c_str()));

    EXPECT_EQ(v.pixel(Qe_Pt(30, 50, 0)), RGB(0, 160, 80));   // the ring
    EXPECT_EQ(v.pixel(Qe_Pt(60, 75, 0)), RGB(16, 24, 48));   // the hole
    EXPECT_EQ(v.pixel(Qe_Pt(150, 35, 0)), RGB(0, 200, 255));  // the top of the first arc
    EXPECT_NE(v.pixel(Qe_Pt(120, 110, 0)), RGB(16, 24, 48));  // a grip
    // The selected drawable is still at the head of the display list after zoom_all and the
    // repaint.
    EXPECT_EQ(v.r->display_list().first(), chosen);
}

}  // namespace
