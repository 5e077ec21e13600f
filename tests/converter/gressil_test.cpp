// The DXF writer in-process: colours, texts, the group-code writer, and whole drawings read
// back by the structure check, ezdxf and LibreCAD.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "Drakmere.h"
#include "dxf_run.h"
#include "dxf_structure.h"
#include "kernel/text/text_fixture.h"
#include "plugins/gressil/aci.h"
#include "plugins/gressil/dxf_export.h"
#include "plugins/gressil/dxf_mtext.h"
#include "plugins/gressil/dxf_writer.h"
#include "plugins/gressil/raster_files.h"
#include "platform/temp_files.h"
#include "platform/ximage.h"

using namespace converter_test;

namespace {

// The palette as ezdxf knows it (0xRRGGBB by index), read from a reader of our files rather
// than from the table under test; empty when it cannot be had.
std::vector<std::uint32_t> readers_palette()
{
    const std::string out = std::string(CONVERTER_TEST_WORK_DIR) + "/aci_palette.txt";
    fs::create_directories(CONVERTER_TEST_WORK_DIR);
    const std::string cmd = "/usr/bin/python3 -c 'import ezdxf.colors as c; print(*c.DXF_DEFAULT_COLORS[:256])' >" +
                            shell_quote(out);
    std::vector<std::uint32_t> palette;
    if (std::system(cmd.c_str()) != 0) return palette;
    std::istringstream in(read_file(out));
    for (std::uint32_t v; in >> v;) palette.push_back(v);
    return palette;
}

// Every entry, exact or nearest, against the palette a reader draws with: a colour of the
// palette is its first entry that has it; another is the entry nearest by RGB distance, the
// first among equals, with its own colour for group 420; white and the background's colour
// are 7, the contrast colour, exact.
TEST(Aci, ColoursAgainstTheReadersPalette)
{
    const std::vector<std::uint32_t> palette = readers_palette();
    ASSERT_EQ(palette.size(), 256u);
    auto colorref = [](std::uint32_t p) { return rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); };
    auto nearest = [&](std::uint32_t p) {
        int best = 1;
        long best_d = -1;
        for (int i = 1; i < 256; ++i) {
            long d = 0;
            for (int shift : {0, 8, 16}) {
                const long c = static_cast<long>((palette[i] >> shift) & 0xFF) - static_cast<long>((p >> shift) & 0xFF);
                d += c * c;
            }
            if (best_d < 0 || d < best_d) best_d = d, best = i;
        }
        return best;
    };
    const std::uint32_t background = rgb(1, 2, 3);
    for (int i = 1; i < 256; ++i) {
        const std::uint32_t p = palette[i];
        EXPECT_EQ(aci_palette_rgb(i), p) << i;
        const int first = p == 0xFFFFFF ? 7 : static_cast<int>(std::find(palette.begin() + 1, palette.end(), p) - palette.begin());
        const Dxf_Color c = dxf_color_of(colorref(p), background);
        EXPECT_EQ(c.index, first) << i;
        EXPECT_EQ(c.true_color, -1) << i;
    }
    std::mt19937 random(76);
    for (int k = 0; k < 2000; ++k) {
        const std::uint32_t p = random() & 0xFFFFFF;
        if (p == 0xFFFFFF || std::find(palette.begin() + 1, palette.end(), p) != palette.end()) continue;
        const Dxf_Color c = dxf_color_of(colorref(p), background);
        EXPECT_EQ(c.index, nearest(p)) << std::hex << p;
        EXPECT_EQ(c.true_color, static_cast<long>(p)) << std::hex << p;
    }
    // Red is entry 1, not its repeat at 10; white is 7, not 255; black, which entry 0 is not,
    // is 250.
    EXPECT_EQ(aci_from_colorref(rgb(255, 0, 0), background), 1);
    EXPECT_EQ(aci_from_colorref(rgb(255, 255, 255), background), 7);
    EXPECT_EQ(aci_from_colorref(rgb(0, 0, 0), background), 250);
    // The background colour shows as its complement: the contrast colour 7.
    EXPECT_EQ(aci_from_colorref(0, 0), 7);
    EXPECT_EQ(aci_from_colorref(rgb(0, 0, 255), rgb(0, 0, 255)), 7);
    EXPECT_EQ(dxf_color_of(rgb(10, 200, 30), rgb(10, 200, 30)).true_color, -1);
}

