// What an export library finds when plotwane calls it. One that asks for nothing finds the
// drawing as the road's steps leave it, run here one by one: every entity laid out, and the
// single-line texts that show something replaced by their chains and hatches in the entity
// list. One that asks for the fast hand-over (as ours does) finds rectangles and a trailing
// source; either way only single-line texts are exploded, and ours writes the rest as it
// writes them with --no-explode-text.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Drakmere.h"
#include "common/scratch_dir.h"
#include "converter/road.h"
#include "converter_fixture.h"
#include "dxf_run.h"
#include "road_census.h"

using namespace converter_test;

namespace {

// A kernel folder of the libraries chosen and the kernel's fonts, and a source file for the
// mixed import, which reads nothing from it.
struct Mixed_Road {
    Mixed_Road(const Work_Dir& work, Lib exporter) : kernel(work.path() / "kernel"), source(work / "mixed.vkt")
    {
        assemble_kernel_dir(kernel, Lib::Mixed, exporter);
        fs::create_directory_symlink(real_kernel_dir() / "fonts", kernel / "fonts");
        write_file(source, "read by no one");
    }
    // plotwane's run, with the options given, into target.
    Program_Run convert(const std::string& options, const std::string& target) const
    {
        return run_plotwane(options + " " + shell_quote(source) + " " + shell_quote(target),
                            "PLATFORM_KERNEL_DIR=" + shell_quote(kernel.string()));
    }
    fs::path kernel;
    std::string source;
};

// The part of what the probe export wrote that is the drawing's census.
std::string census_in(const std::string& report)
{
    const std::size_t at = report.find("order");
    return at == std::string::npos ? std::string() : report.substr(at);
}

// A text's explosion as the road's own steps give it: its outline runs as chains in its colour
// and on its layer, laid out and appended to the list; for a filled font, the minimal loops
// the loop search finds among the chains' segments as one "_SOLID" hatch after them.
void explode_one(MB_Drawable& text, MB_Object_List& list)
{
    MB_Text_Outline outline;
    ASSERT_TRUE(mb_text_outline(text.draw_node(), outline));
    Qe_Void_List chains;
    (void)mb_outline_lines(outline, text.general().color(), text.general().layer(), list, chains);
    if (!outline.filled) return;
    Qe_Search_Loops search;
    api_mb_geom_2_segments(chains, search.segment_list());
    search.remove_error_segment();
    search.bulid_intersect();
    search.del_invalid_intersect();
    search.create_intersect_relation();
    search.order_add_remove_error_intersect_points();
    search.search_min_loops();
    if (search.result_list().is_empty()) return;
    auto* hatch = new MB_Hatch;
    for (Qe_Void_Node* n = search.result_list().head(); n; n = n->next()) {
        hatch->loop_add(static_cast<Qe_Loop*>(n->entity()));
        n->entity(nullptr);
    }
    search.result_list().clear();
    hatch->general().color(text.general().color());
    hatch->general().layer(text.general().layer());
    hatch->get_hatchtype()->name(MB_String("_SOLID"));
    hatch->build_draw();
    list.add_tail(hatch);
}

// The road run step by step on the mixed import's drawing, and the census of what it leaves.
std::string step_by_step(const Mixed_Road& road, bool explode)
{
    const Scoped_Env kernel("PLATFORM_KERNEL_DIR", road.kernel.c_str());
    // The fonts of the road's kernel folder (the kernel's own).
    g_system_resource.free();
    EXPECT_TRUE(g_system_resource.init_dir());
    MB_Operation op;
    EXPECT_TRUE(op.create_drawing("newfile.vkt"));
    EXPECT_TRUE(run_import_plugin(road.source.c_str()));
    MB_Drawing& drawing = *op.drawing();
    EXPECT_TRUE(drawing.build_draw());
    EXPECT_TRUE(op.zoom_all());
    if (explode) {
        // The walk visits what it appends too: none of it is a text.
        MB_Object_List& list = drawing.object_list();
        Qe_Void_List texts;
        for (MB_Object* o = list.get_head(); o; o = o->next()) {
            auto* d = static_cast<MB_Drawable*>(o);
            if (o->object_id() != MB_Object::ID_TEXT || !d->draw_node()) continue;
            (void)texts.add(d);
            explode_one(*d, list);
        }
        EXPECT_TRUE(op.delete_object_list(texts, false));
    }
    return road_census::of(drawing);
}

// The count a census line gives for a kind; -1 for a kind it does not list.
long count_of(const std::string& census, int id)
{
    const std::string key = "kind " + std::to_string(id) + " count=";
    const std::size_t at = census.find(key);
    return at == std::string::npos ? -1 : std::atol(census.c_str() + at + key.size());
}

}  // namespace

