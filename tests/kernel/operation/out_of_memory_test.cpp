// The kernel's entry points when memory runs out: each gives its failure result, throws
// nothing, and leaves no half-made entity behind. Single allocations above a ceiling fail, as
// they would on a system short of memory (and under the sanitizers too): the outline of a long
// TrueType text needs arrays far larger than the ceiling, a small drawing's file none.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "geometry/pt_list.h"
#include "geometry/void_list.h"
#include "kernel/database/block.h"
#include "kernel/database/drawing.h"
#include "kernel/database/layer.h"
#include "kernel/database/line_type.h"
#include "kernel/database/named_view.h"
#include "kernel/database/system_setting.h"
#include "kernel/entities/bspline.h"
#include "kernel/entities/circle.h"
#include "kernel/entities/dim_style.h"
#include "kernel/entities/ellipse.h"
#include "kernel/entity_base/line.h"
#include "kernel/operation/flat_create.h"
#include "kernel/operation/flat_create_block.h"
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

// How many objects each of the drawing's lists holds, and whether a block is open: what a
// failed creation must leave as it found it.
std::vector<std::size_t> census(MB_Drawing& d)
{
    std::vector<std::size_t> counts;
    for (MB_Object_List* list : {&d.object_list(), &d.layer_list(), &d.line_type_list(), &d.text_style_list(),
                                 &d.dim_style_list(), &d.named_view_list(), &d.block_list()})
        counts.push_back(count_of(*list));
    counts.push_back(d.temp_block() ? 1 : 0);
    return counts;
}

