#include "kernel/entities/group.h"

#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

#include "geometry/transform.h"
#include "kernel/database/operation_context.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_display.h"
#include "kernel/entity_base/entity_properties.h"
#include "kernel/entities/hatch.h"
#include "platform/gdi_draw.h"

namespace {

enum : int {
    k_key_display_width = -212,
};

MB_Drawable* member_of(const Qe_Void_Node* n)
{
    return static_cast<MB_Drawable*>(n->entity());
}

// Each member leaves the list before it is deleted, so that a member's destructor never meets a
// list naming a deleted member; no list is copied, so that a destructor (run by a copy that
// failed for memory, too) needs no memory.
void delete_all(Qe_Void_List& members)
{
    while (Qe_Void_Node* n = members.head()) {
        MB_Drawable* m = member_of(n);
        members.remove_node(n);
        delete m;
    }
}

}  // namespace

MB_Group::MB_Group() = default;

MB_Group::MB_Group(const MB_Group& other) : MB_Drawable(other), m_base_pt(other.m_base_pt)
{
    std::memcpy(m_name, other.m_name, sizeof m_name);
    clone_members(other, m_members);
}

MB_Group& MB_Group::operator=(const MB_Group& other)
{
    if (this == &other) return *this;
    // The clones are made first: memory that runs out leaves the members as they were.
    Qe_Void_List clones;
    clone_members(other, clones);
    try {
        MB_Drawable::operator=(other);
    } catch (...) {
        delete_all(clones);
        throw;
    }
    m_base_pt = other.m_base_pt;
    std::memcpy(m_name, other.m_name, sizeof m_name);
    delete_members();
    m_members.swap(clones);
    return *this;
}

MB_Group::~MB_Group()
{
    delete_members();
}

void MB_Group::delete_members()
{
    delete_all(m_members);
}

void MB_Group::clone_members(const MB_Group& other, Qe_Void_List& out)
{
    // The clones belong to this group: recorded, a redo would link them into the drawing.
    MB_Recording_Pause pause;
    try {
        for (Qe_Void_Node* n = other.m_members.head(); n; n = n->next()) {
            MB_Drawable* m = member_of(n);
            if (!m) continue;
            MB_Object* copy = nullptr;
            const bool copied = m->copy_to(copy);
            std::unique_ptr<MB_Object> owned(copy);
            // A copy short of a member is no copy: a member whose copy ran out of memory fails
            // it. A kind without a copy is left out, as copy_to leaves it out.
            if (!copied) throw std::bad_alloc();
            if (!owned || !owned->is_drawable()) continue;
            out.add(owned.get());
            (void)owned.release();
        }
    } catch (...) {
        delete_all(out);
        throw;
    }
}

void MB_Group::name(const char* text)
{
    std::memset(m_name, 0, sizeof m_name);
    if (text) std::strncpy(m_name, text, k_max_name);
}

MB_Result MB_Group::serialize(MB_File_IO& file)
{
    for (Qe_Void_Node* n = m_members.head(); n; n = n->next()) {
        MB_Drawable* m = member_of(n);
        if (!m) continue;
        const MB_Result r = m->serialize(file);
        if (r != 0) return r;
    }
    return MB_Result::Success;
}

MB_Result MB_Group::materialize(const MB_Opcode&, MB_File_IO&)
{
    return MB_Result::Success;
}

MB_Result MB_Group::process(MB_File_IO&)
{
    return MB_Result::Success;
}

bool MB_Group::copy_to(MB_Object*& target)
{
    MB_Group* g = nullptr;
    // A new group is the caller's only once it is whole: a copy short of a member is no copy.
    std::unique_ptr<MB_Group> made;
    if (!target) {
        made = std::make_unique<MB_Group>();
        g = made.get();
    } else {
        g = dynamic_cast<MB_Group*>(target);
        if (!g) return false;
    }
    if (g != this) {
        g->m_base_pt = m_base_pt;
        std::memcpy(g->m_name, m_name, sizeof m_name);
        MB_Recording_Pause pause;
        // A member's clone, null for a kind without a copy; false when the copy failed.
        auto clone = [](MB_Drawable& from, std::unique_ptr<MB_Drawable>& out) {
            MB_Object* copy = nullptr;
            const bool copied = from.copy_to(copy);
            std::unique_ptr<MB_Object> owned(copy);
            if (!copied) return false;
            if (owned && owned->is_drawable()) out.reset(static_cast<MB_Drawable*>(owned.release()));
            return true;
        };
        // Members of one class are copied in place, so that what refers to them (undo
        // steps of the members themselves) still finds them.
        Qe_Void_Node* dst = g->m_members.head();
        for (Qe_Void_Node* n = m_members.head(); n; n = n->next()) {
            MB_Drawable* s = member_of(n);
            if (!s) continue;
            std::unique_ptr<MB_Drawable> c;
            if (!dst) {
                if (!clone(*s, c)) return false;
                if (c) {
                    g->m_members.add(c.get());
                    (void)c.release();
                }
                continue;
            }
            MB_Drawable* d = member_of(dst);
            MB_Object* in_place = d;
            if (d && typeid(*d) == typeid(*s) && s->copy_to(in_place)) {
                dst = dst->next();
                continue;
            }
            if (!clone(*s, c)) return false;
            delete d;
            if (c) {
                dst->entity(c.release());
                dst = dst->next();
            } else {
                dst = g->m_members.remove_node(dst);
            }
        }
        while (dst) {
            delete member_of(dst);
            dst = g->m_members.remove_node(dst);
        }
    }
    if (made) target = made.release();
    return MB_Drawable::copy_to(target);
}

