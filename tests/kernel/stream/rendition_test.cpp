/*
 * Tests the FIFO rendition that a stream keeps as its current attributes. It checks the defaults,
 * and checks that the write_sync calls emit a record only for values that differ from the
 * remembered ones. It also checks how blocks are found or made while a definition is open, and how
 * each attribute record serializes and, read back, updates the rendition. Writer wraps a write
 * Stream and hands out only the bytes added since its last take, so each step's output is compared
 * on its own. The reading test feeds one hand-built stream and checks the rendition after each
 * process_next_object call, in stream order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kernel/database/block.h"
#include "kernel/database/line_attributes.h"
#include "kernel/stream/byte_marker.h"
#include "kernel/stream/font_records.h"
#include "kernel/stream/rendition_records.h"
#include "kernel/stream/stream_fixture.h"
#include "kernel/text/text_style.h"

using namespace stream_test;

namespace {

// A write stream over a file; `take` returns what was written since the last call.
struct Writer {
    // A failed open is reported without stopping the test, so take then returns whatever the file
    // holds past the header.
    Writer(bool binary = true) { EXPECT_EQ(s.open_write(binary), 0); }
    Bytes take()
    {
        // The write stream goes through a stdio FILE, so its bytes may still sit in the buffer;
        // without the flush, contents could miss the last records.
        std::fflush(static_cast<FILE*>(s.io.stream_user_data()));
        const Bytes all = s.file.contents();
        // Only the part after seen is returned, then seen moves to the end, so successive calls
        // split the file. For example, a step that writes 5 bytes after the header gets exactly
        // those 5, and seen grows by 5.
        const Bytes out = all.substr(seen);
        seen = all.size();
        return out;
    }
    MB_FIFO_Rendition& fifo() { return s.io.fifo_rendition(); }

    Stream s;
    // Starts past the header that open_write puts down, so the first take holds no header bytes.
    std::size_t seen = k_header.size();
};

TEST(FIFO_Rendition, ConstructorsSetEveryDefault)
{
    MB_Drawing d;
    MB_Block open;
    MB_FIFO_Rendition plain, with_block(&open, &d);
    // Both constructors must give the same defaults, including the placeholder style and block
    // names.
    for (MB_FIFO_Rendition* r : {&plain, &with_block}) {
        EXPECT_EQ(r->color(), 0u);
        EXPECT_EQ(r->display_width(), 0);
        EXPECT_EQ(r->line_scale(), 1.0);
        EXPECT_EQ(r->width(), 1.0);
        EXPECT_EQ(r->thickness(), 0.0);
        EXPECT_EQ(r->layer(), nullptr);
        EXPECT_EQ(r->text_heigh(), 1.0);
        EXPECT_EQ(r->text_width_scale(), 1.0);
        EXPECT_EQ(r->font_flag(), 0);
        EXPECT_STREQ(r->text_style_name(), "~no text style");
        EXPECT_STREQ(r->font_name(), "");
        EXPECT_STREQ(r->big_font_name(), "");
        EXPECT_STREQ(r->block_name(), "~no block");
    }
    // The block being defined is the drawing's temp block: one place says where objects go.
    EXPECT_EQ(with_block.block(), &open);
    EXPECT_EQ(d.temp_block(), &open);
    EXPECT_EQ(&with_block.creating_list(), &open.object_list());
    // open is destroyed before d, so the drawing's pointer to it is cleared first and d keeps no
    // pointer to a block already out of scope.
    d.temp_block(nullptr);
}

TEST(FIFO_Rendition, PropertyRecordsOnlyForChanges)
{
    Writer w;
    MB_Layer walls(MB_String("W")), doors(MB_String("D"));
    MB_Line_Type* const dashed = reinterpret_cast<MB_Line_Type*>(&doors);  // only compared
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step {
        mb_ulong color;
        mb_long display_width;
        double scale, width, thickness;
        MB_Line_Type* type;
        MB_Layer* layer;
        Bytes expected;
    };
    // The first step changes everything, so its records come in the writer's fixed order: colour
    // (0x03), display width h, line scale i, width j, thickness n, then layer x with its counted
    // name.
    const Step steps[] = {
        {5, 2, 2.5, 0.5, 3.0, nullptr, &walls,
         hex("03") + le_long(5) + "h" + le_long(2) + "i" + le_double(2.5) + "j" + le_double(0.5) + "n" +
             le_double(3.0) + "x" + counted("W")},
        {5, 2, 2.5, 0.5, 3.0, nullptr, &walls, ""},       // nothing changed
        {5, 2, 2.5, 0.5, 3.0, dashed, &walls, ""},        // the line type has no record
        {5, 2, nan, 0.5, 3.0, dashed, &walls, ""},        // a NaN differs from nothing
        {5, 2, 2.5, 0.5, 4.0, dashed, &doors, "n" + le_double(4.0) + "x" + counted("D")},
        {5, 2, 2.5, 0.5, 4.0, dashed, nullptr, "x" + le_long(0)},  // to no layer: an empty name
        {6, 2, 2.5, 0.5, 4.0, dashed, nullptr, hex("03") + le_long(6)},
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_TRUE(w.fifo().write_sync_prop(s.color, s.display_width, s.scale, s.width, s.thickness, s.type, s.layer,
                                             nullptr));
        EXPECT_EQ(to_hex(w.take()), to_hex(s.expected)) << "step " << i++;
    }
    // The rendition still remembers the last values passed, even the line type, which wrote no
    // record.
    EXPECT_EQ(w.fifo().line_type(), dashed);
    EXPECT_EQ(w.fifo().layer(), nullptr);
    EXPECT_EQ(w.fifo().thickness(), 4.0);
}

TEST(FIFO_Rendition, FontRecordsOnlyForChanges)
{
    Writer w;
    const std::string long_name(300, 'q');
    const std::string cut(255, 'q');
    struct Step {
        double height, width_scale, angle, oblique;
        mb_long text_flag, font_flag;
        const char *style, *font, *big_font;
        Bytes expected;
    };
    // Each step's expected bytes are only the records for fields that differ from the step before;
    // font flag o and text flag b carry 4-byte values, the rest doubles.
    const Step steps[] = {
        // The first text always names its style.
        {1.0, 1.0, 0.0, 0.0, 0, 0, "Standard", nullptr, nullptr, "w" + counted("Standard")},
        {2.0, 0.5, 0.25, 0.125, 3, 4, "Standard", nullptr, nullptr,
         "H" + le_double(2.0) + "K" + le_double(0.5) + "d" + le_double(0.25) + "A" + le_double(0.125) + "b" +
             le_long(3) + "o" + le_long(4)},
        // A null style empties the remembered name, so the same style is named again later.
        {2.0, 0.5, 0.25, 0.125, 3, 4, nullptr, nullptr, nullptr, ""},
        {2.0, 0.5, 0.25, 0.125, 3, 4, "Standard", "txt.shx", "hztxt.shx", "w" + counted("Standard")},
        {2.0, 0.5, 0.25, 0.125, 3, 4, "Standard", "romans.shx", nullptr, hex("06") + counted("romans.shx")},
        {2.0, 0.5, 0.25, 0.125, 3, 4, "Standard", "romans.shx", "gbcbig.shx", hex("0C") + counted("gbcbig.shx")},
        // A style's name goes whole (its style is found by it); font names are cut to their
        // field, and a cut name equals its remembered form.
        {2.0, 0.5, 0.25, 0.125, 3, 4, long_name.c_str(), "romans.shx", "gbcbig.shx", "w" + counted(long_name)},
        {2.0, 0.5, 0.25, 0.125, 3, 4, long_name.c_str(), "romans.shx", "gbcbig.shx", ""},
        {2.0, 0.5, 0.25, 0.125, 3, 4, long_name.c_str(), long_name.c_str(), "gbcbig.shx", hex("06") + counted(cut)},
        {2.0, 0.5, 0.25, 0.125, 3, 4, long_name.c_str(), cut.c_str(), "gbcbig.shx", ""},
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_TRUE(w.fifo().write_sync_font(s.height, s.width_scale, s.angle, s.oblique, s.text_flag, s.font_flag,
                                             s.style, s.font, s.big_font));
        EXPECT_EQ(to_hex(w.take()), to_hex(s.expected)) << "step " << i++;
    }
    // The remembered style name is the full 300 characters, not the 255 that font names are cut
    // to.
    EXPECT_EQ(std::string(w.fifo().text_style_name()), long_name);
}

TEST(FIFO_Rendition, NullFontNamesStandForTheDefaults)
{
    Writer w;
    // An empty style with null font names; take discards the style record so only the remembered
    // names are checked next.
    w.fifo().write_sync_font(1, 1, 0, 0, 0, 0, "", nullptr, nullptr);
    w.take();
    EXPECT_STREQ(w.fifo().font_name(), "txt.shx");
    EXPECT_STREQ(w.fifo().big_font_name(), "hztxt.shx");
    // Naming the defaults outright matches what was remembered, so nothing is written.
    w.fifo().write_sync_font(1, 1, 0, 0, 0, 0, "", "txt.shx", "hztxt.shx");
    EXPECT_EQ(w.take(), "");
}

TEST(FIFO_Rendition, BlockNameOnlyWhenItChanges)
{
    Writer w;
    // A null name writes nothing and reports false.
    EXPECT_FALSE(w.fifo().write_sync_blk_name(nullptr));
    EXPECT_TRUE(w.fifo().write_sync_blk_name("door"));
    EXPECT_FALSE(w.fifo().write_sync_blk_name("door"));
    EXPECT_TRUE(w.fifo().write_sync_blk_name("Door"));  // case-sensitive
    EXPECT_EQ(to_hex(w.take()), to_hex("J" + counted("door") + "J" + counted("Door")));
    // Longer than any font-name field, yet written and remembered whole.
    const std::string long_name(400, 'b');
    EXPECT_TRUE(w.fifo().write_sync_blk_name(long_name.c_str()));
    EXPECT_FALSE(w.fifo().write_sync_blk_name(long_name.c_str()));
    // A long name goes whole: the reader finds the block by it.
    EXPECT_EQ(to_hex(w.take()), to_hex("J" + counted(long_name)));
}

TEST(FIFO_Rendition, BlockDefinition)
{
    MB_Drawing d;
    MB_FIFO_Rendition r(&d);
    // No block is open: setting a base fails and new objects go to the drawing's own list.
    EXPECT_FALSE(r.set_block_base(Qe_Pt(1, 2, 0)));
    EXPECT_EQ(&r.creating_list(), &d.object_list());

    auto* first = new MB_Block(Qe_Pt(), MB_String("twin"), MB_String("a"));
    auto* second = new MB_Block(Qe_Pt(), MB_String("twin"), MB_String("b"));
    d.block_list().add_tail(first);
    d.block_list().add_tail(second);
    // Two blocks share the name; start_block takes the first in list order and adds no new block,
    // so the count stays 2.
    EXPECT_TRUE(r.start_block(MB_String("twin"), Qe_Pt()));
    EXPECT_EQ(r.block(), first);
    EXPECT_TRUE(r.end_block());
    EXPECT_EQ(r.block(), nullptr);
    EXPECT_EQ(d.block_list().count(), 2);

    // An unknown name makes a new block at the list's tail with the default description checked
    // below.
    EXPECT_TRUE(r.start_block(MB_String("new"), Qe_Pt(4, 5, 0)));
    MB_Block* made = r.block();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(d.block_list().get_tail(), made);
    EXPECT_EQ(made->desc(), MB_String("Block desc0"));
    EXPECT_TRUE(r.set_block_base(Qe_Pt(1, 2, 0)));
    EXPECT_TRUE(pt_eq(made->base_pos(), Qe_Pt(1, 2, 0)));
    // The block's transform moves its base point to the origin.
    EXPECT_TRUE(pt_eq(Qe_Pt(1, 2, 0) * made->tran(), Qe_Pt()));
    auto* marker = new MB_Byte_Marker(1);
    // Adding the tail again and adding null both leave the list at one object.
    r.add_object(marker);
    r.add_object(marker);  // already the tail
    r.add_object(nullptr);
    EXPECT_EQ(made->object_list().count(), 1);
    r.end_block();
    // Ending the definition leaves three blocks: the two twins and the one made for "new".
    EXPECT_EQ(d.block_list().count(), 3);

    // A block opened directly joins the list when its definition ends.
    auto* loose = new MB_Block;
    // A block passed in directly is not in the list yet; only end_block appends it.
    r.start_block(loose);
    r.end_block();
    EXPECT_EQ(d.block_list().get_tail(), loose);
}

// Record goldens: each record on its own, and read back through the opcode reader.
TEST(Attribute_Records, GoldenBytes)
{
    struct Case {
        const char* name;
        MB_Object* record;
        Bytes expected;
    };
    // Each record is made with new and deleted once its bytes are checked; code and subcode write
    // the same binary bytes.
    const Case cases[] = {
        {"line scale", new MB_Line_Scale(2.5), hex("69 00 00 00 00 00 00 04 40")},
        {"display width", new MB_Display_Width(-2), hex("68 FE FF FF FF")},
        {"width", new MB_Width(0.5), "j" + le_double(0.5)},
        {"thickness", new MB_Thickness(3.0), "n" + le_double(3.0)},
        {"font name", new MB_Font_Name(MB_String("a.shx")), hex("06") + counted("a.shx")},
        {"font value", new MB_Font_Value(9), "C" + le_long(9)},
        {"style name", new MB_Text_Style_Name(), "w" + counted("Text Style")},
        {"byte marker", new MB_Byte_Marker(7), hex("04 07")},
        {"rendition code", new MB_Rendition_Code(5), "s" + le_long(5)},
        {"rendition subcode", new MB_Rendition_Subcode(5), "s" + le_long(5)},
    };
    for (const Case& c : cases) {
        // A fresh Writer per case, so take holds just this record.
        Writer w;
        EXPECT_EQ(c.record->serialize(w.s.io), 0);
        EXPECT_EQ(to_hex(w.take()), to_hex(c.expected)) << c.name;
        delete c.record;
    }
    // Defaults.
    EXPECT_EQ(MB_Line_Scale().value(), 1.0);
    EXPECT_EQ(MB_Display_Width().value(), 0);
    EXPECT_EQ(MB_Width().value(), 0.0);
    EXPECT_EQ(MB_Thickness().value(), 0.0);
    // The ASCII forms of the rendition codes.
    Writer ascii(false);
    EXPECT_EQ(MB_Rendition_Code(5).serialize(ascii.s.io), 0);
    EXPECT_EQ(MB_Rendition_Subcode(5).serialize(ascii.s.io), 0);
    // In ASCII the code writes a line break, S and its value, while the subcode writes only S.
    EXPECT_EQ(ascii.take(), "\r\nS 5S");
}

// The reader's state after each record of a stream.
TEST(Attribute_Records, ReaderStateAfterEachRecord)
{
    Stream s;
    auto* walls = new MB_Layer(MB_String("Walls"));
    // Added under "Walls", but the stream names "WALLS", so the check after x shows the layer is
    // found without regard to case.
    s.drawing.layer_list().add_tail(walls);
    const std::string long_font(300, 'f');
    // Records come in the same order as the checks below; the font name is 300 bytes long and the
    // last x names no layer in the drawing.
    const Bytes stream = k_header + "h" + le_long(3) + "i" + le_double(2.5) + "j" + le_double(0.5) + "n" +
                         le_double(7.0) + "x" + counted("WALLS") + "H" + le_double(2.0) + "K" + le_double(0.75) +
                         "A" + le_double(0.25) + "d" + le_double(1.5) + "b" + le_long(6) + "o" + le_long(8) +
                         "C" + le_long(1) + "w" + counted("Std") + hex("06") + counted(long_font) + hex("0C") +
                         counted("big.shx") + "x" + le_long(0) + "x" + counted("nowhere") + "s" + le_long(4) +
                         "S" + le_long(4) + "\r\n(EndOfVKT)\r\n";
    ASSERT_EQ(s.open_read(stream), 0);
    MB_FIFO_Rendition& r = s.io.fifo_rendition();
    using Check = bool (*)(MB_FIFO_Rendition&, MB_Layer*);
    // Each check runs after exactly one record; C leaves the font flag at the 8 set by o, and the
    // long font name reads back cut to 255 characters.
    const std::pair<const char*, Check> checks[] = {
        {"header", [](MB_FIFO_Rendition&, MB_Layer*) { return true; }},
        {"h", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.display_width() == 3; }},
        {"i", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.line_scale() == 2.5; }},
        {"j", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.width() == 0.5; }},
        {"n", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.thickness() == 7.0; }},
        {"x", [](MB_FIFO_Rendition& f, MB_Layer* l) { return f.layer() == l; }},
        {"H", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.text_heigh() == 2.0; }},
        {"K", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.text_width_scale() == 0.75; }},
        {"A", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.font_oblique_angle() == 0.25; }},
        {"d", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.text_angle() == 1.5; }},
        {"b", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.text_flag() == 6; }},
        {"o", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.font_flag() == 8; }},
        {"C", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.font_flag() == 8; }},
        {"w", [](MB_FIFO_Rendition& f, MB_Layer*) { return std::strcmp(f.text_style_name(), "Std") == 0; }},
        {"06", [](MB_FIFO_Rendition& f, MB_Layer*) { return std::strlen(f.font_name()) == 255; }},
        {"0C", [](MB_FIFO_Rendition& f, MB_Layer*) { return std::strcmp(f.big_font_name(), "big.shx") == 0; }},
        {"x empty", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.layer() == nullptr; }},
        {"x unknown", [](MB_FIFO_Rendition& f, MB_Layer*) { return f.layer() == nullptr; }},
        {"s", [](MB_FIFO_Rendition&, MB_Layer*) { return true; }},
    };
    for (const auto& [name, check] : checks) {
        // The layer is set first so that the check shows an unknown name clears the current layer
        // rather than leaving it.
        if (std::strcmp(name, "x unknown") == 0) r.layer(walls);
        ASSERT_EQ(s.io.process_next_object(), 0) << name;
        EXPECT_TRUE(check(r, walls)) << name;
    }
    // 'S' makes a rendition-code record, whose operand reader takes only 's'.
    EXPECT_EQ(s.io.process_next_object(), MB_Result::Invalid_Data);
    // Closing still succeeds after the failed record.
    EXPECT_EQ(s.io.close(), 0);
}

}  // namespace
