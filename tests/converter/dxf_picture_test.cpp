// The same picture: a drawing the kernel pictures with export_image, written as DXF and
// rendered by ezdxf's drawing add-on, shows the same ink in the same colours, for a drawing of
// every kind ezdxf draws. One table; ezdxf renders every case's file in one process.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Drakmere.h"
#include "common/image_readers.h"
#include "dxf_picture_fixture.h"
#include "dxf_run.h"
#include "platform/window.h"

using namespace converter_test;
using namespace dxf_picture;

namespace {

void references(MB_Drawing& drawing)
{
    // A block of members in their own colours, holding a reference to another.
    MB_Block* inner = add_block(drawing, "inner");
    inner->object_list().add_tail(coloured(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(8, 0, 0)), k_purple));
    inner->object_list().add_tail(coloured(new MB_Circle(Qe_Pt(4, 3, 0), 2.0), k_teal));
    inner->build_draw();
    MB_Block* outer = add_block(drawing, "outer");
    outer->object_list().add_tail(coloured(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(12, 0, 0)), k_red));
    outer->object_list().add_tail(coloured(new MB_Arc(Qe_Pt(6, 0, 0), 6.0, 0.0, k_pi), k_blue));
    outer->object_list().add_tail(
        coloured(new MB_Solid(Qe_Pt(1, 1, 0), Qe_Pt(4, 1, 0), Qe_Pt(1, 3, 0), Qe_Pt(4, 3, 0)), k_orange));
    auto* nested = coloured(new MB_Insert(Qe_Pt(2, -10, 0), 0.0, 1, 1, 1), RGB(0, 200, 0));
    nested->block(inner);
    outer->object_list().add_tail(nested);
    outer->build_draw();
    for (const auto& [at, angle, scale] :
         {std::tuple{Qe_Pt(5, 45, 0), 0.0, 1.0}, std::tuple{Qe_Pt(40, 40, 0), k_pi / 6, 1.5}}) {
        auto* ref = coloured(new MB_Insert(at, angle, scale, scale, 1), RGB(0, 200, 0));
        ref->block(outer);
        ref->build_draw();
        drawing.add_object(ref);
    }
    // The same block shown in the reference's colour: its members take it, and those of the
    // reference inside, whose flag is clear, keep their own.
    auto* painted = coloured(new MB_Insert(Qe_Pt(68, 48, 0), 0.0, 0.8, 0.8, 1), k_painted);
    painted->block(outer);
    painted->display_flag(true);
    painted->build_draw();
    drawing.add_object(painted);
    // A dimension in a block: in its style's colours, or all in the colour of a reference that
    // paints its members.
    MB_Block* measured = add_block(drawing, "measured");
    const Qe_Pt o;
    measured->object_list().add_tail(
        dimension(MB_Dimension::Linear, {{0, 0, 0}, {20, 0, 0}, o, {20, 6, 0}, o, {10, 7, 0}}, false));
    measured->build_draw();
    for (const auto& [at, flag] : {std::pair{Qe_Pt(5, 3, 0), false}, std::pair{Qe_Pt(60, 3, 0), true}}) {
        auto* ref = coloured(new MB_Insert(at, 0.0, 1, 1, 1), flag ? k_painted : RGB(0, 200, 0));
        ref->block(measured);
        ref->display_flag(flag);
        ref->build_draw();
        drawing.add_object(ref);
    }
}

void dimensions(MB_Drawing& drawing)
{
    // Every kind in three style colours, and one in the default style.
    const Qe_Pt o;
    dimension(drawing, MB_Dimension::Linear, {{5, 5, 0}, {25, 5, 0}, o, {25, 12, 0}, o, {15, 13, 0}}, false);
    dimension(drawing, MB_Dimension::Aligned, {{35, 5, 0}, {47, 14, 0}, o, {44, 18, 0}, o, {39, 14, 0}}, false);
    dimension(drawing, MB_Dimension::Angular, {{70, 5, 0}, {55, 5, 0}, {65, 15, 0}, {55, 5, 0}, {64, 8, 0}, o},
              false);
    dimension(drawing, MB_Dimension::Diameter, {o, o, {95, 10, 0}, {80, 10, 0}, o, {87, 14, 0}}, false);
    dimension(drawing, MB_Dimension::Radius, {o, o, {85, 35, 0}, {80, 25, 0}, o, {90, 42, 0}}, false);
    dimension(drawing, MB_Dimension::Angular_3pt, {{20, 22, 0}, {10, 30, 0}, {10, 20, 0}, {16, 26, 0}, o, o},
              false);
    dimension(drawing, MB_Dimension::Linear, {{60, 25, 0}, {75, 25, 0}, o, {75, 30, 0}, o, {67, 31, 0}}, true);
}

void curves(MB_Drawing& drawing)
{
    add(drawing, new MB_Line(Qe_Pt(2, 2, 0), Qe_Pt(30, 25, 0)), k_red);
    auto* chain = new MB_Lines;
    const Qe_Pt pts[] = {{2, 30, 0}, {20, 30, 0}, {20, 40, 0}, {28, 50, 0}};
    chain->init(4, pts);
    add(drawing, chain, k_blue);
    add(drawing, new MB_Circle(Qe_Pt(45, 15, 0), 10), k_green);
    add(drawing, new MB_Arc(Qe_Pt(45, 42, 0), 12, k_pi / 6, k_pi * 1.2), k_purple);
    add(drawing, new MB_Ellipse(Qe_Pt(78, 14, 0), 15, 6, k_pi / 6), k_teal);
    // The longer axis second: it becomes the major one.
    add(drawing, new MB_Ellipse(Qe_Pt(93, 40, 0), 4, 12, 0), k_orange);
    add(drawing, new MB_Ellipse_Arc(Qe_Pt(70, 40, 0), 12, 6, k_pi / 8, 0.3, k_pi * 1.4), k_black);
}

