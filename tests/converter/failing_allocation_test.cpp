// Allocations that fail one at a time, or all from one on: wherever the memory runs out, a
// job ends with what it makes without the failure or with its failure result, and never with
// an exception, an abort, a leak, a changed drawing after a refusal or a file left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/metafile_writer.h"
#include "geometry/loop.h"
#include "geometry/loop_search.h"
#include "converter/converter_dialog.h"
#include "converter/road.h"
#include "allocation_sweep.h"
#include "converter_fixture.h"
#include "kernel_jobs.h"
#include "kernel/entities/group.h"
#include "kernel/operation/flat_edit.h"
#include "kernel/operation/flat_transform.h"
#include "kernel/operation/text_outline.h"
#include "kernel/text/text_layout.h"
#include "kernel/text/ttf_text.h"
#include "platform/font.h"
#include "kernel/stream/allocation_watch.h"
#include "kernel/text/font_library.h"
#include "kernel/text/text.h"
#include "kernel/text/text_style.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/handles.h"
#include "plugins/gressil/dxf_file.h"
#include "plugins/gressil/raster_files.h"
#include "platform/ximage.h"

using namespace allocation_sweep;
using namespace converter_test;
using namespace kernel_jobs;

namespace {

// A dialog host that keeps its texts in a map, as the program's own does: the first text of
// a control allocates a node.
class Map_Host : public Converter_Host {
public:
    void set_text(int control, const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_texts[control] = text;
    }
    std::string get_text(int control) override
    {
        std::lock_guard lock(m_mutex);
        return m_texts[control];
    }
    bool has_text(int control)
    {
        std::lock_guard lock(m_mutex);
        return m_texts.count(control) != 0;
    }
    void enable(int, bool) override {}
    int message_box(const char*, const char*, unsigned type) override
    {
        ++boxes;
        return platform_message_box_default_button(type);
    }
    bool choose_open_file(const char*, const char*, const char*, std::string&) override { return false; }
    bool run_setting_dialog(bool&) override { return false; }
    void set_timer(int, unsigned) override {}
    long long now_seconds() override { return 0; }
    void conversion_finished() override {}
    void end_process(int) override {}

