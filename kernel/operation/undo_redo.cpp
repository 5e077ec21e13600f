#include "kernel/operation/undo_redo.h"

#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "kernel/database/drawable.h"
#include "kernel/database/drawing.h"
#include "kernel/database/object.h"
#include "kernel/database/object_list.h"
#include "kernel/operation/operation.h"
#include "kernel/operation/undo_index_p.h"
#include "kernel/operation/undo_replay_p.h"

using namespace undo_index;

namespace {

// Pauses this record and the active one while the record makes copies of its own, so that
// the copies' constructors report their creation nowhere.
class Recording_Pause {
public:
    explicit Recording_Pause(MB_Undo_Redo& own)
        : m_own(own), m_own_state(own.state()), m_active_state(api_rec_cmd_pause())
    {
        own.state(0);
    }
    ~Recording_Pause()
    {
        api_rec_cmd_continue(m_active_state);
        m_own.state(m_own_state);
    }
    Recording_Pause(const Recording_Pause&) = delete;
    Recording_Pause& operator=(const Recording_Pause&) = delete;

private:
    MB_Undo_Redo& m_own;
    short m_own_state;
    short m_active_state;
};

MB_Command* command_of(const Qe_Void_Node* n)
{
    return static_cast<MB_Command*>(n->entity());
}

void collect_named(const MB_Command* cmd, std::vector<MB_Object*>& out)
{
    for (const MB_Sub_Command* s = cmd->sub_command_head(); s; s = s->next()) {
        if (s->left_object()) out.push_back(s->left_object());
        if (s->right_object()) out.push_back(s->right_object());
    }
}

// Deletes each object once.
void delete_objects(std::vector<MB_Object*>& objects)
{
    std::unordered_set<MB_Object*> done;
    for (MB_Object* o : objects)
        if (done.insert(o).second) delete o;
    objects.clear();
}

}  // namespace

namespace {

// The objects that only the command holds: backups and snapshots of its changes, the
// objects of deletions done and of creations undone.
MB_Object* held_object(const MB_Sub_Command* s)
{
    if (!s->held()) return nullptr;
    return s->left_object() ? s->left_object() : s->right_object();
}

// A replay that put back a table entry may have renamed it in place, unseen by the name
// indexes over the drawing's tables: they are told their lists are stale.
void refresh_table_names(const MB_Command& cmd, MB_Drawing& drawing)
{
    bool entry = false;
    for (const MB_Sub_Command* s = cmd.sub_command_head(); s && !entry; s = s->next())
        entry = s->is_change() && s->original_object() && !s->original_object()->is_drawable();
    if (!entry) return;
    for (MB_Object_List* list :
         {&drawing.layer_list(), &drawing.block_list(), &drawing.line_type_list(), &drawing.text_style_list()})
        if (MB_List_Observer* index = list->observer()) index->changed();
}

void collect_held(const MB_Command* cmd, std::vector<MB_Object*>& out)
{
    for (const MB_Sub_Command* s = cmd->sub_command_head(); s; s = s->next()) {
        if (s->is_change()) {
            if (s->left_object()) out.push_back(s->left_object());
            if (s->right_object() && s->right_object() != s->original_object()) out.push_back(s->right_object());
        } else if (held_object(s)) {
            out.push_back(held_object(s));
        }
    }
}

}  // namespace

// ---- MB_Sub_Command ----

MB_Sub_Command::MB_Sub_Command() = default;

MB_Sub_Command::MB_Sub_Command(MB_Object* original, MB_Object* left, MB_Object* right)
{
    try {
        retarget(m_original, original);
        retarget(m_left, left);
        retarget(m_right, right);
    } catch (...) {
        // No destructor runs for a step that was never made: the index keeps no entry of it.
        retarget(m_original, nullptr);
        retarget(m_left, nullptr);
        throw;
    }
    m_change = original != nullptr;
    m_held = !original && left && !right;
}

MB_Sub_Command::~MB_Sub_Command()
{
    clear_lent();
    retarget(m_original, nullptr);
    retarget(m_left, nullptr);
    retarget(m_right, nullptr);
    retarget(m_neighbour, nullptr);
    place(nullptr);
}

void MB_Sub_Command::original_object(MB_Object* obj)
{
    retarget(m_original, obj);
    if (obj) m_change = true;
}

void MB_Sub_Command::left_object(MB_Object* obj)
{
    retarget(m_left, obj);
}

void MB_Sub_Command::right_object(MB_Object* obj)
{
    retarget(m_right, obj);
}

