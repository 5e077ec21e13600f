// Variants of common types that users' files carry: run-length compressed BMP (8 and 4 bits),
// PCX whose planes have an odd byte count a line, and CMYK and YCCK JPEG (Adobe's inverted
// CMYK). Each is made here (by hand, or through libjpeg) and read by ours and by PIL, which
// must give the same pixels.

#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/image_readers.h"
#include "common/scratch_dir.h"
#include "platform/ximage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void write_file(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A BMP of the given palette, compression (1 RLE8, 2 RLE4) and compressed rows.
Bytes rle_bmp(int w, int h, unsigned bits, const std::vector<COLORREF>& palette, const Bytes& rows)
{
    const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(palette.size());
    Bytes b = {'B', 'M'};
    put32(b, offset + static_cast<std::uint32_t>(rows.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(w));
    put32(b, static_cast<std::uint32_t>(h));
    put16(b, 1);
    put16(b, bits);
    put32(b, bits == 8 ? 1 : 2);
    put32(b, static_cast<std::uint32_t>(rows.size()));
    put32(b, 2835), put32(b, 2835);
    put32(b, static_cast<std::uint32_t>(palette.size())), put32(b, 0);
    for (COLORREF c : palette) b.insert(b.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

const std::vector<COLORREF> k_palette = {RGB(0, 0, 0),     RGB(255, 0, 0),   RGB(0, 200, 0), RGB(10, 20, 250),
                                         RGB(255, 255, 0), RGB(0, 128, 128), RGB(90, 60, 30)};

// 7 x 4, rows bottom-up: a run, literal pixels (an odd count, padded), a run past the right
// edge, and early ends of line (the rest of the row is colour 0).
Bytes rle8()
{
    const Bytes rows = {3, 1, 0, 3, 2, 3, 4, 0, 1, 5, 0, 0,  // 1 1 1 2 3 4 5
                        10, 6, 0, 0,                           // 6 x 7 (cut at the edge)
                        2, 4, 0, 0,                            // 4 4, then colour 0
                        1, 3, 0, 0, 0, 1};                     // 3, then the end
    return rle_bmp(7, 4, 8, k_palette, rows);
}

// The same with the last row given whole, as some writers leave it: without its end of line
// and end of bitmap, by a run and by literal pixels without their padding.
Bytes rle8_unended(bool literal)
{
    Bytes rows = {3, 1, 0, 3, 2, 3, 4, 0, 1, 5, 0, 0, 10, 6, 0, 0, 2, 4, 0, 0};
    if (literal)
        rows.insert(rows.end(), {0, 7, 1, 2, 3, 4, 5, 6, 1});
    else
        rows.insert(rows.end(), {7, 3});
    return rle_bmp(7, 4, 8, k_palette, rows);
}

// 9 x 3 at 4 bits: runs alternate the two nibbles; literal pixels come in an even count.
Bytes rle4()
{
    const Bytes rows = {5, 0x12, 0, 4, 0x34, 0x56, 0, 0,  // 1 2 1 2 1 3 4 5 6
                        9, 0x30, 0, 0,                     // 3 0 3 0 3 0 3 0 3
                        3, 0x64, 0, 0, 0, 1};              // 6 4 6, then the end
    return rle_bmp(9, 3, 4, k_palette, rows);
}

// A 9-pixel wide, 3-row 24-bit PCX whose planes take 9 bytes a line, run-length encoded.
Bytes odd_pcx()
{
    const int w = 9, h = 3;
    Bytes b(128, 0);
    b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
    b[8] = w - 1, b[10] = h - 1;
    b[12] = 72, b[14] = 72;
    b[65] = 3;
    b[66] = w;
    b[68] = 1;
    for (int y = 0; y < h; ++y)
        for (int plane = 0; plane < 3; ++plane) {
            // A run of three, then single bytes (one of them 0xC0 and above, as a run of one).
            b.insert(b.end(), {0xC3, static_cast<std::uint8_t>(40 * plane + y)});
            for (int x = 3; x < w; ++x) {
                const auto v = static_cast<std::uint8_t>((x * 37 + plane * 91 + y * 13) & 0xFF);
                if (v >= 0xC0) b.push_back(0xC1);
                b.push_back(v);
            }
        }
    return b;
}

// A JPEG of four channels, stored as CMYK or YCCK (libjpeg writes Adobe's marker for both, and
// PIL reads such files as Adobe writes them: inverted).
Bytes cmyk_jpeg(J_COLOR_SPACE stored)
{
    const int w = 16, h = 8;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) row[4 * x + c] = static_cast<JSAMPLE>((x * 16 + y * 29 + c * 67) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

// PIL's reading of the file, as RGB, through a binary PPM it writes.
bool pil_reads(const std::string& path, Rgb_Image& out)
{
    const std::string ppm = path + ".pil.ppm";
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')\" '" +
                                path + "' '" + ppm + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    const std::vector<std::uint8_t> b = file_bytes(ppm);
    // "P6\n<w> <h>\n255\n" then the triples.
    int w = 0, h = 0, max = 0, used = 0;
    if (b.size() < 11 || std::sscanf(reinterpret_cast<const char*>(b.data()), "P6 %d %d %d%n", &w, &h, &max, &used) != 3)
        return false;
    const std::size_t start = static_cast<std::size_t>(used) + 1;
    if (max != 255 || w <= 0 || h <= 0 || b.size() < start + static_cast<std::size_t>(w) * h * 3) return false;
    out.width = w;
    out.height = h;
    out.rgb.assign(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(start) + w * h * 3);
    return true;
}

TEST(Image_Variants, DecodeToThePixelsPilReads)
{
    const struct {
        const char* name;
        DWORD type;
        Bytes bytes;
    } cases[] = {
        {"bmp-rle8", CXIMAGE_FORMAT_BMP, rle8()},
        {"bmp-rle4", CXIMAGE_FORMAT_BMP, rle4()},
        {"bmp-rle8, the last row a run without end markers", CXIMAGE_FORMAT_BMP, rle8_unended(false)},
        {"bmp-rle8, the last row literal without end markers", CXIMAGE_FORMAT_BMP, rle8_unended(true)},
        {"pcx-odd-line", CXIMAGE_FORMAT_PCX, odd_pcx()},
        {"jpeg-cmyk", CXIMAGE_FORMAT_JPG, cmyk_jpeg(JCS_CMYK)},
        {"jpeg-ycck", CXIMAGE_FORMAT_JPG, cmyk_jpeg(JCS_YCCK)},
    };
    Scratch_Dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.name;
        write_file(path, c.bytes);
        Rgb_Image theirs;
        ASSERT_TRUE(pil_reads(path, theirs)) << "PIL (python3-pil) reads the file";
        CxImage ours(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), c.type);
        ASSERT_TRUE(ours.IsValid());
        ASSERT_EQ(ours.GetWidth(), static_cast<DWORD>(theirs.width));
        ASSERT_EQ(ours.GetHeight(), static_cast<DWORD>(theirs.height));
        int differ = 0;
        for (int y = 0; y < theirs.height; ++y)
            for (int x = 0; x < theirs.width; ++x) {
                // Ours counts rows from the bottom.
                const RGBQUAD q = ours.GetPixelColor(x, theirs.height - 1 - y, true);
                const COLORREF mine = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
                if (mine != theirs.at(x, y)) {
                    if (differ++ < 5) ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << mine << " not " << theirs.at(x, y);
                }
            }
        EXPECT_EQ(differ, 0);
    }
}

// A run-length bitmap that ends before its end record, or whose literal pixels run past the
// data, gives no pixels; every cut of it is refused. (One whose rows are all given whole
// needs no end record.)
TEST(Image_Variants, CutRunLengthBitmapsAreRefused)
{
    for (const Bytes& whole : {rle8(), rle4()}) {
        for (std::size_t n = 0; n + 2 < whole.size(); ++n) {
            CxImage cut(whole.data(), static_cast<DWORD>(n), CXIMAGE_FORMAT_BMP);
            EXPECT_FALSE(cut.IsValid()) << "cut at " << n;
        }
    }
}

}  // namespace