bool MB_Group::members_pair_off(const MB_Group& other) const noexcept
{
    const Qe_Void_Node* a = m_members.head();
    const Qe_Void_Node* b = other.m_members.head();
    for (; a && b; a = a->next(), b = b->next()) {
        const MB_Drawable* x = member_of(a);
        const MB_Drawable* y = member_of(b);
        if (!x || !y || typeid(*x) != typeid(*y)) return false;
    }
    return !a && !b;
}

void MB_Group::prepare_swap(MB_Object& other)
{
    MB_Drawable::prepare_swap(other);
    auto* g = dynamic_cast<MB_Group*>(&other);
    if (!g || g == this || !members_pair_off(*g)) return;
    for (Qe_Void_Node *a = m_members.head(), *b = g->m_members.head(); a && b; a = a->next(), b = b->next())
        member_of(a)->prepare_swap(*member_of(b));
}

bool MB_Group::swap_state(MB_Object& other) noexcept
{
    if (&other == this || typeid(*this) != typeid(MB_Group) || typeid(other) != typeid(MB_Group)) return false;
    auto& g = static_cast<MB_Group&>(other);
    if (!can_swap_drawable(g) || !members_pair_off(g)) return false;
    // A member's trade carries its host values, which copy_to leaves with it: they go back.
    const auto trade = [](Qe_Void_Node* a, Qe_Void_Node* b) {
        if (!member_of(a)->swap_state(*member_of(b))) return false;
        member_of(a)->swap_host_values(*member_of(b));
        return true;
    };
    for (Qe_Void_Node *a = m_members.head(), *b = g.m_members.head(); a; a = a->next(), b = b->next()) {
        if (trade(a, b)) continue;
        // A pair that cannot trade: those traded before it trade back, so nothing has changed.
        for (Qe_Void_Node *x = m_members.head(), *y = g.m_members.head(); x != a; x = x->next(), y = y->next())
            (void)trade(x, y);
        return false;
    }
    return mb_swap_entity<MB_Group>(*this, other, [&](MB_Group& h) {
        std::swap(m_base_pt, h.m_base_pt);
        std::swap(m_name, h.m_name);
    });
}

MB_Hatch* MB_Group::find_hatch()
{
    return find_hatch(m_members);
}

MB_Hatch* MB_Group::find_hatch(Qe_Void_List& members)
{
    for (Qe_Void_Node* n = members.head(); n; n = n->next()) {
        MB_Drawable* m = member_of(n);
        if (!m) continue;
        if (m->object_id() == ID_HATCH) return static_cast<MB_Hatch*>(m);
        // A subgroup without a hatch does not end the search.
        if (m->object_id() == ID_GROUP)
            if (MB_Hatch* h = find_hatch(static_cast<MB_Group*>(m)->m_members)) return h;
    }
    return nullptr;
}

double MB_Group::get_real(int key)
{
    if (key == mb_key::Pattern_Scale) {
        MB_Hatch* h = find_hatch();
        return h ? h->get_real(key) : 0.0;
    }
    return MB_Drawable::get_real(key);
}

const char* MB_Group::get_string(int key)
{
    if (key == mb_key::Pattern_Name) {
        MB_Hatch* h = find_hatch();
        const char* name = h ? h->get_string(key) : nullptr;
        if (name && *name) return name;
    }
    return MB_Drawable::get_string(key);
}

void MB_Group::set_real(long key, double value)
{
    if (key == mb_key::Pattern_Scale) {
        if (MB_Hatch* h = find_hatch()) h->set_real(key, value);
        return;
    }
    MB_Drawable::set_real(key, value);
}

void MB_Group::set_int(long key, long value)
{
    if (key == k_key_display_width)
        for (Qe_Void_Node* n = m_members.head(); n; n = n->next())
            if (MB_Drawable* m = member_of(n)) m->set_int(key, value);
    MB_Drawable::set_int(key, value);
}

void MB_Group::set_string(long key, const char* value)
{
    if (key == mb_key::Pattern_Name) {
        if (MB_Hatch* h = find_hatch()) h->set_string(key, value);
        return;
    }
    MB_Drawable::set_string(key, value);
}

char MB_Group::pick(const Qe_Pt& at, Qe_Pt_List& hits, double tol, Qe_Pt& nearest, int& kind, int& extra)
{
    for (Qe_Void_Node* n = m_members.head(); n; n = n->next())
        if (MB_Drawable* m = member_of(n))
            if (m->pick(at, hits, tol, nearest, kind, extra)) return 1;
    return 0;
}

void MB_Group::build_draw()
{
    for (Qe_Void_Node* n = m_members.head(); n; n = n->next())
        if (MB_Drawable* m = member_of(n)) m->build_draw();
    rect() = Qe_Rect();
    api_mb_get_entity_list_rect(m_members, rect());
}

void MB_Group::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    // Each member in its own colour, as the raster device's nodes draw them: a device
    // context's pen, which the caller chose for the group, follows each member.
    for (Qe_Void_Node* n = m_members.head(); n; n = n->next()) {
        MB_Drawable* m = member_of(n);
        if (!m) continue;
        if (!hdc) {
            m->draw(hdc, qdc, t);
            continue;
        }
        MB_Scoped_Pen pen(hdc, PS_SOLID, 0, static_cast<COLORREF>(mb_display_color(m->general().color())));
        m->draw(hdc, qdc, t);
    }
}

void MB_Group::translate(const Qe_Tran& t, short)
{
    modify_cmd();
    m_base_pt *= t;
    for (Qe_Void_Node* n = m_members.head(); n; n = n->next())
        if (MB_Drawable* m = member_of(n)) {
            m->translate(t, 0);
            m->build_draw();
        }
}
