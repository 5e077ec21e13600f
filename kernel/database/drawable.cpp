/*
 * Implements the drawable base: MB_General holds graphic properties seeded from the active
 * settings, with thickness, line type and URL kept in a part allocated only when one of them is
 * set. MB_Drawable keeps rarely used values in an Extra made on demand, and owns a member list
 * only when copy_to cloned it. Trading state runs in a fixed order: prepare_swap allocates,
 * can_swap_drawable checks and swap_drawable trades without allocating. Thread-local scoped
 * overrides decide display colours, MB_Geom draws its edge points when it has no display node, and
 * two helpers unite the rectangles of listed objects.
 */
#include "kernel/database/drawable.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "geometry/no_throw.h"
#include "geometry/raster_device.h"
#include "geometry/transform.h"
#include "geometry/void_list.h"
#include "kernel/database/drawing.h"
#include "kernel/database/kind_hooks_p.h"
#include "kernel/database/layer.h"
#include "kernel/database/line_type.h"
#include "kernel/database/object_list.h"
#include "kernel/database/operation_context.h"
#include "kernel/database/system_setting.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"

namespace {

// Property keys.
enum : int {
    // The get_ and set_ switches below share these keys; get_string answers any key it does not
    // list, k_key_string among them, with the drawable's string.
    k_key_lt = -9,
    k_key_rb = -10,
    k_key_rt = -14,
    k_key_lb = -13,
    k_key_center = -3,
    k_key_middle = -4,
    k_key_height = -110,
    k_key_width_of_rect = -109,
    k_key_real_value = -114,
    k_key_line_scale = -122,
    k_key_width = -124,
    k_key_color = -200,
    k_key_user_id = -205,
    k_key_display_width = -212,
    k_key_xdata = -302,
    k_key_line_type_name = -304,
    k_key_line_type_desc = -305,
    k_key_none = -306,
    k_key_layer_name = -310,
    k_key_string = -311,
};

// Returned for a drawable without a layer; a static literal, so the pointer outlives the call.
constexpr const char* k_no_layer = "~No layer";

// A coordinate truncated to a pixel; values beyond the int range (or NaN) are clamped so
// that the conversion stays defined.
}  // namespace

// The settings are read through the active system setting once per construction, so each new
// drawable takes the defaults in force at that moment.
MB_General::MB_General()
{
    const MB_System_Setting& s = api_active_system_setting();
    m_color = s.get_long_val(MB_System_Setting::k_long_color);
    m_display_width = s.get_long_val(MB_System_Setting::k_long_display_width);
    m_line_scale = s.get_real_val(MB_System_Setting::k_real_line_scale);
    m_width = s.get_real_val(MB_System_Setting::k_real_width);
    m_layer = api_active_current_layer();
    // Going through the setter means a thickness of +0.0 leaves m_rare null, so most generals
    // never allocate it.
    thickness(s.get_real_val(MB_System_Setting::k_real_thickness));
}

// The rare part is deep-copied, so two generals never share one; the line type and URL inside are
// copied as pointers.
MB_General::MB_General(const MB_General& other)
    : m_color(other.m_color),
      m_display_width(other.m_display_width),
      m_line_scale(other.m_line_scale),
      m_width(other.m_width),
      m_layer(other.m_layer),
      m_rare(other.m_rare ? std::make_unique<Rare>(*other.m_rare) : nullptr),
      m_flag(other.m_flag)
{
}

MB_General& MB_General::operator=(const MB_General& other)
{
    if (this == &other) return *this;
    // The part held apart is copied first: memory that runs out leaves this as it was.
    std::unique_ptr<Rare> rare = other.m_rare ? std::make_unique<Rare>(*other.m_rare) : nullptr;
    m_color = other.m_color;
    m_display_width = other.m_display_width;
    m_line_scale = other.m_line_scale;
    m_width = other.m_width;
    m_layer = other.m_layer;
    m_rare = std::move(rare);
    m_flag = other.m_flag;
    return *this;
}

MB_General::~MB_General() = default;

