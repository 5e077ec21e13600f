/*
 * A single-line text entity: an insert point, a string, a text style shared with other texts until
 * one of them edits it, and an optional four-point frame. build lays the string out through
 * text_placement into a line-set draw node and grows the entity's rectangle from it; draw and pick
 * work from that node. serialize writes the general record, the style and then the position and
 * string, adding the laid-out runs when text is exploded, and materialize reads a record back.
 * Numeric and point properties go through tables of getters and setters; string properties are
 * switched by hand.
 */
#include "kernel/text/text.h"

#include <strings.h>

#include <memory>
#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/pt_set.h"
#include "geometry/raster_device.h"
#include "geometry/transform.h"
#include "kernel/database/drawing.h"
#include "kernel/database/operation_context.h"
#include "kernel/database/system_setting.h"
#include "kernel/display/draw_node.h"
#include "kernel/entity_base/entity_copy.h"
#include "kernel/entity_base/entity_display.h"
#include "kernel/entity_base/entity_properties.h"
#include "kernel/entity_base/entity_record.h"
#include "kernel/stream/file_io.h"
#include "kernel/text/font_library.h"
#include "kernel/text/text_layout.h"
#include "kernel/text/text_layout_p.h"
#include "kernel/text/ttf_text.h"
#include "kernel/text/text_style.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"

namespace {

// Opcode byte that tags this entity's record in the stream.
constexpr unsigned char k_text_opcode = 'T';

enum : int {
    Key_Angle2 = -111,
    Key_Height = -112,
    Key_Width_Scale = -113,
    Key_Oblique = -115,
    Key_Font = -303,
    Key_Big_Font = -307,
};

// Exploding needs an active operation whose settings ask for it; outside an operation texts are
// written and read without runs.
bool explode_text_on()
{
    return api_has_active_operation() && api_active_system_setting().explode_text();
}

// Getters read the style that may be shared, setters go through edit_text_style so a change never
// reaches other texts; Key_Angle2 and mb_key::Angle read and write the same angle.
const MB_Property<MB_Text, double> k_text_reals[] = {
    {Key_Height, [](MB_Text& t) { return t.text_style()->height(); },
     [](MB_Text& t, double v) { t.edit_text_style()->height(v); }, MB_Undo::Record},
    {Key_Width_Scale, [](MB_Text& t) { return t.text_style()->width_scale(); },
     [](MB_Text& t, double v) { t.edit_text_style()->width_scale(v); }, MB_Undo::Record},
    {Key_Angle2, [](MB_Text& t) { return t.text_style()->angle(); },
     [](MB_Text& t, double v) { t.edit_text_style()->angle(v); }, MB_Undo::Record},
    {mb_key::Angle, [](MB_Text& t) { return t.text_style()->angle(); },
     [](MB_Text& t, double v) { t.edit_text_style()->angle(v); }, MB_Undo::Record},
    {Key_Oblique, [](MB_Text& t) { return t.text_style()->oblique_angle(); },
     [](MB_Text& t, double v) { t.edit_text_style()->oblique_angle(v); }, MB_Undo::Record},
};

const MB_Property<MB_Text, Qe_Pt> k_text_points[] = {
    {mb_key::Insert_Point, [](MB_Text& t) { return t.base_pos(); },
     [](MB_Text& t, Qe_Pt p) { t.base_pos(p); }, MB_Undo::Record},
};

}  // namespace

MB_Text::MB_Text() = default;

MB_Text::MB_Text(const Qe_Pt& pos, const MB_String& text) : m_base_pos(pos), m_string(text) {}

MB_Text::MB_Text(const Qe_Pt& pos, const MB_String& text, const Qe_Pt*, unsigned short, const unsigned short*,
                 unsigned short, const unsigned short*)
    : MB_Text(pos, text)
{
}

MB_Text::MB_Text(const MB_Text& other)
    : MB_Drawable(other),
      m_flag(other.m_flag),
      m_base_pos(other.m_base_pos),
      m_string(other.m_string),
      m_text_style(other.m_text_style)
{
    // The style pointer is shared with the source, while the frame gets an array of its own.
    if (other.m_bound_pts) bound_pts(other.m_bound_pts[0], other.m_bound_pts[1], other.m_bound_pts[2],
                                     other.m_bound_pts[3]);
}

