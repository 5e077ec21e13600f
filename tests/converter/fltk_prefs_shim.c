/* FLTK rewrites its preferences each time a program reads its options: the system's under
 * /etc/fltk/ (fixed in the library) and the user's under $HOME/.fltk/. Linked into the window
 * tests and preloaded into the program they start (LD_PRELOAD), this keeps both under the
 * folder that FLTK_PREFS_DIR names (or FLTK_PREFS_DEFAULT_DIR, given at build time), as
 * system/ and user/; without either, paths go to the system unchanged. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static const char* prefs_dir(void)
{
    const char* dir = getenv("FLTK_PREFS_DIR");
    if (dir && *dir) return dir;
#ifdef FLTK_PREFS_DEFAULT_DIR
    return FLTK_PREFS_DEFAULT_DIR;
#else
    return NULL;
#endif
}

/* The path FLTK's preferences at `path` are kept at, in `out`; `path` itself for any other. */
static const char* redirected(const char* path, char* out, size_t size)
{
    const char* dir = prefs_dir();
    if (!path || !dir) return path;
    const char* rest = NULL;
    const char* kind = NULL;
    static const char system_root[] = "/etc/fltk";
    if (strncmp(path, system_root, sizeof system_root - 1) == 0 &&
        (path[sizeof system_root - 1] == '/' || path[sizeof system_root - 1] == '\0')) {
        rest = path + sizeof system_root - 1, kind = "system";
    } else {
        const char* home = getenv("HOME");
        char user_root[PATH_MAX];
        if (home && *home && snprintf(user_root, sizeof user_root, "%s/.fltk", home) < (int)sizeof user_root) {
            const size_t n = strlen(user_root);
            if (strncmp(path, user_root, n) == 0 && (path[n] == '/' || path[n] == '\0')) rest = path + n, kind = "user";
        }
    }
    if (!rest) return path;
    /* The folder itself is made here: FLTK makes only the folders below it. */
    char base[PATH_MAX];
    if (snprintf(base, sizeof base, "%s/%s", dir, kind) >= (int)sizeof base) return path;
    NEXT(mkdir)(dir, 0700);
    NEXT(mkdir)(base, 0700);
    if (snprintf(out, size, "%s%s", base, rest) >= (int)size) return path;
    return out;
}

FILE* fopen(const char* path, const char* mode)
{
    char moved[PATH_MAX];
    return NEXT(fopen)(redirected(path, moved, sizeof moved), mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    char moved[PATH_MAX];
    return NEXT(fopen64)(redirected(path, moved, sizeof moved), mode);
}

int access(const char* path, int mode)
{
    char moved[PATH_MAX];
    return NEXT(access)(redirected(path, moved, sizeof moved), mode);
}

int mkdir(const char* path, mode_t mode)
{
    char moved[PATH_MAX];
    return NEXT(mkdir)(redirected(path, moved, sizeof moved), mode);
}

int chmod(const char* path, mode_t mode)
{
    char moved[PATH_MAX];
    return NEXT(chmod)(redirected(path, moved, sizeof moved), mode);
}
