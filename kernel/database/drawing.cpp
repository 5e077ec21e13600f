/*
 * Defines the drawing's members, plus the default reader path of an entity source. The constructor
 * ties four name indexes to the layer, block, line-type and text-style lists. Lookups by name go
 * through those indexes, and exact lookups confirm a hit with a whole-string comparison or walk
 * the list. Nested block definitions form a stack: open_block pushes the current temp block, and
 * close_block links the block into the block list and pops the next outer one. fo_position and
 * fi_position share m_position, so writer and reader step the same running point.
 */
#include "kernel/database/drawing.h"

#include <climits>
#include <initializer_list>

#include "kernel/database/block.h"
#include "kernel/database/drawable.h"
#include "kernel/database/entity_source.h"
#include "kernel/database/layer.h"
#include "kernel/database/kind_hooks_p.h"
#include "kernel/database/line_type.h"
#include "kernel/database/name_index_p.h"
#include "kernel/database/object_list.h"

MB_Entity_Reader::~MB_Entity_Reader() = default;

MB_Entity_Source::~MB_Entity_Source() = default;

// Takes one batch through next(list) and gives each drawable in it to reader.entity(). Objects
// that are not drawable are skipped but still deleted with the rest.
bool MB_Entity_Source::next(MB_Entity_Reader& reader)
{
    MB_Object_List taken;
    // What was taken goes whatever the reader does with it.
    struct Let_Go {
        MB_Object_List& list;
        // Runs on every exit, including a throw from the reader, so the batch is freed before the
        // caller asks again.
        ~Let_Go() { list.kill_all(); }
    } let_go{taken};
    if (!next(taken)) return false;
    for (MB_Object* o = taken.get_head(); o; o = o->next())
        if (o->is_drawable()) reader.entity(*static_cast<MB_Drawable*>(o));
    return true;
}

namespace {

// Table names match ignoring ASCII case only: bytes of multi-byte text compare exactly,
// whatever the process locale.
bool names_match(const char* a, const char* b)
{
    // Only 'A'..'Z' fold, so any byte from 0x80 up compares as it is.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (fold(ca) != fold(cb)) return false;
        // Reached only when both bytes fold alike; only 0 folds to 0, so both strings ended
        // together.
        if (ca == 0) return true;
    }
}

// Accessors handed to MB_Name_Index: each gives an entry's 8-bit text, or its MB_String, for the
// index to key and watch.
const char* layer_name(MB_Object* o)
{
    return static_cast<MB_Layer*>(o)->name().ascii();
}

const char* block_name(MB_Object* o)
{
    return static_cast<MB_Block*>(o)->name().ascii();
}

const char* line_type_name(MB_Object* o)
{
    return static_cast<MB_Line_Type*>(o)->name();
}

MB_String* layer_name_string(MB_Object* o)
{
    return &static_cast<MB_Layer*>(o)->name();
}

MB_String* block_name_string(MB_Object* o)
{
    return &static_cast<MB_Block*>(o)->name();
}

}  // namespace

MB_Drawing::MB_Drawing() : MB_Drawing(MB_String()) {}

// Members start in declaration order and m_lists comes before the indexes, so each list already
// exists when its index is built on it.
MB_Drawing::MB_Drawing(const MB_String& name)
    : m_filename(name),
      m_layer_index(std::make_unique<MB_Name_Index>(layer_list(), layer_name, layer_name_string)),
      m_block_index(std::make_unique<MB_Name_Index>(block_list(), block_name, block_name_string)),
      // A line type counts the changes of its name itself.
      m_line_type_index(std::make_unique<MB_Name_Index>(line_type_list(), line_type_name, nullptr)),
      m_text_style_index(
          std::make_unique<MB_Name_Index>(text_style_list(), mb_text_style_name, mb_text_style_name_string))
{
}