void polylines(MB_Drawing& drawing)
{
    // Bulges, widths of each segment's own, closed. (ezdxf draws a polyline with widths as
    // bands only, leaving out a segment of width 0, which other readers and the kernel draw
    // as a line: every segment here has a width.)
    auto* v = new MB_Pline_Pos[4];
    const double widths[4][2] = {{1, 3}, {0.5, 0.5}, {2, 0.4}, {0.4, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i].start_width = widths[i][0];
        v[i].end_width = widths[i][1];
    }
    v[0].point = Qe_Pt(5, 5, 0);
    v[0].bulge = 0.5;
    v[1].point = Qe_Pt(30, 5, 0);
    v[2].point = Qe_Pt(30, 30, 0);
    v[2].bulge = -1;
    v[3].point = Qe_Pt(15, 30, 0);
    add(drawing, new MB_Polyline(true, 4, v), k_red);
    // A global width.
    auto* g = new MB_Pline_Pos[3];
    g[0].point = Qe_Pt(50, 10, 0);
    g[1].point = Qe_Pt(70, 20, 0);
    g[1].bulge = 0.4;
    g[2].point = Qe_Pt(90, 10, 0);
    auto* wide = new MB_Polyline(false, 3, g);
    wide->global_width(2);
    add(drawing, wide, k_blue);
    // No widths at all.
    auto* t = new MB_Pline_Pos[3];
    t[0].point = Qe_Pt(50, 40, 0);
    t[0].bulge = 1;
    t[1].point = Qe_Pt(70, 40, 0);
    t[2].point = Qe_Pt(90, 55, 0);
    add(drawing, new MB_Polyline(false, 3, t), k_green);
}

void fills(MB_Drawing& drawing)
{
    // The kernel marks a point with a ring of a few pixels, ezdxf with a dot: in the whole only.
    add(drawing, new MB_Point(Qe_Pt(5, 55, 0)), k_black);
    add(drawing, new MB_Solid(Qe_Pt(2, 2, 0), Qe_Pt(20, 2, 0), Qe_Pt(20, 12, 0), Qe_Pt(2, 12, 0)), k_red);
    auto* triangle = new MB_Solid(3);
    triangle->points()[0] = Qe_Pt(25, 2, 0);
    triangle->points()[1] = Qe_Pt(40, 2, 0);
    triangle->points()[2] = Qe_Pt(32, 15, 0);
    add(drawing, triangle, k_blue);
    auto* face = new MB_Face(4);
    const Qe_Pt corners[] = {{5, 20, 0}, {25, 20, 0}, {25, 40, 0}, {5, 40, 0}};
    for (int i = 0; i < 4; ++i) face->points()[i] = corners[i];
    face->face_flag(MB_Face::Hide_Edge_12 | MB_Face::Hide_Edge_30);
    add(drawing, face, k_green);
    // Hatches: solid with an island, a pattern of the drawing's own, a turned scaled ANSI31.
    add(drawing,
        hatch({{{45, 2, 0}, {70, 2, 0}, {70, 27, 0}, {45, 27, 0}}, {{52, 9, 0}, {63, 9, 0}, {63, 20, 0}, {52, 20, 0}}},
              "_SOLID"),
        k_purple);
    // (No pattern line on its top side, which ezdxf leaves out and the kernel draws.)
    add(drawing, hatch({{{75, 2, 0}, {98, 2, 0}, {98, 26, 0}, {75, 26, 0}}}, "STRIPES", "0, 0,0, 0,2.5"), k_teal);
    add(drawing, hatch({{{45, 32, 0}, {70, 32, 0}, {70, 57, 0}, {45, 57, 0}}}, "ANSI31", "45, 0,0, 0,3.175", 1.5,
                       k_pi / 2),
        k_orange);
}

// A pattern hatch around an island holding an island in a crossing mode: in the outermost (1)
// the kernel hatches only the ring between the outer boundary and the first island; ignoring
// (2) the whole outer boundary; in any other, by parity.
void hatch_in_mode(MB_Drawing& drawing, int mode)
{
    MB_Hatch* h = hatch({{{5, 5, 0}, {95, 5, 0}, {95, 55, 0}, {5, 55, 0}},
                         {{20, 15, 0}, {80, 15, 0}, {80, 45, 0}, {20, 45, 0}},
                         {{35, 25, 0}, {65, 25, 0}, {65, 35, 0}, {35, 35, 0}}},
                        "STRIPES", "45, 0,0, 0,2.5");
    h->type(mode);
    add(drawing, h, k_teal);
}

void meshes(MB_Drawing& drawing)
{
    auto* mesh = new MB_Polygon_Mesh(2, 3, 0, 0);
    Qe_Pt grid[] = {{5, 5, 0}, {25, 5, 0}, {45, 5, 0}, {5, 25, 0}, {25, 25, 1}, {45, 25, 0}};
    mesh->meshn_closed(true);
    for (int i = 0; i < 6; ++i) mesh->add_point(grid[i], i);
    add(drawing, mesh, k_red);
    auto* faces = new MB_Polyface_Mesh(4, 3);
    Qe_Pt pts[] = {{60, 10, 0}, {90, 10, 0}, {90, 40, 0}, {60, 40, 0}};
    for (int i = 0; i < 4; ++i) faces->add_point(pts[i], i);
    // A line, a closed triangle and a quadrilateral (ezdxf draws the hidden edges of a face,
    // so no open triangle here).
    const int refs[3][4] = {{1, 2, 0, 0}, {2, 3, 4, 0}, {-1, 2, 3, 4}};
    const unsigned long sizes[3] = {2, 4, 5};
    for (int f = 0; f < 3; ++f) faces->set_size(sizes[f], f);
    for (int f = 0; f < 3; ++f)
        for (int r = 0; r < 4; ++r) faces->set_face_pos(refs[f][r], f * 4 + r);
    add(drawing, faces, k_blue);
}

void splines(MB_Drawing& drawing)
{
    auto* fit = new MB_Bspline(0, 5);
    const Qe_Pt through[5] = {{5, 10, 0}, {25, 30, 0}, {45, 5, 0}, {65, 35, 0}, {95, 10, 0}};
    for (int i = 0; i < 5; ++i) fit->fitpts().points()[i] = through[i];
    add(drawing, fit, k_red);
    const Qe_Pt control[] = {{5, 40, 0}, {25, 58, 0}, {50, 30, 0}, {75, 58, 0}, {95, 40, 0}};
    const double knots[] = {0, 0, 0, 0, 1, 2, 2, 2, 2};
    auto* by_control = new MB_Bspline(5, 0);
    for (int i = 0; i < 5; ++i) by_control->ctlpts().points()[i] = control[i];
    by_control->create_kont_array(9);
    for (int i = 0; i < 9; ++i) by_control->knot()[i] = knots[i];
    add(drawing, by_control, k_blue);
}

