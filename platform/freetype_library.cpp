#include "platform/freetype_library.h"

#include FT_MODULE_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace {

Platform_FreeType& owner(FT_Memory memory)
{
    return *static_cast<Platform_FreeType*>(memory->user);
}

// The reserve's size, and the largest loan from it: enough for the calls that do not check
// what they were given (a hinting context is a few kilobytes).
constexpr std::size_t k_reserve_bytes = 1 << 20;
constexpr std::size_t k_largest_loan = 64 * 1024;
constexpr std::size_t k_loan_alignment = alignof(std::max_align_t);

bool lent(const Platform_FreeType& ft, const void* block)
{
    const auto* p = static_cast<const unsigned char*>(block);
    return ft.reserve && p >= ft.reserve && p < ft.reserve + k_reserve_bytes;
}

void* ft_alloc(FT_Memory memory, long size)
{
    if (size <= 0) return nullptr;
    const auto n = static_cast<std::size_t>(size);
    if (void* p = ::operator new(n, std::nothrow)) return p;
    Platform_FreeType& ft = owner(memory);
    ft.refused.fetch_add(1, std::memory_order_relaxed);
    const std::size_t rounded = (n + k_loan_alignment - 1) / k_loan_alignment * k_loan_alignment;
    if (!ft.reserve || n > k_largest_loan || rounded > k_reserve_bytes - ft.reserve_used) return nullptr;
    void* p = ft.reserve + ft.reserve_used;
    ft.reserve_used += rounded;
    ++ft.loans;
    return p;
}

void ft_free(FT_Memory memory, void* block)
{
    Platform_FreeType& ft = owner(memory);
    if (!lent(ft, block)) {
        ::operator delete(block);
        return;
    }
    if (--ft.loans == 0) ft.reserve_used = 0;
}

// A new block and a copy: operator new has no realloc. The old block stays when the new one
// cannot be had, as realloc leaves it.
void* ft_realloc(FT_Memory memory, long cur_size, long new_size, void* block)
{
    void* p = ft_alloc(memory, new_size);
    if (!p) return nullptr;
    if (block && cur_size > 0) std::memcpy(p, block, static_cast<std::size_t>(cur_size < new_size ? cur_size : new_size));
    ft_free(memory, block);
    return p;
}

// errno after a failed open, map or read: the system out of something a later call may have.
bool short_of_resources(int error)
{
    return error == ENOMEM || error == EMFILE || error == ENFILE || error == EAGAIN;
}

// How a face's file is held, in the face's generic data.
enum class Held : unsigned char { Mapped, Read };
constexpr Held k_held[] = {Held::Mapped, Held::Read};

void release_file(void* object)
{
    auto face = static_cast<FT_Face>(object);
    if (!face->generic.data || !face->stream) return;
    void* base = face->stream->base;
    if (*static_cast<const Held*>(face->generic.data) == Held::Mapped)
        ::munmap(base, face->stream->size);
    else
        ::operator delete(base);
}

struct File_Bytes {
    unsigned char* base = nullptr;
    std::size_t size = 0;
    Held held = Held::Mapped;
    void release()
    {
        if (!base) return;
        if (held == Held::Mapped)
            ::munmap(base, size);
        else
            ::operator delete(base);
        base = nullptr;
    }
};

// The bytes of the regular file at path: mapped, else read. A FIFO is not waited for.
Platform_Face_Open file_bytes(const char* path, File_Bytes& out)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return short_of_resources(errno) ? Platform_Face_Open::Out_Of_Memory : Platform_Face_Open::Not_A_Font;
    struct stat st{};
    Platform_Face_Open result = Platform_Face_Open::Not_A_Font;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<unsigned long long>(st.st_size) <= static_cast<unsigned long>(LONG_MAX)) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            out = {static_cast<unsigned char*>(mapped), size, Held::Mapped};
            result = Platform_Face_Open::Opened;
        } else if (short_of_resources(errno)) {
            result = Platform_Face_Open::Out_Of_Memory;
        } else if (auto* buffer = static_cast<unsigned char*>(::operator new(size, std::nothrow))) {
            // A file system that cannot map: read as FreeType itself would.
            std::size_t got = 0;
            while (got < size) {
                const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(got));
                if (n <= 0 && !(n < 0 && errno == EINTR)) break;
                if (n > 0) got += static_cast<std::size_t>(n);
            }
            if (got == size) {
                out = {buffer, size, Held::Read};
                result = Platform_Face_Open::Opened;
            } else {
                ::operator delete(buffer);
            }
        } else {
            result = Platform_Face_Open::Out_Of_Memory;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

Platform_FreeType* platform_freetype_new()
{
    auto* ft = new (std::nothrow) Platform_FreeType;
    if (!ft) return nullptr;
    ft->reserve = static_cast<unsigned char*>(::operator new(k_reserve_bytes, std::nothrow));
    if (!ft->reserve) {
        delete ft;
        return nullptr;
    }
    ft->memory.user = ft;
    ft->memory.alloc = ft_alloc;
    ft->memory.free = ft_free;
    ft->memory.realloc = ft_realloc;
    // A module that could not be added is left out in silence: a library short of one would
    // take every font of its kind for no font.
    if (FT_New_Library(&ft->memory, &ft->library) == 0) {
        FT_Add_Default_Modules(ft->library);
        if (ft->refused.load(std::memory_order_relaxed) == 0) return ft;
        FT_Done_Library(ft->library);
    }
    ::operator delete(ft->reserve);
    delete ft;
    return nullptr;
}

Platform_Face_Open platform_freetype_open_face(Platform_FreeType& ft, const char* path, FT_Long index, FT_Face& face)
{
    face = nullptr;
    if (!path || !*path) return Platform_Face_Open::Not_A_Font;
    File_Bytes bytes;
    if (const Platform_Face_Open r = file_bytes(path, bytes); r != Platform_Face_Open::Opened) return r;
    FT_Open_Args args{};
    args.flags = FT_OPEN_MEMORY;
    args.memory_base = bytes.base;
    args.memory_size = static_cast<FT_Long>(bytes.size);
    const unsigned long before = ft.refused.load(std::memory_order_relaxed);
    FT_Face opened = nullptr;
    const FT_Error error = FT_Open_Face(ft.library, &args, index, &opened);
    const bool short_of_memory = platform_freetype_short(ft, before, error);
    if (error == 0 && !short_of_memory) {
        opened->generic.data = const_cast<Held*>(&k_held[bytes.held == Held::Mapped ? 0 : 1]);
        opened->generic.finalizer = release_file;
        face = opened;
        return Platform_Face_Open::Opened;
    }
    // A face made while an allocation was refused may lack what the file holds.
    if (error == 0) FT_Done_Face(opened);
    bytes.release();
    return short_of_memory ? Platform_Face_Open::Out_Of_Memory : Platform_Face_Open::Not_A_Font;
}
