// The opcode reader on streams made by hand: the record forms it tells apart and counts, and
// which of the objects it reads it keeps.
#include <gtest/gtest.h>

#include <string>

#include "kernel/database/layer.h"
#include "kernel/stream/byte_marker.h"
#include "kernel/stream/object_factory.h"
#include "kernel/stream/stream_fixture.h"

using namespace stream_test;

namespace {

const Bytes k_end = "\r\n(EndOfVKT)\r\n";

TEST(Opcode_Reader, FormsAndStatistics)
{
    const std::string k39(39, 'k'), k40(40, 'k');
    struct Case {
        Bytes after_header;
        int result;
        int id;  // object id made, or 0
    };
    const Case cases[] = {
        {"(Color )", 0, MB_Object::ID_COLOR},
        {"(Colr )", MB_Result::Out_Of_Memory, 0},
        {"(Author 'x')", MB_Result::Out_Of_Memory, 0},
        {"(" + k39 + " )", MB_Result::Out_Of_Memory, 0},
        {"(" + k40 + " )", MB_Result::Invalid_Data, 0},
        {"(Co\x01lor", MB_Result::Invalid_Data, 0},
        {"  \r\n(EndOfVKT)", 0, MB_Object::ID_END_OF_STREAM},
        {"{" + le_long(0) + hex("23 01"), 0, MB_Object::ID_COMPRESSED_DATA},
        {"{" + le_long(0) + hex("01 00"), 0, MB_Object::ID_COLOR_MAP},
        {"{" + le_long(0) + hex("09 00"), MB_Result::Out_Of_Memory, 0},
        {"L", 0, MB_Object::ID_LINE},
        {"F", MB_Result::Out_Of_Memory, 0},
        {Bytes(1, '\xFF'), MB_Result::Invalid_Data, 0},
        {")", MB_Result::Invalid_Data, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_hex(c.after_header));
        Stream s;
        ASSERT_EQ(s.open_read(k_header + c.after_header), 0);
        ASSERT_EQ(s.io.process_next_object(), 0);  // the header
        EXPECT_EQ(int(s.io.get_next_object_shell()), c.result);
        MB_Object* o = s.io.current_object();
        EXPECT_EQ(o ? int(o->object_id()) : 0, c.id);
        EXPECT_EQ(s.io.close(), 0);
    }
    // A NUL byte is a blank between opcodes, so a lone 0x00 reaches the end of the data.
    Stream s;
    ASSERT_EQ(s.open_read(k_header + "(Author x)(Author y)h" + le_long(1) + "(Zz)"), 0);
    ASSERT_EQ(s.io.process_next_object(), 0);
    EXPECT_EQ(s.io.get_next_object_shell(), MB_Result::Out_Of_Memory);
    const MB_Opcode_Statistics* st = s.io.statistics();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->counts[268], 1);  // the header
    EXPECT_EQ(st->counts[256], 1);
    EXPECT_EQ(st->counts[292], 1);  // a keyword that makes no object counts here too
    EXPECT_EQ(s.io.close(), 0);
}

TEST(Opcode_Reader, KeptAndFreedObjects)
{
    Stream s;
    ASSERT_EQ(s.open_read(k_header + "y" + counted("A") + hex("00 00 01 00 00") + le_long(0) + hex("03") +
                          le_long(5) + hex("04 07") + "h" + le_long(1) + k_end),
              0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(s.io.process_next_object(), 0) << i;
    EXPECT_EQ(s.io.process_next_object(), MB_Result::End_Of_Stream);
    EXPECT_EQ(s.io.close(), 0);
    ASSERT_EQ(s.drawing.layer_list().count(), 1);
    EXPECT_EQ(s.drawing.object_list().count(), 1);
    EXPECT_EQ(s.drawing.object_list().get_head()->object_id(), MB_Object::ID_BYTE_MARKER);
    EXPECT_EQ(s.io.fifo_rendition().color(), 5u);
}

}  // namespace
