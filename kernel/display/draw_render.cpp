/*
 * Maps drawing coordinates to window pixels and paints a drawing through an off-screen raster
 * device. compute_transf combines the zoom transform (its translation, then its scaling, then a y
 * reflection when g_y_dir is set) with centring offsets into m_drawing_to_screen. Every zoom, pan
 * and scale method edits m_zoom_transf and then recomputes that transform, and every drawing
 * method reads it. draw does the full double-buffered repaint and refills the display list, while
 * redraw_rect repaints one damaged rectangle through a temporary device. MB_Draw_Render_List links
 * the renderers through their own next and prev pointers and deletes them in kill_all.
 */
#include "kernel/display/draw_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "geometry/dc_draw.h"
#include "geometry/rect.h"
#include "geometry/tolerance.h"
#include "kernel/database/drawable.h"
#include "kernel/database/drawing.h"
#include "kernel/display/view_undo_redo.h"
#include "kernel/database/operation_context.h"
#include "kernel/database/system_setting.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/win_macros.h"
#include "platform/window.h"

namespace {

// Bounds on the zoom scaling: set_zoom_transf refuses a product outside them, and fittable rejects
// a transform outside them.
constexpr double k_min_scaling = 1e-9;
constexpr double k_max_scaling = 1e11;
// Size argument passed for each of the nine grip points that draw_select_list draws.
constexpr int k_grip_size = 3;

// Meshes and faces are drawn even when their rectangle misses the view.
bool always_drawn(const MB_Drawable& d)
{
    const MB_Object::MB_ID id = d.object_id();
    return id == MB_Object::ID_POLYGON_MESH || id == MB_Object::ID_POLYFACE_MESH || id == MB_Object::ID_FACE;
}

// A zoom transform that zoom_all can still fit again: a scaling inside the range that
// set_zoom_transf keeps, and a translation of numbers.
bool fittable(const Qe_Tran& z)
{
    const double s = z.scaling();
    const Qe_Vec t = z.translation();
    // A NaN scaling fails both comparisons, so it is rejected like one out of range.
    return s >= k_min_scaling && s <= k_max_scaling && std::isfinite(t.x()) && std::isfinite(t.y()) &&
           std::isfinite(t.z());
}

int width_of(const RECT& r)
{
    // Negative for a rectangle whose corners are swapped, which is why redraw_rect orders its
    // corners first.
    return r.right - r.left;
}

int height_of(const RECT& r)
{
    return r.bottom - r.top;
}

}  // namespace

MB_Draw_Render::MB_Draw_Render() : m_view_undo_redo(std::make_unique<MB_View_Undo_Redo>())
{
    // The history is bound to this renderer at construction, before init gives it a window.
    m_view_undo_redo->init(this);
}

MB_Draw_Render::~MB_Draw_Render() = default;

void MB_Draw_Render::init(MB_Operation* op, MB_Object* layout)
{
    m_operation = op;
    m_quick_dc.wnd(api_operation_wnd(op));
    m_drawing = api_operation_drawing(op);
    m_layout = layout;
    // Without a window, the transform and the device size stay as they are.
    if (HWND w = m_quick_dc.wnd()) {
        compute_transf();
        HDC dc = GetDC(w);
        init_quick_dc(dc);
        ReleaseDC(w, dc);
    }
}

void MB_Draw_Render::compute_transf()
{
    const RECT r = m_quick_dc.screen_rect();
    const double w = width_of(r);
    const double h = height_of(r);
    // A window under 2 pixels in either direction, or a sheet of nearly zero size, keeps the
    // previous transform rather than dividing by it.
    if (w < 2 || h < 2) return;
    if (std::fabs(m_view_height) < 0.001 || std::fabs(m_view_width) < 0.001) return;
    // The sheet's height goes with the pixel height and its width with the pixel width;
    // the offsets are taken as the stored views expect them.
    const double f = std::min(h / m_view_height, w / m_view_width);
    // For a 580 by 420 pixel window and the 290 by 210 sheet, f = min(420/290, 580/210) ≈ 1.448.
    // That gives off_x = (420 − 420)/2 = 0 and off_y ≈ 304.1 + (580 − 304.1)/2 ≈ 442.1.
    const double off_x = (h - f * m_view_height) / 2;
    const double off_y = f * m_view_width + (w - f * m_view_width) / 2;
    // Points multiply on the left, so the zoom translation is applied before its scaling.
    Qe_Tran t = translate_transf(m_zoom_transf.translation()) * scale_transf(m_zoom_transf.scaling());
    if (g_y_dir) t = t * reflect_transf(Qe_Vec(0.0, 1.0, 0.0));
    // The centring offsets come last, after any reflection, so they are in pixels.
    m_drawing_to_screen = t * translate_transf(Qe_Vec(off_x, off_y, 0.0));
}

