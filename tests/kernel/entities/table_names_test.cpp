// Drawings whose tables carry hostile names: names that differ only in case or not at all,
// names that start with a NUL byte, CJK names, names of a thousand characters. Seeded random
// drawings of every stored entity kind are renamed in place between steps, each step's name
// lookups are checked against a walk of the table, and every drawing is saved, loaded and
// saved again: the two saves are byte for byte the same, and the drawing read back holds
// each entity as it was (kind, geometry, colour, ids, its layer with that layer's colour and
// state, its block) and each table entry under a name the file could carry.
//
// TABLE_NAMES_DRAWINGS sets how many drawings the sweep makes (a few hundred by default; many
// more make it a soak run).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/database/block.h"
#include "kernel/database/drawing.h"
#include "kernel/database/layer.h"
#include "kernel/entities/all_kinds.h"
#include "kernel/entities/dim_style.h"
#include "kernel/entities/entity_fixture.h"
#include "kernel/entities/insert.h"
#include "kernel/stream/file_io.h"
#include "kernel/text/text_style.h"

using namespace entity_test;

namespace {

// The 8-bit text a name is written as (up to a NUL; 16-bit text in the ANSI code page).
std::string carried(const MB_String& name)
{
    std::unique_ptr<char[]> holder;
    const char* t = nullptr;
    int n = 0;
    if (name.stream_text(holder, t, n) != 0 || n <= 0) return {};
    return std::string(t, static_cast<std::size_t>(n));
}

bool same_ignoring_case(const char* a, const char* b)
{
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (;; ++a, ++b) {
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
        if (!*a) return true;
    }
}

// The oracle of a lookup: the first entry in list order named so (ignoring ASCII case, or
// exactly), by a walk.
template <class T>
T* walk_find(MB_Object_List& list, const char* name)
{
    if (!name) return nullptr;
    for (MB_Object* o = list.get_head(); o; o = o->next()) {
        const char* own = static_cast<T*>(o)->name().ascii();
        if (own && same_ignoring_case(own, name)) return static_cast<T*>(o);
    }
    return nullptr;
}

template <class T>
T* walk_find_exact(MB_Object_List& list, const MB_String& name)
{
    for (MB_Object* o = list.get_head(); o; o = o->next())
        if (static_cast<T*>(o)->name() == name) return static_cast<T*>(o);
    return nullptr;
}

// Hostile names, drawn from a few families so that clashes are frequent.
class Names {
public:
    explicit Names(std::mt19937& rng) : m_rng(rng) {}

