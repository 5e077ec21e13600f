#include "plugins/gressil/dxf_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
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
    // Integral values read as integers by some readers: keep them reals. Only an integral
    // value can be written without a point or an exponent (anything else would read back as
    // another number).
    bool integral = value == std::trunc(value);
    for (const char* q = start; q < p && integral; ++q) integral = *q != '.' && *q != 'e';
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

namespace {

// The most a real's group takes: its code (11 characters at most), the value in its shortest
// form (24) with ".0" where it is integral and short, and two line ends.
constexpr std::size_t k_real_room = 48;
// The most a handle's group takes: its code, 16 hexadecimal digits and two line ends.
constexpr std::size_t k_handle_room = 32;

// "code\nHANDLE\n" in upper-case hexadecimal; the length.
std::size_t format_handle_group(char* out, int code, std::uint64_t value)
{
    char* p = std::to_chars(out, out + 16, code).ptr;
    *p++ = '\n';
    char* const start = p;
    p = std::to_chars(p, p + 16, value, 16).ptr;
    for (char* q = start; q < p; ++q)
        if (*q >= 'a' && *q <= 'f') *q = static_cast<char>(*q - 'a' + 'A');
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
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

// The threads that format full blocks and write them, and the blocks that serve in turn. A
// thread takes the oldest block handed over and formats it; the blocks formatted are written
// in their order by one thread at a time, whichever finds the next one formatted, so that no
// thread waits for a block's turn while others could be formatted. After a block failed, none
// after it is written. A block written goes back to the free ones with its room.
class Dxf_Writer::Pipeline {
public:
    explicit Pipeline(Dxf_Writer& writer) : m_writer(writer)
    {
        m_blocks.reserve(k_in_flight);
        m_free.reserve(k_in_flight);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    // The blocks still handed over are written first.
    ~Pipeline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread& t : m_threads) t.join();
    }

    // Up to n threads; the number started.
    unsigned start(unsigned n)
    {
        try {
            m_threads.reserve(n);
            while (m_threads.size() < n) m_threads.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // The threads there are serve.
        } catch (const std::bad_alloc&) {
        }
        return static_cast<unsigned>(m_threads.size());
    }

    // Takes what the block holds, leaving it empty with the room of a block written before;
    // waits while k_in_flight blocks are on their way. The first failure so far (0: none).
    int hand_off(Block& block)
    {
        std::unique_lock lock(m_mutex);
        m_turn.wait(lock, [this] { return !m_free.empty() || m_blocks.size() < k_in_flight; });
        if (m_free.empty()) {
            m_blocks.push_back(std::make_unique<Block>());
            m_free.push_back(m_blocks.back().get());
        }
        Block* b = m_free.back();
        // Queued before it is counted: a queue that cannot grow leaves nothing counted that
        // never comes, which wait() and the threads would wait for.
        m_queued.push_back(b);
        m_free.pop_back();
        std::swap(b->text, block.text);
        std::swap(b->reals, block.reals);
        std::swap(b->coordinates, block.coordinates);
        std::swap(b->handles, block.handles);
        b->handle_base = block.handle_base;
        b->number = m_handed++;
        const int error = m_error;
        lock.unlock();
        m_work.notify_one();
        return error;
    }

    // Waits for every block handed over; the first failure (0: none).
    int wait()
    {
        std::unique_lock lock(m_mutex);
        m_turn.wait(lock, [this] { return m_written == m_handed; });
        return m_error;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return m_stop || !m_queued.empty(); });
            if (m_queued.empty()) return;
            Block* b = m_queued.front();
            m_queued.pop_front();
            lock.unlock();
            int result = 0;
            try {
                render(*b, b->text.size(), b->reals.size(), b->out);
            } catch (...) {
                // Its output buffer is the one thing render allocates, and all that can throw.
                result = ENOMEM;
            }
            lock.lock();
            m_rendered[b->number % k_in_flight] = {b, result};
            // One thread writes at a time, every block rendered in its turn: the thread that
            // rendered a block goes on to the next instead of waiting for its turn.
            if (m_writing) continue;
            m_writing = true;
            for (Rendered next; (next = m_rendered[m_written % k_in_flight]).block;) {
                m_rendered[m_written % k_in_flight] = {};
                Block* w = next.block;
                result = next.result;
                if (m_error == 0 && result == 0) {
                    // The file is written by one block at a time, in their order: no stream lock.
                    lock.unlock();
                    result = m_writer.write_out(w->out);
                    lock.lock();
                }
                if (m_error == 0) m_error = result;
                w->text.clear();
                w->reals.clear();
                w->coordinates.clear();
                w->handles.clear();
                m_free.push_back(w);
                ++m_written;
                m_turn.notify_all();
            }
            m_writing = false;
        }
    }

    Dxf_Writer& m_writer;
    std::mutex m_mutex;
    std::condition_variable m_work;
    // A block written: the next may be written, and a block is free.
    std::condition_variable m_turn;
    std::vector<std::unique_ptr<Block>> m_blocks;
    // The blocks rendered and not written, by their number (those on their way are fewer than
    // k_in_flight), with the result of their rendering.
    struct Rendered {
        Block* block = nullptr;
        int result = 0;
    };
    Rendered m_rendered[k_in_flight];
    // A thread writes the blocks rendered.
    bool m_writing = false;
    std::vector<Block*> m_free;
    std::deque<Block*> m_queued;
    std::size_t m_handed = 0;
    std::size_t m_written = 0;
    int m_error = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