TEST(DxfText, EscapesAndNames)
{
    const char16_t lone[] = {u'a', 0xDC00, u'b', 0xD800};
    // Without a code page of the file's own, and in CP936 (GBK) bytes, where only what GBK
    // lacks is escaped.
    const struct {
        std::u16string text;
        const char* plain;
        const char* gbk;
    } cases[] = {
        {u"Ab 1", "Ab 1", "Ab 1"},
        {u"\u4E2D\u6587", "\\U+4E2D\\U+6587", "\xD6\xD0\xCE\xC4"},
        {u"\uAC00\u20AC\u4E2D", "\\U+AC00\\U+20AC\\U+4E2D", "\\U+AC00\\U+20AC\xD6\xD0"},
        // Readers' codes have four digits: beyond them, the replacement character.
        {u"a\U0001F600b", "a\\U+FFFDb", "a\\U+FFFDb"},
        {u"x\ny\tz", "x y z", "x y z"},
        {std::u16string(lone, 4), "a\\U+FFFDb\\U+FFFD", "a\\U+FFFDb\\U+FFFD"},
        // A caret is a character, never the start of a control character.
        {u"caret ^J^", "caret ^ J^ ", "caret ^ J^ "},
        // A backslash that starts the code of one character, as the kernel's texts read it,
        // is that code in the form readers decode (or the character where the code page has
        // it); any other is a backslash to readers.
        {u"\\U+0041\\U+", "\\U+0041\\U+005CU+", "\\U+0041\\U+005CU+"},
        {u"\\u+00e9!", "\\U+00E9!", "\xA8\xA6!"},
        {u"\\u+4e2d\\U+AC00", "\\U+4E2D\\U+AC00", "\xD6\xD0\\U+AC00"},
        {u"\\U+12x4 \\U+12", "\\U+005CU+12x4 \\U+005CU+12", "\\U+005CU+12x4 \\U+005CU+12"},
        {u"\\m+12 \\M+", "\\U+005Cm+12 \\U+005CM+", "\\U+005Cm+12 \\U+005CM+"},
        // Only a backslash readers would take for a code's start is escaped.
        {u"C:\\plan\\", "C:\\plan\\", "C:\\plan\\"},
        {u"\\U1 \\u \\M1 \\P", "\\U1 \\u \\M1 \\P", "\\U1 \\u \\M1 \\P"},
        {u"\\\\U+0041", "\\\\U+0041", "\\\\U+0041"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dxf_escape(c.text.data(), static_cast<int>(c.text.size()), 0), c.plain) << c.plain;
        EXPECT_EQ(dxf_escape(c.text.data(), static_cast<int>(c.text.size()), 936), c.gbk) << c.plain;
    }
    const std::u16string bad = u" a<b>c/d\\e\"f:g;h?i*j|k=l`m^ ";
    EXPECT_EQ(dxf_table_name(bad.data(), static_cast<int>(bad.size()), "x", 0), "_a_b_c_d_e_f_g_h_i_j_k_l_m^_");
    // No backslash in a name: readers refuse one. A character the code page lacks is its code
    // point, beyond U+FFFF too.
    const std::u16string cjk = u"\u5899";
    EXPECT_EQ(dxf_table_name(cjk.data(), 1, "x", 0), "U+5899");
    EXPECT_EQ(dxf_table_name(cjk.data(), 1, "x", 936), "\xC7\xBD");
    const std::u16string coded = u"\u5899\\U+0041\\U+\uAC00\U0001F600";
    EXPECT_EQ(dxf_table_name(coded.data(), static_cast<int>(coded.size()), "x", 0), "U+5899_U+0041_U+U+AC00U+1F600");
    EXPECT_EQ(dxf_table_name(coded.data(), static_cast<int>(coded.size()), "x", 936),
              "\xC7\xBD_U+0041_U+U+AC00U+1F600");
    EXPECT_EQ(dxf_table_name(nullptr, 0, "fallback", 936), "fallback");
    // A kernel name of 8-bit GBK text is its characters, not its byte count of units: the
    // widened text's padding gave names a tail of blanks.
    EXPECT_EQ(dxf_table_name(MB_String("\xCE\xC4\xD7\xD6"), "x", 936), "\xCE\xC4\xD7\xD6");
    EXPECT_EQ(dxf_table_name(MB_String("\xCD\xBC\xB2\xE3"
                                       "1"),
                             "x", 0),
              "U+56FEU+5C421");
    // The file's code page is the kernel's where DXF has a name for it.
    EXPECT_EQ(dxf_code_page_name(dxf_code_page()), "ANSI_936");
    EXPECT_EQ(dxf_code_page_name(0), "ANSI_1252");
}

