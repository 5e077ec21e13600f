#pragma once

// FreeType on the process's own allocator. Every allocation FreeType makes goes through
// operator new (the nothrow form), so that memory that runs out is seen where the rest of the
// process sees it, and each one refused is counted: FreeType drops some failures on its way
// (an optional table, a module that would not load), and a face or glyph made while one was
// refused is not the one the file holds. A library is used by one thread at a time (its
// owner's lock), so a count taken before a call and compared after it is that call's.
//
// FreeType also follows some pointers it never got (the hinting context of a size): a refused
// allocation is counted and then lent from a reserve the library keeps, so that the call ends
// instead of crashing. A face whose call ran short must be closed (FT_Done_Face), which gives
// the loan back; the reserve is whole again once every loan is back.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cstddef>

#include "platform/platform_api.h"

struct Platform_FreeType {
    FT_MemoryRec_ memory{};
    std::atomic<unsigned long> refused{0};
    FT_Library library = nullptr;
    // The reserve: its bytes, how far they are lent, and the loans not given back.
    unsigned char* reserve = nullptr;
    std::size_t reserve_used = 0;
    std::size_t loans = 0;
};

// The outline points of one glyph at most. The fonts people draw with stay far below (under a
// thousand in the most detailed faces); a glyph of tens of thousands of points, a few bytes
// each in the file, would cost its text most of a second per character to draw and fill. A
// glyph past it is drawn as one the font file cannot give.
constexpr int k_platform_max_glyph_points = 4096;

// A library with FreeType's default modules; null when memory ran out on the way (nothing is
// kept: the next call tries again).
PLATFORM_API Platform_FreeType* platform_freetype_new();

// What a face open came to.
enum class Platform_Face_Open {
    Opened,
    Not_A_Font,  // no regular file, or one FreeType does not take as face `index`
    Out_Of_Memory,
};

// Opens face `index` of the regular file at path (mapped, or read when it cannot be mapped)
// into face; the file goes with the face on FT_Done_Face. Lack of memory, of address space
// for the mapping or of file descriptors is Out_Of_Memory, never Not_A_Font.
PLATFORM_API Platform_Face_Open platform_freetype_open_face(Platform_FreeType& ft, const char* path, FT_Long index,
                                                           FT_Face& face);

// Whether a FreeType call that started with `refused_before` refusals and ended with `error`
// ran out of memory.
inline bool platform_freetype_short(const Platform_FreeType& ft, unsigned long refused_before, FT_Error error)
{
    return error == FT_Err_Out_Of_Memory || ft.refused.load(std::memory_order_relaxed) != refused_before;
}
