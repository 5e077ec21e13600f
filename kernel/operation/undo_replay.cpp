#include "kernel/operation/undo_replay_p.h"

#include <new>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include "kernel/database/block.h"
#include "kernel/database/drawable.h"
#include "kernel/database/object.h"
#include "kernel/database/object_list.h"
#include "kernel/database/operation_context.h"
#include "kernel/entities/group.h"

using namespace undo_index;

namespace {

MB_Group* as_group(MB_Object* obj)
{
    return obj && obj->object_id() == MB_Object::ID_GROUP ? static_cast<MB_Group*>(obj) : nullptr;
}

// What a drawable's copy_to leaves out (its user id, string, real value and extended data)
// and a recorded change may still touch: the record keeps it with its copies.
void copy_user_data(MB_Object& from, MB_Object& to)
{
    if (!from.is_drawable() || !to.is_drawable()) return;
    static_cast<MB_Drawable&>(to).copy_host_values(static_cast<MB_Drawable&>(from));
}

// Puts a kept state back into the live object by copying. A block copies nothing into an
// existing one (it is only ever cloned): its own fields are put back here, and its members,
// objects of their own, have steps of their own.
void put_state(MB_Object& state, MB_Object& live)
{
    if (live.object_id() == MB_Object::ID_BLOCK && state.object_id() == MB_Object::ID_BLOCK) {
        static_cast<MB_Block&>(live).restore(static_cast<MB_Block&>(state));
        return;
    }
    MB_Object* target = &live;
    // Of one class, a copy fails only for memory: the replay is refused, not taken as done.
    if (!state.copy_to(target)) throw std::bad_alloc();
    copy_user_data(state, live);
}

}  // namespace

namespace {

// A new copy of obj with its user data in copy (null for a class that makes none); false when
// the copy failed, which for a class that copies happens only for memory.
bool copy_of(MB_Object& obj, std::unique_ptr<MB_Object>& copy)
{
    MB_Object* made = nullptr;
    const bool copied = obj.copy_to(made);
    copy.reset(made);
    if (!copied) {
        copy.reset();
        return false;
    }
    if (copy) copy_user_data(obj, *copy);
    return true;
}

}  // namespace

MB_Object* undo_clone_of(MB_Object* obj)
{
    std::unique_ptr<MB_Object> copy;
    return copy_of(*obj, copy) ? copy.release() : nullptr;
}

Undo_Replay::~Undo_Replay() = default;

// ---- the plan ----

void Undo_Replay::plan_command(MB_Command& cmd, bool undo)
{
    if (undo) {
        // Tail first: after "change X, delete X", X must be back before its old state is put
        // into it, and an object must be back before the one deleted after it.
        for (MB_Sub_Command* s = cmd.sub_command_tail(); s; s = s->prev()) plan(*s, true);
    } else {
        plan_redo(cmd);
    }
    plan_done();
}

void Undo_Replay::plan_redo(MB_Command& cmd)
{
    m_planned_defer = true;
    std::vector<MB_Sub_Command*> creations;
    for (MB_Sub_Command* s = cmd.sub_command_head(); s; s = s->next())
        if (is_creation(s)) creations.push_back(s);
    std::unordered_map<const MB_Object*, MB_Sub_Command*> created;
    for (MB_Sub_Command* s : creations) created.emplace(s->right_object(), s);
    // A group made in this command gets its members back when its creation is redone: a
    // later state of it is put in only then, or it would gain a second set of members.
    std::vector<MB_Sub_Command*> group_changes;
    for (MB_Sub_Command* s = cmd.sub_command_head(); s; s = s->next()) {
        if (is_creation(s)) continue;
        if (s->is_change() && as_group(s->original_object()) && created.count(s->original_object()))
            group_changes.push_back(s);
        else
            plan(*s, false);
    }
    // A created object's neighbour may itself be created later in the command (an object
    // inserted in front of an earlier one): each neighbour goes back first.
    std::unordered_set<const MB_Sub_Command*> done;
    std::vector<MB_Sub_Command*> chain;
    for (MB_Sub_Command* s : creations) {
        for (MB_Sub_Command* c = s; c && done.insert(c).second;) {
            chain.push_back(c);
            auto it = c->has_position() && c->neighbour() ? created.find(c->neighbour()) : created.end();
            c = it == created.end() ? nullptr : it->second;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) plan(**it, false);
        chain.clear();
    }
    m_plan.push_back({nullptr, false, false, nullptr});
    for (MB_Sub_Command* s : group_changes) plan(*s, false, false);
}

