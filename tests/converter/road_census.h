#pragma once

// What an export library finds of a drawing through the kernel alone, written as text: the
// order of the entity list's kinds, and per kind its entities, those with a display node,
// those with edge points, their edge points, and the segments api_mb_geom_2_segments makes of
// them with their total length; the same for the members of the blocks; and whether the
// drawing has a trailing source. Shared by the test export library, which writes it, and the
// tests, which make it of the road run step by step. Also the drawing the test import library
// builds: every kind of text beside plain geometry.

#include <cstdio>
#include <map>
#include <string>

#include "Drakmere.h"

namespace road_census {

namespace detail {

struct Kind {
    long count = 0, nodes = 0, edged = 0, edge_points = 0, segments = 0;
    double length = 0;
};

inline void take(MB_Object& o, std::map<int, Kind>& kinds)
{
    if (!o.is_drawable()) return;
    auto& d = static_cast<MB_Drawable&>(o);
    Kind& k = kinds[o.object_id()];
    ++k.count;
    k.nodes += d.draw_node() != nullptr;
    if (auto* geom = dynamic_cast<MB_Geom*>(&d)) {
        k.edged += geom->edge().count() > 0;
        k.edge_points += geom->edge().count();
    }
    Qe_Void_List one, segments;
    (void)one.add(&o);
    api_mb_geom_2_segments(one, segments);
    for (Qe_Void_Node* n = segments.head(); n; n = n->next()) {
        auto* s = static_cast<Qe_Segment*>(n->entity());
        ++k.segments;
        k.length += s->length();
        delete s;
    }
}

inline void write(const char* prefix, const std::map<int, Kind>& kinds, std::string& out)
{
    char line[256];
    for (const auto& [id, k] : kinds) {
        std::snprintf(line, sizeof line,
                      "%s %d count=%ld nodes=%ld edged=%ld edge_points=%ld segments=%ld length=%.9g\n", prefix, id,
                      k.count, k.nodes, k.edged, k.edge_points, k.segments, k.length);
        out += line;
    }
}

}  // namespace detail

inline std::string of(MB_Drawing& drawing)
{
    std::string out = "order";
    std::map<int, detail::Kind> kinds, members;
    int last = -1;
    long run = 0;
    auto flush = [&] {
        if (run) out += " " + std::to_string(last) + "x" + std::to_string(run);
    };
    for (MB_Object* o = drawing.object_list().get_head(); o; o = o->next()) {
        detail::take(*o, kinds);
        if (o->object_id() != last) {
            flush();
            last = o->object_id();
            run = 0;
        }
        ++run;
    }
    flush();
    out += "\n";
    for (MB_Object* b = drawing.block_list().get_head(); b; b = b->next())
        for (MB_Object* o = static_cast<MB_Block*>(b)->object_list().get_head(); o; o = o->next())
            detail::take(*o, members);
    detail::write("kind", kinds, out);
    detail::write("member", members, out);
    out += drawing.trailing_entities() ? "trailing\n" : "no trailing\n";
    return out;
}

// Single-line texts are on the layer "single", in blue; the one of spaces shows a node without
// runs, the empty one no node at all.
inline void build_mixed(MB_Drawing& drawing)
{
    auto* single = new MB_Layer(MB_String("single"));
    single->visibility(true);
    drawing.layer_list().add_tail(single);
    MB_Object_List& list = drawing.object_list();
    auto text = [&](const char* font, const char* s, const Qe_Pt& at, double height, double angle) {
        MB_Text_Style style;
        style.load_default();
        style.font_lib(font);
        style.height(height);
        style.angle(angle);
        auto* t = new MB_Text(at, MB_String(s));
        t->init_text_style(&style);
        t->general().layer(single);
        t->general().color(0xFF0000);
        list.add_tail(t);
    };
    list.add_tail(new MB_Line(Qe_Pt(0.5, 0.25, 0), Qe_Pt(30.125, 40.75, 0)));
    text("txt.shx", "AB", Qe_Pt(1, 2, 0), 2.5, 0);
    list.add_tail(new MB_Arc(Qe_Pt(5, 5, 0), 3.5, 0.3, 2.9));
    text("arial.ttf", "Bag", Qe_Pt(10, 2, 0), 3, 0);
    list.add_tail(new MB_Circle(Qe_Pt(-4, 7, 0), 2.25));
    auto* chain = new MB_Lines;
    const Qe_Pt chain_points[] = {{0, 0, 0}, {10.5, 0, 0}, {10.5, 5.25, 0}};
    chain->init(3, chain_points);
    list.add_tail(chain);
    text("txt.shx", "   ", Qe_Pt(0, 20, 0), 2, 0);
    text("txt.shx", "", Qe_Pt(0, 25, 0), 2, 0);
    auto* v = new MB_Pline_Pos[3];
    v[0].point = Qe_Pt(40, 1, 0);
    v[0].bulge = 0.35;
    v[1].point = Qe_Pt(49.5, 3.25, 0);
    v[2].point = Qe_Pt(44, 9.5, 0);
    list.add_tail(new MB_Polyline(false, 3, v));
    auto* mtext = new MB_Mtext(Qe_Pt(5, 30, 0), "{\\C1;A}B\\PA");
    mtext->text_style()->font_lib("txt.shx");
    mtext->set_base_ht(2);
    list.add_tail(mtext);
    auto* arc = new MB_Arc_Text(Qe_Pt(60, 5, 0), 0.2, 2.5, 10.0, "", "ARC");
    arc->height(2.0);
    list.add_tail(arc);
    auto* path = new MB_Trace_Text();
    const Qe_Pt path_points[] = {{0, -20, 0}, {30, -20, 0}, {30, 0, 0}};
    path->pt_set(Qe_Pt_Set(3, path_points));
    path->str("PATH");
    path->height(2.0);
    list.add_tail(path);
    auto* frame = new MB_Tolerance(Qe_Pt(0, -40, 0), "{\\Fgdt;j}%%v0.05%%vA");
    frame->set_height(2.5);
    list.add_tail(frame);
    auto* dimension = new MB_Dimension;
    dimension->flag(static_cast<unsigned char>(MB_Dimension::Linear));
    dimension->dim_pt2(Qe_Pt(0, -60, 0));
    dimension->dim_pt3(Qe_Pt(10, -60, 0));
    dimension->definition_pt(Qe_Pt(10, -55, 0));
    dimension->text_mid(Qe_Pt(5, -54, 0));
    list.add_tail(dimension);
    auto* block = new MB_Block(Qe_Pt(0, 0, 0), MB_String("tag"), MB_String(""));
    MB_Text_Style style;
    style.load_default();
    style.font_lib("txt.shx");
    auto* inner = new MB_Text(Qe_Pt(0, 0, 0), MB_String("T"));
    inner->init_text_style(&style);
    block->object_list().add_tail(inner);
    block->object_list().add_tail(new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(3, 0, 0)));
    drawing.block_list().add_tail(block);
    auto* insert = new MB_Insert(Qe_Pt(70, -30, 0), 0, 1, 1, 1);
    insert->block(block);
    list.add_tail(insert);
    text("txt.shx", "xy", Qe_Pt(1, 9, 0), 2.5, 0.3);
    text("arial.ttf", "O8", Qe_Pt(10, 9, 0), 3, 0.4);
}

}  // namespace road_census