// A closed spline on a periodic knot vector, which readers draw over its knots' whole range.
void periodic_spline(MB_Drawing& drawing)
{
    const Qe_Pt control[] = {{20, 10, 0}, {80, 10, 0}, {80, 50, 0}, {20, 50, 0}};
    const double knots[] = {0, 1, 2, 3, 4};
    auto* spline = new MB_Bspline(4, 0);
    for (int i = 0; i < 4; ++i) spline->ctlpts().points()[i] = control[i];
    spline->create_kont_array(5);
    for (int i = 0; i < 5; ++i) spline->knot()[i] = knots[i];
    add(drawing, spline, k_green);
}

void arrays_and_groups(MB_Drawing& drawing)
{
    MB_Block* cell = add_block(drawing, "cell");
    cell->object_list().add_tail(coloured(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(6, 0, 0)), k_red));
    cell->object_list().add_tail(coloured(new MB_Circle(Qe_Pt(3, 3, 0), 2), k_blue));
    cell->build_draw();
    // 3 columns and 2 rows, turned and scaled.
    auto* array = new MB_Minsert(Qe_Pt(30, 5, 0), k_pi / 6, 1.5, 1.5, 1, 3, 10, 2, 12);
    array->block(cell);
    add(drawing, array, k_green);
    auto* group = new MB_Group;
    group->name("g");
    group->object_list().add_tail(coloured(new MB_Line(Qe_Pt(70, 40, 0), Qe_Pt(95, 55, 0)), k_purple));
    auto* inner = new MB_Group;
    inner->object_list().add_tail(coloured(new MB_Circle(Qe_Pt(80, 45, 0), 6), k_teal));
    inner->build_draw();
    group->object_list().add_tail(inner);
    group->build_draw();
    drawing.add_object(group);
}

// Single-line texts: aligned by the glyphs' box (left, centre, top left, bottom centre,
// bottom right), mirrored; exploded, turned and in Chinese too (ezdxf's own font has no
// Chinese, and its words are of other lengths).
void texts(MB_Drawing& drawing, bool exploded)
{
    add(drawing, text(Qe_Pt(3, 50, 0), exploded ? "Line AB" : "Line", 5), k_red);
    const std::pair<long, COLORREF> aligned[] = {
        {2, k_blue}, {32, k_green}, {4096, k_purple}, {8192, k_teal}};
    double y = 40;
    for (const auto& [ali, colour] : aligned) {
        MB_Text* t = text(Qe_Pt(30, y, 0), "Ab", 4);
        t->edit_text_style()->ali_flag(ali);
        add(drawing, t, colour);
        y -= 10;
    }
    MB_Text* mirrored = text(Qe_Pt(90, 20, 0), "Mi", 4);
    mirrored->edit_text_style()->font_style(MB_Text_Style::Mirror_Across_Direction);
    add(drawing, mirrored, k_black);
    if (!exploded) return;
    MB_Text* turned = text(Qe_Pt(70, 5, 0), "Turn", 4);
    turned->edit_text_style()->angle(k_pi / 2);
    add(drawing, turned, k_orange);
    MB_Text* vertical = text(Qe_Pt(85, 55, 0), "Ve", 3);
    vertical->edit_text_style()->font_style(MB_Text_Style::Vertical);
    add(drawing, vertical, k_orange);
    add(drawing, text(Qe_Pt(3, 2, 0), "x^J", 3), k_red);
    add(drawing, text(Qe_Pt(55, 50, 0), "\xC6\xBD\xC3\xE6", 5), RGB(0, 0, 128));
}

// Texts along an arc and along a path, which have no stream form (so they do not go through
// plotwane), and a caret that is a character.
void run_texts(MB_Drawing& drawing)
{
    auto* arc = new MB_Arc_Text(Qe_Pt(75, 30, 0), 0.2, 2.5, 12.0, "", "ARC");
    arc->height(3.0);
    add(drawing, arc, k_green);
    auto* path = new MB_Trace_Text();
    const Qe_Pt pts[] = {{50, 2, 0}, {62, 2, 0}, {62, 14, 0}};
    path->pt_set(Qe_Pt_Set(3, pts));
    path->str("PATH");
    path->height(3.0);
    add(drawing, path, k_purple);
    add(drawing, text(Qe_Pt(3, 2, 0), "x^J", 3), k_red);
}

// Multi-line texts: paragraphs, a width, an attachment in the middle of a box.
void mtexts(MB_Drawing& drawing)
{
    auto* first = new MB_Mtext(Qe_Pt(5, 55, 0), "Ab\\PCD\\Pef");
    first->text_style()->font_lib("txt.shx");
    first->set_base_ht(4);
    add(drawing, first, k_red);
    auto* wide = new MB_Mtext(Qe_Pt(35, 55, 0), "Wide");
    wide->text_style()->font_lib("txt.shx");
    wide->set_base_ht(4);
    wide->set_width(40);
    add(drawing, wide, k_blue);
    // Two lines, hung from half a box of one line's height above the point, as the kernel does.
    auto* middle = new MB_Mtext(Qe_Pt(70, 15, 0), "Mid\\PLow");
    middle->text_style()->font_lib("txt.shx");
    middle->set_base_ht(5);
    middle->set_boxht(5);
    middle->set_attachpt(5);
    add(drawing, middle, k_green);
}

// A layer of dashes: a line without a line type of its own, which the kernel draws solid, one
// with the layer's, and one with a thickness.
void line_types(MB_Drawing& drawing)
{
    auto* dashed = new MB_Line_Type;
    EXPECT_TRUE(dashed->init_dec("dashes,__ __ __"));
    EXPECT_TRUE(dashed->init_data("A,4,-2"));
    drawing.line_type_list().add_tail(dashed);
    auto* layer = new MB_Layer(MB_String("dashes"));
    layer->visibility(true);
    layer->color(static_cast<mb_ulong>(k_teal));
    layer->line_type(dashed);
    drawing.layer_list().add_tail(layer);
    auto* solid = new MB_Line(Qe_Pt(5, 10, 0), Qe_Pt(95, 10, 0));
    solid->general().layer(layer);
    add(drawing, solid, k_red);
    auto* own = new MB_Line(Qe_Pt(5, 30, 0), Qe_Pt(95, 30, 0));
    own->general().layer(layer);
    own->general().line_type(dashed);
    add(drawing, own, k_blue);
    auto* thick = new MB_Line(Qe_Pt(5, 50, 0), Qe_Pt(95, 45, 0));
    thick->general().thickness(3);
    add(drawing, thick, k_green);
}