void Undo_Replay::plan(MB_Sub_Command& s, bool undo, bool touch)
{
    MB_Object* const original = s.original_object();
    MB_Object* const left = s.left_object();
    MB_Object* const right = s.right_object();
    MB_Object* staged = nullptr;
    if (s.is_change()) {
        if (original && left && right) {
            MB_Object* kept = undo ? left : right;
            if (typeid(*kept) == typeid(*original)) {
                // The copy is the replay's own: a command open meanwhile must not record it.
                MB_Recording_Pause pause;
                std::unique_ptr<MB_Object> made;
                if (!copy_of(*kept, made)) throw std::bad_alloc();
                if (made) {
                    original->prepare_swap(*made);
                    staged = made.get();
                    m_staged.push_back(std::move(made));
                }
            }
            if (touch && original->is_drawable()) (void)given();
            plan_slots(1);
        }
    } else if (!left && right) {
        Members* m = members_of(s);
        if (undo) {
            m_undone.try_emplace(&s, false);
            if (MB_Group* group = as_group(right)) plan_lend(s, m, *group);
        } else {
            plan_key(m, right);
            plan_slots(1);
            if (as_group(right)) {
                plan_slots(s.lent().size());
                ++m_take_back_need;
            }
        }
    } else if (left && !right) {
        if (undo) {
            plan_key(members_of(s), left);
            plan_slots(1);
        }
    }
    m_plan.push_back({&s, undo, touch, staged});
}

void Undo_Replay::plan_lend(MB_Sub_Command& s, Members* m, MB_Group& group)
{
    if (!m) return;
    std::size_t n = 0;
    for (Qe_Void_Node* node = group.object_list().head(); node; node = node->next()) {
        auto* member = static_cast<MB_Object*>(node->entity());
        if (!member) continue;
        ++n;
        plan_key(m, member);
        auto [first, last] = step_index().equal_range(member);
        for (auto it = first; it != last; ++it) {
            MB_Sub_Command* c = it->second;
            if (c->m_command != s.m_command || !names_created(c, member)) continue;
            ++m_own_need;
            if (c->m_place == MB_Sub_Command::Place::None) {
                auto made = list_index().emplace(nullptr, c);
                m_list_nodes.push_back(list_index().extract(made));
            }
        }
    }
    m_lent_need += n;
    s.m_lent.reserve(s.m_lent.size() + n);
    m_step_nodes.reserve(m_step_nodes.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        auto made = step_index().emplace(nullptr, &s);
        m_step_nodes.push_back(step_index().extract(made));
    }
    plan_slots(2 * n);
}

void Undo_Replay::plan_key(Members* m, MB_Object* obj)
{
    if (m && obj) m->in.try_emplace(obj, false);
}

void Undo_Replay::plan_slots(std::size_t n)
{
    for (; n > 0; --n) m_spare.add(nullptr);
}

void Undo_Replay::plan_done()
{
    if (m_ready) return;
    m_lent_room.reserve(m_lent_need);
    m_own_room.reserve(m_own_need);
    m_take_back.reserve(m_take_back_need);
    Step_Index& steps = step_index();
    steps.reserve(steps.size() + m_step_nodes.size());
    List_Index& lists = list_index();
    lists.reserve(lists.size() + m_list_nodes.size());
    m_ready = true;
}

// ---- the run ----

void Undo_Replay::run()
{
    plan_done();
    m_defer_take_back = m_planned_defer;
    for (const Action& a : m_plan) {
        if (a.step)
            replay(*a.step, a.undo, a.touch, a.staged);
        else
            finish_take_back();
    }
}

