/*
 * Implements the controller that owns one drawing with its views, mouse tools, selection and undo
 * record, and lists every instance globally with the newest one active. Messages reach the first
 * listed tool through route_mouse or the keyboard handlers inside a Dispatch guard, which counts
 * nesting so that tools cleared mid-handler are parked and deleted only when the outermost handler
 * returns. Deletions first gather every drawable that goes; take_out then makes all the memory it
 * needs before removing anything, and forget_sorted purges the pointers from tools, selection and
 * display lists. Undo and redo snapshot the entity list to find and forget what a replay removed.
 * View calls forward to the current render and do nothing without one.
 */
#include "kernel/operation/operation.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geometry/no_throw.h"
#include "geometry/plane_geometry.h"
#include "geometry/pt_list.h"
#include "geometry/raster_device.h"
#include "geometry/rect.h"
#include "geometry/tolerance.h"
#include "kernel/database/drawable.h"
#include "kernel/database/drawing.h"
#include "kernel/database/layer.h"
#include "kernel/display/draw_node.h"
#include "kernel/display/view_undo_redo.h"
#include "kernel/entities/group.h"
#include "kernel/operation/mouse_tool.h"
#include "kernel/stream/file_io.h"
#include "platform/window.h"

namespace {

// Walks the intrusive list comparing addresses only; o itself is never dereferenced, so a pointer
// to an already destroyed object can still be tested.
bool listed(const MB_Object_List& list, const MB_Object* o)
{
    for (const MB_Object* m = list.get_head(); m; m = m->next())
        if (m == o) return true;
    return false;
}

// Whether o is an entry of one of the drawing's tables other than the layers.
bool in_tables(MB_Drawing& d, const MB_Object* o)
{
    // Named views, viewports, blocks, dimension styles, text styles and line types are searched in
    // turn; the layer list is checked separately by the callers.
    for (const MB_Object_List* list : {&d.named_view_list(), &d.view_port_list(), &d.block_list(),
                                       &d.dim_style_list(), &d.text_style_list(), &d.line_type_list()})
        if (listed(*list, o)) return true;
    return false;
}

// An address set of the list's members, so that delete_object_list can test layer membership in
// constant time instead of walking the list for each object.
std::unordered_set<const MB_Object*> members_of(const MB_Object_List& list)
{
    std::unordered_set<const MB_Object*> set;
    for (const MB_Object* m = list.get_head(); m; m = m->next()) set.insert(m);
    return set;
}

// Whether a point of the node's polylines lies in the rectangle.
bool node_has_point_in(MB_Draw_Node* node, const Qe_Rect& r)
{
    if (!node) return false;
    // Each vertex is tested with zero tolerance, so a stroke whose two ends both lie outside the
    // rectangle does not count even if it passes through it.
    auto any_in = [&r](const Qe_Pt* pts, unsigned long n) {
        for (unsigned long i = 0; i < n; ++i)
            if (r.pt_in_rect(pts[i], 0.0)) return true;
        return false;
    };
    switch (node->draw_node_id()) {
    case MB_Draw_Node::Draw_Lines_Set: {
        auto* set = static_cast<MB_Draw_Lines_Set*>(node);
        // A negative count is clamped to zero before the unsigned conversion; without that, -1
        // would become a huge count and the loop would read past the points.
        return any_in(set->points(), static_cast<unsigned long>(std::max(set->count(), 0)));
    }
    case MB_Draw_Node::Draw_Lines_Sets: {
        auto* sets = static_cast<MB_Draw_Lines_Sets*>(node);
        return any_in(sets->points(), sets->pts_count());
    }
    // A container node recurses into each child and stops at the first child that has a point
    // inside.
    case MB_Draw_Node::Draw_Nodes:
        for (MB_Draw_Node* n = static_cast<MB_Draw_Nodes*>(node)->node_list().head(); n; n = n->next())
            if (node_has_point_in(n, r)) return true;
        return false;
    default:
        return false;
    }
}

// Crossing selection of a drawable whose rectangle meets the selection rectangle.
bool crosses(MB_Drawable& d, const Qe_Rect& r, Qe_Pt* outline)
{
    // Geometry is tested as its edge polyline against the closed five-point outline of the box;
    // the hit points are discarded, since only whether any intersection exists matters.
    if (d.object_type() == MB_Object::TYPE_GEOMETRY) {
        Qe_Pt_Set& edge = static_cast<MB_Geom&>(d).edge();
        Qe_Pt_List hits;
        return api_mb_lines_intersection(outline, 5, edge.points(), edge.count(), hits);
    }
    switch (d.object_id()) {
    case MB_Object::ID_TEXT:
        return node_has_point_in(d.draw_node(), r);
    case MB_Object::ID_IMAGE:
        // An image counts as crossed as soon as its rectangle meets the box, which every caller
        // has already checked.
        return true;
    case MB_Object::ID_GROUP:
        // A group is crossed where one of its members is.
        for (Qe_Void_Node* n = static_cast<MB_Group&>(d).object_list().head(); n; n = n->next()) {
            auto* m = static_cast<MB_Drawable*>(n->entity());
            // Members whose rectangle misses the box are skipped before the finer test; recursion
            // through crosses handles groups nested inside groups.
            if (m && m->rect().intersect_rect(&r) && crosses(*m, r, outline)) return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace

// constinit forces constant initialisation, so these globals are valid before any dynamic
// initialiser in another translation unit runs.
constinit Qe_Void_List g_operation_list;
constinit MB_Operation* g_active_operation = nullptr;
constinit Qe_Void_List g_copy_list;
constinit Qe_Void_List g_temp_list;

MB_Operation::MB_Operation()
{
    // addIfAbsent keeps one entry per operation; the newest becomes active until the destructor
    // hands activity back to the last one still listed.
    g_operation_list.addIfAbsent(this);
    g_active_operation = this;
}

MB_Operation::~MB_Operation()
{
    g_operation_list.removeValue(this);
    g_active_operation = static_cast<MB_Operation*>(g_operation_list.last());
    // With the depth at zero, clear_all_tools deletes every tool at once instead of parking it in
    // m_retired_tools.
    m_dispatch_depth = 0;
    clear_all_tools();
    // Tools retired during a dispatch that has not unwound yet are deleted here, so none outlive
    // the operation.
    for (MB_Mouse_Tool* tool : m_retired_tools) delete tool;
    m_retired_tools.clear();
    // reset() clears the pointer before the record is destroyed, so nothing reaches a
    // half-destroyed record through this operation.
    m_undo_redo.reset();
    m_selection.clear();
    // The views point at the drawing: they go first.
    m_draw_render_list.kill_all();
    m_drawing.reset();
}

void MB_Operation::init(HWND wnd, MB_Drawing* drawing)
{
    // Cleared without redraw: the selected drawables may belong to the drawing that is about to be
    // replaced.
    clear_selectlist(false);
    m_draw_render_list.kill_all();
    // Passing the current drawing again keeps it; std::unique_ptr::reset with the pointer it
    // already holds would delete the object it keeps.
    if (drawing != m_drawing.get()) {
        m_drawing.reset();
        m_drawing.reset(drawing);
    }
    m_wnd = wnd;
    // A fresh undo record bound to the drawing, then one view for model space and one per layout.
    init_undoredo(drawing);
    rebuild_draw_render_list(drawing, wnd);
}

void MB_Operation::init(HWND wnd, const char* name)
{
    m_wnd = wnd;
    create_drawing(name);
}

bool MB_Operation::create_drawing(const char* name)
{
    clear_selectlist(false);
    // The views point at the drawing: they go first.
    m_draw_render_list.kill_all();
    m_drawing.reset();
    // After the drawing: objects that only the record still holds are freed by it.
    m_undo_redo.reset();
    // The lambda builds the drawing, its record and its views; when mb_ran reports failure,
    // close_drawing drops whichever of them was made.
    if (mb_ran([&] {
            m_drawing = std::make_unique<MB_Drawing>(MB_String(name));
            init_undoredo(m_drawing.get());
            rebuild_draw_render_list(m_drawing.get(), m_wnd);
        }))
        return true;
    // Memory ran out: no half-made drawing stays.
    (void)close_drawing();
    return false;
}

bool MB_Operation::close_drawing()
{
    clear_selectlist(false);
    m_draw_render_list.kill_all();
    rebind_tools();
    m_drawing.reset();
    m_undo_redo.reset();
    return true;
}

bool MB_Operation::load_jxb(const char* path)
{
    clear_selectlist(false);
    if (!path) return false;
    // With no drawing an empty one named "no name" is made first; if even that fails, the load
    // fails.
    if (!m_drawing && !create_drawing("no name")) return false;
    // The lambda's result is the load's result; false stands in when the read is cut short, as the
    // header describes.
    return mb_no_throw(false, [&] {
        MB_File_IO file;
        file.drawing(m_drawing.get());
        return file.load_jxb(path);
    });
}

bool MB_Operation::save_jxb(const char* path)
{
    if (!path || !m_drawing) return false;
    return mb_no_throw(false, [&] {
        MB_File_IO file;
        file.drawing(m_drawing.get());
        return file.save_jxb(path);
    });
}

bool MB_Operation::build_draw()
{
    // No drawing counts as success.
    return !m_drawing || m_drawing->build_draw();
}

void MB_Operation::rebuild_draw_render_list(MB_Drawing*, HWND)
{
    m_draw_render_list.kill_all();
    // The model-space view has a null layout and is added first, so it is at the head of the list.
    auto* model = new MB_Draw_Render;
    model->init(this, nullptr);
    m_draw_render_list.add(model);
    // The layout views join the list, so that they are found by layout and freed with the
    // list; model space stays at the head and current.
    if (MB_Drawing* d = m_drawing.get()) {
        for (MB_Object* layout = d->layout_list().get_head(); layout; layout = layout->next()) {
            auto* view = new MB_Draw_Render;
            view->init(this, layout);
            m_draw_render_list.add(view);
        }
    }
    m_draw_render_list.set_cur(nullptr);
    // The tools' rubber bands pointed into the views just killed, so they are bound again to the
    // new current view.
    rebind_tools();
}

void MB_Operation::compute_transf()
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->compute_transf();
}

void MB_Operation::init_undoredo(MB_Drawing* drawing)
{
    // The old record is destroyed before the new one is made, so two records bound to the drawing
    // never coexist.
    m_undo_redo.reset();
    m_undo_redo = std::make_unique<MB_Undo_Redo>(drawing);
}

MB_Mouse_Tool* MB_Operation::get_active_tool() const
{
    return static_cast<MB_Mouse_Tool*>(m_mousetool_list.first());
}

class MB_Operation::Dispatch {
public:
    // Each handler holds one guard on the stack; a tool that routes another message while handling
    // one raises the depth further.
    explicit Dispatch(MB_Operation& op) : m_op(op) { ++m_op.m_dispatch_depth; }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    ~Dispatch()
    {
        // Only the guard that brings the depth back to zero deletes the retired tools.
        if (--m_op.m_dispatch_depth > 0) return;
        // A retired tool's destructor may retire no one: routing has ended.
        std::vector<MB_Mouse_Tool*> retired;
        // Swapping empties the member before any delete, so the loop runs over a local vector that
        // the deletions cannot change.
        retired.swap(m_op.m_retired_tools);
        for (MB_Mouse_Tool* tool : retired) delete tool;
    }

private:
    MB_Operation& m_op;
};

MB_Mouse_Tool* MB_Operation::add_tool(int id, MB_String title)
{
    // The new tool is told its owner; addIfAbsent appends it, and the first entry of the list
    // stays the active one.
    auto* tool = new MB_Mouse_Tool(id, title, this);
    m_mousetool_list.addIfAbsent(tool);
    return tool;
}

void MB_Operation::add_tool(MB_Mouse_Tool* tool)
{
    if (tool) m_mousetool_list.addIfAbsent(tool);
}

long MB_Operation::get_active_tool_id() const
{
    const MB_Mouse_Tool* tool = get_active_tool();
    // The tag is widened to long, and -1 marks that no tool is active.
    return tool ? static_cast<long>(tool->tag()) : -1;
}

const char* MB_Operation::get_active_tool_title() const
{
    const MB_Mouse_Tool* tool = get_active_tool();
    if (!tool) return "No tool!";
    const char* text = tool->title().ascii();
    // A null ascii text gives the empty string, so callers never receive null from this method.
    return text ? text : "";
}

MB_Drawable* MB_Operation::get_snap_entity() const
{
    const MB_Mouse_Tool* tool = get_active_tool();
    return tool ? tool->get_snap_entity() : nullptr;
}

void MB_Operation::clear_all_tools()
{
    // Detached first: each tool's destructor takes itself out of the list.
    std::vector<MB_Mouse_Tool*> tools;
    for (Qe_Void_Node* n = m_mousetool_list.head(); n; n = n->next())
        tools.push_back(static_cast<MB_Mouse_Tool*>(n->entity()));
    m_mousetool_list.clear();
    for (MB_Mouse_Tool* tool : tools) {
        // A positive depth means a handler of one of these tools may still be on the stack, so
        // deleting it now would destroy an object mid-call; it is retired instead.
        if (m_dispatch_depth > 0)
            m_retired_tools.push_back(tool);
        else
            delete tool;
    }
}

MB_Mouse_Tool* MB_Operation::pop_tool(MB_Mouse_Tool*)
{
    // Always the head, whatever is passed; removeAt unlinks it without deleting, so ownership
    // passes to the caller.
    auto* tool = static_cast<MB_Mouse_Tool*>(m_mousetool_list.first());
    if (tool) m_mousetool_list.removeAt(0);
    return tool;
}

void MB_Operation::rebind_tools()
{
    // Called by close_drawing after the views are killed and by rebuild_draw_render_list after new
    // ones are made, so every tool drops or replaces its view pointer.
    for (Qe_Void_Node* n = m_mousetool_list.head(); n; n = n->next())
        static_cast<MB_Mouse_Tool*>(n->entity())->bind_render(draw_render());
}

int MB_Operation::route_mouse(int msg, int x, int y, int flags)
{
    MB_Mouse_Tool* tool = get_active_tool();
    if (!tool) return 0;
    // Messages outside WM_MOUSEMOVE..WM_RBUTTONDBLCLK are accepted with 1 but not passed on;
    // WM_MBUTTONDOWN (0x207), for example, is swallowed.
    if (msg < static_cast<int>(WM_MOUSEMOVE) || msg > static_cast<int>(WM_RBUTTONDBLCLK)) return 1;
    Dispatch dispatch(*this);
    // The pixel, with z 0, is mapped through the current view's screen-to-drawing transform;
    // without a view that is the identity, so pixel values pass through unchanged.
    const Qe_Pt pt = Qe_Pt(x, y, 0.0) * screen_to_drawing();
    tool->process_mouse_event(msg, x, y, pt, flags);
    return 1;
}

int MB_Operation::process_mouse_event(int msg, unsigned flags, POINT& client_pt)
{
    return route_mouse(msg, client_pt.x, client_pt.y, static_cast<int>(flags));
}

int MB_Operation::process_event(int msg, int x, int y, int flags)
{
    return route_mouse(msg, x, y, flags);
}

int MB_Operation::process_event(MSG* msg)
{
    MB_Mouse_Tool* tool = get_active_tool();
    if (!tool) return 0;
    if (!msg) return 1;
    if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
        Dispatch dispatch(*this);
        // The repeat count is fixed at 1; wParam is passed as the key and lParam as the key data.
        tool->process_keyboard_event(static_cast<int>(msg->message), static_cast<unsigned>(msg->wParam), 1,
                                     static_cast<unsigned>(msg->lParam));
        return 1;
    }
    if (msg->message < WM_MOUSEMOVE || msg->message > WM_RBUTTONDBLCLK) return 1;
    POINT p = msg->pt;
    // MSG.pt is in screen coordinates and becomes a client point of the operation's window before
    // routing; flags are passed as 0.
    ScreenToClient(m_wnd, &p);
    return route_mouse(static_cast<int>(msg->message), p.x, p.y, 0);
}

int MB_Operation::process_keyboard_event(int msg, unsigned key, unsigned repeat, unsigned data)
{
    MB_Mouse_Tool* tool = get_active_tool();
    if (!tool) return 0;
    Dispatch dispatch(*this);
    tool->process_keyboard_event(msg, key, repeat, data);
    return 1;
}

// ---- selection and deletion

bool MB_Operation::add_entity_to_selection(MB_Drawable* entity, bool redraw)
{
    // Locked drawables are refused; addIfAbsent keeps a drawable listed once even if it is added
    // twice.
    if (!entity || entity->general().lock()) return false;
    m_selection.addIfAbsent(entity);
    entity->flag(MB_Drawable::State_Selected);
    // The node draws as normal: the view draws the selection over it.
    if (MB_Draw_Node* node = entity->draw_node()) node->flag(1);
    if (redraw) redraw_all();
    return true;
}

bool MB_Operation::clear_selectlist(bool redraw)
{
    // The old members are kept so that the redraw covers exactly what was highlighted before the
    // list is emptied.
    Qe_Void_List was;
    for (Qe_Void_Node* n = m_selection.head(); n; n = n->next()) {
        auto* d = static_cast<MB_Drawable*>(n->entity());
        d->flag(MB_Drawable::State_Normal);
        was.add(d);
    }
    m_selection.clear();
    if (redraw) redraw_list(was);
    return true;
}

bool MB_Operation::rect_select(const Qe_Pt& p1, const Qe_Pt& p2, bool redraw)
{
    // Cleared with redraw first, so old highlights disappear even when nothing is selected
    // afterwards.
    clear_selectlist(true);
    if (!m_drawing) return true;
    // Dragging left to right selects by window, right to left by crossing; an equal x also counts
    // as crossing.
    const bool window = p1.x() < p2.x();
    // The box is normalised with its top at the larger y: p1 (5,2) and p2 (1,8) give top-left
    // (1,8) and bottom-right (5,2), and window is false because 5 < 1 fails.
    const Qe_Rect box(Qe_Pt(std::min(p1.x(), p2.x()), std::max(p1.y(), p2.y()), 0.0),
                      Qe_Pt(std::max(p1.x(), p2.x()), std::min(p1.y(), p2.y()), 0.0));
    // The last point repeats the first, so the outline is closed and its five points match the
    // count passed to api_mb_lines_intersection.
    Qe_Pt outline[5] = {box.lt(), box.rt(), box.rb(), box.lb(), box.lt()};
    for (MB_Object* o = m_drawing->get_active_object_list().get_head(); o; o = o->next()) {
        if (!o->is_drawable()) continue;
        auto& d = static_cast<MB_Drawable&>(*o);
        if (d.flag() == MB_Drawable::State_Hidden || d.general().lock()) continue;
        bool take = box.rect_in_rect(d.rect());
        // The finer crossing test runs only in crossing mode and only for drawables that are not
        // wholly inside but whose rectangle meets the box.
        if (!take && !window && box.intersect_rect(&d.rect())) take = crosses(d, box, outline);
        // No redraw per drawable; a single redraw of the whole selection follows the loop.
        if (take) add_entity_to_selection(&d, false);
    }
    if (redraw) redraw_list(m_selection);
    return true;
}

bool MB_Operation::delete_selection()
{
    Qe_Void_List copy;
    try {
        // A copy is deleted because the deletion itself removes entries from m_selection.
        m_selection.copy(copy);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The deletion takes its drawables out of the selection itself; a refused one leaves the
    // selection as it was.
    if (!copy.is_empty() && !delete_object_list(copy, true)) return false;
    clear_selectlist(true);
    return true;
}

bool MB_Operation::delete_object(MB_Object* object, bool redraw)
{
    if (!object || !m_drawing) return false;
    // Membership is decided before the object is touched: a list may name an object that
    // an earlier deletion destroyed.
    if (listed(m_drawing->layer_list(), object)) {
        // Anything in the layer list that is not a layer is refused.
        if (object->object_id() != MB_Object::ID_LAYER) return false;
        Qe_Void_List on_layer;
        try {
            // The entities on the layer are gathered; the layer itself is not deleted.
            static_cast<MB_Layer*>(object)->get_ent_list(on_layer, m_drawing.get());
        } catch (const std::bad_alloc&) {
            return false;
        }
        // A layer with no entities on it still gives true.
        return on_layer.is_empty() || delete_object_list(on_layer, redraw);
    }
    MB_Object_List& entities = m_drawing->object_list();
    const bool entity = listed(entities, object);
    // Non-drawable entities and table entries stay in the drawing and only leave the display
    // lists.
    if ((entity || in_tables(*m_drawing, object)) && !object->is_drawable()) {
        // Not drawn, and not deleted from here (a named view, a style, a marker): only the
        // views forget it.
        for (MB_Draw_Render* r = m_draw_render_list.head(); r; r = r->next()) r->display_list().removeValue(object);
        return true;
    }
    // Neither an entity nor a table entry: the object is not the drawing's and is refused.
    if (!entity) return false;
    std::vector<MB_Drawable*> one;
    try {
        // push_back may throw; catching it here means nothing has been touched when false is
        // returned.
        one.push_back(static_cast<MB_Drawable*>(object));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return take_out(one, redraw);
}

bool MB_Operation::delete_object_list(Qe_Void_List& objects, bool redraw)
{
    // An empty list gives false; without a drawing there is nothing to delete, so true.
    if (objects.is_empty()) return false;
    if (!m_drawing) return true;
    // Everything that goes is gathered first, the entities on a listed layer among them, so
    // that the deletion is done whole or, when memory runs out, not at all. Membership is
    // decided in one walk of the entity list against a set of the listed objects.
    MB_Object_List& entities = m_drawing->object_list();
    std::vector<MB_Drawable*> drawn;
    // Not drawn (a table entry, an entity that is not a drawable): they only leave the views'
    // lists.
    std::vector<MB_Object*> undrawn;
    try {
        std::unordered_set<const MB_Object*> listed_objects;
        for (Qe_Void_Node* n = objects.head(); n; n = n->next())
            listed_objects.insert(static_cast<MB_Object*>(n->entity()));
        // members holds the listed objects that really are entities, found in a single walk of the
        // entity list.
        std::unordered_set<const MB_Object*> members;
        for (const MB_Object* m = entities.get_head(); m; m = m->next())
            if (listed_objects.count(m)) members.insert(m);
        const std::unordered_set<const MB_Object*> layers = members_of(m_drawing->layer_list());
        // Taken once, however often listed or whichever layer takes it too.
        std::unordered_set<const MB_Object*> taken;
        for (Qe_Void_Node* n = objects.head(); n; n = n->next()) {
            auto* o = static_cast<MB_Object*>(n->entity());
            // A listed layer contributes every drawable on it, skipping those already taken; the
            // layer itself stays.
            if (o && layers.count(o)) {
                for (MB_Object* e = entities.get_head(); e; e = e->next())
                    if (e->is_drawable() && static_cast<MB_Drawable*>(e)->general().layer() == o && taken.insert(e).second)
                        drawn.push_back(static_cast<MB_Drawable*>(e));
                continue;
            }
            // Non-entities are ignored, except non-drawable table entries, which only leave the
            // display lists.
            if (!o || !members.count(o)) {
                if (o && in_tables(*m_drawing, o) && !o->is_drawable()) undrawn.push_back(o);
                continue;
            }
            // An object listed twice, or already taken through its layer, is taken once.
            if (!taken.insert(o).second) continue;
            if (o->is_drawable())
                drawn.push_back(static_cast<MB_Drawable*>(o));
            else
                undrawn.push_back(o);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // take_out runs first, so when it refuses, the display lists are untouched as well and nothing
    // has changed.
    if (!take_out(drawn, redraw)) return false;
    for (MB_Object* o : undrawn)
        for (MB_Draw_Render* r = m_draw_render_list.head(); r; r = r->next()) r->display_list().removeValue(o);
    return true;
}

bool MB_Operation::delete_entities(const std::vector<MB_Drawable*>& entities)
{
    // No walk and no redraw: the caller guarantees each drawable is an entity listed once.
    return take_out(entities, false);
}

bool MB_Operation::take_out(const std::vector<MB_Drawable*>& gone, bool redraw)
{
    // Nothing to take out, or no drawing, counts as success.
    if (gone.empty() || !m_drawing) return true;
    MB_Object_List& entities = m_drawing->object_list();
    // What needs memory is made first: the copy the selection and the views are searched
    // with and the undo steps. Once made, nothing is allocated until every drawable is out.
    std::vector<MB_Drawable*> sorted;
    try {
        // forget_sorted reorders its argument, so it gets a copy and gone keeps its order for
        // lose_member.
        sorted = gone;
        // Deletion steps are prepared only when the active record's state is non-zero; otherwise
        // nothing is recorded.
        if (MB_Undo_Redo* u = api_get_active_undo_redo(); u && u->state() != 0) u->prepare_deletions(entities, gone);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Qe_Rect box;
    if (redraw) {
        // The union of every rectangle is taken before lose_member, since lose_member may destroy
        // the drawables.
        box = gone.front()->rect();
        for (MB_Drawable* d : gone) box.union_rect(d->rect());
    }
    // Forgotten before removal, so no tool, selection entry or display list keeps a pointer to
    // them.
    forget_sorted(sorted);
    for (MB_Drawable* d : gone) d->lose_member(entities);
    if (redraw) {
        try {
            repaint(box);
        } catch (const std::bad_alloc&) {
            // The deletion is done: the view is painted whole when it is next drawn.
            invalidate();
        }
    }
    return true;
}

void MB_Operation::repaint(const Qe_Rect& box)
{
    MB_Draw_Render* r = m_draw_render_list.cur();
    if (!r) return;
    const Qe_Tran& t = r->drawing_to_screen();
    // The screen transform may flip y, so each pixel edge takes the minimum or maximum of the two
    // mapped corners: pixels (10,40) and (30,20) give the rectangle (10-m, 20-m, 30+m, 40+m).
    const Qe_Pt a = box.lt() * t;
    const Qe_Pt b = box.rb() * t;
    // With the view's margin: the truncated corners alone would leave the right and
    // bottom edge pixels of what was deleted on the screen.
    const int m = MB_Draw_Render::k_redraw_margin;
    RECT pixels{std::min(api_mb_to_pixel(a.x()), api_mb_to_pixel(b.x())) - m,
                std::min(api_mb_to_pixel(a.y()), api_mb_to_pixel(b.y())) - m,
                std::max(api_mb_to_pixel(a.x()), api_mb_to_pixel(b.x())) + m,
                std::max(api_mb_to_pixel(a.y()), api_mb_to_pixel(b.y())) + m};
    r->redraw_rect(pixels);
}

void MB_Operation::forget_sorted(std::vector<MB_Drawable*>& gone)
{
    if (gone.empty()) return;
    // Sorting by address lets binary_search find each pointer without allocating anything.
    std::sort(gone.begin(), gone.end());
    auto named = [&gone](void* p) {
        return std::binary_search(gone.begin(), gone.end(), static_cast<MB_Drawable*>(p));
    };
    for (Qe_Void_Node* n = m_mousetool_list.head(); n; n = n->next())
        static_cast<MB_Mouse_Tool*>(n->entity())->forget_drawables(gone);
    // Retired tools still erase their bands when they go.
    for (MB_Mouse_Tool* tool : m_retired_tools) tool->forget_drawables(gone);
    // remove_node returns the next node, so the walk continues after an unlink; a removed
    // drawable's state is set back to normal.
    for (Qe_Void_Node* n = m_selection.head(); n;) {
        if (named(n->entity())) {
            static_cast<MB_Drawable*>(n->entity())->flag(MB_Drawable::State_Normal);
            n = m_selection.remove_node(n);
        } else {
            n = n->next();
        }
    }
    // Every view's display list is purged, not only the current view's.
    for (MB_Draw_Render* r = m_draw_render_list.head(); r; r = r->next())
        for (Qe_Void_Node* n = r->display_list().head(); n;)
            n = named(n->entity()) ? r->display_list().remove_node(n) : n->next();
}

// ---- commands

void MB_Operation::rec_cmd_begin(const char* name)
{
    // The record commands are forwarded only when a record exists.
    if (m_undo_redo) m_undo_redo->rec_cmd_begin(name);
}

void MB_Operation::rec_cmd_end()
{
    if (m_undo_redo) m_undo_redo->rec_cmd_end();
}

void MB_Operation::rec_cmd_pause()
{
    if (m_undo_redo) m_undo_redo->rec_cmd_pause();
}

void MB_Operation::rec_cmd_continue()
{
    if (m_undo_redo) m_undo_redo->rec_cmd_continue();
}

bool MB_Operation::undo(Qe_Void_List& touched)
{
    return replay(touched, true);
}

bool MB_Operation::redo(Qe_Void_List& touched)
{
    return replay(touched, false);
}

bool MB_Operation::replay(Qe_Void_List& touched, bool undo)
{
    // Nothing to undo or redo counts as success.
    if (!m_undo_redo || !(undo ? m_undo_redo->is_can_undo() : m_undo_redo->is_can_redo())) return true;
    // Without a drawing there is nothing to forget, so the replay runs directly.
    if (!m_drawing) return undo ? m_undo_redo->undo(touched) : m_undo_redo->redo(touched);
    // What the drawables taken out are found with is made first: the entities before, each
    // marked when it is still listed after, and room for those that are not.
    std::unordered_map<const MB_Object*, bool> before;
    std::vector<MB_Drawable*> gone;
    try {
        for (const MB_Object* o = m_drawing->object_list().get_head(); o; o = o->next()) before.emplace(o, false);
        // Reserving here means the push_back calls after the replay never need to allocate.
        gone.reserve(before.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A failed replay leaves the command where it was, and nothing is forgotten.
    if (!(undo ? m_undo_redo->undo(touched) : m_undo_redo->redo(touched))) return false;
    // Entities still listed after the replay are marked; new ones are not in before and are
    // ignored.
    for (const MB_Object* o = m_drawing->object_list().get_head(); o; o = o->next())
        if (const auto it = before.find(o); it != before.end()) it->second = true;
    // The replay did not free them: the record holds them.
    for (const auto& [o, listed] : before)
        if (!listed && o->is_drawable()) gone.push_back(const_cast<MB_Drawable*>(static_cast<const MB_Drawable*>(o)));
    forget_sorted(gone);
    return true;
}

bool MB_Operation::is_can_undo() const
{
    return m_undo_redo && m_undo_redo->is_can_undo();
}

bool MB_Operation::is_can_redo() const
{
    return m_undo_redo && m_undo_redo->is_can_redo();
}

// ---- views

void MB_Operation::draw(HDC dc)
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->draw(dc);
}

void MB_Operation::redraw_object(MB_Drawable* d)
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->redraw_object(d);
}

void MB_Operation::redraw_list(Qe_Void_List& list)
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->redraw_list(list);
}

void MB_Operation::draw_object(MB_Drawable* d)
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->draw_object(d);
}

void MB_Operation::zoom_window(const Qe_Pt& p1, const Qe_Pt& p2)
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->zoom_window(p1, p2);
}

bool MB_Operation::zoom_all()
{
    MB_Draw_Render* r = m_draw_render_list.cur();
    // With no view there is nothing to fit, so the result is true.
    return !r || mb_ran([r] { r->zoom_all(); });
}

bool MB_Operation::zoom_to(const Qe_Rect& box)
{
    MB_Draw_Render* r = m_draw_render_list.cur();
    return !r || mb_ran([r, &box] { r->zoom_to(box); });
}

void MB_Operation::redraw_all()
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->redraw_all();
}

void MB_Operation::invalidate()
{
    // Invalidation repaints the whole current view.
    redraw_all();
}

void MB_Operation::redraw_rect(const Qe_Pt&, const Qe_Pt&)
{
    // The points are not used; the whole view is repainted.
    redraw_all();
}

void MB_Operation::pan_view(const Qe_Pt& from, const Qe_Pt& to)
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->pan_view(from, to);
}

void MB_Operation::scale_view(double factor)
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->scale_view(factor);
}

void MB_Operation::scale_view(double factor, int x, int y)
{
    if (MB_Draw_Render* r = m_draw_render_list.cur()) r->scale_view(factor, x, y);
}

bool MB_Operation::display_previous_view()
{
    MB_Draw_Render* r = m_draw_render_list.cur();
    // False when there is no view, no view history, or no previous view to go back to.
    if (!r || !r->view_undo_redo() || !r->view_undo_redo()->previous_view()) return false;
    invalidate();
    return true;
}

bool MB_Operation::display_next_view()
{
    MB_Draw_Render* r = m_draw_render_list.cur();
    if (!r || !r->view_undo_redo() || !r->view_undo_redo()->next_view()) return false;
    invalidate();
    return true;
}

void MB_Operation::record_trans()
{
    MB_Draw_Render* r = m_draw_render_list.cur();
    // The current view's transform is added to its history, if the view keeps one.
    if (r && r->view_undo_redo()) r->view_undo_redo()->add_trans();
}

bool MB_Operation::is_can_previous_view() const
{
    const MB_Draw_Render* r = m_draw_render_list.cur();
    return r && r->view_undo_redo() && r->view_undo_redo()->is_can_previous();
}

bool MB_Operation::is_can_next_view() const
{
    const MB_Draw_Render* r = m_draw_render_list.cur();
    return r && r->view_undo_redo() && r->view_undo_redo()->is_can_next();
}

Qe_Tran MB_Operation::screen_to_drawing() const
{
    const MB_Draw_Render* r = m_draw_render_list.cur();
    return r ? r->screen_to_drawing() : Qe_Tran();
}

Qe_Tran MB_Operation::drawing_to_screen() const
{
    MB_Draw_Render* r = m_draw_render_list.cur();
    return r ? r->drawing_to_screen() : Qe_Tran();
}
