#include "converter/fill_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using Ring = std::vector<Qe_Pt>;

// An outline's runs, one after the other, as the explosion holds them.
struct Outline {
    std::vector<Qe_Pt> points;
    std::vector<int> run_sizes;

    void add(const Ring& r)
    {
        points.insert(points.end(), r.begin(), r.end());
        run_sizes.push_back(static_cast<int>(r.size()));
    }
};

Ring square(double x0, double y0, double side, bool clockwise = false)
{
    Ring r = {{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}, {x0, y0, 0}};
    if (clockwise) std::reverse(r.begin(), r.end());
    return r;
}

// A row of glyph-like cells: a frame with a hole, a lone square, a star; now and then two
// squares that overlap, which only the full search takes.
Outline outline_of(std::mt19937& rng, int cells)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Outline o;
    const double x0 = 1000.0 * unit(rng) - 500.0, y0 = 1000.0 * unit(rng) - 500.0;
    for (int c = 0; c < cells; ++c) {
        const double x = x0 + 3.0 * c + 0.25 * unit(rng), y = y0 + 0.25 * unit(rng);
        switch (static_cast<int>(unit(rng) * 4)) {
        case 0:
            o.add(square(x, y, 2.0));
            o.add(square(x + 0.5, y + 0.5, 1.0, true));
            break;
        case 1: o.add(square(x, y, 1.5 + unit(rng))); break;
        case 2: {
            Ring star;
            const int n = 5 + static_cast<int>(unit(rng) * 6);
            for (int i = 0; i < n; ++i) {
                const double a = 2.0 * M_PI * i / n, d = i % 2 ? 0.6 : 1.2;
                star.emplace_back(x + 1.2 + d * std::cos(a), y + 1.2 + d * std::sin(a), 0.0);
            }
            star.push_back(star.front());
            o.add(star);
            break;
        }
        default:
            o.add(square(x, y, 1.5));
            o.add(square(x + 0.75, y + 0.5, 1.5));
            break;
        }
    }
    return o;
}

// The loops of one full search over all the runs, step by step: what the fills must find.
std::vector<Ring> one_search(const Outline& o)
{
    std::vector<std::unique_ptr<Qe_Pt_Set>> sets;
    Qe_Search_Loops s;
    const Qe_Pt* p = o.points.data();
    for (const int n : o.run_sizes) {
        sets.push_back(std::make_unique<Qe_Pt_Set>(n, p));
        (void)s.input_list().add(sets.back().get());
        p += n;
    }
    s.ptset2segments();
    (void)s.init();
    s.search_min_loops();
    std::vector<Ring> loops;
    for (Qe_Void_Node* n = s.result_list().head(); n; n = n->next()) {
        std::unique_ptr<Qe_Loop> loop(static_cast<Qe_Loop*>(n->entity()));
        Ring r;
        const Qe_Loop_Node* v = loop->head();
        for (long i = 0; i < loop->count(); ++i, v = v->next()) r.push_back(v->point());
        loops.push_back(r);
    }
    s.result_list().clear();
    return loops;
}

Fill_Loops taken_front(Fill_Searches& fills)
{
    Fill_Loops loops;
    fills.take_front(loops);
    return loops;
}

void expect_loops(const Fill_Loops& got, const std::vector<Ring>& want)
{
    ASSERT_EQ(got.count(), want.size());
    ASSERT_EQ(got.points.size(), got.ends.empty() ? 0 : got.ends.back());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got.size(i), want[i].size()) << i;
        const Qe_Pt* v = got.loop(i);
        for (std::size_t k = 0; k < want[i].size(); ++k) {
            EXPECT_EQ(v[k].x(), want[i][k].x()) << i << " " << k;
            EXPECT_EQ(v[k].y(), want[i][k].y()) << i << " " << k;
        }
    }
}

}  // namespace

// Many outlines queued at once, on helpers or on the caller's thread alone, taken as they
// come and at the end: each gives the loops of one full search over its runs, in that
// search's order, and the outlines come back in the order they were queued.
TEST(FillSearches, EveryOutlineGetsTheLoopsOfOneSearchOverItsRunsInQueueOrder)
{
    for (const unsigned helpers : {0u, 3u}) {
        SCOPED_TRACE(helpers);
        std::mt19937 rng(helpers + 7);
        std::vector<Outline> outlines;
        for (int k = 0; k < 150; ++k) outlines.push_back(outline_of(rng, 1 + k % 9));
        // One outline of many cells, searched while the small ones after it wait.
        outlines.insert(outlines.begin() + 40, outline_of(rng, 400));

        Fill_Searches fills(helpers);
        std::size_t taken = 0;
        for (std::size_t k = 0; k < outlines.size(); ++k) {
            EXPECT_EQ(fills.add(outlines[k].points.data(), outlines[k].run_sizes), k);
            while (fills.pending() > 0 && (fills.front_ready() || fills.pending() > 32)) {
                SCOPED_TRACE(taken);
                expect_loops(taken_front(fills), one_search(outlines[taken]));
                ++taken;
            }
        }
        for (; taken < outlines.size(); ++taken) {
            SCOPED_TRACE(taken);
            ASSERT_GT(fills.pending(), 0u);
            expect_loops(taken_front(fills), one_search(outlines[taken]));
        }
        EXPECT_EQ(fills.pending(), 0u);
        EXPECT_TRUE(taken_front(fills).empty());
    }
}