// The flag byte is not given. Going through the setters means a target that already has a rare
// part gets 0.0 and nulls written over it when this general has none.
bool MB_General::copy_to(MB_Object*& target)
{
    auto* drawable = dynamic_cast<MB_Drawable*>(target);
    if (!drawable) return false;
    MB_General& g = drawable->general();
    g.m_color = m_color;
    g.m_display_width = m_display_width;
    g.m_line_scale = m_line_scale;
    g.m_width = m_width;
    g.m_layer = m_layer;
    g.thickness(thickness());
    g.line_type(line_type());
    g.url(url());
    return true;
}

// Only values and the rare pointer move, so nothing allocates; m_flag stays with each side.
void MB_General::swap_state(MB_General& other) noexcept
{
    std::swap(m_color, other.m_color);
    std::swap(m_display_width, other.m_display_width);
    std::swap(m_line_scale, other.m_line_scale);
    std::swap(m_width, other.m_width);
    std::swap(m_layer, other.m_layer);
    // Thickness, line type and URL are all the part held apart has.
    m_rare.swap(other.m_rare);
}

MB_Drawable::MB_Drawable() = default;

// m_draw_node keeps its null initializer. The copy points at the same member list but never owns
// it, so only the drawable that owns it deletes it.
MB_Drawable::MB_Drawable(const MB_Drawable& other)
    : MB_Object(other), m_flag(other.m_flag), m_general(other.m_general), m_rect(other.m_rect)
{
    if (other.m_extra) {
        m_extra = std::make_unique<Extra>(*other.m_extra);
        m_extra->owns_object_list = false;
    }
}

MB_Drawable& MB_Drawable::operator=(const MB_Drawable& other)
{
    if (this == &other) return *this;
    MB_Object::operator=(other);
    m_general = other.m_general;
    m_flag = other.m_flag;
    // When both point at one list, releasing it here would delete members the source still uses.
    if (object_list() != other.object_list()) release_object_list();
    // When the source lacks the extra part, ours is reset to defaults instead of freed, which
    // keeps the allocation.
    if (other.m_extra)
        extra() = *other.m_extra;
    else if (m_extra)
        *m_extra = Extra();
    if (m_extra) m_extra->owns_object_list = false;
    m_rect = other.m_rect;
    // Deletes this drawable's old node; it shows nothing until it is built again.
    draw_node(nullptr);
    return *this;
}

MB_Drawable::~MB_Drawable()
{
    mb_delete_draw_node(m_draw_node);
    release_object_list();
}

void MB_Drawable::copy_host_values(const MB_Drawable& other)
{
    // When neither has the extra part, returning here keeps this drawable from allocating one just
    // to hold zeros.
    if (this == &other || (!other.m_extra && !m_extra)) return;
    Extra& e = extra();
    // The id, owner, member list, precision and parameter range are left alone; only the four host
    // values follow other.
    if (!other.m_extra) {
        e.user_id = 0;
        e.string = MB_String();
        e.real_val = 0.0;
        e.xdata = MB_Xdata();
        return;
    }
    e.user_id = other.m_extra->user_id;
    e.string = other.m_extra->string;
    e.real_val = other.m_extra->real_val;
    e.xdata = other.m_extra->xdata;
}

void MB_Drawable::swap_host_values(MB_Drawable& other) noexcept
{
    // extra() would allocate, which a noexcept trade must not do, so a pair without the part on
    // both sides trades nothing.
    if (this == &other || !m_extra || !other.m_extra) return;
    std::swap(m_extra->user_id, other.m_extra->user_id);
    m_extra->string.swap_text(other.m_extra->string);
    std::swap(m_extra->real_val, other.m_extra->real_val);
    m_extra->xdata.swap(other.m_extra->xdata);
}

void MB_Drawable::release_object_list()
{
    if (!m_extra) return;
    // kill_all empties the list before it is deleted, but only when this drawable owns it; a
    // borrowed list is just forgotten.
    if (m_extra->owns_object_list && m_extra->object_list) {
        m_extra->object_list->kill_all();
        delete m_extra->object_list;
    }
    m_extra->object_list = nullptr;
    m_extra->owns_object_list = false;
}

// The default is no hit.
char MB_Drawable::pick(const Qe_Pt&, Qe_Pt_List&, double, Qe_Pt&, int&, int&)
{
    return 0;
}