TEST(Hand_Over, AnExportThatAsksForNothingFindsTheRoadStepByStep)
{
    for (const bool explode : {true, false}) {
        SCOPED_TRACE(explode ? "exploded" : "texts kept");
        Work_Dir work(explode ? "hand_over_whole_exploded" : "hand_over_whole_kept");
        const Mixed_Road road(work, Lib::Probe);
        const Program_Run r = road.convert(explode ? "" : "--no-explode-text", work / "census.txt");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string want = step_by_step(road, explode);
        EXPECT_EQ(census_in(read_file(work.path() / "census.txt")), want);
        // What the steps leave, in brief: the empty text has no node and stays, the one of
        // spaces goes without replacement, the other four single-line texts become chains
        // (the two TrueType ones a hatch each), and every other kind stays.
        EXPECT_EQ(count_of(want, MB_Object::ID_TEXT), explode ? 1 : 6);
        EXPECT_EQ(count_of(want, MB_Object::ID_HATCH), explode ? 2 : -1);
        EXPECT_GT(count_of(want, MB_Object::ID_LINES), explode ? 20 : 0);
        for (const int kept : {MB_Object::ID_MTEXT, MB_Object::ID_ARC_TEXT, MB_Object::ID_TRACE_TEXT,
                               MB_Object::ID_TOLERANCE, MB_Object::ID_DIMENSION, MB_Object::ID_INSERT})
            EXPECT_EQ(count_of(want, kept), 1) << kept;
        EXPECT_NE(want.find("member " + std::to_string(MB_Object::ID_TEXT) + " count=1 nodes=1 "), std::string::npos)
            << want;
        EXPECT_NE(want.find("kind " + std::to_string(MB_Object::ID_LINE) +
                            " count=1 nodes=0 edged=1 edge_points=2 "
                            "segments=1 "),
                  std::string::npos)
            << want;
        EXPECT_NE(want.find("no trailing"), std::string::npos);
    }
}

