// The ENTITIES section of whole drawings: every kind laid out only as far as its rectangle, and
// long lists and many trailing entities written on the writer's threads, byte for byte the file
// one thread writes, failing with the write's reason.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "Drakmere.h"
#include "dxf_run.h"
#include "dxf_structure.h"
#include "kernel/entities/all_kinds.h"
#include "plugins/gressil/dxf_export.h"
#include "plugins/gressil/dxf_file.h"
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

namespace {

// Trailing entities of every form a reader is given, one text's worth a call: chains of two
// points and more (at heights, one with a point that is not finite, a few longer than a batch
// holds), solid fills of one ring and more (one with a ring that is not finite, one with none
// usable, one without loops, a few larger than a batch), and lines given whole among them, in
// colours, layers, line types and thicknesses that change as they go. Given as points, or made
// as the entities themselves and given whole (the reading a source has by default); a
// reading that runs out of memory at a text when asked.
class Trailing_Mix final : public MB_Entity_Source {
public:
    Trailing_Mix(int texts, std::vector<MB_Layer*> layers, MB_Line_Type* dashed, bool as_points,
                 int out_of_memory_at = -1)
        : m_texts(texts), m_layers(std::move(layers)), m_dashed(dashed), m_as_points(as_points),
          m_out_of_memory_at(out_of_memory_at)
    {
    }
    bool extents(Qe_Rect&) const override { return false; }
    bool next(MB_Object_List& list) override
    {
        if (calls >= m_texts) return false;
        for (const Piece& p : pieces(calls++)) list.add_tail(make(p).release());
        return true;
    }
    bool next(MB_Entity_Reader& reader) override
    {
        if (calls == m_out_of_memory_at) throw std::bad_alloc();
        if (!m_as_points) return MB_Entity_Source::next(reader);
        if (calls >= m_texts) return false;
        for (const Piece& p : pieces(calls++)) {
            if (p.kind == Piece::Whole) {
                reader.entity(*make(p));
                continue;
            }
            // Without its points, as the source's own.
            Piece bare = p;
            bare.points.clear();
            bare.ends.clear();
            const std::unique_ptr<MB_Drawable> like = make(bare);
            if (p.kind == Piece::Chain)
                reader.chain(*like, p.points.data(), static_cast<int>(p.points.size()));
            else
                reader.solid_fill(*like, p.points.data(), p.ends.data(), p.ends.size());
        }
        return true;
    }
    // Texts given so far.
    int calls = 0;

private:
    struct Piece {
        enum Kind { Chain, Fill, Whole } kind;
        std::vector<Qe_Pt> points;
        std::vector<std::size_t> ends;
        long colour;
        MB_Layer* layer;
        MB_Line_Type* type;
        double thickness;
    };
    std::vector<Piece> pieces(int i) const
    {
        static const long colours[] = {rgb(0, 0, 255), rgb(200, 10, 10), rgb(12, 34, 56), rgb(255, 255, 255)};
        const Piece look{Piece::Chain, {}, {}, colours[i % 4], m_layers[i % m_layers.size()],
                         i % 5 == 0 ? m_dashed : nullptr, i % 6 == 0 ? 0.5 : 0.0};
        std::vector<Piece> out;
        const double z = i % 7 == 0 ? 2.5 : 0.0;
        for (int c = 0; c < 1 + i % 3; ++c) {
            Piece chain = look;
            const int n = i % 4001 == 7 && c == 0 ? 40000 : 2 + (i + c) % 9;
            for (int k = 0; k < n; ++k) chain.points.emplace_back(i + k * 0.37, c - k * 0.25 + i * 1e-3, z);
            if (i % 389 == 0 && c == 0) chain.points[1] = Qe_Pt(NAN, 1, z);
            out.push_back(std::move(chain));
        }
        if (i % 3 == 0 || i % 211 == 5 || i % 401 == 6 || i % 503 == 9 || i % 1777 == 11) {
            Piece fill = look;
            fill.kind = Piece::Fill;
            // A ring that is not finite beside one that is.
            const int rings = i % 503 == 9 ? 0 : i % 211 == 5 ? 2 : 1 + i % 3;
            for (int r = 0; r < rings; ++r) {
                const int n = i % 1777 == 11 && r == 0 ? 40000 : 3 + (i + r) % 3;
                for (int k = 0; k < n; ++k) {
                    const double a = 6.283185307179586 * k / n;
                    fill.points.emplace_back(i + (r + 1) * std::cos(a), 7 + (r + 1) * std::sin(a), 0);
                }
                if ((i % 211 == 5 && r == 0) || i % 401 == 6) fill.points.back() = Qe_Pt(INFINITY, 0, 0);
                fill.ends.push_back(fill.points.size());
            }
            out.push_back(std::move(fill));
        }
        if (i % 613 == 0) {
            Piece line = look;
            line.kind = Piece::Whole;
            line.points = {Qe_Pt(i, 0, 0), Qe_Pt(i + 0.5, 5, 0)};
            out.push_back(std::move(line));
        }
        return out;
    }
    // The entity of a piece, in its properties.
    static std::unique_ptr<MB_Drawable> make(const Piece& p)
    {
        std::unique_ptr<MB_Drawable> d;
        if (p.kind == Piece::Whole) {
            d = std::make_unique<MB_Line>(p.points[0], p.points[1]);
        } else if (p.kind == Piece::Chain) {
            auto chain = std::make_unique<MB_Lines>();
            if (!p.points.empty()) chain->init(static_cast<int>(p.points.size()), p.points.data());
            d = std::move(chain);
        } else {
            auto hatch = std::make_unique<MB_Hatch>();
            for (std::size_t k = 0; k < p.ends.size(); ++k) {
                const std::size_t first = k == 0 ? 0 : p.ends[k - 1];
                hatch->loop_add(new Qe_Loop(p.points.data() + first, static_cast<int>(p.ends[k] - first)));
            }
            hatch->get_hatchtype()->name(MB_String("_SOLID"));
            d = std::move(hatch);
        }
        d->general().color(p.colour);
        d->general().layer(p.layer);
        d->general().line_type(p.type);
        d->general().thickness(p.thickness);
        return d;
    }

