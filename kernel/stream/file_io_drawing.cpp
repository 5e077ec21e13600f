#include "kernel/stream/file_io.h"

// Reading objects, and saving and loading whole drawings.

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geometry/no_throw.h"
#include "kernel/database/block.h"
#include "kernel/database/drawable.h"
#include "kernel/database/drawing.h"
#include "kernel/database/kind_hooks_p.h"
#include "kernel/database/layer.h"
#include "kernel/database/operation_context.h"

// Object reading

MB_Result MB_File_IO::get_next_object_shell()
{
    discard_current_object();
    if (!m_limits_settled) settle_limits();
    if (m_opcode_count >= m_record_limit) return limit_reached(m_record_limit, MB_Load_Budget::k_record_bytes);
    m_opcode_start = m_stream_position;
    MB_Result r = m_opcode.read_next(*this);
    if (r != 0) return r;
    ++m_opcode_count;
    MB_Result made;
    m_current_object = m_opcode.create_object(*m_rendition, made, *this);
    m_unknown_record = m_opcode.unknown_kind();
    return made;
}

MB_Result MB_File_IO::get_next_object()
{
    begin_record();
    MB_Result r = get_next_object_shell();
    if (r == 0) r = m_current_object->materialize(m_opcode, *this);
    if (r == MB_Result::Waiting_For_Data || r == MB_Result::Nothing_Read) {
        const MB_Result back = rewind_record();
        if (back != 0) r = back;
    }
    end_record();
    return r;
}

MB_Result MB_File_IO::process_next_object()
{
    MB_Result r = get_next_object();
    if (r == 0) r = m_current_object->process(*this);
    return r;
}

void MB_File_IO::begin_record()
{
    Record_Start& s = m_record_start;
    s.stream_position = m_stream_position;
    s.actual_position = m_actual_position;
    s.paren_count = m_paren_count;
    s.opcode_count = m_opcode_count;
    s.have_read_first_opcode = m_have_read_first_opcode;
    s.opcode = m_opcode;
    s.position = m_drawing ? m_drawing->position() : Qe_Pt();
    if (m_statistics) {
        s.statistics_last_start = m_statistics->last_start;
        s.statistics_last_id = m_statistics->last_id;
        const bool counted = s.statistics_last_id >= 0 && s.statistics_last_id < MB_Opcode_Statistics::k_ids;
        s.statistics_last_total = counted ? m_statistics->byte_totals[s.statistics_last_id] : 0;
    }
    // A record far larger than the usual few dozen bytes leaves no lasting buffer behind.
    if (m_record_bytes.capacity() > (std::size_t(1) << 20)) m_record_bytes.release();
    m_record_bytes.clear();
    m_record_ready_from = m_record_ready_to = 0;
    m_record_open = true;
}

MB_Result MB_File_IO::rewind_record()
{
    m_record_open = false;
    const Record_Start& s = m_record_start;
    // The object made for the record goes with it: the repeated call makes it afresh, so
    // that no reader resumes a record half read.
    discard_current_object();
    if (m_statistics && m_opcode_count > s.opcode_count) {
        m_opcode.count(*m_statistics, -1);
        m_statistics->last_start = s.statistics_last_start;
        m_statistics->last_id = s.statistics_last_id;
        if (s.statistics_last_id >= 0 && s.statistics_last_id < MB_Opcode_Statistics::k_ids)
            m_statistics->byte_totals[s.statistics_last_id] = s.statistics_last_total;
    }
    // The record's bytes in one place first, to be given back whole.
    MB_Result r = keep_record_ready();
    m_record_ready_from = m_record_ready_to = 0;
    if (r == 0) r = m_put_back.prepend(m_record_bytes.count(), m_record_bytes.data());
    m_record_bytes.clear();
    if (r != 0) return r;
    m_stream_position = s.stream_position;
    m_actual_position = s.actual_position;
    m_paren_count = s.paren_count;
    m_opcode_count = s.opcode_count;
    m_have_read_first_opcode = s.have_read_first_opcode;
    m_opcode = s.opcode;
    if (m_drawing) m_drawing->position(s.position);
    // Partial tokens and counts were made of bytes that are now given back.
    m_string_buffer.clear();
    m_in_quote = m_escape = false;
    m_count_stage = 0;
    return MB_Result::Success;
}

