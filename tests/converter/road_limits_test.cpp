// The converter under pressure, run as the program: memory and threads that run out, a kernel
// folder without fonts, and files beside the target that are no regular files. Each failure is
// one line and exit 1 with nothing written; nothing aborts.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "Drakmere.h"
#include "common/ttf_writer.h"
#include "converter_fixture.h"
#include "dxf_run.h"
#include "platform/ximage.h"

using namespace converter_test;

namespace {

std::string q(const std::string& s)
{
    return shell_quote(s);
}

void save_drawing(const std::string& path, const std::function<void(MB_Drawing&)>& fill)
{
    MB_Operation op;
    ASSERT_TRUE(op.create_drawing("limits"));
    fill(*op.drawing());
    ASSERT_TRUE(op.save_jxb(path.c_str()));
}

MB_Image* small_image(double x)
{
    auto* raster = new CxImage;
    EXPECT_TRUE(raster->Create(5, 4, 24));
    auto* image = new MB_Image(raster);
    image->center(Qe_Pt(x, -20, 0));
    image->width(10);
    image->height(8);
    return image;
}

// A text of the TrueType face, at the origin.
MB_Text* truetype_text(MB_Drawing& d, const std::string& text, const char* font = "arial.ttf")
{
    auto* t = new MB_Text(Qe_Pt(0, 0, 0), MB_String(text.c_str()));
    MB_Text_Style style;
    style.load_default();
    style.font_lib(font);
    style.height(2.5);
    (void)t->init_text_style(&style);
    (void)d;
    return t;
}

// Files of the folder whose names start with '.': the temporary files of an export.
bool no_hidden_files(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.') return false;
    return true;
}

// Without the fonts folder texts draw nothing: the conversion goes on, and one line says why.
TEST(RoadLimits, AMissingFontsFolderIsOneWarning)
{
    Work_Dir work("limits_no_fonts");
    const fs::path kernel = work.path() / "kernel";
    assemble_kernel_dir(kernel, Lib::Real, Lib::Real);
    fs::remove(kernel / "fonts");
    const std::string source = work / "text.vkt";
    save_drawing(source, [](MB_Drawing& d) {
        d.object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(10, 0, 0)));
        // Of a width a TEXT entity can carry: it goes out as TEXT, needing no fonts.
        auto* text = new MB_Text(Qe_Pt(0, 5, 0), MB_String("text"));
        text->edit_text_style()->width_scale(1.0);
        d.object_list().add_tail(text);
    });
    const Program_Run r = run_plotwane(q(source), "PLATFORM_KERNEL_DIR=" + q(kernel.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Plotwane: warning: the fonts folder " + (kernel / "fonts/").string() +
                         " is missing; texts are drawn without their fonts\n");
    EXPECT_TRUE(fs::exists(work.path() / "text.dxf"));
    // With the folder there, nothing is said.
    fs::create_directory_symlink(real_kernel_dir() / "fonts", kernel / "fonts");
    const Program_Run with = run_plotwane(q(source), "PLATFORM_KERNEL_DIR=" + q(kernel.string()));
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.err, "");
}

// A raster's name beside the target that is no regular file fails the export, and the line
// says which file and why, whichever raster of the drawing it is: the one before another that
// is written well too. A link there, which anyone who may write the folder can plant, is never
// followed: the file it names stays as it was.
TEST(RoadLimits, ARasterNameThatIsNoRegularFileIsNamed)
{
    Work_Dir work("limits_raster_fifo");
    const std::string source = work / "pictures.vkt";
    save_drawing(source, [](MB_Drawing& d) {
        d.object_list().add_tail(small_image(0));
        d.object_list().add_tail(small_image(20));
    });
    fs::create_directories(work.path() / "other");
    const std::string victim = work / "other/secret.txt";
    const std::string target = work / "pictures.dxf";
    const struct {
        const char* name;
        bool link;
    } cases[] = {{"pictures-1.png", false}, {"pictures-2.png", false}, {"pictures-1.png", true}, {"pictures-2.png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.link ? " a link" : " a FIFO"));
        const fs::path planted = work.path() / c.name;
        write_file(victim, "a secret");
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        if (c.link)
            fs::create_symlink(victim, planted);
        else
            ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        const Program_Run r = run_plotwane(q(source));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Plotwane: Export to " + target + " failed: " + c.name + ": not a regular file\n");
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(read_file(victim), "a secret");
        EXPECT_EQ(c.link ? fs::is_symlink(planted) : fs::is_fifo(planted), true);
        EXPECT_TRUE(no_hidden_files(work.path()));
        EXPECT_TRUE(no_hidden_files(work.path() / "other"));
        fs::remove(planted);
        for (const char* other : {"pictures-1.png", "pictures-2.png"}) EXPECT_FALSE(fs::exists(work.path() / other));
    }
}

// One line of a failure for lack of memory: "Plotwane: <step> <path> failed: out of memory".
void expect_out_of_memory(const Program_Run& r, const std::string& line)
{
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.out, "");
}