    int boxes = 0;

private:
    std::mutex m_mutex;
    std::map<int, std::string> m_texts;
};

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> folder_files(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

// Names only, for a message.
std::string names_of(const std::map<std::string, std::string>& files)
{
    std::string names;
    for (const auto& [name, bytes] : files) names += name + " ";
    return names;
}

// The files a job leaves beside its target, the log aside.
std::map<std::string, std::string> left_files(const fs::path& folder)
{
    std::map<std::string, std::string> files = folder_files(folder);
    files.erase("jxb.log");
    return files;
}



}  // namespace

TEST_F(Kernel_Jobs, LoadFailsOrReadsTheWholeDrawing)
{
    sweep("load",
          {[&] { op = std::make_unique<MB_Operation>(); }, [&] { return op->load_jxb(source.c_str()); },
           [&](bool done) {
               if (done) expect_drawing(saved);
               op.reset();
           }},
          k_sample);
}

TEST_F(Kernel_Jobs, LayoutFailsOrLaysOutAndLeavesNothingCached)
{
    std::string laid_out;
    // The fonts are read again for each run: a font, glyph or shape that failed must not stay
    // cached for the run after it.
    sweep("layout",
          {[&] {
               op.reset();
               g_system_resource.free();
               load();
           },
           [&] { return op->build_draw(); },
           [&](bool done) {
               // A layout adds the default style its texts are set in: compared with a whole one.
               const std::string now = saved_bytes(*op, scratch);
               if (laid_out.empty()) laid_out = now;
               if (done) {
                   EXPECT_EQ(now, laid_out);
               }
               EXPECT_EQ(exported_bytes(*op->drawing(), scratch), exported);
           }},
          k_sample);
}

// A thread_local with a destructor costs its thread, on first use, an allocation that the C
// library aborts the process for when it fails. A new thread that loads the rich drawing, lays
// it out, measures each entity (texts, polylines, circles, ellipses, tiny ones far out among
// them), picks its block references, makes a loop of points and writes the DXF (its texts in a
// code page) keeps none.
TEST_F(Kernel_Jobs, ANewThreadKeepsNoScratchWhoseMemoryCanAbortIt)
{
    std::size_t registered = 0;
    bool laid_out = false, looped = false, written = false;
    int picked = 0, unmeasured = 0;
    std::thread([&] {
        load();
        if (!op) return;
        // Far from the origin and tiny: too fine for the few points that bound a round
        // outline, its extent comes from the whole outline.
        const Qe_Pt far(1e9, -1e9, 0);
        MB_Object_List& model = op->drawing()->object_list();
        model.add_tail(new MB_Circle(far, 1e-6));
        model.add_tail(new MB_Arc(far, 1e-6, 0.1, 2.0));
        model.add_tail(new MB_Ellipse(far, 2e-6, 1e-6, 0.3));
        model.add_tail(new MB_Ellipse_Arc(far, 2e-6, 1e-6, 0.3, 0.1, 2.0));
        laid_out = op->build_draw();
        for (MB_Object* o = model.get_head(); o; o = o->next()) {
            if (auto* d = dynamic_cast<MB_Drawable*>(o); d && !d->build_extent_checked()) ++unmeasured;
            auto* insert = dynamic_cast<MB_Insert*>(o);
            if (!insert) continue;
            Qe_Pt_List hits;
            Qe_Pt nearest;
            int kind = 0, extra = 0;
            (void)insert->pick(insert->point(), hits, 1.0, nearest, kind, extra);
            ++picked;
        }
        const Qe_Pt square[] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
        std::unique_ptr<Qe_Loop> loop(Qe_Simple_Loop_Search::make_loop(square, 4));
        looped = loop != nullptr;
        const Dxf_File_Result r = write_dxf_file(*op->drawing(), (work / "thread.dxf").c_str(), 0);
        written = r.written;
        registered = allocation_thread_exit_registrations();
    }).join();
    EXPECT_TRUE(looped);
    EXPECT_TRUE(written);
    EXPECT_TRUE(laid_out);
    EXPECT_EQ(picked, 2);
    EXPECT_EQ(unmeasured, 0);
    EXPECT_EQ(registered, 0u);
}

TEST_F(Kernel_Jobs, SaveFailsOrWritesTheWholeDrawing)
{
    const fs::path target = work.path() / "target.vkt";
    std::map<std::string, std::string> before;
    sweep("save",
          {[&] {
               load();
               write_file(target, "old");
               before = left_files(work.path());
           },
           [&] { return op->save_jxb(target.c_str()); },
           [&](bool done) {
               // The kernel's save writes its file in place: a failed one leaves it cut short.
               if (done) {
                   EXPECT_EQ(read_file(target), saved);
               }
               std::map<std::string, std::string> after = left_files(work.path());
               after.erase("target.vkt");
               before.erase("target.vkt");
               EXPECT_EQ(names_of(after), names_of(before));
           }},
          k_sample);
}

// The kernel's copies of every entity, a block made of them and mirrored copies beside them:
// each is made whole, or refused with the drawing left as it was.
TEST_F(Kernel_Jobs, CopiesAreMadeWholeOrNotAtAll)
{
    std::string with_block, mirrored;
    {
        MB_Operation reference;
        ASSERT_TRUE(reference.load_jxb(source.c_str()));
        Qe_Void_List list, out;
        model_entities(*reference.drawing(), list);
        ASSERT_NE(api_mb_create_block("copies", "", k_base, list), 0);
        with_block = saved_bytes(reference, scratch);
        ASSERT_TRUE(api_mb_mirror_entity_list(list, k_base, Qe_Uvec(1, 1, 0), out));
        mirrored = saved_bytes(reference, scratch);
    }
    sweep("block",
          {[&] { load(); }, [&] { return api_mb_create_block("copies", "", k_base, entities) != 0; },
           [&](bool done) { EXPECT_EQ(saved_bytes(*op, scratch), done ? with_block : saved); }},
          k_sample);
    Qe_Void_List out;
    sweep("mirror",
          {[&] {
               load();
               ASSERT_NE(api_mb_create_block("copies", "", k_base, entities), 0);
               out.clear();
           },
           [&] { return api_mb_mirror_entity_list(entities, k_base, Qe_Uvec(1, 1, 0), out); },
           [&](bool done) { EXPECT_EQ(saved_bytes(*op, scratch), done ? mirrored : with_block); }},
          k_sample);
}

// Each kind of the rich drawing on its own, made a block of and mirrored, every allocation
// failed in turn: a copy that ran short (a point array, a pattern line, a raster) once gave a
// block or mirror short of that entity, or of its points, and said it was made.
TEST_F(Kernel_Jobs, EachKindIsCopiedWholeOrNotAtAll)
{
    load();
    const int kinds = entities.count();
    for (int i = 0; i < kinds; ++i) {
        SCOPED_TRACE("entity " + std::to_string(i));
        Qe_Void_List one, out;
        std::string made;
        auto pick = [&] {
            load();
            one.clear();
            one.add(entities.get(i));
            out.clear();
        };
        auto check = [&](bool done) {
            const std::string now = saved_bytes(*op, scratch);
            if (made.empty()) made = now;
            EXPECT_EQ(now, done ? made : saved);
        };
        sweep("one block", {pick, [&] { return api_mb_create_block("one", "", k_base, one) != 0; }, check},
              k_sample);
        made.clear();
        sweep("one mirror", {pick, [&] { return api_mb_mirror_entity_list(one, k_base, Qe_Uvec(1, 1, 0), out); }, check},
              k_sample);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The edits in place of every entity, recorded as a host records them: each is done whole, or
// refused with every entity as it was; either way, with memory back, undoing what was
// recorded gives the drawing as loaded. A rotation refused for memory had already turned the
// entities before the one it failed at.
TEST_F(Kernel_Jobs, EditsInPlaceAreDoneWholeOrNotAtAll)
{
    const Qe_Pt centre(3, -2, 0);
    const std::pair<const char*, std::function<bool()>> edits[] = {
        {"rotate", [&] { return api_mb_rotate_entity_list(entities, centre, 0.7); }},
        {"scale", [&] { return api_mb_scale_entity_list(entities, centre, 2.0, 0.5); }},
        {"reflecting scale", [&] { return api_mb_scale_entity_list(entities, centre, -1.5, 1.5); }},
        // One entity at a time: a text, whose layout after the move needs memory too.
        {"move",
         [&] {
             for (Qe_Void_Node* n = entities.head(); n; n = n->next())
                 if (auto* e = static_cast<MB_Drawable*>(n->entity()); e->object_id() == MB_Object::ID_TEXT)
                     return api_mb_moveto_entity(*op->drawing(), e, k_base, centre);
             return false;
         }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        std::string edited;
        sweep(name,
              {[&] {
                   load();
                   op->rec_cmd_begin(name);
               },
               [&] { return edit(); },
               [&](bool done) {
                   op->rec_cmd_end();
                   const std::string now = saved_bytes(*op, scratch);
                   if (edited.empty()) edited = now;
                   EXPECT_EQ(now, done ? edited : saved);
                   Qe_Void_List touched;
                   while (op->is_can_undo()) ASSERT_TRUE(op->undo(touched));
                   EXPECT_EQ(saved_bytes(*op, scratch), saved);
               }},
              k_sample);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Deleting every entity, recorded or not, and the entities of a layer: each is done whole or
// refused with the drawing, its order and its undo record as they were. A deletion whose
// unlinking could not be recorded once left its entity both in the drawing and held by the
// record (freed twice), and memory that ran out midway let std::bad_alloc out with part of the
// entities gone.
TEST_F(Kernel_Jobs, DeletionIsDoneWholeOrNotAtAll)
{
    Qe_Void_List touched;
    std::string emptied;
    sweep("delete",
          {[&] {
               load();
               op->rec_cmd_begin("delete");
           },
           [&] { return op->delete_object_list(entities, false); },
           [&](bool done) {
               op->rec_cmd_end();
               const std::string now = saved_bytes(*op, scratch);
               if (emptied.empty()) emptied = now;
               EXPECT_EQ(now, done ? emptied : saved);
               while (op->is_can_undo()) ASSERT_TRUE(op->undo(touched));
               EXPECT_EQ(saved_bytes(*op, scratch), saved);
           }},
          k_sample);
    if (::testing::Test::HasFatalFailure()) return;
    // Every other entity first, then the rest in reverse, in one command: undo puts each back
    // after the neighbour it had when it went, which the refused or done deletion must keep.
    std::string thinned;
    Qe_Void_List in_turns;
    sweep("delete in turns",
          {[&] {
               load();
               Qe_Void_List rest;
               in_turns.clear();
               int i = 0;
               for (Qe_Void_Node* n = entities.head(); n; n = n->next())
                   (i++ % 2 ? in_turns : rest).add_tail(n->entity());
               for (Qe_Void_Node* n = rest.tail(); n; n = n->previous()) in_turns.add_tail(n->entity());
               op->rec_cmd_begin("delete");
           },
           [&] { return op->delete_object_list(in_turns, false); },
           [&](bool done) {
               op->rec_cmd_end();
               const std::string now = saved_bytes(*op, scratch);
               if (thinned.empty()) thinned = now;
               EXPECT_EQ(now, done ? thinned : saved);
               while (op->is_can_undo()) ASSERT_TRUE(op->undo(touched));
               EXPECT_EQ(saved_bytes(*op, scratch), saved);
           }},
          k_sample);
    if (::testing::Test::HasFatalFailure()) return;
    // Not recorded: the entities are destroyed.
    sweep("delete unrecorded", {[&] { load(); }, [&] { return op->delete_object_list(entities, false); },
                                [&](bool done) { EXPECT_EQ(saved_bytes(*op, scratch), done ? emptied : saved); }},
          k_sample);
}

// A group's copy with each allocation failed in turn: a whole group or none, never one short of
// the member whose copy ran out of memory.
TEST(Failing_Allocations, AGroupIsCopiedWholeOrNotAtAll)
{
    MB_Group group;
    auto* chain = new MB_Lines;
    const Qe_Pt chain_pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {3, 7, 0}};
    chain->init(4, chain_pts);
    group.object_list().add(chain);
    group.object_list().add(new MB_Circle(Qe_Pt(10, 10, 0), 5));
    auto* hatch = new MB_Hatch;
    const Qe_Pt outer[] = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}};
    hatch->loop_add(new Qe_Loop(outer, 4));
    group.object_list().add(hatch);
    group.object_list().add(new MB_Line(Qe_Pt(1, 2, 0), Qe_Pt(30, 40, 0)));
    // An image's copy reports memory that runs out as false, not by throwing.
    auto* raster = new CxImage;
    ASSERT_TRUE(raster->Create(3, 2, 24));
    group.object_list().add(new MB_Image(raster));
    std::vector<MB_Object::MB_ID> kinds;
    for (Qe_Void_Node* n = group.object_list().head(); n; n = n->next())
        kinds.push_back(static_cast<MB_Object*>(n->entity())->object_id());
    std::unique_ptr<MB_Object> copy;
    sweep("group copy",
          {[&] { copy.reset(); },
           [&] {
               MB_Object* made = nullptr;
               try {
                   const bool copied = group.copy_to(made);
                   copy.reset(made);
                   return copied;
               } catch (const std::bad_alloc&) {
                   copy.reset(made);
                   return false;
               }
           },
           [&](bool done) {
               if (!done) {
                   EXPECT_EQ(copy, nullptr);
                   return;
               }
               ASSERT_NE(copy, nullptr);
               std::vector<MB_Object::MB_ID> copied;
               for (Qe_Void_Node* n = static_cast<MB_Group&>(*copy).object_list().head(); n; n = n->next())
                   copied.push_back(static_cast<MB_Object*>(n->entity())->object_id());
               EXPECT_EQ(copied, kinds);
           },
           [&] { copy.reset(); }},
          k_sample);
    if (::testing::Test::HasFatalFailure()) return;
    // The copy constructor and assignment: a member whose copy ran out of memory was left out,
    // and the group one member short taken as a copy.
    auto kinds_of = [](MB_Group& g) {
        std::vector<MB_Object::MB_ID> out;
        for (Qe_Void_Node* n = g.object_list().head(); n; n = n->next())
            out.push_back(static_cast<MB_Object*>(n->entity())->object_id());
        return out;
    };
    std::unique_ptr<MB_Group> constructed;
    sweep("group copy constructed",
          {[&] { constructed.reset(); },
           [&] {
               try {
                   constructed = std::make_unique<MB_Group>(group);
                   return true;
               } catch (const std::bad_alloc&) {
                   return false;
               }
           },
           [&](bool done) {
               if (done) {
                   ASSERT_NE(constructed, nullptr);
                   EXPECT_EQ(kinds_of(*constructed), kinds);
               }
               constructed.reset();
           }},
          k_sample);
    if (::testing::Test::HasFatalFailure()) return;
    MB_Group target;
    sweep("group assigned",
          {[&] {
               target = MB_Group();
               target.object_list().add(new MB_Point(Qe_Pt(1, 1, 0)));
           },
           [&] {
               try {
                   target = group;
                   return true;
               } catch (const std::bad_alloc&) {
                   return false;
               }
           },
           [&](bool done) {
               EXPECT_EQ(kinds_of(target), done ? kinds : std::vector<MB_Object::MB_ID>{MB_Object::ID_POINT});
           }},
          k_sample);
}

// The export of the drawing in memory with a metafile picture besides: the same DXF and
// rasters, or a failure that leaves the target and the folder as they were.
TEST(Failing_Allocations, AnExportWritesTheSameFilesOrNone)
{
    Work_Dir work("failing_export");
    const fs::path target = work.path() / "rich.dxf";
    auto op = std::make_unique<MB_Operation>();
    ASSERT_TRUE(op->create_drawing("rich"));
    fill_rich_with_metafile(*op->drawing());
    ASSERT_TRUE(op->drawing()->build_draw());
    std::map<std::string, std::string> before, reference;
    sweep("export",
          {[&] {
               write_file(target, "old");
               before = left_files(work.path());
           },
           [&] {
               try {
                   return write_dxf_file(*op->drawing(), target.c_str(), 0).written;
               } catch (const std::bad_alloc&) {
                   // The library's entry point takes this for its failure.
                   return false;
               }
           },
           [&](bool done) {
               const std::map<std::string, std::string> after = left_files(work.path());
               if (reference.empty()) reference = after;
               EXPECT_TRUE(after == (done ? reference : before)) << names_of(after);
           }},
          k_sample);
}

// The whole road from the saved rich drawing: exit as without failures, with the same DXF and
// rasters, or one message that says the memory ran out, with the target as it was and no file
// left behind.
TEST(Failing_Allocations, TheRoadConvertsTheSameOrSaysOutOfMemory)
{
    constexpr std::size_t k_road_setup = 40;
    Work_Dir work("failing_road");
    const std::string source = work / "rich.vkt";
    {
        MB_Operation maker;
        ASSERT_TRUE(maker.create_drawing("rich"));
        fill_rich(*maker.drawing());
        ASSERT_TRUE(maker.save_jxb(source.c_str()));
    }
    const std::string target = work / "rich.dxf";
    std::map<std::string, std::string> before, reference;
    Quiet_Boxes boxes;
    sweep("road",
          {[&] {
               write_file(target, "old");
               before = left_files(work.path());
               boxes.clear();
               // The fonts stay read from the run without failures: reading them under failures
               // is swept by the text jobs, each on fonts of its own.
           },
           [&] { return convert_drawing(source.c_str(), target.c_str(), 23, true); },
           [&](bool done) {
               const std::map<std::string, std::string> after = left_files(work.path());
               if (reference.empty()) reference = after;
               EXPECT_TRUE(after == (done ? reference : before)) << names_of(after);
               if (done) return;
               EXPECT_EQ(boxes.count, 1) << boxes.last;
               // The line may name what ran short: "out of memory for its images", "x-1.png: out
               // of memory".
               const std::string line = boxes.last;
               const bool import = line.starts_with("Import of " + source + " failed: out of memory");
               const bool export_ = line.starts_with("Export to " + target + " failed: ") &&
                                    line.ends_with("out of memory");
               EXPECT_TRUE(import || export_) << line;
           }},
          // The road's set-up before the import, whose failures the road says itself, is
          // swept whole.
          k_sample + k_road_setup, k_road_setup);
}

// The progress is shown from a thread of its own (the program's) or a timer: a tick whose
// texts cannot get memory shows nothing new and throws nothing, where an exception would end
// the whole program while the conversion goes on; the next tick with memory shows it.
TEST(Failing_Allocations, AProgressTickWithoutMemoryThrowsNothing)
{
    Map_Host host;
    ConverterDialog dialog(host);
    host.set_text(IDC_SOURCE_PATH, "in.vkt");
    host.set_text(IDC_TARGET_PATH, "out.dxf");
    bool shown = false;
    const bool ok = dialog.convert_here([&] {
        for (const bool from_then_on : {false, true}) {
            for (std::size_t n = 1; n <= 4; ++n) {
                SCOPED_TRACE(n);
                Allocation_Failure failure(n, from_then_on);
                EXPECT_NO_THROW(dialog.OnTimer());
            }
        }
        dialog.OnTimer();
        shown = host.has_text(IDC_STATUS) && host.has_text(IDC_TIMES);
        // Not started: the conversion fails with its one message.
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(shown);
    EXPECT_EQ(host.boxes, 1);
}

// Objects are released from destructors (a metafile player's, a picture's): a release that
// needs memory for the table of free handles would throw out of them.
// A raster whose encoding runs out of memory says so: the export's line names the memory, not
// an encoding that cannot be done; with the memory back the same raster is written.
TEST(Failing_Allocations, ARasterWhoseEncodingRunsOutOfMemorySaysSo)
{
    Work_Dir work("raster_encode_memory");
    CxImage picture;
    ASSERT_TRUE(picture.Create(300, 200, 24));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            picture.SetPixelColor(x, y, RGBQUAD{static_cast<BYTE>(x * 7 + y), static_cast<BYTE>(y * 5), static_cast<BYTE>(x ^ y), 0});
    Dxf_Raster_Files files(work / "out.dxf");
    {
        // The picture's PNG bytes outgrow it.
        Allocation_Ceiling ceiling(2048);
        EXPECT_EQ(files.add(picture), "");
    }
    EXPECT_EQ(picture.GetEncodeResult(), CxImage::Encode_Result::out_of_memory);
    EXPECT_EQ(files.error(), "out of memory");
    EXPECT_EQ(files.add(picture), "out-1.png");
    EXPECT_EQ(picture.GetEncodeResult(), CxImage::Encode_Result::encoded);
}

TEST(Failing_Allocations, ReleasingHandlesNeedsNoMemory)
{
    std::vector<HPEN> pens;
    for (int i = 0; i < 5000; ++i) pens.push_back(CreatePen(PS_SOLID, 1, RGB(i % 256, 0, 0)));
    const long live = platform_gdi_object_count();
    {
        Allocation_Failure failure(1, true);
        for (HPEN pen : pens) EXPECT_NO_THROW(EXPECT_TRUE(DeleteObject(pen)));
    }
    EXPECT_EQ(platform_gdi_object_count(), live - 5000);
}