void MB_Drawable::build_draw() {}
// The default lays out everything, which also yields the rectangle.
void MB_Drawable::build_extent()
{
    build_draw();
}

bool MB_Drawable::build_draw_checked()
{
    // When building failed, the partly built node is dropped so that it does not show a fragment.
    if (mb_ran([this] { build_draw(); })) return true;
    free_draw_node();
    return false;
}

bool MB_Drawable::build_extent_checked()
{
    if (mb_ran([this] { build_extent(); })) return true;
    free_draw_node();
    return false;
}
void MB_Drawable::draw_key_point(HDC, Qe_Qdc&, const Qe_Tran&) {}
void MB_Drawable::draw(HDC, Qe_Qdc&, Qe_Tran&) {}
void MB_Drawable::translate(const Qe_Tran&, short) {}
void MB_Drawable::rebuild(MB_Drawing*) {}

void MB_Drawable::draw_node(MB_Draw_Node* node)
{
    // Without this check, reinstalling the current node would delete it and then keep a dangling
    // pointer.
    if (node == m_draw_node) return;
    mb_delete_draw_node(m_draw_node);
    m_draw_node = node;
}

void MB_Drawable::build_draw_node_with_ltype(Qe_Pt_Set& points)
{
    // The old node goes first, so a missing line type or an empty pattern ends with no node.
    draw_node(nullptr);
    MB_Line_Type* ltype = m_general.line_type();
    if (!ltype || ltype->pattern_length() == 0.0) return;
    draw_node(mb_make_line_type_node(points, m_general.color(), m_general.line_scale(), ltype, this));
}

void MB_Drawable::flag(unsigned short state)
{
    m_flag = state;
    // The node takes the state narrowed to char, so the node's copy keeps only the low 8 bits.
    if (m_draw_node) mb_draw_node_flag(m_draw_node, static_cast<char>(state));
}

bool MB_Drawable::copy_to(MB_Object*& target)
{
    auto* d = dynamic_cast<MB_Drawable*>(target);
    if (!d) return false;
    // The id and owner reach the target before any member is cloned, so they are set even when
    // cloning fails.
    d->set_id(id());
    d->owner(owner());
    // Copying onto itself refreshes only the general; its members stay as they are.
    if (d == this) return m_general.copy_to(target);
    // The members' clones, deleted with the list when a copy fails: a copy short of a
    // member is no copy.
    struct Clones {
        MB_Object_List* list = nullptr;
        ~Clones()
        {
            if (!list) return;
            list->kill_all();
            delete list;
        }
    } clones;
    if (MB_Object_List* members = object_list()) {
        // The clones are the target's members, not drawing content: recorded, a redo would
        // link them into the drawing's list.
        MB_Recording_Pause pause;
        clones.list = new MB_Object_List;
        for (MB_Object* o = members->get_head(); o; o = o->next()) {
            MB_Object* clone = nullptr;
            const bool copied = o->copy_to(clone);
            // Deleting the failed clone and returning lets the guard kill the clones made so far.
            if (!copied) {
                delete clone;
                return false;
            }
            // A copy that succeeds with no clone adds nothing to the list.
            if (!clone) continue;
            // The links the clone took over from its source are cleared, so add_tail starts from a
            // detached node.
            clone->next(nullptr);
            clone->prev(nullptr);
            clones.list->add_tail(clone);
        }
        (void)d->extra();
    }
    // The clones are the target's own: a list it made earlier (an undo copying a backup
    // into a live object again and again) goes, instead of being left behind.
    d->release_object_list();
    if (clones.list) {
        // std::exchange empties the guard, so its destructor no longer frees the list now owned by
        // the target.
        d->m_extra->object_list = std::exchange(clones.list, nullptr);
        d->m_extra->owns_object_list = true;
    }
    return m_general.copy_to(target);
}

void MB_Drawable::prepare_swap(MB_Object& other)
{
    // Only drawables can hold an extra part. Allocation happens here, before anything is traded,
    // so a failure leaves both sides unchanged.
    if (!other.is_drawable()) return;
    auto& d = static_cast<MB_Drawable&>(other);
    if (m_extra && !d.m_extra) (void)d.extra();
    if (d.m_extra && !m_extra) (void)extra();
}