unsigned Dxf_Writer::default_threads()
{
    return std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
}

Dxf_Writer::Part::Part() = default;
Dxf_Writer::Part::Part(Part&&) noexcept = default;
Dxf_Writer::Part& Dxf_Writer::Part::operator=(Part&&) noexcept = default;
Dxf_Writer::Part::~Part() = default;

Dxf_Writer::Dxf_Writer(std::FILE* file, Dxf_Disk_Syncer* syncer, unsigned threads)
    : m_file(file), m_syncer(syncer), m_threads(threads)
{
}

Dxf_Writer::Dxf_Writer(Part_Mode mode)
    : m_file(nullptr), m_syncer(nullptr), m_part(true), m_pool(mode.pool), m_threads(0)
{
    m_next_handle = 0;
}

Dxf_Writer::Block_Pool::Block_Pool() = default;
Dxf_Writer::Block_Pool::~Block_Pool() = default;

Dxf_Writer::Block Dxf_Writer::Block_Pool::take()
{
    const std::lock_guard lock(m_mutex);
    if (m_spare.empty()) return Block();
    Block b = std::move(m_spare.back());
    m_spare.pop_back();
    return b;
}

void Dxf_Writer::Block_Pool::give(Block&& block)
{
    // Enough for the parts on their way; beyond that the room goes.
    constexpr std::size_t k_kept = 16;
    block.text.clear();
    block.reals.clear();
    block.coordinates.clear();
    block.handles.clear();
    const std::lock_guard lock(m_mutex);
    if (m_spare.size() < k_kept) m_spare.push_back(std::move(block));
}

void Dxf_Writer::next_part_block()
{
    m_block = m_pool ? m_pool->take() : Block();
    m_block.text.reserve(k_block_text + k_block_text / 4);
}

Dxf_Writer::~Dxf_Writer()
{
    try {
        (void)flush();
    } catch (...) {
        // No memory for the last block: the file lacks it, as ok() would have said.
    }
}

std::size_t Dxf_Writer::reals_room(const Block& block, std::size_t reals_end)
{
    std::size_t values = reals_end;
    if (!block.coordinates.empty())
        for (std::size_t i = 0; i < reals_end; ++i) values += 2 * std::size_t{block.reals[i].count};
    return values * k_real_room;
}

void Dxf_Writer::render(const Block& block, std::size_t text_end, std::size_t reals_end, Out_Text& out)
{
    const std::size_t need = text_end + reals_room(block, reals_end) + block.handles.size() * k_handle_room;
    if (out.capacity < need) {
        out.data.reset();
        out.capacity = 0;
        out.data = std::make_unique_for_overwrite<char[]>(need);
        out.capacity = need;
    }
    char* p = out.data.get();
    const char* const text = block.text.data();
    std::size_t from = 0;
    // A part's block holds handles and no reals (formatted as they came); any other, reals
    // alone. Both in the order of their places where a block holds both.
    std::size_t h = 0;
    const std::size_t handles_end = block.handles.size();
    auto handles_upto = [&](std::size_t at) {
        for (; h < handles_end && block.handles[h].at <= at; ++h) {
            const Handle_Group& g = block.handles[h];
            std::memcpy(p, text + from, g.at - from);
            p += g.at - from;
            from = g.at;
            p += format_handle_group(p, g.code, block.handle_base + g.value);
        }
    };
    for (std::size_t i = 0; i < reals_end; ++i) {
        const Real_Group& r = block.reals[i];
        if (h < handles_end) handles_upto(r.at);
        std::memcpy(p, text + from, r.at - from);
        p += r.at - from;
        from = r.at;
        if (r.count == 0) {
            p += format_real(p, r.code, r.value);
            continue;
        }
        // No "-0".
        const double* c = block.coordinates.data() + r.first;
        for (std::uint32_t k = 0; k < r.count; ++k, c += 2) {
            p += format_real(p, r.code, c[0] == 0.0 ? 0.0 : c[0]);
            p += format_real(p, r.code + 10, c[1] == 0.0 ? 0.0 : c[1]);
        }
    }
    if (h < handles_end) handles_upto(text_end);
    std::memcpy(p, text + from, text_end - from);
    p += text_end - from;
    out.size = static_cast<std::size_t>(p - out.data.get());
}

