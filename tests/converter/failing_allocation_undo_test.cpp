// Undo and redo under failing allocations, on the rich drawing.

#include <gtest/gtest.h>

#include <string>

#include "allocation_sweep.h"
#include "kernel/operation/flat_create_block.h"
#include "kernel/operation/flat_transform.h"
#include "kernel/stream/allocation_watch.h"
#include "kernel_jobs.h"

using namespace allocation_sweep;
using namespace kernel_jobs;

namespace {

// Undoing and redoing a recorded rotation, every allocation failed in turn: nothing throws,
// and each object is held by the drawing or by the record, never both (no double free, no
// leak). A refused undo or redo keeps its command where it was, and the same undo or redo
// with memory back finishes it. Memory that ran out midway once let std::bad_alloc out with
// part of the steps replayed and the command's objects counted wrongly.
class Undo_Redo_Sweep : public Kernel_Jobs {
protected:
    void record_rotation()
    {
        load();
        op->rec_cmd_begin("rotate");
        ASSERT_TRUE(api_mb_rotate_entity_list(entities, Qe_Pt(3, -2, 0), 0.7));
        op->rec_cmd_end();
        if (rotated.empty()) rotated = saved_bytes(*op, scratch);
    }
    // A recorded rotation ready to undo, or undone and ready to redo.
    void make_rotation(bool undone)
    {
        record_rotation();
        touched.clear();
        if (!undone) return;
        ASSERT_TRUE(op->undo(touched));
        touched.clear();
    }
    std::string rotated;
    Qe_Void_List touched;
};

TEST_F(Undo_Redo_Sweep, UndoAndRedoThrowNothingAndAreFinishedWithMemoryBack)
{
    sweep("undo",
          {[&] { make_rotation(false); },
           [&] { return op->undo(touched); },
           [&](bool done) {
               touched.clear();
               EXPECT_NE(op->is_can_undo(), done);
               if (!done) {
                   EXPECT_TRUE(op->undo(touched));
               }
               EXPECT_EQ(saved_bytes(*op, scratch), saved);
               EXPECT_TRUE(op->redo(touched));
               EXPECT_EQ(saved_bytes(*op, scratch), rotated);
           }},
          k_sample);
    if (::testing::Test::HasFatalFailure()) return;
    sweep("redo",
          {[&] { make_rotation(true); },
           [&] { return op->redo(touched); },
           [&](bool done) {
               touched.clear();
               EXPECT_NE(op->is_can_redo(), done);
               if (!done) {
                   EXPECT_TRUE(op->redo(touched));
               }
               EXPECT_EQ(saved_bytes(*op, scratch), rotated);
               EXPECT_TRUE(op->undo(touched));
               EXPECT_EQ(saved_bytes(*op, scratch), saved);
           }},
          k_sample);
}

// A refused undo or redo leaves the drawing as it was, even with every allocation from some
// point on failed: what the replay needs memory for is made before its first step, and each
// changed object takes its kept state by trading states with a copy made then. The steps
// replayed before memory ran out were once put back by replaying them the other way, which
// needed memory too: the drawing was left part undone.
TEST_F(Undo_Redo_Sweep, ARefusedUndoOrRedoLeavesTheDrawingAsItWas)
{
    sweep("undo",
          {[&] { make_rotation(false); },
           [&] { return op->undo(touched); },
           [&](bool done) { EXPECT_EQ(saved_bytes(*op, scratch), done ? saved : rotated); }},
          k_sample);
    if (::testing::Test::HasFatalFailure()) return;
    sweep("redo",
          {[&] { make_rotation(true); },
           [&] { return op->redo(touched); },
           [&](bool done) { EXPECT_EQ(saved_bytes(*op, scratch), done ? rotated : saved); }},
          k_sample);
}

// One command that deletes a third of the entities, groups the next third and turns the rest:
// its undo and redo take objects out, put them back after their old neighbours, lend a group's
// members to the drawing and take them back, and trade states, whole or not at all.
TEST_F(Undo_Redo_Sweep, AMixedCommandIsUndoneAndRedoneWholeOrNotAtAll)
{
    // The drawing after the command, and after its undo: the group's members come back where
    // the group stood, not where each was.
    std::string mixed, undone;
    auto record = [&](bool undo_it) {
        load();
        Qe_Void_List gone, grouped, turned;
        int i = 0;
        for (Qe_Void_Node* n = entities.head(); n; n = n->next()) {
            const int third = i++ % 3;
            (third == 0 ? gone : third == 1 ? grouped : turned).add_tail(n->entity());
        }
        op->rec_cmd_begin("mixed");
        ASSERT_TRUE(op->delete_object_list(gone, false));
        char name[] = "mixed";
        ASSERT_NE(api_mb_create_group(name, grouped), 0u);
        ASSERT_TRUE(api_mb_rotate_entity_list(turned, Qe_Pt(3, -2, 0), 0.7));
        op->rec_cmd_end();
        if (mixed.empty()) mixed = saved_bytes(*op, scratch);
        touched.clear();
        if (undo_it) {
            ASSERT_TRUE(op->undo(touched));
            if (undone.empty()) undone = saved_bytes(*op, scratch);
        }
        touched.clear();
    };
    record(true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NE(mixed, undone);
    for (const bool undo : {true, false}) {
        const std::string& before = undo ? mixed : undone;
        const std::string& after = undo ? undone : mixed;
        sweep(undo ? "mixed undo" : "mixed redo",
              {[&] { record(!undo); },
               [&] { return undo ? op->undo(touched) : op->redo(touched); },
               [&](bool done) {
                   touched.clear();
                   EXPECT_EQ(saved_bytes(*op, scratch), done ? after : before);
                   // With memory back, the record is whole: the command goes both ways.
                   if (!done) {
                       ASSERT_TRUE(undo ? op->undo(touched) : op->redo(touched));
                   }
                   ASSERT_TRUE(undo ? op->redo(touched) : op->undo(touched));
                   EXPECT_EQ(saved_bytes(*op, scratch), before);
                   ASSERT_TRUE(undo ? op->undo(touched) : op->redo(touched));
                   EXPECT_EQ(saved_bytes(*op, scratch), after);
               }},
              k_sample);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
