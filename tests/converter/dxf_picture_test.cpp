// The same picture: a drawing the kernel pictures with export_image, written as DXF and
// rendered by ezdxf's drawing add-on, shows the same ink in the same colours. Covers block
// references (nested, turned, scaled, their members in colours of their own, or in the
// reference's where its display flag asks for it) and dimensions of every kind in their styles'
// three colours.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Drakmere.h"
#include "common/image_readers.h"
#include "dxf_run.h"
#include "platform/window.h"

using namespace converter_test;

namespace {

constexpr COLORREF k_white = RGB(255, 255, 255);
constexpr COLORREF k_painted = RGB(160, 80, 0);

// ezdxf's rendering of the file over the world rectangle, at the given pixel size; false
// when matplotlib or ezdxf could not make it.
bool ezdxf_picture(const std::string& dxf, const std::string& png, const Qe_Rect& area, int w, int h)
{
    char rect[200];
    std::snprintf(rect, sizeof rect, "%.17g %.17g %.17g %.17g %d %d", area.lt().x(), area.rb().y(), area.rb().x(),
                  area.lt().y(), w, h);
    // matplotlib keeps its settings under the build folder, as for dxf_check.py.
    const std::string cmd = "MPLCONFIGDIR=" + shell_quote(CONVERTER_TEST_WORK_DIR "/matplotlib") +
                            " /usr/bin/python3 " + shell_quote(CONVERTER_TEST_SOURCE_DIR "/dxf_render.py") + " " +
                            shell_quote(dxf) + " " + shell_quote(png) + " " + rect + " >" + shell_quote(png + ".log") +
                            " 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Per colour of ink: how many of one picture's pixels of it have a pixel of the same colour
// in the other within reach.
struct Ink_Match {
    long pixels = 0;
    long matched = 0;
};

std::map<COLORREF, Ink_Match> match_ink(const Rgb_Image& from, const Rgb_Image& to, int reach)
{
    std::map<COLORREF, Ink_Match> out;
    for (int y = 0; y < from.height; ++y)
        for (int x = 0; x < from.width; ++x) {
            const COLORREF c = from.at(x, y);
            if (c == k_white) continue;
            Ink_Match& m = out[c];
            ++m.pixels;
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < to.width && v < to.height && to.at(u, v) == c;
                }
            m.matched += found;
        }
    return out;
}

std::string hex(COLORREF c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06lX", static_cast<unsigned long>(c));
    return buf;
}

MB_Block* add_block(MB_Drawing& d, const char* name)
{
    auto* b = new MB_Block(Qe_Pt(), MB_String(name), MB_String("d"));
    d.block_list().add_tail(b);
    return b;
}

template <class T>
T* coloured(T* d, COLORREF c)
{
    d->general().color(static_cast<long>(c));
    return d;
}

MB_Dimension* dimension(MB_Drawing& drawing, unsigned char kind, const std::vector<Qe_Pt>& pts, bool default_colours)
{
    auto* d = new MB_Dimension;
    d->flag(kind);
    d->dim_pt2(pts[0]);
    d->dim_pt3(pts[1]);
    d->dim_pt4(pts[2]);
    d->definition_pt(pts[3]);
    d->arcdef_pt(pts[4]);
    d->text_mid(pts[5]);
    MB_Dim_Style& s = d->dim_style();
    if (!default_colours) {
        s.color()[0] = static_cast<long>(RGB(0, 160, 0));
        s.color()[1] = static_cast<long>(RGB(0, 0, 255));
        s.color()[2] = static_cast<long>(RGB(255, 0, 0));
    }
    s.real_val()[1] = 2.0;
    s.real_val()[5] = 1.0;
    s.real_val()[6] = 1.0;
    s.real_val()[7] = 0.8;
    s.text_style().height(3.0);
    // The dimension's own colour is none of its parts'.
    d->general().color(static_cast<long>(RGB(255, 0, 255)));
    d->build_draw();
    drawing.add_object(d);
    return d;
}

// Block references and dimensions: the kernel's picture and ezdxf's of the written file agree
// pixel for pixel within 3 pixels, colour for colour.
TEST(DxfPicture, ReferencesAndDimensionsLookAlike)
{
    Work_Dir work("dxf_picture");
    g_system_resource.free();
    ASSERT_TRUE(g_system_resource.init_dir());
    HWND wnd = platform_create_window(200, 100);
    {
        MB_Operation op;
        auto* drawing = new MB_Drawing;
        op.init(wnd, drawing);

        // A block of members in their own colours, holding a reference to another.
        MB_Block* inner = add_block(*drawing, "inner");
        inner->object_list().add_tail(coloured(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(8, 0, 0)), RGB(128, 0, 128)));
        inner->object_list().add_tail(coloured(new MB_Circle(Qe_Pt(4, 3, 0), 2.0), RGB(0, 128, 128)));
        inner->build_draw();
        MB_Block* outer = add_block(*drawing, "outer");
        outer->object_list().add_tail(coloured(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(12, 0, 0)), RGB(255, 0, 0)));
        outer->object_list().add_tail(coloured(new MB_Arc(Qe_Pt(6, 0, 0), 6.0, 0.0, M_PI), RGB(0, 0, 255)));
        outer->object_list().add_tail(
            coloured(new MB_Solid(Qe_Pt(1, 1, 0), Qe_Pt(4, 1, 0), Qe_Pt(1, 3, 0), Qe_Pt(4, 3, 0)), RGB(255, 128, 0)));
        auto* nested = coloured(new MB_Insert(Qe_Pt(2, -10, 0), 0.0, 1, 1, 1), RGB(0, 200, 0));
        nested->block(inner);
        outer->object_list().add_tail(nested);
        outer->build_draw();
        for (const auto& [at, angle, scale] :
             {std::tuple{Qe_Pt(5, 45, 0), 0.0, 1.0}, std::tuple{Qe_Pt(40, 40, 0), M_PI / 6, 1.5}}) {
            auto* ref = coloured(new MB_Insert(at, angle, scale, scale, 1), RGB(0, 200, 0));
            ref->block(outer);
            ref->build_draw();
            drawing->add_object(ref);
        }
        // The same block shown in the reference's colour: its members take it, and those of the
        // reference inside, whose flag is clear, keep their own.
        auto* painted = coloured(new MB_Insert(Qe_Pt(68, 48, 0), 0.0, 0.8, 0.8, 1), k_painted);
        painted->block(outer);
        painted->display_flag(true);
        painted->build_draw();
        drawing->add_object(painted);

