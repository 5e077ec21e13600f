/*
 * Keeps the values last written to or read from a stream, so that the write_sync_* methods write a
 * record only when a value changes. It also keeps the block under construction as the drawing's
 * temporary block, and new objects go to that block or to the drawing. Recording is paused by the
 * base class's constructor and resumed in MB_Rendition's body, so members are constructed while it
 * is paused. Records are built the same way, and only their serialize runs with recording on.
 */
#include "kernel/stream/rendition.h"

#include <cstring>
#include <new>
#include <utility>

#include "kernel/database/block.h"
#include "kernel/database/drawing.h"
#include "kernel/database/line_attributes.h"
#include "kernel/database/operation_context.h"
#include "kernel/stream/file_io.h"
#include "kernel/stream/font_records.h"

namespace {

// These are remembered when a text gives no font or big font; no record is written for them.
constexpr const char* k_default_font = "txt.shx";
constexpr const char* k_default_big_font = "hztxt.shx";
constexpr const char* k_new_block_desc = "Block desc0";

// A NaN is never different from anything.
bool differs(double a, double b)
{
    // Any comparison with a NaN is false: a NaN value never writes a record and never replaces the
    // remembered one.
    return a < b || a > b;
}

}  // namespace

MB_Rendition_Quiet_Construction::MB_Rendition_Quiet_Construction() : m_recording(api_rec_cmd_pause()) {}

void MB_Rendition_Quiet_Construction::resume_recording()
{
    // This restores the recording state that the constructor's pause returned.
    api_rec_cmd_continue(m_recording);
}

MB_Rendition::MB_Rendition()
{
    resume_recording();
}

MB_FIFO_Rendition::MB_FIFO_Rendition(MB_Block* block, MB_Drawing* drawing) : m_drawing(drawing)
{
    start_block(block);
}

void MB_FIFO_Rendition::reset()
{
    MB_Drawing* drawing = m_drawing;
    MB_File_IO* file = m_file;
    *this = MB_FIFO_Rendition(drawing);
    m_file = file;
}

void MB_FIFO_Rendition::text_style_name(const char* name)
{
    m_text_style_name = name ? name : "";
}

void MB_FIFO_Rendition::font_name(const char* name)
{
    // mb_copy_name cuts the name to the field.
    mb_copy_name(m_font_name, sizeof m_font_name, name);
}

void MB_FIFO_Rendition::big_font_name(const char* name)
{
    mb_copy_name(m_big_font_name, sizeof m_big_font_name, name);
}

void MB_FIFO_Rendition::block_name(const char* name)
{
    m_block_name = name ? name : "";
}

MB_Block* MB_FIFO_Rendition::block() const
{
    // The open block is the drawing's temporary block; without a drawing there is none.
    return m_drawing ? m_drawing->temp_block() : nullptr;
}

void MB_FIFO_Rendition::start_block(MB_Block* block)
{
    if (m_drawing) m_drawing->temp_block(block);
}

bool MB_FIFO_Rendition::start_block(const MB_String& name, const Qe_Pt& base)
{
    // Any open block is closed from the rendition's view first.
    start_block(nullptr);
    if (!m_drawing) return true;
    if (MB_Block* found = m_drawing->find_block_exact(name)) {
        start_block(found);
        return true;
    }
    // A missing block is made with a fixed description and added to the block list. When memory
    // runs out, no block is open and objects go to the drawing, yet the result is still true.
    auto* b = new (std::nothrow) MB_Block(base, name, MB_String(k_new_block_desc));
    if (!b) return true;
    m_drawing->block_list().add_tail(b);
    start_block(b);
    return true;
}

bool MB_FIFO_Rendition::end_block()
{
    MB_Block* b = block();
    if (!b) return true;
    // The block is built before it is detached; m_drawing is set here because block() returned
    // one.
    b->build_draw();
    // A block opened by start_block(MB_Block*) may not be in the block list yet: leaving
    // it out would lose it.
    if (m_drawing->has_block(b))
        m_drawing->temp_block(nullptr);
    else
        m_drawing->finish_temp_block();
    return true;
}

bool MB_FIFO_Rendition::set_block_base(const Qe_Pt& base)
{
    MB_Block* b = block();
    if (!b) return false;
    b->base_pos(base);
    return true;
}

MB_Object_List& MB_FIFO_Rendition::creating_list()
{
    if (MB_Block* b = block()) return b->object_list();
    // m_no_list takes objects when there is neither a block nor a drawing.
    return m_drawing ? m_drawing->object_list() : m_no_list;
}

void MB_FIFO_Rendition::add_object(MB_Object* obj)
{
    if (!m_drawing) return;
    creating_list().add_tail(obj);
}