MB_Text& MB_Text::operator=(const MB_Text& other)
{
    if (this == &other) return *this;
    MB_Drawable::operator=(other);
    m_flag = other.m_flag;
    m_base_pos = other.m_base_pos;
    m_string = other.m_string;
    m_text_style = other.m_text_style;
    // A frameless source must drop this text's frame, or build would go on laying it out by the
    // old frame.
    if (other.m_bound_pts)
        bound_pts(other.m_bound_pts[0], other.m_bound_pts[1], other.m_bound_pts[2], other.m_bound_pts[3]);
    else
        delete_bound_pts();
    return *this;
}

MB_Text::~MB_Text() = default;

const MB_Text_Style* MB_Text::text_style() const
{
    // Made only when first asked for, so the pointer must be settable from a const method.
    if (!m_text_style) m_text_style = mb_own_text_style();
    return m_text_style.get();
}

MB_Text_Style* MB_Text::edit_text_style()
{
    // Copy on write: a use count above 1 means another text or snapshot holds the style, so it is
    // cloned before the caller changes it.
    if (!m_text_style)
        m_text_style = mb_own_text_style();
    else if (m_text_style.use_count() > 1)
        m_text_style = mb_own_text_style(m_text_style.get());
    return m_text_style.get();
}

void MB_Text::bound_pts(Qe_Pt p0, Qe_Pt p1, Qe_Pt p2, Qe_Pt p3)
{
    // Replaces any earlier frame, keeping the four points in the order given.
    m_bound_pts.reset(new Qe_Pt[4]{p0, p1, p2, p3});
}

// ---- stream ----

MB_Result MB_Text::serialize(MB_File_IO& file)
{
    // An empty string writes no record at all.
    if (m_string.length() == 0) return MB_Result::Success;
    const bool explode = explode_text_on();
    auto* node = dynamic_cast<MB_Draw_Lines_Sets*>(draw_node());
    // Exploding needs a built line-set node; a text without one is skipped.
    if (explode && !node) return MB_Result::Success;

    MB_Result r = general().serialize(file);
    if (r != 0) return r;
    if (!text_style()->sync_write(file)) return MB_Result::Write_Failed;
    MB_Record_Frame frame;
    frame.general = false;
    return mb_write_entity(
        *this, file, k_text_opcode,
        [&](MB_Record_Writer& w) {
            // The string follows the position, chained through then.
            w.position(m_base_pos).then([&] { return m_string.serialize(file, 0); });
            // The laid-out strokes follow the string, so a reader can show the text without its
            // font.
            if (explode) w.runs(*node);
        },
        frame);
}

MB_Result MB_Text::materialize(const MB_Opcode& opcode, MB_File_IO& file)
{
    // The record is read into locals; the entity's position and string change only after the whole
    // record has been read.
    Qe_Pt pos = m_base_pos;
    MB_String text;
    MB_Result r = mb_read_entity(*this, opcode, file, [&](MB_Record_Reader& rd) {
        rd.position(pos).then([&] { return text.materialize(file); });
    });
    if (r != 0) return r;
    m_base_pos = pos;
    m_string = text;
    // The style is read after the record through shared_sync_read.
    m_text_style = MB_Text_Style::shared_sync_read(opcode, file);
    // Runs are read only when exploding is on at read time, so the setting has to match the one
    // used when writing.
    if (!explode_text_on()) return MB_Result::Success;

    auto node = std::make_unique<MB_Draw_Lines_Sets>(general().color(), this);
    r = file.read(static_cast<Qe_Pt_Sets&>(*node));
    if (r != 0) return r;
    node->build_rect();
    // With no points, the rectangle is left as it was.
    if (node->pts_count() > 0) rect().init_by_pts(static_cast<int>(node->pts_count()), node->points());
    draw_node(node.release());
    return MB_Result::Success;
}

MB_Result MB_Text::process(MB_File_IO& file)
{
    return mb_process_entity(*this, file);
}

