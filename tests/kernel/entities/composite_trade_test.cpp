// Trades of state (swap_state) for the kinds that hold other objects or owned resources:
// block arrays, dimensions with their styles and bound references, groups (members traded in
// place, or no trade at all), images (raster with its budget hold, metafile) and blocks.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/metafile_bytes.h"
#include "common/ximage_bytes.h"
#include "geometry/transform.h"
#include "kernel/database/block.h"
#include "kernel/entities/circle.h"
#include "kernel/entities/dim_style.h"
#include "kernel/entities/dimension.h"
#include "kernel/entities/entity_fixture.h"
#include "kernel/entities/group.h"
#include "kernel/entities/image.h"
#include "kernel/entities/insert.h"
#include "kernel/entity_base/line.h"
#include "kernel/stream/allocation_watch.h"
#include "kernel/text/text_style.h"
#include "kernel/trade_check.h"
#include "platform/handles.h"

using namespace entity_test;

namespace {

std::ostream& operator<<(std::ostream& s, const Qe_Pt& p)
{
    return s << p.x() << ',' << p.y() << ',' << p.z() << ';';
}

const char* text(const MB_String& s)
{
    return s.ascii() ? s.ascii() : "";
}

// The drawable part a copy carries, as far as it shows without making anything; host values
// only where asked (copy_to leaves a group member's own).
void put_drawable(std::ostream& s, MB_Drawable& d, bool host)
{
    s << d.id() << ';' << d.owner() << ';' << d.general().color() << ';' << d.general().layer() << ';';
    if (host) s << d.user_id() << ';' << d.real_val() << ';';
}

void put_dimension(std::ostream& s, MB_Dimension& d)
{
    s << d.definition_pt() << d.text_mid() << d.insert_pt() << d.dim_pt2() << d.dim_pt3() << d.dim_pt4()
      << d.arcdef_pt();
    s << int(d.flag()) << ';' << d.measurement() << ';' << d.text_angle() << ';' << d.real_val() << ';';
    s << text(d.dim_text()) << ';' << text(d.pseundo_blk()) << ';' << text(d.dimstyle_name()) << ';';
    MB_Dim_Style& st = d.dim_style();
    s << text(st.name()) << ';';
    for (int i = 0; i < MB_Dim_Style::k_color_count; ++i) s << st.color()[i] << ',';
    for (int i = 0; i < MB_Dim_Style::k_int_count; ++i) s << st.int_val()[i] << ',';
    for (int i = 0; i < MB_Dim_Style::k_real_count; ++i) s << st.real_val()[i] << ',';
    s << st.text_style().height() << ';';
    if (MB_Insert* r = d.insert()) s << "bound " << text(r->block()->name()) << ';' << r->point();
}

void put_minsert(std::ostream& s, MB_Minsert& m)
{
    s << (m.block() ? text(m.block()->name()) : "") << ';' << m.point() << m.angle() << ';';
    for (int i = 0; i < 3; ++i) s << m.scale()[i] << ',';
    s << m.columns() << 'x' << m.rows() << ';' << m.column_spacing() << ',' << m.row_spacing() << ';';
    for (const Qe_Pt& p : m.cell_points()) s << p;
    for (const Qe_Tran& t : m.cell_transforms()) s << Qe_Pt(1, 2, 3) * t;
}

// What an object shows: the record for kinds that write one, the fields for the others (a
// dimension's record is its built picture, which a trade leaves with each object).
std::string shown(MB_Object& o, bool host = true)
{
    std::ostringstream s;
    s.precision(17);
    if (auto* g = dynamic_cast<MB_Group*>(&o)) {
        s << "group " << g->name() << ';' << g->base_pt();
        put_drawable(s, *g, host);
        for (Qe_Void_Node* n = g->object_list().head(); n; n = n->next())
            s << '[' << shown(*static_cast<MB_Drawable*>(n->entity()), false) << ']';
    } else if (auto* d = dynamic_cast<MB_Dimension*>(&o)) {
        put_drawable(s, *d, host);
        put_dimension(s, *d);
    } else if (auto* m = dynamic_cast<MB_Minsert*>(&o)) {
        put_drawable(s, *m, host);
        put_minsert(s, *m);
    } else {
        s << to_hex(record_bytes(o));
    }
    return s.str();
}

std::unique_ptr<MB_Drawable> clone(MB_Drawable& e)
{
    MB_Object* made = nullptr;
    EXPECT_TRUE(e.copy_to(made));
    return std::unique_ptr<MB_Drawable>(static_cast<MB_Drawable*>(made));
}

MB_Block* named_block(MB_Drawing& drawing, const char* name, const Qe_Pt& base)
{
    auto* b = new MB_Block(base, MB_String(name), MB_String("made here"));
    b->object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(4, 1, 0)));
    drawing.block_list().add_tail(b);
    return b;
}

