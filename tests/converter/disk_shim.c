/* Preloaded into plotwane by the road tests (LD_PRELOAD), to give the export a disk that
 * misbehaves on cue without racing it:
 *   DISK_SHIM_DATASYNC_FAILS  set: every fdatasync fails with EIO.
 *   DISK_SHIM_HOLD=<folder>   the sync of a DXF being written (a temporary ".<name>.dxf.XXXXXX")
 *                             makes <folder>/held and waits until <folder>/go exists, so that
 *                             a test can act while the export is held with every temporary
 *                             file written and none in place.
 * Other calls go to the system unchanged. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