// A multi-line text's codes as MTEXT's: what the kernel reads as a code keeps it, in a form
// whose meaning in MTEXT is the kernel's (a "}" returns to the text's own colour, font and
// height; heights are absolute); what it takes literally stays literal.
TEST(DxfMtext, KernelCodesAsMtextCodes)
{
    struct Case {
        const char* kernel;
        const char* mtext;
    } cases[] = {
        {R"(Mtext line one\PLine two)", R"(Mtext line one\PLine two)"},
        {R"({\C3;Ab}\Pcd)", R"({\C3;Ab}\Pcd)"},
        // A colour outside a group lasts until the next "}" only.
        {R"(\C1;red{x}own)", R"({\C1;redx}own)"},
        // Heights are the kernel's, absolute; a "}" closes every group open.
        {R"({\C1;a{\H2x;b}c}d)", R"({\C1;a{\H5;b}}cd)"},
        {R"(\H3;a\H0.5x;b)", R"({\H3;a\H1.5;b})"},
        {R"({\H2;a}\H0.5x;b)", R"({\H2;a}{\H1.25;b})"},
        // A font by name keeps its code as written; "\F;" returns to the text's own font.
        {R"(\Fgdt|c0;x\F;y)", R"({\Fgdt|c0;x\Ftxt.shx;y})"},
        // Codes that change nothing give nothing, and so does a font whose name would open a
        // group in a reader.
        {R"(\C300;a\H;b\Hxyz)", "abyz"},
        {R"(\Fa{b;c)", "c"},
        // Alignment and underlining are kept; one cut short by the end swallows the rest.
        {R"(\A1;x\Ly\A2)", R"(\A1;x\Ly)"},
        // A group of text alone has no braces, which some readers print; one opens before the
        // first code in it.
        {R"(a{bc}d)", "abcd"},
        {R"({a{\C2;b}c}d)", R"(a{\C2;b}cd)"},
        {R"({\Lu}v{w\A1;x})", R"({\Lu}vw{\A1;x})"},
        // Literal braces and backslashes stay literal; MTEXT's own codes that the kernel takes
        // as letters stay codes; other letters lose their backslash; a caret stays a caret.
        {R"(a\{b\}c\\d\Se/f;\zg^h)", R"(a\{b\}c\\d\Se/f;zg^ h)"},
        {R"(\U+4E2D\u+6587\U+AC00)", "\xD6\xD0\xCE\xC4\\U+AC00"},
        {"\xC6\xBD  x", "\xC6\xBD  x"},
    };
    for (const Case& c : cases) EXPECT_EQ(dxf_mtext_content(c.kernel, "txt.shx", 2.5, 936), c.mtext) << c.kernel;
    EXPECT_EQ(dxf_mtext_content("\xC6\xBD\\u+4e2d", "txt.shx", 2.5, 0), R"(\U+5E73\U+4E2D)");
    // A text in a painted copy of a block shows in its entity's colour alone, without the
    // braces of the group its colours were in.
    EXPECT_EQ(dxf_mtext_content(R"({\C1;A\C3;B} \PA)", "txt.shx", 2.5, 0, false), R"(AB \PA)");
    EXPECT_EQ(dxf_mtext_content(R"({\C1;A{\H2;B}}C)", "txt.shx", 2.5, 0, false), R"(A{\H2;B}C)");
    // Strings of codes cut and mixed at random: the groups written always close, none before
    // it opens, each starts with a code, and nothing but ASCII is written.
    std::uint32_t state = 12345;
    const char alphabet[] = "{}\\ACFfHLPSUu+;|x0123456789a ^\xC6\xBD";
    for (int round = 0; round < 2000; ++round) {
        std::string s;
        const int length = static_cast<int>(state % 24);
        for (int i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            s += alphabet[(state >> 16) % (sizeof alphabet - 1)];
        }
        state = state * 1664525u + 1013904223u;
        const std::string out = dxf_mtext_content(s, "txt.shx", 2.5, 0);
        int depth = 0;
        bool sound = true;
        for (std::size_t i = 0; i < out.size(); ++i) {
            sound = sound && static_cast<unsigned char>(out[i]) >= 0x20 && static_cast<unsigned char>(out[i]) < 0x7F;
            if (out[i] == '\\') ++i;  // an escaped character or a code's letter
            else if (out[i] == '{') sound = sound && ++depth > 0 && i + 1 < out.size() && out[i + 1] == '\\';
            else if (out[i] == '}') sound = sound && --depth >= 0;
        }
        EXPECT_TRUE(sound && depth == 0) << s << " -> " << out;
    }
    // Tolerance frames: rows as "^J", the kernel's own codes as they are.
    EXPECT_EQ(dxf_tolerance_content("{\\Fgdt;j}%%v0.05%%vA\nB%%v\xC6\xBD", 936), "{\\Fgdt;j}%%v0.05%%vA^JB%%v\xC6\xBD");
}

// A drawable of no DXF kind, shown by the display node it is given.
class Shape : public MB_Geom {
public:
    MB_ID object_id() const override { return ID_POINT_SET; }
    MB_Result serialize(MB_File_IO&) override { return MB_Result::Success; }
    MB_Result materialize(const MB_Opcode&, MB_File_IO&) override { return MB_Result::Success; }
    MB_Result process(MB_File_IO&) override { return MB_Result::Success; }
    void node(MB_Draw_Node* n) { draw_node(n); }
};

// A ray and a construction line, which the kernel never draws, are not in the file either (a
// reader would draw them across the whole view), and are no loss; the line beside them is.
TEST(DxfExport, RaysAndConstructionLinesAreNotDrawn)
{
    Work_Dir work("dxf_rays");
    MB_Drawing drawing;
    drawing.object_list().add_tail(new MB_Ray(Qe_Pt(1, 2, 0), Qe_Pt(4, 6, 0)));
    drawing.object_list().add_tail(new MB_Xline(Qe_Pt(-3, 1, 2), Qe_Pt(-3, -4, 2)));
    drawing.object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(5, 5, 0)));
    for (MB_Object* o = drawing.object_list().get_head(); o; o = o->next()) static_cast<MB_Drawable*>(o)->build_draw();
    std::string unwritten;
    const std::string dxf = export_drawing(drawing, work, "rays.dxf", false, &unwritten);
    EXPECT_EQ(unwritten, "");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    EXPECT_EQ(joined(lines_starting(report, "entity ")), "entity LINE layer=0 color=7 start=(0,0,0) end=(5,5,0)\n");
    EXPECT_TRUE(has_line(report, "extents min=(0,0,0) max=(5,5,0)")) << joined(report);
}

