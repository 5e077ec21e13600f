#pragma once

// What the undo record's sources share: the indexes of the steps by the objects and lists
// they name, and the kinds of step.

#include <unordered_map>

#include "kernel/operation/undo_redo.h"

namespace undo_index {

// Which steps name which object, whichever command or record holds them. Made on first
// use and never destroyed, so that objects outliving static destruction still find it.
using Step_Index = std::unordered_multimap<const MB_Object*, MB_Sub_Command*>;

inline Step_Index& step_index()
{
    static Step_Index* index = new Step_Index;
    return *index;
}

// Which steps remember which list.
using List_Index = std::unordered_multimap<const MB_Object_List*, MB_Sub_Command*>;

inline List_Index& list_index()
{
    static List_Index* index = new List_Index;
    return *index;
}

inline bool is_creation(const MB_Sub_Command* s)
{
    return !s->is_change() && !s->left_object() && s->right_object();
}

inline bool is_deletion(const MB_Sub_Command* s)
{
    return !s->is_change() && s->left_object() && !s->right_object();
}

inline bool names_created(const MB_Sub_Command* s, const MB_Object* obj)
{
    return is_creation(s) && s->right_object() == obj;
}

inline bool names_deleted(const MB_Sub_Command* s, const MB_Object* obj)
{
    return is_deletion(s) && s->left_object() == obj;
}

inline bool names_modified(const MB_Sub_Command* s, const MB_Object* obj)
{
    return s->original_object() == obj;
}

}  // namespace undo_index
