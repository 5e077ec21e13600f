/*
 * Builds dimensions, blocks, block references and groups in the active drawing through flat entry
 * points. Each entry point runs its body through mb_no_throw, with 0, null or false as the value
 * it gives back on failure. New objects are held in unique_ptr until the drawing or a block takes
 * them, so an early return frees them. The three-point dimension freezes a dimension into
 * entities, copies them into a freshly named block through api_mb_create_block, and references
 * that block through api_mb_create_insert. Moving one drawing into another merges line types and
 * layers first, then moves blocks and loose entities with their layers and line types re-pointed,
 * and adds one reference to the new block.
 */
#include "kernel/operation/flat_create_block.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geometry/no_throw.h"
#include "geometry/plane_geometry.h"
#include "geometry/pt_list.h"
#include "geometry/rect.h"
#include "geometry/tolerance.h"
#include "geometry/transform.h"
#include "geometry/void_list.h"
#include "kernel/database/block.h"
#include "kernel/database/drawable.h"
#include "kernel/database/drawing.h"
#include "kernel/database/layer.h"
#include "kernel/database/line_type.h"
#include "kernel/database/mb_string.h"
#include "kernel/database/operation_context.h"
#include "kernel/display/draw_node.h"
#include "kernel/entities/dimension.h"
#include "kernel/entities/group.h"
#include "kernel/entities/insert.h"
#include "kernel/entity_base/line.h"
#include "kernel/entities/solid.h"
#include "kernel/operation/flat_create.h"
#include "kernel/operation/flat_create_p.h"
#include "platform/system.h"

using mb_flat::active_drawing;
using mb_flat::entity_list;
using mb_flat::from_xyz;
using mb_flat::handle;
using mb_flat::place;