bool MB_Drawable::can_swap_drawable(const MB_Drawable& other) const noexcept
{
    // True when both or neither have the extra part, which is what prepare_swap sets up.
    return !m_extra == !other.m_extra;
}

void MB_Drawable::swap_drawable(MB_Drawable& other) noexcept
{
    m_general.swap_state(other.m_general);
    // The general is always traded; the extra fields are traded only when both sides have the
    // part.
    if (!m_extra || !other.m_extra) return;
    Extra& a = *m_extra;
    Extra& b = *other.m_extra;
    // Its save mask and precision are not the state copy_to carries: they stay.
    std::swap(a.id, b.id);
    swap_host_values(other);
    std::swap(a.owner, b.owner);
    std::swap(a.object_list, b.object_list);
    std::swap(a.owns_object_list, b.owns_object_list);
    std::swap(a.param_start, b.param_start);
    std::swap(a.param_end, b.param_end);
}

// lt is the left-top corner and rb the right-bottom. For lt (0,10) and rb (5,0), k_key_rt gives
// (5,10,0) and k_key_lb gives (0,0,0). Unknown keys give a default point.
Qe_Pt MB_Drawable::get_point(int key)
{
    switch (key) {
    case k_key_lt: return m_rect.lt();
    case k_key_rb: return m_rect.rb();
    case k_key_rt: return Qe_Pt(m_rect.rb().x(), m_rect.lt().y(), 0.0);
    case k_key_lb: return Qe_Pt(m_rect.lt().x(), m_rect.rb().y(), 0.0);
    case k_key_center:
    case k_key_middle: return m_rect.center();
    default: return Qe_Pt();
    }
}

double MB_Drawable::get_real(int key)
{
    switch (key) {
    case k_key_width: return m_general.width();
    case k_key_line_scale: return m_general.line_scale();
    case k_key_real_value: return real_val();
    // With lt.y 10 and rb.y 0 the height is 10; the width is rb.x minus lt.x.
    case k_key_height: return m_rect.lt().y() - m_rect.rb().y();
    case k_key_width_of_rect: return m_rect.rb().x() - m_rect.lt().x();
    default: return 0.0;
    }
}

long MB_Drawable::get_int(int key)
{
    switch (key) {
    case k_key_color: return m_general.color();
    case k_key_user_id: return static_cast<long>(user_id());
    case k_key_display_width: return m_general.display_width();
    default: return 0;
    }
}

// Every returned pointer is either into storage this drawable or its layer or line type holds, or
// a literal. None of these paths allocates the extra part.
const char* MB_Drawable::get_string(int key)
{
    switch (key) {
    case k_key_layer_name: {
        MB_Layer* layer = m_general.layer();
        return layer ? layer->name().ascii() : k_no_layer;
    }
    case k_key_line_type_name: return m_general.line_type() ? m_general.line_type()->name() : nullptr;
    case k_key_line_type_desc: return m_general.line_type() ? m_general.line_type()->desc() : nullptr;
    case k_key_none: return nullptr;
    case k_key_xdata: return m_extra ? m_extra->xdata.buffer() : nullptr;
    default: return m_extra ? m_extra->string.ascii() : nullptr;
    }
}

// Unknown keys are ignored. A zero real value on a drawable without the extra part allocates
// nothing.
void MB_Drawable::set_real(long key, double value)
{
    switch (key) {
    case k_key_width: m_general.width(value); break;
    case k_key_line_scale: m_general.line_scale(value); break;
    case k_key_real_value: real_val(value); break;
    default: break;
    }
}

void MB_Drawable::set_int(long key, long value)
{
    switch (key) {
    case k_key_color: m_general.color(value); break;
    case k_key_user_id: user_id(static_cast<mb_ulong>(value)); break;
    case k_key_display_width: m_general.display_width(value); break;
    default: break;
    }
}

void MB_Drawable::set_point(long, const Qe_Pt&) {}