TEST(DxfExport, DrawablesOfNoDxfKindAreWrittenAsTheirDisplayRuns)
{
    Work_Dir work("dxf_fallback");
    MB_Drawing drawing;
    auto* layer = new MB_Layer(MB_String("shapes"));
    layer->visibility(true);
    layer->color(rgb(255, 0, 0));
    drawing.layer_list().add_tail(layer);

    // Two runs of a dashed line node.
    auto* dashed = new Shape;
    dashed->general().layer(layer);
    dashed->general().color(rgb(0, 0, 255));
    {
        auto* node = new MB_Draw_Lines_Sets(rgb(0, 0, 255), dashed);
        const mb_ulong counts[] = {2, 3};
        const Qe_Pt pts[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
        ASSERT_TRUE(node->init(2, counts, pts));
        dashed->node(node);
    }
    drawing.object_list().add_tail(dashed);
    // A filled polygon under a transform node inside a group node.
    auto* moved = new Shape;
    moved->general().color(rgb(0, 255, 0));
    {
        const Qe_Pt square[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        auto* solid = new MB_Draw_Solid(const_cast<Qe_Pt*>(square), 4, 0, moved);
        Qe_Tran shift = translate_transf(Qe_Vec(10, 20, 0));
        auto* group = new MB_Draw_Nodes;
        group->node_list().add(new MB_Draw_Trans(shift, solid, 0, moved));
        moved->node(group);
        // The transform node does not own its child: the test keeps it alive.
        static std::unique_ptr<MB_Draw_Solid> keep;
        keep.reset(solid);
    }
    drawing.object_list().add_tail(moved);
    // A curve without a node: its edge points; and a single point.
    auto* edge = new Shape;
    edge->general().color(rgb(255, 255, 255));
    const Qe_Pt edge_pts[] = {{5, 5, 0}, {6, 7, 0}, {7, 5, 0}};
    edge->edge().init(3, edge_pts);
    drawing.object_list().add_tail(edge);
    auto* dot = new Shape;
    dot->general().color(rgb(255, 255, 255));
    const Qe_Pt dot_pt[] = {{-1, -2, 0}};
    dot->edge().init(1, dot_pt);
    drawing.object_list().add_tail(dot);

    const std::string dxf = export_drawing(drawing, work, "fallback.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    EXPECT_EQ(joined(lines_starting(report, "entity ")),
              "entity LWPOLYLINE layer=shapes color=5 closed=0 const=0 elevation=0 points=(0,0,0,0,0)(1,0,0,0,0)\n"
              "entity LWPOLYLINE layer=shapes color=5 closed=0 const=0 elevation=0 "
              "points=(2,0,0,0,0)(3,1,0,0,0)(4,0,0,0,0)\n"
              "entity LWPOLYLINE layer=0 color=3 closed=1 const=0 elevation=0 "
              "points=(10,20,0,0,0)(11,20,0,0,0)(11,21,0,0,0)(10,21,0,0,0)\n"
              "entity LWPOLYLINE layer=0 color=7 closed=0 const=0 elevation=0 points=(5,5,0,0,0)(6,7,0,0,0)(7,5,0,0,0)\n"
              "entity POINT layer=0 color=7 at=(-1,-2,0)\n");
    EXPECT_TRUE(has_line(report, "layer shapes color=1 flags=0 linetype=Continuous")) << joined(report);
}

// Multi-line texts as MTEXT, each with its codes; MTEXT has no mirror, so a mirrored text
// reads as written. One whose own height is no height cannot be MTEXT: it goes out run by run,
// TEXT where the kernel set each run (spaces and line feeds give nothing). Values out of DXF's
// ranges are written as the kernel lays them out, or brought into range, without a reader's fix.
TEST(DxfExport, MultiLineTextsAsMtext)
{
    Work_Dir work("dxf_mtext");
    text_test::Box_Fonts fonts;
    MB_Drawing drawing;
    auto make = [&](const Qe_Pt& at, bool mirrored, double height, const char* string) {
        auto* m = new MB_Mtext(at, string);  // box.shx draws only "A"
        m->text_style()->font_lib(fonts.lib("box.shx"));
        m->set_base_ht(height);
        m->backword(mirrored);
        m->general().color(rgb(0, 0, 255));
        m->build_draw();
        drawing.object_list().add_tail(m);
        return m;
    };
    make(Qe_Pt(0, 0, 0), false, 2, "{\\C1;A} \\PA");
    make(Qe_Pt(10, 20, 0), true, 2, "{\\C1;A} \\PA");
    MB_Mtext* flat = make(Qe_Pt(30, 0, 0), false, 0, "{\\C1;\\H2;A} \\P\\H2;A");
    std::vector<MB_Text*> runs;
    std::vector<MB_Line*> lines;
    ASSERT_TRUE(mb_text_parts(*flat, runs, lines));
    ASSERT_EQ(runs.size(), 2u);
    // Values DXF has no room for: the attachment point the kernel lays out as top left, the
    // drawing direction by the style, the line spacing factor within DXF's range.
    MB_Mtext* odd = make(Qe_Pt(50, 0, 0), false, 2, "A");
    odd->set_attachpt(12);
    odd->set_drawdir(7);
    odd->set_linespacing_style(3);
    odd->set_linespacing_factor(10);
    // Bottom right: the kernel hangs it from its box height above the point, here none, and
    // readers from the top at that line. Middle centre, from half its box height.
    make(Qe_Pt(70, 0, 0), false, 2, "A")->set_attachpt(9);
    MB_Mtext* middle = make(Qe_Pt(90, 0, 0), false, 2, "A");
    middle->set_attachpt(5);
    middle->set_boxht(3);
    const std::string dxf = export_drawing(drawing, work, "mtext.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    EXPECT_TRUE(has_line(report, "style box font=box.shx bigfont= width=1 oblique=0")) << joined(report);
    const std::string mtext = " height=2 width=0 attach=1 flow=5 rotation=0 spacing=1,1 style=box "
                              "text={\\C1;A} \\PA plain=A |A\n";
    std::string want = "entity MTEXT layer=0 color=5 at=(0,0,0)" + mtext + "entity MTEXT layer=0 color=5 at=(10,20,0)" + mtext;
    for (std::size_t i = 0; i < runs.size(); ++i)
        want += "entity TEXT layer=0 color=" + std::string(i == 0 ? "1" : "5") + " at=(30," +
                r6(runs[i]->base_pos().y()) + ",0) height=2 text=A rotation=0 width=1 oblique=0 style=box\n";
    want += "entity MTEXT layer=0 color=5 at=(50,0,0) height=2 width=0 attach=1 flow=5 rotation=0 spacing=1,4 "
            "style=box text=A plain=A\n";
    want += "entity MTEXT layer=0 color=5 at=(70,0,0) height=2 width=0 attach=3 flow=5 rotation=0 spacing=1,1 "
            "style=box text=A plain=A\n";
    want += "entity MTEXT layer=0 color=5 at=(90,1.5,0) height=2 width=0 attach=2 flow=5 rotation=0 spacing=1,1 "
            "style=box text=A plain=A\n";
    EXPECT_EQ(joined(lines_starting(report, "entity ")), want);
    EXPECT_GT(librecad_ink(dxf, work.path()), 0);
}

// A text fitted into a frame: DXF's fitted text between the ends of the frame's base line at
// the frame's height, turned along it, without the slant, mirror or vertical layout its style
// has (the kernel's fitted layout has none of them); a frame without length goes out as the
// text's outline.
TEST(DxfExport, FittedTextsAlongTheirFrames)
{
    Work_Dir work("dxf_fitted");
    text_test::Box_Fonts fonts;
    MB_Drawing drawing;
    auto make = [&](const Qe_Pt& p0, const Qe_Pt& p1, const Qe_Pt& p3) {
        auto* text = new MB_Text(p0, MB_String("AA"));
        text->edit_text_style()->font_lib(fonts.lib("box.shx"));
        text->edit_text_style()->height(3);
        text->edit_text_style()->width_scale(1);
        text->edit_text_style()->oblique_angle(0.3);
        text->edit_text_style()->font_style(MB_Text_Style::Vertical | MB_Text_Style::Mirror_Across_Direction);
        text->bound_pts(p0, p1, p1 + (p3 - p0), p3);
        text->build_draw();
        drawing.object_list().add_tail(text);
    };
    make(Qe_Pt(1, 1, 0), Qe_Pt(9, 7, 0), Qe_Pt(-2, 5, 0));
    make(Qe_Pt(20, 0, 0), Qe_Pt(20, 0, 0), Qe_Pt(20, 2, 0));
    const std::string dxf = export_drawing(drawing, work, "fitted.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    EXPECT_TRUE(has_line(report, "style box font=box.shx bigfont= width=1 oblique=0")) << joined(report);
    const std::vector<std::string> got = lines_starting(report, "entity ");
    ASSERT_GE(got.size(), 2u) << joined(report);
    EXPECT_EQ(got[0], "entity TEXT layer=0 color=7 at=(1,1,0) height=5 text=AA rotation=36.869898 width=1 oblique=0 "
                      "style=box align=5,0 point=(9,7,0)");
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].rfind("entity LWPOLYLINE", 0), 0u) << got[i];
    EXPECT_GT(librecad_ink(dxf, work.path()), 0);
}

// DXF counts a mesh's vertices in 16 bits: a mesh of more than 32767 vertices a side goes out
// as the runs the kernel draws, not as a POLYLINE mesh whose counts a reader would misread.
TEST(DxfExport, MeshesBeyondDxfCountsAsTheirRuns)
{
    Work_Dir work("dxf_big_mesh");
    MB_Drawing drawing;
    constexpr int n = 32768;
    auto* mesh = new MB_Polygon_Mesh(2, n, 0, 0);
    for (int i = 0; i < 2 * n; ++i) {
        Qe_Pt p(i % n, i / n, 0);
        mesh->add_point(p, i);
    }
    drawing.object_list().add_tail(mesh);
    const std::string dxf = export_drawing(drawing, work, "mesh.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    // The entities of the file by kind, counted from its pairs.
    std::vector<dxf_structure::Pair> pairs;
    std::vector<std::string> problems;
    ASSERT_TRUE(dxf_structure::read_pairs(dxf, pairs, problems)) << joined(problems);
    std::map<std::string, int> kinds;
    bool in_entities = false;
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
        if (pairs[i].code != 0) continue;
        if (pairs[i].value == "SECTION") in_entities = pairs[i + 1].code == 2 && pairs[i + 1].value == "ENTITIES";
        else if (pairs[i].value == "ENDSEC") in_entities = false;
        else if (in_entities) ++kinds[pairs[i].value];
    }
    // Two rows and a column for every vertex of a row.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"LWPOLYLINE", 2 + n}}));
}

TEST(DxfExport, LayersLineTypesAndBlocks)
{
    Work_Dir work("dxf_tables");
    MB_Drawing drawing;
    auto* dashed = new MB_Line_Type;
    ASSERT_TRUE(dashed->init_dec("DASHED,Dashed __ __ __"));
    ASSERT_TRUE(dashed->init_data("A,0.5,-0.25,0,-0.25"));
    drawing.line_type_list().add_tail(dashed);
    struct Layer_Case {
        const char16_t* name;
        std::uint32_t colour;
        bool on, frozen, locked;
        const char* line;
    } layers[] = {
        {u"walls", rgb(255, 0, 0), true, false, false, "layer walls color=1 flags=0 linetype=DASHED"},
        {u"hidden", rgb(0, 255, 0), false, false, false, "layer hidden color=-3 flags=0 linetype=Continuous"},
        {u"ice", rgb(0, 0, 255), true, true, false, "layer ice color=5 flags=1 linetype=Continuous"},
        {u"safe", rgb(255, 255, 255), true, false, true, "layer safe color=7 flags=4 linetype=Continuous"},
        {u"WALLS", rgb(255, 255, 0), true, false, false, "layer WALLS_2 color=2 flags=0 linetype=Continuous"},
        // In the file's code page, which ezdxf decodes.
        {u"\u5899", rgb(0, 255, 255), true, false, false, "layer \u5899 color=4 flags=0 linetype=Continuous"},
        // GBK 81 41 and 81 61: names whose trail bytes differ as 'A' and 'a' do, two names.
        {u"\u4e04", rgb(255, 0, 0), true, false, false, "layer \u4e04 color=1 flags=0 linetype=Continuous"},
        {u"\u4e64", rgb(255, 0, 0), true, false, false, "layer \u4e64 color=1 flags=0 linetype=Continuous"},
        {u"0", rgb(255, 0, 255), true, false, false, "layer 0 color=6 flags=0 linetype=Continuous"},
    };
    for (const Layer_Case& c : layers) {
        auto* layer = new MB_Layer(MB_String(c.name));
        layer->visibility(c.on);
        layer->freeze(c.frozen);
        layer->lock(c.locked);
        layer->color(c.colour);
        if (std::u16string(c.name) == u"walls") layer->line_type(dashed);
        drawing.layer_list().add_tail(layer);
    }
    auto* block = new MB_Block(Qe_Pt(1, 1, 0), MB_String("door"), MB_String("a door"));
    auto* member = new Shape;
    const Qe_Pt member_pts[] = {{1, 1, 0}, {2, 2, 0}};
    member->edge().init(2, member_pts);
    member->general().line_type(dashed);
    block->object_list().add_tail(member);
    drawing.block_list().add_tail(block);
    for (double x : {0.0, 10.0}) {
        auto* insert = new MB_Insert(Qe_Pt(x, 5, 0), std::numbers::pi / 2, 2, -1, 0);
        insert->block(block);
        drawing.object_list().add_tail(insert);
    }

    const std::string dxf = export_drawing(drawing, work, "tables.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    for (const Layer_Case& c : layers) EXPECT_TRUE(has_line(report, c.line)) << c.line << "\n" << joined(report);
    EXPECT_TRUE(has_line(report, "linetype DASHED pattern=[0.5,-0.25,0,-0.25]")) << joined(report);
    EXPECT_TRUE(has_line(report, "block door base=(1,1,0)")) << joined(report);
    EXPECT_TRUE(has_line(report, "member door LWPOLYLINE layer=0 color=7 linetype=DASHED closed=0 const=0 "
                                 "elevation=0 points=(1,1,0,0,0)(2,2,0,0,0)"))
        << joined(report);
    EXPECT_EQ(joined(lines_starting(report, "entity ")),
              "entity INSERT layer=0 color=7 block=door at=(0,5,0) scale=2,-1,1 rotation=90\n"
              "entity INSERT layer=0 color=7 block=door at=(10,5,0) scale=2,-1,1 rotation=90\n");
    EXPECT_GT(librecad_ink(dxf, work.path()), 0);
}

// Each entity's head names its own layer, colour and owner, however its neighbours' differ
// or repeat them: runs of alike entities, a change of each in turn, a block's members between
// model-space entities.
TEST(DxfExport, EntityHeadsFollowEachEntitysLayerColourAndOwner)
{
    Work_Dir work("dxf_heads");
    MB_Drawing drawing;
    auto* walls = new MB_Layer(MB_String("walls"));
    auto* ice = new MB_Layer(MB_String("ice"));
    drawing.layer_list().add_tail(walls);
    drawing.layer_list().add_tail(ice);
    auto line = [](double x, MB_Layer* layer, std::uint32_t colour) {
        auto* l = new MB_Line(Qe_Pt(x, 0, 0), Qe_Pt(x, 1, 0));
        l->general().layer(layer);
        l->general().color(colour);
        return l;
    };
    const std::uint32_t red = rgb(255, 0, 0), blue = rgb(0, 0, 255), odd = rgb(12, 34, 56);
    auto* block = new MB_Block(Qe_Pt(0, 0, 0), MB_String("post"), MB_String(""));
    block->object_list().add_tail(line(100, ice, red));
    block->object_list().add_tail(line(101, walls, odd));
    drawing.block_list().add_tail(block);
    MB_Object_List& list = drawing.object_list();
    list.add_tail(line(1, walls, red));
    list.add_tail(line(2, walls, red));
    list.add_tail(line(3, ice, red));
    list.add_tail(line(4, ice, blue));
    list.add_tail(line(5, walls, odd));
    list.add_tail(line(6, nullptr, odd));
    auto* insert = new MB_Insert(Qe_Pt(0, 0, 0), 0, 1, 1, 0);
    insert->block(block);
    list.add_tail(insert);
    list.add_tail(line(7, walls, red));

    const std::string dxf = export_drawing(drawing, work, "heads.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    EXPECT_EQ(joined(lines_starting(report, "entity ")),
              "entity LINE layer=walls color=1 start=(1,0,0) end=(1,1,0)\n"
              "entity LINE layer=walls color=1 start=(2,0,0) end=(2,1,0)\n"
              "entity LINE layer=ice color=1 start=(3,0,0) end=(3,1,0)\n"
              "entity LINE layer=ice color=5 start=(4,0,0) end=(4,1,0)\n"
              "entity LINE layer=walls color=138 rgb=0C2238 start=(5,0,0) end=(5,1,0)\n"
              "entity LINE layer=0 color=138 rgb=0C2238 start=(6,0,0) end=(6,1,0)\n"
              "entity INSERT layer=0 color=7 block=post at=(0,0,0) scale=1,1,1 rotation=0\n"
              "entity LINE layer=walls color=1 start=(7,0,0) end=(7,1,0)\n");
    EXPECT_TRUE(has_line(report, "member post LINE layer=ice color=1 start=(100,0,0) end=(100,1,0)")) << joined(report);
    EXPECT_TRUE(has_line(report, "member post LINE layer=walls color=138 rgb=0C2238 start=(101,0,0) end=(101,1,0)"))
        << joined(report);
}

}  // namespace


// Texts laid along arcs and paths: every run as a TEXT where it stands, turned as it is. A
// tolerance frame as TOLERANCE, turned by its angle.
TEST(DxfExport, ArcAndPathTextsAsTheirRunsAndFramesAsTolerance)
{
    g_system_resource.free();
    ASSERT_TRUE(g_system_resource.init_dir());
    Work_Dir work("dxf_aligned");
    MB_Operation op;
    ASSERT_TRUE(op.create_drawing("aligned"));
    MB_Drawing& drawing = *op.drawing();
    auto* arc = new MB_Arc_Text(Qe_Pt(5, 5, 0), 0.2, 2.5, 10.0, "", "AB");
    arc->height(2.0);
    auto* path = new MB_Trace_Text();
    const Qe_Pt pts[] = {{0, -20, 0}, {30, -20, 0}, {30, 0, 0}};
    path->pt_set(Qe_Pt_Set(3, pts));
    path->str("PQ");
    path->height(2.0);
    auto* frame = new MB_Tolerance(Qe_Pt(0, -40, 0), "A%%vB");
    frame->set_height(2.0);
    frame->angle(0.25);
    std::vector<std::string> want;
    for (MB_Drawable* d : std::initializer_list<MB_Drawable*>{arc, path}) {
        d->general().color(rgb(255, 0, 0));
        d->build_draw();
        drawing.object_list().add_tail(d);
        std::vector<MB_Text*> runs;
        std::vector<MB_Line*> lines;
        ASSERT_TRUE(mb_text_parts(*d, runs, lines));
        for (MB_Text* run : runs) {
            const Qe_Pt& p = run->base_pos();
            want.push_back("entity TEXT layer=0 color=1 at=(" + r6(p.x()) + "," + r6(p.y()) + "," + r6(p.z()) +
                           ") height=2 text=" + run->string().ascii() +
                           " rotation=" + r6(run->text_style()->angle() * 180.0 / 3.14159265358979323846));
        }
    }
    ASSERT_EQ(want.size(), 2u + 2u);
    frame->general().color(rgb(255, 0, 0));
    frame->build_draw();
    drawing.object_list().add_tail(frame);
    want.push_back("entity TOLERANCE layer=0 color=1 at=(0,-40,0) text=A%%vB direction=(0.968912,0.247404,0) "
                   "dimstyle=Standard dimtxt=2");

    const std::string dxf = export_drawing(drawing, work, "aligned.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    const std::vector<std::string> got = lines_starting(report, "entity ");
    ASSERT_EQ(got.size(), want.size()) << joined(report);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i].rfind(want[i], 0), 0u) << got[i] << "\n" << want[i];
}

// A tolerance frame through the whole road: saved, read back by the import library, built,
// and written as TOLERANCE, with text explosion as without it.
TEST(DxfExport, ToleranceFrameThroughTheRoad)
{
    g_system_resource.free();
    ASSERT_TRUE(g_system_resource.init_dir());
    Work_Dir work("dxf_tolerance_road");
    const std::string source = work / "frame.vkt";
    {
        MB_Operation op;
        ASSERT_TRUE(op.create_drawing("frame"));
        auto* frame = new MB_Tolerance(Qe_Pt(3, 4, 0), "{\\Fgdt;j}%%v0.05%%vA\nB%%v");
        frame->set_height(2.5);
        frame->general().color(rgb(255, 0, 0));
        frame->build_draw();
        op.drawing()->object_list().add_tail(frame);
        ASSERT_TRUE(op.save_jxb(source.c_str()));
    }
    for (const bool explode : {false, true}) {
        SCOPED_TRACE(explode ? "exploded" : "texts");
        const std::string dxf = work / (explode ? "exploded.dxf" : "texts.dxf");
        const std::string cmd = "env -u PLATFORM_KERNEL_DIR " + shell_quote(PLOTWANE_BIN) +
                                (explode ? " " : " --no-explode-text ") + shell_quote(source) + " " +
                                shell_quote(dxf) + " >out.txt 2>err.txt </dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(work.path() / "err.txt");
        EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
        const auto report = ezdxf_report(dxf);
        ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
        const std::vector<std::string> got = lines_starting(report, "entity ");
        EXPECT_EQ(joined(got), "entity TOLERANCE layer=0 color=1 at=(3,4,0) text={\\Fgdt;j}%%v0.05%%vA^JB%%v "
                               "direction=(1,0,0) dimstyle=Standard dimtxt=2.5\n");
    }
}

// A group is written as its members, each in its own form, nested groups included, and as a
// GROUP of them, a nested group's members in both.
TEST(DxfExport, GroupsAsTheirMembers)
{
    Work_Dir work("dxf_group");
    MB_Drawing drawing;
    auto* group = new MB_Group;
    group->object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(5, 0, 0)));
    auto* inner = new MB_Group;
    inner->object_list().add_tail(new MB_Circle(Qe_Pt(1, 1, 0), 2));
    group->object_list().add_tail(inner);
    group->object_list().add_tail(new MB_Arc(Qe_Pt(0, 0, 0), 3, 0, std::numbers::pi / 2));
    group->build_draw();
    drawing.object_list().add_tail(group);
    const std::string dxf = export_drawing(drawing, work, "group.dxf");
    EXPECT_EQ(dxf_structure::check(dxf), std::vector<std::string>{});
    const auto report = ezdxf_report(dxf);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    EXPECT_EQ(joined(lines_starting(report, "entity ")),
              "entity LINE layer=0 color=7 start=(0,0,0) end=(5,0,0)\n"
              "entity CIRCLE layer=0 color=7 center=(1,1,0) radius=2\n"
              "entity ARC layer=0 color=7 center=(0,0,0) radius=3 angles=0,90\n");
    EXPECT_EQ(joined(lines_starting(report, "group ")), "group *A1 unnamed=1 members=ARC,CIRCLE,LINE\n"
                                                        "group *A2 unnamed=1 members=CIRCLE\n");
}

