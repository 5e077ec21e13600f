/*
 * Tests for the geometry utility layer: the log that message_out appends to in the current folder,
 * message boxes and the stored last-error text, file-name helpers, the Windows version code table,
 * kernel and font folders, the Qe_File line writer and the loading counter shared between threads.
 * Platform hooks stand between the code and the system inputs: a frozen clock, a message-box hook,
 * a version override, and environment variables set through Scoped_Env. Each test that sets a
 * clock, box or version hook clears it again before it ends, so later tests in the same process
 * see the real platform. Scratch_Dir gives each test its own folder, so files written in one test
 * never meet another's.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch_dir.h"
#include "geometry/file_names.h"
#include "geometry/folders.h"
#include "geometry/log.h"
#include "geometry/messages.h"
#include "geometry/point.h"
#include "geometry/progress.h"
#include "geometry/qe_file.h"
#include "geometry/win_version.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/test_hooks.h"

namespace {

// Reads the whole file in binary mode so that "\r\n" line ends are compared byte for byte. A file
// that cannot be opened yields an empty string, because the unopened stream's buffer reports end
// of input at once.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fields not set here, such as the day of the week and milliseconds, stay zero through the
// value-initialisation below. Every log or file timestamp then comes from this fixed time until
// platform_freeze_time(nullptr) releases the clock.
void freeze(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(mo), t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h), t.wMinute = static_cast<WORD>(mi), t.wSecond = static_cast<WORD>(s);
    platform_freeze_time(&t);
}

TEST(Log, EntriesByteForByteWithAFrozenClock)
{
    // The log is read back by its relative name below, so it must be written in this fresh folder
    // and not next to logs from earlier runs.
    Scratch_Dir cwd(true);
    freeze(2026, 3, 4, 5, 6, 7);
    // The expected text traces each call: a true flag starts an entry with a dashed header that
    // holds the frozen time, and a false flag writes only the short dashed separator. Null parts
    // print nothing, and a point prints as x, y and z with four decimals, so 1e-5 shows as 0.0000.
    // The last call, with three nulls and a true flag, leaves a header followed by an empty line.
    message_out("title:", "body", " end", true);
    message_out("a", "", "c", false);
    message_out("", Qe_Pt(1.0, -2.5, 1e-5), nullptr, false);
    freeze(2026, 12, 31, 23, 59, 58);
    message_out(nullptr, nullptr, nullptr, true);
    // Releasing the clock before the comparison keeps a failed expectation from leaving the clock
    // frozen for later tests.
    platform_freeze_time(nullptr);
    EXPECT_EQ(slurp("jxb.log"),
              "--------------2026-3-4 5:6:7---------------\r\n"
              "title:body end\r\n"
              "---------------\r\n"
              "ac\r\n"
              "---------------\r\n"
              "x:1.0000  y:-2.5000  z:0.0000\r\n"
              "--------------2026-12-31 23:59:58---------------\r\n"
              "\r\n");
}

TEST(Log, ALogThatCannotBeOpenedIsSkipped)
{
    Scratch_Dir cwd(true);
    // A directory in the log's place cannot be opened as a file: message_out must return without
    // an error and leave the directory as it was.
    std::filesystem::create_directory("jxb.log");
    message_out("a", "b", "c", true);
    EXPECT_TRUE(std::filesystem::is_directory("jxb.log"));
}

// The current folder may be one others write to: the log never appends through a link (to a
// file or to nothing) and never waits on a FIFO.
TEST(Log, NeverWrittenThroughALinkNorHeldByAFifo)
{
    Scratch_Dir cwd(true);
    std::ofstream("victim") << "mine";
    std::filesystem::create_symlink("victim", "jxb.log");
    message_out("a", "b", "c", true);
    // The link's target keeps its own text, so nothing was appended through the link, and the link
    // itself is not replaced.
    EXPECT_EQ(slurp("victim"), "mine");
    EXPECT_TRUE(std::filesystem::is_symlink("jxb.log"));
    std::filesystem::remove("jxb.log");
    std::filesystem::create_symlink("absent", "jxb.log");
    message_out("a", "b", "c", true);
    // A link to a name that does not exist must not lead to that file being created.
    EXPECT_FALSE(std::filesystem::exists("absent"));
    std::filesystem::remove("jxb.log");
    // mkfifo is POSIX, and the rest of the test depends on it, so a failure here stops the test
    // instead of letting it run on without a FIFO.
    ASSERT_EQ(::mkfifo("jxb.log", 0600), 0);
    message_out("a", "b", "c", true);  // returns: nobody reads the FIFO
    EXPECT_TRUE(std::filesystem::is_fifo("jxb.log"));
}

struct Box {
    std::string text, caption;
    // Starts at 0xFFFF rather than zero because MB_OK is zero, so a box that never reached the
    // hook can be told apart from one shown with MB_OK.
    UINT type = 0xFFFF;
    int count = 0;
};

// Installed as the message-box hook: the first argument is the pointer given with the hook, and
// the others are the arguments a message box would get. Each call records the latest box and
// counts it, then answers IDOK as if the user had pressed OK.
int record_box(void* user, HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    auto* b = static_cast<Box*>(user);
    b->text = text;
    b->caption = caption;
    b->type = type;
    ++b->count;
    return IDOK;
}

TEST(Messages, MessageBoxWithANumber)
{
    Box box;
    platform_set_message_box_hook(record_box, &box);
    // The number is printed with four decimals, so 3.14159 shows as 3.1416. The caption passed in
    // is not the one shown, because the box gets the program's fixed caption.
    message_box("Radius: ", 3.14159, "caption");
    EXPECT_EQ(box.text, "Radius: 3.1416");
    EXPECT_EQ(box.caption, "Tavimor Error Message");
    EXPECT_EQ(box.type, MB_OK);
    // An integer prints without decimals, and a null caption is accepted.
    message_box("Count: ", -42, nullptr);
    EXPECT_EQ(box.text, "Count: -42");
    // A text longer than the box's buffer is cut, not overrun.
    const std::string long_text(400, 'x');
    message_box(long_text.c_str(), 7, "c");
    EXPECT_EQ(box.text, std::string(255, 'x'));
    // A very large double also fills the text to its 255-character limit without overrunning it.
    message_box(long_text.c_str(), 1e300, "c");
    EXPECT_EQ(box.text.size(), 255u);
    // Four calls to message_box, and the hook saw each of them.
    EXPECT_EQ(box.count, 4);
    platform_set_message_box_hook(nullptr, nullptr);
}

// The store's text as the program loaded it, taken before any test runs: the test below
// changes the store and may run again, or after others, in one process.
const std::string k_error_store_at_load = g_last_error_msg;

TEST(Messages, LastErrorStore)
{
    // The stored text starts as 41 characters: the 16-character phrase followed by 25 dots.
    EXPECT_EQ(k_error_store_at_load, "No error msg !!!" + std::string(25, '.'));
    char out[64];
    set_last_error_msg(k_error_store_at_load.c_str());
    ASSERT_TRUE(get_last_error_msg(out));
    EXPECT_EQ(std::string(out), k_error_store_at_load);
    EXPECT_EQ(std::strlen(g_last_error_msg), 41u);

    // After a one-character text is stored, get_last_error_msg reports false and does not write to
    // out, so the caller's buffer keeps its old contents.
    set_last_error_msg("x");
    std::strcpy(out, "unchanged");
    EXPECT_FALSE(get_last_error_msg(out));
    EXPECT_STREQ(out, "unchanged");

    SET_ERROR("Cannot open file");
    ASSERT_TRUE(get_last_error_msg(out));
    EXPECT_STREQ(out, "Cannot open file");
    EXPECT_STREQ(g_last_error_msg, "Cannot open file");

    // Longer than the store: cut to its 41 characters.
    const std::string long_text(100, 'e');
    set_last_error_msg(long_text.c_str());
    ASSERT_TRUE(get_last_error_msg(out));
    EXPECT_EQ(std::string(out), std::string(41, 'e'));
    // A null text changes nothing: the store keeps the 41 characters written just before.
    set_last_error_msg(nullptr);
    EXPECT_EQ(std::string(g_last_error_msg), std::string(41, 'e'));
}

// The words a message gives an error number: memory that ran out reads as the road's other
// memory failures do (an export whose temporary file could not be made once said "cannot
// allocate memory").
TEST(Messages, ErrorTexts)
{
    const std::pair<int, const char*> cases[] = {
        {ENOMEM, "out of memory"}, {ENOSPC, "no space left on device"}, {EACCES, "permission denied"}};
    // The error number is streamed with each failure so the failing case can be seen.
    for (const auto& [error, text] : cases) EXPECT_EQ(error_text(error), text) << error;
    // A number with no known text falls back to "error" followed by the number.
    EXPECT_EQ(error_text(99999), "error 99999");
}

TEST(FileNames, ExtensionsNamesAndStubs)
{
    struct Ext {
        const char* path;
        const char* ext;
        bool expected;
    } exts[] = {
        {"C:\\drawings\\plan.DWG", "dwg", true}, {"plan.dwg", "DWG", true},  {"plan.dwg", "dw", false},
        {"plan.dwg.bak", "dwg", false},          {"archive.tar.gz", "gz", true}, {"no_dot", "", false},
        {"trailing.", "", true},                 {nullptr, "dwg", false},     {"a.png", nullptr, false},
    };
    // Traced from the table: the match ignores case and looks only at the last extension, so
    // "plan.dwg.bak" fails for "dwg". A prefix such as "dw" does not match. A name ending in a dot
    // matches the empty extension, but a name with no dot does not. A null path or a null
    // extension gives false.
    for (const Ext& e : exts) EXPECT_EQ(is_file_ext(e.path, e.ext), e.expected) << (e.path ? e.path : "null");

    struct Name {
        const char* path;
        const char* name;
    } names[] = {
        {"C:\\fonts\\txt.shx", "txt.shx"}, {"txt.shx", "txt.shx"}, {"/usr/share/fonts/a.ttf", "a.ttf"},
        {"dir\\", ""},                     {"", ""},
    };
    // Each name is the part after the last backslash or slash. A path that ends in a separator, or
    // an empty path, gives an empty name but still reports true.
    char out[64];
    for (const Name& n : names) {
        ASSERT_TRUE(get_fname_by_pathstr(n.path, out)) << n.path;
        EXPECT_STREQ(out, n.name);
    }
    EXPECT_FALSE(get_fname_by_pathstr(nullptr, out));

    char buf[8] = "text";
    char in[] = "in";
    // Both conversions empty the buffer and report true whatever the input. convert_file_ext
    // reports false and leaves the name untouched, and start_basedll returns 1.
    EXPECT_TRUE(char2unicode(buf, in));
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "text");
    EXPECT_TRUE(unicode2char(buf, in));
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "a.dwg");
    EXPECT_FALSE(convert_file_ext(buf));
    EXPECT_STREQ(buf, "a.dwg");
    EXPECT_EQ(start_basedll(in, in), 1);
}

TEST(FileNames, DrawingVersionMark)
{
    Scratch_Dir dir;
    const std::string full = dir.path() + "/Plan.dwg", shortf = dir.path() + "/short.dwg";
    std::ofstream(full, std::ios::binary) << "AC1015\x01\x02rest";
    std::ofstream(shortf, std::ios::binary) << "AC101";
    char out[16] = "unchanged";
    // The version mark is the first six bytes. A five-byte file is too short, so the call fails
    // and out keeps its old text, and a missing file or null path fails the same way.
    EXPECT_FALSE(get_dwg_version_info(shortf.c_str(), out));
    EXPECT_STREQ(out, "unchanged");
    EXPECT_FALSE(get_dwg_version_info((dir.path() + "/missing.dwg").c_str(), out));
    EXPECT_FALSE(get_dwg_version_info(nullptr, out));
    EXPECT_STREQ(out, "unchanged");
    // Found through the resolver: backslashes and another case.
    ASSERT_TRUE(get_dwg_version_info((dir.path() + "\\PLAN.DWG").c_str(), out));
    EXPECT_STREQ(out, "AC1015");
}

TEST(WinVersion, CodesForEveryRowOfTheTable)
{
    struct Row {
        DWORD platform, major, minor, build;
        int code;
    } rows[] = {
        {1, 4, 0, 950, 1},    {1, 4, 0, 949, 0},      {1, 4, 3, 951, 2},   {1, 4, 0, 1080, 2},
        {1, 4, 9, 1081, 3},   {1, 4, 0, 0x0400041D, 2}, {1, 4, 10, 1998, 4}, {1, 4, 10, 1999, 5},
        {1, 4, 10, 2182, 5},  {1, 4, 10, 2183, 6},    {1, 4, 10, 1000, 0}, {1, 4, 90, 3000, 7},
        {1, 4, 50, 950, 0},   {1, 5, 0, 950, 0},      {2, 3, 51, 1057, 101}, {2, 4, 0, 1381, 102},
        {2, 5, 0, 2195, 103}, {2, 5, 1, 2600, 104},   {2, 6, 0, 6000, 0},  {3, 4, 2, 0, 201},
        {0, 3, 1, 0, 0},
    };
    // Each row feeds its platform, major, minor and build numbers to the version override and
    // checks the code that comes back. The neighbouring rows pin each boundary: with platform 1
    // and version 4.0, build 949 gives 0 while build 950 gives 1.
    for (const Row& r : rows) {
        OSVERSIONINFOA v{};
        v.dwPlatformId = r.platform, v.dwMajorVersion = r.major, v.dwMinorVersion = r.minor, v.dwBuildNumber = r.build;
        platform_set_version(&v);
        int code = -1;
        EXPECT_TRUE(qe_get_win_ver(nullptr, &code));
        EXPECT_EQ(code, r.code) << r.platform << " " << r.major << "." << r.minor << " build " << r.build;
    }
    // With the override cleared, the real system is asked, and the host this test runs on is
    // expected to report code 104.
    platform_set_version(nullptr);
    int code = -1;
    EXPECT_TRUE(qe_get_win_ver(nullptr, &code));
    EXPECT_EQ(code, 104);
}

TEST(Folders, KernelFolderAndItsSubfolders)
{
    char out[folder_buffer_size];
    {
        // Scoped_Env sets the variable that names the kernel folder for this block. Each folder
        // result ends with a slash, and the subfolders add their own name to that path.
        Scoped_Env env("PLATFORM_KERNEL_DIR", "/opt/tavimor");
        ASSERT_TRUE(get_system_dir(out));
        EXPECT_STREQ(out, "/opt/tavimor/");
        ASSERT_TRUE(get_support_dir(out));
        EXPECT_STREQ(out, "/opt/tavimor/support/");
        ASSERT_TRUE(get_fonts_dir(out));
        EXPECT_STREQ(out, "/opt/tavimor/fonts/");
    }
    {
        // A folder whose path does not fit the 260-character buffer: false, out unchanged.
        const std::string deep = "/" + std::string(254, 'd');
        Scoped_Env env("PLATFORM_KERNEL_DIR", deep.c_str());
        std::strcpy(out, "unchanged");
        // Worked lengths: the folder is 255 characters, and 256 with its slash, which still fits.
        // Adding "support/" makes 264 and "fonts/" makes 262, so neither fits. After the failed
        // support call, out still holds the system folder written just before it.
        EXPECT_TRUE(get_system_dir(out));
        EXPECT_FALSE(get_support_dir(out));
        EXPECT_STREQ(out, (deep + "/").c_str());
        std::strcpy(out, "unchanged");
        EXPECT_FALSE(get_fonts_dir(out));
        EXPECT_STREQ(out, "unchanged");
    }
    // Only when the kernel library is not loaded and the variable is unset does get_system_dir
    // fail, leaving out as it was.
    if (!GetModuleHandleA("Drakmere")) {
        Scoped_Env env("PLATFORM_KERNEL_DIR", nullptr);
        std::strcpy(out, "unchanged");
        EXPECT_FALSE(get_system_dir(out));  // no kernel library loaded: no folder to report
        EXPECT_STREQ(out, "unchanged");
    }
}

TEST(Folders, DefaultTrueTypeFile)
{
    char out[folder_buffer_size] = "unchanged";
    {
        // The font file is found next to the system folder's parent: "/srv/windows/system32" leads
        // to "/srv/windows/Fonts/simsun.ttc".
        Scoped_Env s("PLATFORM_SYSTEM_DIR", "/srv/windows/system32"), w("PLATFORM_WINDOWS_DIR", nullptr);
        ASSERT_TRUE(get_default_ttf_fname(out));
        EXPECT_STREQ(out, "/srv/windows/Fonts/simsun.ttc");
    }
    {
        Scoped_Env s("PLATFORM_SYSTEM_DIR", nullptr), w("PLATFORM_WINDOWS_DIR", nullptr);
        // With neither variable set, the fixed fallback folder is used.
        ASSERT_TRUE(get_default_ttf_fname(out));
        EXPECT_STREQ(out, "/usr/share/Fonts/simsun.ttc");
    }
    {
        Scoped_Env s("PLATFORM_SYSTEM_DIR", "nofolder");
        std::strcpy(out, "unchanged");
        // A system folder with no slash has no parent folder to build the font path from, so the
        // call fails and out is unchanged.
        EXPECT_FALSE(get_default_ttf_fname(out));
        EXPECT_STREQ(out, "unchanged");
    }
    {
        // The system folder is 260 characters, and its parent (251 characters) plus
        // "/Fonts/simsun.ttc" makes 268, so the result cannot fit and out keeps "unchanged".
        const std::string deep = "/" + std::string(250, 'w') + "/system32";
        Scoped_Env s("PLATFORM_SYSTEM_DIR", deep.c_str());
        EXPECT_FALSE(get_default_ttf_fname(out));
        EXPECT_STREQ(out, "unchanged");
    }
}

TEST(QeFile, WritesLinesAndReportsWhetherItOpened)
{
    Scratch_Dir dir;
    const std::string path = dir.path() + "/dump.txt";
    freeze(2026, 1, 2, 3, 4, 5);
    {
        Qe_File f(path.c_str(), true);
        // Writes ";;" and the frozen time, and each write adds "\r\n".
        EXPECT_TRUE(f.write_current_time());
        EXPECT_TRUE(f.write_text("hello"));
        // A segment is written as six coordinates with four decimals, then the colour in decimal:
        // 0xFF0000 becomes 16711680.
        EXPECT_TRUE(f.write_segment(Qe_Pt(1, 2, 0), Qe_Pt(-3.25, 4.5, 1), 0xFF0000));
        Qe_Pt a, b;
        long tag = 5;
        // read_segment and load_file report true without touching their arguments: tag keeps 5.
        EXPECT_TRUE(f.read_segment(a, b, tag));
        EXPECT_EQ(tag, 5);
        EXPECT_TRUE(f.load_file("anything"));
    }
    platform_freeze_time(nullptr);
    const std::string first = ";;2026-1-2 3:4:5\r\nhello\r\n1.0000,2.0000,0.0000,-3.2500,4.5000,1.0000,16711680\r\n";
    EXPECT_EQ(slurp(path), first);

    // Appending, then emptying.
    Qe_File f;
    // A default-constructed file has no stream, so writing fails until a file is opened.
    EXPECT_FALSE(f.write_text("no stream"));
    EXPECT_TRUE(f.open_or_create(path.c_str()));
    EXPECT_TRUE(f.write_text("more"));
    // close returns 0 on success, and the file then ends with the appended line.
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(slurp(path), first + "more\r\n");
    EXPECT_FALSE(f.write_text("closed"));
    // create_file empties an existing file, unlike open_or_create, which appends.
    EXPECT_TRUE(f.create_file(path.c_str()));
    f.close();
    EXPECT_EQ(slurp(path), "");

    // A path that cannot be opened is reported.
    const std::string bad = dir.path() + "/missing/dump.txt";
    // The folder does not exist, so no stream opens, and every write and reopen reports false,
    // including for a null path.
    Qe_File g(bad.c_str(), false);
    EXPECT_FALSE(g.write_text("x"));
    EXPECT_FALSE(g.write_current_time());
    EXPECT_FALSE(g.open_or_create(bad.c_str()));
    EXPECT_FALSE(g.create_file(bad.c_str()));
    EXPECT_FALSE(g.open_or_create(nullptr));
}

TEST(QeFile, ACopyTakesTheStreamOver)
{
    Scratch_Dir dir;
    const std::string path = dir.path() + "/copy.txt";
    Qe_File a(path.c_str(), true);
    // Copy construction moves the stream to the copy: the source can no longer write.
    Qe_File b(a);
    EXPECT_FALSE(a.write_text("from a"));
    EXPECT_TRUE(b.write_text("from b"));
    Qe_File c;
    // Assignment also moves the stream, from b to c.
    c = b;
    EXPECT_FALSE(b.write_text("from b"));
    EXPECT_TRUE(c.write_text("from c"));
    // Self-assignment must keep the stream, which the next write confirms.
    c = c;
    EXPECT_TRUE(c.write_text("again"));
    EXPECT_EQ(c.close(), 0);
    EXPECT_EQ(slurp(path), "from b\r\nfrom c\r\nagain\r\n");
}

TEST(Progress, CounterIsSharedSafelyBetweenThreads)
{
    // The counter must start at zero in this process, and the test sets it back to zero at the end
    // so that a repeat run starts the same way.
    EXPECT_EQ(load_current_loading_object_index(), 0);
    store_current_loading_object_index(0);
    constexpr long per_thread = 100000;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([] {
            for (long i = 0; i < per_thread; ++i) advance_current_loading_object_index();
        });
    for (std::thread& w : workers) w.join();
    // Four threads each add 100000, so exactly 400000 must be seen through the load function and
    // through the global itself; a lost increment would show as a smaller count.
    EXPECT_EQ(load_current_loading_object_index(), 4 * per_thread);
    EXPECT_EQ(g_current_loading_object_index, 4 * per_thread);
    store_current_loading_object_index(0);
}

}  // namespace