// Blocks that refer to each other, and one that refers to itself: the kernel enters no block
// that it is drawing already, and a reader must not be sent round the cycle.
void cycles(MB_Drawing& drawing)
{
    MB_Block* a = add_block(drawing, "A");
    MB_Block* b = add_block(drawing, "B");
    MB_Block* self = add_block(drawing, "S");
    a->object_list().add_tail(coloured(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(10, 0, 0)), k_red));
    b->object_list().add_tail(coloured(new MB_Circle(Qe_Pt(3, 3, 0), 2), k_blue));
    self->object_list().add_tail(coloured(new MB_Arc(Qe_Pt(5, 0, 0), 5, 0, k_pi), k_purple));
    for (const auto& [in, to, at] : {std::tuple{a, b, Qe_Pt(0, 5, 0)}, std::tuple{b, a, Qe_Pt(12, 0, 0)},
                                     std::tuple{self, self, Qe_Pt(20, 0, 0)}}) {
        auto* ref = coloured(new MB_Insert(at, 0.0, 1, 1, 1), k_green);
        ref->block(to);
        in->object_list().add_tail(ref);
    }
    for (MB_Block* block : {b, a, self}) block->build_draw();
    for (const auto& [block, at] : {std::pair{a, Qe_Pt(5, 40, 0)}, std::pair{self, Qe_Pt(50, 20, 0)}}) {
        auto* ref = new MB_Insert(at, 0.0, 1.5, 1.5, 1);
        ref->block(block);
        add(drawing, ref, k_green);
    }
}

// References squeezed flat along x or y, between two ordinary ones: what comes after them is
// drawn too.
void zero_scales(MB_Drawing& drawing)
{
    MB_Block* tag = add_block(drawing, "tag");
    tag->object_list().add_tail(coloured(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(12, 0, 0)), k_red));
    tag->object_list().add_tail(coloured(new MB_Circle(Qe_Pt(6, 6, 0), 4), k_red));
    MB_Text* label = coloured(text(Qe_Pt(0, 12, 0), "Tag", 3), k_blue);
    label->build_draw();
    tag->object_list().add_tail(label);
    tag->build_draw();
    const std::tuple<Qe_Pt, double, double> refs[] = {
        {Qe_Pt(5, 5, 0), 1, 1}, {Qe_Pt(35, 5, 0), 0, 1}, {Qe_Pt(55, 5, 0), 1, 0}, {Qe_Pt(60, 30, 0), 1.5, 1.5}};
    for (const auto& [at, sx, sy] : refs) {
        auto* ref = new MB_Insert(at, 0.0, sx, sy, 1);
        ref->block(tag);
        add(drawing, ref, k_green);
    }
}

// Single-line texts turned by the angle in each alignment, each alignment in a colour of its
// own; in a block, where even the exploding road keeps them as texts.
void turned_texts(MB_Drawing& drawing, double angle, bool in_block)
{
    const std::pair<long, COLORREF> aligned[] = {{2, k_blue}, {32, k_green}, {4096, k_purple}, {8192, k_teal}};
    MB_Block* block = in_block ? add_block(drawing, "labels") : nullptr;
    const Qe_Pt at[] = {{20, 15, 0}, {75, 15, 0}, {20, 45, 0}, {75, 45, 0}};
    for (int i = 0; i < 4; ++i) {
        MB_Text* t = coloured(text(at[i], "Ab", 4), aligned[i].second);
        t->edit_text_style()->ali_flag(aligned[i].first);
        t->edit_text_style()->angle(angle);
        t->build_draw();
        if (block)
            block->object_list().add_tail(t);
        else
            drawing.add_object(t);
    }
    if (!block) return;
    block->build_draw();
    auto* ref = new MB_Insert(Qe_Pt(), 0.0, 1, 1, 1);
    ref->block(block);
    add(drawing, ref, k_black);
}

// A chain whose closed flag is set, which the kernel draws open; rays and construction lines,
// which it never draws.
void chains_and_rays(MB_Drawing& drawing)
{
    auto* chain = new MB_Lines;
    const Qe_Pt pts[] = {{5, 5, 0}, {45, 5, 0}, {45, 50, 0}, {5, 40, 0}};
    chain->init(4, pts);
    chain->closed(true);
    add(drawing, chain, k_blue);
    add(drawing, new MB_Ray(Qe_Pt(60, 10, 0), Qe_Pt(70, 20, 0)), k_red);
    auto* xline = new MB_Xline;
    xline->start(Qe_Pt(60, 40, 0));
    xline->end(Qe_Pt(70, 40, 0));
    add(drawing, xline, k_red);
    add(drawing, new MB_Line(Qe_Pt(55, 55, 0), Qe_Pt(95, 50, 0)), k_green);
}

// A layer named in a script the file's code page lacks, holding a polyface mesh (whose
// vertices and end each name the layer) and a line.
void foreign_names(MB_Drawing& drawing)
{
    auto* layer = new MB_Layer(MB_String(u"\uD55C\uAE00"));
    layer->visibility(true);
    layer->color(static_cast<mb_ulong>(k_teal));
    drawing.layer_list().add_tail(layer);
    auto* faces = new MB_Polyface_Mesh(4, 1);
    Qe_Pt pts[] = {{10, 10, 0}, {40, 10, 0}, {40, 40, 0}, {10, 40, 0}};
    for (int i = 0; i < 4; ++i) faces->add_point(pts[i], i);
    faces->set_size(5, 0);
    for (int r = 0; r < 4; ++r) faces->set_face_pos(r + 1, r);
    faces->general().layer(layer);
    add(drawing, faces, k_blue);
    auto* line = new MB_Line(Qe_Pt(50, 10, 0), Qe_Pt(90, 50, 0));
    line->general().layer(layer);
    add(drawing, line, k_red);
}

