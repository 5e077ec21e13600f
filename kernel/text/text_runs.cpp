/*
 * Helpers that composite texts use to cut strings into characters and to make, style, clear and
 * bound their single-line runs, plus the two queries that tell other code which objects are texts
 * and hand out their runs and frame lines. mb_text_parts clears both output lists and checks the
 * object's kind before any cast, so a caller can reuse the same lists from one object to the next.
 */
#include "kernel/text/text_runs_p.h"
#include "kernel/text/text_parts.h"

#include <cmath>

#include "geometry/void_list.h"
#include "kernel/database/drawable.h"
#include "kernel/database/operation_context.h"
#include "kernel/text/arc_text.h"
#include "kernel/text/font_library.h"
#include "kernel/text/mtext.h"
#include "kernel/text/tolerance_frame.h"
#include "kernel/text/trace_text.h"
#include "kernel/text/text_style.h"

namespace text_runs {

std::vector<std::string> characters(const char* text)
{
    std::vector<std::string> out;
    if (!text) return out;
    for (const char* p = text; *p;) {
        // A byte at 0x80 or above opens a two-byte character unless it is the last byte: a string
        // of one ASCII letter and then two high bytes gives two entries, the second two bytes
        // long, while a lone high byte at the end stays a one-byte entry.
        const bool lead = static_cast<unsigned char>(*p) >= 0x80 && p[1] != '\0';
        out.emplace_back(p, lead ? 2 : 1);
        p += lead ? 2 : 1;
    }
    return out;
}

std::unique_ptr<MB_Text> make_run(const Qe_Pt& at, const std::string& text, const MB_Drawable& owner)
{
    // Runs are working data of their owner, so making them is kept out of the undo record; the run
    // takes only the owner's colour and layer.
    MB_Recording_Pause pause;
    auto run = std::make_unique<MB_Text>(at, MB_String(text.c_str()));
    run->general().color(owner.general().color());
    run->general().layer(owner.general().layer());
    return run;
}

void clear(Runs& runs)
{
    // Dropping runs is kept out of the undo record as well.
    MB_Recording_Pause pause;
    runs.clear();
}

void take_style(MB_Text& run, MB_Drawing* drawing, const char* style_name)
{
    MB_Recording_Pause pause;
    // With a drawing the style is taken from it by name; without one the process-wide default is
    // made on first need and used.
    if (drawing) {
        (void)run.init_text_style(*drawing, style_name);
        return;
    }
    (void)mb_make_shared_text_style();
    run.init_text_style(g_text_style);
}

const char* first_run_font_name(const Runs& runs, bool big)
{
    // Null for no runs or when the chosen library is missing; otherwise the main or big-font
    // library of the first run's style.
    if (runs.empty()) return nullptr;
    const MB_Text_Style* style = runs.front()->text_style();
    const MB_Font_Library* lib = big ? style->big_font_lib() : style->font_lib();
    return lib ? lib->name().ascii() : nullptr;
}

bool union_rect(const std::vector<MB_Drawable*>& parts, Qe_Rect& out)
{
    Qe_Void_List list;
    for (MB_Drawable* d : parts) (void)list.add(d);
    return api_mb_get_entity_list_rect(list, out);
}

double wrap_angle(double a)
{
    constexpr double turn = 2.0 * M_PI;
    // Example: -0.5 gives -0.5 + 2π ≈ 5.783, and 7.0 gives 7.0 − 2π ≈ 0.717.
    double r = std::fmod(a, turn);
    if (r < 0.0) r += turn;
    // A tiny negative remainder plus a turn rounds to a whole turn.
    return r >= turn ? 0.0 : r;
}

}  // namespace text_runs

namespace {

// The kinds drawn with single-line runs of their own.
bool has_text_parts(int id)
{
    switch (id) {
    case MB_Object::ID_ARC_TEXT:
    case MB_Object::ID_TRACE_TEXT:
    case MB_Object::ID_MTEXT:
    case MB_Object::ID_TOLERANCE: return true;
    default: return false;
    }
}

}  // namespace

bool mb_is_text(const MB_Object& object)
{
    const int id = object.object_id();
    return id == MB_Object::ID_TEXT || has_text_parts(id);
}

bool mb_text_parts(MB_Object& object, std::vector<MB_Text*>& runs, std::vector<MB_Line*>& lines)
{
    runs.clear();
    lines.clear();
    // Asked of every drawable on the road and in the export: the kind decides before any cast.
    if (!has_text_parts(object.object_id())) return false;
    auto take = [&](const auto& list) {
        // Arc and path texts hand out every run, whatever it holds.
        for (const auto& run : list) runs.push_back(run.get());
    };
    if (auto* arc = dynamic_cast<MB_Arc_Text*>(&object)) {
        take(arc->text_list());
        return true;
    }
    if (auto* path = dynamic_cast<MB_Trace_Text*>(&object)) {
        take(path->text_list());
        return true;
    }
    if (auto* m = dynamic_cast<MB_Mtext*>(&object)) {
        // Spaces and line feeds place the other runs and show nothing themselves.
        for (Qe_Void_Node* n = m->text_list().head(); n; n = n->next()) {
            auto* run = static_cast<MB_Text*>(n->entity());
            const char* s = run->string().ascii();
            // A run whose string is null is left out as well.
            if (s && s[0] != ' ' && s[0] != '\n') runs.push_back(run);
        }
        return true;
    }
    if (auto* frame = dynamic_cast<MB_Tolerance*>(&object)) {
        take(frame->text_list());
        for (const auto& line : frame->frame_list()) lines.push_back(line.get());
        return true;
    }
    return false;
}
