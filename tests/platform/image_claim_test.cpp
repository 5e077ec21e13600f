// What a picture's file may claim for its bytes. Where a format can claim a canvas of any size
// in a few bytes (blank fax rows, empty JPEG 2000 code-blocks, the skips of a run-length
// bitmap, the end-of-block runs of a progressive JPEG), a claim past what pictures of that
// format reach in that many bytes is refused for the budget before its pixels are taken, while
// pictures with content, at the highest ratios they reach, load.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/codec_pictures.h"
#include "common/metafile_writer.h"
#include "common/scratch_dir.h"
#include "common/ximage_bytes.h"
#include "kernel/stream/allocation_watch.h"
#include "platform/ximage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Where a TIFF is written on its way to bytes: a scratch folder of the build tree.
std::string tiff_path()
{
    static Scratch_Dir dir;
    return dir.path() + "/claim.tif";
}

// A sheet of lines: a grid every 256 pixels and a diagonal, black on white, one bit a pixel.
void drawing_row(std::uint32_t y, std::vector<std::uint8_t>& bytes)
{
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::size_t w = bytes.size() * 8;
    for (std::size_t x = 0; x < w; ++x)
        if (y % 256 == 0 || x % 256 == 0 || x == y % w) bytes[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

void blank_row(std::uint32_t, std::vector<std::uint8_t>& bytes)
{
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
}

// A picture of w x h with lines on white, as a drawing's scan has.
CxImage line_drawing(int w, int h)
{
    CxImage image;
    EXPECT_TRUE(image.Create(static_cast<DWORD>(w), static_cast<DWORD>(h), 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool ink = x % 128 == 0 || y % 128 == 0 || x == y || (x * 7 + y * 13) % 997 == 0;
            const BYTE v = ink ? 0 : 255;
            image.SetPixelColor(x, y, RGBQUAD{v, v, v, 255});
        }
    return image;
}

// An 8-bit run-length bitmap of w x h, black and white, bottom-up: each row's runs of at most
// 255 pixels (rows(y) gives its runs), then its end of line; the bitmap's end last.
Bytes rle_bmp(std::uint32_t w, std::uint32_t h, const std::function<Bytes(std::uint32_t)>& rows)
{
    Bytes data;
    for (std::uint32_t y = 0; y < h; ++y) {
        const Bytes r = rows(y);
        data.insert(data.end(), r.begin(), r.end());
    }
    data.push_back(0), data.push_back(1);
    Bytes b = {'B', 'M'};
    const auto put32 = [&b](std::uint32_t v) { metafile_writer::put32(b, v); };
    const std::uint32_t offset = 14 + 40 + 8;
    put32(offset + static_cast<std::uint32_t>(data.size())), put32(0), put32(offset);
    put32(40), put32(w), put32(h), metafile_writer::put16(b, 1), metafile_writer::put16(b, 8);
    put32(1), put32(static_cast<std::uint32_t>(data.size())), put32(2835), put32(2835), put32(2), put32(0);
    put32(0), put32(0x00FFFFFF);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A row of white (palette index 1) in runs of 255 and its end of line.
Bytes white_runs(std::uint32_t w)
{
    Bytes r;
    for (std::uint32_t left = w; left > 0; left -= std::min(left, 255u)) r.push_back(static_cast<std::uint8_t>(std::min(left, 255u))), r.push_back(1);
    r.push_back(0), r.push_back(0);
    return r;
}

// Each pair: a picture past the pixels any file takes whatever its size (2048 x 2048) at about
// the highest ratio its format reaches with content, which loads; and a claim of the same
// format that no content of its size reaches, refused for the budget at the cost of its
// header. The second TIFF is a plain grey page at LZW's highest ratio, which any file may hold;
// a plain picture this system writes in JPEG 2000 reads back as well.
TEST(Image_Claims, PastWhatTheBytesHoldIsRefusedAndPicturesWithContentLoad)
{
    struct Case {
        const char* what;
        DWORD type;
        Bytes bytes;
        long long w, h;
        bool loads;
    };
    CxImage drawing = line_drawing(2100, 2100);
    CxImage plain;
    ASSERT_TRUE(plain.Create(2600, 2600, 24));
    const Case cases[] = {
        {"a drawing in fax code", CXIMAGE_FORMAT_TIF, tiff_file(tiff_path(), 4096, 2048, 1, COMPRESSION_CCITTFAX4, drawing_row), 4096, 2048, true},
        {"a blank page of 16384 x 8192 in fax code", CXIMAGE_FORMAT_TIF,
         tiff_file(tiff_path(), 16384, 8192, 1, COMPRESSION_CCITTFAX4, blank_row), 16384, 8192, false},
        {"a plain grey page in LZW code", CXIMAGE_FORMAT_TIF, tiff_file(tiff_path(), 3000, 2000, 8, COMPRESSION_LZW, blank_row), 3000, 2000, true},
        {"a drawing in JPEG 2000", CXIMAGE_FORMAT_JPC, encoded_bytes(drawing, CXIMAGE_FORMAT_JPC), 2100, 2100, true},
        {"a codestream of 160 bytes claiming 2300 x 2300", CXIMAGE_FORMAT_JPC, j2k_claiming(2300), 2300, 2300, false},
        // Within the pixels any file may claim, but in 50,000 tiles, each of which the library
        // sets up (kilobytes of memory each) before a sample is read.
        {"a codestream of 160 bytes in 228 x 228 tiles", CXIMAGE_FORMAT_JPC, j2k_tiled(2048, 9), 2048, 2048, false},
        // Within the pixels and the tiles, but in precincts and code-blocks of a sample or
        // two, which the library sets up by the million before it reads a sample; or fewer of
        // them in thousands of layers, a packet each, whose headers it walks.
        {"a codestream of 150 bytes in precincts of one sample", CXIMAGE_FORMAT_JPC, j2k_fine_grained(1513, 1513), 1513, 1513, false},
        {"a codestream of 150 bytes in 65535 layers", CXIMAGE_FORMAT_JPC, j2k_fine_grained(180, 180, 5, 65535), 180, 180, false},
        // Written here, a plain picture carries the bytes its pixels need to read back.
        {"a plain picture in JPEG 2000", CXIMAGE_FORMAT_JP2, encoded_bytes(plain, CXIMAGE_FORMAT_JP2), 2600, 2600, true},
        {"a white bitmap in runs", CXIMAGE_FORMAT_BMP, rle_bmp(2400, 2400, [](std::uint32_t) { return white_runs(2400); }),
         2400, 2400, true},
        {"a bitmap of 16000 x 16000 that ends at once", CXIMAGE_FORMAT_BMP,
         rle_bmp(16000, 16000, [](std::uint32_t) { return Bytes{}; }), 16000, 16000, false},
        {"a progressive JPEG with a pattern", CXIMAGE_FORMAT_JPG, progressive_jpeg(2400, 2400), 2400, 2400, true},
        {"a plain progressive JPEG of 6000 x 6000", CXIMAGE_FORMAT_JPG, progressive_jpeg(6000, 6000, 255), 6000, 6000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        allocation_watch_start();
        CxImage image(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), c.type, 1ULL << 28);
        allocation_watch_stop();
        if (c.loads) {
            ASSERT_TRUE(image.IsValid()) << c.bytes.size() << " bytes";
            EXPECT_EQ(image.GetWidth(), static_cast<DWORD>(c.w));
            EXPECT_EQ(image.GetHeight(), static_cast<DWORD>(c.h));
        } else {
            EXPECT_FALSE(image.IsValid());
            EXPECT_EQ(image.GetDecodeResult(), CxImage::Decode_Result::over_limit) << c.bytes.size() << " bytes";
            EXPECT_LT(allocation_watch_largest(), 2 * c.bytes.size() + (4u << 20));
        }
    }
}

// A drawing in fax code comes out as it went in, through libtiff's reader into the pixels
// themselves.
TEST(Image_Claims, FaxCodeReadsIntoItsPixels)
{
    const Bytes b = tiff_file(tiff_path(), 600, 300, 1, COMPRESSION_CCITTFAX4, drawing_row);
    CxImage image(b.data(), static_cast<DWORD>(b.size()), CXIMAGE_FORMAT_TIF);
    ASSERT_TRUE(image.IsValid());
    const auto at = [&image](int x, int y) {
        const RGBQUAD q = image.GetPixelColor(x, static_cast<long>(image.GetHeight()) - 1 - y, true);
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) | static_cast<COLORREF>(q.rgbReserved) << 24;
    };
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 600; x += 5) {
            const bool ink = y % 256 == 0 || x % 256 == 0 || x == y;
            ASSERT_EQ(at(x, y), ink ? 0xFF000000u : 0xFFFFFFFFu) << x << ", " << y;
        }
}

}  // namespace