MB_Drawing::~MB_Drawing()
{
    // A temp or outer block already linked into the block list is left for that list's kill_all,
    // so it is not deleted twice; has_block needs m_block_index, which is still alive here.
    if (m_temp_block && !has_block(m_temp_block)) delete m_temp_block;
    m_temp_block = nullptr;
    for (MB_Block* b : m_outer_blocks)
        if (!has_block(b)) delete b;
    m_outer_blocks.clear();
    for (List owned : {Entities, Blocks, Layers, Dim_Styles, Viewports, Named_Views, Text_Styles, Line_Types})
        m_lists[owned].kill_all();
    // These lists are only unlinked, never deleted.
    for (List borrowed : {Hidden, Layouts, Shape_Fonts, Mline_Types, Hatch_Types}) m_lists[borrowed].remove_all();
    // The indexes go before the lists they watch.
    m_layer_index.reset();
    m_block_index.reset();
    m_line_type_index.reset();
    m_text_style_index.reset();
}

// Example: previous (10,5) and p (12,3,z) give dx 2 and dy −2, so p becomes (2,−2,z) and the
// position becomes (12,3,z). An infinite x still yields a difference, but the position stays put.
void MB_Drawing::fo_position(Qe_Pt& p)
{
    const Qe_Pt previous = m_position;
    const double dx = p.x() - previous.x();
    const double dy = p.y() - previous.y();
    // The position is what a reader adding the differences back holds, not p itself: were
    // the two to differ by a rounding, each point would carry the roundings of all before it.
    const Qe_Pt next(previous.x() + dx, previous.y() + dy, p.z());
    if (mb_position_follows(next)) m_position = next;
    p.set_x(dx);
    p.set_y(dy);
}

// Mirrors fo_position: position (10,5) and a read (2,−2) give (12,3). Both sides compute previous
// plus difference in double, so they hold the same position.
void MB_Drawing::fi_position(Qe_Pt& p)
{
    p.set_x(p.x() + m_position.x());
    p.set_y(p.y() + m_position.y());
    if (mb_position_follows(p)) m_position = p;
}

MB_Layer* MB_Drawing::find_layer(const char* name)
{
    return static_cast<MB_Layer*>(m_layer_index->find(name, false));
}

MB_Block* MB_Drawing::find_block(const char* name)
{
    return static_cast<MB_Block*>(m_block_index->find(name, false));
}

MB_Line_Type* MB_Drawing::find_line_type(const char* name, MB_Layer* layer)
{
    // The shortcut needs both a name and a layer; without a layer, "bylayer" is looked up in the
    // index like any other name.
    if (name && layer && names_match(name, "bylayer")) return layer->line_type();
    return static_cast<MB_Line_Type*>(m_line_type_index->find(name, false));
}

MB_Text_Style* MB_Drawing::find_text_style(const char* name)
{
    if (name && names_match(name, "DEFAULT_STYLE")) return mb_default_text_style();
    return mb_text_style_of(m_text_style_index->find(name, false));
}

namespace {

// The first entry whose name equals name exactly: through the index for 8-bit names, by a
// walk for 16-bit ones (the index holds 8-bit names only).
template <typename T>
T* find_exact(MB_Name_Index& index, MB_Object_List& list, const MB_String& name)
{
    // A zero-length name never goes to the index; it is matched by walking the list.
    if (name.ascii() || name.length() == 0) {
        if (name.length() == 0) {
            for (MB_Object* o = list.get_head(); o; o = o->next())
                if (static_cast<T*>(o)->name() == name) return static_cast<T*>(o);
            return nullptr;
        }
        // The index compares up to the first NUL: confirm with the whole string.
        auto* found = static_cast<T*>(index.find(name.ascii(), true));
        // An index miss ends the search; a hit that fails the whole-string test falls through to
        // the walk, since a later entry may still match.
        if (!found || found->name() == name) return found;
    }
    for (MB_Object* o = list.get_head(); o; o = o->next())
        if (static_cast<T*>(o)->name() == name) return static_cast<T*>(o);
    return nullptr;
}

}  // namespace

MB_Layer* MB_Drawing::find_layer_exact(const MB_String& name)
{
    return find_exact<MB_Layer>(*m_layer_index, layer_list(), name);
}

MB_Block* MB_Drawing::find_block_exact(const MB_String& name)
{
    return find_exact<MB_Block>(*m_block_index, block_list(), name);
}