int Dxf_Writer::write_out(const Out_Text& out)
{
    if (out.size != 0 && ::fwrite_unlocked(out.data.get(), 1, out.size, m_file) != out.size)
        return errno != 0 ? errno : EIO;
    return write_behind(m_file, m_handed, m_syncer);
}

void Dxf_Writer::settle(int error)
{
    if (error != 0 && m_ok) {
        m_error = error;
        m_ok = false;
    }
}

Dxf_Disk_Syncer::Dxf_Disk_Syncer(int fd, std::int64_t step) : m_fd(fd), m_step(step)
{
    struct stat st{};
    m_may_start = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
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
        if (!m_thread.joinable()) {
            if (!m_may_start || m_stop) return;
            try {
                // It takes the lock once this is done, and finds its sync due.
                m_thread = std::thread([this] { run(); });
            } catch (...) {
                // No thread to be had (nor the memory to start one): the final sync takes the
                // whole file, as it would anyway.
                m_may_start = false;
            }
            return;
        }
    }
    m_wake.notify_one();
}

bool Dxf_Disk_Syncer::has_thread()
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable();
}

int Dxf_Disk_Syncer::finish()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_one();
    if (thread.joinable()) thread.join();
    std::lock_guard lock(m_mutex);
    return m_error;
}

void Dxf_Disk_Syncer::run()
{
    // The file's cached pages before it are let go.
    std::int64_t dropped = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_written - m_synced >= m_step; });
        // A sync that is due is made before it stops.
        if (m_written - m_synced < m_step) return;
        const std::int64_t upto = m_written;
        lock.unlock();
        const int failed = ::fdatasync(m_fd) == 0 ? 0 : errno;
        // On the disk now: what the file took of the cache may serve its next pages. Advice
        // the system may not take changes nothing else.
        if (failed == 0) {
            (void)::posix_fadvise(m_fd, dropped, upto - dropped, POSIX_FADV_DONTNEED);
            dropped = upto;
        }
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
    if (m_pipeline) settle(m_pipeline->wait());
    return m_ok;
}

void Dxf_Writer::hand_off()
{
    if (m_part) {
        // Kept whole for append(); the next block starts with room of its own.
        m_part_blocks.push_back(std::move(m_block));
        next_part_block();
        return;
    }
    hand_off(m_block);
    // The next block fills to about the same size: made with that room, it is never copied
    // as it grows.
    m_block.text.reserve(k_block_text + k_block_text / 4);
    m_block.reals.reserve(k_block_reals + k_block_reals / 4);
}

void Dxf_Writer::hand_off(Block& block)
{
    if (!m_ok || !m_file) {
        block.text.clear();
        block.reals.clear();
        block.coordinates.clear();
        block.handles.clear();
        return;
    }
    if (!m_pipeline && threads() > 0) {
        m_pipeline = std::make_unique<Pipeline>(*this);
        const unsigned started = m_pipeline->start(threads());
        m_threads.store(started, std::memory_order_relaxed);
        if (started == 0) m_pipeline.reset();
    }
    if (!m_pipeline) {
        // No thread to be had: the block is written here.
        try {
            render(block, block.text.size(), block.reals.size(), m_out);
            settle(write_out(m_out));
        } catch (const std::bad_alloc&) {
            settle(ENOMEM);
        }
        block.text.clear();
        block.reals.clear();
        block.coordinates.clear();
        block.handles.clear();
        return;
    }
    settle(m_pipeline->hand_off(block));
}

Dxf_Writer::Part Dxf_Writer::take_part()
{
    end();
    Part part;
    if (!m_block.text.empty()) {
        m_part_blocks.push_back(std::move(m_block));
        next_part_block();
    }
    part.blocks = std::move(m_part_blocks);
    m_part_blocks.clear();
    part.handles = m_next_handle;
    part.entities = m_entities;
    part.dropped = m_dropped;
    m_next_handle = 0;
    m_entities = m_dropped = 0;
    return part;
}

