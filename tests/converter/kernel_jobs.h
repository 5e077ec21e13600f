#pragma once

// The kernel's jobs on a rich drawing, for the failing-allocation sweeps: the drawing of every
// kind the road carries, what it saves and exports to, and the fixture that loads it.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "common/metafile_writer.h"
#include "converter_fixture.h"
#include "geometry/loop.h"
#include "kernel/text/text.h"
#include "kernel/text/text_style.h"
#include "platform/ximage.h"
#include "plugins/gressil/dxf_file.h"

namespace kernel_jobs {

using namespace converter_test;

// A drawing of every kind the road carries: curves, polylines, solids, hatches, a spline, a
// block and its references, a raster, texts of an SHX font with a big font and of TrueType
// faces (a single one and one of a collection), a multi-line text and a tolerance frame.
inline void fill_rich(MB_Drawing& d)
{
    MB_Object_List& model = d.object_list();
    model.add_tail(new MB_Line(Qe_Pt(1, 2, 0), Qe_Pt(30, 40, 0)));
    auto* chain = new MB_Lines;
    const Qe_Pt chain_pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}};
    chain->init(3, chain_pts);
    model.add_tail(chain);
    model.add_tail(new MB_Circle(Qe_Pt(10, 10, 0), 5));
    model.add_tail(new MB_Arc(Qe_Pt(0, 0, 0), 10, std::numbers::pi / 6, std::numbers::pi / 2));
    model.add_tail(new MB_Ellipse(Qe_Pt(1, 1, 0), 10, 5, std::numbers::pi / 6));
    model.add_tail(new MB_Ellipse_Arc(Qe_Pt(0, 0, 0), 10, 5, 0, 0, std::numbers::pi / 2));
    model.add_tail(new MB_Point(Qe_Pt(3, 4, 0)));
    auto* spline = new MB_Bspline(0, 5);
    const Qe_Pt fit[5] = {{0, 0, 0}, {10, 5, 0}, {20, -3, 0}, {30, 4, 0}, {40, 0, 0}};
    for (int i = 0; i < 5; ++i) spline->fitpts().points()[i] = fit[i];
    model.add_tail(spline);
    auto* v = new MB_Pline_Pos[3];
    v[0].point = Qe_Pt(0, 0, 0);
    v[0].bulge = 0.5;
    v[0].start_width = 1;
    v[0].end_width = 2;
    v[1].point = Qe_Pt(10, 0, 0);
    v[2].point = Qe_Pt(10, 10, 0);
    v[2].bulge = -1;
    model.add_tail(new MB_Polyline(true, 3, v));
    model.add_tail(new MB_Solid(Qe_Pt(0, 0, 0), Qe_Pt(10, 0, 0), Qe_Pt(10, 5, 0), Qe_Pt(0, 5, 0)));
    for (const char* pattern : {"_SOLID", "STRIPES"}) {
        auto* hatch = new MB_Hatch;
        const Qe_Pt outer[] = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}};
        const Qe_Pt inner[] = {{5, 5, 0}, {15, 5, 0}, {15, 15, 0}, {5, 15, 0}};
        hatch->loop_add(new Qe_Loop(outer, 4));
        hatch->loop_add(new Qe_Loop(inner, 4));
        hatch->get_hatchtype()->name(MB_String(pattern));
        if (std::strcmp(pattern, "STRIPES") == 0) (void)hatch->get_hatchtype()->add_string(MB_String("0, 0,5, 0,10"));
        model.add_tail(hatch);
    }
    auto* block = new MB_Block(Qe_Pt(1, 2, 0), MB_String("door"), MB_String(""));
    block->object_list().add_tail(new MB_Line(Qe_Pt(1, 2, 0), Qe_Pt(4, 6, 0)));
    block->object_list().add_tail(new MB_Circle(Qe_Pt(2, 3, 0), 1));
    d.block_list().add_tail(block);
    for (int i = 0; i < 2; ++i) {
        auto* insert = new MB_Insert(Qe_Pt(50 + 10 * i, 60, 0), std::numbers::pi / 3 * i, 2, i ? -1.5 : 1.5, 1);
        insert->block(block);
        model.add_tail(insert);
    }
    auto* raster = new CxImage;
    EXPECT_TRUE(raster->Create(5, 4, 24));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            raster->SetPixelColor(x, y, RGBQUAD{static_cast<BYTE>(200 - 10 * x), static_cast<BYTE>(60 * y), 40, 0});
    auto* image = new MB_Image(raster);
    image->center(Qe_Pt(10, -20, 0));
    image->width(10);
    image->height(8);
    model.add_tail(image);
    auto* notes = new MB_Text_Style("notes", "txt.shx", "hztxt.shx", 3.0, 1.0, 0.0, 0.0, 0, 0);
    d.text_style_list().add_tail(notes);
    auto* faces = new MB_Text_Style("faces", "arial.ttf", "hztxt.shx", 2.5, 1.0, 0.0, 0.0, 0, 0);
    d.text_style_list().add_tail(faces);
    auto* caption = new MB_Text_Style("caption", "simsun.ttc", "hztxt.shx", 2.0, 1.0, 0.0, 0.0, 0, 0);
    d.text_style_list().add_tail(caption);
    const std::pair<const char*, const char*> texts[] = {
        {"notes", "Plan 45%%d \xC6\xBD\xC3\xE6\xCD\xBC"}, {"faces", "Ab gh"}, {"caption", "Plan \xC6\xBD\xC3\xE6"}};
    double y = 30;
    for (const auto& [style, string] : texts) {
        auto* text = new MB_Text(Qe_Pt(5, y, 0), MB_String(string));
        (void)text->init_text_style(d, style);
        model.add_tail(text);
        y += 6;
    }
    auto* mtext = new MB_Mtext(Qe_Pt(5, 60, 0), "{\\C3;Ab}\\Pcd \xC6\xBD");
    mtext->text_style()->font_lib("txt.shx");
    mtext->text_style()->big_font_lib("hztxt.shx");
    mtext->set_base_ht(2);
    model.add_tail(mtext);
    auto* frame = new MB_Tolerance(Qe_Pt(3, 70, 0), "{\\Fgdt;j}%%v0.05%%vA");
    frame->set_height(2.5);
    model.add_tail(frame);
}

