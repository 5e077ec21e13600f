// What the codecs share, wherever they are built: the views they write from and the images
// they decode into. Built into the platform and into its codec part alike.

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/image_codecs_p.h"

namespace platform {

// Turns view rows from their stored blue, green, red, alpha order into the red-first orders that
// encoders write, and keeps a decoded image's limits across resets. allocate asks fits, which
// checks the size against max_pixels, max_claim and max_unpaid, notes the unpaid pixels, and in
// claim_only mode notes the claim and refuses. clear and failed_as rebuild the image from fresh(),
// so the limits stay while pixels and size are dropped.
void Image_View::rgb_row(int y, std::uint8_t* out) const
{
    const std::uint8_t* p = row(y);
    for (int x = 0; x < width; ++x, p += 4, out += 3) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
    }
}

void Image_View::rgba_row(int y, std::uint8_t* out) const
{
    const std::uint8_t* p = row(y);
    for (int x = 0; x < width; ++x, p += 4, out += 4) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = p[3];
    }
}

void Decoded_Image::clear()
{
    Decoded_Image empty = fresh();
    *this = std::move(empty);
}

unsigned long long pixels_by_bytes(std::size_t size, unsigned long long per_byte)
{
    // Past this point free_pixels + size * per_byte would wrap, so the all-ones value, no bound,
    // is returned instead.
    if (per_byte != 0 && size > (~0ULL - free_pixels) / per_byte) return ~0ULL;
    return free_pixels + size * per_byte;
}

Decoded_Image Decoded_Image::fresh() const
{
    Decoded_Image d;
    d.max_pixels = max_pixels;
    d.max_claim = max_claim;
    d.max_unpaid = max_unpaid;
    d.claim_only = claim_only;
    return d;
}

bool Decoded_Image::failed_as(const Decoded_Image& attempt)
{
    clear();
    refusal = attempt.refusal;
    unpaid = attempt.unpaid;
    claimed_pixels = attempt.claimed_pixels;
    claimed_work = attempt.claimed_work;
    return false;
}

bool Decoded_Image::fits(long long w, long long h, unsigned long long work)
{
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
    const auto uw = static_cast<std::size_t>(w), uh = static_cast<std::size_t>(h);
    // The width is tested against max_image_bytes / 4 / uh first, so uw * uh cannot overflow
    // below, and work against max_pixels before max_pixels - work, so that cannot wrap.
    if (uw > max_image_bytes / 4 / uh || work > max_pixels || uw * uh > max_pixels - work || uw * uh > max_claim) {
        refusal = Refusal::over_limit;
        return false;
    }
    // max_claim is the free pixels and what the bytes pay for.
    const unsigned long long paid = max_claim == ~0ULL ? ~0ULL : max_claim - std::min(max_claim, free_pixels);
    const unsigned long long past = uw * uh > paid ? uw * uh - paid : 0;
    if (past > max_unpaid) {
        refusal = Refusal::over_limit;
        return false;
    }
    unpaid = past;
    if (claim_only) {
        claimed_pixels = uw * uh;
        claimed_work = work;
        refusal = Refusal::claimed;
        return false;
    }
    return true;
}

bool Decoded_Image::allocate(long long w, long long h, unsigned long long work)
{
    // Cleared first, so a refusal from fits or memory leaves an empty image that still carries its
    // refusal.
    clear();
    if (!fits(w, h, work)) return false;
    const auto uw = static_cast<std::size_t>(w), uh = static_cast<std::size_t>(h);
    try {
        pixels.resize(uw * uh * 4);
    } catch (const std::bad_alloc&) {
        refusal = Refusal::no_memory;
        return false;
    }
    // resize zeroed every byte, and only each pixel's alpha is raised, giving opaque black.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace platform
