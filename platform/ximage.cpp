/*
 * Implements the CxImage image class over a buffer of 32-bit BGRA pixels stored top row first,
 * together with the file and surface helpers it needs. Decoding picks a codec by the requested
 * type or by the bytes' signature and runs it under pixel and work limits. It keeps the original
 * bytes, so encoding back to that type returns them unchanged. Other types go through an encoder
 * table, some of whose entries live in a separately loaded codec part. Drawing, rotation, line
 * drawing and pixel access all work on the same buffer; the editing methods call pixels_changed
 * before altering it, and saving renames a finished temporary file over the target.
 */
#include "platform/ximage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/gdi_p.h"
#include "platform/image_codec_part_p.h"
#include "platform/image_codecs_p.h"
#include "platform/metafile_player_p.h"
#include "platform/path.h"

namespace platform {

// Copies a surface into BGRA bytes, rows in order from y = 0, with alpha set opaque. The size
// check divides instead of multiplying, so w·h·4 cannot overflow; it fails when the pixels would
// pass max_image_bytes.
bool read_surface(const Surface& s, std::vector<std::uint8_t>& pixels)
{
    if (s.width <= 0 || s.height <= 0 || !s.bits) return false;
    const auto w = static_cast<std::size_t>(s.width), h = static_cast<std::size_t>(s.height);
    if (w > max_image_bytes / 4 / h) return false;
    try {
        pixels.assign(w * h * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::uint8_t* p = pixels.data();
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x, p += 4) {
            const COLORREF c = s.get_pixel(x, y);
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
            p[3] = 0xFF;
        }
    }
    return true;
}

namespace {

using Encoder = Image_Encoder;
using Decoder = Image_Decoder;

// Maps an image type to its encoder. Types held by the codec part go through encode_by_part with
// the part's member, other types go to built-in functions, and unknown types get null, which
// Encode treats as a failure.
Encoder encoder_for(DWORD type)
{
    switch (type) {
    case CXIMAGE_FORMAT_BMP: return encode_bmp;
    case CXIMAGE_FORMAT_GIF: return encode_by_part<&Image_Codec_Part::encode_gif>;
    case CXIMAGE_FORMAT_JPG: return encode_by_part<&Image_Codec_Part::encode_jpeg>;
    case CXIMAGE_FORMAT_PNG: return encode_by_part<&Image_Codec_Part::encode_png>;
    case CXIMAGE_FORMAT_ICO: return encode_ico;
    case CXIMAGE_FORMAT_TIF: return encode_by_part<&Image_Codec_Part::encode_tiff>;
    case CXIMAGE_FORMAT_TGA: return encode_tga;
    case CXIMAGE_FORMAT_PCX: return encode_pcx;
    case CXIMAGE_FORMAT_WBMP: return encode_wbmp;
    case CXIMAGE_FORMAT_WMF: return encode_wmf;
    case CXIMAGE_FORMAT_JP2: return encode_by_part<&Image_Codec_Part::encode_jp2>;
    case CXIMAGE_FORMAT_JPC: return encode_by_part<&Image_Codec_Part::encode_j2k>;
    case CXIMAGE_FORMAT_PGX: return encode_pgx;
    case CXIMAGE_FORMAT_PNM: return encode_pnm;
    case CXIMAGE_FORMAT_RAS: return encode_ras;
    default: return nullptr;
    }
}

// Whether the codec part holds the type's encoder.
bool encoded_by_part(DWORD type)
{
    // Must list exactly the types that encoder_for routes through encode_by_part, or Encode would
    // give the wrong reason when such an encoder fails.
    switch (type) {
    case CXIMAGE_FORMAT_PNG:
    case CXIMAGE_FORMAT_JPG:
    case CXIMAGE_FORMAT_GIF:
    case CXIMAGE_FORMAT_TIF:
    case CXIMAGE_FORMAT_JP2:
    case CXIMAGE_FORMAT_JPC: return true;
    default: return false;
    }
}

// The decoding twin of encoder_for; null for an unknown type makes run_decoder fail.
Decoder decoder_for(DWORD type)
{
    switch (type) {
    case CXIMAGE_FORMAT_BMP: return decode_bmp;
    case CXIMAGE_FORMAT_GIF: return decode_by_part<&Image_Codec_Part::decode_gif>;
    case CXIMAGE_FORMAT_JPG: return decode_by_part<&Image_Codec_Part::decode_jpeg>;
    case CXIMAGE_FORMAT_PNG: return decode_by_part<&Image_Codec_Part::decode_png>;
    case CXIMAGE_FORMAT_ICO: return decode_ico;
    case CXIMAGE_FORMAT_TIF: return decode_by_part<&Image_Codec_Part::decode_tiff>;
    case CXIMAGE_FORMAT_TGA: return decode_tga;
    case CXIMAGE_FORMAT_PCX: return decode_pcx;
    case CXIMAGE_FORMAT_WBMP: return decode_wbmp;
    case CXIMAGE_FORMAT_WMF: return decode_metafile;
    case CXIMAGE_FORMAT_JP2: return decode_by_part<&Image_Codec_Part::decode_jp2>;
    case CXIMAGE_FORMAT_JPC: return decode_by_part<&Image_Codec_Part::decode_j2k>;
    case CXIMAGE_FORMAT_PGX: return decode_pgx;
    case CXIMAGE_FORMAT_PNM: return decode_pnm;
    case CXIMAGE_FORMAT_RAS: return decode_ras;
    default: return nullptr;
    }
}

// The type a file's signature names; unknown for none of ours. Targa and WBMP have no
// signature: they are read only when asked for by type.
DWORD sniff_type(const std::uint8_t* p, std::size_t n)
{
    // Each test first checks that n holds the whole signature, so a short buffer is never read
    // past its end. The first match in this order wins.
    auto starts = [&](const char* sig, std::size_t k) { return n >= k && std::memcmp(p, sig, k) == 0; };
    if (starts("BM", 2)) return CXIMAGE_FORMAT_BMP;
    if (starts("GIF8", 4)) return CXIMAGE_FORMAT_GIF;
    if (starts("\xFF\xD8\xFF", 3)) return CXIMAGE_FORMAT_JPG;
    if (starts("\x89PNG", 4)) return CXIMAGE_FORMAT_PNG;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return CXIMAGE_FORMAT_TIF;
    if (starts("\0\0\1\0", 4) || starts("\0\0\2\0", 4)) return CXIMAGE_FORMAT_ICO;
    // PCX is recognised loosely, by its first byte and two small header values, so other data can
    // match it; the checks above take precedence.
    if (n >= 3 && p[0] == 0x0A && p[1] <= 5 && p[2] <= 1) return CXIMAGE_FORMAT_PCX;
    if (metafile_kind(p, n) != Metafile_Kind::none) return CXIMAGE_FORMAT_WMF;
    if (starts("\0\0\0\x0CjP  ", 8)) return CXIMAGE_FORMAT_JP2;
    if (starts("\xFF\x4F\xFF\x51", 4)) return CXIMAGE_FORMAT_JPC;
    if (starts("PG", 2)) return CXIMAGE_FORMAT_PGX;
    if (n >= 2 && p[0] == 'P' && p[1] >= '1' && p[1] <= '6') return CXIMAGE_FORMAT_PNM;
    if (starts("\x59\xA6\x6A\x95", 4)) return CXIMAGE_FORMAT_RAS;
    return CXIMAGE_FORMAT_UNKNOWN;
}

// The permissions a new file gets, as open(2) would give it under the process's umask. The
// umask is read from /proc rather than by setting it, which would race with other threads.
mode_t new_file_mode()
{
    // 022 is the fallback when /proc cannot be read or shows no Umask line. For example, a umask
    // of 027 gives 0640.
    mode_t mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

}  // namespace

// Reads the whole file at the resolved path in 64 KiB chunks. It fails when the file holds more
// than max bytes, on a read error, or when memory runs short. out is replaced, by swap, only on
// success and keeps its contents otherwise.
bool read_file(const char* path, std::size_t max, std::vector<std::uint8_t>& out)
{
    char resolved[4096];
    if (!path || !*path || !platform_resolve_path(path, resolved, sizeof resolved)) return false;
    std::FILE* f = std::fopen(resolved, "rb");
    if (!f) return false;
    bool ok = true;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        if (n == 0) break;
        // Written so that nothing overflows: with max = 100000, a first chunk of 65536 leaves room
        // for 34464, so a second full chunk fails.
        if (n > max || bytes.size() > max - n) {
            ok = false;
            break;
        }
        try {
            bytes.insert(bytes.end(), chunk, chunk + n);
        } catch (const std::bad_alloc&) {
            ok = false;
            break;
        }
    }
    // fread returns 0 both at end of file and on error, so the error flag decides which it was.
    ok = ok && !std::ferror(f);
    std::fclose(f);
    if (ok) out.swap(bytes);
    return ok;
}

// Writes bytes to a temporary file created with mkstemp beside the target, then renames it over
// the target. A reader therefore sees either the old file or the complete new one. The temporary
// file is removed on any failure.
bool write_file_atomically(const char* path, const std::vector<std::uint8_t>& bytes)
{
    char resolved[4096];
    if (!platform_resolve_path(path, resolved, sizeof resolved)) return false;
    const std::string target = resolved;
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat st {};
    // mkstemp creates the file with 0600, so the file takes the permission bits of the file it
    // replaces, or those a new file would get under the umask.
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : new_file_mode();
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A short write is continued from where it stopped; a write returning zero or an error
        // ends the loop as a failure.
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // A failing close also fails the save, and the rename happens only after the close.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace platform

using namespace platform;

CxImage::CxImage(DWORD image_type) : m_type(image_type) {}

// A decoding failure is not reported here: it is recorded in m_decoded, and the image stays
// without pixels.
CxImage::CxImage(const BYTE* buffer, DWORD size, DWORD image_type) : m_type(image_type)
{
    (void)Decode(buffer, size, image_type);
}

CxImage::CxImage(const BYTE* buffer, DWORD size, DWORD image_type, unsigned long long max_pixels)
    : m_type(image_type)
{
    (void)Decode(buffer, size, image_type, max_pixels);
}

// The default pixel limit allows an image of max_image_bytes at four bytes per pixel.
CxImage::CxImage(const char* path, DWORD image_type) : CxImage(path, image_type, max_image_bytes / 4) {}

CxImage::CxImage(const char* path, DWORD image_type, unsigned long long max_pixels) : m_type(image_type)
{
    std::vector<std::uint8_t> bytes;
    // Files over max_file_bytes, or too big for Decode's 32-bit size, are not decoded and leave an
    // empty image.
    if (read_file(path, max_file_bytes, bytes) && bytes.size() <= 0xFFFFFFFFu)
        (void)Decode(bytes.data(), static_cast<DWORD>(bytes.size()), image_type, max_pixels);
}

// Without copy_pixels, only the type, resolution and transparent colour are copied, leaving an
// image with no pixels. The third flag is ignored. Without copy_alpha, the copied alpha values are
// reset to opaque and the channel is dropped.
CxImage::CxImage(const CxImage& source, bool copy_pixels, bool, bool copy_alpha)
    : m_type(source.m_type),
      m_xdpi(source.m_xdpi),
      m_ydpi(source.m_ydpi),
      m_trans_index(source.m_trans_index),
      m_trans_colour(source.m_trans_colour)
{
    if (!copy_pixels) return;
    m_pixels = source.m_pixels;
    m_width = source.m_width;
    m_height = source.m_height;
    m_alpha = source.m_alpha;
    m_encoded = source.m_encoded;
    m_encoded_type = source.m_encoded_type;
    m_decoded = source.m_decoded;
    m_unpaid = source.m_unpaid;
    if (!copy_alpha) AlphaDelete();
}

CxImage& CxImage::operator=(const CxImage& source)
{
    if (this != &source) {
        // The full copy is built first and then moved in, so if copying throws, this image is left
        // as it was.
        CxImage copy(source, true, true, true);
        *this = std::move(copy);
    }
    return *this;
}

CxImage::~CxImage() = default;

// The bit depth is ignored, since pixels are always four bytes. The old image is destroyed only
// after the new buffer is allocated, so a failed Create leaves it intact.
bool CxImage::Create(DWORD width, DWORD height, DWORD, DWORD image_type)
{
    Decoded_Image image;
    if (!image.allocate(width, height)) return false;
    Destroy();
    m_pixels.swap(image.pixels);
    m_width = image.width;
    m_height = image.height;
    m_type = image_type;
    return true;
}

// Copies the bitmap's surface as opaque BGRA. The palette is ignored, and the image type and
// resolution stay as they were. On failure the current image is kept.
bool CxImage::CreateFromHBITMAP(HBITMAP bitmap, HPALETTE)
{
    Bitmap* b = find<Bitmap>(bitmap);
    if (!b) return false;
    std::vector<std::uint8_t> pixels;
    if (!read_surface(b->surface, pixels)) return false;
    Destroy();
    m_pixels.swap(pixels);
    m_width = b->surface.width;
    m_height = b->surface.height;
    return true;
}

DWORD CxImage::GetTypeFromBytes(const BYTE* buffer, DWORD size)
{
    return buffer ? sniff_type(buffer, size) : CXIMAGE_FORMAT_UNKNOWN;
}

bool CxImage::Decode(const BYTE* buffer, DWORD size, DWORD image_type)
{
    return Decode(buffer, size, image_type, max_image_bytes / 4);
}

bool CxImage::Decode(const BYTE* buffer, DWORD size, DWORD image_type, unsigned long long max_pixels)
{
    // Both shorter forms end in the five-argument Decode, which uses the largest unsigned value as
    // the unpaid limit.
    return Decode(buffer, size, image_type, max_pixels, ~0ULL);
}

namespace {

// Refusals not listed here, including claimed, become not_decoded.
CxImage::Decode_Result result_of(Refusal refusal)
{
    switch (refusal) {
    case Refusal::over_limit: return CxImage::Decode_Result::over_limit;
    case Refusal::no_memory: return CxImage::Decode_Result::out_of_memory;
    case Refusal::no_decoder: return CxImage::Decode_Result::no_decoder;
    default: return CxImage::Decode_Result::not_decoded;
    }
}

// Runs the decoder of type (of the signature for CXIMAGE_FORMAT_UNKNOWN) into image, whose
// limits are set; false with image.refusal saying why when it did not decode.
bool run_decoder(const BYTE* buffer, DWORD size, DWORD type, Decoded_Image& image)
{
    const Decoder decode = decoder_for(type);
    try {
        // A type with no decoder fails without setting a refusal. Only bad_alloc is caught; any
        // other exception from a decoder reaches the caller.
        return decode && decode(buffer, size, image);
    } catch (const std::bad_alloc&) {
        image.refusal = Refusal::no_memory;
        return false;
    }
}

}  // namespace

// Asks the decoder how many pixels and how much work decoding would take, without keeping pixels
// or touching this image. A decoder that stops with Refusal::claimed hands back the claim it made.
// One that finishes is charged only its image size, with no work and nothing unpaid. Any other
// refusal gives its Decode_Result and leaves claim unchanged.
CxImage::Decode_Result CxImage::ReadClaim(const BYTE* buffer, DWORD size, DWORD image_type, unsigned long long max_pixels,
                                          unsigned long long max_unpaid, Claim& claim)
{
    if (!buffer || size == 0) return Decode_Result::not_decoded;
    const DWORD type = image_type == CXIMAGE_FORMAT_UNKNOWN ? sniff_type(buffer, size) : image_type;
    Decoded_Image image;
    // The caller's pixel limit can narrow the default ceiling but never raise it.
    image.max_pixels = std::min<unsigned long long>(max_pixels, max_image_bytes / 4);
    image.max_unpaid = max_unpaid;
    image.claim_only = true;
    // Every decoder sizes its image before it decodes a pixel; one that decodes without
    // asking has taken what it shows.
    if (run_decoder(buffer, size, type, image)) {
        claim = Claim{static_cast<unsigned long long>(image.width) * static_cast<unsigned long long>(image.height), 0, 0};
        return Decode_Result::decoded;
    }
    if (image.refusal != Refusal::claimed) return result_of(image.refusal);
    claim = Claim{image.claimed_pixels, image.claimed_work, image.unpaid};
    return Decode_Result::decoded;
}

bool CxImage::Decode(const BYTE* buffer, DWORD size, DWORD image_type, unsigned long long max_pixels,
                     unsigned long long max_unpaid)
{
    // The old pixels are dropped and the result is reset before any check, so a failed Decode
    // always leaves an image without pixels.
    Destroy();
    m_type = image_type;
    m_decoded = Decode_Result::not_decoded;
    m_unpaid = 0;
    if (!buffer || size == 0) return false;
    const DWORD type = image_type == CXIMAGE_FORMAT_UNKNOWN ? sniff_type(buffer, size) : image_type;
    Decoded_Image image;
    image.max_pixels = std::min<unsigned long long>(max_pixels, max_image_bytes / 4);
    image.max_unpaid = max_unpaid;
    const bool decoded = run_decoder(buffer, size, type, image);
    // The bytes are kept whether they decode or not: saved again in their type they come back
    // unchanged, so an image this class cannot show is still not lost.
    try {
        // The bytes are copied after decoding, so running short here fails the whole Decode as
        // out_of_memory even when the pixels decoded; those pixels are dropped with image.
        m_encoded.assign(buffer, buffer + size);
    } catch (const std::bad_alloc&) {
        m_decoded = Decode_Result::out_of_memory;
        return false;
    }
    // The sniffed type is kept only when the bytes decoded; otherwise the requested type is kept,
    // and Encode compares against it. For example, PNG bytes decoded with CXIMAGE_FORMAT_UNKNOWN
    // are kept as PNG and come back unchanged for a PNG save.
    m_encoded_type = decoded ? type : image_type;
    if (!decoded) {
        m_decoded = result_of(image.refusal);
        return false;
    }
    m_decoded = Decode_Result::decoded;
    m_type = type;
    m_pixels.swap(image.pixels);
    m_width = image.width;
    m_height = image.height;
    m_alpha = image.alpha;
    m_xdpi = image.xdpi;
    m_ydpi = image.ydpi;
    m_unpaid = image.unpaid;
    return true;
}

bool CxImage::Destroy()
{
    // Swapping with an empty vector releases the buffer's capacity, not only its size; type and
    // resolution stay.
    std::vector<std::uint8_t>().swap(m_pixels);
    pixels_changed();
    m_width = 0;
    m_height = 0;
    m_alpha = false;
    return true;
}

void CxImage::SetXDPI(long dpi)
{
    // Resolutions below 1, including zero and negative values, are raised to 1.
    m_xdpi = std::max(1L, dpi);
}
void CxImage::SetYDPI(long dpi)
{
    m_ydpi = std::max(1L, dpi);
}

// Returns a buffer from malloc, which the caller releases with FreeMemory. Kept bytes are returned
// unchanged when the requested type matches theirs or is unknown, even if the image holds no
// pixels; otherwise the pixels are encoded afresh. After a false return, m_encode_result gives the
// reason, or stays not_encoded when none is known, as for an unsupported type or output over
// LONG_MAX.
bool CxImage::Encode(BYTE*& buffer, long& size, DWORD image_type)
{
    m_encode_result = Encode_Result::not_encoded;
    std::vector<std::uint8_t> bytes;
    const std::vector<std::uint8_t>* result = &bytes;
    if (!m_encoded.empty() && (image_type == m_encoded_type || image_type == CXIMAGE_FORMAT_UNKNOWN)) {
        result = &m_encoded;
    } else if (!IsValid()) {
        return false;
    } else {
        const Encoder encode = encoder_for(image_type);
        bool short_of_memory = false;
        Image_View view{m_width, m_height, m_pixels.data(), m_xdpi, m_ydpi, m_alpha};
        // The encoder can report running short through this flag without throwing.
        view.short_of_memory = &short_of_memory;
        bool ok = encode != nullptr;
        try {
            ok = ok && encode(view, bytes);
        } catch (const std::bad_alloc&) {
            ok = false;
            short_of_memory = true;
        }
        if (!ok || bytes.empty()) {
            // An encoder of the codec part fails when the part cannot be loaded: said as such,
            // or as memory when that is what its load lacked.
            bool part_short_of_memory = false;
            if (encode && !short_of_memory && encoded_by_part(image_type) && !image_codec_part(&part_short_of_memory))
                m_encode_result = part_short_of_memory ? Encode_Result::out_of_memory : Encode_Result::no_encoder;
            if (short_of_memory) m_encode_result = Encode_Result::out_of_memory;
            return false;
        }
    }
    if (result->size() > static_cast<std::size_t>(LONG_MAX)) return false;
    auto* out = static_cast<BYTE*>(std::malloc(result->size()));
    if (!out) {
        m_encode_result = Encode_Result::out_of_memory;
        return false;
    }
    std::memcpy(out, result->data(), result->size());
    buffer = out;
    size = static_cast<long>(result->size());
    m_encode_result = Encode_Result::encoded;
    return true;
}

// Buffers from Encode come from malloc, so free is their match.
void CxImage::FreeMemory(void* buffer)
{
    std::free(buffer);
}

// Coordinates count from the bottom row, while the buffer keeps the top row first: in a 10-row
// image, y = 0 is stored row 9. Out-of-range coordinates give null.
const std::uint8_t* CxImage::pixel_at(long x, long y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
    const auto top = static_cast<std::size_t>(m_height - 1 - y);
    return m_pixels.data() + (top * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)) * 4;
}

long CxImage::GetPixelIndex(long, long) const
{
    // Pixels carry no palette, so every index reads as 0.
    return 0;
}

RGBQUAD CxImage::GetPixelColor(long x, long y, bool get_alpha) const
{
    const std::uint8_t* p = pixel_at(x, y);
    // Out-of-range reads give all zeros, and alpha comes back as 0 unless requested.
    if (!p) return RGBQUAD{0, 0, 0, 0};
    return RGBQUAD{p[0], p[1], p[2], static_cast<BYTE>(get_alpha ? p[3] : 0)};
}

void CxImage::SetPixelColor(long x, long y, RGBQUAD c, bool set_alpha)
{
    auto* p = const_cast<std::uint8_t*>(pixel_at(x, y));
    // Writes outside the image are ignored; the alpha byte is written only when asked and when the
    // image has an alpha channel.
    if (!p) return;
    pixels_changed();
    p[0] = c.rgbBlue, p[1] = c.rgbGreen, p[2] = c.rgbRed;
    if (set_alpha && m_alpha) p[3] = c.rgbReserved;
}

namespace {

using Wide = __int128;

// Quotients rounded down and up, for a positive divisor.
Wide floor_div(Wide a, Wide b)
{
    // floor_div(-7, 2) = -((7 + 1) / 2) = -4, where plain division would give -3; ceil_div(7, 2) =
    // -floor_div(-7, 2) = 4.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
Wide ceil_div(Wide a, Wide b)
{
    return -floor_div(-a, b);
}

}  // namespace

void CxImage::DrawLine(int x1, int x2, int y1, int y2, COLORREF colour)
{
    // Coordinates come as x1, x2, y1, y2. Both end points are drawn, only blue, green and red are
    // set, and alpha is left untouched.
    if (!IsValid()) return;
    // Walk along the longer axis ("major", d steps) and, at step i, move along the other axis
    // by k(i) = floor((2·i·m + d) / (2·d)) where m is the shorter extent: the pixel a Bresenham
    // walk reaches there. k grows with i, so the steps whose pixel lies inside the image form
    // one range, found from the bounds of both axes before any pixel is visited.
    const Wide dx = Wide{x2} - x1, dy = Wide{y2} - y1;
    // All arithmetic is in 128 bits, so products such as 2·d·k cannot overflow for any int
    // coordinates.
    const Wide adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool x_major = adx >= ady;
    const Wide d = x_major ? adx : ady, m = x_major ? ady : adx;
    const int major_sign = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int minor_sign = (x_major ? dy : dx) < 0 ? -1 : 1;
    const Wide a0 = x_major ? x1 : y1, b0 = x_major ? y1 : x1;
    const Wide a_last = (x_major ? m_width : m_height) - 1, b_last = (x_major ? m_height : m_width) - 1;

    // Steps whose major coordinate a0 + major_sign·i lies in [0, a_last].
    Wide lo = 0, hi = d;
    // For example, from (0,0) to (4,2) in a 3-pixel-wide image, d = 4 and a_last = 2, so only
    // steps 0 to 2 remain.
    if (major_sign > 0)
        lo = std::max(lo, -a0), hi = std::min(hi, a_last - a0);
    else
        lo = std::max(lo, a0 - a_last), hi = std::min(hi, a0);
    // Offsets k whose minor coordinate b0 + minor_sign·k lies in [0, b_last].
    const Wide k_lo = minor_sign > 0 ? -b0 : b0 - b_last;
    const Wide k_hi = minor_sign > 0 ? b_last - b0 : b0;
    // A horizontal or vertical line keeps k at 0, so it lies wholly inside the minor range or is
    // not drawn at all.
    if (m == 0) {
        if (k_lo > 0 || k_hi < 0) return;
    } else {
        // k(i) >= k_lo  <=>  2·i·m >= 2·d·k_lo - d;  k(i) <= k_hi  <=>  2·i·m < 2·d·k_hi + d.
        lo = std::max(lo, ceil_div(2 * d * k_lo - d, 2 * m));
        hi = std::min(hi, ceil_div(2 * d * k_hi + d, 2 * m) - 1);
    }
    if (lo > hi) return;
    pixels_changed();
    for (Wide i = lo; i <= hi; ++i) {
        // From (0,0) to (4,2), d = 4 and m = 2 give k = 0, 1, 1, 2, 2 for i = 0 to 4. A single
        // point has d = 0, so k stays 0.
        const Wide k = d == 0 ? 0 : (2 * i * m + d) / (2 * d);
        const auto a = static_cast<int>(a0 + major_sign * i), b = static_cast<int>(b0 + minor_sign * k);
        const int x = x_major ? a : b, y = x_major ? b : a;
        std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 4;
        p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
    }
}

bool CxImage::AlphaCreate()
{
    // Adding a channel makes every pixel opaque, and an image that already has one keeps its
    // values. It fails only for an image without pixels.
    if (!IsValid()) return false;
    if (!m_alpha) {
        pixels_changed();
        for (std::size_t i = 3; i < m_pixels.size(); i += 4) m_pixels[i] = 0xFF;
        m_alpha = true;
    }
    return true;
}

void CxImage::AlphaSet(BYTE level)
{
    // Without an alpha channel this does nothing; AlphaCreate must be called first.
    if (!m_alpha) return;
    pixels_changed();
    for (std::size_t i = 3; i < m_pixels.size(); i += 4) m_pixels[i] = level;
}

void CxImage::AlphaDelete()
{
    // Alpha is reset to opaque before the channel is dropped, so the stored bytes agree with an
    // image without alpha.
    if (!m_alpha) return;
    pixels_changed();
    for (std::size_t i = 3; i < m_pixels.size(); i += 4) m_pixels[i] = 0xFF;
    m_alpha = false;
}

bool CxImage::rotate_into(double degrees, CxImage& out) const
{
    // Builds the turned image in out and only reads this one. The angle is first reduced to the
    // range [0, 360).
    const int w = m_width, h = m_height;
    double turns = std::fmod(degrees, 360.0);
    if (turns < 0) turns += 360.0;
    const double quarter = turns / 90.0;
    // The tolerance treats near-multiples of 90 as exact: 359.9999999999 degrees rounds to q = 4,
    // which the modulo below takes as no turn.
    const long q = std::lround(quarter);
    // Quarter turns move every pixel to its exact place, with no canvas to grow.
    if (std::fabs(quarter - static_cast<double>(q)) < 1e-9) {
        const int k = static_cast<int>(q % 4);
        // Odd quarter turns swap width and height.
        const int nw = k % 2 ? h : w, nh = k % 2 ? w : h;
        if (!out.Create(static_cast<DWORD>(nw), static_cast<DWORD>(nh), 32, m_type)) return false;
        for (int ty = 0; ty < nh; ++ty) {
            std::uint8_t* d = out.row(ty);
            for (int tx = 0; tx < nw; ++tx, d += 4) {
                // Source (top-down rows) of target (tx, ty), counter-clockwise on the screen.
                int sx = tx, sy = ty;
                // For example, with w = 3, h = 2 and k = 1, target (0, 0) takes source (2, 0), the
                // top-right pixel, so the top edge becomes the left one.
                if (k == 1) sx = w - 1 - ty, sy = tx;
                if (k == 2) sx = w - 1 - tx, sy = h - 1 - ty;
                if (k == 3) sx = ty, sy = h - 1 - tx;
                const std::uint8_t* s =
                    m_pixels.data() +
                    (static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)) * 4;
                std::memcpy(d, s, 4);
            }
        }
        // Pixels were copied with their alpha byte, so the channel flag follows the source.
        out.m_alpha = m_alpha;
        return true;
    }
    // Any other angle: the canvas holds the turned rectangle; each target pixel centre maps
    // back into the source (nearest pixel), and what maps outside stays transparent.
    const double a = turns * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // The bounding box of the turned rectangle, less a small tolerance so that rounding error does
    // not add a column: 100×50 at 45 degrees gives 106.07, hence 107×107.
    const double fw = std::ceil(std::fabs(w * c) + std::fabs(h * s) - 1e-6);
    const double fh = std::ceil(std::fabs(w * s) + std::fabs(h * c) - 1e-6);
    // Fails rather than make a canvas that is empty or too large for an int.
    if (!(fw >= 1 && fh >= 1 && fw < INT32_MAX && fh < INT32_MAX)) return false;
    const int nw = static_cast<int>(fw), nh = static_cast<int>(fh);
    if (!out.Create(static_cast<DWORD>(nw), static_cast<DWORD>(nh), 32, m_type)) return false;
    out.m_alpha = true;
    // Every target pixel starts fully transparent, so the corners outside the turned source stay
    // see-through.
    for (std::size_t i = 3; i < out.m_pixels.size(); i += 4) out.m_pixels[i] = 0;
    const double scx = w / 2.0, scy = h / 2.0, tcx = nw / 2.0, tcy = nh / 2.0;
    for (int ty = 0; ty < nh; ++ty) {
        std::uint8_t* d = out.row(ty);
        for (int tx = 0; tx < nw; ++tx, d += 4) {
            // Screen y points down: a counter-clockwise turn on the screen is clockwise in
            // these coordinates, so the way back turns the other way.
            const double dx = tx + 0.5 - tcx, dy = ty + 0.5 - tcy;
            const double sx = c * dx - s * dy + scx, sy = s * dx + c * dy + scy;
            if (!(sx >= 0 && sy >= 0 && sx < w && sy < h)) continue;
            const std::uint8_t* p =
                m_pixels.data() +
                (static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)) * 4;
            // A source without alpha gives opaque pixels. The truncating casts above pick the
            // source pixel that contains the mapped centre.
            d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = m_alpha ? p[3] : 0xFF;
        }
    }
    return true;
}