void MB_Draw_Render::resize()
{
    m_quick_dc.resize();
    // The world rectangle follows from the new pixel rectangle through the current inverse
    // transform; the transform itself is not recomputed here.
    m_quick_dc.rebuild_draw_rect(screen_to_drawing());
}

void MB_Draw_Render::init_quick_dc(HDC)
{
    m_quick_dc.resize();
}

bool MB_Draw_Render::can_paint() const
{
    HWND w = m_quick_dc.wnd();
    if (!w || !m_drawing || !m_operation) return false;
    RECT client{};
    if (!GetClientRect(w, &client)) return false;
    return width_of(client) > 0 && height_of(client) > 0;
}

void MB_Draw_Render::fill_background(Qe_Qdc& qdc) const
{
    const long background = api_operation_system_setting(m_operation).get_long_val(MB_System_Setting::k_long_background);
    qdc.black_color(background);
    qdc.SetColor(static_cast<unsigned long>(background), false);
    const RECT clip = qdc.screen_rect();
    qdc.FillRect(&clip);
}

void MB_Draw_Render::draw_entities(Qe_Qdc& qdc, const Qe_Rect& v, bool record)
{
    Qe_Tran t = m_drawing_to_screen;
    for (MB_Object* o = m_drawing->get_active_object_list().get_head(); o; o = o->next()) {
        auto* d = dynamic_cast<MB_Drawable*>(o);
        // Objects that are not drawables, and drawables in any state but State_Normal, are
        // skipped.
        if (!d || d->flag() != MB_Drawable::State_Normal) continue;
        // Culling is by the drawable's stored rectangle against the world rectangle v; meshes and
        // faces skip this test.
        if (!d->rect().intersect_rect(&v) && !always_drawn(*d)) continue;
        qdc.SetColor(static_cast<unsigned long>(d->general().color()), true);
        d->draw(nullptr, qdc, t);
        // Only the full repaint records; draw clears the list first, so it holds exactly what that
        // repaint drew.
        if (record) m_display_list.add(d);
    }
}

void MB_Draw_Render::draw_rubber(HDC mem)
{
    // The active tool's rubber band, on top of the selection.
    api_operation_draw_rubber(m_operation, mem);
}

