#pragma once

// A small writer of DXF group codes (ASCII form): each group is its code on one line and its
// value on the next. Reals are written in the shortest form that reads back to the same
// double; handles are upper-case hexadecimal. The writer only formats: what a section or an
// entity needs is the exporter's business. A failed write is remembered and makes ok() false.
// An entity begun with entity() is held until the next group 0 and written only when every
// real in it is finite: readers take no NaN or infinity, and a coordinate written as
// anything else would put the entity where it never was. The groups are gathered in blocks of
// the writer's own, each ending between entities, with the reals kept as numbers: a full
// block goes to a few threads of the writer's own, which format its reals straight into the
// block's output text and write it while the next ones are gathered, the blocks reaching the
// file in their order. A few blocks serve in turn, their room kept: a large file costs no
// more memory than a small one beyond them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class Qe_Pt;

// Has the disk take a large file's data while the rest of it is written: each time the file
// has grown by k_step since the last time, a thread of its own syncs its data (fdatasync), so
// that the final sync waits for the tail alone, not for the whole file at once. The thread is
// started when the first sync is due: a small file costs none. It only schedules: the final
// sync is still the caller's. What a sync put on the disk leaves the system's cache: a file of
// gigabytes kept there whole made the system take other files' pages back for it, which took
// longer than the writing, where the pages let go serve the next ones. A sync that fails is
// remembered: the
// system reports a failed write-back to one sync only, and the final one would not say it.
class Dxf_Disk_Syncer {
public:
    static constexpr std::int64_t k_step = std::int64_t{32} << 20;

    // For the open file of fd, every `step` bytes; a file that is no regular file is left
    // alone.
    explicit Dxf_Disk_Syncer(int fd, std::int64_t step = k_step);
    Dxf_Disk_Syncer(const Dxf_Disk_Syncer&) = delete;
    Dxf_Disk_Syncer& operator=(const Dxf_Disk_Syncer&) = delete;
    ~Dxf_Disk_Syncer();

    // The file holds the first `bytes` bytes written (from any thread).
    void written(std::int64_t bytes);
    // Stops, after the sync under way or due; the system's error number of the first sync
    // that failed, 0 when none did.
    [[nodiscard]] int finish();
    // Whether its thread runs (it starts with the first sync due).
    bool has_thread();

private:
    void run();

    int m_fd;
    std::int64_t m_step;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::int64_t m_written = 0;
    std::int64_t m_synced = 0;
    bool m_stop = false;
    // A regular file, and no thread refused yet.
    bool m_may_start = false;
    int m_error = 0;
    std::thread m_thread;
};

class Dxf_Writer {
public:
    struct Block;
    // What a part writer gathered: its blocks in order, and its counts.
    struct Part {
        std::vector<Block> blocks;
        std::uint64_t handles = 0;
        long entities = 0;
        long dropped = 0;
        Part();
        Part(Part&&) noexcept;
        Part& operator=(Part&&) noexcept;
        ~Part();
    };
    // Blocks whose room serves again: the parts' blocks, once landed, go back to it for the
    // next parts, so that their memory is not taken fresh (and cleared by the system) for each.
    class Block_Pool {
    public:
        Block_Pool();
        ~Block_Pool();
        Block take();
        void give(Block&& block);

    private:
        std::mutex m_mutex;
        std::vector<Block> m_spare;
    };
    struct Part_Mode {
        Block_Pool* pool = nullptr;
    };

    // Writes to an open file; the file stays the caller's. What the buffer still holds goes to
    // the file on destruction: a caller that closes the file first calls flush() or ok() before.
    // The syncer, when given, is told how far the file has been written as it grows. The
    // blocks are formatted and written on up to `threads` threads, started when the first
    // block is full; with none (or none to be had) on the caller's.
    explicit Dxf_Writer(std::FILE* file, Dxf_Disk_Syncer* syncer = nullptr, unsigned threads = default_threads());
    // A part writer: it writes no file but gathers a stretch of it on the thread that calls
    // it, its reals formatted as they come and its handles numbered from its own 0, to be
    // counted on from wherever the part lands in the file (append()). A part never fails but
    // for memory.
    explicit Dxf_Writer(Part_Mode mode);
    Dxf_Writer(const Dxf_Writer&) = delete;
    Dxf_Writer& operator=(const Dxf_Writer&) = delete;
    ~Dxf_Writer();

