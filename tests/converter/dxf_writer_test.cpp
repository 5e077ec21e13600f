// The group-code writer on its own: values, entities left out whole, failures, and the
// blocks that its threads format reaching the file in their order.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "converter_fixture.h"
#include "dxf_structure.h"
#include "geometry/point.h"
#include "plugins/gressil/dxf_writer.h"

using namespace converter_test;

namespace {

TEST(DxfWriter, RealsReadBackExactlyAndHandlesAreHex)
{
    Work_Dir work("dxf_writer");
    const std::string path = work / "groups.txt";
    const double values[] = {0.1, -1e-300, 123456789.125, 1.0 / 3.0, 5.0, -0.0, NAN, INFINITY};
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        Dxf_Writer w(f);
        for (double v : values) w.real(10, v);
        w.handle(5, 0xABCDEF);
        w.text(1, "two\nlines");
        EXPECT_TRUE(w.ok());
        std::fclose(f);
    }
    std::vector<dxf_structure::Pair> pairs;
    std::vector<std::string> problems;
    ASSERT_TRUE(dxf_structure::read_pairs(path, pairs, problems));
    ASSERT_EQ(pairs.size(), 10u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::strtod(pairs[i].value.c_str(), nullptr), values[i] == 0 ? 0.0 : values[i]) << pairs[i].value;
        EXPECT_NE(pairs[i].value.find_first_of(".eE"), std::string::npos) << pairs[i].value;
    }
    EXPECT_EQ(pairs[5].value, "0.0");
    EXPECT_EQ(pairs[6].value, "0.0");
    EXPECT_EQ(pairs[7].value, "0.0");
    EXPECT_EQ(pairs[8].value, "ABCDEF");
    EXPECT_EQ(pairs[9].value, "two lines");
}

// An entity holding a value that is not finite is left out whole and counted; what surrounds
// it is written as it came.
TEST(DxfWriter, EntitiesWithValuesThatAreNotFiniteAreLeftOut)
{
    Work_Dir work("dxf_writer_entities");
    const std::string path = work / "entities.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    {
        Dxf_Writer w(f);
        w.text(0, "SECTION");
        const double xs[] = {1.0, NAN, 2.0, -INFINITY, 3.0};
        for (double x : xs) {
            w.entity("POINT");
            w.point(10, x, 0.5, 0.0);
        }
        // Points given at once are taken as one by one: -0 is 0, one not finite leaves its
        // entity out.
        const Qe_Pt kept[] = {{-0.0, 1.5, 9.0}, {2.0, -0.0, 9.0}};
        const Qe_Pt lost[] = {{1.0, 1.0, 0.0}, {NAN, 2.0, 0.0}};
        w.entity("LWPOLYLINE");
        w.points2(10, kept, 2);
        w.entity("LWPOLYLINE");
        w.points2(10, lost, 2);
        w.text(0, "ENDSEC");
        w.entity("LINE");
        w.real(40, INFINITY);
        w.end();
        EXPECT_TRUE(w.ok());
        EXPECT_EQ(w.entities(), 8);
        EXPECT_EQ(w.dropped(), 4);
    }
    std::fclose(f);
    std::vector<dxf_structure::Pair> pairs;
    std::vector<std::string> problems;
    ASSERT_TRUE(dxf_structure::read_pairs(path, pairs, problems));
    std::string written;
    for (const auto& p : pairs) written += std::to_string(p.code) + "=" + p.value + " ";
    EXPECT_EQ(written, "0=SECTION 0=POINT 10=1.0 20=0.5 30=0.0 0=POINT 10=2.0 20=0.5 30=0.0 0=POINT 10=3.0 20=0.5 "
                       "30=0.0 0=LWPOLYLINE 10=0.0 20=1.5 10=2.0 20=0.0 0=ENDSEC ");
}

