/*
 * Text styles: construction, font resolution, copying, comparing and sharing, and their stream
 * records. Fonts are resolved through the registry with the txt.shx and hztxt.shx fallbacks
 * whenever a file name is set. copy_to, swap_values and same_as cover the same fields (the values,
 * both library pointers and the name) and leave the snapshot link out. snapshot and
 * shared_sync_read hand out shared copies so that many texts of one style need only one;
 * materialize reads the full 'u' record, while sync_read builds a style from the stream's running
 * font state.
 */
#include "kernel/text/text_style.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "kernel/database/drawing.h"
#include "kernel/database/kind_hooks_p.h"
#include "kernel/database/operation_context.h"
#include "kernel/database/value_attribute.h"
#include "kernel/stream/file_io.h"
#include "kernel/stream/opcode.h"
#include "kernel/text/font_library.h"
#include "kernel/text/system_resource.h"

// Made once by mb_make_shared_text_style and not freed in this file.
constinit MB_Text_Style* g_text_style = nullptr;

bool mb_make_shared_text_style()
{
    // Only the first call makes it; later calls leave it as it is and report false.
    if (g_text_style) return false;
    // Shared by every drawing of the process: never part of an undoable command.
    MB_Recording_Pause pause;
    g_text_style = new MB_Text_Style("DEFAULT_STYLE", g_default_fname, g_default_big_fname, 8.0, 1.0, 0.0, 0.0, 0, 0);
    return true;
}
constinit const char* const g_default_fname = "txt.shx";
constinit const char* const g_default_big_fname = "hztxt.shx";

namespace {

constexpr unsigned char k_style_opcode = 'u';
// Both markers begin with '*', the character materialize takes for no library, so a style written
// without fonts reads back without them.
constexpr const char* k_no_font = "*no font";
constexpr const char* k_no_name = "*no name";

// The registry's library of that file, loaded on first use; null when neither works.
MB_Font_Library* find_or_load(const char* file)
{
    // The registry first; only a file it does not hold yet is loaded.
    if (MB_Font_Library* lib = g_system_resource.get_fontlib(file)) return lib;
    return g_system_resource.load_font(file);
}

MB_Font_Library* resolve(const char* file, const char* fallback)
{
    // A file that the registry neither has nor can load gives the fallback's library; when that
    // fails too the result is null.
    MB_Font_Library* lib = find_or_load(file);
    return lib ? lib : find_or_load(fallback);
}

}  // namespace

MB_Text_Style::MB_Text_Style() : m_name(k_no_name) {}

MB_Text_Style::MB_Text_Style(const char* name, const char* font_file, const char* big_font_file, double height,
                             double width_scale, double oblique_angle, double angle, long, long)
    : m_name(name), m_reals{height, width_scale, angle, oblique_angle}
{
    font_lib(font_file);
    big_font_lib(big_font_file);
}

void MB_Text_Style::load_default()
{
    m_name = "*default";
    font_lib(g_default_fname);
    big_font_lib(g_default_big_fname);
    m_reals[0] = 10.0;
    m_reals[1] = 1.0;
    m_reals[2] = m_reals[3] = 0.0;
    m_longs[0] = m_longs[1] = 0;
}

MB_Font_Library* MB_Text_Style::font_lib(const char* file)
{
    if (!file) return m_font_lib;
    m_font_lib = resolve(file, g_default_fname);
    return m_font_lib;
}

MB_Font_Library* MB_Text_Style::big_font_lib(const char* file)
{
    if (!file) return m_big_font_lib;
    m_big_font_lib = resolve(file, g_default_big_fname);
    return m_big_font_lib;
}

const char* MB_Text_Style::record_font_name(const MB_Font_Library* lib)
{
    if (!lib) return nullptr;
    // A TrueType library with an empty file name falls through to its name.
    if (lib->font_type() == MB_Font_Library::TTF_FONT && lib->file_name()[0]) return lib->file_name();
    return lib->name().ascii() ? lib->name().ascii() : lib->file_name();
}

MB_Text_Style::MB_Text_Style(const MB_Text_Style& other) : MB_Attribute(other)
{
    // The snapshot link is not copied: the new style makes its own on its first snapshot().
    other.copy_to(*this);
}