bool MB_Drawing::has_block(const MB_Object* obj)
{
    return m_block_index->contains(obj);
}

// Example: open A, then open B: temp is B and the outer stack is [A]. Closing B links it into the
// block list and makes A the temp block again.
void MB_Drawing::open_block(MB_Block* block)
{
    if (!block || block == m_temp_block) return;
    if (m_temp_block) m_outer_blocks.push_back(m_temp_block);
    m_temp_block = block;
}

bool MB_Drawing::close_block(MB_Block* block)
{
    if (!block) return false;
    if (!m_temp_block) {
        // A block already in the list stays where it stands.
        if (!has_block(block)) block_list().add_tail(block);
        return true;
    }
    // Closing an outer block while an inner one is open fails and leaves the stack as it was.
    if (block != m_temp_block) return false;
    // A block reopened from the list (a rendition's start_block) is not linked twice.
    if (!has_block(block)) block_list().add_tail(block);
    m_temp_block = nullptr;
    if (!m_outer_blocks.empty()) {
        m_temp_block = m_outer_blocks.back();
        m_outer_blocks.pop_back();
    }
    return true;
}

// Each successful close pops one level, so the loop ends once the stack is empty.
void MB_Drawing::finish_temp_block()
{
    while (m_temp_block) (void)close_block(m_temp_block);
}

void MB_Drawing::current_layout(MB_Object* layout, MB_Object_List* entities)
{
    m_current_layout = layout;
    // Dropping the list when the layout is null keeps get_active_object_list from using a stale
    // list for model space.
    m_current_layout_list = layout ? entities : nullptr;
}

MB_Object_List& MB_Drawing::get_active_object_list()
{
    if (m_temp_block) return m_temp_block->object_list();
    // Both must be set; a layout without a list falls back to the entity list.
    if (m_current_layout && m_current_layout_list) return *m_current_layout_list;
    return object_list();
}

void MB_Drawing::add_object(MB_Object* obj)
{
    (m_temp_block ? m_temp_block->object_list() : object_list()).add_tail(obj);
}

// Only the block list and the entity list are built; layout lists and the temp block's members are
// not. The first failure stops the build.
bool MB_Drawing::build_draw()
{
    for (MB_Object* o = block_list().get_head(); o; o = o->next())
        if (!static_cast<MB_Block*>(o)->build_draw_checked()) return false;
    for (MB_Object* o = object_list().get_head(); o; o = o->next()) {
        if (!o->is_drawable()) continue;
        auto* d = static_cast<MB_Drawable*>(o);
        MB_Layer* layer = d->general().layer();
        // Only ever sets hidden: an entity on a visible layer keeps whatever flag it had.
        if (layer && !layer->visibility()) d->flag(MB_Drawable::State_Hidden);
        if (!d->build_draw_checked()) return false;
    }
    return true;
}

void MB_Drawing::build_layer(MB_Layer* layer)
{
    if (!layer) return;
    for (MB_Object* o = get_active_object_list().get_head(); o; o = o->next()) {
        if (!o->is_drawable()) continue;
        auto* d = static_cast<MB_Drawable*>(o);
        if (d->general().layer() != layer) continue;
        // Unlike build_draw, this also sets entities back to normal, and it walks the active list
        // rather than the entity list.
        d->flag(layer->visibility() ? MB_Drawable::State_Normal : MB_Drawable::State_Hidden);
    }
}

void MB_Drawing::build_color()
{
    // Walks the entity list only.
    for (MB_Object* o = object_list().get_head(); o; o = o->next())
        if (o->is_drawable()) static_cast<MB_Drawable*>(o)->build_color();
}

void MB_Drawing::print(HDC, const Qe_Tran&) {}

MB_Layer* MB_Drawing::find_layer(unsigned long index)
{
    // Keeps an index above INT_MAX from narrowing to a wrong int; it finds nothing instead.
    if (index > static_cast<unsigned long>(INT_MAX)) return nullptr;
    return static_cast<MB_Layer*>(layer_list().get(static_cast<int>(index)));
}
