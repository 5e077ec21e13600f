#include "geometry/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "geometry/number_text.h"
#include "geometry/point.h"
#include "platform/system.h"

namespace {

// The log is in the current folder, which others may be able to write to: a symbolic link
// there must not make the program append to the file it names, and a FIFO must not stop it.
std::FILE* open_log()
{
    const int fd = ::open("jxb.log", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

void message_out(const char* a, const char* b, const char* c, bool stamp)
{
    std::FILE* f = open_log();
    if (!f) return;
    if (stamp) {
        SYSTEMTIME t{};
        GetSystemTime(&t);
        std::fprintf(f, "--------------%d-%d-%d %d:%d:%d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    }
    std::fputs("---------------\r\n", f);
    std::fputs(a ? a : "", f);
    std::fputs(b ? b : "", f);
    std::fputs(c ? c : "", f);
    std::fputs("\r\n", f);
    std::fclose(f);
}

void message_out(const char* a, const Qe_Pt& p, const char* c, bool stamp)
{
    const std::string b =
        "x:" + qe_fixed_text(p.x(), 4) + "  y:" + qe_fixed_text(p.y(), 4) + "  z:" + qe_fixed_text(p.z(), 4);
    message_out(a, b.c_str(), c, stamp);
}
