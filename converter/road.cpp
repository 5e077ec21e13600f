#include "converter/road.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>
#include <exception>
#include <system_error>

#include "Drakmere.h"
#include "converter/heap_warmer.h"
#include "converter/library_file.h"
#include "converter/shown_extent.h"
#include "converter/text_explosion.h"
#include "platform/message_box.h"
#include "plugins/plugin_abi.h"

unsigned char g_explode_text = 1;

namespace {
std::atomic<bool> g_leave_drawing{false};
// The operation the road left standing. Held here too: the operation list frees its nodes
// with the other statics at exit, and what is left must stay reachable to the end (leak
// checkers look at the process after the statics are gone).
MB_Operation* g_left_operation = nullptr;
}  // namespace

void set_road_leaves_drawing(bool on)
{
    g_leave_drawing.store(on);
}

namespace {
std::mutex g_fitted_mutex;
Qe_Rect g_fitted_box;
bool g_has_fitted_box = false;

void keep_fitted_box(const Qe_Rect* box)
{
    std::lock_guard lock(g_fitted_mutex);
    g_has_fitted_box = box != nullptr;
    if (box) g_fitted_box = *box;
}
}  // namespace

bool road_fitted_box(Qe_Rect& box)
{
    std::lock_guard lock(g_fitted_mutex);
    if (g_has_fitted_box) box = g_fitted_box;
    return g_has_fitted_box;
}

unsigned char load_explode_text()
{
    return std::atomic_ref<unsigned char>(g_explode_text).load(std::memory_order_relaxed);
}

void store_explode_text(unsigned char on)
{
    std::atomic_ref<unsigned char>(g_explode_text).store(on ? 1 : 0, std::memory_order_relaxed);
}

