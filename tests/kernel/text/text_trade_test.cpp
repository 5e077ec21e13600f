// Texts and text styles trade their states (swap_state) whole, both ways and without
// allocating: every text kind, 16-bit strings, framed texts, texts that share a style and
// texts with one of their own, whose style goes with the trade; a text style in a drawing's
// table is found by the name it takes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/database/drawing.h"
#include "kernel/entities/entity_fixture.h"
#include "kernel/text/arc_text.h"
#include "kernel/text/mtext.h"
#include "kernel/text/text.h"
#include "kernel/text/text_fixture.h"
#include "kernel/text/text_style.h"
#include "kernel/text/tolerance_frame.h"
#include "kernel/text/trace_text.h"
#include "kernel/trade_check.h"

using namespace entity_test;
using text_test::Box_Fonts;

namespace {

// Copies the pointer's own value, not what it points at, so two records match only when they refer
// to the very same object, such as the same loaded font library.
Bytes address(const void* p)
{
    return Bytes(reinterpret_cast<const char*>(&p), sizeof p);
}

// The text as held: its kind, then its bytes or units (nothing is widened or narrowed).
Bytes text_of(const MB_String& s)
{
    if (s.length() == 0) return "e";
    if (s.is_ascii()) return "a" + le_long(s.length()) + std::string(s.ascii(), s.length());
    // A 16-bit text contributes 2 bytes per unit, taken as they lie in memory.
    return "w" + le_long(s.length()) + std::string(reinterpret_cast<const char*>(s.unicode()), 2 * s.length());
}

// A style is taken as its name, which font libraries it points at (by identity, through address),
// its first four reals and its first two longs.
Bytes style_of(const MB_Text_Style& s)
{
    Bytes b = text_of(s.name()) + address(s.font_lib()) + address(s.big_font_lib());
    for (int i = 0; i < 4; ++i) b += le_double(s.reals()[i]);
    for (int i = 0; i < 2; ++i) b += le_long(s.longs()[i]);
    return b;
}

// What the record of a kind without a stream form would carry of the drawable part.
Bytes drawable_of(const MB_Drawable& d)
{
    return le_long(d.general().color()) + address(d.general().layer()) + le_long(d.user_id()) +
           le_double(d.real_val());
}

// Uses the whole style's content rather than its address. A text that trades a shared style for an
// own one therefore shows the trade as a change in these bytes.
Bytes text_bytes(MB_Object& o)
{
    auto& t = static_cast<MB_Text&>(o);
    Bytes b = record_bytes(t) + text_of(t.string()) + le_long(t.flag()) + style_of(*t.text_style());
    // Frame corners are only added when the text has a frame. A framed text and an unframed one
    // then differ by four positions, as well as by the rest of their fields.
    if (t.bound_pts())
        for (int i = 0; i < 4; ++i) b += position(t.bound_pts()[i]);
    return b;
}

Bytes mtext_bytes(MB_Object& o)
{
    auto& m = static_cast<MB_Mtext&>(o);
    // Of the string, only whether it is present is recorded, not its content, together with the
    // backword flag.
    return record_bytes(m) + style_of(*m.text_style()) + (m.string() ? "s" : "-") + (m.backword() ? "b" : "-");
}

// Holds the part shared by arc texts and path texts. It starts from the drawable part, because
// these kinds are read field by field instead of through record_bytes.
Bytes run_text_bytes(MB_Run_Text& t)
{
    return drawable_of(t) + t.str() + le_double(t.space()) + le_long(t.rotate180()) + le_long(t.att()) +
           le_double(t.height()) + le_double(t.width_scale());
}

Bytes arc_text_bytes(MB_Object& o)
{
    auto& a = static_cast<MB_Arc_Text&>(o);
    // The "|" after the text name keeps a longer or shorter name from running into the integer
    // bytes that follow it.
    return run_text_bytes(a) + le_double(a.start_angle()) + le_double(a.end_angle()) + le_double(a.radius()) +
           position(a.center_pos()) + a.text_name() + "|" + le_long(a.reverse()) + le_long(a.outside()) +
           le_double(a.arc_offset()) + le_double(a.left_offset()) + le_double(a.right_offset());
}

Bytes trace_text_bytes(MB_Object& o)
{
    auto& t = static_cast<MB_Trace_Text&>(o);
    // As with the arc text, "|" ends the variable-length style name before the fixed-size fields
    // and the point count.
    Bytes b = run_text_bytes(t) + t.style_name() + "|" + le_long(t.backword()) + le_double(t.offset()) +
              le_long(t.is_loop()) + le_long(t.pt_set().count());
    // Points follow their count, so paths of 2 and 5 points differ in length as well as content.
    for (int i = 0; i < t.pt_set().count(); ++i) b += position(t.pt_set()[i]);
    return b;
}

Bytes tolerance_bytes(MB_Object& o)
{
    auto& t = static_cast<MB_Tolerance&>(o);
    return record_bytes(t) + le_double(t.angle());
}

// A text with a style of its own in the box fonts.
MB_Text* own_text(Box_Fonts& fonts, const Qe_Pt& at, const MB_String& s, double height)
{
    // edit_text_style gives the text a style of its own, which it may change in place. The second
    // test shows this on the same pointer after a trade.
    auto* t = new MB_Text(at, s);
    MB_Text_Style* style = t->edit_text_style();
    style->font_lib(fonts.lib("txt.shx"));
    style->big_font_lib(fonts.lib("hztxt.shx"));
    style->height(height);
    style->width_scale(1.0);
    return t;
}

// A text that takes the drawing's style "notes" as it stands, sharing it with others.
MB_Text* shared_text(MB_Drawing& d, const Qe_Pt& at, const MB_String& s)
{
    auto* t = new MB_Text(at, s);
    // init_text_style is expected to find "notes" here, so a caller must first add that style to
    // the drawing's table. The text then points at the table's style itself, which the second test
    // checks.
    EXPECT_TRUE(t->init_text_style(d, "notes"));
    return t;
}

// One trade to check: a name for failure messages, two factories that each build a fresh object,
// and the projection that turns an object into comparable bytes.
struct Case {
    const char* name;
    std::function<MB_Object*()> a, b;
    trade_check::Bytes_Of bytes_of;
};

TEST(Text_Trade, EveryTextKindTradesWholeWithoutAllocating)
{
    Box_Fonts fonts;
    Op_Fixture f;
    // Puts "notes" into the table before any case runs, because shared_text looks it up by name.
    f.drawing->text_style_list().add_tail(
        new MB_Text_Style("notes", "box.shx", "hztxt.shx", 3.5, 0.8, 0.1, 0.25, 0, 0));
    MB_Drawing& d = *f.drawing;
    // Three 16-bit units and a terminating 0. Two units lie outside ASCII, so MB_String(wide) is
    // held as 16-bit text.
    const char16_t wide[] = {u'\u5e8a', u'A', u'\u00e9', 0};

    const std::vector<Case> cases = {
        {"texts with styles of their own",
         [&] {
             MB_Text* t = own_text(fonts, Qe_Pt(1, 2, 0), MB_String("AB"), 2.0);
             t->flag(3);
             return t;
         },
         [&] {
             MB_Text* t = own_text(fonts, Qe_Pt(-4, 7, 1), MB_String("CCC"), 5.0);
             // Changes both the angle and the font library, so the two styles differ in reals and
             // in library identity as well as in height.
             t->edit_text_style()->angle(0.75);
             t->edit_text_style()->font_lib(fonts.lib("box.shx"));
             t->general().color(0x00FF00);
             t->user_id(12);
             return t;
         },
         text_bytes},
        {"a shared style against an own one, a frame against none",
         [&] { return shared_text(d, Qe_Pt(3, 3, 0), MB_String("A")); },
         [&] {
             MB_Text* t = own_text(fonts, Qe_Pt(0, 0, 0), MB_String("BA"), 1.5);
             t->bound_pts(Qe_Pt(0, 0, 0), Qe_Pt(10, 0, 0), Qe_Pt(10, 2, 0), Qe_Pt(0, 2, 0));
             return t;
         },
         text_bytes},
        {"16-bit text against 8-bit text",
         [&] { return own_text(fonts, Qe_Pt(5, 5, 0), MB_String(wide), 2.5); },
         [&] { return shared_text(d, Qe_Pt(6, 1, 0), MB_String("plain")); }, text_bytes},
        {"16-bit texts of different lengths",
         [&] { return own_text(fonts, Qe_Pt(5, 5, 0), MB_String(wide), 2.5); },
         [&] { return own_text(fonts, Qe_Pt(5, 5, 0), MB_String(1, wide), 2.5); }, text_bytes},
        {"an empty text against one with text",
         [&] { return new MB_Text(); },
         [&] { return own_text(fonts, Qe_Pt(1, 1, 0), MB_String("ABC"), 4.0); }, text_bytes},
        {"multi-line texts",
         [&] { return new MB_Mtext(Qe_Pt(1, 2, 0), "{\\C1;AB} \\PC"); },
         [&] {
             auto* m = new MB_Mtext(Qe_Pt(12.5, -3.25, 0.5), "ABC");
             m->set_width(40);
             m->set_base_ht(6);
             m->set_linespacing_style(2);
             m->set_linespacing_factor(1.25);
             m->set_attachpt(5);
             m->set_drawdir(3);
             m->set_boxht(7.5);
             m->set_boxwid(44.25);
             m->backword(true);
             m->direction(Qe_Vec(0.6, 0.8, 0));
             m->text_style()->font_lib(fonts.lib("box.shx"));
             m->text_style()->name("notes");
             m->text_style()->height(4.5);
             m->text_style()->oblique_angle(0.125);
             m->general().color(0x123456);
             return m;
         },
         mtext_bytes},
        {"a multi-line text without a string",
         [&] { return new MB_Mtext(Qe_Pt(1, 2, 0), nullptr); },
         [&] { return new MB_Mtext(Qe_Pt(1, 2, 0), "AB"); }, mtext_bytes},
        {"arc texts",
         [&] { return new MB_Arc_Text(Qe_Pt(0, 0, 0), 0.0, 3.0, 10.0, "notes", "ABC"); },
         [&] {
             auto* a = new MB_Arc_Text(Qe_Pt(4, -2, 0), 0.5, 2.0, 7.5, "other", "XY");
             a->space(0.5);
             a->rotate180(true);
             a->att(2);
             a->height(2.0);
             a->width_scale(0.5);
             a->reverse(true);
             a->outside(false);
             a->arc_offset(1.0);
             a->left_offset(0.25);
             a->right_offset(0.75);
             a->general().color(0x0000FF);
             a->user_id(4);
             return a;
         },
         arc_text_bytes},
        {"path texts of different paths",
         [&] {
             auto* t = new MB_Trace_Text();
             t->str("ABC");
             const Qe_Pt p[] = {{0, 0, 0}, {10, 0, 0}};
             t->pt_set(Qe_Pt_Set(2, p));
             return t;
         },
         [&] {
             auto* t = new MB_Trace_Text();
             t->str("ABCDEF");
             t->style_name("notes");
             t->backword(true);
             t->offset(1.5);
             t->is_loop(true);
             t->att(4);
             t->height(3.0);
             const Qe_Pt p[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
             t->pt_set(Qe_Pt_Set(5, p));
             t->general().color(0x00FFFF);
             return t;
         },
         trace_text_bytes},
        {"tolerance frames",
         [&] { return new MB_Tolerance(Qe_Pt(1, 1, 0), "{\\Fgdt;j}%%v0.1"); },
         [&] {
             auto* t = new MB_Tolerance(Qe_Pt(-2, 5, 0), "A%%vB\nC");
             t->set_height(2.5);
             t->angle(0.5);
             return t;
         },
         tolerance_bytes},
        {"text styles",
         [&] { return new MB_Text_Style("notes", "box.shx", "hztxt.shx", 3.5, 0.8, 0.1, 0.25, 0, 0); },
         [&] {
             auto* s = new MB_Text_Style("titles", "txt.shx", nullptr, 7.0, 1.0, 0.0, 0.5, 0, 0);
             s->name() = MB_String(wide);
             s->font_style(MB_Text_Style::Vertical);
             s->ali_flag(32);
             return s;
         },
         [](MB_Object& o) { return style_of(static_cast<MB_Text_Style&>(o)); }},
    };
    // Each case gets a fresh pair of objects, which unique_ptr frees after the check. One case's
    // trade therefore cannot carry into the next.
    for (const Case& c : cases) {
        std::unique_ptr<MB_Object> a(c.a()), b(c.b());
        // The name goes along so a failure points at its case.
        trade_check::expect_trade(*a, *b, c.bytes_of, c.name);
    }
}

// A text's own style goes with it: the text that takes it may change it in place, and the text
// that takes a shared style copies it before a change, so the other sharer keeps its own.
TEST(Text_Trade, AnOwnStyleGoesWithTheTrade)
{
    Box_Fonts fonts;
    Op_Fixture f;
    f.drawing->text_style_list().add_tail(
        new MB_Text_Style("notes", "box.shx", "hztxt.shx", 3.5, 0.8, 0.1, 0.25, 0, 0));
    std::unique_ptr<MB_Text> sharer(shared_text(*f.drawing, Qe_Pt(0, 0, 0), MB_String("S")));
    std::unique_ptr<MB_Text> shared(shared_text(*f.drawing, Qe_Pt(1, 0, 0), MB_String("A")));
    std::unique_ptr<MB_Text> own(own_text(fonts, Qe_Pt(2, 0, 0), MB_String("B"), 9.0));
    // The style addresses are kept from before the trade so the pointers can be followed
    // afterwards. sharer and shared both hold the table's style, and own holds a separate one.
    const MB_Text_Style* shared_style = shared->text_style();
    const MB_Text_Style* own_style = own->text_style();
    ASSERT_EQ(sharer->text_style(), shared_style);

    // After the swap, each text holds the other's style pointer. Nothing is copied at this point.
    ASSERT_TRUE(shared->swap_state(*own));
    EXPECT_EQ(shared->text_style(), own_style);
    EXPECT_EQ(own->text_style(), shared_style);
    // The traded own style is still owned: editing it returns the same pointer, so it changes in
    // place.
    EXPECT_EQ(shared->edit_text_style(), own_style);
    // own now holds the shared style, so editing it must first give own a copy. That is why its
    // pointer differs afterwards, sharer still reads 3.5, and shared keeps the 9.0 set by
    // own_text.
    own->edit_text_style()->height(1.0);
    EXPECT_NE(own->text_style(), shared_style);
    EXPECT_EQ(sharer->text_style()->height(), 3.5);
    EXPECT_EQ(shared->text_style()->height(), 9.0);
}

// A style of a drawing's table renamed by a trade is found by its new name only, before
// another style of that name that comes after it.
TEST(Text_Trade, ATradedStyleIsFoundByItsNewName)
{
    Box_Fonts fonts;
    Op_Fixture f;
    auto* live = new MB_Text_Style("notes", "box.shx", "hztxt.shx", 3.5, 0.8, 0.1, 0.25, 0, 0);
    auto* titles = new MB_Text_Style("titles", "txt.shx", "hztxt.shx", 7.0, 1.0, 0.0, 0.0, 0, 0);
    f.drawing->text_style_list().add_tail(live);
    f.drawing->text_style_list().add_tail(titles);
    // Both names resolve before the trade, which shows each style is found by the name it starts
    // with.
    ASSERT_EQ(f.drawing->find_text_style("notes"), live);
    ASSERT_EQ(f.drawing->find_text_style("titles"), titles);
    MB_Text_Style staged;
    // staged gets live's state under a new name. Only the name differs, so the swap renames live
    // from "notes" to "Titles".
    live->copy_to(staged);
    staged.name("Titles");
    ASSERT_TRUE(live->swap_state(staged));
    // Looking up "titles" matches the renamed "Titles", and it returns live, the earlier entry in
    // the table, ahead of the style originally called titles. After the trade, "notes" matches
    // nothing.
    EXPECT_EQ(f.drawing->find_text_style("titles"), live);
    EXPECT_EQ(f.drawing->find_text_style("notes"), nullptr);
    // The watched mark stays with the object in the table, not with the traded name. live's name
    // keeps it, and staged's name does not take it.
    EXPECT_TRUE(live->name().watched());
    EXPECT_FALSE(staged.name().watched());
}

}  // namespace
