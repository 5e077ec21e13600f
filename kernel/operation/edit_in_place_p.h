#pragma once

// Edits in place that are done whole or not at all: what they need memory for is made
// before the first entity changes.

#include <new>
#include <vector>

#include "geometry/void_list.h"
#include "kernel/database/drawable.h"
#include "kernel/database/operation_context.h"
#include "kernel/entities/group.h"
#include "kernel/text/text.h"

// What an edit in place needs memory for, made before the first entity changes: the undo
// backups of the entities and their members, and a text's own style (one it shares would
// turn the others too). Once made, the changes themselves take none.
inline void mb_prepare_edit(MB_Drawable& e, int depth = 0)
{
    e.modify_cmd();
    if (e.object_id() == MB_Object::ID_TEXT) (void)static_cast<MB_Text&>(e).edit_text_style();
    if (e.object_id() == MB_Object::ID_GROUP && depth < 64)
        for (Qe_Void_Node* n = static_cast<MB_Group&>(e).object_list().head(); n; n = n->next())
            if (auto* m = static_cast<MB_Drawable*>(n->entity())) mb_prepare_edit(*m, depth + 1);
}

// Edits each drawable of list in place with edit(e) (true when it changed e), then lays the
// changed ones out. Done whole or, when memory runs out before the first change, refused
// (std::bad_alloc) with the drawing and the open undo command as they were. A layout that
// runs short leaves the entity to be laid out later: the edit is done.
template <class Edit>
void mb_edit_in_place(Qe_Void_List& list, Edit&& edit)
{
    std::vector<MB_Drawable*> targets;
    for (Qe_Void_Node* n = list.head(); n; n = n->next())
        if (auto* o = static_cast<MB_Object*>(n->entity()); o && o->is_drawable())
            targets.push_back(static_cast<MB_Drawable*>(o));
    std::vector<MB_Drawable*> changed;
    changed.reserve(targets.size());
    MB_Sub_Command* const mark = api_rec_mark();
    try {
        for (MB_Drawable* e : targets) mb_prepare_edit(*e);
    } catch (const std::bad_alloc&) {
        api_rec_drop_backups_since(mark);
        throw;
    }
    for (MB_Drawable* e : targets)
        if (edit(*e)) changed.push_back(e);
    for (MB_Drawable* e : changed) {
        try {
            e->build_draw();
        } catch (const std::bad_alloc&) {
            e->free_draw_node();
        }
    }
}

