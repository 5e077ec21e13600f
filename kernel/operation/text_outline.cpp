/*
 * Flattens a text's display node tree into polyline runs held in one point array, with the
 * transforms composed along the way. It then turns each run into an MB_Lines chain. Both steps
 * catch memory failure: the outline is rolled back, and chain building stops and reports it.
 */
#include "kernel/operation/text_outline.h"

#include <climits>
#include <memory>

#include "geometry/no_throw.h"
#include "geometry/transform.h"
#include "geometry/void_list.h"
#include "kernel/database/object_list.h"
#include "kernel/display/draw_node.h"
#include "kernel/entity_base/line.h"

namespace {

// Caps recursion through nested transforms and node groups.
constexpr int k_max_node_depth = 64;

void add_run(MB_Text_Outline& out, const Qe_Pt* p, long n, const Qe_Tran* t)
{
    // Runs of fewer than two points draw nothing; counts beyond int cannot be stored in run_sizes.
    if (!p || n < 2 || n > INT_MAX) return;
    out.run_sizes.push_back(static_cast<int>(n));
    for (long i = 0; i < n; ++i) out.points.push_back(t ? p[i] * *t : p[i]);
}

void collect(MB_Draw_Node& node, const Qe_Tran* t, int depth, MB_Text_Outline& out)
{
    if (depth > k_max_node_depth) return;
    if (auto* set = dynamic_cast<MB_Draw_Lines_Set*>(&node)) {
        add_run(out, set->points(), set->count(), t);
    } else if (auto* sets = dynamic_cast<MB_Draw_Lines_Sets*>(&node)) {
        // Once any set is filled, the whole outline counts as filled.
        out.filled = out.filled || sets->is_filled();
        const Qe_Pt* p = sets->points();
        const mb_ulong* counts = sets->vals();
        if (!p || !counts) return;
        for (mb_ulong r = 0; r < sets->ptset_count(); ++r) {
            add_run(out, p, static_cast<long>(counts[r]), t);
            // The pointer advances even past a skipped run. For counts {3,1,4}, runs of 3 and 4
            // points are added, and the second starts at point 4.
            p += counts[r];
        }
    } else if (auto* trans = dynamic_cast<MB_Draw_Trans*>(&node)) {
        if (MB_Draw_Node* child = trans->child()) {
            // The node's transform is combined with the one inherited from above, so nested
            // transforms accumulate.
            const Qe_Tran combined = t ? trans->tran() * *t : trans->tran();
            collect(*child, &combined, depth + 1, out);
        }
    } else if (auto* nodes = dynamic_cast<MB_Draw_Nodes*>(&node)) {
        for (MB_Draw_Node* n = nodes->node_list().head(); n; n = n->next()) collect(*n, t, depth + 1, out);
    }
}

}  // namespace

bool mb_text_outline(MB_Draw_Node* node, MB_Text_Outline& out)
{
    if (!node) return false;
    // Saved sizes let a failed collection be cut back to what out held before.
    const std::size_t points = out.points.size(), runs = out.run_sizes.size();
    if (mb_ran([&] { collect(*node, nullptr, 0, out); })) return true;
    // Out of memory: what it held before, and nothing of this node.
    out.points.resize(points);
    out.run_sizes.resize(runs);
    return false;
}

MB_Lines* mb_outline_chain(const Qe_Pt* points, int n, long colour, MB_Layer* layer, bool display)
{
    // On failure the unique_ptr frees the partly built chain and null is returned.
    return mb_no_throw(static_cast<MB_Lines*>(nullptr), [&] {
        auto lines = std::make_unique<MB_Lines>();
        lines->init(n, points);
        lines->general().color(colour);
        if (layer) lines->general().layer(layer);
        if (display)
            lines->build_draw();
        else
            lines->build_extent();
        return lines.release();
    });
}

int mb_outline_lines(const MB_Text_Outline& outline, long colour, MB_Layer* layer, MB_Object_List& list,
                     Qe_Void_List& made, bool display)
{
    int count = 0;
    bool failed = false;
    outline.for_each_run([&](const Qe_Pt* run, int n) {
        if (failed) return;
        MB_Lines* lines = mb_outline_chain(run, n, colour, layer, display);
        // A chain that cannot be recorded in made is deleted, and the remaining runs are skipped.
        if (!lines || !made.add(lines)) {
            delete lines;
            failed = true;
            return;
        }
        list.add_tail(lines);
        ++count;
    });
    return failed ? -1 : count;
}
