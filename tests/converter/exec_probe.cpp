// Preloaded into plotwane by a test: every start of the program in the process (the first and
// a restart) adds a line to the file $EXEC_PROBE_LOG names: the name the kernel lists the
// process under (what ps and pgrep show), its argv[0], and 1 when the malloc tunable the
// program restarts for is set, else 0.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first NUL- or newline-ended field of a /proc file.
void read_field(const char* path, char* out, std::size_t size)
{
    out[0] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = ::read(fd, out, size - 1);
    ::close(fd);
    out[n > 0 ? n : 0] = '\0';
    out[std::strcspn(out, "\n")] = '\0';
}

__attribute__((constructor)) void probe()
{
    const char* log = std::getenv("EXEC_PROBE_LOG");
    if (!log || !*log) return;
    char comm[64], argv0[4096];
    read_field("/proc/self/comm", comm, sizeof comm);
    read_field("/proc/self/cmdline", argv0, sizeof argv0);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool tuned = tunables && std::strstr(tunables, "glibc.malloc.tcache_count");
    if (std::FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s %s %d\n", comm, argv0, tuned ? 1 : 0);
        std::fclose(f);
    }
}

}  // namespace