bool MB_Text::copy_to(MB_Object*& target)
{
    // The same fill serves a newly made target and an existing one.
    auto fill = [&](MB_Text& t) {
        t.m_base_pos = m_base_pos;
        t.m_string = m_string;
        t.m_flag = m_flag;
        t.m_text_style = m_text_style;
        // The frame places a framed text: an undo backup without it would not restore it.
        if (m_bound_pts)
            t.bound_pts(m_bound_pts[0], m_bound_pts[1], m_bound_pts[2], m_bound_pts[3]);
        else
            t.delete_bound_pts();
    };
    return mb_copy_entity<MB_Text>(
        *this, target,
        [&] {
            // Held by unique_ptr so the new text is freed if fill throws.
            std::unique_ptr<MB_Text> made(new MB_Text());
            fill(*made);
            return made.release();
        },
        fill);
}

bool MB_Text::swap_state(MB_Object& other) noexcept
{
    // Every field, the frame included, is exchanged, so swapping twice restores both objects.
    return mb_swap_entity<MB_Text>(*this, other, [&](MB_Text& t) {
        std::swap(m_base_pos, t.m_base_pos);
        m_string.swap_text(t.m_string);
        std::swap(m_flag, t.m_flag);
        m_text_style.swap(t.m_text_style);
        m_bound_pts.swap(t.m_bound_pts);
    });
}

// ---- properties ----

Qe_Pt MB_Text::get_point(int key)
{
    // A key missing from the table falls through to MB_Drawable.
    return mb_get_property(k_text_points, *this, key, [&] { return MB_Drawable::get_point(key); });
}

double MB_Text::get_real(int key)
{
    return mb_get_property(k_text_reals, *this, key, [&] { return MB_Drawable::get_real(key); });
}

const char* MB_Text::get_string(int key)
{
    switch (key) {
    // A 16-bit string has no ascii form and gives "".
    case mb_key::Text: return m_string.ascii() ? m_string.ascii() : "";
    case Key_Font:
        // Without a font library Key_Font gives null, while Key_Big_Font without one falls through
        // to the base.
        return text_style()->font_lib() ? text_style()->font_lib()->name().ascii() : nullptr;
    case Key_Big_Font:
        if (text_style()->big_font_lib()) return text_style()->big_font_lib()->name().ascii();
        break;
    default: break;
    }
    return MB_Drawable::get_string(key);
}

void MB_Text::set_point(long key, const Qe_Pt& value)
{
    mb_set_property(k_text_points, *this, key, value, [&] { MB_Drawable::set_point(key, value); });
}

void MB_Text::set_real(long key, double value)
{
    mb_set_property(k_text_reals, *this, key, value, [&] { MB_Drawable::set_real(key, value); });
}

void MB_Text::set_string(long key, const char* value)
{
    // modify_cmd runs before the change; the base class still sees every key afterwards.
    if (value && key == mb_key::Text) {
        modify_cmd();
        m_string = value;
    } else if (value && key == Key_Font) {
        modify_cmd();
        // Through edit_text_style, so texts sharing the style keep their font.
        edit_text_style()->font_lib(value);
    }
    MB_Drawable::set_string(key, value);
}

// ---- display ----

char MB_Text::pick(const Qe_Pt& at, Qe_Pt_List&, double tol, Qe_Pt& nearest, int& kind, int&)
{
    MB_Draw_Node* node = draw_node();
    if (!node) return 0;
    int unused = 0;
    // A hit on either the insert point or the strokes counts; a text with no node cannot be
    // picked.
    if (!mb_pick_point(at, m_base_pos, tol, Pick_Text, nearest, unused) && !node->pick(at, nearest, tol)) return 0;
    kind = Pick_Text;
    return 1;
}

void MB_Text::build(bool outlines)
{
    // The rectangle starts as the insert point and the layout grows it.
    rect().set_rect(m_base_pos, m_base_pos);
    const MB_Text_Style* style = text_style();
    MB_Font_Library* font = style->font_lib();
    // 16-bit text is laid out as the 8-bit text that names its characters.
    const std::string wide =
        m_string.ascii() ? std::string() : mb_utf16_to_layout_text(m_string.unicode(), m_string.length());
    const char* text = m_string.ascii() ? m_string.ascii() : wide.c_str();
    // Empty text, a 16-bit string that gives an empty layout text, or a style with no font
    // library.
    if (m_string.length() == 0 || !*text || !font) {
        // Nothing to show: a node of an earlier text would show what is no longer there.
        draw_node(nullptr);
        return;
    }
    // The node goes to the entity before layout, so it is already owned if the layout throws.
    auto* node = new MB_Draw_Lines_Sets(general().color(), this);
    draw_node(node);
    const bool ttf = font->font_type() == MB_Font_Library::TTF_FONT;
    // A TrueType text is laid out from its font file, except in the build that multi-line
    // texts use, which takes the glyphs of the device like every other font kind.
    // Memory that runs out throws out of these (build_draw_checked fails): a text laid out
    // without its glyphs would pass for one of spaces.
    if (m_bound_pts)
        (void)text_placement::lay_out_by_bound(text, m_bound_pts.get(), style, node, &rect());
    else if (ttf && outlines)
        (void)text_placement::lay_out_ttf(text, m_base_pos, style, node, &rect());
    else
        (void)text_placement::lay_out(text, m_base_pos, style, node, &rect());
    // TrueType glyphs are filled outlines whichever of the three layouts ran; other fonts give
    // strokes.
    if (ttf) node->is_filled(true);
}