MB_Text_Style& MB_Text_Style::operator=(const MB_Text_Style& other)
{
    if (this != &other) {
        MB_Attribute::operator=(other);
        other.copy_to(*this);
    }
    return *this;
}

MB_Text_Style::~MB_Text_Style()
{
    // The registry owns the libraries; the pointers are only dropped.
    m_font_lib = nullptr;
    m_big_font_lib = nullptr;
}

void MB_Text_Style::copy_to(MB_Text_Style& out) const
{
    if (&out == this) return;
    std::copy(std::begin(m_reals), std::end(m_reals), out.m_reals);
    std::copy(std::begin(m_longs), std::end(m_longs), out.m_longs);
    out.m_font_lib = m_font_lib;
    out.m_big_font_lib = m_big_font_lib;
    out.m_name = m_name;
}

void MB_Text_Style::swap_values(MB_Text_Style& other) noexcept
{
    if (&other == this) return;
    std::swap(m_reals, other.m_reals);
    std::swap(m_longs, other.m_longs);
    std::swap(m_font_lib, other.m_font_lib);
    std::swap(m_big_font_lib, other.m_big_font_lib);
    m_name.swap_text(other.m_name);
}

bool MB_Text_Style::same_as(const MB_Text_Style& other) const
{
    // memcmp compares bits, so 0.0 and -0.0 differ while a NaN equals a NaN of the same bits.
    return std::memcmp(m_reals, other.m_reals, sizeof m_reals) == 0 &&
           std::equal(std::begin(m_longs), std::end(m_longs), other.m_longs) && m_font_lib == other.m_font_lib &&
           m_big_font_lib == other.m_big_font_lib && m_name == other.m_name;
}

std::shared_ptr<MB_Text_Style> MB_Text_Style::snapshot() const
{
    // The weak link lives only while some entity still holds the last copy; any change to the
    // style since then makes a new one.
    if (std::shared_ptr<MB_Text_Style> kept = m_snapshot.lock(); kept && kept->same_as(*this)) return kept;
    std::shared_ptr<MB_Text_Style> made = mb_own_text_style(this);
    m_snapshot = made;
    return made;
}

std::shared_ptr<MB_Text_Style> MB_Text_Style::shared_sync_read(const MB_Opcode& opcode, MB_File_IO& file)
{
    // One working style per stream, reused for every text record so that reading does not allocate
    // a style each time.
    std::shared_ptr<MB_Text_Style>& room = file.text_style_room();
    if (!room) room = mb_own_text_style();
    // As a new style reads: sync_read sets every value and font, and the name only when the
    // drawing has the style, so the name of the last text's must not stay.
    room->name(k_no_name);
    room->sync_read(opcode, file);
    // A few kept: texts of several styles often come by turns.
    constexpr std::size_t k_kept = 8;
    std::vector<std::shared_ptr<MB_Text_Style>>& read = file.text_styles_read();
    auto same = std::find_if(read.begin(), read.end(), [&](const auto& s) { return s->same_as(*room); });
    // A new style takes a fresh slot while fewer than eight are kept; otherwise it overwrites the
    // last slot, the least recent one, since the list runs latest first.
    if (same == read.end()) {
        if (read.size() < k_kept) read.emplace_back();
        same = read.end() - 1;
        *same = mb_own_text_style(room.get());
    }
    // Latest first.
    std::rotate(read.begin(), same, same + 1);
    return read.front();
}

std::unique_ptr<MB_Text_Style> mb_own_text_style(const MB_Text_Style* from)
{
    // Making the style is left out of the undo record.
    MB_Recording_Pause pause;
    auto style = std::make_unique<MB_Text_Style>();
    if (from) from->copy_to(*style);
    return style;
}

bool MB_Text_Style::copy_to(MB_Object*& target)
{
    return mb_copy_value(*this, target);
}

bool MB_Text_Style::swap_state(MB_Object& other) noexcept
{
    // The snapshot kept for sharing stays: snapshot() gives it again only while it is the same.
    return mb_swap_value<MB_Text_Style>(*this, other, [&](MB_Text_Style& s) { swap_values(s); });
}