// Searches never taken go with the searches, found or not (LeakSanitizer checks the rest).
TEST(FillSearches, SearchesNeverTakenAreDropped)
{
    std::mt19937 rng(11);
    std::vector<Outline> outlines;
    for (int k = 0; k < 64; ++k) outlines.push_back(outline_of(rng, 12));
    Fill_Searches fills(2);
    for (const Outline& o : outlines) (void)fills.add(o.points.data(), o.run_sizes);
    expect_loops(taken_front(fills), one_search(outlines[0]));
    EXPECT_EQ(fills.pending(), outlines.size() - 1);
}

// The helpers start as searches wait for them: the few short fills of a small drawing are
// searched on the caller's thread and start none, a batch of them or a few long ones start
// some, never more than asked for, and the results are those of one search each either way.
TEST(FillSearches, HelpersStartOnlyForSearchesWorthThem)
{
    std::mt19937 rng(23);
    const struct {
        const char* what;
        int count, cells;
        long fewest, most;
    } cases[] = {
        {"a few short", 10, 3, 0, 0},
        {"a few long", 3, 4000, 1, 2},
        {"a batch of short", 190, 3, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Outline> outlines;
        for (int k = 0; k < c.count; ++k) outlines.push_back(outline_of(rng, c.cells));
        Fill_Searches fills(2);
        for (const Outline& o : outlines) (void)fills.add(o.points.data(), o.run_sizes);
        const auto started = static_cast<long>(fills.helpers_started());
        EXPECT_GE(started, c.fewest);
        EXPECT_LE(started, c.most);
        for (std::size_t taken = 0; taken < outlines.size(); ++taken) {
            SCOPED_TRACE(taken);
            expect_loops(taken_front(fills), one_search(outlines[taken]));
        }
        EXPECT_LE(fills.helpers_started(), 2u);
        if (c.most == 0) {
            EXPECT_EQ(fills.helpers_started(), 0u);
        }
        EXPECT_EQ(fills.pending(), 0u);
    }
}

// A search's record, given with the same runs laid out again elsewhere, gives the loops of one
// search over them without searching; runs the shortcut did not all take have no record; a
// record that does not fit the runs gives nothing, and leaves what it was to fill as it was.
TEST(FillSearches, ARecordGivesTheLoopsAgainAndOneThatDoesNotFitGivesNothing)
{
    for (const unsigned helpers : {0u, 3u}) {
        SCOPED_TRACE(helpers);
        std::mt19937 rng(helpers + 23);
        std::vector<Outline> outlines;
        for (int k = 0; k < 80; ++k) outlines.push_back(outline_of(rng, 1 + k % 6));
        std::vector<std::vector<std::uint32_t>> records(outlines.size());
        std::vector<bool> recorded(outlines.size());
        {
            Fill_Searches fills(helpers);
            for (const Outline& o : outlines) (void)fills.add(o.points.data(), o.run_sizes);
            for (std::size_t k = 0; k < outlines.size(); ++k) {
                Fill_Loops loops;
                recorded[k] = fills.take_front(loops, &records[k]);
                expect_loops(loops, one_search(outlines[k]));
                EXPECT_EQ(records[k].empty(), !recorded[k] || loops.empty());
            }
        }
        const auto some = std::count(recorded.begin(), recorded.end(), true);
        EXPECT_GT(some, 10);
        EXPECT_LT(some, static_cast<long>(outlines.size()));

        // The runs again, at other addresses.
        const std::vector<Outline> again = outlines;
        for (std::size_t k = 0; k < again.size(); ++k) {
            if (!recorded[k]) continue;
            SCOPED_TRACE(k);
            Fill_Loops loops;
            loops.points.assign(3, Qe_Pt(1, 2, 3));
            ASSERT_TRUE(Fill_Searches::loops_again(again[k].points.data(), again[k].run_sizes, records[k], loops));
            expect_loops(loops, one_search(outlines[k]));
            if (records[k].empty()) continue;
            // Spoilt: a run that is not there, a point past its ring (first or found), cut short.
            for (int how = 0; how < 4; ++how) {
                SCOPED_TRACE(how);
                std::vector<std::uint32_t> r = records[k];
                switch (how) {
                case 0: r[0] = static_cast<std::uint32_t>(again[k].run_sizes.size()); break;
                case 1: r[1] = static_cast<std::uint32_t>(again[k].run_sizes[r[0]] - 1) << 1; break;
                case 2: r[2] = static_cast<std::uint32_t>(again[k].run_sizes[r[0]] - 1); break;
                default: r.pop_back(); break;
                }
                Fill_Loops kept;
                kept.points.assign(3, Qe_Pt(1, 2, 3));
                kept.ends.assign(1, 3);
                EXPECT_FALSE(Fill_Searches::loops_again(again[k].points.data(), again[k].run_sizes, r, kept));
                EXPECT_EQ(kept.points.size(), 3u);
                EXPECT_EQ(kept.ends, std::vector<std::size_t>{3});
            }
        }
    }
}