// What cannot be written is counted once per drawable, by its kind, in the order met: a
// group's members count for themselves, a text along a path for its runs, and a drawable that
// shows nothing by its nature (an empty hatch, a multi-line) is no loss.
TEST(DxfExport, UnwrittenDrawablesAreCountedByKind)
{
    Work_Dir work("dxf_unwritten");
    MB_Drawing drawing;
    auto& list = drawing.object_list();
    list.add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(1, 1, 0)));
    list.add_tail(new MB_Line(Qe_Pt(NAN, 0, 0), Qe_Pt(1, 1, 0)));
    auto* group = new MB_Group;
    group->object_list().add_tail(new MB_Circle(Qe_Pt(1, 1, 0), 2));
    group->object_list().add_tail(new MB_Line(Qe_Pt(0, INFINITY, 0), Qe_Pt(1, 1, 0)));
    list.add_tail(group);
    auto* far_hatch = new MB_Hatch;
    const Qe_Pt far[] = {{0, 0, 0}, {NAN, 0, 0}, {1, NAN, 0}};
    far_hatch->loop_add(new Qe_Loop(far, 3));
    list.add_tail(far_hatch);
    list.add_tail(new MB_Hatch);  // no loop: nothing to draw
    auto* insert = new MB_Insert(Qe_Pt(NAN, 0, 0), 0, 1, 1, 0);
    list.add_tail(insert);
    list.add_tail(new MB_Polyline);  // no vertex: neither form writes anything
    for (MB_Object* o = list.get_head(); o; o = o->next()) static_cast<MB_Drawable*>(o)->build_draw();

    const std::string path = work / "unwritten.dxf";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::string unwritten;
    {
        Dxf_Writer w(f);
        Dxf_Exporter exporter(drawing, w, 0);
        EXPECT_TRUE(exporter.write());
        unwritten = exporter.unwritten_report();
    }
    std::fclose(f);
    EXPECT_EQ(unwritten, "5 entities not written: line x 2, hatch x 1, block reference x 1, polyline x 1");
    // The file's own handles, not a reader's that drops what it cannot find: the GROUP names
    // only members the file holds.
    EXPECT_EQ(dxf_structure::check(path), std::vector<std::string>{});
    const auto report = ezdxf_report(path);
    ASSERT_TRUE(has_line(report, "audit errors=0 fixes=0")) << joined(report);
    // The group holds what was written of it.
    EXPECT_TRUE(has_line(report, "group *A1 unnamed=1 members=CIRCLE")) << joined(report);
    EXPECT_EQ(joined(lines_starting(report, "entity ")),
              "entity LINE layer=0 color=7 start=(0,0,0) end=(1,1,0)\n"
              "entity CIRCLE layer=0 color=7 center=(1,1,0) radius=2\n");

    // Nothing lost: no report.
    MB_Drawing plain;
    plain.object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(1, 1, 0)));
    std::FILE* g = std::fopen((work / "plain.dxf").c_str(), "w");
    ASSERT_NE(g, nullptr);
    Dxf_Writer w(g);
    Dxf_Exporter exporter(plain, w, 0);
    EXPECT_TRUE(exporter.write());
    EXPECT_EQ(exporter.unwritten_report(), "");
    std::fclose(g);
}