    // The part gathered so far (its open entity closed), the writer left empty for the next.
    Part take_part();
    // A part gathered beside this writer, in its place after what was written so far: its
    // handles follow those given out here, and it counts as written here.
    void append(Part&& part, Block_Pool* pool = nullptr);
    // Whether a handle is one of a part writer's, numbered from the part's 0.
    static bool part_handle(std::uint64_t value) { return (value & k_part_handle) != 0; }

    // "0 KIND": the start of an entity, held as one unit up to the next group 0.
    void entity(std::string_view kind);
    // entity(kind), then its handle as group 5.
    void entity(std::string_view kind, std::uint64_t handle);
    void text(int code, std::string_view value);
    void real(int code, double value);
    void integer(int code, long long value);
    void handle(int code, std::uint64_t value);
    // 10/20/30-style coordinates: x at code, y at code + 10, z at code + 20 unless 2D.
    void point(int code, double x, double y, double z);
    void point2(int code, double x, double y);
    // point2(code, x, y) for each of n points, in order.
    void points2(int code, const Qe_Pt* pts, std::size_t n);

    // Groups formatted ahead, as the calls above would write them ("code\nvalue\n" each; no
    // group 0), appended as they are: for groups that many entities repeat.
    void groups(std::string_view formatted);
    // The text of one group, as text() or handle() writes it, appended to out.
    static void format_text(std::string& out, int code, std::string_view value);
    static void format_handle(std::string& out, int code, std::uint64_t value);
    static void format_integer(std::string& out, int code, long long value);

    // A handle not yet given out (they start at 1; 0 means "none" in owner fields).
    std::uint64_t new_handle() { return m_part ? k_part_handle | m_next_handle++ : m_next_handle++; }
    // The value $HANDSEED must hold: above every handle given out.
    std::uint64_t handle_seed() const { return m_next_handle; }

    // Writes the handle as a fixed-width field (16 hexadecimal digits) whose position is
    // remembered, so that its value can be set once it is known.
    void handle_placeholder(int code);
    // Overwrites the placeholder with the value; false when there is none or it fails.
    [[nodiscard]] bool fill_placeholder(std::uint64_t value);

    // Hands every byte written so far, up to the entity still open, to the file; false when a
    // write failed.
    bool flush();
    // flush(), and whether every write so far succeeded.
    bool ok() { return flush() && m_file && !std::ferror(m_file); }
    // Whether a write has failed so far, without handing anything to the file.
    bool failed() const { return !m_ok || (!m_file && !m_part); }
    // The system's error number of the first write that failed; 0 when none did or it is not
    // known.
    int error() const { return m_error; }
    // Entities begun so far, and those of them left out for a value that is not finite (an
    // entity still open counts once the next group 0 or end() closes it).
    long entities() const { return m_entities; }
    long dropped() const { return m_dropped; }
    // Closes the entity still open: for the end of the file.
    void end();

