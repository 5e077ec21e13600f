// The end-to-end table, continued: what readers showed otherwise than the kernel. Chinese
// names and texts in the drawing's own code page, block arrays, splines given by control
// points, groups, carets, solid entities on a dashed layer, bottom-aligned texts, the fonts of
// text styles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>

#include "Drakmere.h"
#include "curves/nurbs.h"
#include "curves/spline_gen.h"
#include "dxf_run.h"
#include "dxf_structure.h"
#include "kernel/text/text_fixture.h"
#include "kinds_fixture.h"

using namespace converter_test;

namespace {

constexpr double k_pi = std::numbers::pi;

// GBK bytes of the names, the kernel's own code page.
const char* const k_wenzi = "\xCE\xC4\xD7\xD6";               // 文字
const char* const k_fangkuai = "\xB7\xBD\xBF\xE9";            // 方块
const char* const k_biaozhu = "\xB1\xEA\xD7\xA2";             // 标注
const char* const k_pingmiantu = "\xC6\xBD\xC3\xE6\xCD\xBC";  // 平面图
const char* const k_xuxian = "\xD0\xE9\xCF\xDF";              // 虚线
const char* const k_xuxianceng = "\xD0\xE9\xCF\xDF\xB2\xE3";  // 虚线层

MB_Layer* new_layer(const char* name, MB_Line_Type* type = nullptr)
{
    auto* layer = new MB_Layer(MB_String(name));
    layer->visibility(true);
    layer->color(0x00FFFF);
    if (type) layer->line_type(type);
    g_active_operation->drawing()->layer_list().add_tail(layer);
    return layer;
}

MB_Block* new_block(const char* name)
{
    auto* block = new MB_Block(Qe_Pt(1, 2, 0), MB_String(name), MB_String(""));
    block->object_list().add_tail(new MB_Line(Qe_Pt(1, 2, 0), Qe_Pt(4, 6, 0)));
    g_active_operation->drawing()->block_list().add_tail(block);
    return block;
}

MB_Line_Type* new_dashed(const char* name)
{
    auto* type = new MB_Line_Type;
    EXPECT_TRUE(type->init_dec((std::string(name) + ",__ __ __").c_str()));
    EXPECT_TRUE(type->init_data("A,0.5,-0.25"));
    g_active_operation->drawing()->line_type_list().add_tail(type);
    return type;
}

MB_Text* text_at(const char* string, double x, long alignment)
{
    auto* text = new MB_Text(Qe_Pt(x, 1, 0), MB_String(string));
    MB_Text_Style style("notes", "txt.shx", "hztxt.shx", 2, 1, 0, 0, 0, 0);
    text->init_text_style(&style);
    if (alignment) text->edit_text_style()->ali_flag(alignment);
    return text;
}

const Kind_Case k_fidelity[] = {
    // A layer, a block, a text style and a text in Chinese, through the road: read strictly by
    // ezdxf (a reference on the layer was refused for its escaped name) and by GDAL/OGR, as the
    // kernel's strings.
    {"names_chinese",
     [](MB_Object_List& l) {
         MB_Layer* layer = new_layer(k_wenzi);
         auto* insert = new MB_Insert(Qe_Pt(50, 60, 0), 0, 1, 1, 0);
         insert->block(new_block(k_fangkuai));
         insert->general().layer(layer);
         l.add_tail(insert);
         MB_Text_Style* style = nullptr;
         ASSERT_TRUE(api_mb_create_text_style(style, k_biaozhu, "txt.shx", "hztxt.shx", 2, 1, 0, 0, 0, 0));
         auto* text = new MB_Text(Qe_Pt(5, 1, 0), MB_String(k_pingmiantu));
         text->init_text_style(style);
         text->general().layer(layer);
         l.add_tail(text);
     },
     "entity INSERT layer=文字 color=1 block=方块 at=(50,60,0) scale=1,1,1 rotation=0\n"
     "entity TEXT layer=文字 color=1 at=(5,1,0) height=2 text=平面图 rotation=0 width=1 oblique=0 style=标注\n",
     true,
     "--no-explode-text",
     "layer 文字 color=2 flags=0 linetype=Continuous\nblock 方块 base=(1,2,0)\n"
     "style 标注 font=txt.shx bigfont=hztxt.shx width=1 oblique=0",
     false,
     {"  Layer (String) = 文字", "  Text (String) = 平面图"}},
    // A caret is a character: "^J" is no line feed.
    {"caret",
     [](MB_Object_List& l) { l.add_tail(text_at("caret ^J", 5, 0)); },
     "entity TEXT layer=k color=1 at=(5,1,0) height=2 text=caret ^ J rotation=0 width=1 oblique=0 style=txt_hztxt "
     "plain=caret ^J\n",
     true,
     "--no-explode-text",
     "",
     false,
     {"  Text (String) = caret ^J"}},
    // A style made with a big font keeps it, one made without has none (the kernel stands a
    // TrueType face in for it, which is no big font); a TrueType style has no SHX big font.
    {"style_fonts",
     [](MB_Object_List& l) {
         MB_Text_Style* made = nullptr;
         ASSERT_TRUE(api_mb_create_text_style(made, "made", "txt.shx", "hztxt.shx", 2, 1, 0, 0, 0, 0));
         auto* text = new MB_Text(Qe_Pt(0, 0, 0), MB_String("Ab"));
         text->init_text_style(made);
         l.add_tail(text);
         MB_Text_Style* lone = nullptr;
         ASSERT_TRUE(api_mb_create_text_style(lone, "lone", "txt.shx", "", 2, 1, 0, 0, 0, 0));
         auto* plain = new MB_Text(Qe_Pt(0, 20, 0), MB_String("Ab"));
         plain->init_text_style(lone);
         l.add_tail(plain);
         auto* sans = new MB_Text(Qe_Pt(0, 10, 0), MB_String("Ab"));
         MB_Text_Style style("sans", "arial.ttf", "", 2, 1, 0, 0, 0, 0);
         sans->init_text_style(&style);
         l.add_tail(sans);
     },
     "entity TEXT layer=k color=1 at=(0,0,0) height=2 text=Ab rotation=0 width=1 oblique=0 style=made\n"
     "entity TEXT layer=k color=1 at=(0,20,0) height=2 text=Ab rotation=0 width=1 oblique=0 style=lone\n"
     "entity TEXT layer=k color=1 at=(0,10,0) height=2 text=Ab rotation=0 width=1 oblique=0 style=arial\n",
     true, "--no-explode-text",
     "style made font=txt.shx bigfont=hztxt.shx width=1 oblique=0\nstyle lone font=txt.shx bigfont= width=1 "
     "oblique=0\nstyle arial font=arial.ttf bigfont= width=1 oblique=0"},
    // A block array of 3 columns and 2 rows, turned: one INSERT whose cells readers place where
    // the kernel does (an array has no .vkt record: written from memory).
    {"block_array",
     [](MB_Object_List& l) {
         auto* array = new MB_Minsert(Qe_Pt(50, 60, 0), k_pi / 2, 2, -1, 1, 3, 10, 2, 5);
         array->block(new_block("door"));
         l.add_tail(array);
     },
     "entity INSERT layer=k color=1 block=door at=(50,60,0) scale=2,1,1 rotation=90 array=3x2 spacing=10,5 "
     "cells=(50,60,0)(50,70,0)(50,80,0)(45,60,0)(45,70,0)(45,80,0)\n",
     true, "", "", true},
    // A reference that shows its block's members in its own colour points at a copy of the
    // block whose members are BYBLOCK, a reference among them keeping its colour (the kernel
    // leaves the members of one with its flag clear as they are); a reference to the same
    // block with its flag clear keeps the block and its colours.
    {"painted_reference",
     [](MB_Object_List& l) {
         MB_Block* inner = new_block("leaf");
         MB_Block* door = new_block("door");
         auto* nested = new MB_Insert(Qe_Pt(0, 0, 0), 0, 1, 1, 1);
         nested->block(inner);
         nested->general().color(0x00FF00);
         door->object_list().add_tail(nested);
         for (const bool paints : {true, false}) {
             auto* insert = new MB_Insert(Qe_Pt(paints ? 50 : 80, 60, 0), 0, 1, 1, 1);
             insert->block(door);
             insert->display_flag(paints);
             l.add_tail(insert);
         }
     },
     "entity INSERT layer=k color=1 block=door_BYBLOCK at=(50,60,0) scale=1,1,1 rotation=0\n"
     "entity INSERT layer=k color=1 block=door at=(80,60,0) scale=1,1,1 rotation=0\n",
     true, "",
     "member door LINE layer=0 color=7 start=(1,2,0) end=(4,6,0)\n"
     "member door INSERT layer=0 color=3 block=leaf at=(0,0,0) scale=1,1,1 rotation=0\n"
     "member door_BYBLOCK LINE layer=0 color=0 start=(1,2,0) end=(4,6,0)\n"
     "member door_BYBLOCK INSERT layer=0 color=3 block=leaf at=(0,0,0) scale=1,1,1 rotation=0\n"
     "member leaf LINE layer=0 color=7 start=(1,2,0) end=(4,6,0)",
     true},
    // A multi-line text in a painted copy shows in the reference's colour: its colour codes
    // go, and so do the braces of their group, which LibreCAD would print.
    {"painted_mtext",
     [](MB_Object_List& l) {
         MB_Block* note = new_block("note");
         auto* m = new MB_Mtext(Qe_Pt(2, 3, 0), "{\\C1;MT} \\PA");
         m->text_style()->font_lib("txt.shx");
         m->set_base_ht(2);
         note->object_list().add_tail(m);
         auto* insert = new MB_Insert(Qe_Pt(50, 60, 0), 0, 1, 1, 1);
         insert->block(note);
         insert->display_flag(true);
         l.add_tail(insert);
     },
     "entity INSERT layer=k color=1 block=note_BYBLOCK at=(50,60,0) scale=1,1,1 rotation=0\n",
     true, "",
     "member note MTEXT layer=0 color=7 at=(2,3,0) height=2 width=0 attach=1 flow=5 rotation=0 spacing=1,1 "
     "style=txt text={\\C1;MT} \\PA plain=MT |A\n"
     "member note_BYBLOCK MTEXT layer=0 color=0 at=(2,3,0) height=2 width=0 attach=1 flow=5 rotation=0 "
     "spacing=1,1 style=txt text=MT \\PA plain=MT |A",
     true},
    // Entities without a line type of their own on a dashed layer, which the kernel draws
    // solid, beside one with the layer's line type; the names in Chinese.
    {"dashed_layer",
     [](MB_Object_List& l) {
         MB_Line_Type* dashed = new_dashed(k_xuxian);
         MB_Layer* layer = new_layer(k_xuxianceng, dashed);
         auto* solid = new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(10, 0, 0));
         auto* own = new MB_Line(Qe_Pt(0, 5, 0), Qe_Pt(10, 5, 0));
         own->general().line_type(dashed);
         for (MB_Line* line : {solid, own}) {
             line->general().layer(layer);
             l.add_tail(line);
         }
     },
     "entity LINE layer=虚线层 color=1 linetype=Continuous start=(0,0,0) end=(10,0,0)\n"
     "entity LINE layer=虚线层 color=1 linetype=虚线 start=(0,5,0) end=(10,5,0)\n",
     true,
     "",
     "layer 虚线层 color=2 flags=0 linetype=虚线\nlinetype 虚线 pattern=[0.5,-0.25]",
     true,
     {"  Layer (String) = 虚线层", "  Linetype (String) = 虚线"}},
    // Dashes as the kernel scales them: by the entity's own scale, never by the line type's;
    // a line past the pattern's hundred repetitions, or shorter than one, is drawn solid.
    {"line_scales",
     [](MB_Object_List& l) {
         MB_Line_Type* dashed = new_dashed("scaled");
         dashed->scale(2);
         const std::pair<double, double> lines[] = {{10, 4}, {10, 1}, {100, 1}, {0.5, 1}};
         double y = 0;
         for (const auto& [length, scale] : lines) {
             auto* line = new MB_Line(Qe_Pt(0, y, 0), Qe_Pt(length, y, 0));
             line->general().line_type(dashed);
             line->general().line_scale(scale);
             line->build_draw();
             l.add_tail(line);
             y += 5;
         }
     },
     "entity LINE layer=k color=1 linetype=scaled ltscale=4 start=(0,0,0) end=(10,0,0)\n"
     "entity LINE layer=k color=1 linetype=scaled start=(0,5,0) end=(10,5,0)\n"
     "entity LINE layer=k color=1 start=(0,10,0) end=(100,10,0)\n"
     "entity LINE layer=k color=1 start=(0,15,0) end=(0.5,15,0)\n",
     true,
     "",
     "linetype scaled pattern=[0.5,-0.25]",
     true},
    // A group, named, and one without a name inside it: GROUP objects of their members.
    {"group",
     [](MB_Object_List& l) {
         auto* group = new MB_Group;
         group->name("\xD7\xE9");  // 组
         group->object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(5, 0, 0)));
         auto* inner = new MB_Group;
         inner->object_list().add_tail(new MB_Circle(Qe_Pt(1, 1, 0), 2));
         group->object_list().add_tail(inner);
         group->build_draw();
         l.add_tail(group);
     },
     "entity LINE layer=0 color=7 start=(0,0,0) end=(5,0,0)\n"
     "entity CIRCLE layer=0 color=7 center=(1,1,0) radius=2\n",
     true, "", "group 组 unnamed=0 members=CIRCLE,LINE\ngroup *A2 unnamed=1 members=CIRCLE", true},
    // Blocks that refer to each other, and one that refers to itself (only a drawing in memory
    // has them: a save unbinds the reference that closes the cycle): the kernel draws no block
    // inside itself, and the reference that would is left out, where readers would go round
    // without end.
    {"reference_cycles",
     [](MB_Object_List& l) {
         MB_Block* a = new_block("A");
         MB_Block* b = new_block("B");
         MB_Block* self = new_block("S");
         for (const auto& [in, to] : {std::pair{a, b}, std::pair{b, a}, std::pair{self, self}}) {
             auto* ref = new MB_Insert(Qe_Pt(5, 0, 0), 0, 1, 1, 1);
             ref->block(to);
             in->object_list().add_tail(ref);
         }
         for (MB_Block* block : {self, b, a}) {
             auto* ref = new MB_Insert(Qe_Pt(0, 0, 0), 0, 1, 1, 1);
             ref->block(block);
             l.add_tail(ref);
         }
     },
     "entity INSERT layer=k color=1 block=S at=(0,0,0) scale=1,1,1 rotation=0\n"
     "entity INSERT layer=k color=1 block=B at=(0,0,0) scale=1,1,1 rotation=0\n"
     "entity INSERT layer=k color=1 block=A at=(0,0,0) scale=1,1,1 rotation=0\n",
     true, "", "", true, {},
     "member A LINE layer=0 color=7 start=(1,2,0) end=(4,6,0)\n"
     "member B LINE layer=0 color=7 start=(1,2,0) end=(4,6,0)\n"
     "member B INSERT layer=0 color=7 block=A at=(5,0,0) scale=1,1,1 rotation=0\n"
     "member S LINE layer=0 color=7 start=(1,2,0) end=(4,6,0)\n"},
    // Names in a script the file's code page lacks carry no escape, which readers refuse in a
    // name (a polyface mesh on such a layer made the file unreadable); a character beyond
    // U+FFFF in a text is one readers' four-digit codes can hold.
    {"names_outside_code_page",
     [](MB_Object_List& l) {
         auto* layer = new MB_Layer(MB_String(u"\uD55C\uAE00"));
         layer->visibility(true);
         layer->color(0x00FFFF);
         g_active_operation->drawing()->layer_list().add_tail(layer);
         auto* faces = new MB_Polyface_Mesh(3, 1);
         Qe_Pt pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
         for (int i = 0; i < 3; ++i) faces->add_point(pts[i], i);
         faces->set_size(4, 0);
         for (int r = 0; r < 3; ++r) faces->set_face_pos(r + 1, r);
         faces->general().layer(layer);
         l.add_tail(faces);
         auto* insert = new MB_Insert(Qe_Pt(20, 0, 0), 0, 1, 1, 1);
         insert->block(new_block("blk"));
         insert->general().layer(layer);
         l.add_tail(insert);
         auto* text = new MB_Text(Qe_Pt(0, 20, 0), MB_String(u"a\U0001F600b"));
         MB_Text_Style style("notes", "txt.shx", "hztxt.shx", 2, 1, 0, 0, 0, 0);
         text->init_text_style(&style);
         text->general().layer(layer);
         l.add_tail(text);
     },
     "entity POLYLINE layer=U+D55CU+AE00 color=1 polyface flags=64 vertices=3 faces=1 "
     "points=(0,0,0)(10,0,0)(10,10,0) faces=[1,2,3,0]\n"
     "entity INSERT layer=U+D55CU+AE00 color=1 block=blk at=(20,0,0) scale=1,1,1 rotation=0\n"
     "entity TEXT layer=U+D55CU+AE00 color=1 at=(0,20,0) height=2 text=a\\U+FFFDb rotation=0 width=1 oblique=0 "
     "style=notes\n",
     true, "--no-explode-text", "layer U+D55CU+AE00 color=2 flags=0 linetype=Continuous", true},
    // A chain whose closed flag is set: the kernel draws it open.
    {"chain_closed_flag",
     [](MB_Object_List& l) {
         auto* chain = new MB_Lines;
         const Qe_Pt pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
         chain->init(3, const_cast<Qe_Pt*>(pts));
         chain->closed(true);
         l.add_tail(chain);
     },
     "entity LWPOLYLINE layer=k color=1 closed=0 const=0 elevation=0 points=(0,0,0,0,0)(10,0,0,0,0)(10,10,0,0,0)\n",
     true, "", "", true},
    // A group of which nothing is drawn (a construction line) is no GROUP: readers drop an
    // empty one as damage.
    {"group_of_nothing",
     [](MB_Object_List& l) {
         auto* group = new MB_Group;
         group->name("empty");
         group->object_list().add_tail(new MB_Xline(Qe_Pt(0, 0, 0), Qe_Pt(1, 0, 0)));
         group->build_draw();
         l.add_tail(group);
         l.add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(5, 0, 0)));
     },
     "entity LINE layer=k color=1 start=(0,0,0) end=(5,0,0)\n",
     true, "", "", true},
};

