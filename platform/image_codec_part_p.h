#pragma once

// The codecs that need outside libraries (PNG, JPEG, GIF, TIFF, JPEG 2000) are a part of the
// platform of their own, loaded beside the platform library the first time a picture of one of
// their types is read or written: a program that meets none (a drawing without pictures) never
// loads those libraries and their dependencies.

#include <cstddef>
#include <cstdint>

#include "platform/image_codecs_p.h"

namespace platform {

inline constexpr char k_image_codec_part_file[] = "platform_codecs.so";
inline constexpr char k_image_codec_part_entry[] = "platform_image_codec_part";
// Raised whenever the table or what it passes changes meaning: a part from another build is
// not used (its table and image sizes are checked too).
inline constexpr unsigned k_image_codec_part_version = 2;

using Image_Encoder = bool (*)(const Image_View&, Bytes_Out&);
using Image_Decoder = bool (*)(const std::uint8_t*, std::size_t, Decoded_Image&);

// The part's codecs never let an exception out: memory that runs out is a refusal of the
// image (Refusal::no_memory) or a failed encoding.
struct Image_Codec_Part {
    unsigned version;
    std::size_t table_bytes;  // sizeof(Image_Codec_Part)
    std::size_t image_bytes;  // sizeof(Decoded_Image)
    std::size_t view_bytes;   // sizeof(Image_View)
    Image_Encoder encode_png, encode_jpeg, encode_gif, encode_tiff, encode_jp2, encode_j2k;
    Image_Decoder decode_png, decode_jpeg, decode_gif, decode_tiff, decode_jp2, decode_j2k;
};

// The part's entry, exported with C linkage.
using Image_Codec_Part_Entry = const Image_Codec_Part* (*)();

// The part's codecs, loaded on the first call that finds them (from any thread); nullptr when
// the part cannot be loaded, for good when it is not there or not of this build. no_memory,
// when given, says that the load failed for lack of memory (and will be tried again).
const Image_Codec_Part* image_codec_part(bool* no_memory = nullptr);

// A codec of the part as the platform calls it: the part is loaded on the first call, and a
// part that cannot be loaded fails the image (Refusal::no_decoder, or no_memory when memory
// ran out loading it) or the encoding.
template <Image_Decoder Image_Codec_Part::*codec>
bool decode_by_part(const std::uint8_t* data, std::size_t size, Decoded_Image& out)
{
    bool no_memory = false;
    const Image_Codec_Part* part = image_codec_part(&no_memory);
    if (!part) {
        out.clear();
        out.refusal = no_memory ? Refusal::no_memory : Refusal::no_decoder;
        return false;
    }
    return (part->*codec)(data, size, out);
}
template <Image_Encoder Image_Codec_Part::*codec>
bool encode_by_part(const Image_View& image, Bytes_Out& out)
{
    const Image_Codec_Part* part = image_codec_part();
    return part && (part->*codec)(image, out);
}

}  // namespace platform