// A few kilobytes of drawing whose one text makes a million outline points: memory runs out
// while the text is laid out and exploded, long after the import, or, kept as a text, while
// the export's layout lays it out. The conversion fails with its one line and writes nothing;
// it never aborts.
TEST(RoadLimits, MemoryThatRunsOutOnTheRoadIsOneLine)
{
    const std::string program = plotwane_for_address_limits();
    if (program.empty()) GTEST_SKIP() << k_no_plotwane_for_address_limits;
    Work_Dir work("limits_memory");
    const std::string source = work / "long_text.vkt";
    save_drawing(source, [](MB_Drawing& d) {
        std::string text;
        for (int i = 0; i < 200000; ++i) text += static_cast<char>('A' + i % 26);
        d.object_list().add_tail(truetype_text(d, text));
    });
    EXPECT_LT(fs::file_size(source), 64u * 1024);
    const std::string target = work / "long_text.dxf";
    // Kept as a text, it is laid out whole only by the export's layout, which the lower limit
    // leaves short.
    const std::pair<const char*, const char*> runs[] = {
        {"", "ulimit -v 400000; "}, {"", "ulimit -v 700000; "}, {"--no-explode-text ", "ulimit -v 400000; "}};
    for (const auto& [options, limit] : runs) {
        SCOPED_TRACE(std::string(options) + limit);
        const Program_Run r = run_plotwane(options + q(source), "", limit, program);
        expect_out_of_memory(r, "Plotwane: Export to " + target + " failed: out of memory\n");
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(no_hidden_files(work.path()));
    }
}

// A TrueType font in the fonts folder whose A is one contour of 16,000 curves (80 KB of font):
// its texts convert without that glyph, as without a glyph the file cannot give, instead of
// spending seconds on each A; the rest of the text is drawn where it would be without it.
TEST(RoadLimits, AGlyphOfTooManyPointsIsLeftOut)
{
    Work_Dir work("limits_glyph_points");
    fs::create_directories(work.path() / "windows/fonts");
    using ttf_writer::Point;
    const std::vector<Point> square{{100, 0, true}, {1900, 0, true}, {1900, 1500, true}, {100, 1500, true}};
    const std::vector<ttf_writer::Glyph> glyphs{{u'A', {ttf_writer::wavy_ring(16000, 1000, 1000, 800, 40)}, 2048},
                                                {u'B', {square}, 2048}};
    write_file(work.path() / "windows/fonts/wavy.ttf", ttf_writer::font(glyphs));
    const std::string env = "PLATFORM_WINDOWS_DIR=" + q(work / "windows");
    std::vector<std::string> entities[2];
    for (int i = 0; i < 2; ++i) {
        const std::string source = work / (i ? "bb.vkt" : "babab.vkt");
        save_drawing(source, [&](MB_Drawing& d) { d.object_list().add_tail(truetype_text(d, i ? "BBB" : "BABAB", "wavy.ttf")); });
        const Program_Run r = run_plotwane(q(source), env);
        ASSERT_EQ(r.status, 0) << r.err;
        entities[i] = lines_starting(ezdxf_report(work / (i ? "bb.dxf" : "babab.dxf")), "entity ");
    }
    EXPECT_FALSE(entities[1].empty());
    EXPECT_EQ(entities[0], entities[1]);
}