// Whole drawings

namespace {

// Hidden drawables are not written, but the display also hides every drawable of a layer
// that is frozen or switched off: those belong to the drawing and are written.
bool hidden_by_itself(const MB_Drawable& d)
{
    if (d.flag() != MB_Drawable::State_Hidden) return false;
    const MB_Layer* layer = d.general().layer();
    return !layer || layer->visibility();
}

// A name as the reader matches it: ASCII letters folded to lower case.
std::string folded(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// The blocks in the order they are written: each after the blocks its members name, so that
// a reference inside a block finds its block already read. Otherwise the list's order stands
// (a list already in that order is written as it is). An edge that closes a cycle is not
// followed: a block that reaches itself stays unbound on reading, as it always was.
std::vector<MB_Block*> write_order(MB_Object_List& blocks)
{
    std::unordered_map<const MB_Block*, int> state;  // 1 being written, 2 written
    std::vector<MB_Block*> order;
    for (MB_Object* o = blocks.get_head(); o; o = o->next()) state.emplace(static_cast<MB_Block*>(o), 0);
    struct Frame {
        MB_Block* block;
        std::vector<MB_Block*> named;
        std::size_t next = 0;
    };
    // An explicit stack: a chain of nested blocks as long as the drawing has blocks.
    std::vector<Frame> stack;
    auto enter = [&](MB_Block* b) {
        state[b] = 1;
        Frame f{b, {}, 0};
        for (MB_Object* m = b->object_list().get_head(); m; m = m->next()) mb_named_blocks(m, f.named);
        stack.push_back(std::move(f));
    };
    for (MB_Object* o = blocks.get_head(); o; o = o->next()) {
        auto* root = static_cast<MB_Block*>(o);
        if (state[root] != 0) continue;
        enter(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.named.size()) {
                MB_Block* dep = top.named[top.next++];
                const auto it = state.find(dep);
                // Blocks outside the list are not written; one being written closes a cycle.
                if (it != state.end() && it->second == 0) enter(dep);
                continue;
            }
            state[top.block] = 2;
            order.push_back(top.block);
            stack.pop_back();
        }
    }
    return order;
}

}  // namespace

const char* MB_File_IO::written_block_name(const MB_Block* block) const
{
    const auto it = m_block_names.find(block);
    return it == m_block_names.end() ? nullptr : it->second.c_str();
}

const char* MB_File_IO::written_layer_name(const MB_Layer* layer) const
{
    const auto it = m_layer_names.find(layer);
    return it == m_layer_names.end() ? nullptr : it->second.c_str();
}

namespace {

// Names a table's entries as a save writes them: each keeps its own name unless one before
// it in the list took it (as the reader matches names); such an entry is written as
// name_2, name_3, ...: the first free one, so that a drawing read back writes the same
// names again. An entry whose name carries no text (empty, or NUL first) is written as
// "noname", as a nameless block reads back.
template <class T>
void plan_names(MB_Object_List& list, std::unordered_map<const T*, std::string>& out)
{
    out.clear();
    std::vector<std::string> text;
    std::unordered_set<std::string> all;
    for (MB_Object* o = list.get_head(); o; o = o->next()) {
        std::unique_ptr<char[]> holder;
        const char* t = nullptr;
        int n = 0;
        std::string name = static_cast<T*>(o)->name().stream_text(holder, t, n) == 0 && n > 0
                               ? std::string(t, static_cast<std::size_t>(n))
                               : std::string("noname");
        all.insert(folded(name));
        text.push_back(std::move(name));
    }
    std::unordered_set<std::string> taken;
    std::size_t i = 0;
    for (MB_Object* o = list.get_head(); o; o = o->next(), ++i) {
        std::string name = text[i];
        if (!taken.insert(folded(name)).second) {
            for (unsigned k = 2;; ++k) {
                std::string candidate = text[i] + "_" + std::to_string(k);
                const std::string key = folded(candidate);
                if (all.count(key) || taken.count(key)) continue;
                taken.insert(key);
                name = std::move(candidate);
                break;
            }
        }
        out.emplace(static_cast<T*>(o), std::move(name));
    }
}

}  // namespace