namespace {

void show(const char* text)
{
    MessageBoxA(nullptr, text, k_road_caption, MB_OK);
}

// The box being shown on this thread that names a path, and the path as the user gave it.
struct Shown_Path {
    std::string text;
    std::size_t at = 0, size = 0;
    std::string typed;
};
thread_local const Shown_Path* t_shown_path = nullptr;

// Shows text, whose bytes [at, at + size) are path in the ANSI code page.
void show_naming(const std::string& text, std::size_t at, std::size_t size, const char* path)
{
    const Shown_Path note{text, at, size, path ? path : ""};
    t_shown_path = &note;
    show(text.c_str());
    t_shown_path = nullptr;
}

// A path as a box shows it: read in the terminal's character set, written in the ANSI code
// page of the box's other texts.
std::string message_path(const char* path)
{
    if (!path || !*path) return std::string();
    std::string out(std::strlen(path) * 2 + 4, '\0');
    if (platform_terminal_to_ansi(path, out.data(), static_cast<int>(out.size())) == 0) return path;
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The formats hold "%s" for the path and, after it, "%s" for the reason; paths may be longer
// than any fixed buffer.
void show_formatted(const char* format, const char* path, const std::string& reason = std::string())
{
    std::string text = format;
    const std::size_t at = text.find("%s");
    if (at == std::string::npos) return show(text.c_str());
    const std::string shown = message_path(path);
    text.replace(at, 2, shown);
    if (const std::size_t next = text.find("%s", at + shown.size()); next != std::string::npos)
        text.replace(next, 2, reason);
    show_naming(text, at, shown.size(), path);
}

// The kernel's last-error store is where a library says why it failed: cleared before each
// call, read after a failure (empty for nothing said).
void clear_reason()
{
    set_last_error_msg("");
}

std::string library_reason()
{
    char text[last_error_msg_capacity + 1] = {};
    return get_last_error_msg(text) ? std::string(text) : std::string();
}

// The failure of one library step: with its reason when the library gave one.
void show_failure(const char* format, const char* because, const char* path)
{
    const std::string reason = library_reason();
    if (reason.empty())
        show_formatted(format, path);
    else
        show_formatted(because, path, reason);
}

bool is_regular_file(const char* path, struct stat* st = nullptr)
{
    struct stat s{};
    if (!path || ::stat(path, &s) != 0 || !S_ISREG(s.st_mode)) return false;
    if (st) *st = s;
    return true;
}

// A target that already exists and is the source itself (by device and inode, so links and
// other spellings of the path count too) would be overwritten by its own conversion.
bool same_file(const struct stat& source, const char* target)
{
    struct stat t{};
    return target && ::stat(target, &t) == 0 && t.st_dev == source.st_dev && t.st_ino == source.st_ino;
}

// Without the fonts folder every text draws nothing: the conversion goes on, and the user hears
// why in one line.
void warn_if_fonts_missing()
{
    char fonts[folder_buffer_size];
    struct stat st{};
    if (!get_fonts_dir(fonts) || (::stat(fonts, &st) == 0 && S_ISDIR(st.st_mode))) return;
    std::fprintf(stderr, "%s: warning: the fonts folder %s is missing; texts are drawn without their fonts\n",
                 k_road_caption, fonts);
    std::fflush(stderr);
}

// One library of the kernel's folder, bound for one call. RTLD_NODELETE: the library may
// leave objects in the kernel whose destructors (virtual tables) are its code, run when the
// operation is destroyed after the library was released.
class Bound_Library {
public:
    explicit Bound_Library(const char* file_name) : m_file_name(file_name) {}
    Bound_Library(const Bound_Library&) = delete;
    Bound_Library& operator=(const Bound_Library&) = delete;
    ~Bound_Library()
    {
        if (m_handle) ::dlclose(m_handle);
    }

    // Finds and loads the library and looks up the entry point; on failure the message is
    // shown and null returned.
    void* bind(const char* entry, const char* run_error)
    {
        char folder[folder_buffer_size];
        std::string path;
        if (get_system_dir(folder)) path = std::string(folder) + m_file_name;
        if (path.empty() || !is_regular_file(path.c_str())) {
            show(("Not find " + m_file_name).c_str());
            return nullptr;
        }
        std::string whole_why;
        if (!library_file_is_whole(path.c_str(), whole_why)) {
            message_out("Load ", path.c_str(), (": " + whole_why).c_str(), true);
            show(("Load " + m_file_name + " error!").c_str());
            return nullptr;
        }
        m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!m_handle) {
            const char* why = ::dlerror();
            message_out("Load ", path.c_str(), (std::string(": ") + (why ? why : "")).c_str(), true);
            show(("Load " + m_file_name + " error!").c_str());
            return nullptr;
        }
        ::dlerror();
        void* symbol = ::dlsym(m_handle, entry);
        if (!symbol) {
            const char* why = ::dlerror();
            message_out(m_file_name.c_str(), ": ", why ? why : entry, true);
            show(run_error);
            return nullptr;
        }
        return symbol;
    }

private:
    std::string m_file_name;
    void* m_handle = nullptr;
};

// The hand-over the export library asks for (plugins/plugin_abi.h), looked up before the
// layout and without a message: a library that cannot be bound is reported at its export.
unsigned export_hand_over()
{
    char folder[folder_buffer_size];
    if (!get_system_dir(folder)) return 0;
    const std::string path = std::string(folder) + k_export_library_name;
    std::string why;
    if (!is_regular_file(path.c_str()) || !library_file_is_whole(path.c_str(), why)) return 0;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        (void)::dlerror();
        return 0;
    }
    const auto* declared = static_cast<const unsigned*>(::dlsym(handle, k_export_hand_over_name));
    const unsigned hand_over = declared ? *declared : 0;
    ::dlclose(handle);
    return hand_over;
}

// Kinds whose build_extent reads only the entity itself, the active settings and (for a
// single-line text of the kernel's own kind that has its style) its style and fonts, whose
// caches are theirs to share; it writes only the entity's rectangle, outline and draw node:
// these are laid out on several threads. A text without a style makes its own on first use:
// it stays on the calling thread, as other texts, hatches and references do.
bool extent_is_own(const MB_Object& o)
{
    switch (o.object_id()) {
    case MB_Object::ID_LINE:
    case MB_Object::ID_LINES:
    case MB_Object::ID_CIRCLE:
    case MB_Object::ID_ARC:
    case MB_Object::ID_ELLIPSE:
    case MB_Object::ID_ELLIPSE_ARC:
    case MB_Object::ID_POLYLINE: return true;
    case MB_Object::ID_TEXT: return typeid(o) == typeid(MB_Text) && static_cast<const MB_Text&>(o).has_text_style();
    default: return false;
    }
}

