#include "kernel/text/shx_library.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "geometry/pt_list.h"
#include "kernel/stream/file_io.h"
#include "kernel/text/font_file_p.h"
#include "platform/path.h"

namespace {

struct Signature {
    const char* text;
    int kind;
};

constexpr Signature k_signatures[] = {
    {"AutoCAD-86 unifont 1.0", MB_Shx_Library::Shx_Unifont},
    {"AutoCAD-86 shapes 1.1", MB_Shx_Library::Shx_Shapes},
    {"AutoCAD-86 shapes 1.0", MB_Shx_Library::Shx_Shapes},
    {"ZOLT-Font 1.0", MB_Shx_Library::Shx_Shapes},
    {"AutoCAD-86 bigfont 1.0", MB_Shx_Library::Shx_Big_Font},
    {"VESPRANE BigFonts  1.0", MB_Shx_Library::Shx_Big_Font},
    {"HURN-Font 1.0", MB_Shx_Library::Shx_Recognised_Only},
};

// Shape bytes a font may hold per byte of its file.
constexpr std::size_t k_bytes_per_file_byte = 16;

// Little-endian reads inside [0, size); false when the value does not lie wholly inside.
bool u16_at(const unsigned char* d, std::size_t size, std::size_t at, unsigned& v)
{
    if (at > size || size - at < 2) return false;
    v = unsigned(d[at]) | unsigned(d[at + 1]) << 8;
    return true;
}

bool u32_at(const unsigned char* d, std::size_t size, std::size_t at, unsigned long& v)
{
    if (at > size || size - at < 4) return false;
    v = (unsigned long)d[at] | (unsigned long)d[at + 1] << 8 | (unsigned long)d[at + 2] << 16 |
        (unsigned long)d[at + 3] << 24;
    return true;
}

// Reads n bytes at offset; false for fewer.
bool read_at(int fd, unsigned long offset, unsigned char* out, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t k = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

int MB_Shx_Library::signature_kind(const unsigned char* bytes, std::size_t n)
{
    if (!bytes || n < std::size_t(k_signature_size)) return Shx_Not_Font;
    std::size_t end = 0;
    while (end < std::size_t(k_signature_size) && static_cast<signed char>(bytes[end]) >= 32) ++end;
    if (end == std::size_t(k_signature_size)) return Shx_Not_Font;
    const std::string text(reinterpret_cast<const char*>(bytes), end);
    for (const Signature& s : k_signatures)
        if (::strcasecmp(text.c_str(), s.text) == 0) return s.kind;
    return Shx_Not_Font;
}

int read_shx_signature(std::FILE* file)
{
    if (!file) return MB_Shx_Library::Shx_Not_Font;
    unsigned char head[MB_Shx_Library::k_signature_size];
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    return MB_Shx_Library::signature_kind(head, n);
}

int get_shx_font_type(const char* file)
{
    if (!file || !*file) return 0;
    std::FILE* f = platform_fopen_regular(mb_font_path(file).c_str());
    if (!f) return 0;
    const int kind = read_shx_signature(f);
    std::fclose(f);
    return kind < 0 ? 0 : kind;
}

MB_Shx_Library::MB_Shx_Library(const char* file)
{
    // A file that cannot be read leaves the library empty; the registry discards it. Memory
    // that runs out fails the library whole, shapes and all: a font missing a shape would be
    // kept for every later text.
    try {
        file_name(file);
        name() = file_name();
        (void)load_shx_file(file);
    } catch (...) {
        release();
        throw;
    }
}

MB_Shx_Library::~MB_Shx_Library()
{
    release();
}

void MB_Shx_Library::release() noexcept
{
    for (std::atomic<Layout_Page*>& slot : m_layout_pages) {
        delete slot.load(std::memory_order_relaxed);
        slot.store(nullptr, std::memory_order_relaxed);
    }
    m_char_list.kill_all();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool MB_Shx_Library::load_shx_file(const char* file)
{
    if (!file || !*file) return false;
    const std::string path = mb_font_path(file);
    // A big font is read from the open file as its shapes are needed; any other font whole.
    {
        std::FILE* f = platform_fopen_regular(path.c_str());
        if (!f) return false;
        struct stat st{};
        const bool big = read_shx_signature(f) == Shx_Big_Font && ::fstat(::fileno(f), &st) == 0 &&
                         S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) <= k_max_font_file_size;
        const int fd = big ? ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0) : -1;
        std::fclose(f);
        if (fd >= 0) {
            const auto size = static_cast<std::size_t>(st.st_size);
            m_byte_budget = size > SIZE_MAX / k_bytes_per_file_byte ? SIZE_MAX : size * k_bytes_per_file_byte;
            if (m_fd >= 0) ::close(m_fd);
            m_fd = fd;
            const bool ok = read_big_font(fd, size);
            if (m_index_read && m_pending.empty() && m_fd >= 0) {
                ::close(m_fd);
                m_fd = -1;
            }
            drop_index();
            return ok;
        }
    }
    std::vector<unsigned char> data;
    if (!mb_read_font_file(path, data)) return false;
    const int kind = signature_kind(data.data(), data.size());
    if (kind == Shx_Not_Font) return false;
    m_byte_budget = data.size() > SIZE_MAX / k_bytes_per_file_byte ? SIZE_MAX : data.size() * k_bytes_per_file_byte;
    bool ok = true;
    switch (kind) {
    case Shx_Shapes: read_shapes_file(data.data(), data.size()); break;
    // A big font that is no regular file is not read: its shapes come from where they lie.
    case Shx_Big_Font: ok = false; break;
    case Shx_Unifont: read_unifont(data.data(), data.size()); break;
    default: break;
    }
    drop_index();
    return ok;
}

Qe_Shx_Char* MB_Shx_Library::add_shape(unsigned long number, const unsigned char* code, std::size_t n,
                                       std::size_t buffer_size)
{
    auto shape = std::make_unique<Qe_Shx_Char>();
    shape->index(number);
    // A shape without its bytes would draw nothing, and stay so: it is memory that failed.
    if (!shape->create_buffer(static_cast<unsigned short>(buffer_size))) throw std::bad_alloc();
    if (n > 0) std::copy(code, code + std::min(n, buffer_size), shape->buffer());
    m_char_list.add_shx_char(shape.get());
    return shape.release();
}

// Offset 28: the entry count; 30: entries of (number, length); then the definitions back to
// back, each a name, a zero byte and the byte code. Shape 0 holds above, below and modes in
// the three bytes before its last.
void MB_Shx_Library::read_shapes_file(const unsigned char* d, std::size_t size)
{
    unsigned n = 0;
    if (!u16_at(d, size, 28, n)) return;
    std::size_t def = 30 + std::size_t(4) * n;
    for (unsigned i = 0; i < n; ++i) {
        unsigned number = 0, length = 0;
        if (!u16_at(d, size, 30 + std::size_t(4) * i, number) || !u16_at(d, size, 32 + std::size_t(4) * i, length))
            return;
        if (def > size || size - def < length) return;
        const unsigned char* bytes = d + def;
        def += length;
        if (number == 0) {
            // Shorter than four bytes holds no font information: the defaults stay.
            if (length >= 4) {
                m_above = bytes[length - 4];
                m_below = bytes[length - 3];
                m_modes = bytes[length - 2];
            }
            continue;
        }
        const unsigned char* zero = std::find(bytes, bytes + length, 0);
        // Without the name's zero byte the definition holds no byte code.
        const std::size_t code = zero == bytes + length ? 0 : std::size_t(bytes + length - zero - 1);
        if (code > m_byte_budget) return;
        m_byte_budget -= code;
        (void)add_shape(number, zero + 1, code, code);
    }
}

// Offset 25: the header value 8; 27: the entry count; 29: the escape-range count, the
// ranges (ignored) and then entries of (number, length, file offset). A definition is a
// name, a zero byte and the byte code; the first one's three bytes after the zero are
// above, below and modes.
bool MB_Shx_Library::read_big_font(int fd, std::size_t size)
{
    // The header and the index (at most 31 + 4 · 65,535 + 8 · 65,535 bytes): what lies past
    // the file's end is not there.
    unsigned char start[31];
    const std::size_t start_size = std::min<std::size_t>(size, sizeof start);
    if (!read_at(fd, 0, start, start_size)) return false;
    unsigned header = 0, n = 0, ranges = 0;
    if (!u16_at(start, start_size, 25, header) || header != 8) return false;
    if (!u16_at(start, start_size, 27, n) || !u16_at(start, start_size, 29, ranges)) return true;
    const std::size_t index = 31 + std::size_t(4) * ranges;
    const std::size_t index_end = std::min(size, index + std::size_t(8) * n);
    const std::size_t entries = index_end > index ? index_end - index : 0;
    m_pending.clear();
    m_pending_sorted = true;
    m_pending_by_number.clear();
    m_index_read = true;
    // The first definition now, for the font's information; the rest of the index when a shape
    // of the font is first looked up or the whole list taken.
    for (unsigned i = 0; i < n; ++i) {
        const std::size_t at = std::size_t(8) * i;
        unsigned char entry[8];
        unsigned number = 0, length = 0;
        unsigned long offset = 0;
        if (at > entries || entries - at < sizeof entry || !read_at(fd, index + at, entry, sizeof entry)) break;
        (void)u16_at(entry, sizeof entry, 0, number);
        (void)u16_at(entry, sizeof entry, 2, length);
        (void)u32_at(entry, sizeof entry, 4, offset);
        if (length == 0) continue;
        // A definition past the end of the file ends reading, as the end of the file does.
        if (offset > size || size - offset < length) break;
        if (length > m_byte_budget) break;
        m_byte_budget -= length;
        const bool made = add_big_font_shape(number, offset, length, true) != nullptr;
        m_index_rest = {index, entries, size, n, i + 1};
        m_index_read = false;
        // Without its first shape only the rest tells whether the font has any.
        if (!made) read_index_rest();
        break;
    }
    return true;
}

void MB_Shx_Library::read_index_rest()
{
    if (m_index_read) return;
    drop_index();
    // Marked read only once it is: an index that memory failed is read again next time, never
    // kept short of the shapes it lists.
    read_pending_shapes();
    m_index_read = true;
    if (m_pending.empty() && m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void MB_Shx_Library::read_pending_shapes()
{
    const Index_Rest rest = m_index_rest;
    const std::size_t skipped = std::size_t(8) * rest.next;
    const std::size_t entries = rest.bytes > skipped ? rest.bytes - skipped : 0;
    // The index is read into the room of the waiting shapes, each entry of 8 bytes becoming one
    // of them in place, and is searched where it lies when its numbers come in order, as fonts
    // have them.
    static_assert(sizeof(Pending_Shape) == 8);
    // The entries lie within the file: room that cannot be had for them is memory that ran out
    // (std::bad_alloc), and the index is read again whole by the next lookup, from the budget
    // it started with.
    const std::size_t budget_before = m_byte_budget;
    try {
        read_pending_entries(rest, entries);
    } catch (...) {
        m_pending.clear();
        m_pending_by_number.clear();
        m_byte_budget = budget_before;
        throw;
    }
}

void MB_Shx_Library::read_pending_entries(const Index_Rest& rest, std::size_t entries)
{
    const std::size_t skipped = std::size_t(8) * rest.next;
    m_pending.resize(entries / 8 + 1);
    // Read and written in the loop through locals: the entries' bytes are read as characters,
    // which could be any member.
    Pending_Shape* const room = m_pending.data();
    const auto* d = reinterpret_cast<const unsigned char*>(room);
    if (!read_at(m_fd, rest.at + skipped, reinterpret_cast<unsigned char*>(room), entries)) {
        m_pending.clear();
        return;
    }
    const std::size_t size = rest.file_size;
    std::size_t kept = 0, budget = m_byte_budget;
    bool sorted = true;
    for (unsigned i = 0; i < rest.count - rest.next; ++i) {
        const std::size_t at = std::size_t(8) * i;
        unsigned number = 0, length = 0;
        unsigned long offset = 0;
        if (!u16_at(d, entries, at, number) || !u16_at(d, entries, at + 2, length) ||
            !u32_at(d, entries, at + 4, offset))
            break;
        if (length == 0) continue;
        // A definition past the end of the file ends reading, as the end of the file does.
        if (offset > size || size - offset < length) break;
        if (length > budget) break;
        budget -= length;
        if (number < 256) {
            m_byte_budget = budget;
            (void)add_big_font_shape(number, offset, length, false);
            continue;
        }
        // Entry i is read: the kept ones are at or before it.
        if (kept > 0 && number < room[kept - 1].number) sorted = false;
        room[kept++] = {static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(length),
                        static_cast<std::uint32_t>(offset)};
    }
    m_byte_budget = budget;
    m_pending_sorted = sorted;
    m_pending.resize(kept);
    // Only a font that does not list its numbers in order is given an index to search.
    if (!m_pending_sorted) {
        m_pending_by_number.resize(m_pending.size());
        for (std::size_t i = 0; i < m_pending.size(); ++i) m_pending_by_number[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(
            m_pending_by_number.begin(), m_pending_by_number.end(),
            [this](std::uint32_t a, std::uint32_t b) { return m_pending[a].number < m_pending[b].number; });
    }
}

// A definition is a name, a zero byte and the byte code; the first one's three bytes after
// the zero are above, below and modes.
Qe_Shx_Char* MB_Shx_Library::add_big_font_shape(unsigned long number, unsigned long offset, unsigned length,
                                                bool first)
{
    std::vector<unsigned char> bytes(length);
    if (!read_at(m_fd, offset, bytes.data(), length)) return nullptr;
    const unsigned char* zero = std::find(bytes.data(), bytes.data() + length, 0);
    const std::size_t code = zero == bytes.data() + length ? 0 : std::size_t(bytes.data() + length - zero - 1);
    if (first && code >= 3) {
        m_above = zero[1];
        m_below = zero[2];
        m_modes = zero[3];
    }
    // The buffer keeps the definition's length; what follows the code is zero.
    return add_shape(number, code ? zero + 1 : nullptr, code, length);
}

Qe_Shx_Char* MB_Shx_Library::make_pending_shape(std::size_t i)
{
    Pending_Shape& p = m_pending[i];
    // A made shape keeps no length: it is made once.
    const unsigned length = p.length;
    if (length == 0) return nullptr;
    // Marked made only once it is: a shape that memory failed is read again next time.
    Qe_Shx_Char* made = add_big_font_shape(p.number, p.offset, length, false);
    p.length = 0;
    return made;
}

void MB_Shx_Library::make_pending_shapes()
{
    read_index_rest();
    if (m_pending.empty()) return;
    for (std::size_t i = 0; i < m_pending.size(); ++i) (void)make_pending_shape(i);
    m_pending.clear();
    m_pending_by_number.clear();
    m_pending_sorted = true;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    drop_index();
}

// Offset 25: the shape count (not used); 29: the length m of the font information (a name,
// a zero, above, below, modes and three more bytes); then records of (number, length L,
// one unused byte, L - 1 bytes of byte code) up to a record with L = 0 or the end of the file.
void MB_Shx_Library::read_unifont(const unsigned char* d, std::size_t size)
{
    unsigned m = 0;
    if (!u16_at(d, size, 29, m)) return;
    if (31 > size || size - 31 < m) return;
    if (m >= 6) {
        m_above = d[31 + m - 6];
        m_below = d[31 + m - 5];
        m_modes = d[31 + m - 4];
    }
    std::size_t at = 31 + std::size_t(m);
    for (;;) {
        unsigned number = 0, length = 0;
        if (!u16_at(d, size, at, number) || !u16_at(d, size, at + 2, length)) return;
        if (length == 0) return;
        const std::size_t code = length - 1;
        const std::size_t start = at + 5;
        if (start > size || size - start < code) return;
        if (code > m_byte_budget) return;
        m_byte_budget -= code;
        (void)add_shape(number, d + start, code, code);
        at = start + code;
    }
}

void MB_Shx_Library::drop_index()
{
    m_index_valid = false;
    // A glyph found without the lock would be one of the shapes as they were.
    forget_layout_glyphs();
}

void MB_Shx_Library::build_index()
{
    m_index.clear();
    forget_layout_glyphs();
    m_decoded.clear();
    for (Qe_Shx_Char* c = m_char_list.head(); c; c = c->next()) m_index.emplace(c->index(), c);
    m_index_valid = true;
}

Qe_Shx_Char* MB_Shx_Library::find_shape(unsigned long code)
{
    read_index_rest();
    if (!m_index_valid) build_index();
    if (const auto it = m_index.find(code); it != m_index.end()) return it->second;
    // The first of the number in the file; made once: a definition that cannot be read
    // stays without a shape.
    std::size_t at = m_pending.size();
    if (m_pending_sorted) {
        const auto pending = std::lower_bound(m_pending.begin(), m_pending.end(), code,
                                              [](const Pending_Shape& p, unsigned long c) { return p.number < c; });
        at = static_cast<std::size_t>(pending - m_pending.begin());
    } else {
        const auto pending =
            std::lower_bound(m_pending_by_number.begin(), m_pending_by_number.end(), code,
                             [this](std::uint32_t i, unsigned long c) { return m_pending[i].number < c; });
        if (pending != m_pending_by_number.end()) at = *pending;
    }
    if (at == m_pending.size() || m_pending[at].number != code) return nullptr;
    Qe_Shx_Char* made = make_pending_shape(at);
    // A shape made but not indexed is found again by the index rebuilt from the shapes.
    if (made) {
        try {
            m_index.emplace(code, made);
        } catch (...) {
            m_index_valid = false;
            throw;
        }
    }
    return made;
}

double MB_Shx_Library::height() const
{
    return m_above != 0 ? m_above : m_below;
}

const MB_Shx_Library::Decoded* MB_Shx_Library::decoded(unsigned long code)
{
    // The index first: rebuilt after a change of the shapes, it drops what was decoded.
    Qe_Shx_Char* shape = find_shape(code);
    if (!shape) return nullptr;
    if (const auto it = m_decoded.find(code); it != m_decoded.end()) return &it->second;
    Decoded made;
    MB_Owned_Pt_Lists strokes;
    shape->add_shx_char_to_list(strokes.lists, made.advance, m_char_list);
    for (Qe_Void_Node* n = strokes.lists.head(); n; n = n->next()) {
        std::vector<Qe_Pt>& kept = made.strokes.emplace_back();
        for (const Qe_Pt_Node* p = static_cast<Qe_Pt_List*>(n->entity())->head(); p; p = p->next()) kept.push_back(*p);
    }
    return &m_decoded.emplace(code, std::move(made)).first->second;
}

const MB_Shx_Library::Decoded* MB_Shx_Library::decoded_for_layout(unsigned long code)
{
    const bool paged = code < 65536;
    if (paged)
        if (const Layout_Page* page = m_layout_pages[code / k_layout_page].load(std::memory_order_acquire))
            if (const Decoded* glyph = page->glyphs[code % k_layout_page].load(std::memory_order_acquire))
                return glyph;
    const std::lock_guard lock(m_layout_mutex);
    const Decoded* glyph = decoded(code);
    if (!glyph || !paged) return glyph;
    std::atomic<Layout_Page*>& slot = m_layout_pages[code / k_layout_page];
    Layout_Page* page = slot.load(std::memory_order_relaxed);
    if (!page) {
        // Without room for the page the glyph is found under the lock next time.
        page = new (std::nothrow) Layout_Page;
        if (!page) return glyph;
        slot.store(page, std::memory_order_release);
    }
    page->glyphs[code % k_layout_page].store(glyph, std::memory_order_release);
    return glyph;
}

void MB_Shx_Library::forget_layout_glyphs()
{
    for (std::atomic<Layout_Page*>& slot : m_layout_pages)
        if (Layout_Page* page = slot.load(std::memory_order_relaxed))
            for (std::atomic<const Decoded*>& glyph : page->glyphs) glyph.store(nullptr, std::memory_order_relaxed);
}

bool MB_Shx_Library::char_2_ptlist(unsigned long code, Qe_Void_List& out, Qe_Pt& pen, double height,
                                   double width_factor, bool vertical)
{
    const Decoded* glyph = decoded_for_layout(code);
    if (!glyph) return false;
    Qe_Void_List strokes;
    for (const std::vector<Qe_Pt>& kept : glyph->strokes) {
        auto* stroke = new Qe_Pt_List;
        for (const Qe_Pt& p : kept) stroke->add_tail(p);
        (void)strokes.add(stroke);
    }
    mb_place_shape_glyph(strokes, glyph->advance, this->height(), out, pen, height, width_factor, vertical);
    return true;
}

bool MB_Shx_Library::char_2_runs(unsigned long code, std::vector<Qe_Pt>& points, std::vector<mb_ulong>& counts,
                                 Qe_Pt& pen, double height, double width_factor, bool vertical)
{
    const Decoded* glyph = decoded_for_layout(code);
    if (!glyph) return false;
    const Qe_Tran place = mb_shape_glyph_place(this->height(), pen, height, width_factor);
    for (const std::vector<Qe_Pt>& kept : glyph->strokes) {
        if (kept.empty()) continue;
        for (const Qe_Pt& p : kept) points.push_back(p * place);
        counts.push_back(static_cast<mb_ulong>(kept.size()));
    }
    mb_shape_glyph_advance(pen, glyph->advance, place, !glyph->strokes.empty(), height, width_factor, vertical);
    return true;
}

MB_Result MB_Shx_Library::serialize(MB_File_IO& file)
{
    return file.write(static_cast<unsigned char>('f'));
}

MB_Result MB_Shx_Library::sync(MB_File_IO&)
{
    return MB_Result::Success;
}
