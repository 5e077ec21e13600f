#include "plugins/gressil/dxf_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

namespace {

// "code\nvalue\n" of a real that is finite and not -0, in the shortest form that reads back
// to the same double; the length.
std::size_t format_real(char* out, int code, double value)
{
    char* p = std::to_chars(out, out + 16, code).ptr;
    *p++ = '\n';
    char* const start = p;
    p = std::to_chars(p, p + 30, value).ptr;
    // Integral values read as integers by some readers: keep them reals.
    bool integral = true;
    for (const char* q = start; q < p; ++q) integral &= *q != '.' && *q != 'e';
    if (integral) {
        *p++ = '.';
        *p++ = '0';
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

}  // namespace

#include "Drakmere.h"

void Dxf_Writer::fail()
{
    if (m_ok) m_error = errno;
    m_ok = false;
}

Dxf_Writer::~Dxf_Writer()
{
    try {
        (void)flush();
    } catch (...) {
        // No memory for the last block: the file lacks it, as ok() would have said.
    }
}

std::string Dxf_Writer::render(const Block& block, std::size_t text_end, std::size_t reals_end)
{
    std::string out;
    out.reserve(text_end + reals_end * 32);
    std::size_t from = 0;
    char buf[64];
    for (std::size_t i = 0; i < reals_end; ++i) {
        const Real_Group& r = block.reals[i];
        out.append(block.text, from, r.at - from);
        from = r.at;
        out.append(buf, format_real(buf, r.code, r.value));
    }
    out.append(block.text, from, text_end - from);
    return out;
}

void Dxf_Writer::settle(int error)
{
    if (error != 0 && m_ok) {
        m_error = error;
        m_ok = false;
    }
}

namespace {

// The result of a block's write; a block that could not even be formatted (no memory) failed.
int write_result(const std::shared_future<int>& block)
{
    try {
        return block.get();
    } catch (...) {
        return ENOMEM;
    }
}

// Once the file has taken k_write_behind bytes more than it had handed to the disk, they are
// handed on: the system starts writing them and does not wait, so that a large file goes to
// the disk while the rest of it is made and the caller's final sync waits for the tail alone.
// Only a failed flush of the stream is an error; a stream that is no file, or a system that
// will not, is left to write when it will.
int write_behind(std::FILE* file, std::int64_t& handed, Dxf_Disk_Syncer* syncer)
{
    constexpr std::int64_t k_write_behind = std::int64_t{8} << 20;
    const std::int64_t at = ::ftello(file);
    if (at < 0 || at - handed < k_write_behind) return 0;
    if (::fflush_unlocked(file) != 0) return errno != 0 ? errno : EIO;
    (void)::sync_file_range(::fileno(file), handed, at - handed, SYNC_FILE_RANGE_WRITE);
    handed = at;
    if (syncer) syncer->written(at);
    return 0;
}

}  // namespace

Dxf_Disk_Syncer::Dxf_Disk_Syncer(int fd, std::int64_t step) : m_fd(fd), m_step(step)
{
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the final sync takes the whole file, as it would anyway.
    }
}

Dxf_Disk_Syncer::~Dxf_Disk_Syncer()
{
    (void)finish();
}

void Dxf_Disk_Syncer::written(std::int64_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        if (bytes <= m_written) return;
        m_written = bytes;
        if (m_written - m_synced < m_step) return;
    }
    m_wake.notify_one();
}

int Dxf_Disk_Syncer::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    return m_error;
}

void Dxf_Disk_Syncer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_written - m_synced >= m_step; });
        // A sync that is due is made before it stops.
        if (m_written - m_synced < m_step) return;
        const std::int64_t upto = m_written;
        lock.unlock();
        const int failed = ::fdatasync(m_fd) == 0 ? 0 : errno;
        lock.lock();
        m_synced = upto;
        // A file that cannot be synced this way is left to the final sync; any other failure
        // is the file's, and stops the syncing.
        if (failed == EINVAL || failed == EINTR) continue;
        if (failed != 0) {
            if (m_error == 0) m_error = failed;
            return;
        }
    }
}

