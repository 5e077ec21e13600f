#pragma once

// Hostile metafiles of a few hundred bytes, as the reliability review found them: pictures that
// would cost a painter far more than their bytes (strokes, turned texts, fills over the whole
// frame). For the benchmarks that measure what the decoders and the converter make of them.

#include <cstdint>
#include <vector>

#include "common/metafile_writer.h"
#include "platform/gdi_draw.h"

namespace hostile_pictures {

using Bytes = std::vector<std::uint8_t>;

// One filled polygon of n edges running up and down a picture of 4096 pixels a side.
inline Bytes zigzag_emf(int edges)
{
    Bytes body;
    for (int i = 0; i < 4; ++i) metafile_writer::put32(body, 0);
    metafile_writer::put32(body, static_cast<std::uint32_t>(edges));
    for (int i = 0; i < edges; ++i) metafile_writer::put16(body, 2048 + i % 2), metafile_writer::put16(body, i % 2 ? 4095 : 0);
    metafile_writer::Emf e(4096, 4096);
    e.handles(3).pen(1, PS_SOLID, 1, RGB(0, 0, 255)).brush(2, BS_SOLID, RGB(255, 0, 0)).select(1).select(2).raw(86, body);
    return e.bytes();
}

// One polyline of n points zig-zagging down and up a picture of 4096 pixels a side.
inline Bytes zigzag_line_emf(int points)
{
    Bytes body;
    for (int i = 0; i < 4; ++i) metafile_writer::put32(body, 0);
    metafile_writer::put32(body, static_cast<std::uint32_t>(points));
    for (int i = 0; i < points; ++i) metafile_writer::put16(body, (i * 7) % 4096), metafile_writer::put16(body, i % 2 ? 4095 : 0);
    metafile_writer::Emf e(4096, 4096);
    e.handles(2).pen(1, PS_SOLID, 1, RGB(0, 0, 255)).select(1).raw(87, body);
    return e.bytes();
}

// n records of one character each in a font h pixels high and w wide, turned by 45 degrees.
inline Bytes turned_texts_emf(int n, std::uint32_t h, std::uint32_t w)
{
    Bytes font;
    for (std::uint32_t v : {1u, h, w, 450u, 450u, 400u, 0u, 0u}) metafile_writer::put32(font, v);
    font.resize(font.size() + 64, 0);
    metafile_writer::Emf e(4096, 4096);
    e.handles(2).raw(82, font).select(1);
    for (int i = 0; i < n; ++i) {
        Bytes t;
        for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0x3F800000u, 0x3F800000u, 2048u, 2048u, 1u, 76u, 0u, 0u, 0u, 0u, 0u, 0u})
            metafile_writer::put32(t, v);
        metafile_writer::put16(t, 'W'), metafile_writer::put16(t, 0);
        e.raw(84, t);
    }
    return e.bytes();
}

// n rectangles over the whole of a picture of 4096 pixels a side.
inline Bytes full_frames_emf(int n)
{
    metafile_writer::Emf e(4096, 4096);
    e.handles(2).brush(1, BS_SOLID, RGB(255, 0, 0)).select(1);
    for (int i = 0; i < n; ++i) e.rectangle(0, 0, 4096, 4096);
    return e.bytes();
}

// One text record of n characters in cells h pixels high.
inline Bytes text_emf(int n, std::uint32_t h)
{
    Bytes font;
    for (std::uint32_t v : {1u, h, 0u, 0u, 0u, 400u, 0u, 0u}) metafile_writer::put32(font, v);
    font.resize(font.size() + 64, 0);
    Bytes t;
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0x3F800000u, 0x3F800000u, 0u, 0u, static_cast<std::uint32_t>(n), 76u, 0u, 0u,
                            0u, 0u, 0u, 0u})
        metafile_writer::put32(t, v);
    for (int i = 0; i < n; ++i) metafile_writer::put16(t, 'A' + i % 26);
    return metafile_writer::Emf(4096, 4096).handles(2).raw(82, font).select(1).raw(84, t).bytes();
}

}  // namespace hostile_pictures
