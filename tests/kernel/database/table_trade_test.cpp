// Layers and line types trade their values (swap_state) whole, both ways and without
// allocating, patterns of any length included; an entry of a drawing's table renamed by a
// trade is found by its new name and no longer by its old one.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/database/drawing.h"
#include "kernel/database/layer.h"
#include "kernel/database/line_type.h"
#include "kernel/stream/stream_fixture.h"
#include "kernel/trade_check.h"

using stream_test::Bytes;
using stream_test::le_double;
using stream_test::le_long;

namespace {

Bytes layer_bytes(MB_Object& o)
{
    auto& l = static_cast<MB_Layer&>(o);
    const char* name = l.name().ascii();
    const MB_Line_Type* type = l.line_type();
    return std::string(name ? name : "") + "|" + le_long(l.name().length()) + le_long(l.id()) + le_long(l.flag()) +
           Bytes(reinterpret_cast<const char*>(&type), sizeof type) + le_long(l.width()) +
           le_long(static_cast<mb_long>(l.color()));
}

Bytes line_type_bytes(MB_Object& o)
{
    auto& t = static_cast<MB_Line_Type&>(o);
    Bytes b = std::string(t.name()) + "|" + t.desc() + "|" + le_long(t.index()) + le_double(t.pattern_length()) +
              le_double(t.scale()) + le_double(t.max_persize()) + le_long(t.linetype_loop().count());
    MB_Linetype_Node* head = t.linetype_loop().head();
    for (MB_Linetype_Node* e = head; e; e = e->next()) {
        b += le_double(e->val()) + le_double(e->scale()) + le_double(e->rotang()) + le_double(e->xoffset()) +
             le_double(e->yoffset()) + le_long(e->shape_flag()) + le_double(e->complexshapecode());
        if (e->next() == head) break;
    }
    return b;
}

MB_Line_Type* line_type(const char* dec, const char* pattern)
{
    auto* t = new MB_Line_Type;
    t->init_dec(dec);
    if (pattern) t->init_data(pattern);
    return t;
}

TEST(Table_Trade, EntriesTradeWholeWithoutAllocating)
{
    MB_Line_Type dashed;
    struct Case {
        const char* name;
        std::function<MB_Object*()> a, b;
        trade_check::Bytes_Of bytes_of;
    };
    const Case cases[] = {
        {"layers",
         [] { return new MB_Layer(MB_String("walls")); },
         [&] {
             auto* l = new MB_Layer(MB_String("doors and windows"));
             l->visibility(true);
             l->lock(true);
             l->line_type(&dashed);
             l->width(3);
             l->color(0x00FF00);
             return l;
         },
         layer_bytes},
        {"line types, two elements against four",
         [] { return line_type("DASHED,__ __ __", "A,.5,-.25"); },
         [] {
             MB_Line_Type* t = line_type("GAS,--GAS--", "A,.5,-.2,[ZZ,STYLE1,S=.1,R=0.0,X=-0.1,Y=-.05],-.25");
             t->index(7);
             t->scale(2.0);
             t->max_persize(50.0);
             return t;
         },
         line_type_bytes},
        {"a line type without a pattern against one element",
         [] { return line_type("CONTINUOUS,Solid line", nullptr); },
         [] { return line_type("DOT,. . .", "A,0"); }, line_type_bytes},
    };
    for (const Case& c : cases) {
        std::unique_ptr<MB_Object> a(c.a()), b(c.b());
        trade_check::expect_trade(*a, *b, c.bytes_of, c.name);
    }
    // Entries of two classes do not trade.
    MB_Layer layer;
    MB_Line_Type type;
    EXPECT_FALSE(layer.swap_state(type));
    EXPECT_FALSE(type.swap_state(layer));
}

// An undo puts a kept entry back into the table's live one by a trade: lookups by name follow,
// also where the entry's new name is another entry's, and the renamed one comes first.
TEST(Table_Trade, ATradedEntryIsFoundByItsNewName)
{
    MB_Drawing d;
    auto* walls = new MB_Layer(MB_String("walls"));
    auto* doors = new MB_Layer(MB_String("doors"));
    d.layer_list().add_tail(walls);
    d.layer_list().add_tail(doors);
    ASSERT_EQ(d.find_layer("walls"), walls);
    ASSERT_EQ(d.find_layer("doors"), doors);
    MB_Object* made = nullptr;
    ASSERT_TRUE(walls->copy_to(made));
    std::unique_ptr<MB_Layer> staged(static_cast<MB_Layer*>(made));
    staged->name() = "Doors";
    ASSERT_TRUE(walls->swap_state(*staged));
    EXPECT_EQ(d.find_layer("doors"), walls);
    EXPECT_EQ(d.find_layer("walls"), nullptr);
    EXPECT_EQ(d.find_layer_exact(MB_String("Doors")), walls);
    // The name the table watches is still the live entry's.
    EXPECT_TRUE(walls->name().watched());
    EXPECT_FALSE(staged->name().watched());
    // Traded back, the layer is found by its old name again.
    ASSERT_TRUE(walls->swap_state(*staged));
    EXPECT_EQ(d.find_layer("walls"), walls);
    EXPECT_EQ(d.find_layer("doors"), doors);

    MB_Line_Type* dashed = line_type("DASHED,__ __", "A,.5,-.25");
    d.line_type_list().add_tail(dashed);
    // Made before the lookup: setting its name counts as a change of a name an index holds.
    std::unique_ptr<MB_Line_Type> hidden(line_type("HIDDEN,_ _ _", "A,.25,-.125"));
    ASSERT_EQ(d.find_line_type("dashed", nullptr), dashed);
    ASSERT_TRUE(dashed->swap_state(*hidden));
    EXPECT_EQ(d.find_line_type("hidden", nullptr), dashed);
    EXPECT_EQ(d.find_line_type("dashed", nullptr), nullptr);
}

}  // namespace
