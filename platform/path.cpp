/*
 * Maps paths written with backslashes or in the wrong letter case onto files that exist on a
 * case-sensitive file system. resolve turns every backslash into '/' and returns the path as it is
 * when it already exists. Otherwise it walks the path one component at a time, replacing each
 * missing component with an entry of its folder whose name matches it without regard to case. Each
 * exported function passes its path through resolve first, so the lookup is redone on every call
 * and nothing is kept between calls.
 */
#include "platform/path.h"
#include "platform/win_macros.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

// lstat does not follow a final symbolic link, so a link whose target is gone still counts as
// existing.
bool exists(const std::string& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

struct Dir_Closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The entry of folder `dir` whose name equals `name` without regard to ASCII case; empty when none.
std::string find_ignoring_case(const std::string& dir, const std::string& name)
{
    // An empty prefix means the first component of a relative path, so the current folder is
    // scanned. When several entries differ only in case, the first one readdir returns wins.
    std::unique_ptr<DIR, Dir_Closer> d(::opendir(dir.empty() ? "." : dir.c_str()));
    if (!d) return {};
    while (const dirent* e = ::readdir(d.get()))
        if (::strcasecmp(e->d_name, name.c_str()) == 0) return e->d_name;
    return {};
}

std::string resolve(std::string p)
{
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.empty() || exists(p)) return p;
    std::string done;  // the resolved prefix, without a trailing '/' unless it is the root
    std::size_t pos = 0;
    if (p[0] == '/') {
        done = "/";
        pos = 1;
    }
    // The test is <= so the component after the last slash is handled too. Example: "Data\\x.TXT"
    // becomes "Data/x.TXT"; if "Data" is missing and "data" exists, done becomes "data", and then
    // "x.TXT" is looked up in "data".
    while (pos <= p.size()) {
        std::size_t next = p.find('/', pos);
        if (next == std::string::npos) next = p.size();
        std::string part = p.substr(pos, next - pos);
        if (!part.empty()) {
            std::string joined = done.empty() ? part : (done.back() == '/' ? done + part : done + "/" + part);
            // "." and ".." are kept as written. A component that matches nothing is kept as
            // written too, and later components are joined after it unchanged, because scanning a
            // missing folder finds nothing.
            if (!exists(joined) && part != "." && part != "..") {
                const std::string found = find_ignoring_case(done, part);
                if (!found.empty()) joined = done.empty() ? found : (done.back() == '/' ? done + found : done + "/" + found);
            }
            done = joined;
        }
        pos = next + 1;
    }
    // A trailing slash of the input survives, since the walk drops empty components.
    if (!p.empty() && p.back() == '/' && (done.empty() || done.back() != '/')) done += '/';
    return done;
}

}  // namespace

BOOL platform_resolve_path(LPCSTR path, LPSTR out, DWORD size)
{
    if (!out || size == 0) return FALSE;
    out[0] = '\0';
    if (!path) return FALSE;
    const std::string r = resolve(path);
    // The terminator needs one more byte, so a result exactly size long is refused and out stays
    // empty.
    if (r.size() >= size) return FALSE;
    std::memcpy(out, r.c_str(), r.size() + 1);
    return TRUE;
}

std::FILE* platform_fopen(LPCSTR path, LPCSTR mode)
{
    if (!path || !mode) return nullptr;
    std::string m;
    // Spaces are dropped along with 't'.
    for (const char* c = mode; *c; ++c)
        if (*c != 't' && *c != ' ') m += *c;
    return std::fopen(resolve(path).c_str(), m.c_str());
}

std::FILE* platform_fopen_regular(LPCSTR path)
{
    if (!path) return nullptr;
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(resolve(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st{};
    const int flags = ::fcntl(fd, F_GETFL);
    // The non-blocking flag is needed only for the open. It is cleared once the file is known to
    // be regular, so the stream reads normally.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        // The caller tells a file short of memory from one that is not there by errno.
        const int why = errno;
        ::close(fd);
        errno = why;
    }
    return f;
}

BOOL platform_is_regular_file(LPCSTR path)
{
    struct stat st{};
    // Unlike exists, stat follows links, so a link to a regular file answers TRUE.
    return path && ::stat(resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? TRUE : FALSE;
}