void MB_Drawable::set_string(long key, const char* value)
{
    // A null value is ignored for every key.
    if (!value) return;
    switch (key) {
    case k_key_string: extra().string = value; break;
    case k_key_xdata: {
        // strlen measures the length, so extended data stops at the first zero byte; text longer
        // than k_max_bytes is dropped without notice.
        const std::size_t n = std::strlen(value);
        if (n <= static_cast<std::size_t>(MB_Xdata::k_max_bytes)) extra().xdata.buffer(value, static_cast<int>(n));
        break;
    }
    default: break;
    }
}

template <typename Match>
void MB_Drawable::set_layer_where(MB_Drawing& drawing, Match match)
{
    // The first match wins. Each list entry is taken to be an MB_Layer without a check.
    for (MB_Object* o = drawing.layer_list().get_head(); o; o = o->next()) {
        auto* layer = static_cast<MB_Layer*>(o);
        if (!match(*layer)) continue;
        m_general.layer(layer);
        if (!layer->visibility()) flag(State_Hidden);
        return;
    }
}

void MB_Drawable::set_layer(const MB_String& name, MB_Drawing& drawing)
{
    MB_Layer* layer = drawing.find_layer_exact(name);
    if (!layer) return;
    m_general.layer(layer);
    // A visible layer leaves the display state as it was; only an invisible one changes it.
    if (!layer->visibility()) flag(State_Hidden);
}

void MB_Drawable::set_layer(unsigned short id, MB_Drawing& drawing)
{
    set_layer_where(drawing, [&](MB_Layer& l) { return l.id() == id; });
}

long MB_Drawable::get_draw_precision()
{
    const long own = draw_precision();
    // An own precision of 0 or below defers to the default for this kind.
    return own > 0 ? own : get_def_draw_precision();
}

long MB_Drawable::get_def_draw_precision()
{
    using S = MB_System_Setting;
    // Kinds not listed below, circles included, use the circle precision.
    int index = S::k_long_precision_circle;
    switch (object_id()) {
    case ID_ARC: index = S::k_long_precision_arc; break;
    case ID_BSPLINE: index = S::k_long_precision_bspline; break;
    case ID_ELLIPSE: index = S::k_long_precision_ellipse; break;
    case ID_ELLIPSE_ARC: index = S::k_long_precision_elliptic_arc; break;
    case ID_POLYLINE: index = S::k_long_precision_polyline; break;
    default: break;
    }
    return api_active_system_setting().get_long_val(index);
}

void MB_Drawable::build_save_flag()
{
    if (!m_extra) return;
    Extra& e = *m_extra;
    // The mask is rebuilt from scratch, one bit per nonzero field. For id 7, user id 0 and an
    // empty string it becomes Save_Id, which is 1.
    e.save_flag = 0;
    if (e.id != 0) e.save_flag |= Save_Id;
    if (e.user_id != 0) e.save_flag |= Save_User_Id;
    if (e.string.length() > 0) e.save_flag |= Save_String;
    if (e.real_val != 0.0) e.save_flag |= Save_Real;
    if (e.xdata.size() != 0) e.save_flag |= Save_Xdata;
}

namespace {
// Whether an override is active and its colour; thread_local, so each thread's overrides stay its
// own.
struct Scoped_Colour {
    bool on = false;
    long value = 0;
};
thread_local Scoped_Colour t_paint;
thread_local Scoped_Colour t_picture_background;
}  // namespace

long mb_display_color(long colour)
{
    if (t_paint.on) colour = t_paint.value;
    const long background = t_picture_background.on
                                ? t_picture_background.value
                                : api_active_system_setting().get_long_val(MB_System_Setting::k_long_background);
    // A colour equal to the background is inverted within 24 bits. On a background of 0x123456
    // that colour becomes 0xEDCBA9; white becomes 0x000000.
    return colour == background ? (colour ^ 0xFFFFFF) & 0xFFFFFF : colour;
}

// The previous override is saved for the destructor. A null colour switches the override off
// inside this scope.
MB_Paint_Color::MB_Paint_Color(const long* colour) : m_saved_on(t_paint.on), m_saved(t_paint.value)
{
    t_paint.on = colour != nullptr;
    if (colour) t_paint.value = *colour;
}