    // The threads a writer takes by default: a few, one core being the caller's.
    static unsigned default_threads();
    // The threads it was given (fewer once it found fewer to be had): a writer given none is
    // written on the caller's thread alone, and so is what is gathered for it.
    // Read on any thread: a helper that lands a part may start the threads meanwhile.
    unsigned threads() const { return m_threads.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint64_t k_part_handle = std::uint64_t{1} << 62;
    // A real to be formatted, and where its group goes in the block's text; or, with a count,
    // that many points of the block's coordinates from `first` on, each as the groups code
    // and code + 10 of its x and y.
    struct Real_Group {
        std::size_t at;
        int code;
        std::uint32_t count = 0;
        union {
            double value;
            std::size_t first;
        };
    };
    // A part's handle, given its place in the file once the handles before the part are
    // counted.
    struct Handle_Group {
        std::size_t at;
        int code;
        std::uint64_t value;  // from the part's 0
    };
    // Text made whole for the file, in room that is kept from block to block.
    struct Out_Text {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t size = 0;
    };
public:
    // A stretch of the file: every group but the reals (and a part's handles) as text, and the
    // reals; then, on its way, the text with the reals in their places.
    struct Block {
        std::string text;
        std::vector<Real_Group> reals;
        // The x and y of the points of runs of reals.
        std::vector<double> coordinates;
        std::vector<Handle_Group> handles;
        std::uint64_t handle_base = 0;
        Out_Text out;
        std::size_t number = 0;
    };

private:
    class Pipeline;
    // A block goes to the threads once it holds this much outside an entity.
    static constexpr std::size_t k_block_text = std::size_t(1) << 18;
    static constexpr std::size_t k_block_reals = std::size_t(1) << 14;
    // Blocks on their way at most; the writer waits for the oldest beyond that.
    static constexpr std::size_t k_in_flight = 8;

    void line(std::string_view s);
    // Closes the open entity and opens the next.
    void begin_entity();
    void fail();
    // A real value into the block (not finite: 0, and the entity is left out; -0: 0).
    void take_real(int code, double value);
    // The code's line and the value's line; the value holds no line break.
    void group(int code, std::string_view value);
    // The first text_end bytes of the block's text with its first reals_end reals formatted
    // in their places, into out (what it held is replaced).
    // Throws std::bad_alloc when there is no room for it.
    static void render(const Block& block, std::size_t text_end, std::size_t reals_end, Out_Text& out);
    // The output text to the file; the system's error number, 0 when it succeeded.
    int write_out(const Out_Text& out);
    // Hands a full block to the threads between entities.
    void maybe_hand_off()
    {
        if (!m_in_entity &&
            (m_block.text.size() >= k_block_text || m_block.reals.size() + m_block.coordinates.size() >= k_block_reals))
            hand_off();
    }
    void hand_off();
    // The room the first reals_end reals of the block take formatted, at most.
    static std::size_t reals_room(const Block& block, std::size_t reals_end);
    // Hands the block on (to the threads, else written here), leaving it empty.
    void hand_off(Block& block);
    // Waits for every block on its way; false when a write failed.
    bool wait_for_blocks();
    // Takes the result of a block's write (the system's error number, 0 when it succeeded).
    void settle(int error);

    std::FILE* m_file;
    Dxf_Disk_Syncer* m_syncer;
    bool m_part = false;
    Block_Pool* m_pool = nullptr;
    // The next block of a part, from the pool when it has one.
    void next_part_block();
    // A part writer's full blocks.
    std::vector<Block> m_part_blocks;
    bool m_ok = true;
    int m_error = 0;
    bool m_in_entity = false;
    bool m_entity_finite = true;
    Block m_block;
    // Where the open entity began in the block.
    std::size_t m_entity_text = 0;
    std::size_t m_entity_reals = 0;
    std::size_t m_entity_handles = 0;
    std::size_t m_entity_coordinates = 0;
    // The threads and the blocks on their way; none before the first block is full. The count
    // is set by whichever thread hands the first block on, and read by others.
    std::atomic<unsigned> m_threads;
    std::unique_ptr<Pipeline> m_pipeline;
    // Room for the text of a block written on the caller's thread.
    Out_Text m_out;
    long m_entities = 0;
    long m_dropped = 0;
    std::uint64_t m_next_handle = 1;
    long m_placeholder = -1;
    // Where the file stood when the blocks' writes last handed it to the disk; only the block
    // being written touches it.
    std::int64_t m_handed = 0;
};
