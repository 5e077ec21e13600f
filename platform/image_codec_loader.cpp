// Loads the platform's codec part (image_codec_part_p.h) the first time it is asked for.

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/image_codec_part_p.h"

namespace platform {
namespace {

enum class Load { loaded, missing, failed_for_memory, failed };

Load load_image_codec_part(const Image_Codec_Part*& out)
{
    // Only beside this library, where the build and the installation put it: never by a bare
    // name, which the loader would look for along paths that are not ours.
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&image_codec_part), &self) == 0 || !self.dli_fname) return Load::missing;
    std::string path;
    try {
        path = self.dli_fname;
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return Load::missing;
        path = path.substr(0, slash + 1) + k_image_codec_part_file;
    } catch (const std::bad_alloc&) {
        return Load::failed_for_memory;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return Load::missing;
        // The part is there but could not be mapped or linked now: memory that ran out (the
        // loader says so in its message), or a library of its own that is missing.
        const char* why = ::dlerror();
        return why && std::strstr(why, std::strerror(ENOMEM)) ? Load::failed_for_memory : Load::failed;
    }
    const auto entry = reinterpret_cast<Image_Codec_Part_Entry>(::dlsym(handle, k_image_codec_part_entry));
    const Image_Codec_Part* part = entry ? entry() : nullptr;
    if (!part || part->version != k_image_codec_part_version || part->table_bytes != sizeof(Image_Codec_Part) ||
        part->image_bytes != sizeof(Decoded_Image) || part->view_bytes != sizeof(Image_View))
        return Load::missing;
    out = part;
    return Load::loaded;
}

}  // namespace

const Image_Codec_Part* image_codec_part(bool* no_memory)
{
    // A part that is not there, or not of this build, stays missing; a load that failed
    // otherwise is tried again by the next picture, so that memory short for a moment does
    // not leave every later picture without its decoder.
    static std::mutex lock;
    static const Image_Codec_Part* part = nullptr;
    static bool missing = false;
    if (no_memory) *no_memory = false;
    std::lock_guard hold(lock);
    if (part || missing) return part;
    const Load got = load_image_codec_part(part);
    missing = got == Load::missing;
    if (no_memory) *no_memory = got == Load::failed_for_memory;
    return part;
}

}  // namespace platform
