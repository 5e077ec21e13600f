// The entry of the platform's codec part (image_codec_part_p.h): the codecs built on outside
// libraries, each behind a guard that keeps memory exhaustion inside the part.

#include <new>

#include "platform/image_codec_part_p.h"

namespace platform {
namespace {

template <Image_Decoder decode>
bool guarded_decode(const std::uint8_t* data, std::size_t size, Decoded_Image& out)
{
    try {
        return decode(data, size, out);
    } catch (const std::bad_alloc&) {
        out.refusal = Refusal::no_memory;
        return false;
    }
}

template <Image_Encoder encode>
bool guarded_encode(const Image_View& image, Bytes_Out& out)
{
    try {
        return encode(image, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

constexpr Image_Codec_Part k_part{
    k_image_codec_part_version,
    sizeof(Image_Codec_Part),
    sizeof(Decoded_Image),
    sizeof(Image_View),
    guarded_encode<encode_png>,
    guarded_encode<encode_jpeg>,
    guarded_encode<encode_gif>,
    guarded_encode<encode_tiff>,
    guarded_encode<encode_jp2>,
    guarded_encode<encode_j2k>,
    guarded_decode<decode_png>,
    guarded_decode<decode_jpeg>,
    guarded_decode<decode_gif>,
    guarded_decode<decode_tiff>,
    guarded_decode<decode_jp2>,
    guarded_decode<decode_j2k>,
};

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::Image_Codec_Part* platform_image_codec_part()
{
    return &platform::k_part;
}