MB_Result MB_Text_Style::serialize(MB_File_IO& file)
{
    const char* font = record_font_name(m_font_lib);
    const char* big = record_font_name(m_big_font_lib);
    // Each write runs only while every earlier one succeeded, so the first failure is what is
    // returned.
    MB_Result r = file.write(k_style_opcode);
    if (r == 0) r = m_name.serialize(file, 0);
    if (r == 0) r = MB_String(font ? font : k_no_font).serialize(file, 0);
    if (r == 0) r = MB_String(big ? big : k_no_font).serialize(file, 0);
    for (double v : m_reals)
        if (r == 0) r = file.write_double(v);
    for (long v : m_longs)
        if (r == 0) r = file.write_int32(static_cast<mb_long>(v));
    return r;
}

MB_Result MB_Text_Style::materialize(const MB_Opcode&, MB_File_IO& file)
{
    // Everything is read into locals first, so a short or failed record leaves the style
    // untouched.
    MB_String name, font, big;
    double reals[4] = {};
    mb_long longs[2] = {};
    MB_Result r = name.materialize(file);
    if (r == 0) r = font.materialize(file);
    if (r == 0) r = big.materialize(file);
    for (double& v : reals)
        if (r == 0) r = file.read_double(v);
    for (mb_long& v : longs)
        if (r == 0) r = file.read_int32(v);
    if (r != 0) return r;

    // Font names are file names: longer ones are cut as every record name is.
    char cut[MB_Font_Library::k_file_name_size];
    m_name = name;
    // Both are reset first, so a name beginning with '*' leaves its library null.
    m_font_lib = nullptr;
    m_big_font_lib = nullptr;
    mb_copy_name(cut, sizeof cut, font.ascii());
    // A name that resolves to nothing still gets the default font through the fallback.
    if (cut[0] != '*') font_lib(cut);
    mb_copy_name(cut, sizeof cut, big.ascii());
    if (cut[0] != '*') big_font_lib(cut);
    std::copy(std::begin(reals), std::end(reals), m_reals);
    m_longs[0] = longs[0];
    m_longs[1] = longs[1];
    return MB_Result::Success;
}

MB_Result MB_Text_Style::process(MB_File_IO& file)
{
    // Without a drawing the style joins no list.
    if (MB_Drawing* drawing = file.drawing()) drawing->text_style_list().add_tail(this);
    return MB_Result::Success;
}

bool MB_Text_Style::sync_write(MB_File_IO& file) const
{
    const char* font = record_font_name(m_font_lib);
    // The alignment word goes before the font style word; a style without a main library names
    // txt.shx, while a missing big font is passed as null.
    return file.fifo_rendition().write_sync_font(m_reals[0], m_reals[1], m_reals[2], m_reals[3],
                                                 static_cast<mb_long>(m_longs[1]), static_cast<mb_long>(m_longs[0]),
                                                 m_name.ascii() ? m_name.ascii() : "", font ? font : g_default_fname,
                                                 record_font_name(m_big_font_lib));
}

void MB_Text_Style::sync_read(const MB_Opcode&, MB_File_IO& file)
{
    MB_FIFO_Rendition& state = file.fifo_rendition();
    // Copying the drawing's style first brings in its name; every value and both fonts then come
    // from the stream state and override it.
    if (MB_Drawing* drawing = file.drawing())
        if (MB_Text_Style* style = drawing->find_text_style(state.text_style_name())) style->copy_to(*this);
    m_reals[0] = state.text_heigh();
    m_reals[1] = state.text_width_scale();
    m_reals[2] = state.text_angle();
    m_reals[3] = state.font_oblique_angle();
    // The stream's text flag is the alignment, its font flag the font style.
    m_longs[1] = state.text_flag();
    m_longs[0] = state.font_flag();
    font_lib(state.font_name());
    big_font_lib(state.big_font_name());
}

const char* mb_text_style_name(MB_Object* style)
{
    // Every caller must pass a text style; the static cast does not check.
    return static_cast<MB_Text_Style*>(style)->name().ascii();
}

MB_String* mb_text_style_name_string(MB_Object* style)
{
    return &static_cast<MB_Text_Style*>(style)->name();
}

MB_Text_Style* mb_text_style_of(MB_Object* style)
{
    return static_cast<MB_Text_Style*>(style);
}

MB_Text_Style* mb_default_text_style()
{
    // Null until mb_make_shared_text_style has run.
    return g_text_style;
}
