// Loads the platform's codec part (image_codec_part_p.h) the first time it is asked for.

#include <dlfcn.h>

#include <string>

#include "platform/image_codec_part_p.h"

namespace platform {
namespace {

const Image_Codec_Part* load_image_codec_part()
{
    // Only beside this library, where the build and the installation put it: never by a bare
    // name, which the loader would look for along paths that are not ours.
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&image_codec_part), &self) == 0 || !self.dli_fname) return nullptr;
    const std::string library = self.dli_fname;
    const std::size_t slash = library.rfind('/');
    if (slash == std::string::npos) return nullptr;
    const std::string path = library.substr(0, slash + 1) + k_image_codec_part_file;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return nullptr;
    const auto entry = reinterpret_cast<Image_Codec_Part_Entry>(::dlsym(handle, k_image_codec_part_entry));
    const Image_Codec_Part* part = entry ? entry() : nullptr;
    if (!part || part->version != k_image_codec_part_version || part->table_bytes != sizeof(Image_Codec_Part) ||
        part->image_bytes != sizeof(Decoded_Image) || part->view_bytes != sizeof(Image_View))
        return nullptr;
    return part;
}

}  // namespace

const Image_Codec_Part* image_codec_part()
{
    static const Image_Codec_Part* const part = load_image_codec_part();
    return part;
}

}  // namespace platform