// Whether zoom_all would fit the rectangle of d as it is then (what the loop of
// MB_Draw_Render::shown_extent passes over).
bool shown(MB_Drawable& d)
{
    if (d.flag() == MB_Drawable::State_Hidden) return false;
    return d.object_id() != MB_Object::ID_INSERT || !d.rect().is_pt();
}

// The drawables of the entity list in its order, each marked with who lays it out (in the
// low bits of its address, which alignment leaves free), in blocks: a drawable's place in the
// list is its block's first place and its place in the block. The walk that adds them hands
// each full block over as it goes, so that threads lay out the first blocks while the walk
// is still at the later ones.
class Layout_Order {
public:
    enum Who : std::uintptr_t { Threads = 0, Caller = 1, Explosion = 2 };
    static constexpr std::size_t k_block = 4096;
    struct Block {
        std::size_t first = 0;
        std::size_t size = 0;
        std::uintptr_t entries[k_block];
        Who who(std::size_t j) const { return static_cast<Who>(entries[j] & k_mark); }
        MB_Drawable* at(std::size_t j) const { return reinterpret_cast<MB_Drawable*>(entries[j] & ~k_mark); }
    };
    using Blocks = std::vector<std::unique_ptr<Block>>;

    // first_full is called on the walk's thread as the first full block is handed over, when
    // the walk goes past it: a list of one block is laid out without threads.
    explicit Layout_Order(std::function<void()> first_full) : m_first_full(std::move(first_full)) {}

    // On the walk's thread. Throws bad_alloc.
    void add(MB_Drawable* d, Who who)
    {
        if (m_blocks.empty() || m_blocks.back()->size == k_block) {
            if (!m_blocks.empty()) {
                hand_over();
                if (m_blocks.size() == 1 && m_first_full) m_first_full();
            }
            auto block = std::make_unique_for_overwrite<Block>();
            block->first = m_size;
            m_blocks.push_back(std::move(block));
        }
        Block& b = *m_blocks.back();
        b.entries[b.size++] = reinterpret_cast<std::uintptr_t>(d) | who;
        ++m_size;
    }
    // Places taken so far (on the walk's thread).
    std::size_t size() const { return m_size; }
    // The walk is over: the last block, full or not, is handed over (add hands a block over
    // only as the next one starts). Every block, for the walk's thread. Throws bad_alloc.
    const Blocks& finish()
    {
        if (!m_blocks.empty()) hand_over();
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_handed.notify_all();
        return m_blocks;
    }
    // No more blocks are given out.
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_handed.notify_all();
    }
    // The next block handed over, waited for; null once the walk is over and every block was
    // given out, or after stop().
    const Block* take()
    {
        std::unique_lock lock(m_mutex);
        m_handed.wait(lock, [&] { return m_stopped || m_taken < m_given.size() || m_finished; });
        if (m_stopped || m_taken == m_given.size()) return nullptr;
        return m_given[m_taken++];
    }

private:
    static constexpr std::uintptr_t k_mark = 3;
    static_assert(alignof(MB_Drawable) > k_mark);

    void hand_over()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_given.push_back(m_blocks.back().get());
        }
        m_handed.notify_one();
    }

    std::function<void()> m_first_full;
    // The walk's alone.
    Blocks m_blocks;
    std::size_t m_size = 0;
    // Shared, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_handed;
    std::vector<const Block*> m_given;
    std::size_t m_taken = 0;
    bool m_finished = false;
    bool m_stopped = false;
};