void MB_Text::build_draw()
{
    // outlines true: TrueType text is laid out from its font file.
    build(true);
}

void MB_Text::build_extent()
{
    // Lays the text out only for its rectangle, then frees the node.
    build_draw();
    free_draw_node();
}

void MB_Text::build_draw0()
{
    // The build for multi-line texts: TrueType takes the device glyphs.
    build(false);
}

void MB_Text::draw_key_point(HDC hdc, Qe_Qdc&, const Qe_Tran& t)
{
    mb_draw_grip(hdc, m_base_pos, t);
}

void MB_Text::draw(HDC hdc, Qe_Qdc& qdc, Qe_Tran& t)
{
    MB_Draw_Node* node = draw_node();
    if (!node) return;
    const long width = general().display_width();
    // With no display width, whatever pen the device holds is used, on hdc when there is one, else
    // on qdc.
    if (width <= 0) {
        if (hdc)
            node->draw(hdc, t);
        else
            node->draw(qdc, t);
        return;
    }
    // The qdc's own DC is preferred; the pen width is capped at 4096.
    HDC dc = qdc.GetDC() ? qdc.GetDC() : hdc;
    if (!dc) return;
    MB_Scoped_Pen pen(dc, PS_SOLID, static_cast<int>(std::min(width, 4096L)),
                      static_cast<COLORREF>(mb_display_color(general().color())));
    node->draw(dc, t);
}

void MB_Text::draw_ttf(HDC, Qe_Tran&)
{
    // The device-font text of this entity is shown by its own display node; here only its
    // box becomes the rectangle.
    const double h = text_style()->height();
    // An estimate of width_scale * height per character: height 2.5, scale 1 and 4 characters give
    // a 10-wide box rising 2.5 above the base.
    const double w = text_style()->width_scale() * h * m_string.length();
    rect().set_rect(Qe_Pt(m_base_pos.x(), m_base_pos.y() + h, 0.0), Qe_Pt(m_base_pos.x() + w, m_base_pos.y(), 0.0));
}

void MB_Text::translate(const Qe_Tran& t, short)
{
    // Frame points move with the insert point so a framed text keeps its placement.
    modify_cmd();
    m_base_pos *= t;
    if (m_bound_pts)
        for (int i = 0; i < 4; ++i) m_bound_pts[i] *= t;
}

// ---- styles ----

bool MB_Text::init_text_style(MB_Drawing& drawing, const char* name)
{
    // A case-insensitive match in the drawing's style list; the text takes a snapshot of that
    // style.
    if (name) {
        for (MB_Object* o = drawing.text_style_list().get_head(); o; o = o->next()) {
            auto* style = dynamic_cast<MB_Text_Style*>(o);
            if (style && style->name().ascii() && ::strcasecmp(style->name().ascii(), name) == 0) {
                m_text_style = style->snapshot();
                return true;
            }
        }
    }
    // With no name or no match, the shared default is used; when mb_make_shared_text_style reports
    // true, a copy is added to the drawing's list without being recorded for undo.
    if (mb_make_shared_text_style()) {
        MB_Recording_Pause pause;
        drawing.text_style_list().add_tail(new MB_Text_Style(*g_text_style));
    }
    m_text_style = g_text_style->snapshot();
    return false;
}

void MB_Text::init_text_style(const MB_Text_Style* style)
{
    // A null style leaves the current one in place.
    if (style) m_text_style = style->snapshot();
}
