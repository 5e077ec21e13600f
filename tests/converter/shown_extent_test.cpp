// The rectangle the road's layout gathers for the view, against the view's own walk over the
// entity list: the same to the bit, whatever order the rectangles come in and however they
// are split among the threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "Drakmere.h"
#include "converter/shown_extent.h"

namespace {

struct Corners {
    double x0, y1, z0, x1, y0, z1;  // lt (x0, y1, z0), rb (x1, y0, z1)
};

Qe_Rect rect_of(const Corners& c)
{
    Qe_Rect r;
    r.set_rect(Qe_Pt(c.x0, c.y1, c.z0), Qe_Pt(c.x1, c.y0, c.z1));
    return r;
}

bool same_bits(const Qe_Rect& a, const Qe_Rect& b)
{
    const double va[6] = {a.lt().x(), a.lt().y(), a.lt().z(), a.rb().x(), a.rb().y(), a.rb().z()};
    const double vb[6] = {b.lt().x(), b.lt().y(), b.lt().z(), b.rb().x(), b.rb().y(), b.rb().z()};
    return std::memcmp(va, vb, sizeof va) == 0;
}

}  // namespace

TEST(Shown_Extent, GatheredInAnyOrderIsWhatTheViewFits)
{
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char* name;
        std::vector<Corners> rects;
    };
    const std::vector<Case> cases = {
        {"alone, z kept", {{1.5, 5, 2.5, 3, 4, -1}}},
        {"several", {{1, 5, 0, 3, 4, 0}, {-2.25, 9, 7, 0.5, -3, 7}, {4, 2, 0, 8.125, 1, 0}, {0, 0, 0, 1, -1, 0}}},
        {"first not a number", {{nan, 5, 0, 3, nan, 0}, {-2, 9, 0, 8, -3, 0}, {-7, 1, 0, 1, -9, 0}}},
        {"later not a number", {{1, 5, 0, 3, 4, 0}, {nan, nan, 0, nan, nan, 0}, {-2, 9, 0, 8, -3, 0}}},
        {"signed zeros, +0 first", {{0.0, 0.0, 0, 0.0, 0.0, 0}, {-0.0, -0.0, 0, -0.0, -0.0, 0}, {1, -1, 0, -1, 1, 0}}},
        {"signed zeros, -0 first", {{5, -3, 0, -3, 5, 0}, {-0.0, -0.0, 0, -0.0, -0.0, 0}, {0.0, 0.0, 0, 0.0, 0.0, 0}}},
        {"infinities", {{1, 2, 0, 3, 1, 0}, {-inf, inf, 0, inf, -inf, 0}, {-5, 7, 0, 9, -4, 0}}},
    };
    std::mt19937 random(2718);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MB_Operation op;
        ASSERT_TRUE(op.create_drawing("extent"));
        MB_Drawing& drawing = *op.drawing();
        for (const Corners& corners : c.rects) {
            auto* line = new MB_Line(Qe_Pt(0, 0, 0), Qe_Pt(1, 1, 0));
            line->rect() = rect_of(corners);
            drawing.object_list().add_tail(line);
        }
        ASSERT_NE(op.draw_render(), nullptr);
        Qe_Rect want;
        ASSERT_TRUE(op.draw_render()->shown_extent(want));
        for (int round = 0; round < 20; ++round) {
            // Taken in a shuffled order by up to three gatherers, merged in any order.
            std::vector<std::size_t> order(c.rects.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::shuffle(order.begin(), order.end(), random);
            Shown_Extent parts[3];
            for (const std::size_t at : order) parts[random() % 3].take(rect_of(c.rects[at]), at);
            std::shuffle(std::begin(parts), std::end(parts), random);
            Shown_Extent all;
            for (const Shown_Extent& part : parts) all.merge(part);
            Qe_Rect got;
            ASSERT_TRUE(all.box(got));
            EXPECT_TRUE(same_bits(got, want))
                << got.lt().x() << " " << got.lt().y() << " " << got.lt().z() << " / " << got.rb().x() << " "
                << got.rb().y() << " " << got.rb().z() << " want " << want.lt().x() << " " << want.lt().y() << " "
                << want.lt().z() << " / " << want.rb().x() << " " << want.rb().y() << " " << want.rb().z();
        }
    }
    // Nothing shown: nothing to fit, either way.
    Shown_Extent none;
    Qe_Rect box;
    EXPECT_FALSE(none.box(box));
}
