// The ENTITIES section of whole drawings: every kind laid out only as far as its rectangle, and
// long lists written in stretches on the writer's threads, byte for byte the file one thread
// writes, failing with the write's reason.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include "Drakmere.h"
#include "dxf_run.h"
#include "dxf_structure.h"
#include "kernel/entities/all_kinds.h"
#include "plugins/gressil/dxf_export.h"
#include "plugins/gressil/dxf_writer.h"
#include "plugins/gressil/raster_files.h"

using namespace converter_test;

namespace {

// Every stored kind, with the degenerate shapes whose own DXF form fails and that are written
// as what they show instead, and texts that go out as TEXT and as their glyphs.
void fill_every_kind(MB_Drawing& d)
{
    auto* layer = new MB_Layer(MB_String("k"));
    layer->visibility(true);
    d.layer_list().add_tail(layer);
    std::vector<MB_Drawable*> all;
    for (const all_kinds::Kind& k : all_kinds::kinds()) all.push_back(k.make(d));
    auto* dot = new MB_Lines;
    const Qe_Pt one[] = {{7, -2, 0}};
    dot->init(1, one);
    all.push_back(dot);
    all.push_back(new MB_Circle(Qe_Pt(4, 4, 0), 0.0));
    auto* text = new MB_Text(Qe_Pt(1, 30, 0), MB_String("As TEXT"));
    (void)text->init_text_style(d, "");
    all.push_back(text);
    // Aligned by its glyphs' box: DXF readers would place it elsewhere, so its glyphs go out.
    MB_Text_Style centred;
    centred.load_default();
    centred.ali_flag(2);
    auto* aligned = new MB_Text(Qe_Pt(1, 40, 0), MB_String("Centred"));
    aligned->init_text_style(&centred);
    all.push_back(aligned);
    for (MB_Drawable* e : all) {
        e->general().layer(layer);
        d.object_list().add_tail(e);
    }
}

}  // namespace

// The road lays entities out only as far as their rectangles; the export lays out what it
// must show from its display: the file is the one a drawing laid out whole gives, extents
// included.
TEST(DxfExport, AsFarAsTheRectanglesIsAsGoodAsLaidOutWhole)
{
    Work_Dir work("dxf_extent_layout");
    MB_Operation op;
    ASSERT_TRUE(op.create_drawing("whole"));
    fill_every_kind(*op.drawing());
    ASSERT_TRUE(op.drawing()->build_draw());
    const std::string whole = read_file(export_drawing(*op.drawing(), work, "whole.dxf"));

    ASSERT_TRUE(op.create_drawing("extent"));
    MB_Drawing& d = *op.drawing();
    fill_every_kind(d);
    for (MB_Object* o = d.block_list().get_head(); o; o = o->next()) static_cast<MB_Block*>(o)->build_extent();
    for (MB_Object* o = d.object_list().get_head(); o; o = o->next())
        if (o->is_drawable()) static_cast<MB_Drawable*>(o)->build_extent();
    const std::string measured = read_file(export_drawing(d, work, "extent.dxf"));
    EXPECT_NE(whole.find("$EXTMIN"), std::string::npos);
    EXPECT_NE(whole.find("\nPOINT\n"), std::string::npos);  // the one-point chain
    EXPECT_TRUE(whole == measured);
}

namespace {

// The file of a drawing written with the writer on that many threads, as "out.dxf" in the
// folder (its rasters named after it), and what it reports unwritten.
std::string export_on_threads(MB_Drawing& drawing, const Work_Dir& work, const std::string& folder, unsigned threads,
                              std::string& unwritten)
{
    fs::create_directories(work.path() / folder);
    const std::string path = (work.path() / folder / "out.dxf").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (!f) return std::string();
    Dxf_Raster_Files files(path);
    {
        Dxf_Writer w(f, nullptr, threads);
        Dxf_Exporter exporter(drawing, w, 0, &files);
        EXPECT_TRUE(exporter.write()) << threads;
        unwritten = exporter.unwritten_report();
    }
    std::fclose(f);
    EXPECT_TRUE(files.commit());
    files.keep();
    return read_file(path);
}

}  // namespace