        // Dimensions of every kind in three style colours, and one in the default style.
        const Qe_Pt o;
        dimension(*drawing, MB_Dimension::Linear, {{5, 5, 0}, {25, 5, 0}, o, {25, 12, 0}, o, {15, 13, 0}}, false);
        dimension(*drawing, MB_Dimension::Aligned, {{35, 5, 0}, {47, 14, 0}, o, {44, 18, 0}, o, {39, 14, 0}}, false);
        dimension(*drawing, MB_Dimension::Angular, {{70, 5, 0}, {55, 5, 0}, {65, 15, 0}, {55, 5, 0}, {64, 8, 0}, o},
                  false);
        dimension(*drawing, MB_Dimension::Diameter, {o, o, {95, 10, 0}, {80, 10, 0}, o, {87, 14, 0}}, false);
        dimension(*drawing, MB_Dimension::Radius, {o, o, {85, 35, 0}, {80, 25, 0}, o, {90, 42, 0}}, false);
        dimension(*drawing, MB_Dimension::Angular_3pt, {{20, 22, 0}, {10, 30, 0}, {10, 20, 0}, {16, 26, 0}, o, o},
                  false);
        dimension(*drawing, MB_Dimension::Linear, {{60, 25, 0}, {75, 25, 0}, o, {75, 30, 0}, o, {67, 31, 0}}, true);

        const Qe_Rect area(Qe_Pt(0, 60, 0), Qe_Pt(100, 0, 0));
        const int height = 300, width = 500;
        const std::string kernel_png = (work.path() / "kernel.png").string();
        Qe_Rect r = area;
        ASSERT_TRUE(op.draw_render()->export_image(const_cast<char*>(kernel_png.c_str()), r, 0, height, 0, k_white, 96));
        const std::string dxf = export_drawing(*drawing, work, "picture.dxf");
        const std::string ezdxf_png = (work.path() / "ezdxf.png").string();
        ASSERT_TRUE(ezdxf_picture(dxf, ezdxf_png, area, width, height)) << read_file(ezdxf_png + ".log");

        Rgb_Image kernel, other;
        ASSERT_TRUE(read_png(kernel_png, kernel));
        ASSERT_TRUE(read_png(ezdxf_png, other));
        ASSERT_EQ(kernel.width, width);
        ASSERT_EQ(other.width, width);
        ASSERT_EQ(other.height, height);
        const auto kernel_ink = match_ink(kernel, other, 3);
        const auto ezdxf_ink = match_ink(other, kernel, 3);
        // Every colour the kernel draws, ezdxf draws where the kernel does, and the other way.
        // (ezdxf marks a zero-length line, the foot of an extension line, with a smoothed dot of
        // a few pixels: colours of fewer than 20 pixels count only in the whole.)
        for (const auto& [what, ink] : {std::pair{"kernel", &kernel_ink}, std::pair{"ezdxf", &ezdxf_ink}}) {
            long all = 0, matched = 0;
            for (const auto& [colour, m] : *ink) {
                all += m.pixels;
                matched += m.matched;
                if (m.pixels < 20) continue;
                SCOPED_TRACE(std::string(what) + " colour " + hex(colour));
                EXPECT_GE(m.matched, m.pixels * 97 / 100) << m.matched << " of " << m.pixels << " matched";
            }
            EXPECT_GE(matched, all * 99 / 100) << what << ": " << matched << " of " << all << " matched";
        }
        // Each picture holds the colours drawn: the members', the painting reference's, the
        // styles' three and the default style's (white on white, drawn black), nothing else of
        // any extent.
        for (COLORREF c : {RGB(128, 0, 128), RGB(0, 128, 128), RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 128, 0),
                           k_painted, RGB(0, 160, 0), RGB(0, 0, 0)}) {
            EXPECT_GT(kernel_ink.count(c) ? kernel_ink.at(c).pixels : 0, 20) << hex(c);
            EXPECT_GT(ezdxf_ink.count(c) ? ezdxf_ink.at(c).pixels : 0, 20) << hex(c);
        }
        for (COLORREF c : {RGB(0, 200, 0), RGB(255, 0, 255)}) {
            EXPECT_EQ(kernel_ink.count(c), 0u) << hex(c) << ": a reference's or a dimension's own colour";
            EXPECT_EQ(ezdxf_ink.count(c), 0u) << hex(c);
        }
    }
    platform_destroy_window(wnd);
}

}  // namespace
