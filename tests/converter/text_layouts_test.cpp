// Texts laid out ahead on helper threads and taken in order: what the taker is given is what
// one thread laying them out in turn would give, whatever the helpers, and a text that could
// not be laid out ends the giving there.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "converter/text_layouts.h"

namespace {

// Text i's stand-in layout: i % 7 + 1 points at (i, k), a fill for every third.
bool stand_in(std::size_t i, Text_Layouts::Laid_Out& out)
{
    for (std::size_t k = 0; k <= i % 7; ++k) out.outline.points.emplace_back(double(i), double(k), 0.0);
    out.outline.run_sizes.push_back(static_cast<int>(i % 7 + 1));
    out.shown = true;
    out.has_fill = i % 3 == 0;
    if (out.has_fill) {
        out.fill.points.emplace_back(double(i), -1.0, 0.0);
        out.fill.ends.push_back(1);
    }
    return true;
}

bool given_as_stand_in(std::size_t i, const Text_Layouts::Laid_Out& got)
{
    Text_Layouts::Laid_Out want;
    (void)stand_in(i, want);
    auto same = [](const std::vector<Qe_Pt>& a, const std::vector<Qe_Pt>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Qe_Pt& p, const Qe_Pt& q) { return p.x() == q.x() && p.y() == q.y(); });
    };
    return got.shown && got.outline.run_sizes == want.outline.run_sizes && same(got.outline.points, want.outline.points) &&
           got.has_fill == want.has_fill && same(got.fill.points, want.fill.points) && got.fill.ends == want.fill.ends;
}

}  // namespace

// Each text once, in order, its room empty when it is laid out; the points laid out ahead
// stay within what was allowed (and a batch of texts more), however many helpers there are.
TEST(Text_Layouts, GivesEveryTextInOrderWhateverTheHelpers)
{
    constexpr std::size_t count = 5000, ahead = 600;
    for (const unsigned helpers : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE(helpers);
        std::vector<std::atomic<int>> laid_out(count);
        std::atomic<bool> came_empty{true};
        Text_Layouts layouts(
            count,
            [&](std::size_t i, Text_Layouts::Laid_Out& out) {
                if (!out.outline.points.empty() || !out.outline.run_sizes.empty() || out.shown || out.has_fill ||
                    !out.fill.points.empty())
                    came_empty = false;
                ++laid_out[i];
                return stand_in(i, out);
            },
            ahead);
        EXPECT_EQ(layouts.start(helpers), helpers);
        std::size_t most_ahead = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const Text_Layouts::Laid_Out* got = layouts.front();
            ASSERT_NE(got, nullptr) << i;
            // Asked again before it is let go, the same text.
            EXPECT_EQ(layouts.front(), got);
            ASSERT_TRUE(given_as_stand_in(i, *got)) << i;
            most_ahead = std::max(most_ahead, layouts.points_ahead());
            layouts.pop();
            EXPECT_EQ(layouts.taken(), i + 1);
        }
        EXPECT_EQ(layouts.front(), nullptr);
        EXPECT_LE(most_ahead, ahead + (helpers + 1) * 16 * 8);
        EXPECT_TRUE(came_empty);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(laid_out[i].load(), 1) << i;
    }
}

// A text whose layout ran out of memory (or threw) is not given: the taker is told at that
// text, after every text before it was given, and no text after it is.
TEST(Text_Layouts, ATextThatCouldNotBeLaidOutEndsTheGiving)
{
    struct Case {
        std::size_t failing;
        bool throws;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{700, false}, Case{2999, true}}) {
        for (const unsigned helpers : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.failing << " " << c.throws << " " << helpers);
            Text_Layouts layouts(
                3000,
                [&](std::size_t i, Text_Layouts::Laid_Out& out) {
                    if (i == c.failing && c.throws) throw std::length_error("too long");
                    return i != c.failing && stand_in(i, out);
                },
                400);
            (void)layouts.start(helpers);
            for (std::size_t i = 0; i < c.failing; ++i) {
                const Text_Layouts::Laid_Out* got = layouts.front();
                ASSERT_NE(got, nullptr) << i;
                ASSERT_TRUE(given_as_stand_in(i, *got)) << i;
                layouts.pop();
            }
            EXPECT_EQ(layouts.front(), nullptr);
            EXPECT_EQ(layouts.taken(), c.failing);
        }
    }
}

// Helpers let go with texts laid out ahead and none taken, or half taken, stop and are waited
// for; nothing is laid out once the holder is gone.
TEST(Text_Layouts, LetGoInTheMiddleStopsItsHelpers)
{
    for (const std::size_t taken : {std::size_t{0}, std::size_t{1}, std::size_t{1500}}) {
        std::atomic<std::size_t> calls{0};
        {
            Text_Layouts layouts(
                100000,
                [&](std::size_t i, Text_Layouts::Laid_Out& out) {
                    ++calls;
                    return stand_in(i, out);
                },
                1000);
            (void)layouts.start(3);
            for (std::size_t i = 0; i < taken; ++i) {
                ASSERT_NE(layouts.front(), nullptr);
                layouts.pop();
            }
        }
        const std::size_t at_end = calls.load();
        EXPECT_LT(at_end, taken + 2000);
        EXPECT_EQ(calls.load(), at_end);
    }
}

// What any choice of helpers must keep, whatever the figures: one core (or an unknown count)
// lays out on the taker's thread alone; a second core is put to work; no more helpers than the
// cores beside the taker's, nor fewer on a larger machine; the export's reading helpers are
// among the cores the layout helpers may have; and the count stops growing, however many cores
// the machine has.
TEST(Text_Layouts, HelpersFollowTheCores)
{
    for (const unsigned cores : {0u, 1u}) {
        EXPECT_EQ(Text_Layouts::helpers_for(cores), 0u) << cores;
        EXPECT_EQ(Text_Layouts::reading_helpers_for(cores), 0u) << cores;
    }
    EXPECT_GE(Text_Layouts::helpers_for(2), 1u);
    for (unsigned cores = 1; cores <= 1024; ++cores) {
        const unsigned exploding = Text_Layouts::helpers_for(cores), reading = Text_Layouts::reading_helpers_for(cores);
        EXPECT_LE(exploding, cores - 1) << cores;
        EXPECT_LE(reading, exploding) << cores;
        EXPECT_GE(exploding, Text_Layouts::helpers_for(cores - 1)) << cores;
        EXPECT_GE(reading, Text_Layouts::reading_helpers_for(cores - 1)) << cores;
    }
    EXPECT_EQ(Text_Layouts::helpers_for(1u << 20), Text_Layouts::helpers_for(1024));
    EXPECT_EQ(Text_Layouts::reading_helpers_for(1u << 20), Text_Layouts::reading_helpers_for(1024));
    EXPECT_LE(Text_Layouts::helpers_for(1024), 16u);
}