bool CxImage::Rotate(float angle, CxImage* out)
{
    // Turns counter-clockwise on screen into a new image that keeps this one's resolution and
    // transparent colour, then moves it into out or over this image. On any failure, including a
    // non-finite angle, neither is changed. The result starts from the type alone, so it holds no
    // kept encoded bytes.
    if (!IsValid() || !std::isfinite(angle)) return false;
    CxImage turned(m_type);
    turned.m_xdpi = m_xdpi, turned.m_ydpi = m_ydpi;
    turned.m_trans_index = m_trans_index, turned.m_trans_colour = m_trans_colour;
    if (!rotate_into(angle, turned)) return false;
    if (out)
        *out = std::move(turned);
    else
        *this = std::move(turned);
    return true;
}

long CxImage::Draw(HDC hdc, long x, long y, long cx, long cy, RECT* clip, bool)
{
    // Draws by nearest-pixel sampling, scaled to cx by cy; the smoothing flag is ignored. Returns
    // 0 only when the DC has no surface or the image has no pixels, and otherwise 1, even when
    // clipping leaves nothing to draw.
    Dc* dc = find_dc(hdc);
    Surface* s = dc ? dc_surface(*dc) : nullptr;
    if (!s || !IsValid()) return 0;
    // A width or height below 1 means the image's own size.
    if (cx < 1) cx = m_width;
    if (cy < 1) cy = m_height;
    // Target pixels in 128 bits: x + cx and the scaling products may pass 64 bits for the
    // absurd sizes a 64-bit long allows.
    using Wide = __int128;
    Wide x0 = std::max<Wide>(0, x), y0 = std::max<Wide>(0, y);
    Wide x1 = std::min<Wide>(s->width, Wide{x} + cx), y1 = std::min<Wide>(s->height, Wide{y} + cy);
    if (clip) {
        x0 = std::max<Wide>(x0, clip->left);
        y0 = std::max<Wide>(y0, clip->top);
        x1 = std::min<Wide>(x1, clip->right);
        y1 = std::min<Wide>(y1, clip->bottom);
    }
    // With a transparent index set, pixels exactly matching the transparent colour are skipped.
    const bool keyed = m_trans_index >= 0;
    const COLORREF key = RGB(m_trans_colour.rgbRed, m_trans_colour.rgbGreen, m_trans_colour.rgbBlue);
    for (Wide ty = y0; ty < y1; ++ty) {
        // Pixel centres map to the image pixel they fall in.
        const auto sy = static_cast<std::size_t>(((ty - y) * 2 + 1) * m_height / (Wide{2} * cy));
        const std::uint8_t* row = m_pixels.data() + sy * static_cast<std::size_t>(m_width) * 4;
        for (Wide tx = x0; tx < x1; ++tx) {
            const auto sx = static_cast<std::size_t>(((tx - x) * 2 + 1) * m_width / (Wide{2} * cx));
            const std::uint8_t* p = row + sx * 4;
            COLORREF c = RGB(p[2], p[1], p[0]);
            if (keyed && c == key) continue;
            const int px = static_cast<int>(tx), py = static_cast<int>(ty);
            // Alpha 0 leaves the target as it is, 255 overwrites it, and any value in between is
            // blended with what the surface holds.
            if (m_alpha && p[3] != 0xFF) {
                if (p[3] == 0) continue;
                const COLORREF under = s->get_pixel(px, py);
                c = RGB(blend_channel(p[2], GetRValue(under), p[3]), blend_channel(p[1], GetGValue(under), p[3]),
                        blend_channel(p[0], GetBValue(under), p[3]));
            }
            s->set_pixel(px, py, c);
        }
    }
    return 1;
}

long CxImage::Draw(HDC hdc, const RECT& rect, RECT* clip, bool smooth)
{
    // Width and height are computed in long, so where long is wider than 32 bits, right minus left
    // cannot overflow LONG. An inverted rectangle gives a non-positive size and so draws at the
    // image's own size.
    return Draw(hdc, rect.left, rect.top, static_cast<long>(rect.right) - rect.left,
                static_cast<long>(rect.bottom) - rect.top, clip, smooth);
}

bool CxImage::Save(const char* path, DWORD image_type)
{
    // Encodes in image_type (using the kept bytes when they match) and writes the result with
    // write_file_atomically. The encoded buffer is freed whether or not the copy succeeds.
    if (!path || !*path) return false;
    BYTE* bytes = nullptr;
    long size = 0;
    if (!Encode(bytes, size, image_type)) return false;
    std::vector<std::uint8_t> data;
    bool ok = true;
    try {
        data.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    FreeMemory(bytes);
    return ok && write_file_atomically(path, data);
}
