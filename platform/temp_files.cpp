#include "platform/temp_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::string> files;
    bool ended = false;
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

// Allocates nothing: a commit calls it once its files are in place, where a failure could
// no longer be taken back.
void forget(Registry& r, const char* path)
{
    auto it = std::find_if(r.files.begin(), r.files.end(), [path](const std::string& f) { return f == path; });
    if (it != r.files.end()) r.files.erase(it);
}

// The permissions a new file gets: mkstemp's 0600 would narrow them. The umask is read from
// the kernel's status of the process: setting it to read it, even for a moment, would give a
// file that another thread creates meanwhile no mask at all. (Set and put back only where
// that status does not say it.)
mode_t new_file_mode()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return 0666 & ~static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Gives temp the mode (and owner) the file it replaces had, or the usual mode of a new file.
// Fails with EEXIST when final is there and is not a regular file.
bool prepare(const char* temp, const char* final)
{
    struct stat st{};
    if (::lstat(final, &st) != 0) {
        if (errno != ENOENT) return false;
        return ::chmod(temp, new_file_mode()) == 0;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return false;
    }
    // The owner first: a change of owner clears the set-id bits, which the mode then restores.
    // Only a privileged process may give a file away; others keep at least the group if they can.
    if (::chown(temp, st.st_uid, st.st_gid) != 0) (void)::chown(temp, static_cast<uid_t>(-1), st.st_gid);
    // A set-id bit goes with the owner or group it names: on a file that could not keep them
    // it would run as this process's user instead (as a plain write over the file clears it).
    mode_t mode = st.st_mode & 07777;
    struct stat now{};
    if (::stat(temp, &now) != 0) return false;
    if (now.st_uid != st.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != st.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    return ::chmod(temp, mode) == 0;
}

}  // namespace

int platform_make_temp_file(LPSTR pattern)
{
    if (!pattern) {
        errno = EINVAL;
        return -1;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.ended) {
        errno = ECANCELED;
        return -1;
    }
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return -1;
    try {
        r.files.emplace_back(pattern);
    } catch (...) {
        ::close(fd);
        ::unlink(pattern);
        errno = ENOMEM;
        return -1;
    }
    return fd;
}

void platform_discard_temp_file(LPCSTR temp)
{
    if (!temp) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ::unlink(temp);
    forget(r, temp);
}

namespace {

// How one file was put in place, so that it can be taken back.
enum class Placed { Created, Swapped, Replaced };

// Puts temp in place of final. An existing final is exchanged with temp in one step, so that
// the older file stays at temp's name until the whole set is in place; where the file system
// cannot exchange, the older file is kept under a second name (a link) while it can be.
// kept holds the second name, made before any file of the set was placed: nothing is allocated
// here, between the renames. It is cleared when the older file could not be kept by it.
bool place(const char* temp, const char* final, Placed& how, std::string& kept)
{
    struct stat st{};
    if (::lstat(final, &st) != 0) {
        if (errno != ENOENT || ::rename(temp, final) != 0) return false;
        how = Placed::Created;
        kept.clear();
        return true;
    }
    if (::renameat2(AT_FDCWD, temp, AT_FDCWD, final, RENAME_EXCHANGE) == 0) {
        how = Placed::Swapped;
        kept.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (::link(final, kept.c_str()) != 0) kept.clear();
    if (::rename(temp, final) != 0) {
        const int error = errno;
        if (!kept.empty()) ::unlink(kept.c_str());
        errno = error;
        return false;
    }
    how = Placed::Replaced;
    return true;
}

struct Step {
    Placed how;
    std::string kept;  // the older file's second name (Replaced), empty when it has none
};

// Takes back what place did: the older file returns to final, the new one to temp.
void take_back(const char* temp, const char* final, const Step& step)
{
    switch (step.how) {
    case Placed::Created: (void)::rename(final, temp); break;
    case Placed::Swapped: (void)::renameat2(AT_FDCWD, temp, AT_FDCWD, final, RENAME_EXCHANGE); break;
    case Placed::Replaced:
        if (!step.kept.empty()) (void)::rename(step.kept.c_str(), final);
        break;
    }
}

// The older file a placed one replaced is let go once the whole set is in place.
void let_go_of_older(const char* temp, const Step& step)
{
    if (step.how == Placed::Swapped) ::unlink(temp);
    if (!step.kept.empty()) ::unlink(step.kept.c_str());
}

}  // namespace

int platform_commit_temp_files(const LPCSTR* temps, const LPCSTR* finals, int count)
{
    if (count <= 0) return 0;
    if (!temps || !finals) {
        errno = EINVAL;
        return 0;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Everything the set needs is allocated before the first file is placed: from there on a
    // failure is taken back, and once all are placed nothing can fail.
    std::vector<Step> steps;
    try {
        steps.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            if (temps[i]) steps[static_cast<std::size_t>(i)].kept = std::string(temps[i]) + ".old";
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
    int failed_at = -1;
    int error = 0;
    for (int i = 0; i < count; ++i) {
        Step& step = steps[static_cast<std::size_t>(i)];
        // Checked here, next to the rename, not only when the writer began.
        if (r.ended || !temps[i] || !finals[i] || !prepare(temps[i], finals[i]) ||
            !place(temps[i], finals[i], step.how, step.kept)) {
            error = r.ended ? ECANCELED : (!temps[i] || !finals[i]) ? EINVAL : errno;
            failed_at = i;
            break;
        }
    }
    if (failed_at >= 0) {
        // None of the set stays: each older file is back in place, each new one at its
        // temporary name (still listed).
        for (int i = failed_at - 1; i >= 0; --i) take_back(temps[i], finals[i], steps[static_cast<std::size_t>(i)]);
        errno = error;
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        let_go_of_older(temps[i], steps[static_cast<std::size_t>(i)]);
        forget(r, temps[i]);
    }
    return count;
}

void platform_remove_temp_files()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.ended = true;
    for (const std::string& f : r.files) ::unlink(f.c_str());
    r.files.clear();
}
