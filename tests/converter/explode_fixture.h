#pragma once

// The road's explosion on stand-ins for texts: the text kind with a display node built in the
// test, so that outlines, filling and colours are exactly known.

#include <gtest/gtest.h>

#include <vector>

#include "Drakmere.h"

// A text as the explosion sees it: the text kind with a given display node.
class Stand_In_Text : public MB_Lines {
public:
    MB_ID object_id() const override { return ID_TEXT; }
    void show(MB_Draw_Node* node) { draw_node(node); }
};

inline bool same_point(const Qe_Pt& a, const Qe_Pt& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.z() == b.z();
}

using Ring = std::vector<Qe_Pt>;

inline Ring square(double x, double y, double size)
{
    return {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}, {x, y, 0}};
}

// A text whose node holds the rings as runs, filled or not.
inline MB_Drawable* text_of(const std::vector<Ring>& rings, bool filled, long colour)
{
    auto* text = new Stand_In_Text;
    // (the stand-in's own chain stays empty: only its node is looked at)
    text->general().color(colour);
    if (rings.empty()) return text;
    auto* node = new MB_Draw_Lines_Sets(colour, text);
    std::vector<mb_ulong> counts;
    std::vector<Qe_Pt> pts;
    for (const Ring& r : rings) {
        counts.push_back(static_cast<mb_ulong>(r.size()));
        pts.insert(pts.end(), r.begin(), r.end());
    }
    EXPECT_TRUE(node->init(static_cast<mb_ulong>(counts.size()), counts.data(), pts.data()));
    node->is_filled(filled);
    text->show(node);
    return text;
}

struct Explode_Fixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(op.create_drawing("explode")); }
    MB_Drawing& drawing() { return *op.drawing(); }
    MB_Operation op;
};