// A failed write keeps the system's reason.
TEST(DxfWriter, AFailedWriteKeepsItsErrorNumber)
{
    std::FILE* f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    Dxf_Writer w(f);
    w.text(0, "SECTION");
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.error(), ENOSPC);
    std::fclose(f);
}

// A write that fails while blocks are on their way: the blocks after it are not written, the
// writer says so before the end (the export stops there) and keeps the system's reason, on
// its threads as on the caller's.
TEST(DxfWriter, AWriteThatFailsStopsTheBlocksAfterIt)
{
    for (const unsigned threads : {0u, 3u}) {
        std::FILE* f = std::fopen("/dev/full", "w");
        ASSERT_NE(f, nullptr);
        std::setvbuf(f, nullptr, _IONBF, 0);
        {
            Dxf_Writer w(f, nullptr, threads);
            // Well beyond the blocks that may be on their way at once.
            for (int i = 0; i < 400000 && !w.failed(); ++i) {
                w.entity("POINT");
                w.point(10, i + 0.5, -i * 0.25, 0.0);
            }
            EXPECT_TRUE(w.failed()) << threads;
            EXPECT_FALSE(w.ok()) << threads;
            EXPECT_EQ(w.error(), ENOSPC) << threads;
        }
        std::fclose(f);
    }
}

// Many blocks' worth of entities, some left out, one of them after a flush that came while
// it was open, and one entity larger than a block: every group reaches the file once, in the
// order written, the same bytes whether the blocks are written on the caller's thread (as
// where no thread can be had), on one thread or on several.
TEST(DxfWriter, BlocksReachTheFileInOrderAndEntitiesLeftOutLeaveNoTrace)
{
    Work_Dir work("dxf_writer_blocks");
    constexpr int k_points = 200000;
    constexpr int k_big = 100000;
    auto x_of = [](int i) { return i + 0.25; };
    auto y_of = [](int i) { return -i * 1e-3; };
    auto left_out = [](int i) { return i % 7 == 3; };
    constexpr int k_flushed = k_points / 2 + 5;
    static_assert(k_flushed % 7 == 3, "the entity open at the flush is one left out");
    std::string first_bytes;
    for (const unsigned threads : {3u, 1u, 0u}) {
        SCOPED_TRACE(threads);
        const std::string path = work / ("blocks" + std::to_string(threads) + ".txt");
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The disk takes the file every megabyte meanwhile.
        Dxf_Disk_Syncer syncer(::fileno(f), std::int64_t{1} << 20);
        {
            Dxf_Writer w(f, &syncer, threads);
            w.text(0, "SECTION");
            for (int i = 0; i < k_points; ++i) {
                w.entity("POINT");
                w.handle(5, static_cast<std::uint64_t>(i));
                w.real(10, x_of(i));
                if (i == k_flushed) {
                    EXPECT_TRUE(w.ok());  // hands over everything before this entity
                }
                w.point2(20, left_out(i) ? NAN : y_of(i), 0.0);
                if (i == k_points / 3) {
                    w.entity("LWPOLYLINE");
                    w.integer(90, k_big);
                    for (int k = 0; k < k_big; ++k) w.point2(10, k, -k);
                }
            }
            w.text(0, "ENDSEC");
            EXPECT_TRUE(w.ok());
            EXPECT_EQ(w.entities(), k_points + 1);
            EXPECT_EQ(w.dropped(), (k_points + 3) / 7);
        }
        EXPECT_EQ(syncer.finish(), 0);
        std::fclose(f);
        // Large enough for the blocks' writes to have handed parts of it to the disk on the way.
        EXPECT_GT(fs::file_size(path), std::uintmax_t{8} << 20);
        const std::string bytes = read_file(path);
        if (first_bytes.empty()) first_bytes = bytes;
        else EXPECT_TRUE(bytes == first_bytes) << "the bytes differ from those written on three threads";
        if (threads != 3u) continue;
        std::vector<dxf_structure::Pair> pairs;
        std::vector<std::string> problems;
        ASSERT_TRUE(dxf_structure::read_pairs(path, pairs, problems));
        std::size_t at = 0;
        auto next = [&](int code) -> std::string {
            if (at >= pairs.size() || pairs[at].code != code) {
                ADD_FAILURE() << "group " << code << " expected at pair " << at;
                return std::string();
            }
            return pairs[at++].value;
        };
        ASSERT_EQ(next(0), "SECTION");
        for (int i = 0; i < k_points && !HasFailure(); ++i) {
            if (left_out(i)) continue;
            EXPECT_EQ(next(0), "POINT");
            EXPECT_EQ(std::strtoull(next(5).c_str(), nullptr, 16), static_cast<unsigned long long>(i));
            EXPECT_EQ(std::strtod(next(10).c_str(), nullptr), x_of(i));
            EXPECT_EQ(std::strtod(next(20).c_str(), nullptr), y_of(i));
            EXPECT_EQ(next(30), "0.0");
            if (i == k_points / 3) {
                EXPECT_EQ(next(0), "LWPOLYLINE");
                EXPECT_EQ(next(90), std::to_string(k_big));
                for (int k = 0; k < k_big && !HasFailure(); ++k) {
                    EXPECT_EQ(std::strtod(next(10).c_str(), nullptr), k);
                    EXPECT_EQ(std::strtod(next(20).c_str(), nullptr), -k);
                }
            }
        }
        EXPECT_EQ(next(0), "ENDSEC");
        EXPECT_EQ(at, pairs.size());
    }
}