std::unique_ptr<MB_Dimension> dimension(unsigned char kind, const Qe_Pt& p2, const Qe_Pt& p3, const Qe_Pt& d)
{
    auto dim = std::make_unique<MB_Dimension>();
    dim->flag(kind);
    dim->dim_pt2(p2);
    dim->dim_pt3(p3);
    dim->dim_pt4(p3 + Qe_Vec(1, 1, 0));
    dim->definition_pt(d);
    dim->text_mid(d + Qe_Vec(0, 1, 0));
    dim->measurement(5.0);
    return dim;
}

MB_Line* line(double x)
{
    return new MB_Line(Qe_Pt(x, 0, 0), Qe_Pt(x + 1, 2, 0));
}

MB_Image* raster_image(int w, int h)
{
    auto* raster = new CxImage;
    (void)raster->Create(w, h, 24);
    raster->SetPixelColor(0, 0, RGBQUAD{10, 200, 30, 0});
    return new MB_Image(raster);
}

// Arrays, and dimensions of several kinds with their styles, strings and bound references
// (bound to unbound, one kind to another).
TEST(Composite_Trade, ArraysAndDimensionsTradeWhole)
{
    Op_Fixture f;
    MB_Block* door = named_block(*f.drawing, "door", Qe_Pt(1, 1, 0));
    MB_Block* gate = named_block(*f.drawing, "gate", Qe_Pt(0, 2, 0));
    struct Case {
        const char* name;
        std::function<std::unique_ptr<MB_Drawable>()> a, b;
    };
    const std::vector<Case> cases = {
        {"array",
         [&] {
             auto m = std::make_unique<MB_Minsert>(Qe_Pt(2, 3, 0), 0.3, 1, 2, 1, 2, 5.0, 3, 4.0);
             m->block(door);
             return m;
         },
         [&] {
             auto m = std::make_unique<MB_Minsert>(Qe_Pt(-1, 0, 0), 0.0, -1, 1, 2, 4, 1.5, 1, 0.0);
             m->block(gate);
             m->general().color(0x0000FF);
             return m;
         }},
        {"bound linear against aligned",
         [&] {
             auto d = dimension(MB_Dimension::Linear, Qe_Pt(0, 0, 0), Qe_Pt(10, 0, 0), Qe_Pt(5, 3, 0));
             d->dim_text("<> mm");
             d->dimstyle_name() = "ISO";
             d->dim_style().name("ISO");
             d->dim_style().color()[2] = 77;
             d->dim_style().int_val()[4] = 9;
             d->dim_style().text_style().height(3.5);
             d->real_val(1.25);
             d->block_name("door", *f.drawing);
             return d;
         },
         [&] {
             auto d = dimension(MB_Dimension::Aligned, Qe_Pt(1, 1, 0), Qe_Pt(4, 5, 0), Qe_Pt(0, 6, 0));
             d->text_angle(0.5);
             d->dim_style().real_val()[1] = 0.75;
             d->pseundo_blk("*D7");
             return d;
         }},
        {"angular against radius",
         [&] {
             auto d = dimension(MB_Dimension::Angular, Qe_Pt(0, 0, 0), Qe_Pt(3, 0, 0), Qe_Pt(0, 3, 0));
             d->arcdef_pt(Qe_Pt(2, 2, 0));
             return d;
         },
         [&] {
             auto d = dimension(MB_Dimension::Radius, Qe_Pt(), Qe_Pt(), Qe_Pt(4, 4, 0));
             d->block_name("gate", *f.drawing);
             d->general().color(0x00FF00);
             return d;
         }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<MB_Drawable> a = c.a(), b = c.b();
        trade_check::expect_trade(*a, *b, [](MB_Object& o) { return shown(o); }, c.name);
    }
    // An array and a plain reference are not of one class.
    auto array = cases[0].a();
    MB_Insert plain(Qe_Pt(), 0, 1, 1, 1);
    EXPECT_FALSE(array->swap_state(plain));
    EXPECT_FALSE(plain.swap_state(*array));
}

// A dimension style, a table entry, trades what its assignment copies (its name too), and
// keeps its place in its list.
TEST(Composite_Trade, DimensionStylesTradeByValue)
{
    auto shown_style = [](MB_Object& o) {
        auto& st = static_cast<MB_Dim_Style&>(o);
        return to_hex(record_bytes(st)) + "|" + std::to_string(st.text_style().height());
    };
    MB_Object_List list;
    auto* a = new MB_Dim_Style;
    a->name("ISO");
    a->text_style().height(2.5);
    auto* b = new MB_Dim_Style;
    b->name("ANSI-25");
    b->color()[1] = 0x00FF00;
    b->int_val()[12] = 3;
    b->real_val()[7] = 0.625;
    b->text_style().height(4.0);
    list.add_tail(a);
    list.add_tail(b);
    trade_check::expect_trade(*a, *b, shown_style, "two styles");
    a->prepare_swap(*b);
    ASSERT_TRUE(a->swap_state(*b));
    EXPECT_STREQ(a->char_name(), "ANSI-25");
    EXPECT_EQ(list.get_head(), a);
    EXPECT_EQ(a->next(), b);
    EXPECT_EQ(b->prev(), a);
    EXPECT_EQ(b->next(), nullptr);
    list.kill_all();
}

// A group of several kinds with a subgroup: every member trades in place (the objects the
// group holds stay the same ones), each keeping its own host values, as copy_to leaves them.
TEST(Composite_Trade, GroupsTradeTheirMembersInPlace)
{
    Op_Fixture f;
    MB_Block* door = named_block(*f.drawing, "door", Qe_Pt(1, 1, 0));
    auto make = [&] {
        auto g = std::make_unique<MB_Group>();
        g->name("kit");
        g->object_list().add(line(0));
        auto* ref = new MB_Insert(Qe_Pt(5, 5, 0), 0.2, 1, 1, 1);
        ref->block(door);
        g->object_list().add(ref);
        g->object_list().add(raster_image(3, 2));
        g->object_list().add(dimension(MB_Dimension::Linear, Qe_Pt(), Qe_Pt(6, 0, 0), Qe_Pt(3, 2, 0)).release());
        auto* sub = new MB_Group;
        sub->name("inner");
        sub->object_list().add(line(10));
        g->object_list().add(sub);
        return g;
    };
    std::unique_ptr<MB_Group> a = make();
    std::unique_ptr<MB_Drawable> copy = clone(*a);
    auto& b = static_cast<MB_Group&>(*copy);
    b.name("kit moved");
    b.base_pt(Qe_Pt(1, 2, 3));
    b.general().color(0x00FFFF);
    const Qe_Tran move = translate_transf(Qe_Vec(3, -2, 0)) * rotate_transf(0.5, Qe_Vec(0, 0, 1));
    b.translate(move, 0);
    auto& b_dim = *static_cast<MB_Dimension*>(b.object_list().head()->next()->next()->next()->entity());
    b_dim.dim_text("moved");
    b_dim.dim_style().color()[0] = 5;
    std::vector<void*> held;
    for (Qe_Void_Node* n = a->object_list().head(); n; n = n->next()) held.push_back(n->entity());

    trade_check::expect_trade(*a, b, [](MB_Object& o) { return shown(o); }, "group of several kinds");
    std::size_t i = 0;
    for (Qe_Void_Node* n = a->object_list().head(); n; n = n->next(), ++i) EXPECT_EQ(n->entity(), held.at(i));

    // Host values of a member stay with it; the groups' own trade.
    auto* first = static_cast<MB_Drawable*>(a->object_list().head()->entity());
    first->user_id(42);
    a->user_id(7);
    a->prepare_swap(b);
    ASSERT_TRUE(a->swap_state(b));
    EXPECT_EQ(first->user_id(), 42u);
    EXPECT_EQ(static_cast<MB_Drawable*>(b.object_list().head()->entity())->user_id(), 0u);
    EXPECT_EQ(a->user_id(), 0u);
    EXPECT_EQ(b.user_id(), 7u);
    EXPECT_STREQ(a->name(), "kit moved");
}

// Members that do not pair off (another count, another class at one place), or a pair that
// cannot trade, leave both groups as they were: the replay copies instead.
TEST(Composite_Trade, GroupsWhoseMembersDoNotPairOffDoNotTrade)
{
    auto group = [](std::vector<MB_Drawable*> members) {
        auto g = std::make_unique<MB_Group>();
        g->name("g");
        for (MB_Drawable* m : members) g->object_list().add(m);
        return g;
    };
    struct Case {
        const char* name;
        std::unique_ptr<MB_Group> a, b;
        bool prepare;
    };
    MB_Line* with_host = line(3);
    with_host->user_id(9);
    Case cases[] = {
        {"fewer members", group({line(0), line(1)}), group({line(5)}), true},
        {"more members", group({line(0)}), group({line(5), line(6)}), true},
        {"another class", group({line(0), raster_image(2, 2)}), group({line(5), new MB_Circle(Qe_Pt(), 1)}), true},
        {"a subgroup unlike", group({group({line(0)}).release()}), group({group({line(1), line(2)}).release()}), true},
        // Not made ready: the second pair cannot trade, so the first, traded, trades back.
        {"a pair not made ready", group({line(0), line(1)}), group({line(5), with_host}), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.b->name("other");
        const std::string was_a = shown(*c.a), was_b = shown(*c.b);
        if (c.prepare) c.a->prepare_swap(*c.b);
        bool traded = true;
        {
            Allocation_Failure none(1, true);
            traded = c.a->swap_state(*c.b);
        }
        EXPECT_FALSE(traded);
        EXPECT_EQ(shown(*c.a), was_a);
        EXPECT_EQ(shown(*c.b), was_b);
        EXPECT_EQ(with_host->user_id(), 9u);
    }
}

// Images trade their raster with the budget hold its pixels count in, their metafile and
// picture: the budget counts what is held throughout, and nothing is left counted or open
// once both are gone.
TEST(Composite_Trade, ImagesTradeTheirRasterBudgetAndMetafile)
{
    Op_Fixture f;
    const std::shared_ptr<MB_Pixel_Budget> budget = f.drawing->pixel_budget_ptr();
    const long objects = platform_gdi_object_count();
    {
        CxImage source;
        ASSERT_TRUE(source.Create(20, 14, 24));
        const std::vector<std::uint8_t> png = encoded_bytes(source, CXIMAGE_FORMAT_PNG);
        MB_Image decoded;
        ASSERT_EQ(decoded.decode_raster(png.data(), static_cast<unsigned long>(png.size()), CXIMAGE_FORMAT_PNG, budget),
                  CxImage::Decode_Result::decoded);
        decoded.center(Qe_Pt(3, 4, 0));
        decoded.set_filename("photo.png");
        ASSERT_EQ(budget->used(), 280);

        const metafile_bytes::Bytes emf = metafile_bytes::emf(3000, 2000);
        MB_Image drawn;
        drawn.set_winmeta_filebits(static_cast<unsigned>(emf.size()), emf.data(), nullptr, nullptr);
        ASSERT_NE(drawn.emf(), nullptr);
        drawn.width(30);
        drawn.alpha(128);

        trade_check::expect_trade(decoded, drawn, [](MB_Object& o) { return shown(o); }, "raster against metafile");
        std::unique_ptr<MB_Image> small(raster_image(2, 3));
        trade_check::expect_trade(decoded, *small, [](MB_Object& o) { return shown(o); }, "raster against raster");
        EXPECT_EQ(budget->used(), 280);

        decoded.prepare_swap(drawn);
        ASSERT_TRUE(decoded.swap_state(drawn));
        EXPECT_NE(decoded.emf(), nullptr);
        EXPECT_EQ(decoded.image(), nullptr);
        EXPECT_STREQ(drawn.get_filename(), "photo.png");
        EXPECT_EQ(budget->used(), 280);
        {
            // The image that took the raster holds its pixels: gone, it gives them back.
            MB_Image gone;
            ASSERT_TRUE(gone.swap_state(drawn));
            EXPECT_EQ(budget->used(), 280);
        }
        EXPECT_EQ(budget->used(), 0);
    }
    EXPECT_EQ(budget->used(), 0);
    EXPECT_EQ(platform_gdi_object_count(), objects);
}

// A block trades what an undo restores (name, description, base point and its transform);
// its members, objects with steps of their own, stay.
TEST(Composite_Trade, BlocksTradeWhatRestoreTakes)
{
    auto fields = [](MB_Block& b) {
        std::ostringstream s;
        s.precision(17);
        s << text(b.name()) << ';' << text(b.desc()) << ';' << b.base_pos() << Qe_Pt(1, 2, 3) * b.tran();
        return s.str();
    };
    auto members = [](MB_Block& b) {
        std::vector<MB_Object*> out;
        for (MB_Object* o = b.object_list().get_head(); o; o = o->next()) out.push_back(o);
        return out;
    };
    MB_Block a(Qe_Pt(1, 2, 0), MB_String("door"), MB_String("a door"));
    a.object_list().add_tail(line(0));
    MB_Block b(Qe_Pt(-4, 0, 1), MB_String("gate"), MB_String("a gate, wider"));
    b.object_list().add_tail(line(1));
    b.object_list().add_tail(line(2));
    MB_Object* made = nullptr;
    ASSERT_TRUE(a.copy_to(made));
    std::unique_ptr<MB_Block> expected(static_cast<MB_Block*>(made));
    expected->restore(b);
    const std::string want = fields(*expected), was_a = fields(a), was_b = fields(b);
    ASSERT_NE(want, was_a);
    const std::vector<MB_Object*> members_a = members(a), members_b = members(b);
    a.prepare_swap(b);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool traded = false;
        std::size_t failures = 0;
        {
            Allocation_Failure none(1, true);
            traded = a.swap_state(b);
            failures = allocation_failures();
        }
        ASSERT_TRUE(traded);
        EXPECT_EQ(failures, 0u);
        EXPECT_EQ(fields(a), round ? was_a : want);
        EXPECT_EQ(fields(b), round ? was_b : was_a);
        EXPECT_EQ(members(a), members_a);
        EXPECT_EQ(members(b), members_b);
    }
    MB_Line other(Qe_Pt(), Qe_Pt(1, 1, 0));
    EXPECT_FALSE(a.swap_state(other));
    EXPECT_FALSE(a.swap_state(a));
    EXPECT_EQ(fields(a), was_a);
}

}  // namespace