void MB_Sub_Command::undo(MB_Object_List& list, Qe_Void_List& touched)
{
    Undo_Replay replay(list, touched);
    replay.plan(*this, true);
    replay.run();
}

void MB_Sub_Command::redo(MB_Object_List& list, Qe_Void_List& touched)
{
    Undo_Replay replay(list, touched);
    replay.plan(*this, false);
    replay.run();
}

void MB_Sub_Command::count_ref(MB_Object* obj, int by) noexcept
{
    obj->m_undo_refs += by;
}

void MB_Sub_Command::retarget(MB_Object*& slot, MB_Object* obj)
{
    if (slot == obj) return;
    Step_Index& index = step_index();
    if (slot && obj) {
        // The entry of the old object is moved to the new one: no memory is needed, so that a
        // neighbour handed over while objects are deleted cannot fail.
        auto [first, last] = index.equal_range(slot);
        for (auto it = first; it != last; ++it)
            if (it->second == this) {
                Step_Index::node_type entry = index.extract(it);
                entry.key() = obj;
                index.insert(std::move(entry));
                --slot->m_undo_refs;
                slot = obj;
                ++obj->m_undo_refs;
                return;
            }
    }
    // Indexed first: when the index cannot grow, nothing has changed.
    if (obj) index.emplace(obj, this);
    if (slot) {
        --slot->m_undo_refs;
        auto [first, last] = index.equal_range(slot);
        for (auto it = first; it != last; ++it)
            if (it->second == this) {
                index.erase(it);
                break;
            }
    }
    slot = obj;
    if (obj) ++obj->m_undo_refs;
}

void MB_Sub_Command::place(MB_Object_List* list)
{
    if (m_list != list) {
        List_Index& index = list_index();
        // Indexed first: when the index cannot grow, nothing has changed.
        if (list) index.emplace(list, this);
        if (m_list) {
            --m_list->m_undo_refs;
            auto [first, last] = index.equal_range(m_list);
            for (auto it = first; it != last; ++it)
                if (it->second == this) {
                    index.erase(it);
                    break;
                }
        }
        m_list = list;
        if (list) ++list->m_undo_refs;
    }
    m_place = list ? Place::Known : Place::None;
}

void MB_Sub_Command::lend(MB_Object* obj)
{
    // Indexed as the other slots are, so that the member's destruction clears it here; room
    // is made first, so that memory that runs out leaves neither half done.
    m_lent.reserve(m_lent.size() + 1);
    step_index().emplace(obj, this);
    m_lent.push_back(obj);
    ++obj->m_undo_refs;
}

void MB_Sub_Command::clear_lent()
{
    Step_Index& index = step_index();
    for (MB_Object* obj : m_lent) {
        --obj->m_undo_refs;
        auto [first, last] = index.equal_range(obj);
        for (auto it = first; it != last; ++it)
            if (it->second == this) {
                index.erase(it);
                break;
            }
    }
    m_lent.clear();
}

void MB_Sub_Command::position(bool known, MB_Object* before)
{
    m_has_position = known;
    retarget(m_neighbour, known ? before : nullptr);
}

void MB_Sub_Command::object_destroyed(MB_Object* obj)
{
    Step_Index& index = step_index();
    auto [first, last] = index.equal_range(obj);
    for (auto it = first; it != last; ++it) {
        MB_Sub_Command* s = it->second;
        for (MB_Object** slot : {&s->m_original, &s->m_left, &s->m_right})
            if (*slot == obj) *slot = nullptr;
        std::erase(s->m_lent, obj);
        if (s->m_neighbour == obj) {
            // Its place is lost with the neighbour: the object goes to the tail.
            s->m_neighbour = nullptr;
            s->m_has_position = false;
        }
    }
    index.erase(first, last);
    obj->m_undo_refs = 0;
}

void MB_Sub_Command::list_destroyed(MB_Object_List* list)
{
    List_Index& index = list_index();
    auto [first, last] = index.equal_range(list);
    for (auto it = first; it != last; ++it) {
        it->second->m_list = nullptr;
        it->second->m_place = Place::None;
    }
    index.erase(first, last);
    list->m_undo_refs = 0;
}

// ---- MB_Command ----

MB_Command::MB_Command() : m_is_creating(true) {}

MB_Command::MB_Command(const char* name) : m_is_creating(true)
{
    if (name) std::strncpy(m_name, name, sizeof m_name - 1);
}

MB_Command::~MB_Command()
{
    kill_all_sub_command();
}