INSTANTIATE_TEST_SUITE_P(Fidelity, Kinds_Test, ::testing::ValuesIn(k_fidelity),
                         [](const auto& info) { return std::string(info.param.name); });

// Names past DXF's 255 bytes: cut on a whole character, and kept apart where the cut makes two
// the same; each entity keeps its own layer, a reference its block, a text its style.
TEST(Dxf_Names, LongNamesFitAndStayApart)
{
    Work_Dir work("dxf_long_names");
    const std::string a300(300, 'a'), a254(254, 'a');
    const std::string names[] = {a300, std::string(280, 'a') + "b" + std::string(19, 'a'), a254 + k_wenzi};
    const std::string written[] = {std::string(255, 'a'), std::string(253, 'a') + "_2", a254};
    MB_Drawing drawing;
    MB_Object_List& model = drawing.object_list();
    for (int i = 0; i < 3; ++i) {
        auto* layer = new MB_Layer(MB_String(names[i].c_str()));
        layer->visibility(true);
        drawing.layer_list().add_tail(layer);
        auto* line = new MB_Line(Qe_Pt(0, i, 0), Qe_Pt(5, i, 0));
        line->general().layer(layer);
        model.add_tail(line);
    }
    auto* block = new MB_Block(Qe_Pt(), MB_String(std::string(300, 'b').c_str()), MB_String(""));
    block->object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(1, 1, 0)));
    drawing.block_list().add_tail(block);
    auto* ref = new MB_Insert(Qe_Pt(), 0, 1, 1, 1);
    ref->block(block);
    model.add_tail(ref);
    auto* text = new MB_Text(Qe_Pt(0, 5, 0), MB_String("Ab"));
    MB_Text_Style style(std::string(300, 's').c_str(), "txt.shx", "hztxt.shx", 2, 1, 0, 0, 0, 0);
    text->init_text_style(&style);
    model.add_tail(text);
    for (MB_Object* o = model.get_head(); o; o = o->next()) static_cast<MB_Drawable*>(o)->build_draw();
    const std::string dxf = export_drawing(drawing, work, "names.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    const std::vector<std::string> entities = lines_starting(report, "entity ");
    ASSERT_EQ(entities.size(), 5u) << joined(report);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(has_line(report, "layer " + written[i] + " color=7 flags=0 linetype=Continuous")) << i;
        EXPECT_EQ(entities[i].rfind("entity LINE layer=" + written[i] + " ", 0), 0u) << entities[i];
    }
    const std::string b255(255, 'b'), s255(255, 's');
    EXPECT_TRUE(has_line(report, "block " + b255 + " base=(0,0,0)")) << joined(report);
    EXPECT_NE(entities[3].find(" block=" + b255 + " "), std::string::npos) << entities[3];
    EXPECT_NE(entities[4].find(" style=" + s255), std::string::npos) << entities[4];
    EXPECT_GT(librecad_ink(dxf, work.path()), 0);
}