// Texts of values DXF does not take: a width factor of 0 (the kernel squeezes each glyph into
// a stroke) and a negative height (the kernel turns the text over).
void text_values(MB_Drawing& drawing)
{
    MB_Text* squeezed = text(Qe_Pt(10, 10, 0), "Wide", 6);
    squeezed->edit_text_style()->width_scale(0);
    add(drawing, squeezed, k_red);
    MB_Text* over = text(Qe_Pt(60, 40, 0), "Over", 6);
    over->edit_text_style()->height(-6);
    add(drawing, over, k_blue);
    add(drawing, text(Qe_Pt(10, 45, 0), "Ab", 6), k_green);
}

const Picture_Case k_cases[] = {
    // Block references nested, turned, scaled, their members in colours of their own, or in the
    // reference's where its display flag asks for it; never in the references' own colour.
    {"references", references, {k_purple, k_teal, k_red, k_blue, k_orange, k_painted, k_green}},
    // Dimensions in their styles' three colours (the default style's white on white, drawn
    // black), never in their own.
    {"dimensions", dimensions, {k_green, k_blue, k_red, k_black}},
    {"curves", curves, {k_red, k_blue, k_green, k_purple, k_teal, k_orange, k_black}},
    {"polylines", polylines, {k_red, k_blue, k_green}},
    {"fills", fills, {k_red, k_blue, k_green, k_purple, k_teal, k_orange}},
    {"outermost_hatch", [](MB_Drawing& d) { hatch_in_mode(d, 1); }, {k_teal}},
    {"ignoring_hatch", [](MB_Drawing& d) { hatch_in_mode(d, 2); }, {k_teal}},
    {"hatch_of_another_mode", [](MB_Drawing& d) { hatch_in_mode(d, 5); }, {k_teal}},
    {"meshes", meshes, {k_red, k_blue}},
    {"splines", splines, {k_red, k_blue}},
    {"periodic_spline", periodic_spline, {k_green}},
    {"line_types", line_types, {k_red, k_blue, k_green}},
    {"arrays_and_groups", arrays_and_groups, {k_red, k_blue, k_purple, k_teal}},
    {"texts_exploded", [](MB_Drawing& d) { texts(d, true); },
     {k_red, k_blue, k_green, k_purple, k_teal, k_orange, k_black, RGB(0, 0, 128)}, Compare::Ink, 3, Road::Exploded},
    {"texts", [](MB_Drawing& d) { texts(d, false); }, {k_red, k_blue, k_green, k_purple, k_teal, k_black},
     Compare::Boxes, 4},
    {"run_texts", run_texts, {k_green, k_purple, k_red}, Compare::Boxes, 4},
    {"mtexts", mtexts, {k_red, k_blue, k_green}, Compare::Boxes, 4},
    // Each block once, the cycle left where the kernel leaves it.
    {"cycles", cycles, {k_red, k_blue, k_purple}},
    {"zero_scales", zero_scales, {k_red, k_blue}, Compare::Boxes, 4},
    {"zero_scales_exploded", zero_scales, {k_red, k_blue}, Compare::Boxes, 4, Road::Exploded},
    // Turned texts stay where the kernel aligns them, on each road.
    {"turned_texts_90", [](MB_Drawing& d) { turned_texts(d, k_pi / 2, false); }, {k_blue, k_green, k_purple, k_teal},
     Compare::Boxes, 4},
    {"turned_texts_180", [](MB_Drawing& d) { turned_texts(d, k_pi, false); }, {k_blue, k_green, k_purple, k_teal},
     Compare::Boxes, 4, Road::Kept},
    {"turned_texts_30", [](MB_Drawing& d) { turned_texts(d, k_pi / 6, false); }, {k_blue, k_green, k_purple, k_teal},
     Compare::Boxes, 4, Road::Kept},
    {"turned_texts_in_block", [](MB_Drawing& d) { turned_texts(d, k_pi / 2, true); },
     {k_blue, k_green, k_purple, k_teal}, Compare::Boxes, 4, Road::Exploded},
    {"chains_and_rays", chains_and_rays, {k_blue, k_green}},
    {"foreign_names", foreign_names, {k_blue, k_red}},
    // Backslashes that start no code, which readers show as they are (the kernel's font draws
    // a wider one than ezdxf's).
    {"backslashes", [](MB_Drawing& d) { add(d, text(Qe_Pt(10, 30, 0), "a\\b", 4), k_orange); }, {k_orange},
     Compare::Boxes, 6},
    {"text_values", text_values, {k_red, k_blue, k_green}, Compare::Boxes, 4},
};

// The kernel's picture of the case, and its DXF; false when either could not be made.
bool make_case(const Picture_Case& c, HWND wnd, const Work_Dir& work)
{
    const std::string name = c.name;
    MB_Operation op;
    auto* drawing = new MB_Drawing;
    op.init(wnd, drawing);
    c.build(*drawing);
    Qe_Rect r = k_area;
    const std::string kernel_png = work / (name + ".kernel.png");
    if (!op.draw_render()->export_image(const_cast<char*>(kernel_png.c_str()), r, 0, k_height, 0, k_white, 96))
        return false;
    if (c.road == Road::In_Memory) {
        export_drawing(*drawing, work, name + ".dxf", true);
        return true;
    }
    const std::string source = work / (name + ".vkt");
    if (!op.save_jxb(source.c_str())) return false;
    const std::string cmd = "env -u PLATFORM_KERNEL_DIR " + shell_quote(PLOTWANE_BIN) +
                            (c.road == Road::Kept ? " --no-explode-text " : " ") + shell_quote(source) + " " +
                            shell_quote(work / (name + ".dxf")) + " >" + shell_quote(work / (name + ".out")) +
                            " 2>&1 </dev/null";
    return std::system(cmd.c_str()) == 0;
}

// The lines of the renderer's log about the case's file.
std::string log_of(const Work_Dir& work, const std::string& name)
{
    std::string out;
    std::istringstream log(read_file(work / "render.log"));
    for (std::string line; std::getline(log, line);)
        if (line.find("/" + name + ".dxf:") != std::string::npos) out += line + "\n";
    return out;
}