bool MB_Command::add(MB_Sub_Command* sub)
{
    if (!sub || !m_is_creating) return false;
    sub->m_command = this;
    sub->prev(m_tail);
    sub->next(nullptr);
    if (m_tail)
        m_tail->next(sub);
    else
        m_head = sub;
    m_tail = sub;
    return true;
}

void MB_Command::kill_all_sub_command()
{
    MB_Sub_Command* s = m_head;
    m_head = m_tail = nullptr;
    while (s) {
        MB_Sub_Command* n = s->next();
        delete s;
        s = n;
    }
}

MB_Sub_Command* MB_Command::take_tail()
{
    MB_Sub_Command* s = m_tail;
    if (!s) return nullptr;
    m_tail = s->prev();
    if (m_tail)
        m_tail->next(nullptr);
    else
        m_head = nullptr;
    s->prev(nullptr);
    return s;
}

void MB_Command::undo(MB_Object_List& list, Qe_Void_List& touched)
{
    Undo_Replay replay(list, touched);
    replay.plan_command(*this, true);
    replay.run();
}

void MB_Command::redo(MB_Object_List& list, Qe_Void_List& touched)
{
    Undo_Replay replay(list, touched);
    replay.plan_command(*this, false);
    replay.run();
}

// ---- MB_Undo_Redo ----

MB_Undo_Redo::~MB_Undo_Redo()
{
    free_commands(m_undo_list);
    free_commands(m_redo_list);
    if (m_open) free_command(m_open);
    m_open = nullptr;
}

void MB_Undo_Redo::rec_cmd_begin(const char* name)
{
    m_state = 1;
    free_commands(m_redo_list);
    if (m_open) free_command(m_open);
    m_open = new MB_Command(name);
}

void MB_Undo_Redo::rec_cmd_end()
{
    m_state = 0;
    if (!m_open) return;
    MB_Command* cmd = m_open;
    m_open = nullptr;
    cmd->is_creating(false);
    Recording_Pause pause(*this);
    for (MB_Sub_Command* s = cmd->sub_command_head(); s; s = s->next()) {
        if (is_creation(s)) {
            // Where redo puts it back: the list it is in now, after its neighbour there.
            if (s->m_place == MB_Sub_Command::Place::Known) s->position(true, s->right_object()->prev());
            continue;
        }
        MB_Object* live = s->original_object();
        if (!live || !s->left_object() || s->right_object() != live) continue;
        // The snapshot of the new state, for redo.
        if (MB_Object* snapshot = undo_clone_of(live)) {
            s->right_object(snapshot);
        } else {
            // Without a snapshot the change can be neither redone nor safely undone.
            MB_Object* backup = s->left_object();
            s->original_object(nullptr);
            s->left_object(nullptr);
            s->right_object(nullptr);
            delete backup;
        }
    }
    m_undo_list.add(cmd);
}