void MB_Draw_Render::draw(HDC dc)
{
    if (!can_paint()) return;
    // The elapsed time goes to g_draw_time in milliseconds; the early returns leave g_draw_time
    // unchanged.
    const auto start = std::chrono::steady_clock::now();
    // Cleared before the device is checked, so a repaint that finds no memory DC leaves the list
    // empty.
    m_display_list.clear();
    if (!m_quick_dc.GetDC()) m_quick_dc.resize();
    HDC mem = m_quick_dc.GetDC();
    if (!mem) return;

    // Each layer paints over the one before: background, coordinate lines, drawables, selection,
    // then the rubber band on top. A single bitblt then shows the finished frame.
    fill_background(m_quick_dc);
    m_coor_lines.draw(mem, m_drawing_to_screen, *this);
    // Rebuilt on every repaint, so culling follows the current transform and window size.
    m_quick_dc.draw_rect().build_by_RECT(m_quick_dc.screen_rect(), screen_to_drawing());
    draw_entities(m_quick_dc, m_quick_dc.draw_rect(), true);
    Qe_Tran t = m_drawing_to_screen;
    draw_select_list(t, m_quick_dc);
    draw_rubber(mem);
    m_quick_dc.bitblt(dc);

    const auto elapsed = std::chrono::steady_clock::now() - start;
    g_draw_time = static_cast<mb_long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void MB_Draw_Render::draw_all(HDC dc)
{
    if (!can_paint()) return;
    if (!m_quick_dc.GetDC()) m_quick_dc.resize();
    if (!m_quick_dc.GetDC()) return;
    fill_background(m_quick_dc);
    m_quick_dc.draw_rect().build_by_RECT(m_quick_dc.screen_rect(), screen_to_drawing());
    // Unlike draw, there are no coordinate lines, selection or rubber band, and the display list
    // is left as it is.
    draw_entities(m_quick_dc, m_quick_dc.draw_rect(), false);
    m_quick_dc.bitblt(dc);
}

void MB_Draw_Render::draw_select_list(Qe_Tran& t, Qe_Qdc& qdc)
{
    Qe_Void_List* listed = api_operation_selection(m_operation);
    // With no selection, nothing is drawn, grips included.
    if (!listed || listed->is_empty()) return;
    Qe_Void_List& selection = *listed;
    const MB_System_Setting& settings = api_operation_system_setting(m_operation);
    const long colour = settings.get_long_val(MB_System_Setting::k_long_selection);
    HDC mem = qdc.GetDC();

    // The dashed style and the selection pen hold for the whole loop. Both are undone afterwards:
    // the old pen is selected back, the new one is deleted, and the style is reset to 0.
    qdc.SetLineStyleDashed(1);
    HPEN pen = CreatePen(PS_SOLID, 0, static_cast<COLORREF>(colour));
    HGDIOBJ old = SelectObject(mem, pen);
    for (Qe_Void_Node* n = selection.head(); n; n = n->next()) {
        // The selection is taken to hold drawables only; nothing checks the type.
        auto* d = static_cast<MB_Drawable*>(n->entity());
        if (!d || !d->rect().intersect_rect(&qdc.draw_rect())) continue;
        qdc.SetColor(static_cast<unsigned long>(colour), true);
        d->draw(nullptr, qdc, t);
        d->draw_key_point(mem, qdc, t);
        // Repeated partial repaints must not list a drawable twice.
        m_display_list.removeValue(d);
        m_display_list.add_head(d);
    }
    if (old) SelectObject(mem, old);
    DeleteObject(pen);
    qdc.SetLineStyleDashed(0);

    // Grips are drawn only when the setting reads exactly 1.
    if (settings.get_bool_val(MB_System_Setting::k_bool_grips) != 1) return;
    Qe_Rect box;
    // The grip box covers the whole selection, including drawables culled above.
    if (!api_mb_get_entity_list_rect(selection, box)) return;
    const Qe_Pt a = box.lt() * t;
    const Qe_Pt b = box.rb() * t;
    api_mb_draw_rect(mem, a, b, 0.0, 0);
    const Qe_Pt m((a.x() + b.x()) / 2, (a.y() + b.y()) / 2, 0.0);
    // Corners, edge midpoints, then the centre. For a = (10, 20) and b = (50, 60), m is (30, 40),
    // and the others are (10, 60), (50, 20), (30, 20), (30, 60), (10, 40) and (50, 40).
    const Qe_Pt grips[9] = {a,
                            b,
                            Qe_Pt(a.x(), b.y(), 0.0),
                            Qe_Pt(b.x(), a.y(), 0.0),
                            Qe_Pt(m.x(), a.y(), 0.0),
                            Qe_Pt(m.x(), b.y(), 0.0),
                            Qe_Pt(a.x(), m.y(), 0.0),
                            Qe_Pt(b.x(), m.y(), 0.0),
                            m};
    for (const Qe_Pt& g : grips) api_mb_draw_point(mem, g, 0, k_grip_size, 1);
}

void MB_Draw_Render::redraw_rect(RECT& r)
{
    if (!can_paint()) return;
    HWND w = m_quick_dc.wnd();
    // Ordered, so that the copy starts at the rectangle's top-left corner whichever
    // corners it was given by.
    const RECT area{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                    std::max(r.top, r.bottom)};
    // The temporary device is sized to the whole window, so pixel coordinates in it match the
    // window's and the blit below copies area to the same place.
    Qe_Qdc temp;
    temp.wnd(w);
    temp.resize();
    // After the sizing, so that only the damaged rectangle is drawn.
    temp.SetDrawRect(area);
    HDC mem = temp.GetDC();
    if (!mem) return;
    const Qe_Tran s2d = screen_to_drawing();
    // The culling rectangle is the damaged area's corners taken back into drawing coordinates.
    temp.draw_rect().set_rect(Qe_Pt(area.left, area.top, 0.0) * s2d, Qe_Pt(area.right, area.bottom, 0.0) * s2d);

    fill_background(temp);
    m_coor_lines.draw(mem, m_drawing_to_screen, *this);
    draw_entities(temp, temp.draw_rect(), false);
    Qe_Tran t = m_drawing_to_screen;
    draw_select_list(t, temp);

    // Copied straight into the window DC rather than through invalidation; the display list is not
    // touched.
    HDC wdc = GetDC(w);
    if (!wdc) return;
    BitBlt(wdc, area.left, area.top, width_of(area), height_of(area), mem, area.left, area.top, SRCCOPY);
    ReleaseDC(w, wdc);
}

void MB_Draw_Render::redraw_list(Qe_Void_List& list)
{
    Qe_Rect box;
    if (!api_mb_get_entity_list_rect(list, box)) return;
    const Qe_Pt a = box.lt() * m_drawing_to_screen;
    const Qe_Pt b = box.rb() * m_drawing_to_screen;
    // A margin of k_redraw_margin is added on each side. After a reflection b may lie above a;
    // redraw_rect orders the corners.
    RECT r{api_mb_to_pixel(a.x()) - k_redraw_margin, api_mb_to_pixel(a.y()) - k_redraw_margin,
           api_mb_to_pixel(b.x()) + k_redraw_margin, api_mb_to_pixel(b.y()) + k_redraw_margin};
    redraw_rect(r);
}

void MB_Draw_Render::redraw_object(MB_Drawable* d)
{
    if (!d) return;
    // Recorded here because redraw_rect draws without recording.
    m_display_list.addIfAbsent(d);
    Qe_Void_List one;
    one.add(d);
    redraw_list(one);
}

void MB_Draw_Render::draw_object(MB_Drawable* d)
{
    // Draws straight onto the window with the drawable's colour as the pen: no background, no
    // off-screen buffer, and no culling.
    HWND w = m_quick_dc.wnd();
    if (!d || !w) return;
    HDC wdc = GetDC(w);
    if (!wdc) return;
    HPEN pen = CreatePen(PS_SOLID, 0, static_cast<COLORREF>(d->general().color()));
    HGDIOBJ old = SelectObject(wdc, pen);
    Qe_Tran t = m_drawing_to_screen;
    d->draw(wdc, m_quick_dc, t);
    m_display_list.addIfAbsent(d);
    if (old) SelectObject(wdc, old);
    DeleteObject(pen);
    ReleaseDC(w, wdc);
}

void MB_Draw_Render::redraw_all()
{
    // Read and cleared by update_flag(); TRUE also asks for the background to be erased.
    m_update_flag = true;
    if (HWND w = m_quick_dc.wnd()) InvalidateRect(w, nullptr, TRUE);
}

void MB_Draw_Render::invalidate()
{
    redraw_all();
}

void MB_Draw_Render::set_zoom_transf(Qe_Vec& v, double k)
{
    const double s = m_zoom_transf.scaling() * k;
    // The new product is tested before anything changes. For a scaling of 1e10 and k = 20, 2e11
    // exceeds the maximum, and the view stays as it was.
    if (!(s >= k_min_scaling && s <= k_max_scaling)) return;
    m_zoom_transf = m_zoom_transf * translate_transf(v) * scale_transf(k);
    compute_transf();
}

void MB_Draw_Render::zoom_window(const Qe_Pt& p1, const Qe_Pt& p2)
{
    const double s = m_drawing_to_screen.scaling();
    // The size in pixels of the region at the current scaling. A 50 by 25 region at scaling 2 is
    // 100 by 50 pixels, and in an 800 by 600 window k = min(8, 12) = 8.
    const double w = s * std::fabs(p1.x() - p2.x());
    const double h = s * std::fabs(p1.y() - p2.y());
    // A region with zero width or height leaves the view unchanged.
    if (w == 0 || h == 0) return;
    const RECT r = m_quick_dc.screen_rect();
    const int pw = width_of(r);
    const int ph = height_of(r);
    if (pw == 0 || ph == 0) return;
    const double k = std::min(pw / w, ph / h);
    Qe_Vec zero(0.0, 0.0, 0.0);
    // First the scale with no move, then the pixel offset from the region's midpoint to the window
    // centre, taken back to drawing units and appended as a translation.
    set_zoom_transf(zero, k);
    const Qe_Pt m = p1 + (p2 - p1) / 2;
    const Qe_Pt mp = m * m_drawing_to_screen;
    const Qe_Pt c(r.left + pw / 2, r.top + ph / 2, 0.0);
    Qe_Vec v = (c - mp) * screen_to_drawing();
    set_zoom_transf(v, 1.0);
    compute_transf();
}

void MB_Draw_Render::zoom_all()
{
    Qe_Rect box;
    if (shown_extent(box)) zoom_to(box);
}

bool MB_Draw_Render::shown_extent(Qe_Rect& box) const
{
    if (!m_drawing) return false;
    // Unlike draw_entities, only State_Hidden is excluded here, so drawables in other non-normal
    // states still count toward the extent.
    bool any = false;
    for (MB_Object* o = m_drawing->get_active_object_list().get_head(); o; o = o->next()) {
        if (!o->is_drawable()) continue;
        auto* d = static_cast<MB_Drawable*>(o);
        if (d->flag() == MB_Drawable::State_Hidden) continue;
        // A block reference whose block is empty has no extent to show.
        if (d->object_id() == MB_Object::ID_INSERT && d->rect().is_pt()) continue;
        if (any)
            box.union_rect(d->rect());
        else
            box = d->rect();
        any = true;
    }
    return any;
}

void MB_Draw_Render::zoom_to(const Qe_Rect& box)
{
    zoom_window(box.lt(), box.rb());
    // The view is repainted after every fit, including one that set_zoom_transf refused.
    redraw_all();
}

void MB_Draw_Render::scale_view(double k)
{
    const RECT r = m_quick_dc.screen_rect();
    int x = 0, y = 0;
    api_mb_get_rect_center(x, y, r);
    scale_view(k, x, y);
}

void MB_Draw_Render::scale_view(double k, int x, int y)
{
    // A factor that is not a positive number would leave a view that nothing can fit again.
    if (!(k > 0.0) || !std::isfinite(k)) return;
    const Qe_Pt pixel(x, y, 0.0);
    // The drawing point under the pixel is found before and after scaling; their difference is
    // appended as a translation, so the point under the pixel stays put.
    const Qe_Pt before = pixel * screen_to_drawing();
    const Qe_Tran z = m_zoom_transf;
    m_zoom_transf = z * scale_transf(k);
    compute_transf();
    const Qe_Pt after = pixel * screen_to_drawing();
    m_zoom_transf = z * scale_transf(k) * translate_transf(after - before);
    // If the combined transform cannot be fitted again, the view reverts fully to z.
    if (!fittable(m_zoom_transf)) m_zoom_transf = z;
    compute_transf();
}

void MB_Draw_Render::pan_view(const Qe_Pt& from, const Qe_Pt& to)
{
    // The move is appended after the whole zoom transform.
    pan_to(m_zoom_transf * translate_transf(to - from));
}

void MB_Draw_Render::pan_view(Qe_Vec v)
{
    pan_to(m_zoom_transf * translate_transf(v) * scale_transf(1.0));
}

void MB_Draw_Render::pan_to(const Qe_Tran& z)
{
    // A non-finite or out-of-range transform is dropped without change.
    if (!fittable(z)) return;
    m_zoom_transf = z;
    compute_transf();
}

// ---- MB_Draw_Render_List

void MB_Draw_Render_List::add(MB_Draw_Render* r)
{
    if (!r) return;
    r->next(nullptr);
    // The renderer's own links are overwritten to put it at the tail.
    r->prev(m_tail);
    if (m_tail)
        m_tail->next(r);
    else
        m_head = r;
    m_tail = r;
    m_cur = r;
}

void MB_Draw_Render_List::kill_all()
{
    MB_Draw_Render* r = m_head;
    // The list is emptied before any deletion, and each next pointer is read before its renderer
    // is deleted.
    m_head = m_tail = m_cur = nullptr;
    while (r) {
        MB_Draw_Render* next = r->next();
        delete r;
        r = next;
    }
}

void MB_Draw_Render_List::set_cur(MB_Object* layout)
{
    // An unknown layout leaves the current renderer as it was.
    if (!layout) {
        m_cur = m_head;
        return;
    }
    for (MB_Draw_Render* r = m_head; r; r = r->next())
        if (r->layout() == layout) {
            m_cur = r;
            return;
        }
}
