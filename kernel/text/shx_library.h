#pragma once

// Compiled shape fonts (SHX) of the fonts folder: shape fonts, big fonts (double-byte
// character sets) and unifonts, told apart by the signature at the start of the file. The
// file is read once into a list of raw shapes; each character drawn is decoded from its
// shape's byte code by Qe_Shx_Char, then scaled to the text height and placed at the pen.
// Font files are untrusted: every count, length and offset is checked against the file.

#include <cstdint>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "geometry/shx_char.h"
#include "kernel/text/font_library.h"

class DRAKMERE_API MB_Shx_Library : public MB_Font_Library {
public:
    // The kind values of the signatures.
    enum Shx_Kind : int {
        Shx_Not_Font = -1,
        Shx_Shapes = 0,
        Shx_Big_Font = 1,
        Shx_Recognised_Only = 2,
        Shx_Unifont = 3,
    };
    // Bytes of the file that hold the signature.
    static constexpr int k_signature_size = 34;

    MB_Shx_Library() = default;
    // Loads file (a name in the fonts folder); a failed load leaves the library without shapes.
    explicit MB_Shx_Library(const char* file);
    ~MB_Shx_Library() override;

    // Reads the file's shapes. True when the file was recognised, the kind that holds no
    // shapes included; false for a missing or unknown file or a broken big-font header. A
    // truncated or damaged file keeps the shapes read before the damage.
    [[nodiscard]] bool load_shx_file(const char* file);

    // Every shape of the font, in the file's order; a big font's first shape comes first, then
    // its shapes below 256, then those made as they were looked up, then the rest. Taking the list to change
    // it drops the lookup index and the decoded shapes; they are rebuilt on the next lookup.
    Qe_Shx_Char_List& char_list()
    {
        make_pending_shapes();
        drop_index();
        return m_char_list;
    }
    // Whether the font holds a shape, without making a big font's shapes.
    bool has_shapes() const { return m_char_list.head() || !m_pending.empty(); }
    // The first shape with that number, or null.
    Qe_Shx_Char* find_shape(unsigned long code);

    unsigned short above() const { return m_above; }
    unsigned short below() const { return m_below; }
    unsigned short modes() const { return m_modes; }

    FONT_TYPE font_type() const override { return SHX_FONT; }
    // above, or below when above is 0.
    double height() const override;
    // Decodes the shape of code, scales it by height / height() (x also by width_factor) and
    // places it at pen. The pen moves right by the scaled advance, or down 1.2 * height for
    // vertical text; a shape that draws nothing moves it by height * width_factor, or down by
    // height.
    [[nodiscard]] bool char_2_ptlist(unsigned long code, Qe_Void_List& out, Qe_Pt& pen, double height,
                                     double width_factor, bool vertical) override;
    // The same, placed from the decoded glyph straight into the runs.
    [[nodiscard]] bool char_2_runs(unsigned long code, std::vector<Qe_Pt>& points, std::vector<mb_ulong>& counts,
                                   Qe_Pt& pen, double height, double width_factor, bool vertical) override;

    // The byte 'f'.
    MB_Result serialize(MB_File_IO& file) override;
    MB_Result sync(MB_File_IO& file);

    // The kind of the bytes at the start of a file (at least k_signature_size of them).
    static int signature_kind(const unsigned char* bytes, std::size_t n);

private:
    // Frees the shapes, the layout pages and the open file; the library is empty after it.
    void release() noexcept;
    Qe_Shx_Char* add_shape(unsigned long number, const unsigned char* code, std::size_t n, std::size_t buffer_size);
    void read_shapes_file(const unsigned char* data, std::size_t size);
    // The big font of the open file descriptor of that size; the library keeps the file open
    // while shapes wait to be made from it.
    [[nodiscard]] bool read_big_font(int fd, std::size_t size);
    // A big-font shape from its definition in the file (a name, a zero byte and the byte
    // code); null for a definition that cannot be read.
    Qe_Shx_Char* add_big_font_shape(unsigned long number, unsigned long offset, unsigned length, bool first);
    void read_unifont(const unsigned char* data, std::size_t size);
    void build_index();
    // The index and the decoded shapes are made again on the next lookup.
    void drop_index();