bool Dxf_Writer::wait_for_blocks()
{
    for (const std::shared_future<int>& block : m_in_flight) settle(write_result(block));
    m_in_flight.clear();
    return m_ok;
}

void Dxf_Writer::hand_off()
{
    if (!m_ok || !m_file) {
        m_block.text.clear();
        m_block.reals.clear();
        return;
    }
    std::shared_future<int> before = m_in_flight.empty() ? std::shared_future<int>() : m_in_flight.back();
    auto block = std::make_shared<const Block>(std::move(m_block));
    // The task keeps neither its block nor the one before it once they have served: a block's
    // state lives until the writer has settled it.
    auto write = [file = m_file, handed = &m_handed, syncer = m_syncer, block, before]() mutable -> int {
        const std::string out = render(*block, block->text.size(), block->reals.size());
        block.reset();
        // The file is written by one block at a time, in their order: no stream lock.
        const int error = before.valid() ? write_result(before) : 0;
        before = std::shared_future<int>();
        if (error != 0) return error;
        if (::fwrite_unlocked(out.data(), 1, out.size(), file) != out.size()) return errno != 0 ? errno : EIO;
        return write_behind(file, *handed, syncer);
    };
    m_block = Block();
    // The next block fills to about the same size: made with that room, it is never copied
    // as it grows.
    m_block.text.reserve(k_block_text + k_block_text / 4);
    m_block.reals.reserve(k_block_reals + k_block_reals / 4);
    try {
        m_in_flight.push_back(std::async(std::launch::async, write).share());
    } catch (const std::system_error&) {
        // No thread to be had: the block is written here.
        std::promise<int> done;
        done.set_value(write());
        m_in_flight.push_back(done.get_future().share());
    }
    while (m_in_flight.size() > k_in_flight) {
        settle(write_result(m_in_flight.front()));
        m_in_flight.pop_front();
    }
}

bool Dxf_Writer::flush()
{
    wait_for_blocks();
    // An open entity stays in the block: it may still be left out.
    const std::size_t text = m_in_entity ? m_entity_text : m_block.text.size();
    const std::size_t reals = m_in_entity ? m_entity_reals : m_block.reals.size();
    if (text == 0 && reals == 0) return m_ok;
    if (m_ok && m_file) {
        const std::string out = render(m_block, text, reals);
        if (::fwrite_unlocked(out.data(), 1, out.size(), m_file) != out.size()) fail();
    }
    m_block.text.erase(0, text);
    m_block.reals.erase(m_block.reals.begin(), m_block.reals.begin() + static_cast<std::ptrdiff_t>(reals));
    for (Real_Group& r : m_block.reals) r.at -= text;
    m_entity_text = m_entity_reals = 0;
    return m_ok;
}

void Dxf_Writer::line(std::string_view s)
{
    m_block.text.append(s);
    m_block.text += '\n';
    maybe_hand_off();
}

void Dxf_Writer::end()
{
    if (!m_in_entity) return;
    m_in_entity = false;
    if (!m_entity_finite) {
        m_block.text.resize(m_entity_text);
        m_block.reals.resize(m_entity_reals);
        ++m_dropped;
    }
    maybe_hand_off();
}

void Dxf_Writer::entity(std::string_view kind)
{
    end();
    m_in_entity = true;
    m_entity_finite = true;
    m_entity_text = m_block.text.size();
    m_entity_reals = m_block.reals.size();
    ++m_entities;
    m_block.text += "0\n";
    line(kind);
}