// The rich drawing and an image whose picture is a metafile (kept only in memory: a saved
// drawing carries no metafile).
inline void fill_rich_with_metafile(MB_Drawing& d)
{
    fill_rich(d);
    const metafile_bytes::Bytes emf = metafile_writer::every_emf_record();
    auto* image = new MB_Image;
    image->set_winmeta_filebits(static_cast<unsigned>(emf.size()), emf.data(), nullptr, nullptr);
    image->center(Qe_Pt(40, -20, 0));
    image->width(20);
    image->height(20);
    d.object_list().add_tail(image);
}

// The bytes a drawing saves to.
inline std::string saved_bytes(MB_Operation& op, const fs::path& path)
{
    EXPECT_TRUE(op.save_jxb(path.c_str()));
    std::string bytes = read_file(path);
    fs::remove(path);
    return bytes;
}

// The DXF the drawing exports to, laid out first.
inline std::string exported_bytes(MB_Drawing& d, const fs::path& path)
{
    EXPECT_TRUE(d.build_draw());
    const Dxf_File_Result r = write_dxf_file(d, path.c_str(), 0);
    EXPECT_TRUE(r.written) << r.reason;
    std::string bytes = read_file(path);
    fs::remove(path);
    return bytes;
}

// Every entity of model space, as the list transforms take them.
inline void model_entities(MB_Drawing& d, Qe_Void_List& list)
{
    list.clear();
    for (MB_Object* o = d.object_list().get_head(); o; o = o->next()) list.add_tail(o);
}

// The kernel's jobs on a loaded copy of the rich drawing. A job that succeeds leaves what it
// leaves without failures; one that fails leaves the drawing as it was. Either way, with
// memory back, the drawing lays out and exports to the same DXF as one never touched by a
// failure: nothing failed stays cached (a font, a glyph, a shape).
class Kernel_Jobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        MB_Operation maker;
        ASSERT_TRUE(maker.create_drawing("rich"));
        fill_rich(*maker.drawing());
        ASSERT_TRUE(maker.save_jxb(source.c_str()));
        MB_Operation reference;
        ASSERT_TRUE(reference.load_jxb(source.c_str()));
        saved = saved_bytes(reference, scratch);
        exported = exported_bytes(*reference.drawing(), scratch);
    }
    void TearDown() override
    {
        allocation_fail_at(0, false);
        op.reset();
    }

    void load()
    {
        entities.clear();
        op.reset();
        op = std::make_unique<MB_Operation>();
        ASSERT_TRUE(op->load_jxb(source.c_str()));
        model_entities(*op->drawing(), entities);
    }
    // The drawing saves as expected and, laid out again, exports as one never failed.
    void expect_drawing(const std::string& bytes)
    {
        EXPECT_EQ(saved_bytes(*op, scratch), bytes);
        EXPECT_EQ(exported_bytes(*op->drawing(), scratch), exported);
    }

    inline static const Qe_Pt k_base{5, 5, 0};
    // A folder of each test's own: ctest runs them in processes of their own at once.
    Work_Dir work{std::string("failing_kernel/") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const std::string source = work / "rich.vkt";
    const fs::path scratch = work.path() / "scratch.vkt";
    std::string saved, exported;
    std::unique_ptr<MB_Operation> op;
    Qe_Void_List entities;
};

}  // namespace kernel_jobs
