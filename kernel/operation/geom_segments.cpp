/*
 * Splits curve entities into straight segments, one for each pair of neighbouring edge points.
 * api_mb_geom_2_segments walks a list and hands each entry to add_segments, which descends into
 * groups and uses curve_edge to reach an entity's point edge. Each Qe_Segment keeps a pointer to
 * the entity it came from and is owned by the output list. Any exception during the walk is caught
 * by mb_ran, so the output may then hold only the segments made so far.
 */
#include "kernel/operation/geom_segments.h"

#include <memory>

#include "geometry/edge.h"
#include "geometry/no_throw.h"
#include "geometry/void_list.h"
#include "kernel/database/drawable.h"
#include "kernel/entities/group.h"
#include "kernel/operation/curve_edge_p.h"

namespace {

bool is_curve_kind(MB_Object::MB_ID id)
{
    switch (id) {
    case MB_Object::ID_ARC:
    case MB_Object::ID_BSPLINE:
    case MB_Object::ID_CIRCLE:
    case MB_Object::ID_ELLIPSE:
    case MB_Object::ID_ELLIPSE_ARC:
    case MB_Object::ID_LINE:
    case MB_Object::ID_LINES:
    case MB_Object::ID_POLYLINE: return true;
    default: return false;
    }
}

void add_segments(MB_Object* object, Qe_Void_List& segments)
{
    // Groups contribute their members' segments, groups nested inside them included. An edge of n
    // points gives n - 1 segments: 4 points give 3, and fewer than 2 give none.
    if (object && object->object_id() == MB_Object::ID_GROUP) {
        Qe_Void_List& members = static_cast<MB_Group*>(object)->object_list();
        for (Qe_Void_Node* n = members.head(); n; n = n->next()) add_segments(static_cast<MB_Object*>(n->entity()), segments);
        return;
    }
    const Qe_Pt_Set* edge = curve_edge(object);
    if (!edge) return;
    const Qe_Pt* p = edge->points();
    const int n = edge->count();
    if (!p || n < 2) return;
    for (int i = 0; i + 1 < n; ++i) {
        // The list takes the segment once its node is made.
        auto segment = std::make_unique<Qe_Segment>(p[i], p[i + 1], object);
        (void)segments.add(segment.get());
        (void)segment.release();
    }
}

}  // namespace

const Qe_Pt_Set* curve_edge(MB_Object* object)
{
    // Only the kinds accepted by is_curve_kind have an edge here. Any other kind, and an object
    // that is not an MB_Geom, gives null.
    if (!object || !is_curve_kind(object->object_id())) return nullptr;
    auto* geom = dynamic_cast<MB_Geom*>(object);
    return geom ? &geom->edge() : nullptr;
}

void api_mb_geom_2_segments(Qe_Void_List& geoms, Qe_Void_List& segments)
{
    (void)mb_ran([&] {
        for (Qe_Void_Node* n = geoms.head(); n; n = n->next()) add_segments(static_cast<MB_Object*>(n->entity()), segments);
    });
}

void api_mb_load_segments(char*, MB_Drawing&) {}