    int m_texts;
    std::vector<MB_Layer*> m_layers;
    MB_Line_Type* m_dashed;
    bool m_as_points;
    int m_out_of_memory_at;
};

// A drawing of a few lines, with the layers and the dashed line type of a Trailing_Mix: one layer
// dashed, one plain, and none.
struct Trailing_Drawing {
    Trailing_Drawing()
    {
        EXPECT_TRUE(op.create_drawing("trailing"));
        MB_Drawing& d = *op.drawing();
        dashed = new MB_Line_Type;
        EXPECT_TRUE(dashed->init_dec("DASHED,Dashed __ __ __"));
        EXPECT_TRUE(dashed->init_data("A,0.5,-0.25,0,-0.25"));
        d.line_type_list().add_tail(dashed);
        for (const char* name : {"walls", "k"}) {
            auto* layer = new MB_Layer(MB_String(name));
            layer->visibility(true);
            if (layers.empty()) layer->line_type(dashed);
            d.layer_list().add_tail(layer);
            layers.push_back(layer);
        }
        layers.push_back(nullptr);
        for (int i = 0; i < 40; ++i) d.object_list().add_tail(new MB_Line(Qe_Pt(i, -3, 0), Qe_Pt(i + 0.5, -1, 0)));
    }
    Trailing_Mix mix(int texts, bool as_points, int out_of_memory_at = -1) const
    {
        return Trailing_Mix(texts, layers, dashed, as_points, out_of_memory_at);
    }
    MB_Operation op;
    MB_Line_Type* dashed = nullptr;
    std::vector<MB_Layer*> layers;
};

}  // namespace

