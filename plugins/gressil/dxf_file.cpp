#include "plugins/gressil/dxf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

#include "Drakmere.h"
#include "plugins/gressil/dxf_export.h"
#include "plugins/gressil/raster_files.h"
#include "platform/temp_files.h"

namespace {

Dxf_File_Result failed(const std::string& reason)
{
    Dxf_File_Result r;
    r.reason = reason;
    return r;
}

// The cached pages of a large file the export is to replace, dropped on a thread of their own
// while the export runs. The file itself is not touched; once it is replaced, the system need
// not drop them then, which took tens of milliseconds for a file of hundreds of megabytes after
// the new file was complete. What cannot be done here is left to the system as before.
class Older_Pages {
public:
    explicit Older_Pages(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return;
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < k_min_bytes) {
            ::close(fd);
            return;
        }
        try {
            m_thread = std::thread([fd] {
                (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            });
        } catch (const std::system_error&) {
            ::close(fd);
        } catch (const std::bad_alloc&) {
            ::close(fd);
        }
    }
    Older_Pages(const Older_Pages&) = delete;
    Older_Pages& operator=(const Older_Pages&) = delete;
    ~Older_Pages() { wait(); }

    void wait()
    {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    static constexpr off_t k_min_bytes = off_t{16} << 20;
    std::thread m_thread;
};

}  // namespace

Dxf_File_Result write_dxf_file(MB_Drawing& drawing, const char* target, std::uint32_t background)
{
    if (!target || !*target) return failed("no target");
    if (is_file_ext(target, "dwg")) return failed("DWG output is not supported");
    const std::string path = target;
    if (path.back() == '/') return failed("the target names no file");
    // Refused before anything is written; checked once more where the file is put in place.
    std::string final;
    std::string reason;
    if (!resolve_target(path, final, reason)) return failed(reason);
    Older_Pages older(final);
    // Made before the file: memory that runs out here leaves nothing behind. Beside the name
    // the user gave: a link there names the DXF, not where its rasters go.
    Dxf_Raster_Files rasters(path);

    std::string temp;
    const int fd = create_beside(final, temp);
    if (fd < 0) return failed(error_text(errno));
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) {
        const int error = errno;
        ::close(fd);
        platform_discard_temp_file(temp.c_str());
        return failed(error_text(error));
    }
    // The writer hands the file whole blocks: a buffer would only copy them once more.
    std::setvbuf(file, nullptr, _IONBF, 0);

    Dxf_File_Result result;
    int error = 0;
    bool ok = false;
    Dxf_Disk_Syncer syncer(fd);
    try {
        Dxf_Writer writer(file, &syncer);
        Dxf_Exporter exporter(drawing, writer, background, &rasters);
        ok = exporter.write();
        error = writer.error();
        result.unwritten = exporter.unwritten_report();
    } catch (const std::bad_alloc&) {
        // Said as any export that memory ran out for, its file let go below.
        ok = false;
        error = ENOMEM;
    } catch (...) {
        // Whoever catches this says it; the half-made file goes first.
        (void)syncer.finish();
        std::fclose(file);
        platform_discard_temp_file(temp.c_str());
        throw;
    }
    // The first failure says why; a raster that could not be written says it itself.
    if (!ok && error == 0 && !rasters.error().empty()) reason = rasters.error();
    auto step = [&](bool done) {
        if (!done && ok && error == 0) error = errno;
        ok = ok && done;
    };
    step(std::fflush(file) == 0);
    if (const int synced = syncer.finish(); synced != 0) {
        errno = synced;
        step(false);
    }
    // A file that failed is let go: nothing is gained waiting for the disk to take it.
    if (ok) step(::fsync(::fileno(file)) == 0);
    step(std::fclose(file) == 0);
    older.wait();
    // A commit that cannot get the memory for its lists puts nothing in place: the files are
    // let go below as for any other failure, not left beside the target.
    try {
        if (ok && !rasters.commit(temp, final)) {
            ok = false;
            reason = rasters.error();
        }
    } catch (const std::bad_alloc&) {
        ok = false;
        error = ENOMEM;
    }
    if (!ok) {
        platform_discard_temp_file(temp.c_str());
        // Memory that ran out while the file was made is said as the road says it.
        if (reason.empty() && error == ENOMEM) reason = "out of memory";
        if (reason.empty() && error != 0) reason = error_text(error);
        result.reason = reason;
        return result;
    }
    rasters.keep();
    result.written = true;
    return result;
}