// A list long enough to be written in stretches on threads: every kind among plain lines,
// circles and texts, each stretch with its own mix (groups and images, which give out names
// and handles of the objects section, in some; meshes, whose vertices are owned by a handle
// of the stretch, and entities left out for a value that is not finite in others), gives the
// file one thread writes, byte for byte, and the same report of what was not written.
TEST(DxfExport, ALongListWrittenInStretchesOnThreadsIsTheFileOneThreadWrites)
{
    Work_Dir work("dxf_stretches");
    MB_Operation op;
    ASSERT_TRUE(op.create_drawing("long"));
    MB_Drawing& d = *op.drawing();
    auto* layer = new MB_Layer(MB_String("k"));
    layer->visibility(true);
    d.layer_list().add_tail(layer);
    const auto& kinds = all_kinds::kinds();
    constexpr int k_entities = 60000;
    std::size_t kind = 0;
    for (int i = 0; i < k_entities; ++i) {
        MB_Drawable* e = nullptr;
        if (i % 997 == 0) {
            e = kinds[kind++ % kinds.size()].make(d);
        } else if (i % 1201 == 0) {
            e = new MB_Line(Qe_Pt(NAN, i, 0), Qe_Pt(i, 1, 0));
        } else if (i % 5 == 0) {
            auto* text = new MB_Text(Qe_Pt(i, 2, 0), MB_String(i % 2 ? "odd" : "even"));
            (void)text->init_text_style(d, "");
            e = text;
        } else if (i % 3 == 0) {
            e = new MB_Circle(Qe_Pt(i, -i, 0), 1 + i % 7);
        } else {
            e = new MB_Line(Qe_Pt(i, 0, 0), Qe_Pt(i + 0.5, i * 0.25, 0));
        }
        e->general().layer(layer);
        e->general().color(i % 11 == 0 ? rgb(200, 10, 10) : rgb(0, 0, 255));
        d.object_list().add_tail(e);
    }
    for (MB_Object* o = d.block_list().get_head(); o; o = o->next()) static_cast<MB_Block*>(o)->build_extent();
    for (MB_Object* o = d.object_list().get_head(); o; o = o->next())
        if (o->is_drawable()) static_cast<MB_Drawable*>(o)->build_extent();

    std::string one_report, many_report;
    const std::string one = export_on_threads(d, work, "one", 0, one_report);
    const std::string many = export_on_threads(d, work, "many", 3, many_report);
    EXPECT_NE(one_report.find("line x "), std::string::npos) << one_report;
    EXPECT_EQ(many_report, one_report);
    EXPECT_NE(one.find("\nGROUP\n"), std::string::npos);
    EXPECT_NE(one.find("\nIMAGEDEF\n"), std::string::npos);
    EXPECT_NE(one.find("AcDbPolyFaceMesh"), std::string::npos);
    ASSERT_EQ(many.size(), one.size());
    EXPECT_TRUE(many == one);
    EXPECT_EQ(dxf_structure::check((work.path() / "many" / "out.dxf").string()), std::vector<std::string>{});
}

// A long list whose file cannot be written whole (a disk full from the start, a size limit
// reached half-way): the export stops with the write's reason, its helpers stopped and waited
// for, on threads as on the caller's.
TEST(DxfExport, ALongListWhoseFileCannotBeWrittenFailsWithTheReason)
{
    Work_Dir work("dxf_long_failed");
    MB_Drawing d;
    for (int i = 0; i < 50000; ++i) d.object_list().add_tail(new MB_Line(Qe_Pt(i, 0, 0), Qe_Pt(i + 0.5, i * 0.25, 0)));
    // The export of d into path, unbuffered, fails with the write's error, on the caller's
    // thread and on three.
    const auto expect_failure = [&d](const char* path, int error) {
        for (const unsigned threads : {0u, 3u}) {
            std::FILE* f = std::fopen(path, "w");
            ASSERT_NE(f, nullptr);
            std::setvbuf(f, nullptr, _IONBF, 0);
            {
                Dxf_Writer w(f, nullptr, threads);
                Dxf_Exporter exporter(d, w, 0);
                EXPECT_FALSE(exporter.write()) << threads;
                EXPECT_EQ(w.error(), error) << threads;
            }
            std::fclose(f);
        }
    };
    expect_failure("/dev/full", ENOSPC);
    // The file takes 2 MB of some 7. The limit and the signal are the process's: they are
    // given back however the test ends, or the tests after it could not write big files.
    struct Size_Limit {
        struct rlimit old{};
        void (*old_signal)(int) = SIG_ERR;
        bool set = false;
        ~Size_Limit()
        {
            if (!set) return;
            EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
            std::signal(SIGXFSZ, old_signal);
        }
    } limit_guard;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit_guard.old), 0);
    struct rlimit limit = limit_guard.old;
    limit.rlim_cur = rlim_t{2} << 20;
    limit_guard.old_signal = std::signal(SIGXFSZ, SIG_IGN);
    limit_guard.set = true;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    expect_failure((work / "limited.dxf").c_str(), EFBIG);
}