// Many trailing entities, given as points, written in batches on the writer's threads give the
// file, and the report of what was not written, that one thread writes of them, and that the
// same entities give when they are given whole, on threads or not: handles, heads, heights,
// thicknesses, entities left out, the large ones and the whole ones written in their turn.
TEST(DxfExport, TrailingEntitiesWrittenInBatchesOnThreadsAreTheFileOneThreadWrites)
{
    Work_Dir work("dxf_trailing");
    Trailing_Drawing t;
    MB_Drawing& d = *t.op.drawing();
    constexpr int k_texts = 8000;
    std::string want_report;
    std::string want;
    for (const auto& [as_points, threads] : {std::pair{false, 0u}, {true, 0u}, {true, 3u}, {false, 3u}}) {
        SCOPED_TRACE(testing::Message() << as_points << " " << threads);
        Trailing_Mix mix = t.mix(k_texts, as_points);
        d.trailing_entities(&mix);
        std::string report;
        const std::string dxf = export_on_threads(d, work, std::to_string(as_points) + std::to_string(threads), threads,
                                                  report);
        d.trailing_entities(nullptr);
        EXPECT_EQ(mix.calls, k_texts);
        if (want.empty()) {
            want = dxf;
            want_report = report;
            continue;
        }
        EXPECT_EQ(report, want_report);
        ASSERT_EQ(dxf.size(), want.size());
        EXPECT_TRUE(dxf == want);
    }
    // A chain in 21 texts has a point that is not finite; every ring of a fill in 20.
    EXPECT_EQ(want_report, "41 entities not written: chain x 21, hatch x 20");
    EXPECT_NE(want.find("\nHATCH\n"), std::string::npos);
    EXPECT_NE(want.find("\nDASHED\n"), std::string::npos);
    EXPECT_NE(want.find("\n38\n2.5\n"), std::string::npos);
    EXPECT_NE(want.find("\n39\n0.5\n"), std::string::npos);
    EXPECT_EQ(dxf_structure::check((work.path() / "13" / "out.dxf").string()), std::vector<std::string>{});
}

// Memory that runs out in the middle of the trailing entities' reading fails the export as
// memory that ran out, with its helpers stopped and waited for, and leaves no file behind.
TEST(DxfExport, MemoryThatRunsOutWhileTheTrailingEntitiesAreReadFailsTheExport)
{
    Work_Dir work("dxf_trailing_memory");
    Trailing_Drawing t;
    MB_Drawing& d = *t.op.drawing();
    for (const unsigned threads : {0u, 3u}) {
        Trailing_Mix mix = t.mix(8000, true, 3000);
        d.trailing_entities(&mix);
        const std::string path = work / ("written" + std::to_string(threads) + ".dxf");
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        {
            Dxf_Writer w(f, nullptr, threads);
            Dxf_Exporter exporter(d, w, 0);
            EXPECT_THROW((void)exporter.write(), std::bad_alloc) << threads;
        }
        std::fclose(f);
        fs::remove(path);
        d.trailing_entities(nullptr);
        EXPECT_EQ(mix.calls, 3000) << threads;
    }
    Trailing_Mix mix = t.mix(8000, true, 3000);
    d.trailing_entities(&mix);
    const std::string target = work / "memory.dxf";
    const Dxf_File_Result r = write_dxf_file(d, target.c_str(), 0);
    d.trailing_entities(nullptr);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.reason, "out of memory");
    for (const auto& entry : fs::directory_iterator(work.path())) EXPECT_EQ(entry.path().filename(), "jxb.log");
}

// A long list, or many trailing entities after a short one, whose file cannot be written whole
// (a disk full from the start, a size limit reached half-way): the export stops with the
// write's reason, its helpers stopped and waited for, on threads as on the caller's, and the
// trailing entities are read no further than the few batches under way.
TEST(DxfExport, ALongListWhoseFileCannotBeWrittenFailsWithTheReason)
{
    Work_Dir work("dxf_long_failed");
    MB_Drawing d;
    for (int i = 0; i < 50000; ++i) d.object_list().add_tail(new MB_Line(Qe_Pt(i, 0, 0), Qe_Pt(i + 0.5, i * 0.25, 0)));
    Trailing_Drawing t;
    constexpr int k_texts = 20000;
    // The export of each drawing into path, unbuffered, fails with the write's error, on the
    // caller's thread and on three.
    const auto expect_failure = [&](const char* path, int error) {
        for (const unsigned threads : {0u, 3u}) {
            for (MB_Drawing* drawing : {&d, t.op.drawing()}) {
                Trailing_Mix mix = t.mix(k_texts, true);
                if (drawing != &d) drawing->trailing_entities(&mix);
                std::FILE* f = std::fopen(path, "w");
                ASSERT_NE(f, nullptr);
                std::setvbuf(f, nullptr, _IONBF, 0);
                {
                    Dxf_Writer w(f, nullptr, threads);
                    Dxf_Exporter exporter(*drawing, w, 0);
                    EXPECT_FALSE(exporter.write()) << threads;
                    EXPECT_EQ(w.error(), error) << threads;
                }
                std::fclose(f);
                drawing->trailing_entities(nullptr);
                EXPECT_LT(mix.calls, k_texts / 2) << threads;
            }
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