void Undo_Replay::replay(MB_Sub_Command& s, bool undo, bool touch, MB_Object* staged)
{
    MB_Object* const original = s.original_object();
    MB_Object* const left = s.left_object();
    MB_Object* const right = s.right_object();
    if (s.is_change()) {
        if (!original || !left || !right) return;  // gone: nothing to put back
        // Also for a live object outside every list (a table entry): its change is undone all
        // the same. Noted first: a note that fails for memory leaves the object as it was.
        if (touch && original->is_drawable() && is_member(given(), original)) this->touch(original);
        if (staged && original->swap_state(*staged)) return;
        put_state(*(undo ? left : right), *original);
        return;
    }
    if (!left && right) {
        if (undo) {
            if (MB_Group* group = as_group(right)) lend_members(s, *group);
            if (unlink(s, right)) s.m_held = true;
            if (auto it = m_undone.find(&s); it != m_undone.end())
                it->second = true;
            else
                m_undone.emplace(&s, true);
        } else if (link(s, right)) {
            s.m_held = false;
            if (MB_Group* group = as_group(right)) {
                if (m_defer_take_back)
                    m_take_back.emplace_back(&s, group);
                else
                    take_back_members(s, *group);
            }
        }
    } else if (left && !right) {
        if (undo) {
            if (link(s, left)) s.m_held = false;
        } else if (unlink(s, left)) {
            s.m_held = true;
        }
    }
}

void Undo_Replay::finish_take_back()
{
    for (auto& [step, group] : m_take_back) take_back_members(*step, *group);
    m_take_back.clear();
    m_defer_take_back = false;
}

Undo_Replay::Members* Undo_Replay::members_of(const MB_Sub_Command& s)
{
    switch (s.m_place) {
    case MB_Sub_Command::Place::Given: return &members_of(&m_given);
    case MB_Sub_Command::Place::Known: return s.m_list ? &members_of(s.m_list) : nullptr;
    case MB_Sub_Command::Place::None: break;
    }
    return nullptr;
}

Undo_Replay::Members& Undo_Replay::members_of(MB_Object_List* list)
{
    auto [it, made] = m_lists.try_emplace(list);
    if (made) {
        try {
            it->second.list = list;
            for (MB_Object* o = list->get_head(); o; o = o->next()) it->second.in.emplace(o, true);
        } catch (...) {
            m_lists.erase(it);
            throw;
        }
    }
    return it->second;
}

bool Undo_Replay::is_member(Members& m, const MB_Object* obj)
{
    auto it = m.in.find(obj);
    return it != m.in.end() && it->second;
}

bool& Undo_Replay::member_flag(Members& m, const MB_Object* obj)
{
    if (auto it = m.in.find(obj); it != m.in.end()) return it->second;
    // Not planned for: found at run time only.
    return m.in.emplace(obj, false).first->second;
}

void Undo_Replay::touch(MB_Object* obj)
{
    if (Qe_Void_Node* n = m_spare.take_head())
        m_touched.append_node(n, obj);
    else
        m_touched.add(obj);
}

// Puts obj back where the step saw it: after its old neighbour, at the head when it had none,
// at the tail when the place is unknown or the neighbour is not there. An object already in
// the list stays where it is: linking it a second time would break the chain. True when obj
// is in the list afterwards.
bool Undo_Replay::link(const MB_Sub_Command& s, MB_Object* obj)
{
    Members* m = members_of(s);
    if (!m) return false;
    // The caller redraws what came back among the drawing's entities: noted before it comes
    // back, so that a note that fails for memory leaves the step as it was.
    if (obj->is_drawable() && m->list == &m_given) touch(obj);
    bool& in = member_flag(*m, obj);
    if (!in) {
        in = true;
        MB_Object* before = s.m_neighbour;
        if (!s.m_has_position || (before && !is_member(*m, before)))
            m->list->add_tail(obj);
        else if (!before)
            m->list->add_head(obj);
        else if (!before->next())
            m->list->add_tail(obj);
        else
            m->list->insert(obj, before->next());
    }
    return true;
}

