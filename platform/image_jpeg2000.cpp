// JPEG 2000 through Debian's OpenJPEG: JP2 files and bare codestreams (either type reads
// either form), read with one, two (grey, opacity), three or four (red, green, blue, opacity)
// components of any precision and subsampling, a JP2 palette's columns taking the place of
// the component they index; written losslessly (the reversible wavelet, one layer) with three or four
// components of 8 bits. (PGX, the conformance files' format, is our own code: image_pgx.cpp.)

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes_p.h"
#include "platform/image_codecs_p.h"

namespace platform {
namespace {

// The library's own memory for a decoded image: one 32-bit word per sample.
constexpr unsigned long long max_sample_bytes = max_image_bytes;
// The pixels a byte of a file may claim past free_pixels: pictures with content take far more
// than a byte per 4096 pixels (a lossless line drawing about one per 16), while a code-block
// without content costs a bit or two of its packet's header, so a file of a few hundred bytes
// could claim a plain picture of any size.
constexpr unsigned long long pixels_per_byte = 4096;

struct Memory {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    Bytes_Out* out = nullptr;
};

OPJ_SIZE_T read_fn(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* m = static_cast<Memory*>(user);
    if (m->at >= m->size) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t k = std::min<std::size_t>(n, m->size - m->at);
    std::memcpy(buffer, m->data + m->at, k);
    m->at += k;
    return k;
}
OPJ_OFF_T skip_fn(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<Memory*>(user);
    const std::size_t limit = m->out ? SIZE_MAX / 2 : m->size;
    if (n < 0 || static_cast<std::size_t>(n) > limit - m->at) return -1;
    m->at += static_cast<std::size_t>(n);
    if (m->out && m->at > m->out->size()) m->out->resize(m->at, 0);
    return n;
}
OPJ_BOOL seek_fn(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<Memory*>(user);
    const std::size_t limit = m->out ? m->out->size() : m->size;
    if (n < 0 || static_cast<std::size_t>(n) > limit) return OPJ_FALSE;
    m->at = static_cast<std::size_t>(n);
    return OPJ_TRUE;
}
OPJ_SIZE_T write_fn(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* m = static_cast<Memory*>(user);
    if (m->at + n > m->out->size()) m->out->resize(m->at + n);
    std::memcpy(m->out->data() + m->at, buffer, n);
    m->at += n;
    return n;
}

void quiet(const char*, void*) {}

// OpenJPEG says only in words that its memory ran out ("Not enough memory ...", and "Size of
// tile data exceeds system limits" when a tile's samples cannot be had); the flag at user is
// set when it does.
void note_memory(const char* message, void* user)
{
    if (message && user && (std::strstr(message, "memory") || std::strstr(message, "system limits")))
        *static_cast<bool*>(user) = true;
}

struct Codec_Closer {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct Stream_Closer {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct Image_Closer {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

opj_stream_t* memory_stream(Memory& m, bool input)
{
    opj_stream_t* s = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
    if (!s) return nullptr;
    opj_stream_set_user_data(s, &m, nullptr);
    if (input) {
        opj_stream_set_user_data_length(s, m.size);
        opj_stream_set_read_function(s, read_fn);
    } else {
        opj_stream_set_write_function(s, write_fn);
    }
    opj_stream_set_skip_function(s, skip_fn);
    opj_stream_set_seek_function(s, seek_fn);
    return s;
}

std::uint8_t sample8(const opj_image_comp_t& c, std::size_t i)
{
    long long v = c.data[i];
    if (c.sgnd) v += 1LL << (c.prec - 1);
    const long long max = (1LL << c.prec) - 1;
    v = std::clamp(v, 0LL, max);
    return static_cast<std::uint8_t>(max == 255 ? v : (v * 255 + max / 2) / max);
}

// The form the bytes hold: a JP2 file starts with its signature box, a bare codestream with
// its start and size markers. Files of either form go by either name (".j2k" is type 11).
OPJ_CODEC_FORMAT form_of(const std::uint8_t* data, std::size_t size, OPJ_CODEC_FORMAT named)
{
    static constexpr std::uint8_t signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    static constexpr std::uint8_t markers[] = {0xFF, 0x4F, 0xFF, 0x51};
    if (size >= sizeof signature && std::memcmp(data, signature, sizeof signature) == 0) return OPJ_CODEC_JP2;
    if (size >= sizeof markers && std::memcmp(data, markers, sizeof markers) == 0) return OPJ_CODEC_J2K;
    return named;
}

// The body of the first box of `type` between at and end of a JP2 file.
bool find_box(const std::uint8_t* data, std::size_t at, std::size_t end, const char* type, std::size_t& body,
              std::size_t& body_end)
{
    while (end - at >= 8) {
        std::uint64_t length = be32(data + at);
        std::size_t head = 8;
        if (length == 1) {
            if (end - at < 16) return false;
            length = (std::uint64_t{be32(data + at + 8)} << 32) | be32(data + at + 12);
            head = 16;
        } else if (length == 0) {
            length = end - at;  // to the end
        }
        if (length < head || length > end - at) return false;
        if (std::memcmp(data + at + 4, type, 4) == 0) {
            body = at + head, body_end = at + static_cast<std::size_t>(length);
            return true;
        }
        at += static_cast<std::size_t>(length);
    }
    return false;
}

// The columns of a JP2 file's palette (its pclr box in the header box), 0 without one: the
// library makes each column a component of its own once the samples are decoded.
unsigned palette_columns(const std::uint8_t* data, std::size_t size)
{
    std::size_t header = 0, header_end = 0, pclr = 0, pclr_end = 0;
    if (!find_box(data, 0, size, "jp2h", header, header_end) || !find_box(data, header, header_end, "pclr", pclr, pclr_end))
        return 0;
    return pclr_end - pclr >= 3 ? data[pclr + 2] : 0;
}

// A coding style of a codestream (COD, or COC for one component): the wavelet's levels, the
// code-blocks' size exponents, each resolution's precinct size exponents and the layers.
struct Coding_Style {
    unsigned levels = 5;
    unsigned xcb = 6, ycb = 6;  // code-blocks of 2^xcb x 2^ycb
    std::uint8_t ppx[33] = {}, ppy[33] = {};
    unsigned layers = 1;
    bool set = false;
};

// The style of SPcod or SPcoc bytes at p (n of them), precincts when Scod says they are given
// (else of 2^15).
bool read_style(const std::uint8_t* p, std::size_t n, bool precincts, Coding_Style& s)
{
    if (n < 5) return false;
    s.levels = std::min<unsigned>(p[0], 32);
    s.xcb = (p[1] & 0x0F) + 2, s.ycb = (p[2] & 0x0F) + 2;
    for (unsigned r = 0; r <= s.levels; ++r) {
        const unsigned v = precincts && 5 + r < n ? p[5 + r] : 0xFF;
        s.ppx[r] = static_cast<std::uint8_t>(v & 0x0F), s.ppy[r] = static_cast<std::uint8_t>(v >> 4);
    }
    s.set = true;
    return true;
}

// The styles of a COD (into cod) or a COC (into coc) marker segment whose body is p, n bytes.
void read_coding_marker(unsigned marker, const std::uint8_t* p, std::size_t n, unsigned components, Coding_Style& cod,
                        std::vector<Coding_Style>& coc)
{
    if (marker == 0xFF52 && n >= 5) {
        const unsigned layers = be16(p + 2);
        if (read_style(p + 5, n - 5, p[0] & 1, cod)) cod.layers = layers;
    } else if (marker == 0xFF53) {
        const std::size_t head = components < 257 ? 1 : 2;
        if (n < head + 1) return;
        const unsigned c = head == 1 ? p[0] : be16(p);
        if (c < coc.size()) (void)read_style(p + head + 1, n - head - 1, p[head] & 1, coc[c]);
    }
}

std::uint64_t ceil_shift(std::uint64_t v, unsigned k)
{
    return k >= 64 ? (v ? 1 : 0) : (v + (std::uint64_t{1} << k) - 1) >> k;
}
// Adds a x b to total; false, leaving it, when the sum would pass max.
bool add_product(std::uint64_t& total, std::uint64_t a, std::uint64_t b, std::uint64_t max)
{
    if (total > max || (b != 0 && a > (max - total) / b)) return false;
    total += a * b;
    return true;
}

std::uint64_t ceil_div(std::uint64_t v, std::uint64_t d)
{
    return (v + d - 1) / d;
}

// What the library sets up for the codestream before it reads a sample: a structure for every
// precinct and code-block of each tile that has a part, and the packets of every layer of every
// precinct, whose headers it walks even where the data has run out. Each fits the bytes when it
// stays within a free allowance and a little for each byte: pictures with content take far
// more than a byte for each code-block and each bit a packet's header takes, while a hundred
// bytes may ask for precincts of one sample and code-blocks of one sample each, millions of
// them (a second and a gigabyte for the library), or for thousands of layers of packets. The
// tiles each take a part of their own, of a start-of-tile marker segment and a start of data
// (14 bytes at least): a few hundred bytes that declare tens of thousands would cost some
// kilobytes each. Bytes whose markers cannot be found are left to the library.
bool setup_fits_bytes(const std::uint8_t* data, std::size_t size, OPJ_CODEC_FORMAT format)
{
    std::size_t cs = 0, cs_end = size;
    if (format == OPJ_CODEC_JP2 && !find_box(data, 0, size, "jp2c", cs, cs_end)) return true;
    // SOC, then SIZ: its length, capabilities, the image's and the tiles' sizes and offsets.
    if (cs_end - cs < 2 + 2 + 2 + 2 + 8 * 4 || be16(data + cs) != 0xFF4F || be16(data + cs + 2) != 0xFF51) return true;
    const std::uint8_t* siz = data + cs + 6;
    const std::uint64_t xsiz = be32(siz + 2), ysiz = be32(siz + 6), xosiz = be32(siz + 10), yosiz = be32(siz + 14);
    const std::uint64_t xtsiz = be32(siz + 18), ytsiz = be32(siz + 22), xtosiz = be32(siz + 26), ytosiz = be32(siz + 30);
    if (xtsiz == 0 || ytsiz == 0 || xtosiz >= xsiz || ytosiz >= ysiz) return true;
    const std::uint64_t across = (xsiz - xtosiz + xtsiz - 1) / xtsiz, down = (ysiz - ytosiz + ytsiz - 1) / ytsiz;
    constexpr std::uint64_t least_tile_part = 14;
    if (across * down > std::max<std::uint64_t>(1, (cs_end - cs) / least_tile_part)) return false;

    const std::size_t lsiz = be16(data + cs + 4);
    if (cs_end - cs < 6 + 36 || lsiz < 38 || lsiz > cs_end - cs - 4) return true;
    const unsigned components = be16(siz + 34);
    // The decoder takes at most four; the library refuses more before it sets up a tile.
    if (components == 0 || components > 4 || 38 + 3 * std::size_t{components} > lsiz) return true;
    std::uint64_t dx[4], dy[4];
    for (unsigned c = 0; c < components; ++c) {
        dx[c] = siz[36 + 3 * c + 1], dy[c] = siz[36 + 3 * c + 2];
        if (dx[c] == 0 || dy[c] == 0) return true;
    }
    // The main header's styles, then each tile's first part's.
    Coding_Style main_cod;
    std::vector<Coding_Style> main_coc(components);
    std::size_t at = cs + 4 + lsiz;
    while (cs_end - at >= 4 && be16(data + at) != 0xFF90) {
        const std::size_t n = be16(data + at + 2);
        if (n < 2 || n > cs_end - at - 2) return true;
        read_coding_marker(be16(data + at), data + at + 4, n - 2, components, main_cod, main_coc);
        at += 2 + n;
    }
    const std::uint64_t free_count = 1 << 16;
    const std::uint64_t max_structures = free_count + 4 * std::uint64_t{size}, max_packets = free_count + 8 * std::uint64_t{size};
    std::uint64_t structures = 0, packets = 0;
    std::vector<bool> counted(static_cast<std::size_t>(across * down), false);
    while (cs_end - at >= 12 && be16(data + at) == 0xFF90) {
        const unsigned tile = be16(data + at + 4);
        const std::uint64_t psot = be32(data + at + 6);
        const std::size_t end = psot == 0 || psot > cs_end - at ? cs_end : at + static_cast<std::size_t>(psot);
        Coding_Style cod;
        std::vector<Coding_Style> coc(components);
        for (std::size_t m = at + 12; m <= end && end - m >= 4 && be16(data + m) != 0xFF93;) {
            const std::size_t n = be16(data + m + 2);
            if (n < 2 || n > end - m - 2) break;
            read_coding_marker(be16(data + m), data + m + 4, n - 2, components, cod, coc);
            m += 2 + n;
        }
        at = end > at ? end : cs_end;
        if (tile >= counted.size() || counted[tile]) continue;
        counted[tile] = true;
        const std::uint64_t p = tile % across, q = tile / across;
        const std::uint64_t tx0 = std::max(xtosiz + p * xtsiz, xosiz), tx1 = std::min(xtosiz + (p + 1) * xtsiz, xsiz);
        const std::uint64_t ty0 = std::max(ytosiz + q * ytsiz, yosiz), ty1 = std::min(ytosiz + (q + 1) * ytsiz, ysiz);
        if (tx1 <= tx0 || ty1 <= ty0) continue;
        for (unsigned c = 0; c < components; ++c) {
            const Coding_Style& s = coc[c].set ? coc[c] : cod.set ? cod : main_coc[c].set ? main_coc[c] : main_cod;
            const unsigned layers = cod.set ? cod.layers : main_cod.layers;
            const std::uint64_t cx0 = ceil_div(tx0, dx[c]), cx1 = ceil_div(tx1, dx[c]);
            const std::uint64_t cy0 = ceil_div(ty0, dy[c]), cy1 = ceil_div(ty1, dy[c]);
            for (unsigned r = 0; r <= s.levels; ++r) {
                const unsigned down_by = s.levels - r;
                const std::uint64_t rx0 = ceil_shift(cx0, down_by), rx1 = ceil_shift(cx1, down_by);
                const std::uint64_t ry0 = ceil_shift(cy0, down_by), ry1 = ceil_shift(cy1, down_by);
                if (rx1 <= rx0 || ry1 <= ry0) continue;
                std::uint64_t precincts = 0, blocks = 0;
                if (!add_product(precincts, ceil_shift(rx1, s.ppx[r]) - (rx0 >> s.ppx[r]),
                                 ceil_shift(ry1, s.ppy[r]) - (ry0 >> s.ppy[r]), max_structures))
                    return false;
                // A band's code-blocks lie within its precincts, of half their size above the
                // lowest resolution.
                const unsigned half = r > 0 ? 1 : 0;
                const unsigned cbw = std::min(s.xcb, s.ppx[r] > half ? s.ppx[r] - half : 0u);
                const unsigned cbh = std::min(s.ycb, s.ppy[r] > half ? s.ppy[r] - half : 0u);
                const std::uint64_t bw = (rx1 - rx0 + half) >> half, bh = (ry1 - ry0 + half) >> half;
                if (!add_product(blocks, ceil_shift(bw, cbw), ceil_shift(bh, cbh), max_structures)) return false;
                if (!add_product(structures, 1, precincts, max_structures) ||
                    !add_product(structures, r > 0 ? 3 : 1, std::max(precincts, blocks), max_structures) ||
                    !add_product(packets, precincts, std::max(1u, layers), max_packets))
                    return false;
            }
        }
    }
    return true;
}

bool decode_j2(const std::uint8_t* data, std::size_t size, OPJ_CODEC_FORMAT named, Decoded_Image& out)
{
    out.clear();
    if (!data || size < 12) return false;
    const OPJ_CODEC_FORMAT format = form_of(data, size, named);
    // A palette of more columns than a pixel has channels cannot be shown.
    const unsigned columns = format == OPJ_CODEC_JP2 ? palette_columns(data, size) : 0;
    if (columns > 4) return false;
    if (!setup_fits_bytes(data, size, format)) {
        out.refusal = Refusal::over_limit;
        return false;
    }
    Memory m{data, size};
    std::unique_ptr<opj_codec_t, Codec_Closer> codec(opj_create_decompress(format));
    std::unique_ptr<opj_stream_t, Stream_Closer> stream(memory_stream(m, true));
    // Neither can fail but for memory.
    if (!codec || !stream) {
        out.refusal = Refusal::no_memory;
        return false;
    }
    bool out_of_memory = false;
    opj_set_error_handler(codec.get(), note_memory, &out_of_memory);
    opj_set_warning_handler(codec.get(), quiet, nullptr);
    opj_set_info_handler(codec.get(), quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    // Nor can the set-up with the default parameters.
    if (!opj_setup_decoder(codec.get(), &params)) {
        out.refusal = Refusal::no_memory;
        return false;
    }
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
    opj_image_t* raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw)) {
        if (out_of_memory) out.refusal = Refusal::no_memory;
        return false;
    }
    std::unique_ptr<opj_image_t, Image_Closer> image(raw);
    const long long w = static_cast<long long>(image->x1) - image->x0, h = static_cast<long long>(image->y1) - image->y0;
    const unsigned n = image->numcomps;
    if (w <= 0 || h <= 0 || n == 0 || n > 4) return false;
    for (unsigned c = 0; c < n; ++c)
        if (image->comps[c].prec == 0 || image->comps[c].prec > 31) return false;
    // The pixels are checked before the library takes memory for its samples (a palette's
    // columns beside the components they come from).
    const auto pixels = static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h);
    if (pixels * (n + columns) * 4 > max_sample_bytes) {
        out.refusal = Refusal::over_limit;
        return false;
    }
    // The library's samples (one 32-bit value per pixel and component) count against the
    // budget beside the pixels.
    out.max_claim = std::min(out.max_claim, pixels_by_bytes(size, pixels_per_byte));
    if (!out.allocate(w, h, pixels * (n + columns))) return false;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) {
        out.clear();
        // Memory that ran out is said as such: the image is not one that cannot be decoded.
        if (out_of_memory) out.refusal = Refusal::no_memory;
        return false;
    }
    // A palette has replaced the components by its columns, of their own precision.
    const unsigned shown = image->numcomps;
    bool usable = shown >= 1 && shown <= 4;
    for (unsigned c = 0; usable && c < shown; ++c) {
        const opj_image_comp_t& k = image->comps[c];
        usable = k.data && k.dx != 0 && k.dy != 0 && k.w != 0 && k.h != 0 && k.prec >= 1 && k.prec <= 31;
    }
    if (!usable) {
        out.clear();
        return false;
    }
    out.alpha = shown == 2 || shown == 4;
    const bool grey = shown <= 2;
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* q = out.row(y);
        for (int x = 0; x < out.width; ++x, q += 4) {
            std::uint8_t v[4] = {0, 0, 0, 0xFF};
            for (unsigned c = 0; c < shown; ++c) {
                const opj_image_comp_t& k = image->comps[c];
                // A subsampled component covers dx x dy pixels with each sample.
                const std::size_t sx = std::min<std::size_t>(static_cast<std::size_t>(x) / k.dx, k.w - 1);
                const std::size_t sy = std::min<std::size_t>(static_cast<std::size_t>(y) / k.dy, k.h - 1);
                v[c] = sample8(k, sy * k.w + sx);
            }
            if (grey) {
                q[0] = q[1] = q[2] = v[0];
                q[3] = shown == 2 ? v[1] : 0xFF;
            } else {
                q[2] = v[0], q[1] = v[1], q[0] = v[2], q[3] = shown == 4 ? v[3] : 0xFF;
            }
        }
    }
    return true;
}

bool encode_j2(const Image_View& view, OPJ_CODEC_FORMAT format, Bytes_Out& out)
{
    if (view.width <= 0 || view.height <= 0) return false;
    const unsigned n = view.alpha ? 4 : 3;
    opj_image_cmptparm_t parts[4];
    std::memset(parts, 0, sizeof parts);
    for (unsigned c = 0; c < n; ++c) {
        parts[c].dx = parts[c].dy = 1;
        parts[c].w = static_cast<OPJ_UINT32>(view.width);
        parts[c].h = static_cast<OPJ_UINT32>(view.height);
        parts[c].prec = 8;
        parts[c].sgnd = 0;
    }
    std::unique_ptr<opj_image_t, Image_Closer> image(opj_image_create(n, parts, OPJ_CLRSPC_SRGB));
    if (!image) return false;
    image->x1 = static_cast<OPJ_UINT32>(view.width);
    image->y1 = static_cast<OPJ_UINT32>(view.height);
    if (n == 4) image->comps[3].alpha = 1;
    for (int y = 0; y < view.height; ++y) {
        const std::uint8_t* p = view.row(y);
        for (int x = 0; x < view.width; ++x, p += 4) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(view.width) + static_cast<std::size_t>(x);
            image->comps[0].data[i] = p[2], image->comps[1].data[i] = p[1], image->comps[2].data[i] = p[0];
            if (n == 4) image->comps[3].data[i] = p[3];
        }
    }
    std::unique_ptr<opj_codec_t, Codec_Closer> codec(opj_create_compress(format));
    if (!codec) return false;
    opj_set_error_handler(codec.get(), quiet, nullptr);
    opj_set_warning_handler(codec.get(), quiet, nullptr);
    opj_set_info_handler(codec.get(), quiet, nullptr);
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0;  // lossless
    params.cp_disto_alloc = 1;
    params.irreversible = 0;
    params.tcp_mct = 1;
    // Fewer resolutions than the default where the image is too small for them.
    int levels = 1;
    while (levels < 6 && (view.width >> levels) > 0 && (view.height >> levels) > 0) ++levels;
    params.numresolution = levels;
    // A plain picture codes in a few hundred bytes: its comment carries the bytes its pixels
    // need to be read back (a few kilobytes at most, a byte per 4096 pixels), also below the
    // free pixels, which a drawing's pictures share.
    const unsigned long long pixels = static_cast<unsigned long long>(view.width) * static_cast<unsigned long long>(view.height);
    std::string comment;
    if (pixels >= pixels_per_byte) {
        comment.assign(std::min<std::size_t>(65000, pixels / pixels_per_byte + 64), ' ');
        params.cp_comment = comment.data();
    }
    if (!opj_setup_encoder(codec.get(), &params, image.get())) return false;
    out.clear();
    Memory m;
    m.out = &out;
    std::unique_ptr<opj_stream_t, Stream_Closer> stream(memory_stream(m, false));
    if (!stream) return false;
    return opj_start_compress(codec.get(), image.get(), stream.get()) && opj_encode(codec.get(), stream.get()) &&
           opj_end_compress(codec.get(), stream.get());
}

}  // namespace

bool decode_jp2(const std::uint8_t* data, std::size_t size, Decoded_Image& out)
{
    return decode_j2(data, size, OPJ_CODEC_JP2, out);
}
bool decode_j2k(const std::uint8_t* data, std::size_t size, Decoded_Image& out)
{
    return decode_j2(data, size, OPJ_CODEC_J2K, out);
}
bool encode_jp2(const Image_View& image, Bytes_Out& out)
{
    return encode_j2(image, OPJ_CODEC_JP2, out);
}
bool encode_j2k(const Image_View& image, Bytes_Out& out)
{
    return encode_j2(image, OPJ_CODEC_J2K, out);
}

}  // namespace platform
