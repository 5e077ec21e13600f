/*
 * Lets a memory DC or a window keep a log of the drawing calls made on it and hands that log back.
 * A recording DC is a compatible DC marked as recording; with a backing bitmap selected it also
 * draws, and without one it only logs. A window records into a shared vector that is made when
 * recording is turned on and dropped when it is turned off.
 */
#include "platform/recording_dc.h"

#include "platform/gdi.h"
#include "platform/gdi_draw_p.h"
#include "platform/win_macros.h"

using namespace platform;

HDC platform_create_recording_dc(HBITMAP backing)
{
    // A handle that is not a bitmap is refused before any DC is made.
    if (backing && !find<Bitmap>(backing)) return nullptr;
    HDC hdc = CreateCompatibleDC(nullptr);
    Dc* dc = find_dc(hdc);
    if (!dc) return nullptr;
    // When the selection fails, the new DC is deleted so that it does not stay in the handle
    // table.
    if (backing && !SelectObject(hdc, backing)) {
        DeleteDC(hdc);
        return nullptr;
    }
    Dc_Drawing& d = drawing_of(*dc);
    d.recording = true;
    d.draws = backing != nullptr;
    return hdc;
}

std::vector<Platform_Call> platform_recorded_calls(HDC hdc)
{
    Dc* dc = find_dc(hdc);
    // A DC that was not made by platform_create_recording_dc has no log, so the result is empty.
    if (!dc || !dc->drawing || !dc->drawing->recording) return {};
    return dc->drawing->log();
}

BOOL platform_clear_recorded_calls(HDC hdc)
{
    Dc* dc = find_dc(hdc);
    if (!dc || !dc->drawing || !dc->drawing->recording) return FALSE;
    dc->drawing->log().clear();
    return TRUE;
}

BOOL platform_record_window(HWND hwnd, BOOL on)
{
    Window* w = find<Window>(hwnd);
    if (!w) return FALSE;
    if (!on)
        w->calls.reset();
    else if (!w->calls)
        w->calls = std::make_shared<std::vector<Platform_Call>>();
    return TRUE;
}

std::vector<Platform_Call> platform_window_calls(HWND hwnd)
{
    Window* w = find<Window>(hwnd);
    // The log is returned as a copy, so recording may go on while the caller reads it.
    return w && w->calls ? *w->calls : std::vector<Platform_Call>{};
}

BOOL platform_clear_window_calls(HWND hwnd)
{
    Window* w = find<Window>(hwnd);
    if (!w || !w->calls) return FALSE;
    w->calls->clear();
    return TRUE;
}

std::string platform_call_text(const Platform_Call& call)
{
    std::string s = call.name;
    for (long long a : call.args) s += ' ' + std::to_string(a);
    if (!call.text.empty()) s += " \"" + call.text + '"';
    return s;
}
