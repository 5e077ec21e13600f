/*
 * Defines the layer's members: constructors and copying that carry every field, a noexcept state
 * swap used by undo, a filter of entities by layer, and key-based property access in which only
 * the name key answers. Copying the line-type pointer makes both layers refer to the same line
 * type.
 */
#include "kernel/database/layer.h"

#include <utility>

#include "geometry/void_list.h"
#include "kernel/database/drawable.h"
#include "kernel/database/drawing.h"

namespace {
// The property key of the layer's name; no other key is recognised.
constexpr int k_key_name = -310;
}  // namespace

// Only this constructor sets Flag_On.
MB_Layer::MB_Layer() : m_name("layer0"), m_flag(Flag_On) {}

MB_Layer::MB_Layer(const MB_String& name) : m_name(name) {}

// Any field added to the layer must be added here, in operator= and in swap_state alike.
MB_Layer::MB_Layer(const MB_Layer& other)
    : MB_Attribute(other),
      m_name(other.m_name),
      m_id(other.m_id),
      m_flag(other.m_flag),
      m_line_type(other.m_line_type),
      m_width(other.m_width),
      m_color(other.m_color)
{
}

MB_Layer& MB_Layer::operator=(const MB_Layer& other)
{
    if (this == &other) return *this;
    MB_Attribute::operator=(other);
    m_name = other.m_name;
    m_id = other.m_id;
    m_flag = other.m_flag;
    m_line_type = other.m_line_type;
    m_width = other.m_width;
    m_color = other.m_color;
    return *this;
}

MB_Layer::~MB_Layer() = default;

bool MB_Layer::copy_to(MB_Object*& target)
{
    return mb_copy_value(*this, target);
}

bool MB_Layer::swap_state(MB_Object& other) noexcept
{
    // Trades the same six fields that the copy constructor carries.
    return mb_swap_value<MB_Layer>(*this, other, [&](MB_Layer& l) {
        m_name.swap_text(l.m_name);
        std::swap(m_id, l.m_id);
        std::swap(m_flag, l.m_flag);
        std::swap(m_line_type, l.m_line_type);
        std::swap(m_width, l.m_width);
        std::swap(m_color, l.m_color);
    });
}

// Searches only the drawing's entity list, not block members or layout lists; a null drawing
// leaves list as it was.
void MB_Layer::get_ent_list(Qe_Void_List& list, MB_Drawing* drawing)
{
    if (!drawing) return;
    for (MB_Object* o = drawing->object_list().get_head(); o; o = o->next())
        if (o->is_drawable() && static_cast<MB_Drawable*>(o)->general().layer() == this) list.add(o);
}

const char* MB_Layer::get_string(int key)
{
    return key == k_key_name ? m_name.ascii() : nullptr;
}

// The getters answer 0 for every key, and the setters below ignore what they are given.
double MB_Layer::get_real(int)
{
    return 0.0;
}

long MB_Layer::get_int(int)
{
    return 0;
}

void MB_Layer::set_real(long, double) {}
void MB_Layer::set_int(long, long) {}
void MB_Layer::set_string(long, const char*) {}

MB_Layer_Name::MB_Layer_Name(const MB_Layer_Name& other) : MB_Attribute(other), m_name(other.m_name) {}

MB_Layer_Name& MB_Layer_Name::operator=(const MB_Layer_Name& other)
{
    if (this != &other) {
        MB_Attribute::operator=(other);
        m_name = other.m_name;
    }
    return *this;
}

MB_Layer_Name::~MB_Layer_Name() = default;