    Qe_Shx_Char_List m_char_list;
    unsigned short m_above = 1;
    unsigned short m_below = 1;
    unsigned short m_modes = 0;
    // Shape bytes still allowed: big-font entries may share a definition, so the total is
    // bounded by a multiple of the file size.
    std::size_t m_byte_budget = 0;
    std::unordered_map<unsigned long, Qe_Shx_Char*> m_index;
    bool m_index_valid = false;
    // Each code's strokes and advance as its shape decodes them, in shape units: texts repeat
    // their characters. Dropped with the index.
    struct Decoded {
        std::vector<std::vector<Qe_Pt>> strokes;
        Qe_Pt advance;
    };
    std::unordered_map<unsigned long, Decoded> m_decoded;
    // A big font's shapes of numbers from 256 on, its double-byte characters (thousands of
    // them, where a drawing draws a few), are made from the file when first looked up or when
    // the whole list is taken. Sub-shapes are called by one byte, numbers below 256: those
    // shapes are made with the index, before any other, so that every shape decodes as it did.
    // A big font's numbers and lengths are 16-bit, its offsets 32-bit; a made shape's length
    // is 0.
    struct Pending_Shape {
        std::uint16_t number;
        std::uint16_t length;
        std::uint32_t offset;
    };
    // In the file's order.
    std::vector<Pending_Shape> m_pending;
    // Whether that order is by number, as fonts have it; if not, the indices into m_pending by
    // number, then in the file's order.
    bool m_pending_sorted = true;
    std::vector<std::uint32_t> m_pending_by_number;
    // A big font's index past its first definition is read when a shape of the font is first
    // looked up or the whole list is taken: a drawing whose texts draw none of its characters
    // never reads it. Where the index lies, its size, the file's, its entry count and the first
    // entry not read.
    struct Index_Rest {
        std::size_t at = 0, bytes = 0, file_size = 0;
        unsigned count = 0, next = 0;
    };
    Index_Rest m_index_rest;
    bool m_index_read = true;
    void read_index_rest();
    void read_pending_shapes();
    void read_pending_entries(const Index_Rest& rest, std::size_t entries);
    int m_fd = -1;
    Qe_Shx_Char* make_pending_shape(std::size_t i);
    void make_pending_shapes();
    // The decoded glyph of code, decoded now if it was not yet; null when the font has none.
    const Decoded* decoded(unsigned long code);
    // The same for a text being laid out, while others may be laid out on other threads: the
    // lookup (which may read the file, make shapes and decode) is one thread's at a time; the
    // glyph it gives is not changed or dropped until the shapes are, which no layout does, so
    // its points are placed without the lock. A code below 65536 decoded once is found again
    // without the lock, in pages of 256 codes made as they are first needed: the same
    // characters come text after text, on every thread.
    const Decoded* decoded_for_layout(unsigned long code);
    // Forgets what decoded_for_layout found (the decoded glyphs are dropped); the pages stay
    // until the library goes.
    void forget_layout_glyphs();
    std::mutex m_layout_mutex;
    static constexpr std::size_t k_layout_page = 256;
    struct Layout_Page {
        std::atomic<const Decoded*> glyphs[k_layout_page] = {};
    };
    std::atomic<Layout_Page*> m_layout_pages[65536 / k_layout_page] = {};
};

// The kind of an open file positioned at its start: Shx_Not_Font (-1) or a kind value.
DRAKMERE_API int read_shx_signature(std::FILE* file);
// 0 for a null or empty name, a file of the fonts folder that cannot be opened and an
// unrecognised file; otherwise the file's kind value (shape fonts give 0 as well).
DRAKMERE_API int get_shx_font_type(const char* file);
