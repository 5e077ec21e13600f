#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/database/drawable.h"
#include "kernel/database/object.h"
#include "kernel/database/object_list.h"
#include "kernel/operation/undo_index_p.h"
#include "kernel/operation/undo_redo.h"

// Deletions as the record takes them: made ahead for a batch, so that the batch's unlinking
// needs no memory, or one at a time.

using namespace undo_index;

void MB_Undo_Redo::hand_over_neighbour(MB_Object* obj)
{
    // One heir at a time, found again after each: the hand-over needs no memory (retarget
    // moves the index entry), so that deleting an object created in the command cannot fail.
    for (;;) {
        MB_Sub_Command* heir = nullptr;
        auto [first, last] = step_index().equal_range(obj);
        for (auto it = first; it != last && !heir; ++it)
            if (it->second->neighbour() == obj && it->second->m_command == m_open) heir = it->second;
        if (!heir) return;
        heir->position(true, obj->prev());
    }
}

void MB_Undo_Redo::prepare_deletions(MB_Object_List& list, const std::vector<MB_Drawable*>& objects)
{
    if (!m_open || objects.empty()) return;
    MB_Sub_Command* const mark = open_tail();
    try {
        // Where each object will have gone from: the object before it once those taken out
        // before it are gone, which is the nearest one before it in the list that is not
        // taken out or is taken out after it. Found per run of taken-out neighbours, the
        // later ones kept on a stack, without a walk of the whole list.
        std::unordered_map<const MB_Object*, std::size_t> order;
        order.reserve(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) order.emplace(objects[i], i);
        std::vector<MB_Object*> before(objects.size(), nullptr);
        std::vector<std::pair<MB_Object*, std::size_t>> later;
        for (MB_Drawable* start : objects) {
            if (start->prev() && order.count(start->prev())) continue;  // not the first of its run
            later.clear();
            for (MB_Object* o = start; o; o = o->next()) {
                const auto it = order.find(o);
                if (it == order.end()) break;
                while (!later.empty() && later.back().second < it->second) later.pop_back();
                before[it->second] = later.empty() ? start->prev() : later.back().first;
                later.emplace_back(o, it->second);
            }
        }
        for (std::size_t i = 0; i < objects.size(); ++i) {
            MB_Object* obj = objects[i];
            // A creation in this command is cancelled when it goes, which needs no memory.
            if (find_step(obj, names_created)) continue;
            auto step = std::make_unique<MB_Sub_Command>(nullptr, obj, nullptr);
            step->place(&list);
            step->position(true, before[i]);
            if (!m_open->add(step.get())) continue;
            (void)step.release();
        }
    } catch (const std::bad_alloc&) {
        drop_backups_after(mark);
        throw;
    }
}

bool MB_Undo_Redo::delete_cmd(MB_Object* obj)
{
    if (!m_open || !obj) return false;
    if (MB_Sub_Command* created = find_step(obj, names_created)) {
        // Created and deleted in one command: nothing of it remains, and backups made of
        // it in between go with it.
        if (created->m_place == MB_Sub_Command::Place::Known) hand_over_neighbour(obj);
        created->right_object(nullptr);
        created->place(nullptr);
        if (MB_Sub_Command* s = find_step(obj, names_modified)) {
            MB_Object* backup = s->left_object();
            s->original_object(nullptr);
            s->left_object(nullptr);
            s->right_object(nullptr);
            delete backup;
        }
        return false;
    }
    // Already held by this or an earlier command: a second step would free it twice.
    auto [first, last] = step_index().equal_range(obj);
    for (auto it = first; it != last; ++it)
        if (is_deletion(it->second) && it->second->left_object() == obj && it->second->held()) return true;
    auto* s = new MB_Sub_Command(nullptr, obj, nullptr);
    // Its list and place are taken when the list lets go of it.
    s->place(nullptr);
    if (!m_open->add(s)) {
        delete s;
        return false;
    }
    return true;
}