namespace {

void append_group(std::string& out, int code, std::string_view value)
{
    // Most groups are short: made whole here and appended at once.
    char buf[80];
    char* p = std::to_chars(buf, buf + 16, code).ptr;
    *p++ = '\n';
    if (value.size() <= sizeof buf - 17) {
        std::memcpy(p, value.data(), value.size());
        p += value.size();
        *p++ = '\n';
        out.append(buf, static_cast<std::size_t>(p - buf));
        return;
    }
    out.append(buf, static_cast<std::size_t>(p - buf));
    out.append(value);
    out += '\n';
}

}  // namespace

void Dxf_Writer::group(int code, std::string_view value)
{
    if (code == 0) end();
    append_group(m_block.text, code, value);
    maybe_hand_off();
}

void Dxf_Writer::groups(std::string_view formatted)
{
    m_block.text.append(formatted);
    maybe_hand_off();
}

void Dxf_Writer::format_text(std::string& out, int code, std::string_view value)
{
    // A line break inside a value would start a new group.
    bool breaks = false;
    for (const char c : value) breaks |= c == '\r' || c == '\n';
    if (!breaks) {
        append_group(out, code, value);
    } else {
        std::string v(value);
        for (char& c : v)
            if (c == '\r' || c == '\n') c = ' ';
        append_group(out, code, v);
    }
}

void Dxf_Writer::text(int code, std::string_view value)
{
    if (code == 0) end();
    format_text(m_block.text, code, value);
    maybe_hand_off();
}

void Dxf_Writer::take_real(int code, double value)
{
    // Readers take no NaN or infinity: such a value leaves its entity out (and is written as
    // 0 where it is not in one).
    if (!std::isfinite(value)) {
        m_entity_finite = false;
        value = 0.0;
    }
    if (value == 0.0) value = 0.0;  // no "-0"
    m_block.reals.push_back({m_block.text.size(), code, value});
}

void Dxf_Writer::real(int code, double value)
{
    take_real(code, value);
    maybe_hand_off();
}

void Dxf_Writer::format_integer(std::string& out, int code, long long value)
{
    char buf[24];
    const char* const end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    append_group(out, code, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void Dxf_Writer::integer(int code, long long value)
{
    if (code == 0) end();
    format_integer(m_block.text, code, value);
    maybe_hand_off();
}

void Dxf_Writer::format_handle(std::string& out, int code, std::uint64_t value)
{
    char buf[24];
    char* const end = std::to_chars(buf, buf + sizeof buf, value, 16).ptr;
    for (char* p = buf; p < end; ++p)
        if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
    append_group(out, code, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void Dxf_Writer::handle(int code, std::uint64_t value)
{
    if (code == 0) end();
    format_handle(m_block.text, code, value);
    maybe_hand_off();
}

void Dxf_Writer::point(int code, double x, double y, double z)
{
    real(code, x);
    real(code + 10, y);
    real(code + 20, z);
}

void Dxf_Writer::point2(int code, double x, double y)
{
    real(code, x);
    real(code + 10, y);
}

void Dxf_Writer::points2(int code, const Qe_Pt* pts, std::size_t n)
{
    // As real() takes each value, without its hand-off check per value: a block is handed on
    // between entities only.
    for (std::size_t i = 0; i < n; ++i) {
        take_real(code, pts[i].x());
        take_real(code + 10, pts[i].y());
    }
    maybe_hand_off();
}

void Dxf_Writer::handle_placeholder(int code)
{
    end();
    char buf[16];
    const char* const end = std::to_chars(buf, buf + sizeof buf, code).ptr;
    line(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    if (!flush() || !m_file) return;
    m_placeholder = std::ftell(m_file);
    line("0000000000000000");
}

bool Dxf_Writer::fill_placeholder(std::uint64_t value)
{
    end();
    if (m_placeholder < 0 || !ok()) return false;
    const long end = std::ftell(m_file);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(value));
    if (end < 0 || std::fseek(m_file, m_placeholder, SEEK_SET) != 0 || std::fwrite(buf, 1, 16, m_file) != 16 ||
        std::fseek(m_file, end, SEEK_SET) != 0) {
        fail();
        return false;
    }
    return true;
}