void MB_File_IO::plan_blocks(std::vector<MB_Block*>& order)
{
    order = write_order(m_drawing->block_list());
    plan_names(m_drawing->block_list(), m_block_names);
}

void MB_File_IO::plan_layers()
{
    plan_names(m_drawing->layer_list(), m_layer_names);
}

bool MB_File_IO::save_jxb(const char* path)
{
    if (!m_drawing || !path) return false;
    MB_Recording_Pause pause;
    // Memory that runs out on the way fails the save as a record that could not be written.
    const MB_Result written = mb_no_throw(MB_Result(MB_Result::Out_Of_Memory), [&] {
        m_drawing->set_filename(path);
        m_file_mode = Mode_Write;
        m_heuristics.set_allow_data_compression(false);
        MB_Result r = open();
        if (r != 0) return r;
        // An ASCII stream cannot carry the compressed-data marker.
        m_heuristics.set_allow_data_compression(m_heuristics.allow_binary_data());
        // Tables first, each before what refers to it: block members and entities name
        // their layers, so the layers must be known when they are read.
        MB_Object_List* tables[] = {&m_drawing->layer_list(),     &m_drawing->text_style_list(),
                                    &m_drawing->dim_style_list(), &m_drawing->named_view_list(),
                                    &m_drawing->view_port_list()};
        plan_layers();
        for (MB_Object_List* list : tables)
            for (MB_Object* o = list->get_head(); r == 0 && o; o = o->next()) r = o->serialize(*this);
        std::vector<MB_Block*> blocks;
        if (r == 0) plan_blocks(blocks);
        for (std::size_t i = 0; r == 0 && i < blocks.size(); ++i) r = blocks[i]->serialize(*this);
        for (MB_Object* o = m_drawing->object_list().get_head(); r == 0 && o; o = o->next())
            if (o->is_drawable() && !hidden_by_itself(*static_cast<MB_Drawable*>(o))) r = o->serialize(*this);
        return r;
    });
    // A record that could not be written fails the save: the file would lack it.
    bool ok = written == 0;
    // close finishes the compressed stretch and writes the end record; a failure there,
    // or any write before it, fails the save.
    const MB_Result closed = mb_no_throw(MB_Result(MB_Result::Out_Of_Memory), [this] { return close(); });
    ok = ok && closed == 0 && !m_write_failed;
    m_block_names.clear();
    m_layer_names.clear();
    m_heuristics.set_allow_data_compression(false);
    return ok;
}

bool MB_File_IO::load_jxb(const char* path)
{
    return load_jxb(path, nullptr, nullptr);
}

bool MB_File_IO::load_jxb(const char* path, void (*on_record)(void* user), void* user)
{
    if (!m_drawing || !path) return false;
    MB_Recording_Pause pause;
    // Image records leave their decoding to the end, where their claims are weighed together.
    MB_Pixel_Budget& pixels = m_drawing->pixel_budget();
    pixels.start_deferring();
    // Memory that runs out on the way stops the load with Out_Of_Memory.
    MB_Result r = mb_no_throw(MB_Result(MB_Result::Out_Of_Memory), [&] {
        m_drawing->set_filename(path);
        m_file_mode = Mode_Read;
        MB_Result step = open();
        if (step != 0) return step;
        // Every pass reads at least one byte or stops: the loop ends with the file.
        do {
            step = process_next_object();
            if (step == 0 && on_record) on_record(user);
        } while (step == 0);
        if (step == MB_Result::End_Of_Stream) {
            const MB_Result decoded = pixels.finish_deferred();
            if (decoded != 0) return decoded;
        }
        return step;
    });
    pixels.stop_deferring();
    // A definition left open by a damaged stream still joins the drawing.
    if (!mb_ran([this] { m_drawing->finish_temp_block(); })) r = MB_Result::Out_Of_Memory;
    m_load_result = r;
    // The reading's own result is what the caller hears; closing a read file loses nothing.
    (void)mb_no_throw(MB_Result(MB_Result::Out_Of_Memory), [this] { return close(); });
    return r == MB_Result::End_Of_Stream;
}