// A drawing of TrueType texts, Latin and Chinese, converted under address-space limits rising
// from where the program cannot start to where it converts, a step at a time: every run
// converts to the DXF of the run without a limit, or fails with its one line. A font that
// could not be mapped, a face, glyph or code page converter that memory failed, is never a
// text drawn without its characters (at some limits the texts went out with no entity at all).
TEST(RoadLimits, TrueTypeTextsConvertWholeOrSayOutOfMemoryUnderEveryLimit)
{
    const std::string program = plotwane_for_address_limits();
    if (program.empty()) GTEST_SKIP() << k_no_plotwane_for_address_limits;
    Work_Dir work("limits_truetype");
    const std::string source = work / "texts.vkt";
    save_drawing(source, [](MB_Drawing& d) {
        d.object_list().add_tail(truetype_text(d, "Plan 45%%d"));
        MB_Text* chinese = truetype_text(d, "\xC6\xBD\xC3\xE6 A", "simsun.ttc");
        chinese->base_pos(Qe_Pt(0, 5, 0));
        d.object_list().add_tail(chinese);
    });
    const std::string target = work / "texts.dxf";
    const Program_Run whole = run_plotwane(q(source), "", "", program);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string reference = read_file(target);
    fs::remove(target);
    int converted = 0, failed = 0;
    for (int limit_mb = 8; limit_mb <= 160 && converted < 8; ++limit_mb) {
        SCOPED_TRACE(limit_mb);
        const Program_Run r = run_plotwane(q(source), "", "ulimit -v " + std::to_string(limit_mb * 1024) + "; ", program);
        if (r.status == 0) {
            ++converted;
            // Not printed whole: a DXF short of its texts differs by thousands of lines.
            EXPECT_TRUE(read_file(target) == reference) << "the DXF is not the one converted without a limit";
            fs::remove(target);
            continue;
        }
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(no_hidden_files(work.path()));
        // Below what the program needs to start, the loader says so before the program runs.
        if (r.status == 127 || (failed == 0 && r.err.find("Plotwane:") == std::string::npos)) continue;
        ++failed;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err == "Plotwane: Import of " + source + " failed: out of memory\n" ||
                    r.err == "Plotwane: Export to " + target + " failed: out of memory\n")
            << r.err;
    }
    std::printf("[ limits   ] %d runs out of memory, %d converted\n", failed, converted);
    EXPECT_EQ(converted, 8);
}

// Threads that cannot be had: without the worker the conversion fails with its one line;
// without the helpers it converts on the threads it has. The limit on processes holds only for
// a user other than root: the program runs as a user of its own, from where that user reaches.
TEST(RoadLimits, ThreadsThatCannotBeHad)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as a user whose processes can be counted";
    const std::string as_user = other_user::as_user_prefix(47164);
    std::string why;
    const Other_User_Area* area = Other_User_Area::for_prefix(as_user, why);
    if (!area) GTEST_SKIP() << why;
    Work_Dir work("limits_threads", area->work_parent());
    ASSERT_EQ(::chmod(work.path().c_str(), 0777), 0);
    const std::string source = work / "lines.vkt";
    save_drawing(source, [](MB_Drawing& d) {
        for (int i = 0; i < 20000; ++i)
            d.object_list().add_tail(new MB_Line(Qe_Pt(i % 200, i / 200, 0), Qe_Pt(i % 200 + 1, i / 200 + 0.5, 0)));
        d.object_list().add_tail(new MB_Text(Qe_Pt(0, -5, 0), MB_String("text")));
    });
    const std::string target = work / "lines.dxf";
    // The leak checker needs a thread of its own at exit, which a limit of one process denies.
#ifdef __SANITIZE_ADDRESS__
    const std::string env = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"";
#else
    const std::string env;
#endif
    auto run = [&](int processes) {
        return run_plotwane(q(source), env, "prlimit --nproc=" + std::to_string(processes) + " " + as_user,
                            area->program());
    };
    const Program_Run none = run(1);
    expect_out_of_memory(none, "Plotwane: Import of " + source + " failed: out of memory\n");
    EXPECT_FALSE(fs::exists(target));
    for (int processes : {2, 3}) {
        const Program_Run r = run(processes);
        EXPECT_EQ(r.status, 0) << processes << ": " << r.err;
        EXPECT_EQ(r.err, "") << processes;
        EXPECT_TRUE(fs::exists(target)) << processes;
        fs::remove(target);
    }
    EXPECT_TRUE(no_hidden_files(work.path()));
}

}  // namespace
