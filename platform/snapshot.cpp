/*
 * Reads back what was drawn. The surface behind a window's client area, a bitmap or a DC can be
 * saved as a PNG file or read one pixel at a time.
 */
#include "platform/snapshot.h"

#include <cstdio>
#include <vector>

#include "platform/gdi_p.h"
#include "platform/image_codec_part_p.h"
#include "platform/image_codecs_p.h"
#include "platform/win_macros.h"

using namespace platform;

namespace {

const Surface* surface_of(HANDLE h)
{
    Object* o = find_any(h);
    if (!o) return nullptr;
    switch (o->kind) {
    case Kind::window: return &static_cast<Window*>(o)->client;
    case Kind::bitmap: return &static_cast<Bitmap*>(o)->surface;
    case Kind::dc: return dc_surface(*static_cast<Dc*>(o));
    default: return nullptr;
    }
}

}  // namespace

BOOL platform_save_png(HANDLE h, const char* path)
{
    const Surface* s = surface_of(h);
    std::vector<std::uint8_t> pixels;
    if (!s || !path || !read_surface(*s, pixels)) return FALSE;
    // The PNG is labelled at 96 dots per inch on both axes.
    const Image_View view{s->width, s->height, pixels.data(), 96, 96};
    Bytes_Out bytes;
    // The file is written only after encoding succeeds, so a failed encode leaves any existing
    // file as it was.
    return encode_by_part<&Image_Codec_Part::encode_png>(view, bytes) && write_file_atomically(path, bytes) ? TRUE : FALSE;
}

BOOL platform_read_pixel(HANDLE h, int x, int y, COLORREF* colour)
{
    const Surface* s = surface_of(h);
    // Coordinates outside the surface give FALSE and leave *colour unchanged.
    if (!s || !colour || !s->contains(x, y)) return FALSE;
    *colour = s->get_pixel(x, y);
    return TRUE;
}
