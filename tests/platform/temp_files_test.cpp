// Temporary files put in place: what they replace, the mode they take, and their removal
// when a process ends early.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/other_user.h"
#include "common/scratch_dir.h"
#include "platform/temp_files.h"

namespace {

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A listed temporary file holding text, beside path.
std::string make_temp(const std::string& path, const std::string& text)
{
    std::string pattern = path + ".XXXXXX";
    const int fd = platform_make_temp_file(pattern.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    return pattern;
}

mode_t mode_of(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(TempFiles, CommitKeepsTheReplacedModeAndGivesANewFileTheUsualOne)
{
    Scratch_Dir dir;
    const std::string kept = dir.path() + "/kept.txt", fresh = dir.path() + "/fresh.txt";
    { std::ofstream(kept) << "old"; }
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    const mode_t mask = ::umask(027);
    const std::string a = make_temp(kept, "new kept"), b = make_temp(fresh, "new fresh");
    // Private while written.
    EXPECT_EQ(mode_of(a), 0600u);
    const char* temps[] = {a.c_str(), b.c_str()};
    const char* finals[] = {kept.c_str(), fresh.c_str()};
    EXPECT_EQ(platform_commit_temp_files(temps, finals, 2), 2);
    EXPECT_EQ(read_text(kept), "new kept");
    EXPECT_EQ(mode_of(kept), 0640u);
    EXPECT_EQ(read_text(fresh), "new fresh");
    EXPECT_EQ(mode_of(fresh), 0640u);  // 0666 less the umask 027
    ::umask(mask);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));

    // A process that may give files away keeps the owner too, and the set-id bits that a
    // change of owner clears.
    if (::geteuid() != 0) return;
    ASSERT_EQ(::chown(kept.c_str(), 1234, 2345), 0);
    ASSERT_EQ(::chmod(kept.c_str(), 02751), 0);
    const std::string c = make_temp(kept, "newer");
    const char* temps2[] = {c.c_str()};
    const char* finals2[] = {kept.c_str()};
    EXPECT_EQ(platform_commit_temp_files(temps2, finals2, 1), 1);
    struct stat st{};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    EXPECT_EQ(st.st_mode & 07777, 02751u);
    EXPECT_EQ(read_text(kept), "newer");

    // A user who may write in the folder but not give files away: the file becomes theirs,
    // and a set-id bit of the old owner or group must not make it run as them. The folders
    // above stay closed to that user (the scratch folder is 0700, as a clone under /root is):
    // it reaches its folder as its working folder, entered before it gives up root.
    const std::string open_dir = dir.path() + "/open";
    ASSERT_EQ(::mkdir(open_dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open_dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    std::filesystem::rename(kept, open_dir + "/kept.txt");
    ASSERT_EQ(::chown((open_dir + "/kept.txt").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((open_dir + "/kept.txt").c_str(), 06755), 0);
    auto as_user = [&open_dir] {
        if (::chdir(open_dir.c_str()) != 0) std::exit(3);
        if (!other_user::become_user(4321)) std::exit(2);
        const std::string t = make_temp("kept.txt", "theirs");
        const char* temps3[] = {t.c_str()};
        const char* finals3[] = {"kept.txt"};
        std::exit(platform_commit_temp_files(temps3, finals3, 1) == 1 ? 0 : 1);
    };
    EXPECT_EXIT(as_user(), ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(::stat((open_dir + "/kept.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(read_text(open_dir + "/kept.txt"), "theirs");
}

// Reading the umask for a new file must not change it, not even for a moment: a file that
// another thread creates meanwhile would get no mask at all (0666 instead of 0644). Where the
// umask was set to be read, a few thousand commits beside a thread that creates files let
// such a file through in nearly every run; read without setting it, none ever does.
TEST(TempFiles, CommitLeavesTheUmaskOfOtherThreadsAlone)
{
    Scratch_Dir dir;
    const mode_t mask = ::umask(022);
    const std::string other = dir.path() + "/other", final = dir.path() + "/final";
    std::atomic<bool> stop{false};
    int created = 0, unmasked = 0;
    std::thread creator([&] {
        while (!stop.load()) {
            const int fd = ::open(other.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0666);
            struct stat st{};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0644) ++unmasked;
            if (fd >= 0) ::close(fd);
            ::unlink(other.c_str());
            ++created;
        }
    });
    for (int i = 0; i < 5000; ++i) {
        const std::string temp = make_temp(final, "");
        const char* temps[] = {temp.c_str()};
        const char* finals[] = {final.c_str()};
        ASSERT_EQ(platform_commit_temp_files(temps, finals, 1), 1);
        ASSERT_EQ(::unlink(final.c_str()), 0);
    }
    stop.store(true);
    creator.join();
    ::umask(mask);
    EXPECT_GT(created, 0);
    EXPECT_EQ(unmasked, 0) << "of " << created;
}

TEST(TempFiles, CommitReplacesNothingButARegularFile)
{
    Scratch_Dir dir;
    const std::string fifo = dir.path() + "/fifo", folder = dir.path() + "/folder", link = dir.path() + "/link",
                      socket = dir.path() + "/socket", plain = dir.path() + "/plain";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    { std::ofstream(plain) << "plain"; }
    std::filesystem::create_symlink(plain, link);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket.size(), sizeof address.sun_path);
    socket.copy(address.sun_path, socket.size());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const std::string& final : {fifo, folder, link, socket}) {
        const std::string temp = make_temp(dir.path() + "/x", "new");
        const char* temps[] = {temp.c_str()};
        const char* finals[] = {final.c_str()};
        errno = 0;
        EXPECT_EQ(platform_commit_temp_files(temps, finals, 1), 0) << final;
        EXPECT_EQ(errno, EEXIST) << final;
        platform_discard_temp_file(temp.c_str());
        EXPECT_FALSE(std::filesystem::exists(temp));
    }
    ::close(s);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_text(plain), "plain");
    // The first that cannot be put in place stops the rest, and those before it are taken
    // back: a replaced file is as it was, a new one gone, each new file at its temporary name.
    const std::string a = make_temp(dir.path() + "/a", "a"), b = make_temp(dir.path() + "/b", "b");
    const std::string c = make_temp(dir.path() + "/c", "c"), d = make_temp(dir.path() + "/d", "d");
    const std::string final_a = dir.path() + "/a", final_c = dir.path() + "/c";
    {
        std::ofstream(final_a) << "older a";
    }
    const char* temps[] = {a.c_str(), c.c_str(), b.c_str(), d.c_str()};
    const char* finals[] = {final_a.c_str(), final_c.c_str(), fifo.c_str(), plain.c_str()};
    EXPECT_EQ(platform_commit_temp_files(temps, finals, 4), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_text(final_a), "older a");
    EXPECT_FALSE(std::filesystem::exists(final_c));
    EXPECT_EQ(read_text(plain), "plain");
    for (const auto& [temp, text] : {std::pair{a, "a"}, {c, "c"}, {b, "b"}, {d, "d"}}) {
        EXPECT_EQ(read_text(temp), text) << temp;
        platform_discard_temp_file(temp.c_str());
        EXPECT_FALSE(std::filesystem::exists(temp)) << temp;
    }
    // Once the whole set is in place the older files are gone: only the finals remain.
    const std::string e = make_temp(dir.path() + "/e", "e"), f = make_temp(dir.path() + "/f", "f");
    const char* temps2[] = {e.c_str(), f.c_str()};
    const char* finals2[] = {final_a.c_str(), final_c.c_str()};
    EXPECT_EQ(platform_commit_temp_files(temps2, finals2, 2), 2);
    EXPECT_EQ(read_text(final_a), "e");
    EXPECT_EQ(read_text(final_c), "f");
    EXPECT_FALSE(std::filesystem::exists(e));
    EXPECT_FALSE(std::filesystem::exists(f));
}

TEST(TempFiles, AProcessEndingEarlyRemovesThemAndMakesNoMore)
{
    Scratch_Dir dir;
    const std::string folder = dir.path();
    // In a child: the removal holds for the rest of the process.
    auto child = [&folder] {
        const std::string a = make_temp(folder + "/a", "a"), b = make_temp(folder + "/b", "b");
        const std::string final = folder + "/final";
        platform_remove_temp_files();
        bool ok = !std::filesystem::exists(a) && !std::filesystem::exists(b);
        std::string pattern = folder + "/late.XXXXXX";
        ok = ok && platform_make_temp_file(pattern.data()) == -1 && errno == ECANCELED;
        const char* temps[] = {a.c_str()};
        const char* finals[] = {final.c_str()};
        ok = ok && platform_commit_temp_files(temps, finals, 1) == 0 && errno == ECANCELED;
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
