#pragma once

// The replay of undo steps, shared by the record's sources: a replay is planned, then run. The
// plan makes everything the run needs memory for, and changes nothing: each list's members, the
// state each changed object takes (a staged copy it trades states with), and the nodes of every
// list and index the run adds to. Memory that runs out refuses the replay with the drawing and
// the record as they were; the run allocates nothing, but where a changed object cannot trade
// states (a kind without a trade, a group whose members differ in number or kind from the kept
// state's) and is put back by copying.

#include <memory>
#include <unordered_map>
#include <vector>

#include "geometry/void_list.h"
#include "kernel/operation/undo_index_p.h"
#include "kernel/operation/undo_redo.h"

class MB_Group;

// A new copy of obj with its user data, or null when its class cannot be copied.
MB_Object* undo_clone_of(MB_Object* obj);

class Undo_Replay {
public:
    Undo_Replay(MB_Object_List& given, Qe_Void_List& touched) : m_given(given), m_touched(touched) {}
    // Frees what the plan made and the run did not use, and the states traded out.
    ~Undo_Replay();
    Undo_Replay(const Undo_Replay&) = delete;
    Undo_Replay& operator=(const Undo_Replay&) = delete;

    // Plans the undo or redo of a whole command: undo runs the steps from the last to the first,
    // so that each finds its object in the state its own change left; redo runs them in recording
    // order, then links the created objects back in front to back, each after its old neighbour.
    void plan_command(MB_Command& cmd, bool undo);
    // Plans one step: undo puts back the state before it, redo the state after it. A changed
    // drawable joins touched only with touch (not when its own creation put it there).
    void plan(MB_Sub_Command& s, bool undo, bool touch = true);
    // Runs the plan. Throws std::bad_alloc only from a change put back by copying; what ran
    // before it stays done.
    void run();

private:
    struct Members {
        MB_Object_List* list = nullptr;
        // Every member, and every object the plan may link in (not a member yet).
        std::unordered_map<const MB_Object*, bool> in;
    };
    struct Action {
        MB_Sub_Command* step;  // null: groups made in the command take their members back
        bool undo;
        bool touch;
        MB_Object* staged;  // the state a changed object takes by a trade, or null
    };

    void plan_redo(MB_Command& cmd);
    void plan_lend(MB_Sub_Command& s, Members* m, MB_Group& group);
    void plan_key(Members* m, MB_Object* obj);
    void plan_slots(std::size_t n);
    // Made ready, at the plan's end: the indexes take the entries made ahead without growing.
    void plan_done();

    void replay(MB_Sub_Command& s, bool undo, bool touch, MB_Object* staged);
    void finish_take_back();

    Members* members_of(const MB_Sub_Command& s);
    Members& members_of(MB_Object_List* list);
    Members& given() { return members_of(&m_given); }
    bool is_member(Members& m, const MB_Object* obj);
    bool& member_flag(Members& m, const MB_Object* obj);
    void touch(MB_Object* obj);
    bool link(const MB_Sub_Command& s, MB_Object* obj);
    bool unlink(const MB_Sub_Command& s, MB_Object* obj);
    void lend_members(MB_Sub_Command& s, MB_Group& group);
    void take_back_members(MB_Sub_Command& s, MB_Group& group);
    void lend(MB_Sub_Command& s, MB_Object* obj);
    void place(MB_Sub_Command& s, MB_Object_List* list);
    bool undone(const MB_Sub_Command* s) const;

    MB_Object_List& m_given;
    Qe_Void_List& m_touched;
    std::unordered_map<const MB_Object_List*, Members> m_lists;
    std::vector<Action> m_plan;
    std::vector<std::unique_ptr<MB_Object>> m_staged;
    // Creation steps the plan undoes, and whether the run has undone them yet.
    std::unordered_map<const MB_Sub_Command*, bool> m_undone;
    // Nodes made ahead: for touched and for the members groups take back.
    Qe_Void_List m_spare;
    std::vector<undo_index::Step_Index::node_type> m_step_nodes;
    std::vector<undo_index::List_Index::node_type> m_list_nodes;
    // Room made ahead for the members a group lends and their own creation steps; nested lends
    // stack their entries behind the outer one's.
    std::vector<MB_Object*> m_lent_room;
    std::vector<MB_Sub_Command*> m_own_room;
    std::size_t m_lent_need = 0;
    std::size_t m_own_need = 0;
    std::vector<std::pair<MB_Sub_Command*, MB_Group*>> m_take_back;
    std::size_t m_take_back_need = 0;
    bool m_defer_take_back = false;
    bool m_planned_defer = false;
    bool m_ready = false;
};
