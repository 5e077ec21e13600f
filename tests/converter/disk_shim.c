/* Preloaded into plotwane by the road tests (LD_PRELOAD), to give the export a disk that
 * misbehaves on cue without racing it:
 *   DISK_SHIM_DATASYNC_FAILS  set: every fdatasync fails with EIO.
 *   DISK_SHIM_HOLD=<folder>   the sync of a DXF being written (a temporary ".<name>.dxf.XXXXXX")
 *                             makes <folder>/held and waits until <folder>/go exists, so that
 *                             a test can act while the export is held with every temporary
 *                             file written and none in place.
 *   DISK_SHIM_HOLD_PLACE=<folder>  likewise at the rename that puts a DXF in place from its
 *                             temporary name: its rasters are in place then, the DXF is not.
 *   DISK_SHIM_LOCK_MARK=<folder>   a lock that may wait (flock, LOCK_EX without LOCK_NB) makes
 *                             <folder>/locking first, so that a test knows the program waits
 *                             for, or holds, that lock from then on.
 * Other calls go to the system unchanged. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int is_dxf_temp(int fd)
{
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    const char* name = strrchr(path, '/');
    return name && name[1] == '.' && strstr(name, ".dxf.") != NULL;
}

static void hold(const char* folder)
{
    char held[PATH_MAX], go[PATH_MAX];
    snprintf(held, sizeof held, "%s/held", folder);
    snprintf(go, sizeof go, "%s/go", folder);
    const int fd = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    const struct timespec pause = {0, 1000000};
    while (access(go, F_OK) != 0) nanosleep(&pause, NULL);
}

static int is_dxf_temp_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return name[0] == '.' && strstr(name, ".dxf.") != NULL;
}

static void hold_place(const char* from)
{
    const char* folder = getenv("DISK_SHIM_HOLD_PLACE");
    if (folder && *folder && from && is_dxf_temp_name(from)) hold(folder);
}

int rename(const char* from, const char* to)
{
    hold_place(from);
    return (int)syscall(SYS_rename, from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags)
{
    hold_place(from);
    return (int)syscall(SYS_renameat2, from_dir, from, to_dir, to, flags);
}

int flock(int fd, int operation)
{
    const char* folder = getenv("DISK_SHIM_LOCK_MARK");
    if (folder && *folder && (operation & LOCK_EX) && !(operation & LOCK_NB)) {
        char locking[PATH_MAX];
        snprintf(locking, sizeof locking, "%s/locking", folder);
        const int marker = open(locking, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (marker >= 0) close(marker);
    }
    return (int)syscall(SYS_flock, fd, operation);
}

int fsync(int fd)
{
    const char* folder = getenv("DISK_SHIM_HOLD");
    if (folder && *folder && is_dxf_temp(fd)) hold(folder);
    return (int)syscall(SYS_fsync, fd);
}

int fdatasync(int fd)
{
    if (getenv("DISK_SHIM_DATASYNC_FAILS")) {
        errno = EIO;
        return -1;
    }
    return (int)syscall(SYS_fdatasync, fd);
}
