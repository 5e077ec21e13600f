// Texts laid out with their allocations failing one at a time, or all from one on: each
// fails its layout or lays out whole; a face, glyph or shape that memory failed is never taken
// for one that draws nothing, nor kept for the next text.

#include <gtest/gtest.h>

#include <string>

#include "allocation_sweep.h"
#include "converter_fixture.h"
#include "kernel/operation/operation.h"
#include "kernel/operation/text_outline.h"
#include "kernel/stream/allocation_watch.h"
#include "kernel/text/font_library.h"
#include "kernel/text/mtext.h"
#include "kernel/text/text.h"
#include "kernel/text/text_layout.h"
#include "kernel/text/text_style.h"
#include "kernel/text/ttf_text.h"
#include "platform/font.h"

using namespace allocation_sweep;
using namespace converter_test;

// A text's layout with each of its allocations failed in turn, its display node's runs among
// them: it fails, with no node, or makes the whole outline, never a node short of runs; the
// flat layout says false, or lays the text out whole, and throws nothing. A TrueType text is
// set in a face of a file name of its own for each run (a link to the font), so that FreeType
// opens it, reads its tables and loads its glyphs under the failures too: a face or glyph that
// memory failed is never taken for one that draws nothing. Shape fonts are read again for each
// run: a font that memory failed is neither kept short of shapes nor lost to the registry.
TEST(Failing_Allocations, ATextLaysOutWholeOrFails)
{
    Work_Dir work("failing_text");
    fs::create_directories(work.path() / "windows/fonts");
    Scoped_Env windows("PLATFORM_WINDOWS_DIR", (work / "windows").c_str());
    char dejavu[4096], wqy[4096];
    ASSERT_GT(platform_ttf_file("arial.ttf", dejavu, sizeof dejavu), 0u);
    ASSERT_GT(platform_ttf_file("simsun.ttc", wqy, sizeof wqy), 0u);
    struct Case {
        const char* name;
        const char* font;  // a TrueType file to link to, or an SHX font's name
        const char* text;
    };
    const Case cases[] = {{"shape font", "txt.shx", "Ab \xC6\xBD\xC3\xE6"},
                          {"TrueType", dejavu, "Ab gh%%d"},
                          {"TrueType Chinese", wqy, "Plan \xC6\xBD\xC3\xE6"}};
    int links = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool ttf = c.font[0] == '/';
        MB_Operation op;
        ASSERT_TRUE(op.create_drawing("text"));
        auto* style = new MB_Text_Style("notes", "txt.shx", "hztxt.shx", 3.0, 1.0, 0.0, 0.0, 0, 0);
        op.drawing()->text_style_list().add_tail(style);
        auto* text = new MB_Text(Qe_Pt(5, 5, 0), MB_String(c.text));
        (void)text->init_text_style(*op.drawing(), "notes");
        op.drawing()->object_list().add_tail(text);
        // A face not opened yet: a link of a new name to the font file; shape fonts read again.
        auto fresh = [&] {
            if (!ttf) {
                g_system_resource.free();
                text->edit_text_style()->font_lib(c.font);
                text->edit_text_style()->big_font_lib("hztxt.shx");
                return;
            }
            const std::string name = "face" + std::to_string(++links) + fs::path(c.font).extension().string();
            fs::create_symlink(c.font, work.path() / "windows/fonts" / name);
            text->edit_text_style()->font_lib(name.c_str());
        };
        fresh();
        ASSERT_TRUE(text->build_draw_checked());
        MB_Text_Outline whole;
        ASSERT_TRUE(mb_text_outline(text->draw_node(), whole));
        ASSERT_FALSE(whole.run_sizes.empty());
        const Qe_Pt base = text->base_pos();
        auto flat = [&](MB_Draw_Lines_Sets& node, Qe_Rect& rect) {
            return ttf ? ttf_string_2_ptsets(c.text, &base, text->text_style(), &node, &rect)
                       : string_2_ptsets(c.text, base, text->text_style(), &node, &rect);
        };
        fresh();
        allocation_fail_at(0, false);
        text->free_draw_node();
        ASSERT_TRUE(text->build_draw_checked());
        const std::size_t count = allocation_count();
        unsigned salt = 0;
        for (const bool from_then_on : {false, true}) {
            // Every allocation: a text's few hundred take seconds.
            for (const std::size_t n : sweep_points(count, count, salt++)) {
                SCOPED_TRACE(std::string(from_then_on ? "from allocation " : "allocation ") + std::to_string(n));
                fresh();
                text->free_draw_node();
                bool laid_out = true;
                {
                    Allocation_Failure failure(n, from_then_on);
                    EXPECT_NO_THROW(laid_out = text->build_draw_checked());
                }
                if (!laid_out) {
                    EXPECT_EQ(text->draw_node(), nullptr);
                } else {
                    MB_Text_Outline outline;
                    ASSERT_TRUE(mb_text_outline(text->draw_node(), outline));
                    EXPECT_EQ(outline.run_sizes, whole.run_sizes);
                    EXPECT_EQ(outline.points.size(), whole.points.size());
                }
                fresh();
                MB_Draw_Lines_Sets node;
                Qe_Rect rect;
                bool flat_laid_out = true;
                {
                    Allocation_Failure failure(n, from_then_on);
                    EXPECT_NO_THROW(flat_laid_out = flat(node, rect));
                }
                if (flat_laid_out) {
                    EXPECT_EQ(node.pts_count(), whole.points.size());
                }
            }
        }
    }
}

// Multi-line texts in TrueType faces take their glyphs from the platform's font engine (the
// device's outlines) rather than from the text path: with each allocation failed in turn, a
// Latin and a Chinese one fail their layout or lay out to the box of the whole text.
TEST(Failing_Allocations, AMultiLineTrueTypeTextLaysOutWholeOrFails)
{
    for (const char* font : {"arial.ttf", "simsun.ttc"}) {
        SCOPED_TRACE(font);
        MB_Operation op;
        ASSERT_TRUE(op.create_drawing("mtext"));
        auto* mtext = new MB_Mtext(Qe_Pt(5, 60, 0), "{\\C3;Ab}\\Pcd \xC6\xBD\xC3\xE6");
        mtext->text_style()->font_lib(font);
        mtext->set_base_ht(2);
        op.drawing()->object_list().add_tail(mtext);
        ASSERT_TRUE(mtext->build_draw_checked());
        const Qe_Rect whole = mtext->rect();
        ASSERT_GT(whole.width(), 0.0);
        allocation_fail_at(0, false);
        ASSERT_TRUE(mtext->build_draw_checked());
        const std::size_t count = allocation_count();
        unsigned salt = 0;
        for (const bool from_then_on : {false, true}) {
            for (const std::size_t n : sweep_points(count, k_sample, salt++)) {
                SCOPED_TRACE(std::string(from_then_on ? "from allocation " : "allocation ") + std::to_string(n));
                bool laid_out = true;
                {
                    Allocation_Failure failure(n, from_then_on);
                    EXPECT_NO_THROW(laid_out = mtext->build_draw_checked());
                }
                if (laid_out) {
                    EXPECT_EQ(mtext->rect().lt().x(), whole.lt().x());
                    EXPECT_EQ(mtext->rect().lt().y(), whole.lt().y());
                    EXPECT_EQ(mtext->rect().rb().x(), whole.rb().x());
                    EXPECT_EQ(mtext->rect().rb().y(), whole.rb().y());
                }
            }
        }
        ASSERT_TRUE(mtext->build_draw_checked());
        EXPECT_EQ(mtext->rect().width(), whole.width());
    }
}
