// What the road's explosion holds back for the export, and how the export reads it: text by
// text, as the entity list would hold it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Drakmere.h"
#include "converter/explode_fixture.h"
#include "converter/text_explosion.h"
#include "plugins/gressil/dxf_export.h"
#include "plugins/gressil/dxf_writer.h"

// What the road's explosion holds back for the export: one text's entities per call, in text
// order, with the extents of all it gives as the header would take them from the entities.
TEST_F(Explode_Fixture, ExplodedTextsComeTextByTextWithTheExtentsOfAllTheyGive)
{
    MB_Object_List& list = drawing().object_list();
    list.add_tail(text_of({square(0, 0, 10), square(3, 3, 4)}, true, 0x0000FF));
    list.add_tail(new MB_Line(Qe_Pt(20, 0, 0), Qe_Pt(30, 0, 0)));
    // A chain's rectangle passes over a point that is not a number...
    list.add_tail(text_of({{{100, 0, 0}, {NAN, 5, 0}, {110, 7, 0}}}, false, 1));
    // ...and one reaching infinity counts for nothing, its neighbour for what it holds.
    list.add_tail(text_of({{{200, 0, 0}, {INFINITY, 0, 0}}, square(-50, -60, 5)}, false, 2));
    Exploded_Texts exploded;
    ASSERT_EQ(explode_texts(&op, exploded), 3);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(exploded.texts_left(), 3u);
    Qe_Rect all;
    ASSERT_TRUE(exploded.extents(all));

    std::vector<int> per_text;
    std::vector<MB_Object::MB_ID> kinds;
    Qe_Rect given;
    bool any = false;
    MB_Object_List taken;
    while (exploded.next(taken)) {
        per_text.push_back(taken.count());
        for (MB_Object* o = taken.get_head(); o; o = o->next()) {
            kinds.push_back(o->object_id());
            const Qe_Rect& r = static_cast<MB_Drawable*>(o)->rect();
            if (!std::isfinite(r.lt().x()) || !std::isfinite(r.rb().x())) continue;
            if (any)
                given.union_rect(r);
            else
                given = r;
            any = true;
        }
        taken.kill_all();
    }
    EXPECT_EQ(per_text, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(kinds, (std::vector<MB_Object::MB_ID>{MB_Object::ID_LINES, MB_Object::ID_LINES, MB_Object::ID_HATCH,
                                                    MB_Object::ID_LINES, MB_Object::ID_LINES, MB_Object::ID_LINES}));
    ASSERT_TRUE(any);
    EXPECT_TRUE(same_point(all.lt(), given.lt()) && same_point(all.rb(), given.rb()));
    EXPECT_EQ(all.lt().x(), -50);
    EXPECT_EQ(all.rb().x(), 110);
    EXPECT_FALSE(exploded.next(taken));
    EXPECT_EQ(taken.count(), 0);
    EXPECT_EQ(exploded.texts_left(), 0u);

    // What is never asked for goes with the holder.
    MB_Operation other;
    ASSERT_TRUE(other.create_drawing("kept"));
    other.drawing()->object_list().add_tail(text_of({square(0, 0, 1)}, true, 3));
    Exploded_Texts unasked;
    EXPECT_EQ(explode_texts(&other, unasked), 1);
    EXPECT_EQ(unasked.texts_left(), 1u);
}

namespace {

// The DXF the export library writes of a drawing.
std::string dxf_of(MB_Drawing& d)
{
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return std::string();
    {
        Dxf_Writer w(f);
        Dxf_Exporter exporter(d, w, 0);
        EXPECT_TRUE(exporter.write());
    }
    std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    return text;
}

}  // namespace

// The export writes a drawing's trailing entities where an explosion into the entity list
// would have put them, and counts them in the header's extents alike.
TEST_F(Explode_Fixture, ExportWritesTrailingTextsAsTheListWouldHoldThem)
{
    auto fill = [](MB_Drawing& d) {
        MB_Object_List& list = d.object_list();
        auto line = [&](double x0, double y0, double x1, double y1) {
            auto* l = new MB_Line(Qe_Pt(x0, y0, 0), Qe_Pt(x1, y1, 0));
            l->build_draw();
            list.add_tail(l);
        };
        line(0, 0, 1, 1);
        list.add_tail(text_of({square(0, 0, 10), square(3, 3, 4)}, true, 0x0000FF));
        list.add_tail(text_of({{{200, 0, 0}, {INFINITY, 0, 0}}, square(-50, -60, 5)}, false, 2));
        line(20, 0, 30, 0);
    };
    fill(drawing());
    ASSERT_EQ(explode_texts(&op), 2);
    const std::string into_list = dxf_of(drawing());

    MB_Operation held;
    ASSERT_TRUE(held.create_drawing("held"));
    fill(*held.drawing());
    Exploded_Texts exploded;
    ASSERT_EQ(explode_texts(&held, exploded), 2);
    held.drawing()->trailing_entities(&exploded);
    const std::string trailing = dxf_of(*held.drawing());
    held.drawing()->trailing_entities(nullptr);
    EXPECT_NE(into_list.find("HATCH"), std::string::npos);
    EXPECT_EQ(trailing, into_list);
}

namespace {

// What a pass takes of trailing entities, piece by piece: the kind, the colour and the layer,
// and the points (a chain's, or a hatch's rings one after the other, each closed by a NaN).
struct Taken {
    int kind;
    long colour;
    const MB_Layer* layer;
    std::vector<Qe_Pt> points;
    bool operator==(const Taken& o) const
    {
        if (kind != o.kind || colour != o.colour || layer != o.layer || points.size() != o.points.size()) return false;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (!(points[i].x() == o.points[i].x() || (std::isnan(points[i].x()) && std::isnan(o.points[i].x()))) ||
                !(points[i].y() == o.points[i].y() || (std::isnan(points[i].y()) && std::isnan(o.points[i].y()))))
                return false;
        return true;
    }
};

const Qe_Pt k_ring_end(NAN, NAN, 0);

Taken taken_of(MB_Drawable& d)
{
    Taken t{d.object_id(), d.general().color(), d.general().layer(), {}};
    if (auto* chain = dynamic_cast<MB_Lines*>(&d)) t.points.assign(chain->points(), chain->points() + chain->count());
    if (auto* hatch = dynamic_cast<MB_Hatch*>(&d))
        for (Qe_Void_Node* n = hatch->loop_list().head(); n; n = n->next()) {
            const auto* loop = static_cast<const Qe_Loop*>(n->entity());
            const Qe_Loop_Node* v = loop->head();
            for (long k = 0; k < loop->count(); ++k, v = v->next()) t.points.push_back(v->point());
            t.points.push_back(k_ring_end);
        }
    return t;
}

struct Recording_Reader final : MB_Entity_Reader {
    std::vector<Taken> taken;
    void entity(MB_Drawable& d) override { taken.push_back(taken_of(d)); }
    void chain(MB_Drawable& like, const Qe_Pt* p, int n) override
    {
        EXPECT_EQ(like.object_id(), MB_Object::ID_LINES);
        taken.push_back({MB_Object::ID_LINES, like.general().color(), like.general().layer(), {p, p + n}});
    }
    void solid_fill(MB_Drawable& like, const Qe_Pt* p, const std::size_t* ends, std::size_t loops) override
    {
        auto* hatch = dynamic_cast<MB_Hatch*>(&like);
        ASSERT_NE(hatch, nullptr);
        EXPECT_TRUE(hatch->is_solid());
        EXPECT_EQ(hatch->loop_list().count(), 0);
        Taken t{MB_Object::ID_HATCH, like.general().color(), like.general().layer(), {}};
        for (std::size_t k = 0; k < loops; ++k) {
            t.points.insert(t.points.end(), p + (k ? ends[k - 1] : 0), p + ends[k]);
            t.points.push_back(k_ring_end);
        }
        taken.push_back(t);
    }
};

// Gives what another source gives, through next(list) alone: a reader takes it the default way.
struct Listing_Only final : MB_Entity_Source {
    explicit Listing_Only(MB_Entity_Source& s) : source(s) {}
    bool extents(Qe_Rect& out) const override { return source.extents(out); }
    bool next(MB_Object_List& list) override { return source.next(list); }
    using MB_Entity_Source::next;
    MB_Entity_Source& source;
};

}  // namespace

// A reader of the exploded texts is given, text by text, what the entity list would hold:
// chains and fills as their points beside an entity in the colour and on the layer of the
// one made, and a text's other entities as they are; a source that only lists its entities
// gives each of them to the reader and lets it go.
TEST_F(Explode_Fixture, AReaderIsGivenWhatTheListWouldHold)
{
    auto* named = new MB_Layer(MB_String("named"));
    drawing().layer_list().add_tail(named);
    auto* current = new MB_Layer(MB_String("current"));
    drawing().layer_list().add_tail(current);
    op.current_layer(current);
    auto fill = [&] {
        MB_Object_List& list = drawing().object_list();
        MB_Drawable* on_named = text_of({square(0, 0, 10), square(3, 3, 4)}, true, 0x0000FF);
        on_named->general().layer(named);
        list.add_tail(on_named);
        list.add_tail(new MB_Line(Qe_Pt(20, 0, 0), Qe_Pt(30, 0, 0)));
        MB_Drawable* without_layer = text_of({square(40, 0, 2), {{50, 0, 0}, {51, 1, 0}}}, true, 3);
        without_layer->general().layer(nullptr);
        list.add_tail(without_layer);
        list.add_tail(text_of({{{60, 0, 0}, {61, 0, 0}, {61, 1, 0}}}, false, 4));
    };
    auto listed = [&] {
        Exploded_Texts exploded;
        EXPECT_EQ(explode_texts(&op, exploded), 3);
        // Each text's entities with the text they came from.
        std::vector<std::vector<Taken>> texts;
        MB_Object_List taken;
        while (exploded.next(taken)) {
            texts.emplace_back();
            for (MB_Object* o = taken.get_head(); o; o = o->next())
                texts.back().push_back(taken_of(*static_cast<MB_Drawable*>(o)));
            taken.kill_all();
        }
        return texts;
    };
    auto read = [&](bool listing_only, bool from_list) {
        Exploded_Texts exploded;
        if (from_list) {
            // Every entity of the list given: the line among them is passed over.
            std::vector<MB_Drawable*> entities;
            for (MB_Object* o = drawing().object_list().get_head(); o; o = o->next())
                entities.push_back(static_cast<MB_Drawable*>(o));
            EXPECT_EQ(explode_texts(&op, exploded, entities), 3);
        } else {
            EXPECT_EQ(explode_texts(&op, exploded), 3);
        }
        Listing_Only lister(exploded);
        MB_Entity_Source& source = listing_only ? static_cast<MB_Entity_Source&>(lister) : exploded;
        std::vector<std::vector<Taken>> texts;
        Recording_Reader reader;
        while (source.next(reader)) {
            texts.push_back(reader.taken);
            reader.taken.clear();
        }
        EXPECT_FALSE(source.next(reader));
        EXPECT_TRUE(reader.taken.empty());
        return texts;
    };
    fill();
    const std::vector<std::vector<Taken>> want = listed();
    ASSERT_EQ(want.size(), 3u);
    // The named text: two chains and its hatch of two rings, on its layer.
    ASSERT_EQ(want[0].size(), 3u);
    EXPECT_EQ(want[0][2].kind, MB_Object::ID_HATCH);
    EXPECT_EQ(want[0][0].layer, named);
    EXPECT_EQ(want[0][2].layer, named);
    // Without a layer, a chain takes the one a new entity takes and the hatch stays without.
    ASSERT_EQ(want[1].size(), 3u);
    EXPECT_EQ(want[1][0].layer, current);
    EXPECT_EQ(want[1][2].layer, nullptr);
    EXPECT_EQ(want[2].size(), 1u);
    int lines = 1;
    for (const auto& [listing_only, from_list] : {std::pair{false, false}, {true, false}, {false, true}}) {
        SCOPED_TRACE(testing::Message() << listing_only << from_list);
        fill();
        EXPECT_EQ(read(listing_only, from_list), want);
        // Only the lines are left; what was given went with the reading.
        EXPECT_EQ(drawing().object_list().count(), ++lines);
    }
}

namespace {

MB_Text* styled_text(const char* font, const char* s, const Qe_Pt& at, double height, double angle)
{
    MB_Text_Style style;
    style.load_default();
    style.font_lib(font);
    style.height(height);
    style.angle(angle);
    auto* text = new MB_Text(at, MB_String(s));
    text->init_text_style(&style);
    return text;
}

// Texts of both kinds of font among lines laid out; the texts laid out when asked.
void fill_with_texts(MB_Drawing& d, bool laid_out)
{
    MB_Object_List& list = d.object_list();
    for (int i = 0; i < 200; ++i) {
        const char* font = i % 3 == 0 ? "txt.shx" : "arial.ttf";
        // Long enough for some texts' outlines to be more than are laid out ahead.
        const std::string s = "Bag " + std::to_string(i * 37) + (i % 5 == 0 ? " 8%O " : " ") +
                              std::string(30, static_cast<char>('A' + i % 26));
        MB_Drawable* text =
            styled_text(font, s.c_str(), Qe_Pt(i % 13 * 41.25, i / 13 * -9.5, 0), 2.5 + i % 4, i * 0.07);
        text->general().color(i % 7 + 1);
        list.add_tail(text);
        if (laid_out) text->build_draw();
        if (i % 20 == 0) {
            auto* line = new MB_Line(Qe_Pt(i, 0, 0), Qe_Pt(i + 3.5, 700, 0));
            line->build_draw();
            list.add_tail(line);
        }
    }
}


// Counts the points a reader is given and the most the source held meanwhile.
struct Holding_Reader final : MB_Entity_Reader {
    explicit Holding_Reader(const Exploded_Texts& s) : source(s) {}
    void entity(MB_Drawable&) override { note(0); }
    void chain(MB_Drawable&, const Qe_Pt*, int n) override { note(static_cast<std::size_t>(n)); }
    void solid_fill(MB_Drawable&, const Qe_Pt*, const std::size_t* ends, std::size_t loops) override
    {
        note(loops ? ends[loops - 1] : 0);
    }
    void note(std::size_t points)
    {
        given += points;
        most_held = std::max(most_held, source.points_held());
    }
    const Exploded_Texts& source;
    std::size_t given = 0;
    std::size_t most_held = 0;
};

}  // namespace

// Texts the explosion lays out itself, beyond the points it holds, are held as copies and laid
// out again in their turn, some ahead: what the export writes of them is what it writes of the
// same texts laid out before and exploded into the list, the extents alike, whether all, some
// or none of them are held as points; held as copies, their points are never all held at once.
TEST_F(Explode_Fixture, TextsTheExplosionLaysOutAreLaidOutAgainInTheirTurn)
{
    fill_with_texts(drawing(), true);
    ASSERT_EQ(explode_texts(&op), 200);
    const std::string into_list = dxf_of(drawing());
    EXPECT_NE(into_list.find("HATCH"), std::string::npos);

    auto held_drawing = [] {
        auto held = std::make_unique<MB_Operation>();
        EXPECT_TRUE(held->create_drawing("held"));
        fill_with_texts(*held->drawing(), false);
        return held;
    };
    for (const std::size_t held_points : {std::size_t{0}, std::size_t{3000}, Exploded_Texts::k_held_points}) {
        const auto held = held_drawing();
        Exploded_Texts exploded(held_points);
        ASSERT_EQ(explode_texts(held.get(), exploded), 200);
        // None, some or all of them held as points.
        const std::size_t points = exploded.points_held();
        EXPECT_EQ(points == 0, held_points == 0);
        EXPECT_EQ(exploded.holds_copies(), held_points != Exploded_Texts::k_held_points);
        if (held_points == 3000) {
            EXPECT_GE(points, held_points);
        }
        held->drawing()->trailing_entities(&exploded);
        const std::string trailing = dxf_of(*held->drawing());
        held->drawing()->trailing_entities(nullptr);
        EXPECT_TRUE(trailing == into_list) << "the trailing texts are written otherwise: " << held_points;
    }
    {
        // Read text by text, the points held stay some texts' worth.
        const auto held = held_drawing();
        Exploded_Texts exploded(0);
        ASSERT_EQ(explode_texts(held.get(), exploded), 200);
        Holding_Reader reader(exploded);
        while (exploded.next(reader)) {
        }
        EXPECT_GT(reader.most_held, 0u);
        EXPECT_LT(reader.most_held, reader.given / 2);
        EXPECT_EQ(exploded.points_held(), 0u);
    }
    {
        // And listed: the list the road's explosion into the list leaves.
        const auto held = held_drawing();
        Exploded_Texts exploded(0);
        ASSERT_EQ(explode_texts(held.get(), exploded), 200);
        MB_Object_List& list = held->drawing()->object_list();
        for (MB_Object* before = list.get_tail(); exploded.next(list); before = list.get_tail())
            for (MB_Object* o = before ? before->next() : list.get_head(); o; o = o->next())
                static_cast<MB_Drawable*>(o)->build_draw();
        EXPECT_TRUE(dxf_of(*held->drawing()) == into_list) << "the listed texts are written otherwise";
    }
}

// A holder let go in the middle of its reading (an export that failed) stops the texts being
// laid out ahead and keeps nothing of them; what it held before stays a few texts' worth.
TEST_F(Explode_Fixture, AHolderLetGoInTheMiddleOfItsReadingStopsLayingOutAhead)
{
    for (const int texts_read : {0, 1, 7, 150}) {
        SCOPED_TRACE(texts_read);
        MB_Operation held;
        ASSERT_TRUE(held.create_drawing("held"));
        fill_with_texts(*held.drawing(), false);
        auto exploded = std::make_unique<Exploded_Texts>(0);
        ASSERT_EQ(explode_texts(&held, *exploded), 200);
        Holding_Reader reader(*exploded);
        for (int k = 0; k < texts_read; ++k) ASSERT_TRUE(exploded->next(reader));
        EXPECT_EQ(exploded->texts_left(), static_cast<std::size_t>(200 - texts_read));
        EXPECT_LT(exploded->points_held(), std::size_t{1} << 17);
        exploded.reset();
    }
}

namespace {

// Texts for the helpers: both kinds of font, turned, slanted, framed, and the big font's
// double-byte characters among the stroke font's.
void fill_with_many_texts(MB_Drawing& d)
{
    MB_Object_List& list = d.object_list();
    for (int i = 0; i < 400; ++i) {
        const bool shx = i % 3 != 0;
        const std::string s = std::to_string(i * 53) + (shx && i % 4 == 0 ? " \xB0\xA1\xD6\xD0 " : " ") +
                              std::string(3 + i % 17, static_cast<char>('a' + i % 26)) + "%%d";
        MB_Text* text = styled_text(shx ? "txt.shx" : "arial.ttf", s.c_str(), Qe_Pt(i % 19 * 37.5, i / 19 * -8.25, 0),
                                    1.5 + i % 5, i * 0.031);
        if (i % 11 == 0) text->edit_text_style()->oblique_angle(0.2);
        if (i % 23 == 0) {
            const Qe_Pt& p = text->base_pos();
            text->bound_pts(p, Qe_Pt(p.x() + 30, p.y(), 0), Qe_Pt(p.x() + 30, p.y() + 4, 0), Qe_Pt(p.x(), p.y() + 4, 0));
        }
        text->general().color(i % 9 + 1);
        list.add_tail(text);
    }
}

}  // namespace

// Texts laid out on several threads, when they are exploded and again ahead of the export, give
// what one thread gives: the same extents and the same file, byte for byte, whether the texts
// are held as their points or as copies.
TEST(Exploded_Texts_Threads, TextsLaidOutOnSeveralThreadsGiveWhatOneThreadGives)
{
    auto written = [](std::size_t held_points, unsigned helpers, Qe_Rect& extents) {
        MB_Operation held;
        EXPECT_TRUE(held.create_drawing("held"));
        fill_with_many_texts(*held.drawing());
        Exploded_Texts exploded(held_points);
        exploded.layout_helpers(helpers, helpers);
        EXPECT_EQ(explode_texts(&held, exploded), 400);
        EXPECT_EQ(exploded.holds_copies(), held_points == 0);
        EXPECT_TRUE(exploded.extents(extents));
        held.drawing()->trailing_entities(&exploded);
        std::string dxf = dxf_of(*held.drawing());
        held.drawing()->trailing_entities(nullptr);
        return dxf;
    };
    for (const std::size_t held_points : {std::size_t{0}, Exploded_Texts::k_held_points}) {
        Qe_Rect one_extents;
        const std::string one = written(held_points, 0, one_extents);
        EXPECT_NE(one.find("HATCH"), std::string::npos);
        for (const unsigned helpers : {1u, 3u, 8u}) {
            Qe_Rect extents;
            EXPECT_TRUE(written(held_points, helpers, extents) == one)
                << "written otherwise on " << helpers << " helpers, held points " << held_points;
            EXPECT_TRUE(same_point(extents.lt(), one_extents.lt()) && same_point(extents.rb(), one_extents.rb()));
        }
    }
}

// Texts laid out ahead of a reader and then asked for into a list give the list what a list
// alone would have been given of them: the same entities, point for point.
TEST(Exploded_Texts_Threads, AListAfterAReaderIsGivenWhatAListAloneIs)
{
    // Each listed entity as the DXF writes it, text by text from the first listed.
    auto listed = [](std::size_t read_first) {
        // Made first: the helpers read the active operation's settings as they lay out.
        MB_Operation into;
        EXPECT_TRUE(into.create_drawing("into"));
        MB_Operation held;
        EXPECT_TRUE(held.create_drawing("held"));
        fill_with_many_texts(*held.drawing());
        Exploded_Texts exploded(0);
        exploded.layout_helpers(1, 1);
        EXPECT_EQ(explode_texts(&held, exploded), 400);
        Holding_Reader reader(exploded);
        for (std::size_t k = 0; k < read_first; ++k) EXPECT_TRUE(exploded.next(reader));
        MB_Object_List& list = into.drawing()->object_list();
        for (std::size_t k = 0; exploded.next(list); ++k)
            if (k + read_first < 150) list.kill_all();
        for (MB_Object* o = list.get_head(); o; o = o->next()) static_cast<MB_Drawable*>(o)->build_draw();
        return dxf_of(*into.drawing());
    };
    const std::string alone = listed(0);
    EXPECT_NE(alone.find("HATCH"), std::string::npos);
    EXPECT_TRUE(listed(150) == alone) << "a list after a reader is given otherwise";
}
