/*
 * A block owns its members and keeps a base point, a name, a description and a transform that
 * moves the base point to the origin; base_pos keeps that transform in step with the base point.
 * lay_out builds each member that is not hidden and merges every drawable member's rectangle, then
 * shifts the union by the transform. copy_to clones the members into a new block, while restore
 * and swap_state carry only the name, description, base point and transform. The three record
 * classes only hold and copy their fields here.
 */
#include "kernel/database/block.h"

#include <algorithm>
#include <utility>

#include "geometry/no_throw.h"
#include "geometry/void_list.h"
#include "kernel/database/drawable.h"
#include "kernel/database/drawing.h"
#include "kernel/database/kind_hooks_p.h"

namespace {
constexpr const char* k_default_name = "Block";
constexpr const char* k_default_desc = "DESC";
constexpr const char* k_unnamed = "noname";

Qe_Tran base_transf(const Qe_Pt& base)
{
    // Translating by the negated base maps the base onto the origin: a base at (2,3,0) moves
    // points by (−2,−3,0).
    return translate_transf(Qe_Vec(-base.x(), -base.y(), -base.z()));
}
}  // namespace

MB_Block::MB_Block() : m_name(k_default_name), m_desc(k_default_desc) {}

MB_Block::MB_Block(const Qe_Pt& base, const MB_String& name, const MB_String& desc)
    : m_base(base), m_name(name.length() > 0 ? name : MB_String(k_unnamed)), m_desc(desc), m_tran(base_transf(base))
{
}

MB_Block::~MB_Block()
{
    m_members.kill_all();
}

void MB_Block::base_pos(const Qe_Pt& base)
{
    m_base = base;
    m_tran = base_transf(base);
}

void MB_Block::build_draw()
{
    lay_out(true);
}

void MB_Block::build_extent()
{
    lay_out(false);
}

bool MB_Block::build_draw_checked()
{
    return mb_ran([this] { lay_out(true); });
}

bool MB_Block::build_extent_checked()
{
    return mb_ran([this] { lay_out(false); });
}

void MB_Block::lay_out(bool display)
{
    bool first = true;
    for (MB_Object* o = m_members.get_head(); o; o = o->next()) {
        if (!o->is_drawable()) continue;
        auto* d = static_cast<MB_Drawable*>(o);
        // A hidden member is not rebuilt, but its current rectangle still joins the union below.
        if (d->flag() != MB_Drawable::State_Hidden) {
            if (display)
                d->build_draw();
            else
                d->build_extent();
            d->build_color();
        }
        const Qe_Rect& r = d->rect();
        // The first drawable seeds the rectangle afresh on each call, with z set to 0, so the
        // transform is never applied twice.
        if (first) {
            m_rect.set_rect(Qe_Pt(r.lt().x(), r.lt().y(), 0.0), Qe_Pt(r.rb().x(), r.rb().y(), 0.0));
            first = false;
            continue;
        }
        // lt carries the smaller x and the larger y, so the union of (0,10)-(5,0) and
        // (3,12)-(8,-2) is (0,12)-(8,-2).
        m_rect.set_rect(Qe_Pt(std::min(m_rect.lt().x(), r.lt().x()), std::max(m_rect.lt().y(), r.lt().y()), 0.0),
                        Qe_Pt(std::max(m_rect.rb().x(), r.rb().x()), std::min(m_rect.rb().y(), r.rb().y()), 0.0));
    }
    // With no drawable members, the rectangle keeps whatever it held before.
    if (!first) m_rect.translate(m_tran);
}

bool MB_Block::copy_to(MB_Object*& target)
{
    if (target) return true;
    auto* block = new MB_Block;
    target = block;
    block->m_name = m_name;
    block->m_desc = m_desc;
    // base_pos is used rather than plain assignment, so the copy's transform is recomputed from
    // the base.
    block->base_pos(m_base);
    for (MB_Object* o = m_members.get_head(); o; o = o->next()) {
        MB_Object* clone = nullptr;
        // A member whose clone fails or comes back null is skipped, so the copy can have fewer
        // members; the clone's links are cleared before it joins the new list.
        if (!o->copy_to(clone) || !clone) continue;
        clone->next(nullptr);
        clone->prev(nullptr);
        block->m_members.add_tail(clone);
    }
    return true;
}

void MB_Block::restore(const MB_Block& from)
{
    if (&from == this) return;
    m_name = from.m_name;
    m_desc = from.m_desc;
    base_pos(from.m_base);
}

bool MB_Block::swap_state(MB_Object& other) noexcept
{
    return mb_swap_value<MB_Block>(*this, other, [&](MB_Block& b) {
        m_name.swap_text(b.m_name);
        m_desc.swap_text(b.m_desc);
        std::swap(m_base, b.m_base);
        std::swap(m_tran, b.m_tran);
    });
}

bool MB_Block::get_insert_list(MB_Drawing* drawing, Qe_Void_List& list)
{
    // The list is cleared first, so a null drawing, or a drawing with no block reference to this
    // block, leaves it empty and gives false.
    list.clear();
    if (!drawing) return false;
    for (MB_Object* o = drawing->object_list().get_head(); o; o = o->next())
        if (o->object_id() == ID_INSERT && mb_insert_block(o) == this) list.add(o);
    return !list.is_empty();
}

MB_Block_Begin::MB_Block_Begin(const Qe_Pt& base, const char* name, const MB_String& desc)
    : m_base(base), m_name(name), m_desc(desc)
{
}

// m_word is copied as a pointer, so both records point at the same thing.
MB_Block_Begin::MB_Block_Begin(const MB_Block_Begin& other)
    : MB_Attribute(other), m_base(other.m_base), m_name(other.m_name), m_desc(other.m_desc), m_word(other.m_word)
{
}

MB_Block_Begin& MB_Block_Begin::operator=(const MB_Block_Begin& other)
{
    if (this == &other) return *this;
    MB_Attribute::operator=(other);
    m_base = other.m_base;
    m_name = other.m_name;
    m_desc = other.m_desc;
    m_word = other.m_word;
    return *this;
}

MB_Block_Begin::~MB_Block_Begin() = default;

MB_Block_End::~MB_Block_End() = default;

MB_Block_Name::MB_Block_Name(MB_Drawing& drawing, const char* name) : m_name(name), m_block(drawing.find_block(name)) {}

MB_Block_Name::~MB_Block_Name()
{
    m_block = nullptr;
}
