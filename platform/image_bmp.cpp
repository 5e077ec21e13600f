// Our own BMP code. Written: a 24-bit uncompressed bitmap, rows bottom-up, every field
// little-endian. Read: the file header and the DIB it holds (dib_p.h); run-length compressed
// rows (8 and 4 bits) are expanded first into the rows of the same DIB uncompressed.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/bytes_p.h"
#include "platform/dib_p.h"
#include "platform/image_codecs_p.h"

namespace platform {
namespace {

// Dots per inch to the header's pixels per metre and back.
std::uint32_t per_metre(long dpi)
{
    return static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
}

constexpr std::uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2;

// Expands run-length compressed rows of bits (8 or 4) into stride * rows bytes, rows bottom-up
// as the file stores them.
// Pixels the runs do not reach (an early end of line or of the bitmap, a jump) stay at colour
// 0; runs past the right edge are cut there. Data that ends once the last row has all its
// pixels ends the bitmap as its end record would (writers leave out the last end of line and
// end of bitmap); false for data that ends before that, or inside a record.
bool expand_rle(const std::uint8_t* p, std::size_t n, unsigned bits, std::size_t width, std::size_t rows,
                std::size_t stride, std::vector<std::uint8_t>& out)
{
    out.assign(stride * rows, 0);
    std::size_t x = 0, y = 0, i = 0;
    const auto put = [&](unsigned index) {
        if (x < width && y < rows) {
            std::uint8_t& b = out[y * stride + (bits == 8 ? x : x / 2)];
            b = bits == 8 ? static_cast<std::uint8_t>(index)
                          : static_cast<std::uint8_t>(x % 2 ? (b & 0xF0) | (index & 0x0F) : (b & 0x0F) | (index << 4));
        }
        ++x;
    };
    while (y < rows) {
        if (i == n) return y + 1 == rows && x >= width;
        if (n - i < 2) return false;
        const unsigned count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            // A run: the value's pixel(s), alternating its two nibbles at 4 bits.
            for (unsigned k = 0; k < count && x < width; ++k) put(bits == 8 ? value : (k % 2 ? value & 0x0F : value >> 4));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // a jump right and up
            if (n - i < 2) return false;
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {  // value pixels as they are, padded to a 16-bit boundary
            const std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
            const std::size_t padded = (bytes + 1) / 2 * 2;
            if (n - i < bytes) return false;
            for (unsigned k = 0; k < value; ++k)
                put(bits == 8 ? p[i + k] : (k % 2 ? p[i + k / 2] & 0x0F : p[i + k / 2] >> 4));
            i += std::min(padded, n - i);
        }
    }
    return true;
}

}  // namespace

bool encode_bmp(const Image_View& image, Bytes_Out& out)
{
    constexpr std::uint32_t headers = 14 + 40;
    const std::size_t stride = (static_cast<std::size_t>(image.width) * 3 + 3) / 4 * 4;
    const std::size_t data = stride * static_cast<std::size_t>(image.height);
    if (image.width <= 0 || image.height <= 0 || data > 0xFFFFFFFFu - headers) return false;

    out.clear();
    out.reserve(headers + data);
    out.push_back('B');
    out.push_back('M');
    put_le32(out, static_cast<std::uint32_t>(headers + data));
    put_le32(out, 0);  // two reserved words
    put_le32(out, headers);
    put_le32(out, 40);
    put_le32(out, static_cast<std::uint32_t>(image.width));
    put_le32(out, static_cast<std::uint32_t>(image.height));  // positive: bottom row first
    put_le16(out, 1);
    put_le16(out, 24);
    put_le32(out, bi_rgb);
    put_le32(out, static_cast<std::uint32_t>(data));
    put_le32(out, per_metre(image.xdpi));
    put_le32(out, per_metre(image.ydpi));
    put_le32(out, 0);
    put_le32(out, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x, p += 4) {
            out.push_back(p[0]);
            out.push_back(p[1]);
            out.push_back(p[2]);
        }
        for (std::size_t pad = static_cast<std::size_t>(image.width) * 3; pad < stride; ++pad) out.push_back(0);
    }
    return true;
}

bool decode_bmp(const std::uint8_t* data, std::size_t size, Decoded_Image& out)
{
    out.clear();
    if (!data || size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return false;
    const std::uint32_t offset = le32(data + 10);
    if (offset < 14 || offset > size) return false;
    const std::uint8_t* info = data + 14;
    const std::size_t info_size = size - 14;
    const std::uint32_t compression = info_size >= 40 && le32(info) >= 40 ? le32(info + 16) : bi_rgb;
    const unsigned bits = info_size >= 40 ? le16(info + 14) : 0;
    if ((compression == bi_rle8 && bits == 8) || (compression == bi_rle4 && bits == 4)) {
        // The same header uncompressed, over the expanded rows, which count against the budget
        // beside the pixels. A compressed bitmap is stored bottom-up only.
        // An end of line or of the bitmap leaves the pixels it skips in two bytes, so a few
        // bytes can claim any size; a bitmap encodes its rows in runs of at most 255 pixels,
        // and a blank one in its end of line: pictures stay below a byte per 1024 pixels.
        const std::size_t header = le32(info);
        const std::int32_t width = static_cast<std::int32_t>(le32(info + 4));
        const std::int32_t height = static_cast<std::int32_t>(le32(info + 8));
        if (header > info_size || width <= 0 || height <= 0) return false;
        const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
        out.max_claim = std::min(out.max_claim, pixels_by_bytes(size, 1024));
        if (stride > max_image_bytes / static_cast<std::size_t>(height) ||
            !out.fits(width, height, (stride * static_cast<std::size_t>(height) + 3) / 4))
            return false;
        std::vector<std::uint8_t> plain_info(info, info + std::min<std::size_t>(info_size, offset - 14));
        if (plain_info.size() < 40) return false;
        std::fill_n(plain_info.data() + 16, 4, std::uint8_t{bi_rgb});
        std::vector<std::uint8_t> rows;
        if (!expand_rle(data + offset, size - offset, bits, static_cast<std::size_t>(width),
                        static_cast<std::size_t>(height), stride, rows))
            return false;
        Dib_Source dib;
        return dib.parse(plain_info.data(), plain_info.size(), rows.data(), rows.size()) && dib.decode(out);
    }
    Dib_Source dib;
    return dib.parse(info, info_size, data + offset, size - offset) && dib.decode(out);
}

}  // namespace platform
