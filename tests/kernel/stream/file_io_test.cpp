/*
 * Tests MB_File_IO, the reader and writer of the drawing stream, against golden bytes, round
 * trips, sources that deliver data a little at a time, and hostile or truncated input. Most tests
 * build a Stream from stream_fixture, open it with open_write or open_read, and drive s.io. They
 * then compare s.body() or the values read back, with to_hex making byte mismatches readable. The
 * resumable tests feed bytes with trickle and repeat each call through until_done, so every read
 * must carry on where an earlier short attempt stopped. The hostile tests require each failed read
 * to leave its destination as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <type_traits>

#include "common/comma_locale.h"
#include "geometry/pt_set.h"
#include "kernel/database/color.h"
#include "kernel/database/xdata.h"
#include "kernel/stream/stream_fixture.h"
#include "kernel/test_objects.h"

using namespace stream_test;

namespace {

// Fails the build if MB_File_IO becomes copyable, since a copy would share the open file and its
// buffers.
static_assert(!std::is_copy_constructible_v<MB_File_IO> && !std::is_copy_assignable_v<MB_File_IO>,
              "a file object owns its file and buffers");

// Golden bytes of the binary writers.
TEST(File_IO_Write, PrimitivesGoldenBytes)
{
    struct Case {
        const char* name;
        void (*write)(MB_File_IO&);
        const char* bytes;
    };
    // Integers and doubles come out little-endian, doubles in IEEE-754, so 1.0 is 3FF0000000000000
    // stored low byte first. Counts 1 to 255 take one byte. Larger counts take a zero byte, then
    // count minus 256 as a little-endian ushort: 300 gives 00 2C 00 because 300 − 256 = 44 = 0x2C,
    // and 65791 gives 00 FF FF. Code units take two bytes each, low byte first, and text is
    // written without its terminator.
    const Case cases[] = {
        {"byte", [](MB_File_IO& f) { EXPECT_EQ(f.write(static_cast<unsigned char>(0xAB)), 0); }, "AB"},
        {"char", [](MB_File_IO& f) { EXPECT_EQ(f.write('y'), 0); }, "79"},
        {"short -2", [](MB_File_IO& f) { EXPECT_EQ(f.write(static_cast<mb_short>(-2)), 0); }, "FE FF"},
        {"ushort", [](MB_File_IO& f) { EXPECT_EQ(f.write(static_cast<mb_ushort>(0x1234)), 0); }, "34 12"},
        {"long", [](MB_File_IO& f) { EXPECT_EQ(f.write(static_cast<mb_long>(0x12345678)), 0); }, "78 56 34 12"},
        {"long -2", [](MB_File_IO& f) { EXPECT_EQ(f.write_int32(-2), 0); }, "FE FF FF FF"},
        {"ulong", [](MB_File_IO& f) { EXPECT_EQ(f.write_uint32(0xFFFFFF), 0); }, "FF FF FF 00"},
        {"double 1", [](MB_File_IO& f) { EXPECT_EQ(f.write_double(1.0), 0); }, "00 00 00 00 00 00 F0 3F"},
        {"double -2.5", [](MB_File_IO& f) { EXPECT_EQ(f.write_double(-2.5), 0); }, "00 00 00 00 00 00 04 C0"},
        {"rgba", [](MB_File_IO& f) { EXPECT_EQ(f.write(MB_RGBA32(1, 2, 3, 4)), 0); }, "01 02 03 04"},
        {"units", [](MB_File_IO& f) { EXPECT_EQ(f.write(2, u"\u4E2Da"), 0); }, "2D 4E 61 00"},
        {"text", [](MB_File_IO& f) { EXPECT_EQ(f.write("ab"), 0); }, "61 62"},
        {"count 5", [](MB_File_IO& f) { EXPECT_EQ(f.write_count(5), 0); }, "05"},
        {"count 255", [](MB_File_IO& f) { EXPECT_EQ(f.write_count(255), 0); }, "FF"},
        {"count 256", [](MB_File_IO& f) { EXPECT_EQ(f.write_count(256), 0); }, "00 00 00"},
        {"count 300", [](MB_File_IO& f) { EXPECT_EQ(f.write_count(300), 0); }, "00 2C 00"},
        {"count 65791", [](MB_File_IO& f) { EXPECT_EQ(f.write_count(65791), 0); }, "00 FF FF"},
        {"points no delta",
         [](MB_File_IO& f) {
             // A point array is written as its absolute coordinates, three doubles a point, unlike
             // write_position.
             const Qe_Pt p[1] = {Qe_Pt(1, 2, 3)};
             EXPECT_EQ(f.write(1, p), 0);
         },
         "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 00 00 00 00 00 00 08 40"},
    };
    for (const Case& c : cases) {
        Stream s;
        ASSERT_EQ(s.open_write(), 0);
        // A fresh Stream for each case makes the body hold exactly the bytes of that one write.
        c.write(s.io);
        EXPECT_EQ(to_hex(s.body()), to_hex(hex(c.bytes))) << c.name;
    }
}

TEST(File_IO_Write, CountsOutsideTheReadableRangeAreRefused)
{
    // 0 and negative counts are below the range. 65792 is one past 65535 + 256, the most a zero
    // byte and a ushort can carry.
    for (int n : {0, -1, 65792, 1 << 30}) {
        Stream s;
        ASSERT_EQ(s.open_write(), 0);
        EXPECT_EQ(s.io.write_count(n), MB_Result::Invalid_Data) << n;
        // A refused count writes nothing, not even its marker byte.
        EXPECT_EQ(s.body(), "") << n;
    }
}

TEST(File_IO_Write, FileIsFramedByHeaderAndEndRecord)
{
    Stream s;
    ASSERT_EQ(s.open_write(), 0);
    EXPECT_EQ(s.io.close(), 0);
    // Closing a stream opened for writing appends the end record after the header and leaves the
    // mode closed.
    EXPECT_EQ(s.file.contents(), k_header + k_trailer);
    EXPECT_EQ(s.io.file_mode(), MB_File_IO::Mode_Closed);

    // The four digits come from the drawing's format version.
    Stream old;
    // Version 37 is padded to 0037 within the header's first twelve characters.
    old.drawing.format_version(37);
    ASSERT_EQ(old.open_write(), 0);
    EXPECT_EQ(old.io.close(), 0);
    EXPECT_EQ(old.file.contents().substr(0, 12), "(VKT VA0037)");
}

TEST(File_IO_Write, PositionsAreRelativeInXAndY)
{
    Stream s;
    ASSERT_EQ(s.open_write(), 0);
    EXPECT_EQ(s.io.write_position(Qe_Pt(10, 10, 5)), 0);
    EXPECT_EQ(s.io.write_position(Qe_Pt(12, 15, 5)), 0);
    const Bytes body = s.body();
    Stream expect;
    ASSERT_EQ(expect.open_write(), 0);
    // write_position stores each point relative to the previous one in x and y, while z stays
    // absolute. After (10,10,5), the point (12,15,5) goes out as (2,5,5), the same bytes as
    // writing these deltas as plain points.
    const Qe_Pt deltas[2] = {Qe_Pt(10, 10, 5), Qe_Pt(2, 5, 5)};
    EXPECT_EQ(expect.io.write(2, deltas), 0);
    EXPECT_EQ(to_hex(body), to_hex(expect.body()));
}

TEST(File_IO_Write, OpenStartsEveryStreamAtTheOrigin)
{
    // A second save with the same file object, and a save after a load, write the bytes
    // of the first save.
    Stream s;
    const Qe_Pt a(10, 10, 5), b(12, 15, 5);
    // Both saves go through the same file object, so the second save matches the first only if
    // open_write resets the running position; otherwise the first delta would be taken from b.
    ASSERT_EQ(s.open_write(), 0);
    EXPECT_EQ(s.io.write_position(a), 0);
    EXPECT_EQ(s.io.write_position(b), 0);
    const Bytes first = s.body();
    ASSERT_EQ(s.open_write(), 0);
    EXPECT_EQ(s.io.write_position(a), 0);
    EXPECT_EQ(s.io.write_position(b), 0);
    EXPECT_EQ(to_hex(s.body()), to_hex(first));

    // Reading moves the same running position to b, and the open_write that follows must reset it
    // again.
    ASSERT_EQ(s.open_read(first), 0);
    Qe_Pt p;
    ASSERT_EQ(s.io.read_position(p), 0);
    ASSERT_EQ(s.io.read_position(p), 0);
    EXPECT_TRUE(pt_eq(p, b));
    EXPECT_EQ(s.io.close(), 0);
    ASSERT_EQ(s.open_write(), 0);
    EXPECT_EQ(s.io.write_position(a), 0);
    EXPECT_EQ(s.io.write_position(b), 0);
    EXPECT_EQ(to_hex(s.body()), to_hex(first));
}

TEST(File_IO_Write, AsciiNumbersUseTheCLocale)
{
    struct Case {
        const char* name;
        void (*write)(MB_File_IO&);
        const char* text;
    };
    // write_ascii of an mb_ulong prints it as a signed 32-bit value, so 0xFFFFFFFF prints -1.
    // Doubles keep up to eleven significant digits and switch to exponent form for very large or
    // very small magnitudes, as 1.5e20 and 1e-7 show.
    const Case cases[] = {
        {"long", [](MB_File_IO& f) { EXPECT_EQ(f.write_ascii(static_cast<mb_long>(-42)), 0); }, "-42"},
        {"short", [](MB_File_IO& f) { EXPECT_EQ(f.write_ascii(static_cast<mb_short>(-7)), 0); }, "-7"},
        {"ushort", [](MB_File_IO& f) { EXPECT_EQ(f.write_ascii(static_cast<mb_ushort>(65535)), 0); }, "65535"},
        {"ulong as signed", [](MB_File_IO& f) { EXPECT_EQ(f.write_ascii(static_cast<mb_ulong>(0xFFFFFFFF)), 0); }, "-1"},
        {"half", [](MB_File_IO& f) { EXPECT_EQ(f.write_ascii(0.5), 0); }, "0.5"},
        {"eleven digits", [](MB_File_IO& f) { EXPECT_EQ(f.write_ascii(1.0 / 3.0), 0); }, "0.33333333333"},
        {"exponent", [](MB_File_IO& f) { EXPECT_EQ(f.write_ascii(1.5e20), 0); }, "1.5e+20"},
        {"small", [](MB_File_IO& f) { EXPECT_EQ(f.write_ascii(1e-7), 0); }, "1e-07"},
        {"rgba", [](MB_File_IO& f) { EXPECT_EQ(f.write_ascii(MB_RGBA32(255, 0, 16, 1)), 0); }, "255,0,16,1"},
        {"hex", [](MB_File_IO& f) { EXPECT_EQ(f.write_hex(static_cast<unsigned char>(0x0A)), 0); }, "0A"},
    };
    // A locale with a decimal comma must not change the output.
    for (bool comma : {false, true}) {
        // Comma_Locale is constructed only for the comma pass and destroyed at the end of that
        // iteration, so the plain pass runs without it.
        std::optional<Comma_Locale> locale;
        if (comma) {
            locale.emplace();
            ASSERT_COMMA_LOCALE(*locale);
        }
        for (const Case& c : cases) {
            Stream s;
            // open_write(false) opens an ASCII stream, so body() is compared as text rather than
            // hex.
            ASSERT_EQ(s.open_write(false), 0);
            c.write(s.io);
            EXPECT_EQ(s.body(), c.text) << c.name << (comma ? " (decimal-comma locale)" : "");
        }
    }
}

TEST(File_IO_Write, QuotedStrings)
{
    struct Case {
        const char* text;
        char force;
        const char* out;
    };
    // A word that needs no quotes is written bare unless force is set. Spaces, parentheses,
    // braces, a double quote or empty input make it single-quoted, and a single quote or backslash
    // inside is preceded by a backslash. A null pointer writes the same as an empty string.
    const Case cases[] = {
        {"plain", 0, "plain"},
        {"plain", 1, "'plain'"},
        {"two words", 0, "'two words'"},
        {"it's", 0, "'it\\'s'"},
        {"a\\b", 0, "'a\\\\b'"},
        {"(x)", 0, "'(x)'"},
        {"{x}", 0, "'{x}'"},
        {"\"q", 0, "'\"q'"},
        {"", 0, "''"},
        {nullptr, 0, "''"},
    };
    for (const Case& c : cases) {
        Stream s;
        ASSERT_EQ(s.open_write(false), 0);
        EXPECT_EQ(s.io.write_quoted_string(c.text, c.force), 0);
        EXPECT_EQ(s.body(), c.out) << (c.text ? c.text : "(null)");
    }

    Stream binary;
    ASSERT_EQ(binary.open_write(true), 0);
    // In binary, a UTF-16 string is a brace, a four-byte little-endian unit count (2 gives 02 00
    // 00 00), the units low byte first, then a closing brace.
    EXPECT_EQ(binary.io.write_quoted_string(u"A\u4E2D"), 0);
    EXPECT_EQ(to_hex(binary.body()), "7B 02 00 00 00 41 00 2D 4E 7D");

    Stream ascii;
    ASSERT_EQ(ascii.open_write(false), 0);
    // In ASCII, each unit is written as four hex digits inside double quotes, A as 0041, and a
    // null string as an empty pair of quotes.
    EXPECT_EQ(ascii.io.write_quoted_string(u"A\u4E2D"), 0);
    EXPECT_EQ(ascii.io.write_quoted_string(static_cast<const char16_t*>(nullptr)), 0);
    EXPECT_EQ(ascii.body(), "\"00414E2D\"\"\"");
}

TEST(File_IO_Write, TabLevelsAndHexRuns)
{
    Stream s;
    ASSERT_EQ(s.open_write(false), 0);
    // A tab level prints a line break and then spaces. Level 2 gives two spaces, and the geometry
    // level adds three more for five in all.
    s.io.set_tab_level(2);
    EXPECT_EQ(s.io.write_tab_level(), 0);
    EXPECT_EQ(s.io.write_geom_tab_level(), 0);
    unsigned char run[31];
    for (int i = 0; i < 31; ++i) run[i] = static_cast<unsigned char>(i);
    s.io.set_tab_level(0);
    // At level 0 a hex run starts its line with a tab and breaks after every 30 bytes, so 31 bytes
    // leave the last one, 0x1E, on a line of its own.
    EXPECT_EQ(s.io.write_hex(31, run), 0);
    std::string hex_run;
    for (int i = 0; i < 30; ++i) hex_run += to_hex(Bytes(1, static_cast<char>(i)));
    EXPECT_EQ(s.body(), "\r\n  \r\n     \r\n\t" + hex_run + "\r\n\t1E");

    Stream binary;
    ASSERT_EQ(binary.open_write(true), 0);
    binary.io.set_tab_level(3);
    EXPECT_EQ(binary.io.write_tab_level(), 0);
    EXPECT_EQ(binary.io.write_geom_tab_level(), 0);
    // A binary stream has no layout, so tab levels write nothing there.
    EXPECT_EQ(binary.body(), "");
}

// Readers

TEST(File_IO_Read, PrimitivesRoundTrip)
{
    Stream s;
    ASSERT_EQ(s.open_write(), 0);
    EXPECT_EQ(s.io.write(static_cast<mb_short>(-300)), 0);
    EXPECT_EQ(s.io.write(static_cast<mb_ushort>(0xBEEF)), 0);
    EXPECT_EQ(s.io.write(static_cast<mb_long>(-123456789)), 0);
    EXPECT_EQ(s.io.write_uint32(0xDEADBEEF), 0);
    EXPECT_EQ(s.io.write_double(-0.1), 0);
    EXPECT_EQ(s.io.write(MB_RGBA32(10, 20, 30, 40)), 0);
    EXPECT_EQ(s.io.write(2, u"x\u4E2D"), 0);
    const double written[] = {1.5, -0.0, 1e300, -2.25};
    for (double v : written) EXPECT_EQ(s.io.write_double(v), 0);
    const Bytes body = s.body();

    ASSERT_EQ(s.open_read(body), 0);
    s.modern();
    mb_short a = 0;
    mb_ushort b = 0;
    mb_long c = 0;
    mb_ulong d = 0;
    double e = 0;
    MB_RGBA32 f;
    char16_t g[2] = {};
    EXPECT_EQ(s.io.read(a), 0);
    EXPECT_EQ(s.io.read(b), 0);
    EXPECT_EQ(s.io.read(c), 0);
    EXPECT_EQ(s.io.read_uint32(d), 0);
    EXPECT_EQ(s.io.read_double(e), 0);
    EXPECT_EQ(s.io.read(f), 0);
    EXPECT_EQ(s.io.read(2, g), 0);
    // Doubles read at once are those read one by one.
    double read_at_once[4] = {};
    // Reading the four doubles as one array must give the same bits. memcmp is used so that -0.0
    // and 0.0 are told apart, which EXPECT_EQ would not do.
    EXPECT_EQ(s.io.read(4, read_at_once), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&read_at_once[i], &written[i], 8), 0) << i;
    EXPECT_EQ(a, -300);
    EXPECT_EQ(b, 0xBEEF);
    EXPECT_EQ(c, -123456789);
    EXPECT_EQ(d, 0xDEADBEEFu);
    EXPECT_EQ(e, -0.1);
    EXPECT_EQ(f, MB_RGBA32(10, 20, 30, 40));
    EXPECT_EQ(g[0], u'x');
    EXPECT_EQ(g[1], u'\u4E2D');
    // Every byte written has been consumed, so one more read has nothing left and fails.
    EXPECT_EQ(s.io.stream_position(), static_cast<int>(body.size()));
    unsigned char more;
    EXPECT_NE(s.io.read(more), 0);
}

TEST(File_IO_Read, UnsignedLongFieldIsTwoBytesIntoTheLowHalf)
{
    Stream s;
    ASSERT_EQ(s.open_read(hex("34 12 78 56")), 0);
    mb_ulong v = 0xAAAA0000u;
    ASSERT_EQ(s.io.read(v), 0);
    // Reading into an mb_ulong consumes two little-endian bytes and replaces only the low 16 bits.
    // 0xAAAA0000 with 34 12 becomes 0xAAAA1234, and 78 56 stays unread.
    EXPECT_EQ(v, 0xAAAA1234u);
    EXPECT_EQ(s.io.stream_position(), 2);
}

// One colour and an array of them: blue first below revision 33, red first from it on.
TEST(File_IO_Read, ColourByteOrderFollowsTheStreamRevision)
{
    const MB_RGBA32 bgr(3, 2, 1, 4), rgb(1, 2, 3, 4);
    const struct Case {
        int revision;
        MB_RGBA32 expected;
    } cases[] = {{0, bgr}, {32, bgr}, {33, rgb}, {100, rgb}};
    for (const Case& c : cases) {
        Stream s;
        // Before a header the stream counts as revision 0.
        s.io.rendition()->drawing_info().set_minor_revision(c.revision);
        ASSERT_EQ(s.open_read(hex("01 02 03 04 01 02 03 04 01 02 03 04")), 0);
        MB_RGBA32 one, array[2];
        ASSERT_EQ(s.io.read(one), 0);
        EXPECT_EQ(one, c.expected) << c.revision;
        ASSERT_EQ(s.io.read(2, array), 0);
        EXPECT_EQ(array[0], c.expected) << c.revision;
        EXPECT_EQ(array[1], c.expected) << c.revision;
    }
}

TEST(File_IO_Read, Counts)
{
    struct Case {
        const char* bytes;
        int count;
    };
    // The same encodings as the writer's golden bytes, read back first into an int and then into a
    // long.
    for (const Case& c : {Case{"05", 5}, Case{"FF", 255}, Case{"00 00 00", 256}, Case{"00 2C 00", 300},
                          Case{"00 FF FF", 65791}}) {
        Stream s;
        ASSERT_EQ(s.open_read(hex(c.bytes)), 0);
        int n = 0;
        EXPECT_EQ(s.io.read_count(n), 0);
        EXPECT_EQ(n, c.count) << c.bytes;
        // The same count into a long.
        Stream l;
        ASSERT_EQ(l.open_read(hex(c.bytes)), 0);
        long wide = -1;
        EXPECT_EQ(l.io.read_count(wide), 0);
        EXPECT_EQ(wide, c.count) << c.bytes;
    }
    // A count that is not all there leaves the long as it was.
    Stream s;
    // The zero marker promises two more bytes, but only one follows.
    ASSERT_EQ(s.open_read(hex("00 2C")), 0);
    long wide = -1;
    EXPECT_NE(s.io.read_count(wide), 0);
    EXPECT_EQ(wide, -1);
}

// The ASCII readers this format does not carry read nothing and leave what they were given.
TEST(File_IO_Read, AsciiPlaceholdersLeaveTheirArguments)
{
    Stream s;
    // The single byte Q lets the final read prove that none of the placeholders consumed input.
    ASSERT_EQ(s.open_read("Q"), 0);
    unsigned char byte = 0x5A;
    unsigned char bytes[3] = {1, 2, 3};
    mb_long l = -9;
    double d = 2.5;
    mb_ushort u = 77;
    MB_RGBA32 c(1, 2, 3, 4);
    MB_RGBA32 cs[2] = {MB_RGBA32(5, 6, 7, 8), MB_RGBA32(9, 10, 11, 12)};
    EXPECT_EQ(s.io.read_hex(byte), 0);
    EXPECT_EQ(s.io.read_hex(3, bytes), 0);
    EXPECT_EQ(s.io.read_ascii(l), 0);
    EXPECT_EQ(s.io.read_ascii(d), 0);
    EXPECT_EQ(s.io.read_ascii(u), 0);
    EXPECT_EQ(s.io.read_ascii(c), 0);
    EXPECT_EQ(s.io.read_ascii(2, cs), 0);
    EXPECT_EQ(s.io.read_index_tree(4, 1), 0);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(bytes[0] + bytes[1] + bytes[2], 6);
    EXPECT_EQ(l, -9);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(u, 77);
    EXPECT_EQ(c, MB_RGBA32(1, 2, 3, 4));
    EXPECT_EQ(cs[0], MB_RGBA32(5, 6, 7, 8));
    EXPECT_EQ(cs[1], MB_RGBA32(9, 10, 11, 12));
    unsigned char next = 0;
    ASSERT_EQ(s.io.read(next), 0);
    EXPECT_EQ(next, 'Q');
}

TEST(File_IO_Read, PointSetsRoundTripThroughTheRunningPosition)
{
    const Qe_Pt pts[3] = {Qe_Pt(1, 2, 3), Qe_Pt(4, 6, 3), Qe_Pt(-1, 0.5, 7)};
    // Counts {1,2} split the three points into a run of one and a run of two. The filled flag must
    // survive the round trip.
    Qe_Pt_Set set(3, pts);
    const mb_ulong counts[2] = {1, 2};
    Qe_Pt_Sets sets(2, counts, pts);
    sets.is_filled(true);

    Stream s;
    ASSERT_EQ(s.open_write(), 0);
    EXPECT_EQ(s.io.write_position(Qe_Pt(100, 100, 0)), 0);
    EXPECT_EQ(s.io.write(set), 0);
    EXPECT_EQ(s.io.write(sets), 0);
    const Bytes body = s.body();
    // The first point of the set is written relative to the point before it.
    EXPECT_EQ(to_hex(body.substr(28, 8)), to_hex(hex("00 00 00 00 00 C0 58 C0")));  // 1 − 100

    // Reading starts again from the origin and applies the same deltas, so the absolute points
    // come back.
    ASSERT_EQ(s.open_read(body), 0);
    Qe_Pt first;
    Qe_Pt_Set got_set;
    Qe_Pt_Sets got_sets;
    ASSERT_EQ(s.io.read_position(first), 0);
    ASSERT_EQ(s.io.read(got_set), 0);
    ASSERT_EQ(s.io.read(got_sets), 0);
    ASSERT_EQ(got_set.count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pt_eq(got_set[i], pts[i])) << i;
    ASSERT_EQ(got_sets.ptset_count(), 2u);
    EXPECT_TRUE(got_sets.is_filled());
    EXPECT_EQ(got_sets.vals()[0], 1u);
    EXPECT_EQ(got_sets.vals()[1], 2u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pt_eq(got_sets.points()[i], pts[i])) << i;
    // After the sets, the drawing's running position is the last point read, pts[2].
    EXPECT_TRUE(pt_eq(s.drawing.position(), pts[2]));
}

// Resumable reading

TEST(File_IO_Resume, ShortReadsKeepTheirBytes)
{
    Stream s;
    const Bytes data = "0123456789";
    trickle(s.io, data);
    unsigned char buf[10] = {};
    int calls = 0;
    // Needing at least ten calls for ten bytes shows the read was resumed repeatedly, each call
    // keeping what the earlier ones got.
    EXPECT_EQ(until_done([&] { return s.io.read(10, buf); }, &calls), 0);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), 10), data);
    EXPECT_GE(calls, 10);
    EXPECT_EQ(s.io.stream_position(), 10);
    // With nothing put back or skipped, stream_position and actual_position agree.
    EXPECT_EQ(s.io.actual_position(), 10);
}

// A reader that met the end of a file reads on once the file has grown: the end is not
// remembered from the short read.
TEST(File_IO_Resume, ReadsOnAfterTheFileGrew)
{
    Stream s;
    ASSERT_EQ(s.open_read("0123"), 0);
    unsigned char buf[10] = {};
    // Only four of the ten bytes exist. The first short read reports Waiting_For_Data and the
    // second End_Of_File, and both keep the four bytes they got.
    EXPECT_EQ(s.io.read(10, buf), MB_Result::Waiting_For_Data);
    EXPECT_EQ(s.io.read(10, buf), MB_Result::End_Of_File);
    {
        std::ofstream grow(s.file.path(), std::ios::binary | std::ios::app);
        grow << "456789";
    }
    // After the file grows, the read completes with the six appended bytes following the four it
    // already held.
    EXPECT_EQ(s.io.read(10, buf), 0);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), 10), "0123456789");
    // At the end with nothing new, a read returns Nothing_Read rather than End_Of_File.
    EXPECT_EQ(s.io.read(1, buf), MB_Result::Nothing_Read);
}

TEST(File_IO_Resume, CompositeReadsRepeatWhole)
{
    Stream writer;
    ASSERT_EQ(writer.open_write(), 0);
    // A string, a count above 255, a point set and a group of sets: each record spans several
    // bytes, so a trickled read can stop inside it.
    EXPECT_EQ(MB_String("abc").serialize(writer.io, 0), 0);
    EXPECT_EQ(writer.io.write_count(300), 0);
    const Qe_Pt pts[2] = {Qe_Pt(1, 2, 3), Qe_Pt(4, 6, 3)};
    EXPECT_EQ(writer.io.write(Qe_Pt_Set(2, pts)), 0);
    const mb_ulong counts[1] = {2};
    EXPECT_EQ(writer.io.write(Qe_Pt_Sets(1, counts, pts)), 0);
    const Bytes body = writer.body();

    Stream s;
    trickle(s.io, body);
    // text starts as old, so a restarted read that kept a partial value or left the old one shows
    // up in the comparison.
    MB_String text("old");
    EXPECT_EQ(until_done([&] { return text.materialize(s.io); }), 0);
    EXPECT_EQ(text, MB_String("abc"));
    int count = 0;
    EXPECT_EQ(until_done([&] { return s.io.read_count(count); }), 0);
    EXPECT_EQ(count, 300);
    Qe_Pt_Set set;
    EXPECT_EQ(until_done([&] { return s.io.read(set); }), 0);
    ASSERT_EQ(set.count(), 2);
    EXPECT_TRUE(pt_eq(set[1], pts[1]));
    Qe_Pt_Sets sets;
    EXPECT_EQ(until_done([&] { return s.io.read(sets); }), 0);
    ASSERT_EQ(sets.pts_count(), 2u);
    EXPECT_TRUE(pt_eq(sets.points()[1], pts[1]));
    EXPECT_EQ(s.io.stream_position(), static_cast<int>(body.size()));
}

TEST(File_IO_Resume, PutBackAndSkip)
{
    Stream s;
    ASSERT_EQ(s.open_read("abcdefgh"), 0);
    unsigned char b[3];
    ASSERT_EQ(s.io.read(3, b), 0);  // abc
    const unsigned char back[2] = {'X', 'Y'};
    // Putting back two bytes after reading abc moves the stream position from 3 to 1, and the
    // put-back bytes are read before d.
    ASSERT_EQ(s.io.put_back(2, back), 0);
    EXPECT_EQ(s.io.stream_position(), 1);
    ASSERT_EQ(s.io.read(3, b), 0);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(b), 3), "XYd");
    // A skip is deferred to the next read; put-back bytes are skipped first.
    ASSERT_EQ(s.io.put_back(b[2]), 0);
    // With d put back the position is 3. Skipping 2 reports 5 at once, while actual_position stays
    // at 3 until the next read drops d, skips e and reads f.
    ASSERT_EQ(s.io.skip(2), 0);
    EXPECT_EQ(s.io.stream_position(), 5);
    EXPECT_EQ(s.io.actual_position(), 3);
    ASSERT_EQ(s.io.read(b[0]), 0);
    EXPECT_EQ(b[0], 'f');
    EXPECT_EQ(s.io.stream_position(), s.io.actual_position());
    // A negative skip is refused and leaves the position at 6.
    EXPECT_EQ(s.io.skip(-1), MB_Result::Invalid_Data);
    EXPECT_EQ(s.io.stream_position(), 6);
    // Skipping past the end makes the next read fail without reading anything.
    ASSERT_EQ(s.io.skip(10), 0);
    EXPECT_NE(s.io.read(b[0]), 0);
}

TEST(File_IO_Resume, TokensAndQuotedStrings)
{
    struct Case {
        const char* input;
        int max;
        char paren;
        int result;
        const char* text;  // on success
        char next;         // the byte read after the token (0: none)
    };
    // max caps the token length, so abcdef with max 3 gives 2. paren 1 lets a token start with an
    // opening parenthesis. Otherwise a parenthesis, brace or quote inside an unquoted token gives
    // 2. A closing parenthesis ends a token and stays to be read. Inside quotes those characters
    // are plain text, and a backslash takes the next character literally.
    const Case cases[] = {
        {"  abc def", 40, 0, 0, "abc", ' '},
        {"\r\n\tabc)", 40, 0, 0, "abc", ')'},
        {"'a b\\'c' x", 40, 0, 0, "a b'c", ' '},
        {"\"x'y\" ", 40, 0, 0, "x'y", ' '},
        {"'' ", 40, 0, 0, "", ' '},
        {"a\\ b ", 40, 0, 0, "a b", ' '},
        {"(Color ", 40, 1, 0, "(Color", ' '},
        {"(Color ", 40, 0, 2, nullptr, 0},
        {"a(b ", 40, 1, 2, nullptr, 0},
        {"ab'c ", 40, 0, 2, nullptr, 0},
        {"a{b ", 40, 0, 2, nullptr, 0},
        {"'a{b(' ", 40, 0, 0, "a{b(", ' '},
        {"abcdef ", 3, 0, 2, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Each case runs both on a whole file and on a trickled source, so a token split across
        // short reads must give the same result.
        for (bool trickling : {false, true}) {
            Stream s;
            if (trickling)
                trickle(s.io, c.input);
            else
                ASSERT_EQ(s.open_read(c.input), 0);
            char* out = nullptr;
            const MB_Result r = until_done([&] { return s.io.read(out, c.max, c.paren); });
            // The token is freed with delete[] through unique_ptr on every path. On failure, out
            // must still be null.
            std::unique_ptr<char[]> owned(out);
            EXPECT_EQ(r, c.result) << c.input << (trickling ? " trickling" : "");
            if (c.result != 0) {
                EXPECT_EQ(out, nullptr);
                continue;
            }
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out, c.text) << c.input;
            unsigned char next = 0;
            EXPECT_EQ(until_done([&] { return s.io.read(next); }), 0);
            EXPECT_EQ(next, c.next) << c.input;
        }
    }
}

TEST(File_IO_Resume, EachFileKeepsItsOwnOpeningQuote)
{
    // One file object stops inside a double-quoted string; another reads a string quoted
    // with "'" that holds a double quote; the first then ends at its own quote character.
    Stream first;
    trickle(first.io, "\"a'b\" ");
    char* out1 = nullptr;
    MB_Result r = MB_Result::Success;
    // Four calls on the trickled source leave the read unfinished inside the double-quoted string,
    // as the assert checks.
    for (int i = 0; i < 4; ++i) r = first.io.read(out1, 40, 0);
    ASSERT_NE(r, 0);

    Stream second;
    ASSERT_EQ(second.open_read("'q\"r' "), 0);
    char* out2 = nullptr;
    // second reads a whole single-quoted string holding a double quote. If the opening quote were
    // shared between file objects, first would now wait for a single quote.
    ASSERT_EQ(second.io.read(out2, 40, 0), 0);
    std::unique_ptr<char[]> owned2(out2);
    EXPECT_STREQ(out2, "q\"r");

    // first resumes and still ends at its own double quote, keeping the single quote as text.
    ASSERT_EQ(until_done([&] { return first.io.read(out1, 40, 0); }), 0);
    std::unique_ptr<char[]> owned1(out1);
    EXPECT_STREQ(out1, "a'b");
}

TEST(File_IO_Resume, SkipPastMatchingParen)
{
    struct Case {
        Bytes input;
        int result;
        char next;
    };
    // A paren count of 1 means one parenthesis is open, and the skip stops after the ) that brings
    // it to 0. Quoted text and an escaped ) do not count. A { followed by a four-byte
    // little-endian length skips that many raw bytes, so length 3 passes over ))) before the
    // closing ). Lengths 0, -1 and INT_MAX are refused.
    const Case cases[] = {
        {"a b) c", 0, ' '},
        {"(x (y)) z) w", 0, ' '},
        {"'a)' \\) q) r", 0, ' '},
        {"{" + hex("03 00 00 00") + ")))" + ") s", 0, ' '},
        {"{" + hex("00 00 00 00") + ")", 2, 0},
        {"{" + hex("FF FF FF FF") + ")", 2, 0},
        {"{" + hex("FF FF FF 7F") + ")", 2, 0},
        {"no close", 4, 0},
    };
    for (const Case& c : cases) {
        Stream s;
        ASSERT_EQ(s.open_read(c.input), 0);
        s.io.set_paren_count(1);
        const MB_Result r = s.io.skip_past_matching_paren(0);
        EXPECT_EQ(r == 0, c.result == 0) << to_hex(c.input) << " gave " << r;
        if (c.result == 2) {
            // Cases with result 2 must fail with Invalid_Data specifically; the no-close case only
            // has to fail.
            EXPECT_EQ(r, MB_Result::Invalid_Data);
        }
        if (c.result != 0) continue;
        EXPECT_EQ(s.io.paren_count(), 0);
        unsigned char next = 0;
        ASSERT_EQ(s.io.read(next), 0);
        EXPECT_EQ(next, c.next);
    }
}

// Hostile lengths and counts: each must fail cleanly and leave its destination as it
// was, in a plain file of known size and in a source of unknown size.
TEST(File_IO_Hostile, LengthsAndCounts)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The 64 zero bytes make the input long enough that, outside the past-the-end cases, only the
    // length field itself can cause the failure.
    const Bytes pad(64, '\0');
    // The string length is the first four bytes, little-endian: -1, INT_MAX, INT_MIN, and 256 with
    // only three bytes after it.
    const Case strings[] = {
        {"-1", hex("FF FF FF FF") + pad},
        {"INT_MAX", hex("FF FF FF 7F") + pad},
        {"INT_MIN", hex("00 00 00 80") + pad},
        {"past the end", hex("00 01 00 00") + "abc"},
    };
    // A point count of 0x0AAAAAAB is 178956971, and at 24 bytes a point that is 4294967304 bytes,
    // beyond INT_MAX. 0x10 asks for 16 points, 384 bytes, against 64 bytes of padding.
    const Case point_sets[] = {
        {"-1", hex("FF FF FF FF") + pad},
        {"INT_MAX", hex("FF FF FF 7F") + pad},
        {"count x 24 overflows int", hex("AB AA AA 0A") + pad},
        {"past the end", hex("10 00 00 00") + pad},
    };
    // After the four-byte run count and one more byte come four-byte run lengths. Two of
    // 0xFFFFFFFF overflow a 32-bit sum, two of 0x01000000 sum to 33554432, and one run of 5 points
    // needs 120 bytes that the padding lacks.
    const Case runs[] = {
        {"runs -1", hex("FF FF FF FF 00") + pad},
        {"runs INT_MAX", hex("FF FF FF 7F 00") + pad},
        {"counts sum overflows", hex("02 00 00 00 00 FF FF FF FF FF FF FF FF") + pad},
        {"counts sum past max", hex("02 00 00 00 00 00 00 00 01 00 00 00 01") + pad},
        {"points past the end", hex("01 00 00 00 00 05 00 00 00") + pad},
    };
    for (bool trickling : {false, true}) {
        // A trickled source lets the reader see nothing of the input's size, so length checks
        // cannot rest on the file size.
        auto reader = [&](Stream& s, const Bytes& b) {
            if (trickling)
                trickle(s.io, b);
            else
                ASSERT_EQ(s.open_read(b), 0);
        };
        for (const Case& c : strings) {
            Stream s;
            reader(s, c.bytes);
            // Each destination is seeded with a known value, so a failed read that touched it
            // shows up.
            MB_String text("keep");
            MB_Result r = until_done([&] { return text.materialize(s.io); });
            EXPECT_NE(r, 0) << "string " << c.name;
            EXPECT_EQ(text, MB_String("keep")) << c.name;

            Stream x;
            reader(x, c.bytes);
            // MB_Xdata gets the same bytes and must keep its four-byte buffer when the read fails.
            MB_Xdata data;
            data.buffer("keep", 4);
            r = until_done([&] { return data.materialize(MB_Opcode(), x.io); });
            EXPECT_NE(r, 0) << "xdata " << c.name;
            EXPECT_EQ(std::string(data.buffer(), data.size()), "keep") << c.name;
        }
        for (const Case& c : point_sets) {
            Stream s;
            reader(s, c.bytes);
            const Qe_Pt one(1, 1, 1);
            Qe_Pt_Set set(1, &one);
            EXPECT_NE(until_done([&] { return s.io.read(set); }), 0) << "set " << c.name;
            ASSERT_EQ(set.count(), 1) << c.name;
            EXPECT_TRUE(pt_eq(set[0], one));
            // A failed set read must not move the drawing's running position from the origin.
            EXPECT_TRUE(pt_eq(s.drawing.position(), Qe_Pt()));
        }
        for (const Case& c : runs) {
            Stream s;
            reader(s, c.bytes);
            const Qe_Pt one(1, 1, 1);
            Qe_Pt_Sets sets(1, nullptr, nullptr);
            // After init, sets holds one run of one point, the state a failed read must leave
            // unchanged.
            sets.init(1, &one);
            EXPECT_NE(until_done([&] { return s.io.read(sets); }), 0) << "sets " << c.name;
            EXPECT_EQ(sets.ptset_count(), 1u) << c.name;
            EXPECT_EQ(sets.pts_count(), 1u) << c.name;
        }
    }
}

TEST(File_IO_Hostile, TruncatedRecordsFailAtEveryOffset)
{
    Stream writer;
    ASSERT_EQ(writer.open_write(), 0);
    EXPECT_EQ(MB_String("layer name").serialize(writer.io, 0), 0);
    const Qe_Pt pts[2] = {Qe_Pt(1, 2, 3), Qe_Pt(4, 6, 3)};
    EXPECT_EQ(writer.io.write(Qe_Pt_Set(2, pts)), 0);
    const Bytes body = writer.body();
    // Every proper prefix, from empty to one byte short, must make the string or the set read
    // fail.
    for (std::size_t cut = 0; cut < body.size(); ++cut) {
        Stream s;
        ASSERT_EQ(s.open_read(body.substr(0, cut)), 0);
        MB_String text;
        Qe_Pt_Set set;
        // The set is read only if the string succeeded, so the failure may come from either
        // record.
        MB_Result r = text.materialize(s.io);
        if (r == 0) r = s.io.read(set);
        EXPECT_NE(r, 0) << cut;
    }
}

// Seeded mutations of a stream of records: every read ends with a result, inside its
// buffers (the sanitizers check the rest).
TEST(File_IO_Hostile, MutatedRecords)
{
    Stream writer;
    ASSERT_EQ(writer.open_write(), 0);
    EXPECT_EQ(MB_String("a layer").serialize(writer.io, 0), 0);
    const Qe_Pt pts[3] = {Qe_Pt(1, 2, 3), Qe_Pt(4, 6, 3), Qe_Pt(7, 8, 9)};
    EXPECT_EQ(writer.io.write(Qe_Pt_Set(3, pts)), 0);
    const mb_ulong counts[2] = {1, 2};
    EXPECT_EQ(writer.io.write(Qe_Pt_Sets(2, counts, pts)), 0);
    MB_Xdata x;
    x.buffer("data", 4);
    EXPECT_EQ(x.serialize(writer.io), 0);
    EXPECT_EQ(writer.io.write_count(300), 0);
    // (A '{' would open a binary stretch with a length: the tail is plain nesting.)
    EXPECT_EQ(writer.io.write("'quoted token' (x (y 'a)b')) z)"), 0);
    const Bytes body = writer.body();

    // A fixed seed makes each of the 400 rounds repeatable.
    std::mt19937 rng(20261210);
    int read_through = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes b = body;
        // Round 0 reads the unchanged records: the reader must give them back as written.
        const int flips = round == 0 ? 0 : 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<char>(rng() & 0xFF);
        if (round != 0 && rng() % 3 == 0) b.resize(rng() % b.size());
        Stream s;
        ASSERT_EQ(s.open_read(b), 0);
        MB_String text;
        Qe_Pt_Set set;
        Qe_Pt_Sets sets;
        MB_Xdata data;
        int count = 0;
        char* token = nullptr;
        // The records are read in the order they were written, each only if the one before it
        // succeeded.
        MB_Result r = text.materialize(s.io);
        if (r == 0) r = s.io.read(set);
        if (r == 0) r = s.io.read(sets);
        if (r == 0) r = data.materialize(MB_Opcode(), s.io);
        if (r == 0) r = s.io.read_count(count);
        if (r == 0) r = s.io.read(token, 40, 0);
        std::unique_ptr<char[]> owned(token);
        // Starting from 1, (x and (y raise the count to 3, the quoted )b is ignored, )) lowers it
        // to 1, and the final ) ends the skip.
        s.io.set_paren_count(1);
        if (r == 0) r = s.io.skip_past_matching_paren(0);
        if (round == 0) {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(text, MB_String("a layer"));
            EXPECT_EQ(set.count(), 3);
            EXPECT_EQ(sets.ptset_count(), 2u);
            EXPECT_EQ(count, 300);
            ASSERT_NE(token, nullptr);
            EXPECT_STREQ(token, "quoted token");
        }
        if (r != 0) {
            ++refused;
            continue;
        }
        ++read_through;
        // What was read holds together and is no larger than the bytes could carry.
        EXPECT_LE(static_cast<std::size_t>(set.count()) * 3 * sizeof(double), b.size());
        EXPECT_EQ(sets.pts_count() == 0, sets.points() == nullptr || sets.ptset_count() == 0);
        mb_ulong run_total = 0;
        for (mb_ulong k = 0; k < sets.ptset_count(); ++k) run_total += sets.vals()[k];
        // The run lengths must add up to the point count the sets report.
        EXPECT_EQ(run_total, sets.pts_count());
        EXPECT_LE(static_cast<std::size_t>(sets.pts_count()) * 3 * sizeof(double), b.size());
        if (token) {
            EXPECT_LT(std::strlen(token), 40u);
        }
    }
    // Both outcomes occur: the loop tests the reader, not one of its paths.
    EXPECT_GT(read_through, 10);
    EXPECT_GT(refused, 10);
}

// Opening and closing

TEST(File_IO_Open, Results)
{
    {
        Stream s;
        ASSERT_EQ(s.open_write(), 0);
        // Opening again while a file is already open for writing is refused.
        EXPECT_EQ(s.io.open(), MB_Result::File_Already_Open);
    }
    {
        MB_File_IO io;
        EXPECT_EQ(io.close(), 0);  // mode 0: nothing to do
        io.set_file_mode(MB_File_IO::Mode_Read);
        // With the mode set to read or write but no file actually open, close returns
        // No_File_Open.
        EXPECT_EQ(io.close(), MB_Result::No_File_Open);
        io.set_file_mode(MB_File_IO::Mode_Write);
        EXPECT_EQ(io.close(), MB_Result::No_File_Open);
    }
    {
        MB_File_IO io;
        io.set_file_mode(MB_File_IO::Mode_Read);
        // open needs a drawing that has a file name. A missing folder gives Open_Failed, and so
        // does the closed mode even for a file that exists.
        EXPECT_EQ(io.open(), MB_Result::No_File_Name);  // no drawing
        MB_Drawing d;
        io.drawing(&d);
        EXPECT_EQ(io.open(), MB_Result::No_File_Name);
        d.set_filename("/nonexistent-folder/x.vkt");
        EXPECT_EQ(io.open(), MB_Result::Open_Failed);
        Temp_File f;
        d.set_filename(f.path());
        io.set_file_mode(MB_File_IO::Mode_Closed);
        EXPECT_EQ(io.open(), MB_Result::Open_Failed);
        io.set_file_mode(MB_File_IO::Mode_Read);
        EXPECT_EQ(io.open(), 0);
        // Statistics exist only while a file is open and are gone after close.
        ASSERT_NE(io.statistics(), nullptr);
        EXPECT_EQ(io.statistics()->counts[3], 0);
        EXPECT_EQ(io.close(), 0);
        EXPECT_EQ(io.statistics(), nullptr);
    }
}

TEST(File_IO_Open, CloseForgetsWhatWasHeldBack)
{
    Stream s;
    ASSERT_EQ(s.open_read("abc"), 0);
    const unsigned char back[2] = {'X', 'Y'};
    EXPECT_EQ(s.io.put_back(2, back), 0);
    s.io.set_paren_count(3);
    EXPECT_EQ(s.io.close(), 0);
    // close drops the put-back bytes, the paren count and the position, so the next open reads def
    // from the start.
    EXPECT_EQ(s.io.paren_count(), 0);
    EXPECT_EQ(s.io.stream_position(), 0);
    ASSERT_EQ(s.open_read("def"), 0);
    unsigned char b[3];
    ASSERT_EQ(s.io.read(3, b), 0);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(b), 3), "def");
}

// A held drawable is dropped when the next drawable comes; the one given is never held.
TEST(File_IO_Open, MergeOrDelayDropsWhatWasHeld)
{
    MB_File_IO io;
    Test_Geom given;
    EXPECT_EQ(io.merge_or_delay_drawable(given), 0);
    EXPECT_EQ(io.delayed_drawable(), nullptr);
    // The held Test_Geom comes from new, so s_live being unchanged after the merge means it was
    // deleted when the next drawable came.
    const int live = Test_Geom::s_live;
    io.set_delayed_drawable(new Test_Geom);
    EXPECT_EQ(io.merge_or_delay_drawable(given), 0);
    EXPECT_EQ(io.delayed_drawable(), nullptr);
    EXPECT_EQ(Test_Geom::s_live, live);
    // A drawable marked to keep stays with its owner.
    Test_Geom kept;
    io.set_delayed_drawable(&kept);
    io.set_keep_delayed_drawable(true);
    EXPECT_EQ(io.merge_or_delay_drawable(given), 0);
    EXPECT_EQ(io.delayed_drawable(), &kept);
    // Clearing the pointer before io and kept leave scope keeps io from holding the address of a
    // stack object.
    io.set_delayed_drawable(nullptr);
}

TEST(File_IO_Open, RenditionsAndIncarnations)
{
    MB_File_IO io;
    ASSERT_NE(io.rendition(), nullptr);
    // A fresh file object starts with a default rendition: white with alpha 0, and a 256-entry
    // colour map.
    EXPECT_EQ(io.rendition()->color().rgba(), MB_RGBA32(255, 255, 255, 0));
    EXPECT_EQ(io.rendition()->color_map().size(), 256);
    EXPECT_EQ(io.rendition()->color_map().map()[10], MB_RGBA32(0, 0, 0, 255));  // palette A
    // next_incarnation counts up from 1 on each file object.
    EXPECT_EQ(io.next_incarnation(), 1);
    EXPECT_EQ(io.next_incarnation(), 2);
    EXPECT_EQ(MB_File_IO::toolkit_decimal_revision(), 100);
    MB_Drawing d;
    io.drawing(&d);
    EXPECT_EQ(io.fifo_rendition().drawing(), &d);
}

}  // namespace