// Lays out what walk(order) adds to a Layout_Order. The drawables marked Threads are laid out
// from several threads, started once the walk goes past the first block, while it goes on (the
// caller's among them, after rest()): each one by one thread, which takes its rectangle into
// extent when it is shown. rest(blocks) lays out the others on the calling thread once the
// walk is over. False when memory ran out for an entity (then the others stop) or rest()
// returned false.
template <typename Walk, typename Rest>
bool lay_out_in_parallel(Shown_Extent& extent, Walk&& walk, Rest&& rest)
{
    // Little else runs between the import and the explosion: most cores may help.
    const unsigned helpers = std::min(6u, std::max(1u, std::thread::hardware_concurrency()) - 1);
    std::mutex failed_mutex;
    std::exception_ptr failed;
    std::atomic<bool> out_of_memory{false};
    std::vector<std::thread> threads;
    std::function<void()> work;
    Layout_Order order([&] {
        try {
            for (unsigned t = 0; t < helpers; ++t) threads.emplace_back([&] { work(); });
        } catch (...) {
            // No more threads to be had (nor the memory to start one): the ones started and
            // this one do the work.
        }
    });
    work = [&] {
        try {
            Shown_Extent mine;
            while (const Layout_Order::Block* b = order.take())
                for (std::size_t j = 0; j < b->size; ++j) {
                    if (b->who(j) != Layout_Order::Threads) continue;
                    MB_Drawable* d = b->at(j);
                    if (!d->build_extent_checked()) {
                        out_of_memory.store(true);
                        order.stop();
                        return;
                    }
                    if (shown(*d)) mine.take(d->rect(), b->first + j);
                }
            std::lock_guard lock(failed_mutex);
            extent.merge(mine);
        } catch (...) {
            std::lock_guard lock(failed_mutex);
            if (!failed) failed = std::current_exception();
            order.stop();
        }
    };
    bool rest_done = false;
    try {
        walk(order);
        rest_done = rest(order.finish());
    } catch (...) {
        order.stop();
        for (std::thread& t : threads) t.join();
        throw;
    }
    if (!rest_done) order.stop();
    work();
    for (std::thread& t : threads) t.join();
    if (failed) std::rethrow_exception(failed);
    return rest_done && !out_of_memory.load();
}

// What the export needs laid out, and no more: the export writes most kinds from their own
// data and only the header's extents from their rectangles, so every entity is laid out as
// far as its rectangle (build_extent), with the flag build_draw gives an entity on a hidden
// layer. Single-line texts to be exploded are left alone: the explosion lays each out in turn
// and lets its glyphs go once they are outlines. They are put in texts, in list order, for
// the explosion, which need not walk the list again. The rectangles zoom_all would fit after
// this layout are gathered into extent on the way, each while its entity is at hand. False
// when memory ran out.
bool lay_out_for_export(MB_Drawing& drawing, bool explode_text, std::vector<MB_Drawable*>& texts,
                        Shown_Extent& extent)
{
    for (MB_Object* o = drawing.block_list().get_head(); o; o = o->next())
        if (!static_cast<MB_Block*>(o)->build_extent_checked()) return false;
    // The rectangles the walk and the caller take are gathered apart and merged once the
    // threads are joined: the threads merge theirs into extent as they finish.
    Shown_Extent walked, callers;
    const bool done = lay_out_in_parallel(
        extent,
        [&](Layout_Order& order) {
            MB_Walk_Ahead ahead;
            for (MB_Object* o = drawing.object_list().get_head(); o; o = o->next()) {
                ahead.at(o);
                if (!o->is_drawable()) continue;
                auto* d = static_cast<MB_Drawable*>(o);
                MB_Layer* layer = d->general().layer();
                if (layer && !layer->visibility()) d->flag(MB_Drawable::State_Hidden);
                if (explode_text && o->object_id() == MB_Object::ID_TEXT) {
                    // Not laid out before the view is fitted: its rectangle is the one it came
                    // with.
                    if (shown(*d)) walked.take(d->rect(), order.size());
                    order.add(d, Layout_Order::Explosion);
                    texts.push_back(d);
                    continue;
                }
                order.add(d, extent_is_own(*o) ? Layout_Order::Threads : Layout_Order::Caller);
            }
        },
        [&](const Layout_Order::Blocks& blocks) {
            for (const auto& b : blocks)
                for (std::size_t j = 0; j < b->size; ++j) {
                    if (b->who(j) != Layout_Order::Caller) continue;
                    MB_Drawable* d = b->at(j);
                    if (!d->build_extent_checked()) return false;
                    if (shown(*d)) callers.take(d->rect(), b->first + j);
                }
            return true;
        });
    extent.merge(walked);
    extent.merge(callers);
    return done;
}