bool MB_Undo_Redo::replay(MB_Command& cmd, bool undo, Qe_Void_List& touched)
{
    // The command's place on the other list is made first: once replayed, it moves without
    // memory.
    Qe_Void_List& to = undo ? m_redo_list : m_undo_list;
    Qe_Void_List& from = undo ? m_undo_list : m_redo_list;
    try {
        if (undo)
            to.addHead(&cmd);
        else
            to.add(&cmd);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const long had = touched.count();
    bool whole = true;
    {
        // What the replay copies or makes is not a change of its own.
        Recording_Pause pause(*this);
        bool planned = false;
        try {
            Undo_Replay replay(m_drawing->object_list(), touched);
            replay.plan_command(cmd, undo);
            planned = true;
            replay.run();
        } catch (const std::bad_alloc&) {
            whole = false;
        }
        if (!whole) {
            if (undo)
                to.removeAt(0);
            else
                to.removeAt(to.count() - 1);
        }
        if (!whole && planned) {
            // Only a change put back by copying fails once the run has begun. Each step replays
            // to the same state however often it runs, and each step's hold on its object
            // follows where the object is: the steps replayed are put back by replaying the
            // command the other way. When that runs short as well, the command stays where it
            // was, part replayed, and the next undo or redo finishes it.
            Qe_Void_List ignored;
            try {
                Undo_Replay back(m_drawing->object_list(), ignored);
                back.plan_command(cmd, !undo);
                back.run();
            } catch (const std::bad_alloc&) {
            }
            ignored.clear();
        }
    }
    refresh_table_names(cmd, *m_drawing);
    if (!whole) {
        while (touched.count() > had) touched.removeAt(static_cast<int>(touched.count()) - 1);
        return false;
    }
    if (undo)
        from.removeAt(from.count() - 1);
    else
        from.removeAt(0);
    m_state = 1;
    return true;
}

bool MB_Undo_Redo::undo(Qe_Void_List& touched)
{
    MB_Command* cmd = last_cmd();
    if (!cmd || !m_drawing) return true;
    return replay(*cmd, true, touched);
}

bool MB_Undo_Redo::redo(Qe_Void_List& touched)
{
    MB_Command* cmd = next_redo_cmd();
    if (!cmd || !m_drawing) return true;
    return replay(*cmd, false, touched);
}

MB_Sub_Command* MB_Undo_Redo::find_step(const MB_Object* obj,
                                        bool (*match)(const MB_Sub_Command*, const MB_Object*)) const
{
    if (!m_open) return nullptr;
    auto [first, last] = step_index().equal_range(obj);
    for (auto it = first; it != last; ++it)
        if (it->second->m_command == m_open && match(it->second, obj)) return it->second;
    return nullptr;
}

void MB_Undo_Redo::create_cmd(MB_Object* obj)
{
    if (!m_open || !obj) return;
    auto* s = new MB_Sub_Command(nullptr, nullptr, obj);
    // In no list until one reports it.
    s->place(nullptr);
    if (!m_open->add(s)) delete s;
}

int MB_Undo_Redo::modify_cmd(MB_Object* obj)
{
    if (!m_open || !obj) return 0;
    if (find_step(obj, names_modified)) return 1;
    MB_Object* backup = nullptr;
    {
        Recording_Pause pause(*this);
        backup = undo_clone_of(obj);
    }
    // A step without a backup would read as a creation, and undo would unlink the object.
    if (!backup) return 0;
    std::unique_ptr<MB_Object> held(backup);
    auto* s = new MB_Sub_Command(obj, backup, obj);
    if (!m_open->add(s)) {
        delete s;
        return 0;
    }
    (void)held.release();
    return 1;
}

MB_Sub_Command* MB_Undo_Redo::open_tail() const
{
    return m_open ? m_open->sub_command_tail() : nullptr;
}

void MB_Undo_Redo::drop_backups_after(MB_Sub_Command* mark)
{
    if (!m_open) return;
    while (m_open->sub_command_tail() && m_open->sub_command_tail() != mark) {
        MB_Sub_Command* s = m_open->take_tail();
        // A modification step owns its backup; the step forgets it before it goes.
        MB_Object* backup = s->is_change() ? s->left_object() : nullptr;
        s->left_object(nullptr);
        delete s;
        delete backup;
    }
}

void MB_Undo_Redo::object_linked(MB_Object* obj, MB_Object_List* list)
{
    if (MB_Sub_Command* s = find_step(obj, names_created)) s->place(list);
}

void MB_Undo_Redo::object_unlinking(MB_Object* obj, MB_Object_List* list)
{
    if (!m_open) return;
    MB_Sub_Command* deleted = find_step(obj, names_deleted);
    if (deleted && deleted->m_place == MB_Sub_Command::Place::None && !deleted->has_position()) {
        // Undo puts it back here.
        deleted->place(list);
        deleted->position(true, obj->prev());
        return;
    }
    if (deleted) return;
    // Leaving without a deletion to bring it back: whatever was to follow it follows the
    // object before it.
    hand_over_neighbour(obj);
    if (MB_Sub_Command* created = find_step(obj, names_created))
        if (created->list() == list) created->place(nullptr);
}

void MB_Undo_Redo::kill_cmds(Qe_Void_List& list)
{
    std::vector<MB_Object*> named;
    for (const Qe_Void_Node* n = list.head(); n; n = n->next()) collect_named(command_of(n), named);
    for (const Qe_Void_Node* n = list.head(); n; n = n->next()) delete command_of(n);
    list.clear();
    delete_objects(named);
}

void MB_Undo_Redo::free_command(MB_Command* cmd)
{
    std::vector<MB_Object*> held;
    collect_held(cmd, held);
    delete cmd;
    delete_objects(held);
}

void MB_Undo_Redo::free_commands(Qe_Void_List& list)
{
    std::vector<MB_Object*> held;
    for (const Qe_Void_Node* n = list.head(); n; n = n->next()) collect_held(command_of(n), held);
    for (const Qe_Void_Node* n = list.head(); n; n = n->next()) delete command_of(n);
    list.clear();
    delete_objects(held);
}

// ---- flat functions ----

MB_Undo_Redo* api_get_active_undo_redo()
{
    return g_active_operation ? g_active_operation->undo_redo() : nullptr;
}
