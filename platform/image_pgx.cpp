// PGX, the one-component format of the JPEG 2000 conformance files, our own code: read at
// any depth up to 16 bits, either byte order, signed or not; written as the grey level at 8
// bits.

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/image_codecs_p.h"

namespace platform {

bool decode_pgx(const std::uint8_t* data, std::size_t size, Decoded_Image& out)
{
    out.clear();
    if (!data || size < 4 || data[0] != 'P' || data[1] != 'G') return false;
    // "PG ML + 8 W H" ending in a line break: byte order, sign, depth, width, height.
    std::size_t end = 2;
    while (end < size && end < 128 && data[end] != '\n') ++end;
    if (end >= size || data[end] != '\n') return false;
    const std::string header(reinterpret_cast<const char*>(data + 2), end - 2);
    char order[3] = {0, 0, 0}, sign = '+';
    unsigned depth = 0;
    unsigned long long w = 0, h = 0;
    int used = 0;
    if (std::sscanf(header.c_str(), " %2[MLlm] %n", order, &used) != 1) return false;
    const char* rest = header.c_str() + used;
    if (*rest == '+' || *rest == '-') sign = *rest++;
    if (std::sscanf(rest, " %u %llu %llu", &depth, &w, &h) != 3) return false;
    const bool big = order[0] == 'M' || order[0] == 'm';
    if (depth == 0 || depth > 16 || w == 0 || h == 0) return false;
    const std::size_t bytes = depth <= 8 ? 1 : 2;
    const std::size_t left = size - end - 1;
    if (w > left / bytes / h) return false;
    if (!out.allocate(static_cast<long long>(w), static_cast<long long>(h))) return false;
    const std::uint8_t* p = data + end + 1;
    const long long max = (1LL << depth) - 1;
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* q = out.row(y);
        for (int x = 0; x < out.width; ++x, q += 4, p += bytes) {
            long long v = (bytes == 1 ? p[0] : big ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]) & max;
            // Signed samples are shifted to the unsigned range, as a decoder shows them.
            if (sign == '-') v = ((v >> (depth - 1)) ? v - (1LL << depth) : v) + (1LL << (depth - 1));
            v = std::clamp(v, 0LL, max);
            q[0] = q[1] = q[2] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
        }
    }
    return true;
}

bool encode_pgx(const Image_View& image, Bytes_Out& out)
{
    if (image.width <= 0 || image.height <= 0) return false;
    char header[64];
    const int n = std::snprintf(header, sizeof header, "PG ML + 8 %d %d\n", image.width, image.height);
    out.assign(header, header + n);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x, p += 4) out.push_back(luma(p));
    }
    return true;
}

}  // namespace platform