// True when obj was a member and is unlinked now.
bool Undo_Replay::unlink(const MB_Sub_Command& s, MB_Object* obj)
{
    Members* m = members_of(s);
    if (!m) return false;
    auto it = m->in.find(obj);
    if (it == m->in.end() || !it->second) return false;
    it->second = false;
    m->list->unlink(obj);
    return true;
}

// Undoing a group's creation: its members take its place in the list, in order, and the step
// keeps them for redo. Were they left in the group as well, dropping the undone command would
// free them with it while the drawing still holds them. A member made in the same command
// leaves the list again with its own creation: at once when that step was undone already (it
// came later in the command).
void Undo_Replay::lend_members(MB_Sub_Command& s, MB_Group& group)
{
    Members* m = members_of(s);
    if (!m || !is_member(*m, &group)) return;
    // Lends nested in this one (through a member's own creation) stack behind its entries.
    const std::size_t first = m_lent_room.size();
    for (Qe_Void_Node* n = group.object_list().head(); n; n = n->next())
        if (auto* member = static_cast<MB_Object*>(n->entity())) m_lent_room.push_back(member);
    const std::size_t last = m_lent_room.size();
    group.object_list().clear();
    for (std::size_t i = first; i < last; ++i) {
        MB_Object* member = m_lent_room[i];
        bool& in = member_flag(*m, member);
        if (!in) {
            in = true;
            m->list->insert(member, &group);
        }
        lend(s, member);
    }
    for (std::size_t i = first; i < last; ++i) {
        MB_Object* member = m_lent_room[i];
        const std::size_t own_first = m_own_room.size();
        auto [from, to] = step_index().equal_range(member);
        for (auto it = from; it != to; ++it)
            if (it->second->m_command == s.m_command && names_created(it->second, member))
                m_own_room.push_back(it->second);
        for (std::size_t j = own_first; j < m_own_room.size(); ++j) {
            MB_Sub_Command* c = m_own_room[j];
            if (c->m_place == MB_Sub_Command::Place::None) place(*c, m->list);
            if (undone(c)) replay(*c, true, true, nullptr);
        }
        m_own_room.resize(own_first);
    }
    for (std::size_t i = first; i < last; ++i) {
        MB_Object* member = m_lent_room[i];
        if (is_member(*m, member) && member->is_drawable()) touch(member);
    }
    m_lent_room.resize(first);
}

// Redoing it: the members lent to the list go back into the group, those no longer in the
// list (taken elsewhere meanwhile) stay where they are.
void Undo_Replay::take_back_members(MB_Sub_Command& s, MB_Group& group)
{
    if (Members* m = members_of(s)) {
        for (MB_Object* member : s.m_lent) {
            auto it = m->in.find(member);
            if (it == m->in.end() || !it->second) continue;
            it->second = false;
            m->list->unlink(member);
            member->next(nullptr);
            member->prev(nullptr);
            if (Qe_Void_Node* n = m_spare.take_head())
                group.object_list().append_node(n, member);
            else
                group.object_list().add(member);
        }
    }
    s.clear_lent();
}

void Undo_Replay::lend(MB_Sub_Command& s, MB_Object* obj)
{
    if (m_step_nodes.empty()) {
        s.lend(obj);
        return;
    }
    // Room in the step's list was made in the plan.
    s.m_lent.push_back(obj);
    Step_Index::node_type node = std::move(m_step_nodes.back());
    m_step_nodes.pop_back();
    node.key() = obj;
    node.mapped() = &s;
    step_index().insert(std::move(node));
    MB_Sub_Command::count_ref(obj, 1);
}

void Undo_Replay::place(MB_Sub_Command& s, MB_Object_List* list)
{
    if (!list || s.m_list || m_list_nodes.empty()) {
        s.place(list);
        return;
    }
    List_Index::node_type node = std::move(m_list_nodes.back());
    m_list_nodes.pop_back();
    node.key() = list;
    node.mapped() = &s;
    list_index().insert(std::move(node));
    s.m_list = list;
    ++list->m_undo_refs;
    s.m_place = MB_Sub_Command::Place::Known;
}

bool Undo_Replay::undone(const MB_Sub_Command* s) const
{
    auto it = m_undone.find(s);
    return it != m_undone.end() && it->second;
}
