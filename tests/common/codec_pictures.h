#pragma once

// Pictures made with the codecs' own encoders, for the tests and benchmarks of what a decoder
// may take: a progressive JPEG, a one-sample TIFF in one strip, and a JPEG 2000 codestream whose
// header claims a size its bytes do not carry. Each gives its bytes, or none when the encoder
// failed.

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/ximage_bytes.h"
#include "platform/ximage.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

// Writes v big-endian at b[at..at+4).
inline void be32_at(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A progressive colour JPEG of w x h in the library's usual scans: every sample `plain`, or
// without it a pattern that changes in every block.
inline std::vector<std::uint8_t> progressive_jpeg(int w, int h, std::optional<JSAMPLE> plain = std::nullopt)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 3, plain.value_or(0));
    for (int y = 0; y < h; ++y) {
        if (!plain)
            for (int x = 0; x < w * 3; ++x) row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(x * 5 + y * 11);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// A one-sample TIFF of w x h in one strip, written through `path` (removed again); row(y, bytes)
// fills each row, which without it stays zero.
inline std::vector<std::uint8_t> tiff_file(
    const std::string& path, std::uint32_t w, std::uint32_t h, std::uint16_t bits, std::uint16_t compression,
    const std::function<void(std::uint32_t, std::vector<std::uint8_t>&)>& row = nullptr)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<std::uint8_t> bytes((static_cast<std::size_t>(w) * bits + 7) / 8);
    bool written = true;
    for (std::uint32_t y = 0; y < h && written; ++y) {
        if (row) row(y, bytes);
        written = TIFFWriteScanline(t, bytes.data(), y, 0) == 1;
    }
    TIFFClose(t);
    std::vector<std::uint8_t> file;
    if (written) {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return file;
}

// A JPEG 2000 codestream of a small plain picture whose size and tile its header claims n x n.
inline std::vector<std::uint8_t> j2k_claiming(std::uint32_t n)
{
    CxImage small;
    if (!small.Create(64, 64, 24)) return {};
    std::vector<std::uint8_t> b = encoded_bytes(small, CXIMAGE_FORMAT_JPC);
    if (b.size() < 32) return {};
    // SIZ: marker, length, capabilities, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz.
    for (std::size_t at : {8u, 12u, 24u, 28u}) be32_at(b, at, n);
    return b;
}

// The same claiming n x n in tiles of tile x tile pixels.
inline std::vector<std::uint8_t> j2k_tiled(std::uint32_t n, std::uint32_t tile)
{
    std::vector<std::uint8_t> b = j2k_claiming(n);
    if (b.size() < 32) return {};
    for (std::size_t at : {24u, 28u}) be32_at(b, at, tile);
    return b;
}

// A codestream of one grey component claiming n x n in tiles of tile x tile pixels, coded in
// levels of the wavelet with code-blocks of 4 x 4 and precincts of one sample a band, in
// `layers` layers, whose one tile-part holds `data` bytes of empty packets: a hundred bytes
// that ask the library to set up a precinct and a code-block for every few samples.
inline std::vector<std::uint8_t> j2k_fine_grained(std::uint32_t n, std::uint32_t tile, unsigned levels = 5,
                                                  unsigned layers = 1, unsigned data = 16)
{
    std::vector<std::uint8_t> b;
    const auto u8 = [&b](unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); };
    const auto u16 = [&u8](unsigned v) { u8(v >> 8), u8(v & 0xFF); };
    const auto u32 = [&u16](std::uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    u16(0xFF4F);
    // SIZ: one component of 8 bits.
    u16(0xFF51), u16(41), u16(0), u32(n), u32(n), u32(0), u32(0), u32(tile), u32(tile), u32(0), u32(0), u16(1), u8(7), u8(1), u8(1);
    // COD: precincts given, layer-resolution order, no colour transform, 4 x 4 code-blocks,
    // the reversible wavelet; precincts of 1 x 1 at the lowest resolution, 2 x 2 above.
    u16(0xFF52), u16(12 + levels + 1), u8(1), u8(0), u16(layers), u8(0), u8(levels), u8(0), u8(0), u8(0), u8(1);
    for (unsigned r = 0; r <= levels; ++r) u8(r == 0 ? 0x00 : 0x11);
    // QCD: no quantisation, an exponent for each band.
    u16(0xFF5C), u16(3 + 3 * levels + 1), u8(0x40);
    for (unsigned i = 0; i < 3 * levels + 1; ++i) u8(8 << 3);
    // SOT, SOD and the data, EOC.
    u16(0xFF90), u16(10), u16(0), u32(12 + 2 + data), u8(0), u8(1);
    u16(0xFF93);
    for (unsigned i = 0; i < data; ++i) u8(0);
    u16(0xFFD9);
    return b;
}