template <class Record, class... Args>
bool MB_FIFO_Rendition::write_record(Args&&... args)
{
    // Without a file, nothing is written and the result counts as success.
    if (!m_file) return true;
    // The records are temporary objects of the writer, not drawing content.
    MB_Recording_Pause pause;
    Record record(std::forward<Args>(args)...);
    pause.resume();
    return record.serialize(*m_file) == 0;
}

bool MB_FIFO_Rendition::write_sync_prop(mb_ulong color, mb_long display_width, double line_scale, double width,
                                        double thickness, MB_Line_Type* line_type, MB_Layer* layer, MB_URL*)
{
    bool ok = true;
    // Each changed value is remembered before it is written, so a failed write is not tried again
    // on the next call. The write comes before "&& ok", so after one failure the later records are
    // still written.
    if (color != m_color) {
        m_color = color;
        ok = write_record<MB_Color>(static_cast<mb_long>(color)) && ok;
    }
    if (display_width != m_display_width) {
        m_display_width = display_width;
        ok = write_record<MB_Display_Width>(display_width) && ok;
    }
    if (differs(line_scale, m_line_scale)) {
        m_line_scale = line_scale;
        ok = write_record<MB_Line_Scale>(line_scale) && ok;
    }
    if (differs(width, m_width)) {
        m_width = width;
        ok = write_record<MB_Width>(width) && ok;
    }
    if (differs(thickness, m_thickness)) {
        m_thickness = thickness;
        ok = write_record<MB_Thickness>(thickness) && ok;
    }
    // The line type is only remembered, and the URL is not used.
    m_line_type = line_type;
    if (layer != m_layer) {
        m_layer = layer;
        // The name the file wrote for the layer wins over the layer's own name; a null layer
        // writes a null string.
        const char* written = layer && m_file ? m_file->written_layer_name(layer) : nullptr;
        ok = write_record<MB_Layer_Name>(written ? MB_String(written) : layer ? layer->name() : MB_String::kNull) && ok;
    }
    return ok;
}

bool MB_FIFO_Rendition::write_sync_font(double height, double width_scale, double angle, double oblique_angle,
                                        mb_long text_flag, mb_long font_flag, const char* style_name,
                                        const char* font, const char* big_font)
{
    bool ok = true;
    if (differs(height, m_text_height)) {
        m_text_height = height;
        ok = write_record<MB_Text_Height>(height) && ok;
    }
    if (differs(width_scale, m_text_width_scale)) {
        m_text_width_scale = width_scale;
        ok = write_record<MB_Text_Width_Scale>(width_scale) && ok;
    }
    if (differs(angle, m_text_angle)) {
        m_text_angle = angle;
        ok = write_record<MB_Text_Angle>(angle) && ok;
    }
    if (differs(oblique_angle, m_font_oblique_angle)) {
        m_font_oblique_angle = oblique_angle;
        ok = write_record<MB_Oblique_Angle>(oblique_angle) && ok;
    }
    if (text_flag != m_text_flag) {
        m_text_flag = text_flag;
        ok = write_record<MB_Text_Flag>(text_flag) && ok;
    }
    if (font_flag != m_font_flag) {
        m_font_flag = font_flag;
        ok = write_record<MB_Font_Flag>(font_flag) && ok;
    }
    // A style's name is written whole: the reader finds the style by it. Font names are
    // compared as they would be remembered: a name cut to the field equals its remembered
    // form, so a long name is not written again for every text.
    if (!style_name) {
        // A null style forgets the remembered one without writing, so the next named style is
        // written.
        text_style_name("");
    } else if (m_text_style_name != style_name) {
        text_style_name(style_name);
        // Without a drawing there is no file to write to.
        if (m_drawing) ok = write_record<MB_Text_Style_Name>(style_name, *m_drawing) && ok;
    }
    char cut[k_name_size];
    if (!font) {
        // A null font remembers the default without writing it: a later call naming "txt.shx"
        // writes nothing.
        font_name(k_default_font);
    } else {
        mb_copy_name(cut, sizeof cut, font);
        if (std::strcmp(cut, m_font_name) != 0) {
            font_name(cut);
            ok = write_record<MB_Font_Name>(MB_String(cut)) && ok;
        }
    }
    if (!big_font) {
        big_font_name(k_default_big_font);
    } else {
        mb_copy_name(cut, sizeof cut, big_font);
        if (std::strcmp(cut, m_big_font_name) != 0) {
            big_font_name(cut);
            ok = write_record<MB_Big_Font_Name>(MB_String(cut)) && ok;
        }
    }
    return ok;
}

bool MB_FIFO_Rendition::write_sync_blk_name(const char* name)
{
    // False means nothing was written because the name is null or unchanged. True without a
    // drawing means only that the name was remembered.
    if (!name) return false;
    if (m_block_name == name) return false;
    block_name(name);
    return !m_drawing || write_record<MB_Block_Name>(*m_drawing, name);
}