bool export_laid_out_whole(MB_Operation& operation, const char* target, bool explode_text);
bool export_with_trailing_texts(MB_Operation& operation, const char* target, bool explode_text);

// The one line of a road that memory or threads failed, said even when nothing more can be
// had for it: then made in a buffer of its own, the path as it was given.
void show_out_of_memory(const char* format, const char* path) noexcept
{
    try {
        show_formatted(format, path, k_reason_out_of_memory);
        return;
    } catch (const std::bad_alloc&) {
    }
    char line[4400];
    std::snprintf(line, sizeof line, format, path ? path : "", k_reason_out_of_memory);
    show(line);
}

// The one line of an export that memory or threads failed; false.
bool export_out_of_memory(const char* target) noexcept
{
    show_out_of_memory(k_msg_export_failed_because, target);
    return false;
}

}  // namespace

void show_conversion_out_of_memory(const char* source)
{
    show_out_of_memory(k_msg_import_failed_because, source);
}

bool run_import_plugin(const char* source)
{
    Bound_Library library(k_import_library_name);
    const std::string run_error = std::string(k_import_library_name) + " run error!";
    auto entry = reinterpret_cast<import_dwf2006_fn>(library.bind(k_import_entry_name, run_error.c_str()));
    if (!entry) return false;
    int result = 0;
    clear_reason();
    try {
        result = entry(source, 0);
    } catch (...) {
        message_out(k_import_library_name, ": an exception left ", k_import_entry_name, true);
        result = 0;
    }
    if (result != 1) {
        show_failure(k_msg_import_failed, k_msg_import_failed_because, source);
        return false;
    }
    return true;
}

bool run_export_plugin(const char* target, int mode, int version)
{
    Bound_Library library(k_export_library_name);
    const std::string run_error = std::string(k_export_library_name) + " run error !!";
    auto entry = reinterpret_cast<export_acad_file_fn>(library.bind(k_export_entry_name, run_error.c_str()));
    if (!entry) return false;
    int result = 0;
    clear_reason();
    try {
        result = entry(target, mode, version);
    } catch (...) {
        message_out(k_export_library_name, ": an exception left ", k_export_entry_name, true);
        result = 0;
    }
    if (result != 1) {
        show_failure(k_msg_export_failed, k_msg_export_failed_because, target);
        return false;
    }
    return true;
}

std::string road_box_text(const char* text, std::string (*to_host)(const char*))
{
    const Shown_Path* note = t_shown_path;
    if (!text) text = "";
    if (!note || note->text != text) return to_host(text);
    return to_host(note->text.substr(0, note->at).c_str()) + note->typed +
           to_host(note->text.substr(note->at + note->size).c_str());
}

bool convert_drawing(const char* source, const char* target, int unused)
{
    return convert_drawing(source, target, unused, load_explode_text() != 0);
}

namespace {

// The road from the operation on; false after the one message that says why.
bool convert_checked(const char* source, const char* target, bool explode_text, long long source_size);

// The road up to the operation: the source and target checked, false after the one message.
bool convert_unchecked(const char* source, const char* target, bool explode_text);

}  // namespace