// Makes each case's pictures and DXF, has ezdxf read, draw and audit every file in one
// process, and compares the pictures case by case: the same ink in the same colours, and an
// audit without findings.
void run_cases(const std::vector<Picture_Case>& cases, const Work_Dir& work)
{
    g_system_resource.free();
    ASSERT_TRUE(g_system_resource.init_dir());
    HWND wnd = platform_create_window(200, 100);
    std::string jobs;
    char rect[200];
    std::snprintf(rect, sizeof rect, " %.17g %.17g %.17g %.17g %d %d", k_area.lt().x(), k_area.rb().y(),
                  k_area.rb().x(), k_area.lt().y(), k_width, k_height);
    for (const Picture_Case& c : cases) {
        ASSERT_TRUE(make_case(c, wnd, work)) << c.name;
        jobs += work / (std::string(c.name) + ".dxf") + " " + work / (std::string(c.name) + ".ezdxf.png") + rect + "\n";
    }
    platform_destroy_window(wnd);
    std::ofstream(work / "jobs.txt") << jobs;
    // matplotlib keeps its settings under the build folder, as for dxf_check.py.
    const std::string cmd = "MPLCONFIGDIR=" + shell_quote(CONVERTER_TEST_WORK_DIR "/matplotlib") +
                            " /usr/bin/python3 " + shell_quote(CONVERTER_TEST_SOURCE_DIR "/dxf_render.py") + " " +
                            shell_quote(work / "jobs.txt") + " >" + shell_quote(work / "render.log") + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(work / "render.log");

    for (const Picture_Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rgb_Image kernel, other;
        ASSERT_TRUE(read_png(work / (std::string(c.name) + ".kernel.png"), kernel));
        // A file ezdxf cannot read or draw has no picture: its reason is in the log.
        if (!read_png(work / (std::string(c.name) + ".ezdxf.png"), other)) {
            ADD_FAILURE() << "no picture from ezdxf: " << log_of(work, c.name);
            continue;
        }
        const std::string dxf = work / (std::string(c.name) + ".dxf");
        EXPECT_NE(log_of(work, c.name).find(dxf + ": errors=0 fixes=0\n"), std::string::npos) << log_of(work, c.name);
        ASSERT_EQ(kernel.width, k_width);
        ASSERT_EQ(kernel.height, k_height);
        ASSERT_EQ(other.width, k_width);
        ASSERT_EQ(other.height, k_height);
        const auto kernel_ink = match_ink(kernel, other, c.reach);
        const auto ezdxf_ink = match_ink(other, kernel, c.reach);
        for (const auto& [what, ink, in] :
             {std::tuple{"kernel", &kernel_ink, &ezdxf_ink}, std::tuple{"ezdxf", &ezdxf_ink, &kernel_ink}}) {
            long all = 0, matched = 0;
            for (const auto& [colour, m] : *ink) {
                // (ezdxf marks a zero-length line, the foot of an extension line, with a
                // smoothed dot of a few pixels: colours of fewer than 20 pixels count only in
                // the whole.)
                if (m.pixels < 20) continue;
                SCOPED_TRACE(std::string(what) + " colour " + hex(colour));
                EXPECT_NE(std::find(c.colours.begin(), c.colours.end(), colour), c.colours.end())
                    << m.pixels << " pixels of a colour not drawn";
                const bool boxed = std::find(c.boxed.begin(), c.boxed.end(), colour) != c.boxed.end();
                if (c.compare == Compare::Boxes || boxed) {
                    const auto other_box = in->find(colour);
                    if (other_box == in->end()) continue;
                    const Ink_Match& o = other_box->second;
                    const int reach = c.compare == Compare::Boxes ? c.reach : 7;
                    EXPECT_NEAR(m.x0, o.x0, reach);
                    EXPECT_NEAR(m.y0, o.y0, reach);
                    EXPECT_NEAR(m.x1, o.x1, reach);
                    EXPECT_NEAR(m.y1, o.y1, reach);
                    continue;
                }
                all += m.pixels;
                matched += m.matched;
                EXPECT_GE(m.matched, m.pixels * 97 / 100) << m.matched << " of " << m.pixels << " matched";
            }
            EXPECT_GE(matched, all * 99 / 100) << what << ": " << matched << " of " << all << " matched";
        }
        for (COLORREF colour : c.colours) {
            EXPECT_GT(kernel_ink.count(colour) ? kernel_ink.at(colour).pixels : 0, 20) << hex(colour);
            EXPECT_GT(ezdxf_ink.count(colour) ? ezdxf_ink.at(colour).pixels : 0, 20) << hex(colour);
        }
    }
}


TEST(DxfPicture, EveryKindLooksAlike)
{
    Work_Dir work("dxf_picture");
    run_cases(std::vector<Picture_Case>(std::begin(k_cases), std::end(k_cases)), work);
}

// A fixed sequence of doubles in [0, 1) from a seed.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    double next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(m_state >> 11) * 0x1.0p-53;
    }
    double in(double lo, double hi) { return lo + (hi - lo) * next(); }
    int below(int n) { return static_cast<int>(next() * n); }

private:
    std::uint64_t m_state;
};

