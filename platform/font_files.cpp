// The walk through a tree of fonts, which may be any tree a user configured.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/font_p.h"

namespace platform {
namespace {

constexpr int max_folder_depth = 8;
constexpr std::size_t max_font_files = 4096;

// The extension as a path's: after the last '.', which is not the name's first character.
// Read from the name as it is: a path made of each entry cost the walk more than the listing.
bool font_extension(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name || std::strlen(dot) != 4) return false;
    char ext[4];
    for (int i = 0; i < 3; ++i) ext[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(dot[i + 1])));
    ext[3] = '\0';
    return std::strcmp(ext, "ttf") == 0 || std::strcmp(ext, "ttc") == 0 || std::strcmp(ext, "otf") == 0;
}

// The font files of the open folder dir (closed here) and of the folders below it down to
// max_folder_depth, into files, each folder's entries in its own order and a folder's contents
// right after it; files through links count, folders through links are not entered, and a
// folder that may not be read is passed over. False when a folder cannot be read for another
// reason: the walk ends there. A small conversion starts with this walk of the system's fonts:
// each entry's kind comes from its folder's listing, and only a link is looked up.
bool walk_font_files(int dir, const std::string& prefix, int depth, std::vector<std::string>& files)
{
    DIR* folder = ::fdopendir(dir);
    if (!folder) {
        ::close(dir);
        return false;
    }
    bool ok = true;
    while (files.size() < max_font_files) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool regular = entry->d_type == DT_REG, inside = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(::dirfd(folder), name, &st, 0) == 0 && S_ISREG(st.st_mode);
            if (entry->d_type == DT_UNKNOWN)
                inside = ::fstatat(::dirfd(folder), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (regular && font_extension(name)) files.push_back(prefix + name);
        if (!inside || depth >= max_folder_depth) continue;
        const int sub = ::openat(::dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            if (errno == EACCES || errno == EPERM) continue;
            ok = false;
            break;
        }
        if (!walk_font_files(sub, prefix + name + "/", depth + 1, files)) {
            ok = false;
            break;
        }
    }
    ::closedir(folder);
    return ok;
}

}  // namespace

std::vector<std::string> font_files_below(const std::string& folder)
{
    std::vector<std::string> files;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) (void)walk_font_files(dir, folder.back() == '/' ? folder : folder + "/", 0, files);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace platform
