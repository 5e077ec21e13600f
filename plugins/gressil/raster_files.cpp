#include "plugins/gressil/raster_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "geometry/messages.h"
#include "platform/temp_files.h"
#include "platform/ximage.h"

namespace {

bool write_all(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// "dir/" of "dir/name", "./" of "name"; and the name.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name the folder takes.
std::size_t name_limit(const std::string& folder)
{
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : NAME_MAX;
}

// name cut to at most room bytes, never inside a UTF-8 sequence.
std::string cut_name(const std::string& name, std::size_t room)
{
    if (name.size() <= room) return name;
    std::size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

// Why a raster failed, naming it: the reason goes through the kernel's short last-error
// store, so a name too long for it is left out.
std::string raster_reason(const std::string& name, const std::string& reason)
{
    const std::string named = name + ": " + reason;
    return named.size() < static_cast<std::size_t>(last_error_msg_capacity) ? named : "a raster: " + reason;
}

}  // namespace

namespace {

// Whether the link at path, whose own status is link, may be followed: the kernel's rule for
// links in sticky folders, kept in every folder.
bool may_follow(const std::string& path, const struct stat& link, std::string& reason)
{
    if (link.st_uid == ::geteuid()) return true;
    struct stat folder{};
    if (::stat(folder_of(path).c_str(), &folder) != 0) {
        reason = error_text(errno);
        return false;
    }
    if (folder.st_uid == link.st_uid) return true;
    reason = "a link of another user";
    return false;
}

// Every link on the way from path to the file it names may be followed. What the way ends in
// (nothing, a loop) is left for the caller's stat to say.
bool links_may_be_followed(const std::string& path, std::string& reason)
{
    std::string at = path;
    // The kernel's own limit of links followed on one way.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (!may_follow(at, st, reason)) return false;
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return true;
        to.resize(static_cast<std::size_t>(n));
        at = to.front() == '/' ? to : folder_of(at) + to;
    }
    return true;
}

// An advisory lock on a folder, held while a set of files is put in place there: another
// process's set for the same names waits. A folder that cannot be opened for it (no right to
// read it) or a file system that takes no locks has the set put in place without one.
class Folder_Lock {
public:
    explicit Folder_Lock(const std::string& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    Folder_Lock(const Folder_Lock&) = delete;
    Folder_Lock& operator=(const Folder_Lock&) = delete;
    // Closing the folder lets the lock go.
    ~Folder_Lock()
    {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    int m_fd;
};

}  // namespace

bool resolve_target(const std::string& path, std::string& resolved, std::string& reason)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            reason = error_text(errno);
            return false;
        }
        resolved = path;
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        if (!links_may_be_followed(path, reason)) return false;
        if (::stat(path.c_str(), &st) != 0) {
            reason = errno == ENOENT ? "a link to nothing" : error_text(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            reason = "not a regular file";
            return false;
        }
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real) {
            reason = error_text(errno);
            return false;
        }
        resolved = real.get();
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    resolved = path;
    return true;
}

int create_beside(const std::string& path, std::string& temp)
{
    const std::string folder = folder_of(path);
    // "." before the name and ".XXXXXX" after it: 8 bytes more than the name.
    const std::size_t limit = name_limit(folder);
    if (limit <= 8) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::string pattern = folder + "." + cut_name(name_of(path), limit - 8) + ".XXXXXX";
    const int fd = platform_make_temp_file(pattern.data());
    if (fd < 0) return -1;
    temp = std::move(pattern);
    return fd;
}

Dxf_Raster_Files::Dxf_Raster_Files(std::string target)
{
    const std::size_t slash = target.rfind('/');
    m_folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    m_stem = name;
}

Dxf_Raster_Files::~Dxf_Raster_Files()
{
    for (const File& f : m_files) {
        if (!f.committed) platform_discard_temp_file(f.temp.c_str());
        else if (!m_kept) ::unlink(f.final.c_str());
    }
}

std::string Dxf_Raster_Files::add(CxImage& raster)
{
    std::string reason;
    std::string name = write(raster, reason);
    // The first failure says why: a later raster written well would leave the line without it.
    if (name.empty() && m_error.empty()) m_error = std::move(reason);
    return name;
}

std::string Dxf_Raster_Files::write(CxImage& raster, std::string& reason)
{
    const bool jpeg = raster.GetType() == CXIMAGE_FORMAT_JPG;
    const DWORD type = jpeg ? CXIMAGE_FORMAT_JPG : CXIMAGE_FORMAT_PNG;
    // The stem is cut so that the raster's name fits the folder's limit too.
    const std::string suffix = "-" + std::to_string(m_files.size() + 1) + (jpeg ? ".jpg" : ".png");
    const std::size_t limit = name_limit(m_folder.empty() ? std::string("./") : m_folder);
    if (limit <= suffix.size()) {
        reason = error_text(ENAMETOOLONG);
        return std::string();
    }
    const std::string name = cut_name(m_stem, limit - suffix.size()) + suffix;
    const std::string final = m_folder + name;
    // Checked again where the file is put in place, which replaces only a regular file.
    struct stat st{};
    if (::lstat(final.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            reason = raster_reason(name, "not a regular file");
            return std::string();
        }
    } else if (errno != ENOENT) {
        reason = raster_reason(name, error_text(errno));
        return std::string();
    }
    BYTE* bytes = nullptr;
    long size = 0;
    if (!raster.Encode(bytes, size, type)) {
        switch (raster.GetEncodeResult()) {
        case CxImage::Encode_Result::out_of_memory: reason = "out of memory"; break;
        case CxImage::Encode_Result::no_encoder: reason = "the image codecs could not be loaded"; break;
        default: reason = "the raster could not be encoded"; break;
        }
        return std::string();
    }
    // Held until written: the temporary name may not get its memory.
    std::unique_ptr<BYTE, void (*)(void*)> held(bytes, [](void* p) { CxImage::FreeMemory(p); });
    std::string temp;
    const int fd = create_beside(final, temp);
    bool ok = fd >= 0 && size >= 0 && write_all(fd, bytes, static_cast<std::size_t>(size));
    int error = ok ? 0 : errno;
    held.reset();
    if (fd >= 0) {
        if (ok && ::fsync(fd) != 0) ok = false, error = errno;
        if (::close(fd) != 0 && ok) ok = false, error = errno;
        if (!ok) platform_discard_temp_file(temp.c_str());
    }
    if (!ok) {
        reason = raster_reason(name, error ? error_text(error) : std::string("it could not be written"));
        return std::string();
    }
    try {
        m_files.push_back({temp, final, false});
    } catch (const std::bad_alloc&) {
        platform_discard_temp_file(temp.c_str());
        throw;
    }
    return name;
}

bool Dxf_Raster_Files::commit(const std::string& temp, const std::string& final)
{
    m_error.clear();
    std::vector<const char*> temps, finals;
    std::vector<File*> files;
    for (File& f : m_files) {
        if (f.committed) continue;
        temps.push_back(f.temp.c_str());
        finals.push_back(f.final.c_str());
        files.push_back(&f);
    }
    if (!temp.empty()) {
        temps.push_back(temp.c_str());
        finals.push_back(final.c_str());
    }
    const int n = static_cast<int>(temps.size());
    int done = 0, error = 0;
    {
        // Outside the temporary files' own lock: an interrupt that removes them while this
        // waits for another conversion does not wait for it too.
        const Folder_Lock lock(m_folder.empty() ? std::string(".") : m_folder);
        done = platform_commit_temp_files(temps.data(), finals.data(), n);
        error = errno;
    }
    if (done == n) {
        for (File* f : files) f->committed = true;
        return true;
    }
    // None was put in place. Which one stopped the rest is found again by its name: a raster
    // is named, the file that refers to them is the target the caller names.
    m_error = error == EEXIST ? "not a regular file" : error_text(error);
    for (const File* f : files) {
        struct stat st{};
        if (::lstat(f->final.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            m_error = raster_reason(name_of(f->final), m_error);
            break;
        }
    }
    return false;
}