// A drawing of the seed: the area in 4 x 3 cells, each holding one thing in a colour of its
// own (so that no two overlap): a curve, a polyline, a chain, a fill, a pattern hatch in any
// crossing mode, a clamped or periodic spline, a dashed line at its own scale, a dimension of
// any kind, a polyface mesh, a text in any alignment and turn, a multi-line text, a block
// reference turned, scaled, mirrored or squeezed flat, painting its members or not, with a
// nested reference in it (one that closes a cycle at times), a text in a block; on layers and in
// blocks named in Chinese, in a script the file's code page lacks and past DXF's length. What a
// .vkt does not keep (line types, crossing modes, cycles) only on the road from memory. The
// colours of texts, which ezdxf draws in a font of its own, go to boxed.
void random_drawing(MB_Drawing& drawing, std::uint64_t seed, Road road, std::vector<COLORREF>& colours,
                    std::vector<COLORREF>& boxed)
{
    static constexpr COLORREF palette[12] = {
        RGB(255, 0, 0),   RGB(0, 160, 0),  RGB(0, 0, 255),   RGB(128, 0, 128), RGB(0, 128, 128),  RGB(255, 128, 0),
        RGB(0, 0, 0),     RGB(0, 0, 128),  RGB(128, 64, 0),  RGB(200, 0, 200), RGB(0, 100, 200),  RGB(150, 150, 0)};
    Random rnd(seed);
    MB_Layer* layers[4] = {};
    const std::u16string names[4] = {u"k", u"\u5C42", u"\uD55C\uAE00", std::u16string(300, u'n')};
    for (int i = 0; i < 4; ++i) {
        layers[i] = new MB_Layer(MB_String(names[i].c_str()));
        layers[i]->visibility(true);
        drawing.layer_list().add_tail(layers[i]);
    }
    const char* const words[] = {"Ab", "Tx", "Hi", "Ok"};
    const long alignments[] = {0, 2, 32, 4096, 8192};
    const double angles[] = {0, k_pi / 2, k_pi, k_pi / 6, rnd.in(0, 2 * k_pi)};
    auto make_text = [&](const Qe_Pt& at, COLORREF colour) {
        MB_Text* t = coloured(text(at, words[rnd.below(4)], rnd.in(3, 4)), colour);
        t->edit_text_style()->ali_flag(alignments[rnd.below(5)]);
        t->edit_text_style()->angle(angles[rnd.below(5)]);
        t->build_draw();
        return t;
    };
    // Block names in and out of the file's code page.
    int blocks = 0;
    auto new_block = [&]() {
        const std::u16string number(1, static_cast<char16_t>(u'0' + ++blocks % 10));
        const std::u16string name = (rnd.below(3) == 0 ? u"\uBE14\u5757" : u"b") + number + u"_" +
                                    std::u16string(1, static_cast<char16_t>(u'a' + blocks / 10));
        auto* b = new MB_Block(Qe_Pt(), MB_String(name.c_str()), MB_String("d"));
        drawing.block_list().add_tail(b);
        return b;
    };
    // Dashes at an entity's own scale: a .vkt keeps no line types, so only the drawing written
    // from memory has them.
    MB_Line_Type* dashed = nullptr;
    if (road == Road::In_Memory) {
        dashed = new MB_Line_Type;
        EXPECT_TRUE(dashed->init_dec("dashes,__ __ __"));
        EXPECT_TRUE(dashed->init_data("A,2,-1"));
        drawing.line_type_list().add_tail(dashed);
    }
    for (int cell = 0; cell < 12; ++cell) {
        const COLORREF colour = palette[cell];
        const double ox = 25.0 * (cell % 4), oy = 20.0 * (cell / 4);
        const Qe_Pt mid(ox + 12.5, oy + 10, 0);
        auto at = [&](double x, double y) { return Qe_Pt(ox + x, oy + y, 0); };
        MB_Drawable* d = nullptr;
        bool is_text = false;
        switch (rnd.below(18)) {
        case 0: d = new MB_Line(at(rnd.in(2, 10), rnd.in(2, 18)), at(rnd.in(15, 23), rnd.in(2, 18))); break;
        case 1: d = new MB_Circle(mid, rnd.in(3, 7)); break;
        case 2: d = new MB_Arc(mid, rnd.in(4, 8), rnd.in(0, k_pi), rnd.in(k_pi * 1.2, k_pi * 2)); break;
        case 3: {
            auto* v = new MB_Pline_Pos[3];
            v[0].point = at(3, 4);
            v[0].bulge = rnd.in(-0.5, 0.5);
            v[1].point = at(12, rnd.in(12, 17));
            v[2].point = at(22, 4);
            d = new MB_Polyline(false, 3, v);
            break;
        }
        case 4: d = new MB_Solid(at(4, 4), at(20, 4), at(4, 16), at(20, 16)); break;
        case 5: {
            // A solid fill with an island; in a mode other than the first the kernel leaves out
            // the loop around all others (a .vkt keeps the loops it fills).
            MB_Hatch* h = hatch(
                {{at(3, 3), at(22, 3), at(22, 17), at(3, 17)}, {at(9, 7), at(16, 7), at(16, 13), at(9, 13)}}, "_SOLID");
            h->type(rnd.below(3));
            d = h;
            break;
        }
        case 6:
            d = make_text(mid, colour);
            is_text = true;
            break;
        case 7:
        case 8:
        case 11: {
            // A block of its own, holding a nested reference to another, or a text.
            MB_Block* inner = new_block();
            inner->object_list().add_tail(coloured(new MB_Arc(Qe_Pt(0, 0, 0), 2, 0, k_pi), colour));
            inner->build_draw();
            MB_Block* outer = new_block();
            outer->object_list().add_tail(coloured(new MB_Line(Qe_Pt(-4, -3, 0), Qe_Pt(4, -3, 0)), colour));
            outer->object_list().add_tail(coloured(new MB_Circle(Qe_Pt(0, 1, 0), 2.5), colour));
            if (rnd.below(3) == 0) {
                // The text's style is copied: one without a name of its own is the font's.
                outer->object_list().add_tail(make_text(Qe_Pt(0, 0, 0), colour));
                is_text = true;
            }
            auto* nested = coloured(new MB_Insert(Qe_Pt(0, 3, 0), rnd.in(0, k_pi), 1, 1, 1), colour);
            nested->block(inner);
            outer->object_list().add_tail(nested);
            outer->build_draw();
            const double scale = rnd.in(0.6, 1.3);
            double sx = scale, sy = scale;
            if (!is_text && rnd.below(2)) sx = -sx;  // mirrored
            if (rnd.below(4) == 0) {
                // Squeezed flat, to a line long enough to compare.
                const bool along_x = rnd.below(2);
                (along_x ? sx : sy) = 0;
                (along_x ? sy : sx) *= 1.5;
            }
            // A reference back to the outer block makes a cycle, which the kernel enters once;
            // a .vkt save unbinds it, so only the drawing written from memory keeps it.
            if (road == Road::In_Memory && rnd.below(4) == 0) {
                auto* back = coloured(new MB_Insert(Qe_Pt(0, -6, 0), 0.0, 0.5, 0.5, 1), colour);
                back->block(outer);
                inner->object_list().add_tail(back);
                inner->build_draw();
                outer->build_draw();
            }
            auto* ref = new MB_Insert(mid, rnd.in(0, 2 * k_pi), sx, sy, 1);
            ref->block(outer);
            // Its members shown in its colour, which is theirs here too.
            ref->display_flag(rnd.below(3) == 0);
            d = ref;
            break;
        }
        case 12: {
            // A pattern hatch around an island holding an island, in each of the kernel's styles
            // (a .vkt keeps none but the first).
            MB_Hatch* h = hatch({{at(2, 2), at(23, 2), at(23, 18), at(2, 18)},
                                 {at(6, 5), at(19, 5), at(19, 15), at(6, 15)},
                                 {at(10, 8), at(15, 8), at(15, 12), at(10, 12)}},
                                "STRIPES", "45, 0,0, 0,2", rnd.in(0.8, 1.5), rnd.in(0, k_pi));
            const int mode = rnd.below(3);
            h->type(road == Road::In_Memory ? mode : 0);
            d = h;
            break;
        }
        case 13: {
            // A spline by its control points, clamped or periodic.
            const bool periodic = rnd.below(2);
            const Qe_Pt control[] = {at(3, 3), at(8, rnd.in(12, 18)), at(16, rnd.in(2, 8)), at(22, 16)};
            auto* spline = new MB_Bspline(4, 0);
            for (int i = 0; i < 4; ++i) spline->ctlpts().points()[i] = control[i];
            const double clamped[] = {0, 0, 0, 1, 2, 2, 2};
            const double cyclic[] = {0, 1, 2, 3, 4};
            const int knots = periodic ? 5 : 7;
            spline->create_kont_array(knots);
            for (int i = 0; i < knots; ++i) spline->knot()[i] = periodic ? cyclic[i] : clamped[i];
            d = spline;
            break;
        }
        case 14: {
            auto* line = new MB_Line(at(2, rnd.in(3, 17)), at(23, rnd.in(3, 17)));
            if (dashed) {
                line->general().line_type(dashed);
                line->general().line_scale(rnd.in(0.5, 2));
            }
            d = line;
            break;
        }
        case 15: {
            const Qe_Pt o;
            const std::vector<Qe_Pt> dims[] = {
                {at(3, 4), at(21, 4), o, at(21, 12), o, at(12, 13)},
                {at(3, 3), at(15, 12), o, at(11, 15), o, at(7, 11)},
                {at(22, 3), at(4, 3), at(16, 16), at(4, 3), at(14, 7), o},
                {o, o, at(20, 10), at(6, 10), o, at(13, 14)},
                {o, o, at(16, 14), at(10, 8), o, at(20, 17)},
            };
            const unsigned char kinds[] = {MB_Dimension::Linear, MB_Dimension::Aligned, MB_Dimension::Angular,
                                           MB_Dimension::Diameter, MB_Dimension::Radius};
            const int k = rnd.below(5);
            MB_Dimension* dim = dimension(kinds[k], dims[k], false);
            for (int i = 0; i < 3; ++i) dim->dim_style().color()[i] = static_cast<long>(colour);
            dim->build_draw();
            d = dim;
            break;
        }
        case 16: {
            // A multi-line text with a group of text alone.
            auto* m = new MB_Mtext(at(3, 15), "{Mt}\\Pab");
            m->text_style()->font_lib("txt.shx");
            m->set_base_ht(rnd.in(3, 4));
            m->set_attachpt(1 + rnd.below(9));
            d = m;
            is_text = true;
            break;
        }
        case 17: {
            auto* faces = new MB_Polyface_Mesh(4, 1);
            Qe_Pt pts[] = {at(3, 3), at(22, 3), at(22, 17), at(3, 17)};
            for (int i = 0; i < 4; ++i) faces->add_point(pts[i], i);
            faces->set_size(5, 0);
            for (int r = 0; r < 4; ++r) faces->set_face_pos(r + 1, r);
            d = faces;
            break;
        }
        case 9: {
            auto* chain = new MB_Lines;
            const Qe_Pt pts[] = {at(3, 3), at(10, 16), at(16, 5), at(22, 15)};
            chain->init(4, const_cast<Qe_Pt*>(pts));
            chain->closed(rnd.below(2) == 0);
            d = chain;
            break;
        }
        default: d = new MB_Ellipse(mid, rnd.in(5, 9), rnd.in(2, 4), rnd.in(0, k_pi)); break;
        }
        d->general().layer(layers[rnd.below(4)]);
        add(drawing, d, colour);
        colours.push_back(colour);
        if (is_text) boxed.push_back(colour);
    }
}