// The distance from p to the nearest segment of the run.
double distance_to_run(const std::vector<Qe_Pt>& run, double x, double y)
{
    double best = INFINITY;
    for (std::size_t i = 0; i + 1 < run.size(); ++i) {
        const double ax = run[i].x(), ay = run[i].y(), dx = run[i + 1].x() - ax, dy = run[i + 1].y() - ay;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
}

// Splines given by control points: a clamped one, one whose knots run over a period (the
// control points taken round), both as SPLINEs whose curve in ezdxf is the curve the kernel
// draws, and one the curve library refuses (fewer knots than it needs), as the polygon the
// kernel draws for it.
TEST(Dxf_Splines, ControlPointSplinesAsTheLibraryDrawsThem)
{
    struct Case {
        const char* name;
        std::vector<Qe_Pt> control;
        std::vector<double> knots;
        const char* entity;
    };
    const Case cases[] = {
        {"clamped",
         {{0, 0, 0}, {10, 20, 0}, {20, -5, 0}, {30, 15, 0}, {40, 0, 0}},
         {0, 0, 0, 0, 1, 2},
         "entity SPLINE layer=0 color=7 degree=3 control=5 knots=9 fit=0 fitdev<0.001=True"},
        {"periodic",
         {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
         {0, 1, 2, 3, 4},
         "entity SPLINE layer=0 color=7 degree=3 control=7 knots=11 fit=0 fitdev<0.001=True"},
        {"refused",
         {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
         {0, 1},
         "entity LWPOLYLINE layer=0 color=7 closed=0 const=0 elevation=0 points=(0,0,0,0,0)(10,0,0,0,0)(10,10,0,0,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work_Dir work(std::string("dxf_control_spline_") + c.name);
        MB_Drawing drawing;
        auto* spline = new MB_Bspline(static_cast<int>(c.control.size()), 0);
        for (std::size_t i = 0; i < c.control.size(); ++i) spline->ctlpts().points()[i] = c.control[i];
        spline->create_kont_array(static_cast<unsigned long>(c.knots.size()));
        for (std::size_t i = 0; i < c.knots.size(); ++i) spline->knot()[i] = c.knots[i];
        // The curve the kernel draws, densely: the library's, of the same control points and
        // knots (the display's own tessellation is coarser than the comparison).
        std::vector<Qe_Pt> kernel;
        {
            std::vector<double> flat;
            for (const Qe_Pt& p : c.control) flat.insert(flat.end(), {p.x(), p.y(), 0.0});
            const std::vector<double> ones(c.control.size(), 1.0);
            int status = 0;
            std::unique_ptr<CNURBS> curve(make_control_spline(
                3, static_cast<int>(c.knots.size()), c.knots.data(), static_cast<int>(c.control.size()),
                reinterpret_cast<const double(*)[3]>(flat.data()), ones.data(), status));
            for (int i = 0; curve && i <= 4000; ++i) {
                const double t = curve->start_param() + (curve->end_param() - curve->start_param()) * i / 4000.0;
                Qe_Pt p;
                ASSERT_EQ(curve->point(t, p), 0);
                kernel.push_back(p);
            }
        }
        drawing.object_list().add_tail(spline);
        const std::string dxf = export_drawing(drawing, work, "spline.dxf");
        EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
        const auto report = ezdxf_report(dxf);
        ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
        EXPECT_EQ(joined(lines_starting(report, "entity ")), std::string(c.entity) + "\n");
        EXPECT_TRUE(ogr_report(dxf).size() > 0);
        if (std::string(c.name) == "refused") continue;
        // Every point ezdxf evaluates lies on the library's curve, and every point of that on
        // ezdxf's: the same curve, ends included.
        std::vector<Qe_Pt> reader;
        std::istringstream in(joined(ezdxf_report(dxf, "--spline-points")));
        for (std::string word; in >> word;) {
            double x = 0, y = 0;
            in >> x >> y;
            reader.emplace_back(x, y, 0);
        }
        ASSERT_GE(reader.size(), 10u);
        double worst = 0;
        for (const Qe_Pt& p : reader) worst = std::max(worst, distance_to_run(kernel, p.x(), p.y()));
        for (const Qe_Pt& p : kernel) worst = std::max(worst, distance_to_run(reader, p.x(), p.y()));
        EXPECT_LT(worst, 1e-3);
        EXPECT_GT(librecad_ink(dxf, work.path()), 0);
    }
}

// A hatch's boundary paths say which are outer boundaries (external and outermost, 1 and 16
// beside the polyline's 2): a square with an island holding another square, and a square
// apart, in the order of their loops.
TEST(Dxf_Hatch_Paths, OuterBoundariesAreFlagged)
{
    Work_Dir work("dxf_hatch_paths");
    MB_Drawing drawing;
    auto* hatch = new MB_Hatch;
    const Qe_Pt island[] = {{10, 8, 0}, {25, 8, 0}, {25, 20, 0}, {10, 20, 0}};
    const Qe_Pt outer[] = {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}};
    const Qe_Pt inner[] = {{14, 12, 0}, {20, 12, 0}, {20, 16, 0}, {14, 16, 0}};
    const Qe_Pt apart[] = {{50, 0, 0}, {60, 0, 0}, {60, 10, 0}, {50, 10, 0}};
    for (const Qe_Pt* ring : {island, outer, inner, apart}) hatch->loop_add(new Qe_Loop(ring, 4));
    hatch->get_hatchtype()->name(MB_String("_SOLID"));
    drawing.object_list().add_tail(hatch);
    const std::string dxf = export_drawing(drawing, work, "paths.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    std::vector<dxf_structure::Pair> pairs;
    std::vector<std::string> problems;
    ASSERT_TRUE(dxf_structure::read_pairs(dxf, pairs, problems));
    std::vector<std::string> flags;
    for (const dxf_structure::Pair& p : pairs)
        if (p.code == 92) flags.push_back(p.value);
    EXPECT_EQ(flags, (std::vector<std::string>{"2", "19", "2", "19"}));
    const auto report = ezdxf_report(dxf);
    EXPECT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    EXPECT_GT(librecad_ink(dxf, work.path()), 0);
}

// A pattern hatch in each crossing mode is written as the loops the kernel hatches between, in
// the normal style, which readers fill alike: every loop by parity (mode 0, and any mode the
// kernel does not know), the outer boundary and the island just inside it (the outermost, 1),
// the outer boundary alone (ignoring, 2).
TEST(Dxf_Hatch_Paths, CrossingModesAsTheLoopsTheyHatch)
{
    const std::pair<int, std::vector<std::string>> modes[] = {
        {0, {"19", "2", "2"}}, {1, {"19", "2"}}, {2, {"19"}}, {5, {"19", "2", "2"}}, {-1, {"19", "2", "2"}}};
    for (const auto& [mode, flags] : modes) {
        SCOPED_TRACE(mode);
        Work_Dir work("dxf_hatch_modes_" + std::to_string(mode + 1));
        MB_Drawing drawing;
        auto* hatch = new MB_Hatch;
        const Qe_Pt outer[] = {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}};
        const Qe_Pt island[] = {{10, 8, 0}, {25, 8, 0}, {25, 20, 0}, {10, 20, 0}};
        const Qe_Pt inner[] = {{14, 12, 0}, {20, 12, 0}, {20, 16, 0}, {14, 16, 0}};
        for (const Qe_Pt* ring : {outer, island, inner}) hatch->loop_add(new Qe_Loop(ring, 4));
        hatch->get_hatchtype()->name(MB_String("STRIPES"));
        ASSERT_TRUE(hatch->get_hatchtype()->add_string(MB_String("45, 0,0, 0,2.5")));
        hatch->type(mode);
        hatch->build_draw();
        drawing.object_list().add_tail(hatch);
        const std::string dxf = export_drawing(drawing, work, "modes.dxf");
        std::vector<dxf_structure::Pair> pairs;
        std::vector<std::string> problems;
        ASSERT_TRUE(dxf_structure::read_pairs(dxf, pairs, problems));
        std::vector<std::string> got, styles;
        bool in_hatch = false;
        for (const dxf_structure::Pair& p : pairs) {
            if (p.code == 0) in_hatch = p.value == "HATCH";
            if (in_hatch && p.code == 92) got.push_back(p.value);
            if (in_hatch && p.code == 75) styles.push_back(p.value);
        }
        EXPECT_EQ(got, flags);
        EXPECT_EQ(styles, std::vector<std::string>{"0"});
    }
}

// A multi-line text that switches fonts is one MTEXT with its font codes: its runs' styles,
// which are the text only where MTEXT cannot be, leave no STYLE of their own.
TEST(Dxf_Text_Styles, MultiLineTextsWithAFontSwitchAddNoStyle)
{
    Work_Dir work("dxf_mtext_fonts");
    MB_Drawing drawing;
    auto* m = new MB_Mtext(Qe_Pt(5, 6, 0), "Ab{\\Fxxx;cd}\\Pef");
    m->text_style()->font_lib("txt.shx");
    m->set_base_ht(2);
    m->build_draw();
    drawing.object_list().add_tail(m);
    const std::string dxf = export_drawing(drawing, work, "fonts.dxf");
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    EXPECT_EQ(lines_starting(report, "entity MTEXT").size(), 1u) << joined(report);
    EXPECT_EQ(joined(lines_starting(report, "style ")), "style Standard font=txt bigfont= width=1 oblique=0\n"
                                                        "style txt font=txt.shx bigfont= width=1 oblique=0\n");
}

// Bottom-aligned texts with descenders, turned or not: the kernel puts the bottom of their
// glyphs on the point; the file's base-line point is where a text laid out from its base line
// (the kernel's own left alignment) has its glyphs' bottom on the point.
TEST(Dxf_Text_Placement, BottomAlignedTextsStandWhereTheKernelDrawsThem)
{
    struct Case {
        long alignment;
        double angle;
        int halign;
    };
    const Case cases[] = {{4096, 0, 1}, {8192, 0, 2}, {4096, k_pi / 2, 1}, {8192, k_pi / 6, 2}};
    Work_Dir work("dxf_text_bottom");
    // A font of the test's own, whatever fonts earlier tests left the registry: "A" a square
    // on the base line, "g" a square reaching 3 of its 10 units below it.
    font_test::Font_Folder folder;
    folder.put("descend.shx", shx_writer::shapes_file({"descend", 10, 3, 0},
                                                      {{'A', "", text_test::box_code()},
                                                       {'g', "", {2, 0x3C, 1, 0xA4, 0xA0, 0xAC, 0xA8, 2, 0x34, 0xC0, 0}}}));
    MB_Font_Library* font = g_system_resource.get_fontlib("descend.shx");
    if (!font) font = g_system_resource.load_font("descend.shx");
    ASSERT_NE(font, nullptr);
    MB_Drawing drawing;
    std::vector<MB_Text*> texts;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        MB_Text* text = text_at("AgA", 10.0 * static_cast<double>(i), cases[i].alignment);
        text->edit_text_style()->font_lib(font);
        text->edit_text_style()->angle(cases[i].angle);
        text->build_draw();
        texts.push_back(text);
        drawing.object_list().add_tail(text);
    }
    const std::string dxf = export_drawing(drawing, work, "bottom.dxf");
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    const std::vector<std::string> got = lines_starting(report, "entity TEXT");
    ASSERT_EQ(got.size(), std::size(cases)) << joined(report);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(got[i]);
        EXPECT_NE(got[i].find(" align=" + std::to_string(cases[i].halign) + ",0 "), std::string::npos);
        const std::vector<double> point = values_of(got[i], "point");
        ASSERT_EQ(point.size(), 3u);
        // Laid out from that point on its base line, the glyphs' lowest point across the line
        // is the kernel's aligned text's.
        MB_Text from_base(*texts[i]);
        from_base.edit_text_style()->ali_flag(0);
        from_base.base_pos(Qe_Pt(point[0], point[1], 0));
        from_base.build_draw();
        const double a = cases[i].angle;
        auto lowest = [&](const MB_Text& t) {
            double low = INFINITY;
            const Qe_Rect& r = t.rect();
            for (const Qe_Pt& p : {r.lt(), r.rb(), Qe_Pt(r.lt().x(), r.rb().y(), 0), Qe_Pt(r.rb().x(), r.lt().y(), 0)})
                low = std::min(low, -p.x() * std::sin(a) + p.y() * std::cos(a));
            return low;
        };
        EXPECT_NEAR(lowest(from_base), lowest(*texts[i]), 1e-6);
        // Unturned, the descenders reach under the base line: it stands above the point.
        if (a == 0.0) {
            EXPECT_GT(point[1], texts[i]->base_pos().y() + 0.1);
        }
    }
}

}  // namespace