bool convert_drawing(const char* source, const char* target, int, bool explode_text)
{
    // Memory or threads that run out on the way are one failure like any other: what was
    // made is let go on the way out, and nothing is written. The kernel says so by its
    // results; the road's own work may still throw.
    try {
        return convert_unchecked(source, target, explode_text);
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    return export_out_of_memory(target);
}

namespace {

bool convert_unchecked(const char* source, const char* target, bool explode_text)
{
    // Only an existing regular file is a source: no folders, no wildcard patterns.
    struct stat source_stat{};
    if (!is_regular_file(source, &source_stat)) {
        const std::string shown = message_path(source);
        const std::string head = std::string(k_msg_file_not_found) + ": ";
        if (shown.empty()) show(k_msg_file_not_found);
        else show_naming(head + shown, head.size(), shown.size(), source);
        return false;
    }
    if (!target || !*target) {
        show_formatted(k_msg_export_failed, "");
        return false;
    }
    if (same_file(source_stat, target)) {
        const std::string head = std::string(k_msg_same_file) + ": ", shown = message_path(target);
        show_naming(head + shown, head.size(), shown.size(), target);
        return false;
    }
    // A device, FIFO, socket or folder is never replaced by a converted file: refused here,
    // before the import, as the export library would refuse it after.
    struct stat target_stat{};
    if (::stat(target, &target_stat) == 0 && !S_ISREG(target_stat.st_mode)) {
        show_formatted(k_msg_export_failed_because, target, k_reason_not_regular);
        return false;
    }
    // A file its owner made read-only is not replaced behind their back, though the folder
    // would let the export rename over it: refused as cp refuses it. Root may write anything,
    // and the check says so for root, which keeps replacing such files.
    if (target_stat.st_mode != 0 && ::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        show_formatted(k_msg_export_failed_because, target, k_reason_permission_denied);
        return false;
    }

    warn_if_fonts_missing();
    return convert_checked(source, target, explode_text, static_cast<long long>(source_stat.st_size));
}

bool convert_checked(const char* source, const char* target, bool explode_text, long long source_size)
{
    keep_fitted_box(nullptr);
    Heap_Warmer warmer(source_size);
    auto operation = std::make_unique<MB_Operation>();
    if (!operation->create_drawing("newfile.vkt")) {
        // Only memory fails a new drawing.
        show_conversion_out_of_memory(source);
        return false;
    }
    // A failed import would export an empty or partial drawing over the target: stop here.
    bool ok = run_import_plugin(source);
    if (ok) {
        if (MB_Drawing* drawing = operation->drawing(); drawing && drawing->temp_block()) {
            // A block the import left open would never reach the block list, and its
            // content would be lost: it is closed here.
            message_out("Import left a block open; it is closed: ", source, "", true);
            drawing->finish_temp_block();
        }
        ok = (export_hand_over() & k_export_reads_trailing)
                 ? export_with_trailing_texts(*operation, target, explode_text)
                 : export_laid_out_whole(*operation, target, explode_text);
    }
    if (g_leave_drawing.load())
        g_left_operation = operation.release();  // still listed in g_operation_list
    else
        operation.reset();
    return ok;
}

// The drawing as an export library that asks for nothing finds it: every entity laid out, the
// view fitted, the exploded texts' chains and hatches in the entity list.
bool export_laid_out_whole(MB_Operation& operation, const char* target, bool explode_text)
{
    MB_Drawing* drawing = operation.drawing();
    if ((drawing && !drawing->build_draw()) || !operation.zoom_all() || (explode_text && explode_texts(&operation) < 0))
        return export_out_of_memory(target);
    return run_export_plugin(target, 0, 23);
}

// The hand-over an export library that reads trailing entities asks for: entities laid out
// as far as their rectangles, and what the texts become made as the export reaches it, after
// the entity list, and let go once written: never all of it at once.
bool export_with_trailing_texts(MB_Operation& operation, const char* target, bool explode_text)
{
    std::vector<MB_Drawable*> texts;
    Shown_Extent extent;
    MB_Drawing* laid_out = operation.drawing();
    if (laid_out && !lay_out_for_export(*laid_out, explode_text, texts, extent)) return export_out_of_memory(target);
    // The view fits what the layout gathered when it fits the entity list the layout walked;
    // otherwise it walks what it fits itself.
    const MB_Draw_Render* view = operation.draw_render();
    const bool gathered =
        laid_out && view && view->drawing() == laid_out && &laid_out->get_active_object_list() == &laid_out->object_list();
    Qe_Rect box;
    const bool fitted = gathered && extent.box(box);
    keep_fitted_box(fitted ? &box : nullptr);
    if (fitted ? !operation.zoom_to(box) : !gathered && !operation.zoom_all()) return export_out_of_memory(target);
    Exploded_Texts exploded;
    if (explode_text && explode_texts(&operation, exploded, texts) < 0) return export_out_of_memory(target);
    MB_Drawing* drawing = operation.drawing();
    if (drawing) drawing->trailing_entities(&exploded);
    const bool ok = run_export_plugin(target, 0, 23);
    if (drawing) drawing->trailing_entities(nullptr);
    return ok;
}

}  // namespace