// Random drawings of every kind through the three roads: the same picture in ezdxf, a file its
// strict reader reads and its audit finds nothing in, and one LibreCAD opens and draws. The
// suite runs DXF_PICTURE_RANDOM drawings (24 by default) from seed DXF_PICTURE_SEED (1); a
// larger count makes it a longer search. A failure names its seed.
TEST(DxfPicture, RandomDrawingsLookAlike)
{
    const char* count_env = std::getenv("DXF_PICTURE_RANDOM");
    const char* seed_env = std::getenv("DXF_PICTURE_SEED");
    const int count = count_env && std::atoi(count_env) > 0 ? std::atoi(count_env) : 24;
    const std::uint64_t first = seed_env ? std::strtoull(seed_env, nullptr, 10) : 1;
    Work_Dir work("dxf_picture_random");
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    std::vector<Picture_Case> cases;
    cases.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t seed = first + static_cast<std::uint64_t>(i);
        names.push_back("seed_" + std::to_string(seed));
        const auto road = static_cast<Road>(seed % 3);
        cases.push_back({names.back().c_str(), nullptr, {}, Compare::Ink, 3, road});
        // The colours are known once the drawing is made, before the pictures are compared.
        Picture_Case& c = cases.back();
        c.build = [seed, road, &colours = c.colours, &boxed = c.boxed](MB_Drawing& d) {
            colours.clear();
            boxed.clear();
            random_drawing(d, seed, road, colours, boxed);
        };
    }
    run_cases(cases, work);
    for (const Picture_Case& c : cases) EXPECT_GT(librecad_ink(work / (std::string(c.name) + ".dxf"), work.path()), 0) << c.name;
}

}  // namespace