namespace {

// Members nested deeper than this (groups in groups) are not followed.
constexpr int k_max_depth = 64;

// Numbers the frozen dimensions' blocks for the life of the process.
int g_dimension_block_counter = 0;

// Sets only the three dimension points; callers fill in the definition point and the rest, and p3
// may be a default point.
std::unique_ptr<MB_Dimension> new_dimension(const Qe_Pt& p2, const Qe_Pt& p3, const Qe_Pt& p4)
{
    auto dim = std::make_unique<MB_Dimension>();
    dim->dim_pt2(p2);
    dim->dim_pt3(p3);
    dim->dim_pt4(p4);
    return dim;
}

// The points of the three-point dimension's line: A and B; false when p1 and p2 give no
// direction (aligned) or the kind is neither linear nor aligned.
bool dimension_line(const Qe_Pt& p1, const Qe_Pt& p2, const Qe_Pt& p3, short kind, Qe_Pt& a, Qe_Pt& b)
{
    // Linear: when p3's x lies outside the p1–p2 x span, the line is vertical at x = p3.x;
    // otherwise it is horizontal at y = p3.y. For example, p1 (0,0), p2 (10,5), p3 (4,8) gives a
    // (0,8) and b (10,8), while p3 (12,8) gives a (12,0) and b (12,5).
    if (kind == MB_Dimension::Linear) {
        const double xmin = std::min(p1.x(), p2.x());
        const double xmax = std::max(p1.x(), p2.x());
        if (p3.x() < xmin || p3.x() > xmax) {
            a = Qe_Pt(p3.x(), p1.y(), 0.0);
            b = Qe_Pt(p3.x(), p2.y(), 0.0);
        } else {
            a = Qe_Pt(p1.x(), p3.y(), 0.0);
            b = Qe_Pt(p2.x(), p3.y(), 0.0);
        }
        return true;
    }
    if (kind == MB_Dimension::Aligned) {
        // d runs from p2 to p1, so u is the unit direction of the measured span.
        const Qe_Vec d = p1 - p2;
        const double len = d.len();
        // The negated test also rejects a NaN length, not only a length below resabs.
        if (!(len >= resabs)) return false;
        const Qe_Uvec u(d.x() / len, d.y() / len, d.z() / len);
        // Both ends come from p1 and p2 projected with p3 and the same direction u, so the line
        // keeps the direction of p1–p2.
        a = proj_pt_to_line(p1, p3, u);
        b = proj_pt_to_line(p2, p3, u);
        return true;
    }
    return false;
}

// "%d" seven times: year, month, day, hour, minute, second (UTC) and the counter, raised
// until the drawing has no block of that name.
std::string dimension_block_name(MB_Drawing& d)
{
    SYSTEMTIME t{};
    GetSystemTime(&t);
    for (;;) {
        char name[96];
        // The fields are unpadded and run together, so uniqueness rests on the counter and the
        // find_block check, not on the time.
        std::snprintf(name, sizeof name, "%d%d%d%d%d%d%d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                      g_dimension_block_counter);
        // Wraps to 0 at INT_MAX instead of overflowing.
        g_dimension_block_counter = g_dimension_block_counter == INT_MAX ? 0 : g_dimension_block_counter + 1;
        // The time is read once, so each retry differs only in the counter.
        if (!d.find_block(name)) return name;
    }
}

// The drawable members a container holds in a list of its own (group members).
void for_each_drawable(MB_Drawable& e, int depth, const std::function<void(MB_Drawable&)>& f);

// Skips objects that are not drawable; depth is passed on unchanged to each visited entity.
void for_each_in(MB_Object_List& list, int depth, const std::function<void(MB_Drawable&)>& f)
{
    for (MB_Object* o = list.get_head(); o; o = o->next())
        if (o->is_drawable()) for_each_drawable(*static_cast<MB_Drawable*>(o), depth, f);
}

// Pre-order: f sees the entity before any of its members, and each level down adds one to depth.
void for_each_drawable(MB_Drawable& e, int depth, const std::function<void(MB_Drawable&)>& f)
{
    f(e);
    // At the limit the entity itself is still visited but its members are not, which also ends a
    // group that reaches itself.
    if (depth >= k_max_depth) return;
    // Group members sit in void nodes; null entries are skipped.
    if (e.object_id() == MB_Object::ID_GROUP)
        for (Qe_Void_Node* n = static_cast<MB_Group&>(e).object_list().head(); n; n = n->next())
            if (auto* m = static_cast<MB_Drawable*>(n->entity())) for_each_drawable(*m, depth + 1, f);
    // Any drawable that answers a non-null object list has those members visited as well.
    if (MB_Object_List* members = e.object_list()) for_each_in(*members, depth + 1, f);
}

// Takes the source's table entries out of its list: each maps to the target's entry of the
// same name, or moves over to the target's list when the target has none.
template <class T, class Name, class Find>
std::unordered_map<const T*, T*> merge_table(MB_Object_List& from, MB_Object_List& to, Name name, Find find)
{
    // Keys are source entries; each value is either the target's same-named entry or the entry
    // itself once it has moved.
    std::unordered_map<const T*, T*> map;
    std::vector<T*> entries;
    // Snapshot first: removing from the list while walking next() would lose the walk.
    for (MB_Object* o = from.get_head(); o; o = o->next()) entries.push_back(static_cast<T*>(o));
    for (T* e : entries) {
        // find gives null for a name the target lacks; the layer finder also turns a null name
        // into null.
        T* same = find(name(*e));
        if (same) {
            map[e] = same;
            continue;
        }
        // Removed before add_tail, so the entry is never linked into both lists.
        from.remove(e);
        to.add_tail(e);
        map[e] = e;
    }
    return map;
}

// Looks up an entry's replacement in a merge_table map.
template <class T>
T* mapped(const std::unordered_map<const T*, T*>& map, T* entry)
{
    const auto it = map.find(entry);
    // Entries missing from the map, including null and those outside the source tables, come back
    // unchanged.
    return it == map.end() ? entry : it->second;
}

}  // namespace

// ---- dimensions ----

mb_handle api_mb_create_dimension(char* text, char* block_name, char*, const double* p1, const double* p2,
                                  const double* p3, const double*, const double* p5, const double* p6,
                                  const double* p7, double, double, double, double, double v5, double, int)
{
    return mb_no_throw(mb_handle{0}, [&]() -> mb_handle {
        MB_Drawing* d = active_drawing();
        // Every pointer read below must be non-null; any null gives 0 with nothing made.
        if (!d || !text || !block_name || !p1 || !p2 || !p3 || !p5 || !p6 || !p7) return 0;
        auto dim = std::make_unique<MB_Dimension>();
        dim->dim_text(text);
        dim->block_name(block_name, *d);
        dim->definition_pt(from_xyz(p1));
        dim->text_mid(from_xyz(p2));
        dim->insert_pt(from_xyz(p3));
        dim->dim_pt2(from_xyz(p5));
        dim->dim_pt3(from_xyz(p6));
        dim->dim_pt4(from_xyz(p7));
        dim->text_angle(v5);
        // Ownership passes to place, hence the release.
        return handle(place(*d, dim.release(), false));
    });
}

mb_handle api_mb_create_dimension(const Qe_Pt& p1, const Qe_Pt& p2, const Qe_Pt& p3, short kind)
{
    return mb_no_throw(mb_handle{0}, [&]() -> mb_handle {
        MB_Drawing* d = active_drawing();
        if (!d) return 0;
        // The dimension and the entities frozen from it are working objects: only the block and
        // its reference are drawing content.
        MB_Recording_Pause pause;
        // work owns the frozen entities; they are freed when this scope ends, after
        // api_mb_create_block has made its own copies.
        std::vector<std::unique_ptr<MB_Drawable>> work;
        {
            // p3 is not stored as a dimension point here; it only positions the line through
            // dimension_line.
            std::unique_ptr<MB_Dimension> dim = new_dimension(p1, p2, Qe_Pt());
            // The kind is narrowed to unsigned char for the flag.
            dim->flag(static_cast<unsigned char>(kind));
            Qe_Pt a, b;
            if (dimension_line(p1, p2, p3, kind, a, b)) {
                dim->definition_pt(b);
                // The text sits midway along the line: a (0,8) and b (10,8) give (5,8).
                dim->text_mid(a + (b - a) / 2.0);
                dim->build_draw();
                // The dimension's own colour is passed so the frozen entities keep it.
                const long colour = dim->general().color();
                dim->picture_entities(work, &colour);
            }
        }
        // Nothing is made for an unsupported kind, for coincident aligned points, or when freezing
        // yields no entities.
        if (work.empty()) return 0;
        // The void list only borrows the pointers; work stays their owner.
        Qe_Void_List list;
        for (const auto& e : work) list.add(e.get());
        // The name is chosen while recording is still paused.
        const std::string name = dimension_block_name(*d);
        // From here on recording is back on, so the block and its reference are recorded while the
        // working objects are not.
        pause.resume();
        // A base and insertion point at the origin, with scale 1 and angle 0, put the frozen
        // picture back exactly where the dimension lay.
        const Qe_Pt origin(0.0, 0.0, 0.0);
        // The reference is made only when the block was.
        if (api_mb_create_block(name.c_str(), "DDD", origin, list))
            (void)api_mb_create_insert(name.c_str(), origin, 1.0, 1.0, 1.0, 0.0, true);
        return 0;
    });
}

mb_handle api_mb_create_dimension(const Qe_Pt& p1, const Qe_Pt& p2, const Qe_Pt& p3, const Qe_Pt& p4,
                                  const Qe_Pt& p5, short kind)
{
    return mb_no_throw(mb_handle{0}, [&]() -> mb_handle {
        MB_Drawing* d = active_drawing();
        if (!d) return 0;
        // p1–p3 become the three dimension points, p4 the definition point and p5 the arc
        // definition point.
        std::unique_ptr<MB_Dimension> dim = new_dimension(p1, p2, p3);
        dim->definition_pt(p4);
        dim->arcdef_pt(p5);
        dim->flag(static_cast<unsigned char>(kind));
        return handle(place(*d, dim.release()));
    });
}

mb_handle api_mb_create_radius_demension(const Qe_Pt& p1, const Qe_Pt& p2, const Qe_Pt& p3, short kind)
{
    return mb_no_throw(mb_handle{0}, [&]() -> mb_handle {
        MB_Drawing* d = active_drawing();
        if (!d) return 0;
        auto dim = std::make_unique<MB_Dimension>();
        // Radius form: p1 is the fourth dimension point, p2 the definition point and p3 the text
        // middle.
        dim->dim_pt4(p1);
        dim->definition_pt(p2);
        dim->text_mid(p3);
        dim->flag(static_cast<unsigned char>(kind));
        return handle(place(*d, dim.release()));
    });
}

mb_handle api_mb_create_len_dimension(MB_Drawable* entity, const Qe_Pt& p1, const Qe_Pt& p2, const Qe_Pt& p3,
                                      char*, char*)
{
    return mb_no_throw(mb_handle{0}, [&]() -> mb_handle {
        MB_Drawing* d = active_drawing();
        if (!d) return 0;
        auto dim = std::make_unique<MB_Dimension>();
        // With a null entity the dimension comes from the points: p1 is both the definition and
        // second point, and p3 both the fourth point and the text middle.
        if (!entity) {
            dim->definition_pt(p1);
            dim->dim_pt2(p1);
            dim->dim_pt3(p2);
            dim->dim_pt4(p3);
            dim->text_mid(p3);
        }
        return handle(place(*d, dim.release()));
    });
}

// ---- blocks and references ----

mb_handle api_mb_create_block(const char* name, const char* desc, const Qe_Pt& base, Qe_Void_List& ents)
{
    return mb_no_throw(mb_handle{0}, [&]() -> mb_handle {
        MB_Drawing* d = active_drawing();
        // An empty list gives 0, as does a missing name, description or drawing.
        if (!d || !name || !desc || !ents.head()) return 0;
        // Copies are shifted by minus base so that base lands on the block origin; base (5,2)
        // moves a point at (7,3) to (2,1).
        const Qe_Tran move = translate_transf(Qe_Pt(0.0, 0.0, 0.0) - base);
        std::vector<std::unique_ptr<MB_Drawable>> copies;
        {
            // Copies made to be moved: what the drawing gains is recorded when they join the block.
            MB_Recording_Pause pause;
            for (Qe_Void_Node* n = ents.head(); n; n = n->next()) {
                auto* e = static_cast<MB_Object*>(n->entity());
                // Null nodes and non-drawable objects are skipped rather than failing the block.
                if (!e || !e->is_drawable()) continue;
                MB_Object* copy = nullptr;
                // A kind without a copy gives none; a copy that failed (memory) fails the
                // block, which is made whole or not at all.
                const bool copied = e->copy_to(copy);
                // Wrapped at once, so the copy is freed by either early return below.
                std::unique_ptr<MB_Object> made(copy);
                // Returning here frees every copy made so far through the copies vector.
                if (!copied) return 0;
                if (!made) continue;
                std::unique_ptr<MB_Drawable> owned(static_cast<MB_Drawable*>(made.release()));
                MB_Drawable* c = owned.get();
                // A copy may carry its original's list links.
                c->next(nullptr);
                c->prev(nullptr);
                // Pushed before translating, so a throw in translate or build_draw still frees it.
                copies.push_back(std::move(owned));
                c->translate(move, 0);
                // The draw is rebuilt after the move so it matches the shifted geometry.
                c->build_draw();
            }
        }
        // When nothing could be copied, no empty block is added.
        if (copies.empty()) return 0;
        auto block = std::make_unique<MB_Block>(Qe_Pt(0.0, 0.0, 0.0), MB_String(name), MB_String(desc));
        for (auto& c : copies) {
            // Each copy leaves the vector only after its create_cmd, so until then a throw still
            // frees it.
            c->create_cmd();
            block->object_list().add_tail(c.release());
        }
        block->build_draw();
        // The handle is taken before release, because the block list then owns the block.
        const mb_handle made = handle(block.get());
        d->block_list().add_tail(block.release());
        return made;
    });
}

MB_Insert* api_mb_create_block_by_drawing(MB_Drawing& source, MB_Drawing& target)
{
    return mb_no_throw(static_cast<MB_Insert*>(nullptr), [&]() -> MB_Insert* {
        // Moving a drawing into itself would chase its own blocks round its block list.
        if (&source == &target) return nullptr;

        // Table entries first, so that what moves can be re-pointed to the target's.
        auto line_types = merge_table<MB_Line_Type>(
            source.line_type_list(), target.line_type_list(), [](MB_Line_Type& t) { return t.name(); },
            [&](const char* name) { return target.find_line_type(name, nullptr); });
        auto layers = merge_table<MB_Layer>(
            source.layer_list(), target.layer_list(), [](MB_Layer& l) { return l.name().ascii(); },
            [&](const char* name) { return name ? target.find_layer(name) : nullptr; });
        // Only moved layers can still point at a source line type; those kept from the target
        // already use target entries.
        for (auto& [from, to] : layers)
            if (from == to) to->line_type(mapped(line_types, to->line_type()));
        // Re-points an entity's layer and line type to the merged entries; entries not from the
        // source tables stay as they are.
        const auto repoint = [&](MB_Drawable& e) {
            e.general().layer(mapped(layers, e.general().layer()));
            e.general().line_type(mapped(line_types, e.general().line_type()));
        };

        std::vector<MB_Object*> blocks;
        // Snapshot for the same reason as in merge_table: remove during the walk would break it.
        for (MB_Object* o = source.block_list().get_head(); o; o = o->next()) blocks.push_back(o);
        for (MB_Object* o : blocks) {
            source.block_list().remove(o);
            // Block members are re-pointed through groups and nested lists as well.
            for_each_in(static_cast<MB_Block*>(o)->object_list(), 0, repoint);
            target.block_list().add_tail(o);
        }

        // The source's loose entities become one new block named after the source's file name,
        // with an empty description.
        auto block = std::make_unique<MB_Block>(Qe_Pt(0.0, 0.0, 0.0), source.filename(), MB_String(""));
        std::vector<MB_Object*> entities;
        for (MB_Object* o = source.object_list().get_head(); o; o = o->next()) entities.push_back(o);
        for (MB_Object* o : entities) {
            source.object_list().remove(o);
            // Non-drawable objects move without re-pointing.
            if (o->is_drawable()) for_each_drawable(*static_cast<MB_Drawable*>(o), 0, repoint);
            block->object_list().add_tail(o);
        }
        block->build_draw();
        MB_Block* moved = block.get();
        target.block_list().add_tail(block.release());

        // One reference at the origin, with angle 0 and scale 1, shows the moved content at its
        // original coordinates in the target.
        auto insert = std::make_unique<MB_Insert>(Qe_Pt(0.0, 0.0, 0.0), 0.0, 1.0, 1.0, 1.0);
        // Bound by pointer, not by name lookup as new_insert does.
        insert->block(moved);
        insert->build_draw();
        MB_Insert* made = insert.get();
        target.object_list().add_tail(insert.release());
        // The source is left with no blocks, no loose entities and no moved table entries; the
        // target owns all of them.
        return made;
    });
}

namespace {

// The reference both insert forms make: bound by name, its transform computed, built.
std::unique_ptr<MB_Insert> new_insert(MB_Drawing& d, const Qe_Pt& point, double sx, double sy, double sz,
                                      double angle, const char* block_name, bool recorded)
{
    std::unique_ptr<MB_Insert> insert;
    // With recorded false only the construction is paused; binding and building then run with
    // recording as the caller has it.
    if (recorded) {
        insert = std::make_unique<MB_Insert>(point, angle, sx, sy, sz);
    } else {
        MB_Recording_Pause pause;
        insert = std::make_unique<MB_Insert>(point, angle, sx, sy, sz);
    }
    insert->block(MB_String(block_name), d);
    // The transform is built from point, angle and scales before the draw is built.
    insert->build_transf();
    insert->build_draw();
    return insert;
}

}  // namespace

bool api_mb_create_insert(MB_Insert*& insert, const double* point, double sx, double sy, double sz, double angle,
                          const char* block_name)
{
    return mb_no_throw(false, [&]() -> bool {
        MB_Drawing* d = active_drawing();
        // insert is written only on success; on any failure it keeps its old value.
        if (!d || !point || !block_name) return false;
        std::unique_ptr<MB_Insert> made = new_insert(*d, from_xyz(point), sx, sy, sz, angle, block_name, true);
        MB_Insert* placed = made.get();
        // Appended straight to the drawing's entity list, not through place.
        entity_list(*d).add_tail(made.release());
        insert = placed;
        return true;
    });
}

mb_handle api_mb_create_insert(const char* block_name, const Qe_Pt& point, double sx, double sy, double sz,
                               double angle, bool add)
{
    return mb_no_throw(mb_handle{0}, [&]() -> mb_handle {
        MB_Drawing* d = active_drawing();
        if (!d || !block_name) return 0;
        // One left out of the drawing is the caller's, not drawing content.
        std::unique_ptr<MB_Insert> made = new_insert(*d, point, sx, sy, sz, angle, block_name, add);
        // Released before the optional add, so with add false ownership leaves with the handle.
        MB_Insert* insert = made.release();
        if (add) entity_list(*d).add_tail(insert);
        return handle(insert);
    });
}

// ---- groups ----

mb_handle api_mb_create_group(char* name, Qe_Void_List& ents)
{
    return mb_no_throw(mb_handle{0}, [&]() -> mb_handle {
        MB_Drawing* d = active_drawing();
        if (!d || !name || !ents.head()) return 0;
        // The group owns its members: each leaves the list that holds it, or both would free it
        // (undoing the group's creation hands them back).
        std::vector<MB_Object_List*> holders{&d->object_list()};
        if (d->temp_block()) holders.push_back(&d->temp_block()->object_list());
        if (d->current_layout_list() && d->current_layout_list() != &d->object_list())
            holders.push_back(d->current_layout_list());
        // Maps each object to the list that holds it, so it can later be removed from the right
        // one; emplace keeps the first holder found.
        std::unordered_map<const MB_Object*, MB_Object_List*> holder;
        for (MB_Object_List* list : holders)
            for (MB_Object* o = list->get_head(); o; o = o->next()) holder.emplace(o, list);

        std::vector<MB_Drawable*> chosen;
        std::unordered_set<const MB_Object*> seen;
        for (Qe_Void_Node* n = ents.head(); n; n = n->next()) {
            auto* e = static_cast<MB_Object*>(n->entity());
            // Each once: a member listed twice would be owned twice. One linked into a list
            // out of reach here (a closed block) stays there.
            if (!e || !e->is_drawable() || !seen.insert(e).second) continue;
            // An object found in none of these lists but still linked belongs to another list; one
            // with no links is free to join.
            if (!holder.count(e) && (e->prev() || e->next())) continue;
            chosen.push_back(static_cast<MB_Drawable*>(e));
        }
        if (chosen.empty()) return 0;
        Qe_Void_List listed;
        for (MB_Drawable* e : chosen) listed.add(e);
        Qe_Rect rect;
        // The base point is set only when a bounding rectangle is found.
        const bool has_rect = api_mb_get_entity_list_rect(listed, rect);

        auto group = std::make_unique<MB_Group>();
        // The base is the rectangle's centre: lt (0,10) and rb (4,2) give (2,6).
        if (has_rect) group->base_pt(rect.lt() + (rect.rb() - rect.lt()) / 2.0);
        group->name(name);
        for (MB_Drawable* e : chosen) {
            const auto it = holder.find(e);
            // Free objects have no holder and skip the remove.
            if (it != holder.end()) (void)it->second->remove(e);
            // Links are cleared so that the group's list starts each member afresh.
            e->next(nullptr);
            e->prev(nullptr);
            group->object_list().add(e);
        }
        // place takes ownership of the group, and with it its members.
        return handle(place(*d, group.release()));
    });
}