    MB_String next()
    {
        switch (pick(9)) {
            case 0:
            case 1: {
                // A short word in a random case: clashes ignoring case, now and then equal.
                static const char* const words[] = {"walls", "doors", "a", "x_2", "noname", "layer0"};
                std::string w = words[pick(6)];
                for (char& c : w)
                    if (pick(2)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return MB_String(w.c_str());
            }
            case 2:
                // Exactly a name given before.
                if (!m_given.empty()) return m_given[pick(static_cast<int>(m_given.size()))];
                return MB_String("walls");
            case 3: {
                // A NUL first, text after it.
                const char bytes[] = {'\0', 'h', 'i', 'd'};
                return MB_String(1 + pick(3), bytes);
            }
            case 4: {
                // CJK: 16-bit text, and the same characters as GBK bytes.
                static const char16_t* const wide[] = {u"墙体", u"门窗", u"墙体_2"};
                if (pick(2)) return MB_String(wide[pick(3)]);
                return MB_String("\xC7\xBD\xCC\xE5");  // 墙体 in GBK
            }
            case 5: {
                // Long: about the limits of fixed fields, and far past them.
                static const int lengths[] = {255, 256, 259, 260, 300, 1000};
                const int n = lengths[pick(6)];
                std::string s(static_cast<std::size_t>(n), 'q');
                for (char& c : s) c = static_cast<char>('a' + pick(3));
                if (pick(2)) s[0] = 'Q';
                return MB_String(s.c_str());
            }
            case 6:
                // Empty.
                return MB_String();
            case 7:
                // Spaces, punctuation, the suffix the writer uses.
                return MB_String(pick(2) ? " walls _3 " : "a,b;c|*?");
            default: {
                std::string s = "n" + std::to_string(pick(40));
                return MB_String(s.c_str());
            }
        }
    }

    MB_String remember(MB_String name)
    {
        m_given.push_back(name);
        return name;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    std::mt19937& m_rng;
    std::vector<MB_String> m_given;
};

// Coordinates that the stream carries exactly: small multiples of an eighth.
double grid(Names& names, int span)
{
    return (names.pick(16 * span) - 8 * span) / 8.0;
}

MB_Block* add_block(MB_Drawing& d, Names& names, const std::vector<MB_Block*>& before)
{
    auto* b = new MB_Block(Qe_Pt(grid(names, 4), grid(names, 4), 0), names.remember(names.next()),
                           MB_String("blk"));
    const int members = 1 + names.pick(3);
    for (int i = 0; i < members; ++i)
        b->object_list().add_tail(
            new MB_Line(Qe_Pt(grid(names, 8), grid(names, 8), 0), Qe_Pt(grid(names, 8), grid(names, 8), 0)));
    // A reference to a block made before: nested definitions.
    if (!before.empty() && names.pick(2)) {
        auto* ins = new MB_Insert(Qe_Pt(grid(names, 4), grid(names, 4), 0), 0.0, 1.0, 1.0, 1.0);
        ins->block(before[static_cast<std::size_t>(names.pick(static_cast<int>(before.size())))]);
        b->object_list().add_tail(ins);
    }
    b->build_draw();
    // Anywhere in the list: a block may stand before one it refers to.
    d.block_list().insert(b, names.pick(static_cast<int>(d.block_list().count()) + 1));
    return b;
}

// A drawing of every stored kind, its entities on random layers in random colours,
// references to random blocks, hatches of randomly named patterns.
void make_drawing(MB_Drawing& d, Names& names)
{
    std::vector<MB_Layer*> layers;
    const int layer_count = 1 + names.pick(6);
    for (int i = 0; i < layer_count; ++i) {
        auto* l = new MB_Layer(names.remember(names.next()));
        l->color(static_cast<mb_ulong>(0x10000 * names.pick(256) + 0x100 * names.pick(256) + names.pick(256)));
        l->visibility(names.pick(4) != 0);
        l->freeze(names.pick(5) == 0);
        l->lock(names.pick(3) == 0);
        l->width(static_cast<mb_ushort>(names.pick(30)));
        d.layer_list().add_tail(l);
        layers.push_back(l);
    }
    const int style_count = names.pick(3);
    for (int i = 0; i < style_count; ++i) {
        auto* s = new MB_Text_Style;
        s->name() = names.remember(names.next());
        d.text_style_list().add_tail(s);
    }
    const int dim_count = names.pick(3);
    for (int i = 0; i < dim_count; ++i) {
        auto* s = new MB_Dim_Style;
        s->name() = names.remember(names.next());
        d.dim_style_list().add_tail(s);
    }
    std::vector<MB_Block*> blocks;
    const int block_count = names.pick(4);
    for (int i = 0; i < block_count; ++i) blocks.push_back(add_block(d, names, blocks));

    const std::vector<all_kinds::Kind> kinds = all_kinds::kinds();
    const int entity_count = 4 + names.pick(16);
    for (int i = 0; i < entity_count; ++i) {
        const all_kinds::Kind& k = kinds[static_cast<std::size_t>(names.pick(static_cast<int>(kinds.size())))];
        MB_Drawable* e = k.make(d);
        if (auto* ins = dynamic_cast<MB_Insert*>(e); ins && !blocks.empty())
            ins->block(blocks[static_cast<std::size_t>(names.pick(static_cast<int>(blocks.size())))]);
        if (auto* h = dynamic_cast<MB_Hatch*>(e)) h->get_hatchtype()->name(names.next());
        e->translate(translate_transf(Qe_Vec(grid(names, 16), grid(names, 16), 0)), 0);
        e->general().layer(names.pick(6) ? layers[static_cast<std::size_t>(names.pick(layer_count))] : nullptr);
        e->general().color(names.pick(1 << 24));
        d.add_object(e);
    }
    // A reference made above may have found the kinds' own block: the drawing's blocks.
    (void)d.build_draw();
}

// Renames a few table entries in place, checking every lookup against a walk right after.
void rename_in_place(MB_Drawing& d, Names& names)
{
    const int renames = 1 + names.pick(4);
    for (int i = 0; i < renames; ++i) {
        MB_Object_List* lists[] = {&d.layer_list(), &d.block_list(), &d.text_style_list()};
        MB_Object_List& list = *lists[names.pick(3)];
        const long n = list.count();
        if (n == 0) continue;
        MB_Object* o = list.get(names.pick(static_cast<int>(n)));
        const MB_String to = names.remember(names.next());
        if (auto* l = dynamic_cast<MB_Layer*>(o)) l->name() = to;
        if (auto* b = dynamic_cast<MB_Block*>(o)) b->name() = to;
        if (auto* s = dynamic_cast<MB_Text_Style*>(o)) s->name() = to;
    }
}

// Every name of the tables, and a few more, looked up as the drawing does and by a walk.
void expect_lookups_right(MB_Drawing& d, Names& names)
{
    std::vector<MB_String> asked;
    for (MB_Object* o = d.layer_list().get_head(); o; o = o->next()) asked.push_back(static_cast<MB_Layer*>(o)->name());
    for (MB_Object* o = d.block_list().get_head(); o; o = o->next()) asked.push_back(static_cast<MB_Block*>(o)->name());
    for (MB_Object* o = d.text_style_list().get_head(); o; o = o->next())
        asked.push_back(static_cast<MB_Text_Style*>(o)->name());
    for (int i = 0; i < 4; ++i) asked.push_back(names.next());
    // Each lookup twice: the second may be answered from what the first found.
    for (int round = 0; round < 2; ++round)
        for (const MB_String& name : asked) {
            const char* text = name.ascii();
            SCOPED_TRACE(text ? std::string(text).substr(0, 40) : std::string("<not 8-bit>"));
            EXPECT_EQ(d.find_layer(text), walk_find<MB_Layer>(d.layer_list(), text));
            EXPECT_EQ(d.find_block(text), walk_find<MB_Block>(d.block_list(), text));
            if (!text || !same_ignoring_case(text, "DEFAULT_STYLE")) {
                EXPECT_EQ(d.find_text_style(text), walk_find<MB_Text_Style>(d.text_style_list(), text));
            }
            EXPECT_EQ(d.find_layer_exact(name), walk_find_exact<MB_Layer>(d.layer_list(), name));
            EXPECT_EQ(d.find_block_exact(name), walk_find_exact<MB_Block>(d.block_list(), name));
        }
}

Bytes save(MB_Drawing& d)
{
    stream_test::Temp_File f;
    MB_File_IO io;
    io.drawing(&d);
    io.heuristics().set_allow_binary_data(true);
    EXPECT_TRUE(io.save_jxb(f.path()));
    return f.contents();
}

bool load(MB_Drawing& d, const Bytes& bytes)
{
    stream_test::Temp_File f;
    f.contents(bytes);
    MB_File_IO io;
    io.drawing(&d);
    const bool ok = io.load_jxb(f.path());
    return ok && d.build_draw();
}

// Whether a name read back is the name written: the same text, or the text with a suffix
// _2, _3, ... that kept it apart from an entry before it; an entry without text gets a
// name of its own.
bool carried_as(const MB_String& read, const MB_String& written)
{
    const std::string r = carried(read), w = carried(written);
    if (w.empty()) return !r.empty();
    if (r == w) return true;
    if (r.size() < w.size() + 2 || r.compare(0, w.size(), w) != 0 || r[w.size()] != '_') return false;
    return r.find_first_not_of("0123456789", w.size() + 1) == std::string::npos;
}

template <class T>
std::vector<T*> entries(MB_Object_List& list)
{
    std::vector<T*> out;
    for (MB_Object* o = list.get_head(); o; o = o->next()) out.push_back(static_cast<T*>(o));
    return out;
}

int index_of(const std::vector<MB_Layer*>& layers, const MB_Layer* l)
{
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i] == l) return static_cast<int>(i);
    return -1;
}

// The entities a save writes, in order: a group is written as its members.
void add_stored(MB_Drawable& e, std::vector<MB_Drawable*>& out)
{
    if (auto* g = dynamic_cast<MB_Group*>(&e)) {
        for (Qe_Void_Node* n = g->object_list().head(); n; n = n->next())
            add_stored(*static_cast<MB_Drawable*>(n->entity()), out);
        return;
    }
    out.push_back(&e);
}

std::vector<MB_Drawable*> stored_entities(MB_Object_List& list)
{
    std::vector<MB_Drawable*> out;
    for (MB_Object* o = list.get_head(); o; o = o->next()) add_stored(*static_cast<MB_Drawable*>(o), out);
    return out;
}

// The entity's record without its layer and with its block swapped for a stand-in: what
// the comparison of tables by name leaves out.
Bytes own_record(MB_Drawable& e, MB_Block& stand_in)
{
    MB_Layer* layer = e.general().layer();
    e.general().layer(nullptr);
    auto* ins = dynamic_cast<MB_Insert*>(&e);
    MB_Block* block = ins ? ins->block() : nullptr;
    if (ins) ins->block(&stand_in);
    Bytes bytes = record_bytes(e);
    if (ins) ins->block(block);
    e.general().layer(layer);
    return bytes;
}

// The drawing read back against the one written, entity by entity and table by table.
void expect_same_drawing(MB_Drawing& written, MB_Drawing& read)
{
    const auto layers0 = entries<MB_Layer>(written.layer_list());
    const auto layers1 = entries<MB_Layer>(read.layer_list());
    ASSERT_EQ(layers1.size(), layers0.size());
    for (std::size_t i = 0; i < layers0.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        EXPECT_TRUE(carried_as(layers1[i]->name(), layers0[i]->name())) << carried(layers1[i]->name());
        EXPECT_EQ(layers1[i]->color(), layers0[i]->color());
        EXPECT_EQ(layers1[i]->flag(), layers0[i]->flag());
        EXPECT_EQ(layers1[i]->width(), layers0[i]->width());
        EXPECT_EQ(layers1[i]->id(), layers0[i]->id());
    }
    // Names read back tell the layers apart, as they tell apart the blocks.
    for (std::size_t i = 0; i < layers1.size(); ++i)
        EXPECT_EQ(read.find_layer(layers1[i]->name().ascii()), layers1[i]) << carried(layers1[i]->name());
    const auto styles0 = entries<MB_Text_Style>(written.text_style_list());
    const auto styles1 = entries<MB_Text_Style>(read.text_style_list());
    ASSERT_EQ(styles1.size(), styles0.size());
    for (std::size_t i = 0; i < styles0.size(); ++i) EXPECT_EQ(carried(styles1[i]->name()), carried(styles0[i]->name()));
    const auto dims0 = entries<MB_Dim_Style>(written.dim_style_list());
    const auto dims1 = entries<MB_Dim_Style>(read.dim_style_list());
    ASSERT_EQ(dims1.size(), dims0.size());
    for (std::size_t i = 0; i < dims0.size(); ++i) EXPECT_EQ(carried(dims1[i]->name()), carried(dims0[i]->name()));

    // Blocks with members are written.
    long blocks0 = 0;
    for (MB_Block* b : entries<MB_Block>(written.block_list())) blocks0 += b->object_list().is_empty() ? 0 : 1;
    ASSERT_EQ(read.block_list().count(), blocks0);

    MB_Block stand_in(Qe_Pt(0, 0, 0), MB_String("stand-in"), MB_String());
    std::map<MB_Block*, MB_Block*> bound;  // written block -> block read back
    std::map<MB_Block*, MB_Block*> bound_back;
    const std::vector<MB_Drawable*> stored = stored_entities(written.object_list());
    MB_Object* o1 = read.object_list().get_head();
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE("entity " + std::to_string(i));
        ASSERT_NE(o1, nullptr);
        MB_Drawable& e0 = *stored[i];
        auto& e1 = *static_cast<MB_Drawable*>(o1);
        ASSERT_EQ(o1->object_id(), e0.object_id() == MB_Object::ID_RAY ? MB_Object::ID_LINE : e0.object_id());
        EXPECT_EQ(e1.general().color(), e0.general().color());
        EXPECT_EQ(index_of(layers1, e1.general().layer()), index_of(layers0, e0.general().layer()));
        if (auto* ins0 = dynamic_cast<MB_Insert*>(&e0)) {
            auto* ins1 = static_cast<MB_Insert*>(&e1);
            ASSERT_NE(ins1->block(), nullptr);
            EXPECT_TRUE(carried_as(ins1->block()->name(), ins0->block()->name())) << carried(ins1->block()->name());
            EXPECT_EQ(ins1->block()->object_list().count(), ins0->block()->object_list().count());
            // One block each way: two blocks are not read back as one, nor one as two.
            EXPECT_EQ(bound.emplace(ins0->block(), ins1->block()).first->second, ins1->block());
            EXPECT_EQ(bound_back.emplace(ins1->block(), ins0->block()).first->second, ins0->block());
        }
        EXPECT_EQ(to_hex(own_record(e1, stand_in)), to_hex(own_record(e0, stand_in)));
        o1 = o1->next();
    }
    EXPECT_EQ(o1, nullptr);
}

long drawings_to_make()
{
    if (const char* env = std::getenv("TABLE_NAMES_DRAWINGS"); env && std::atol(env) > 0) return std::atol(env);
    return 300;
}

TEST(Table_Names, RandomDrawingsRenamedInPlaceReadBackWhole)
{
    const long count = drawings_to_make();
    for (long seed = 1; seed <= count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
        Names names(rng);
        Op_Fixture f;
        make_drawing(*f.drawing, names);
        expect_lookups_right(*f.drawing, names);
        // Renamed, saved, read back; the drawing read back, renamed in its turn, goes round
        // again.
        MB_Drawing* from = f.drawing;
        std::unique_ptr<MB_Drawing> read[2];
        for (auto& back : read) {
            rename_in_place(*from, names);
            expect_lookups_right(*from, names);
            const Bytes first = save(*from);
            back = std::make_unique<MB_Drawing>();
            ASSERT_TRUE(load(*back, first));
            expect_same_drawing(*from, *back);
            EXPECT_EQ(save(*back), first);
            from = back.get();
        }
        if (HasFailure()) break;
    }
}

}  // namespace