// The fast hand-over only for a library that asks for it: rectangles, no edge points, the
// exploded texts behind the trailing source, and the entity list as the whole road leaves it
// before the explosion appends to it.
TEST(Hand_Over, OnlyADeclaringExportGetsTheFastHandOver)
{
    Work_Dir work("hand_over_fast");
    const Mixed_Road road(work, Lib::Probe_Fast);
    const Program_Run r = road.convert("", work / "census.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fast = census_in(read_file(work.path() / "census.txt"));
    const std::string whole = step_by_step(road, true);
    const std::string fast_order = fast.substr(0, fast.find('\n'));
    const std::string whole_order = whole.substr(0, whole.find('\n'));
    ASSERT_EQ(whole_order.rfind(fast_order + " ", 0), 0u) << fast_order << "\n" << whole_order;
    // After the entities that stay come only chains and hatches.
    std::istringstream rest(whole_order.substr(fast_order.size()));
    for (std::string run; rest >> run;)
        EXPECT_TRUE(run.rfind(std::to_string(MB_Object::ID_LINES) + "x", 0) == 0 ||
                    run.rfind(std::to_string(MB_Object::ID_HATCH) + "x", 0) == 0)
            << run << " in " << whole_order;
    EXPECT_NE(fast.find("kind " + std::to_string(MB_Object::ID_LINE) + " count=1 nodes=0 edged=0 "), std::string::npos)
        << fast;
    EXPECT_EQ(count_of(fast, MB_Object::ID_TEXT), 1);
    EXPECT_EQ(count_of(fast, MB_Object::ID_HATCH), -1);
    EXPECT_NE(fast.find("\ntrailing"), std::string::npos) << fast;
}

// Our export, by default: single-line texts as chains and (TrueType) hatches after the rest,
// which is written as --no-explode-text writes it: MTEXT, TOLERANCE, DIMENSION, the runs of
// arc and path texts, the text in the block. The text of spaces is gone.
TEST(Hand_Over, OurExportExplodesOnlySingleLineTexts)
{
    Work_Dir work("hand_over_dxf");
    const Mixed_Road road(work, Lib::Real);
    std::map<bool, std::vector<std::string>> reports;
    for (const bool explode : {true, false}) {
        const std::string dxf = work / (explode ? "exploded.dxf" : "kept.dxf");
        const Program_Run r = road.convert(explode ? "" : "--no-explode-text", dxf);
        ASSERT_EQ(r.status, 0) << r.err;
        reports[explode] = ezdxf_report(dxf);
        ASSERT_TRUE(has_line(reports[explode], "audit errors=0 fixes=0")) << joined(reports[explode]);
    }
    const std::vector<std::string> kept_all = lines_starting(reports[false], "entity ");
    std::vector<std::string> kept;
    int single_texts = 0;
    for (const std::string& line : kept_all) {
        const bool single = line.find(" layer=single ") != std::string::npos;
        if (single && line.find(" text= rotation=") == std::string::npos) {
            EXPECT_EQ(line.rfind("entity TEXT ", 0), 0u) << line;
            ++single_texts;
            continue;
        }
        kept.push_back(line);
    }
    EXPECT_EQ(single_texts, 5);
    for (const char* kind : {"entity MTEXT ", "entity TOLERANCE ", "entity DIMENSION ", "entity INSERT "})
        EXPECT_EQ(lines_starting(kept, kind).size(), 1u) << kind << "\n" << joined(kept_all);
    // The runs of the arc and the path texts (the empty text is written as nothing).
    EXPECT_EQ(lines_starting(kept, "entity TEXT ").size(), 3u + 4u) << joined(kept);

    const std::vector<std::string> got = lines_starting(reports[true], "entity ");
    ASSERT_GT(got.size(), kept.size());
    EXPECT_EQ(joined(std::vector<std::string>(got.begin(), got.begin() + kept.size())), joined(kept));
    // Then the chains and the hatches of the exploded texts, as many as the road's steps make.
    const std::string whole = step_by_step(road, true);
    std::size_t chains = 0, hatches = 0;
    for (std::size_t i = kept.size(); i < got.size(); ++i) {
        EXPECT_NE(got[i].find(" layer=single "), std::string::npos) << got[i];
        if (got[i].rfind("entity HATCH ", 0) == 0)
            ++hatches;
        else if (got[i].rfind("entity LWPOLYLINE ", 0) == 0 || got[i].rfind("entity LINE ", 0) == 0)
            ++chains;
        else
            ADD_FAILURE() << got[i];
    }
    EXPECT_EQ(static_cast<long>(chains), count_of(whole, MB_Object::ID_LINES) - 1);
    EXPECT_EQ(static_cast<long>(hatches), count_of(whole, MB_Object::ID_HATCH));
    EXPECT_EQ(hatches, 2u);
    // Blocks are written alike.
    EXPECT_EQ(joined(lines_starting(reports[true], "member ")), joined(lines_starting(reports[false], "member ")));
    EXPECT_FALSE(lines_starting(reports[true], "member ").empty());
}

// The view the fast hand-over fits from the rectangles its layout gathered is the one zoom_all
// fits over the drawing as that layout leaves it, to the bit: every entity laid out, an entity
// on a layer that is off left out, and a text to be exploded, which the explosion lays out
// later, counted with the rectangle it came with (the origin, for one read from a file). The
// off entity, the text and the rest each lie on sides of their own, so that the view moves if
// either is taken wrongly.
TEST(Hand_Over, TheFastHandOverFitsTheViewZoomAllFits)
{
    Work_Dir work("hand_over_view");
    const std::string source = work / "view.vkt";
    {
        MB_Operation op;
        ASSERT_TRUE(op.create_drawing("view"));
        MB_Drawing& d = *op.drawing();
        auto* off = new MB_Layer(MB_String("off"));
        off->visibility(false);
        d.layer_list().add_tail(off);
        d.object_list().add_tail(new MB_Line(Qe_Pt(20, 10, 0), Qe_Pt(30, 15, 0)));
        auto* hidden = new MB_Circle(Qe_Pt(300, 40, 0), 5);
        hidden->general().layer(off);
        d.object_list().add_tail(hidden);
        MB_Text_Style style;
        style.load_default();
        style.font_lib("txt.shx");
        style.height(5);
        auto* text = new MB_Text(Qe_Pt(-90, -60, 0), MB_String("FAR"));
        (void)text->init_text_style(&style);
        d.object_list().add_tail(text);
        d.object_list().add_tail(new MB_Arc(Qe_Pt(24, 18, 0), 3, 0.5, 2.5));
        ASSERT_TRUE(op.save_jxb(source.c_str()));
    }
    const fs::path kernel = work.path() / "kernel";
    assemble_kernel_dir(kernel, Lib::Real, Lib::Probe_Fast);
    fs::create_directory_symlink(real_kernel_dir() / "fonts", kernel / "fonts");
    const Scoped_Env kernel_env("PLATFORM_KERNEL_DIR", kernel.c_str());
    g_system_resource.free();
    ASSERT_TRUE(g_system_resource.init_dir());
    auto bits = [](const Qe_Rect& r) {
        char text[200];
        std::snprintf(text, sizeof text, "%a %a %a %a %a %a", r.lt().x(), r.lt().y(), r.lt().z(), r.rb().x(),
                      r.rb().y(), r.rb().z());
        return std::string(text);
    };
    for (const bool explode : {true, false}) {
        SCOPED_TRACE(explode ? "exploded" : "texts kept");
        // zoom_all's walk over the drawing laid out by the kernel, the texts to be exploded
        // left as they came.
        Qe_Rect want;
        {
            MB_Operation op;
            ASSERT_TRUE(op.create_drawing("newfile.vkt"));
            ASSERT_TRUE(run_import_plugin(source.c_str()));
            MB_Drawing& drawing = *op.drawing();
            for (MB_Object* o = drawing.object_list().get_head(); o; o = o->next()) {
                if (explode && o->object_id() == MB_Object::ID_TEXT) continue;
                ASSERT_TRUE(static_cast<MB_Drawable*>(o)->build_draw_checked());
            }
            for (MB_Object* o = drawing.layer_list().get_head(); o; o = o->next())
                drawing.build_layer(static_cast<MB_Layer*>(o));
            ASSERT_TRUE(op.draw_render()->shown_extent(want));
        }
        ASSERT_TRUE(convert_drawing(source.c_str(), (work / "report.txt").c_str(), 23, explode));
        Qe_Rect got;
        ASSERT_TRUE(road_fitted_box(got));
        EXPECT_EQ(bits(got), bits(want));
        // Right and top: the line and the arc, not the circle on the layer that is off.
        EXPECT_LT(want.rb().x(), 40);
        // Left and bottom: the text, laid out or as it came.
        EXPECT_LE(want.lt().x(), explode ? 0 : -80);
    }
}