// A flat call that reports whether it made what it was asked for.
struct Flat_Call {
    const char* what;
    std::function<bool()> make;
};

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

    // Under the ceiling each call throws nothing, reports its failure and leaves the drawing
    // as it was; once the memory is back the same call succeeds, so it was the memory that
    // failed it. A call that makes its object and then loses what it had made shows under
    // LeakSanitizer.
    void expect_each_fails_then_succeeds(const std::vector<Flat_Call>& calls, std::size_t ceiling_bytes)
    {
        for (const Flat_Call& call : calls) {
            SCOPED_TRACE(call.what);
            const std::vector<std::size_t> before = census(*d);
            {
                Allocation_Ceiling ceiling(ceiling_bytes);
                bool made = true;
                EXPECT_NO_THROW(made = call.make());
                EXPECT_FALSE(made);
            }
            EXPECT_EQ(census(*d), before);
            EXPECT_TRUE(call.make());
        }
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

// Creators of one small object each: with no allocation of any size to be had, each gives its
// failure result and its out-parameter keeps what it held.
TEST_F(Out_Of_Memory, FixedSizeCreatorsFailAndMakeNothing)
{
    const double origin[3] = {0, 0, 0};
    Qe_Pt centre(1, 2, 0), f1(0, 0, 0), f2(1, 0, 0), f3(1, 1, 0), f4(0, 1, 0);
    char name[] = "named";
    // A form with an out-parameter: a failure leaves it null.
    const auto made = [](auto*& out, bool result) {
        EXPECT_TRUE(result || out == nullptr);
        return result && out != nullptr;
    };
    const std::vector<Flat_Call> calls = {
        {"point",
         [&] {
             MB_Point* p = nullptr;
             return made(p, api_mb_create_point(p, origin));
         }},
        {"line",
         [&] {
             MB_Line* l = nullptr;
             return made(l, api_mb_create_line(l, f1, f3));
         }},
        {"rectangle", [&] { return api_mb_create_rect(0, 0, 2, 1) != 0; }},
        {"arc", [&] { return api_mb_create_arc(origin, 2, 0.5, 1.5) != 0; }},
        {"circle", [&] { return api_mb_create_circle(3, 4, 5) != 0; }},
        {"ellipse", [&] { return api_mb_create_ellipse(centre, 4, 2, 0.3) != 0; }},
        {"face", [&] { return api_mb_create_face(5, f1, f2, f3, f4) != 0; }},
        {"layer",
         [&] {
             MB_Layer* l = nullptr;
             return made(l, api_mb_create_layer(l, "walls", 1, 0, true, false, false));
         }},
        {"text style",
         [&] {
             MB_Text_Style* s = nullptr;
             return made(s, api_mb_create_text_style(s, "st", "arial.ttf", nullptr, 2.5, 1, 0, 0, 0, 0));
         }},
        {"dimension style",
         [&] {
             MB_Dim_Style* s = nullptr;
             return made(s, api_mb_create_dim_style(s, name) != 0);
         }},
        {"named view",
         [&] {
             MB_Named_View* v = nullptr;
             return made(v, api_mb_create_viewport(v, name) != 0);
         }},
        {"line type",
         [&] {
             MB_Line_Type* t = nullptr;
             return made(t, api_mb_create_line_type(t, name, name, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr) != 0);
         }},
        {"block, opened and closed",
         [&] {
             MB_Block* b = nullptr;
             const bool opened = made(b, api_mb_create_block(b, "blk", origin));
             return opened && api_mb_end_block(b);
         }},
        {"reference", [&] { return api_mb_create_insert("blk", f1, 1, 1, 1, 0, true) != 0; }},
        {"free ellipse by three points",
         [&] {
             return std::unique_ptr<MB_Ellipse>(api_mb_create_ellipse3pt(f1, f2 + Qe_Vec(3, 0, 0), f4)) != nullptr;
         }},
        {"free circle",
         [&] {
             MB_Circle* c = nullptr;
             const bool ok = api_mb_make_circle(c, centre, 2);
             std::unique_ptr<MB_Circle> own(c);
             return made(c, ok);
         }},
        {"free line",
         [&] {
             MB_Line* l = nullptr;
             api_mb_make_line(l, f1, f2);
             std::unique_ptr<MB_Line> own(l);
             return l != nullptr;
         }},
    };
    expect_each_fails_then_succeeds(calls, 1);
}

// Calls that make their object and then need more than the ceiling for what they put in it
// (a name, a text, a point list from the caller): the object made first goes with the
// failure instead of staying behind unowned, and an out-parameter is not handed a half-made one.
TEST_F(Out_Of_Memory, CallsThatFailAfterMakingTheirObjectLetItGo)
{
    std::string huge(k_ceiling * 2, 'n');
    const double p[3] = {0, 0, 0};
    Qe_Pt_List points;
    for (std::size_t i = 0; i < k_ceiling / sizeof(Qe_Pt) * 2; ++i) points.add(Qe_Pt(static_cast<double>(i), 0, 0));
    const std::vector<Flat_Call> calls = {
        {"dimension with a long text",
         [&] {
             return api_mb_create_dimension(huge.data(), const_cast<char*>("blk"), nullptr, p, p, p, p, p, p, p, 0, 0,
                                            0, 0, 0, 0, 0) != 0;
         }},
        {"named view with a long name",
         [&] {
             MB_Named_View* v = nullptr;
             return api_mb_create_viewport(v, huge.data()) != 0 && v;
         }},
        {"dimension style with a long name",
         [&] {
             MB_Dim_Style* s = nullptr;
             return api_mb_create_dim_style(s, huge.data()) != 0 && s;
         }},
        {"reference to a long block name",
         [&] { return api_mb_create_insert(huge.c_str(), Qe_Pt(0, 0, 0), 1, 1, 1, 0, true) != 0; }},
        {"free chain of many points",
         [&] {
             MB_Lines* l = nullptr;
             const bool ok = api_mb_make_lines(l, points);
             std::unique_ptr<MB_Lines> own(l);
             EXPECT_TRUE(ok || l == nullptr);
             return ok;
         }},
        {"free spline through many points",
         [&] {
             MB_Bspline* s = nullptr;
             const bool ok = api_mb_make_spline(s, points);
             std::unique_ptr<MB_Bspline> own(s);
             EXPECT_TRUE(ok || s == nullptr);
             return ok;
         }},
    };
    expect_each_fails_then_succeeds(calls, k_ceiling);
}