MB_Paint_Color::~MB_Paint_Color()
{
    // Restoring what the constructor saved lets these scopes nest.
    t_paint = {m_saved_on, m_saved};
}

MB_Picture_Background::MB_Picture_Background(long background)
    : m_saved_on(t_picture_background.on), m_saved(t_picture_background.value)
{
    t_picture_background = {true, background};
}

MB_Picture_Background::~MB_Picture_Background()
{
    t_picture_background = {m_saved_on, m_saved};
}

MB_Geom::~MB_Geom() = default;

void MB_Geom::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    MB_Draw_Node* node = draw_node();
    const int n = m_edge.count();
    // The pixels are computed only when there is no node; with a node the vector is empty.
    std::vector<POINT> pixels(node ? 0 : static_cast<std::size_t>(n));
    for (int i = 0; i < static_cast<int>(pixels.size()); ++i) {
        const Qe_Pt p = m_edge.points()[i] * t;
        pixels[i] = POINT{api_mb_to_pixel(p.x()), api_mb_to_pixel(p.y())};
    }
    // A given hdc is drawn on with whatever pen it already has selected.
    if (hdc) {
        if (node)
            mb_draw_node_draw(node, hdc, t);
        else if (n > 0)
            ::Polyline(hdc, pixels.data(), n);
        return;
    }
    const MB_General& g = general();
    if (g.display_width() > 0) {
        long colour = g.color();
        // A colour equal to the background would vanish: it is drawn inverted.
        colour = mb_display_color(colour);
        HDC mem = qdc.GetDC();
        // The pen width is the display width in pixels.
        HPEN pen = CreatePen(PS_SOLID, static_cast<int>(g.display_width()), static_cast<COLORREF>(colour));
        HGDIOBJ old = SelectObject(mem, pen);
        if (node)
            mb_draw_node_draw(node, mem, t);
        else if (n > 0)
            ::Polyline(mem, pixels.data(), n);
        // The old object is reselected before the pen is deleted, because a pen still selected
        // into a DC should not be deleted.
        SelectObject(mem, old);
        DeleteObject(pen);
        return;
    }
    if (node) {
        mb_draw_node_draw(node, qdc, t);
    } else if (n == 2) {
        // Two points that fall on the same pixel draw nothing.
        if (pixels[0].x != pixels[1].x || pixels[0].y != pixels[1].y)
            qdc.Line(pixels[0].x, pixels[0].y, pixels[1].x, pixels[1].y);
    } else if (n > 0) {
        qdc.Polyline(pixels.data(), n);
    }
}

double MB_Geom::get_param(const Qe_Pt&)
{
    // The default maps every point to 0.
    return 0.0;
}

Qe_Pt MB_Geom::get_point_by_param(double)
{
    return Qe_Pt();
}

// The default reports success and leaves result untouched.
bool MB_Geom::build_by_param(MB_Geom*&, double, double)
{
    return true;
}

namespace {

// Folds one listed object into the union; what is not a drawable has no rectangle.
void unite(const MB_Object* obj, Qe_Rect& box, bool& any)
{
    // Null entries and non-drawables add nothing, and any stays false for them.
    if (!obj || !obj->is_drawable()) return;
    const Qe_Rect& r = static_cast<const MB_Drawable*>(obj)->rect();
    // The first rectangle is copied whole; each later one is united into it.
    if (any)
        box.union_rect(r);
    else
        box = r;
    any = true;
}

}  // namespace

bool api_mb_get_entity_list_rect(Qe_Void_List& entities, Qe_Rect& out)
{
    bool any = false;
    Qe_Rect box;
    // Each entry is taken to be an MB_Object. out is written only when at least one drawable was
    // found.
    for (Qe_Void_Node* n = entities.head(); n; n = n->next()) unite(static_cast<const MB_Object*>(n->entity()), box, any);
    if (any) out = box;
    return any;
}

bool api_mb_get_entity_list_rect(MB_Object_List& entities, Qe_Rect& out)
{
    bool any = false;
    Qe_Rect box;
    for (const MB_Object* o = entities.get_head(); o; o = o->next()) unite(o, box, any);
    if (any) out = box;
    return any;
}