void Dxf_Writer::append(Part&& part, Block_Pool* pool)
{
    end();
    const std::uint64_t base = m_next_handle;
    m_next_handle += part.handles;
    m_entities += part.entities;
    m_dropped += part.dropped;
    // What was written before goes first.
    if (!m_block.text.empty() || !m_block.reals.empty()) hand_off();
    for (Block& b : part.blocks) {
        b.handle_base = base;
        hand_off(b);
        if (pool) pool->give(std::move(b));
    }
    part.blocks.clear();
}

bool Dxf_Writer::flush()
{
    // A part keeps what it gathered for append().
    if (m_part) return m_ok;
    wait_for_blocks();
    // An open entity stays in the block: it may still be left out.
    const std::size_t text = m_in_entity ? m_entity_text : m_block.text.size();
    const std::size_t reals = m_in_entity ? m_entity_reals : m_block.reals.size();
    if (text == 0 && reals == 0) return m_ok;
    if (m_ok && m_file) {
        try {
            render(m_block, text, reals, m_out);
            if (::fwrite_unlocked(m_out.data.get(), 1, m_out.size, m_file) != m_out.size) fail();
        } catch (const std::bad_alloc&) {
            settle(ENOMEM);
        }
    }
    m_block.text.erase(0, text);
    const std::size_t coordinates = m_in_entity ? m_entity_coordinates : m_block.coordinates.size();
    m_block.reals.erase(m_block.reals.begin(), m_block.reals.begin() + static_cast<std::ptrdiff_t>(reals));
    m_block.coordinates.erase(m_block.coordinates.begin(),
                              m_block.coordinates.begin() + static_cast<std::ptrdiff_t>(coordinates));
    for (Real_Group& r : m_block.reals) {
        r.at -= text;
        if (r.count != 0) r.first -= coordinates;
    }
    m_entity_text = m_entity_reals = m_entity_coordinates = 0;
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
        m_block.coordinates.resize(m_entity_coordinates);
        m_block.handles.resize(m_entity_handles);
        ++m_dropped;
    }
    maybe_hand_off();
}

void Dxf_Writer::begin_entity()
{
    end();
    m_in_entity = true;
    m_entity_finite = true;
    m_entity_text = m_block.text.size();
    m_entity_reals = m_block.reals.size();
    m_entity_handles = m_block.handles.size();
    m_entity_coordinates = m_block.coordinates.size();
    ++m_entities;
}

void Dxf_Writer::entity(std::string_view kind)
{
    begin_entity();
    m_block.text += "0\n";
    line(kind);
}

void Dxf_Writer::entity(std::string_view kind, std::uint64_t handle)
{
    constexpr std::size_t k_kind = 48;
    if (kind.size() > k_kind || part_handle(handle)) {
        entity(kind);
        this->handle(5, handle);
        return;
    }
    begin_entity();
    // Made whole here and appended at once.
    char buf[k_kind + 48];
    char* p = buf;
    *p++ = '0';
    *p++ = '\n';
    std::memcpy(p, kind.data(), kind.size());
    p += kind.size();
    *p++ = '\n';
    p += format_handle_group(p, 5, handle);
    m_block.text.append(buf, static_cast<std::size_t>(p - buf));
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
    if (m_part) {
        // A part is gathered on a thread of its own: its reals are formatted at once.
        char buf[k_real_room];
        m_block.text.append(buf, format_real(buf, code, value));
        return;
    }
    Real_Group r{m_block.text.size(), code, 0, {}};
    r.value = value;
    m_block.reals.push_back(r);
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
    char buf[k_handle_room];
    out.append(buf, format_handle_group(buf, code, value));
}

void Dxf_Writer::handle(int code, std::uint64_t value)
{
    if (code == 0) end();
    if (part_handle(value)) {
        m_block.handles.push_back({m_block.text.size(), code, value & ~k_part_handle});
        maybe_hand_off();
        return;
    }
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
    // Their x and y kept as one run, when every one is finite: formatted on the block's way.
    bool finite = !m_part && n > 0 && n <= UINT32_MAX;
    for (std::size_t i = 0; i < n && finite; ++i) finite = std::isfinite(pts[i].x()) && std::isfinite(pts[i].y());
    if (finite) {
        std::vector<double>& c = m_block.coordinates;
        const std::size_t first = c.size();
        c.resize(first + 2 * n);
        double* to = c.data() + first;
        for (std::size_t i = 0; i < n; ++i, to += 2) {
            to[0] = pts[i].x();
            to[1] = pts[i].y();
        }
        Real_Group r{m_block.text.size(), code, static_cast<std::uint32_t>(n), {}};
        r.first = first;
        m_block.reals.push_back(r);
        maybe_hand_off();
        return;
    }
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

