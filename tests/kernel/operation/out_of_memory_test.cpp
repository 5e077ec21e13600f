// The kernel's entry points when memory runs out: each gives its failure result, throws
// nothing, and leaves no half-made entity behind. Single allocations above a ceiling fail, as
// they would on a system short of memory (and under the sanitizers too): the outline of a long
// TrueType text needs arrays far larger than the ceiling, a small drawing's file none.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/scratch_dir.h"
#include "geometry/void_list.h"
#include "kernel/database/drawing.h"
#include "kernel/database/system_setting.h"
#include "kernel/entity_base/line.h"
#include "kernel/operation/flat_create.h"
#include "kernel/operation/flat_create_composite.h"
#include "kernel/operation/flat_explode.h"
#include "kernel/operation/operation.h"
#include "kernel/operation/text_outline.h"
#include "kernel/stream/allocation_watch.h"
#include "kernel/stream/file_io.h"
#include "kernel/text/font_library.h"
#include "kernel/text/system_resource.h"
#include "kernel/text/text.h"
#include "kernel/text/text_style.h"

namespace {

// Far below what the outline of the long text takes, far above what its string does.
constexpr std::size_t k_ceiling = std::size_t{2} << 20;

std::string long_string()
{
    std::string s;
    for (int i = 0; i < 20000; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

std::size_t count_of(const MB_Object_List& list)
{
    std::size_t n = 0;
    for (const MB_Object* o = list.get_head(); o; o = o->next()) ++n;
    return n;
}

class Out_Of_Memory : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_system_resource.free();
        op = std::make_unique<MB_Operation>();
        ASSERT_TRUE(op->create_drawing("memory"));
        d = op->drawing();
        MB_Text_Style* style = nullptr;
        ASSERT_TRUE(api_mb_create_text_style(style, "tt", "arial.ttf", nullptr, 2.5, 1, 0, 0, 0, 0));
        ASSERT_NE(style->font_lib(), nullptr);
        ASSERT_EQ(style->font_lib()->font_type(), MB_Font_Library::TTF_FONT);
    }
    void TearDown() override
    {
        allocation_ceiling(0);
        op.reset();
        g_system_resource.free();
    }

    // The long text in the TrueType style, in model space, not laid out.
    MB_Text* long_text()
    {
        auto* text = new MB_Text(Qe_Pt(0, 0, 0), MB_String(text_string.c_str()));
        (void)text->init_text_style(*d, "tt");
        d->object_list().add_tail(text);
        return text;
    }

    const std::string text_string = long_string();
    std::unique_ptr<MB_Operation> op;
    MB_Drawing* d = nullptr;
};

}  // namespace

// Laying the drawing out fails at the text and leaves it without a display; with the memory
// back the same call succeeds, so it was the memory that failed it.
TEST_F(Out_Of_Memory, TheDrawingsLayoutFailsAndTheTextKeepsNoHalfDisplay)
{
    MB_Text* text = long_text();
    d->object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(1, 1, 0)));
    {
        Allocation_Ceiling ceiling(k_ceiling);
        bool built = true;
        EXPECT_NO_THROW(built = d->build_draw());
        EXPECT_FALSE(built);
        EXPECT_EQ(text->draw_node(), nullptr);
        EXPECT_NO_THROW(built = op->build_draw());
        EXPECT_FALSE(built);
        EXPECT_NO_THROW(built = text->build_extent_checked());
        EXPECT_FALSE(built);
        EXPECT_EQ(text->draw_node(), nullptr);
    }
    EXPECT_TRUE(d->build_draw());
    EXPECT_NE(text->draw_node(), nullptr);
}

// The flat functions that lay a text out or read its outline return their failure and make
// nothing: no entity joins model space, outputs keep what they held.
TEST_F(Out_Of_Memory, FlatTextFunctionsFailAndMakeNothing)
{
    MB_Text* laid_out = long_text();
    ASSERT_TRUE(laid_out->build_draw_checked());
    const std::size_t before = count_of(d->object_list());
    Allocation_Ceiling ceiling(k_ceiling);

    MB_Text* text = nullptr;
    const double at[3] = {0, 10, 0};
    bool made = true;
    EXPECT_NO_THROW(made = api_mb_create_text(text, text_string.c_str(), "tt", at, 2.5, 1, 0));
    EXPECT_FALSE(made);
    EXPECT_EQ(text, nullptr);

    mb_handle mtext = 1;
    std::string mtext_string = text_string;
    char style[] = "tt";
    EXPECT_NO_THROW(mtext = api_mb_create_mtext(mtext_string.data(), style, Qe_Pt(0, 20, 0), Qe_Pt(1, 0, 0), 1e9, 2.5,
                                                1, 1, 1, 1));
    EXPECT_EQ(mtext, 0);

    MB_Text_Outline outline;
    outline.points = {Qe_Pt(1, 2, 3), Qe_Pt(4, 5, 6)};
    outline.run_sizes = {2};
    bool read = true;
    EXPECT_NO_THROW(read = mb_text_outline(laid_out->draw_node(), outline));
    EXPECT_FALSE(read);
    EXPECT_EQ(outline.points.size(), 2u);
    EXPECT_EQ(outline.run_sizes.size(), 1u);

    Qe_Void_List chains;
    EXPECT_NO_THROW(made = api_explode_text(laid_out, 0, d, chains));
    EXPECT_FALSE(made);
    EXPECT_EQ(chains.count(), 0);
    char solid[] = "SOLID";
    long hatch = 1;
    EXPECT_NO_THROW(hatch = api_create_hatch_by_text(laid_out, solid, 0, 1));
    EXPECT_EQ(hatch, 0);

    EXPECT_EQ(count_of(d->object_list()), before);
}

// Saving and loading a drawing when every allocation of any size fails: both report their
// failure, the load with the out-of-memory result a host can tell apart.
TEST_F(Out_Of_Memory, SaveAndLoadFailWithTheirResults)
{
    d->object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(1, 1, 0)));
    Scratch_Dir scratch;
    const std::string path = scratch.path() + "/drawing.vkt";
    ASSERT_TRUE(op->save_jxb(path.c_str()));
    const std::string again = path + ".again";
    {
        Allocation_Ceiling ceiling(1);
        bool saved = true;
        EXPECT_NO_THROW(saved = op->save_jxb(again.c_str()));
        EXPECT_FALSE(saved);
    }
    MB_Operation other;
    ASSERT_TRUE(other.create_drawing("other"));
    MB_File_IO file;
    file.drawing(other.drawing());
    {
        Allocation_Ceiling ceiling(1);
        bool loaded = true;
        EXPECT_NO_THROW(loaded = file.load_jxb(path.c_str()));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(file.load_result().code(), MB_Result::Out_Of_Memory);
    }
    EXPECT_TRUE(other.load_jxb(path.c_str()));
}