// The syncer's thread starts with its first sync due: a file that grows less than a step
// never has one, and one that grows by a step has it until the syncer finishes.
TEST(DxfWriter, TheDiskSyncerStartsItsThreadWhenASyncIsDue)
{
    Work_Dir work("dxf_writer_syncer_thread");
    const std::string path = work / "synced.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    {
        Dxf_Disk_Syncer syncer(::fileno(f), 100);
        syncer.written(99);
        EXPECT_FALSE(syncer.has_thread());
        syncer.written(100);
        EXPECT_TRUE(syncer.has_thread());
        syncer.written(250);
        EXPECT_TRUE(syncer.has_thread());
        EXPECT_EQ(syncer.finish(), 0);
        EXPECT_FALSE(syncer.has_thread());
    }
    {
        // Nothing starts once it has finished.
        Dxf_Disk_Syncer syncer(::fileno(f), 100);
        EXPECT_EQ(syncer.finish(), 0);
        syncer.written(1000);
        EXPECT_FALSE(syncer.has_thread());
    }
    std::fclose(f);
}

// What a sync put on the disk leaves the cache: a file of gigabytes does not crowd the
// system's cache out. The bytes stay as written.
TEST(DxfWriter, TheDiskSyncerLetsTheCacheGoOfWhatItSynced)
{
    Work_Dir work("dxf_writer_syncer_cache");
    const std::string path = work / "synced.txt";
    struct statfs fs_info{};
    ASSERT_EQ(::statfs(work.path().c_str(), &fs_info), 0);
    if (fs_info.f_type == TMPFS_MAGIC) GTEST_SKIP() << "a file in memory has no cache to let go";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    constexpr std::size_t k_mb = std::size_t{1} << 20;
    const std::string megabyte(k_mb, 'x');
    {
        Dxf_Disk_Syncer syncer(fd, static_cast<std::int64_t>(k_mb));
        for (int i = 1; i <= 4; ++i) {
            ASSERT_EQ(::write(fd, megabyte.data(), k_mb), static_cast<ssize_t>(k_mb));
            syncer.written(static_cast<std::int64_t>(i * k_mb));
        }
        EXPECT_EQ(syncer.finish(), 0);
    }
    void* map = ::mmap(nullptr, 4 * k_mb, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::vector<unsigned char> resident(4 * k_mb / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    ASSERT_EQ(::mincore(map, 4 * k_mb, resident.data()), 0);
    // The last sync may have come before the last megabyte; the first three were synced.
    const std::size_t cached = static_cast<std::size_t>(
        std::count_if(resident.begin(), resident.begin() + resident.size() * 3 / 4, [](unsigned char r) { return r & 1; }));
    EXPECT_EQ(cached, 0u);
    ::munmap(map, 4 * k_mb);
    ::close(fd);
    EXPECT_EQ(read_file(path), megabyte + megabyte + megabyte + megabyte);
}

// A sync that fails is reported when the syncer finishes (the final sync would not see the
// failure again); a file that is no regular file is never synced on the way, and a file that
// grows too little is left to the final sync.
TEST(DxfWriter, TheDiskSyncerReportsASyncThatFailed)
{
    Work_Dir work("dxf_writer_syncer");
    const std::string path = work / "synced.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const int fd = ::dup(::fileno(f));
    ASSERT_GE(fd, 0);
    {
        Dxf_Disk_Syncer syncer(fd, 1);
        syncer.written(1);
        EXPECT_EQ(syncer.finish(), 0);
    }
    {
        Dxf_Disk_Syncer syncer(fd, 100);
        syncer.written(99);
        EXPECT_EQ(syncer.finish(), 0);
    }
    {
        Dxf_Disk_Syncer syncer(fd, 1);
        // The descriptor goes before the sync: the sync fails.
        ::close(fd);
        syncer.written(2);
        EXPECT_EQ(syncer.finish(), EBADF);
        // Said again, and nothing more is synced.
        syncer.written(4);
        EXPECT_EQ(syncer.finish(), EBADF);
    }
    std::fclose(f);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        Dxf_Disk_Syncer syncer(ends[1], 1);
        syncer.written(1 << 20);
        EXPECT_EQ(syncer.finish(), 0);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace

namespace {

// Chains written through the writer, their points as one call (runs) or one call a point:
// -0, integral values, a chain left out for a value after its points and one for a point
// that is not finite, a flush while a chain is open, and enough of them for many blocks.
std::string chains_written(const Work_Dir& work, const std::string& name, unsigned threads, bool runs)
{
    const std::string path = work / name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (!f) return std::string();
    {
        Dxf_Writer w(f, nullptr, threads);
        w.text(0, "SECTION");
        std::vector<Qe_Pt> pts;
        for (int i = 0; i < 30000; ++i) {
            pts.clear();
            for (int k = 0; k < 2 + i % 9; ++k) pts.emplace_back(k == 0 ? -0.0 : i * 0.5 + k, -k / 3.0, 0.0);
            if (i % 1000 == 17) pts.back() = Qe_Pt(NAN, 1, 0);
            w.entity("LWPOLYLINE");
            w.integer(90, static_cast<long long>(pts.size()));
            if (runs) {
                w.points2(10, pts.data(), pts.size());
            } else {
                for (const Qe_Pt& p : pts) w.point2(10, p.x(), p.y());
            }
            if (i % 1000 == 500) w.real(38, INFINITY);
            if (i == 12345) {
                EXPECT_TRUE(w.ok());  // hands over all before this chain
            }
        }
        w.text(0, "ENDSEC");
        EXPECT_TRUE(w.ok());
        EXPECT_EQ(w.dropped(), 60);
    }
    std::fclose(f);
    return read_file(path);
}

}  // namespace

// The points of a chain written as one run are the groups of each point written alone, on
// threads as on the caller's.
TEST(DxfWriter, ARunOfPointsIsItsPointsOneByOne)
{
    Work_Dir work("dxf_writer_runs");
    const std::string one_by_one = chains_written(work, "points.txt", 0, false);
    EXPECT_GT(one_by_one.size(), std::size_t{4} << 20);
    EXPECT_NE(one_by_one.find("\n10\n0.0\n20\n0.0\n"), std::string::npos);
    for (const unsigned threads : {0u, 3u})
        EXPECT_TRUE(chains_written(work, "runs" + std::to_string(threads) + ".txt", threads, true) == one_by_one)
            << threads;
}
