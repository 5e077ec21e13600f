#pragma once

// The steps the loop search shares with its shortcut for chains that meet only at their own
// vertices: both must decide alike, so both use these.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/loop.h"
#include "geometry/point.h"
#include "geometry/thread_scratch.h"

namespace loop_search_detail {

inline bool finite(const Qe_Pt& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

struct Box {
    double x0, y0, x1, y1;
};

inline bool overlap(const Box& a, const Box& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; }

// The working room of candidate_pairs, kept by a caller that pairs many small sets.
struct Pair_Room {
    struct Entry {
        std::uint64_t cell;
        std::uint32_t index;
    };
    std::vector<double> extents;
    std::vector<Entry> entries;
    std::vector<std::uint32_t> big;
    std::vector<char> is_big;
};

// The pairs (i < j) of boxes that overlap, each once, in ascending order (i in the high 32
// bits), into pairs. Only such pairs can meet: the segment test accepts nothing outside both
// boxes grown by the tolerance. A uniform grid keeps this near linear for the short segments
// of outlines, whichever way they run; a few boxes are simply tested pair by pair.
void candidate_pairs(const std::vector<Box>& boxes, std::vector<std::uint64_t>& pairs, Pair_Room& room);
std::vector<std::uint64_t> candidate_pairs(const std::vector<Box>& boxes);

// A relation of this angle points to the left: a start of a loop of the rightmost points.
bool starts_leftward(double angle);
// Direction of to − from, counter-clockwise from +x, in [0, 2π).
double relation_angle(const Qe_Pt& from, const Qe_Pt& to);

// Where a cycle of n relations starts its loop: among the relations that may start one and
// leave from a rightmost point, the earliest; when none may, the earliest of all. x(k) is the
// x of the point relation k leaves, may_start(k) whether it points leftward and is not barred,
// earlier(a, b) the order of relations a and b. n > 0.
template <class X, class May_Start, class Earlier>
std::size_t loop_start(std::size_t n, const X& x, const May_Start& may_start, const Earlier& earlier)
{
    double right = x(0);
    for (std::size_t k = 1; k < n; ++k) right = std::max(right, x(k));
    std::size_t start = 0;
    bool startable = false;
    for (std::size_t k = 0; k < n; ++k) {
        const bool ok = may_start(k) && x(k) == right;
        if ((ok && !startable) || (ok == startable && earlier(k, start))) {
            start = k;
            startable = startable || ok;
        }
    }
    return start;
}

// Signed area of the ring through at(first) .. at(end − 1), positive counter-clockwise.
// Summed in the extended range of long double: products of far coordinates overflow a double.
template <class At>
long double ring_area(const At& at, std::size_t first, std::size_t end)
{
    if (end < first + 3) return 0.0L;
    const Qe_Pt& o = at(first);
    long double twice = 0.0L;
    for (std::size_t k = first; k < end; ++k) {
        const Qe_Pt& p = at(k);
        const Qe_Pt& q = at(k + 1 < end ? k + 1 : first);
        const long double px = static_cast<long double>(p.x()) - o.x(), py = static_cast<long double>(p.y()) - o.y();
        const long double qx = static_cast<long double>(q.x()) - o.x(), qy = static_cast<long double>(q.y()) - o.y();
        twice += px * qy - qx * py;
    }
    return twice / 2.0L;
}

// The vertices of a loop through at(first) .. at(end − 1), as Qe_Loop::add keeps them (none
// that repeats the first or the one before it), appended to out; false, out as it was, when
// fewer than three stay apart: then there is no loop.
template <class At>
bool loop_points_of(const At& at, std::size_t first, std::size_t end, std::vector<Qe_Pt>& out)
{
    const std::size_t base = out.size();
    for (std::size_t k = first; k < end; ++k) {
        const Qe_Pt& p = at(k);
        if (out.size() > base && Qe_Loop::repeats(p, out[base], out.back())) continue;
        out.push_back(p);
    }
    if (out.size() - base >= 3) return true;
    out.resize(base);
    return false;
}

// The loop through at(first) .. at(end − 1) (loop_points_of); null when there is none.
template <class At>
Qe_Loop* loop_of(const At& at, std::size_t first, std::size_t end)
{
    // Kept per thread without a destructor of its own, whose first use could abort.
    thread_local std::vector<Qe_Pt>* t_kept = nullptr;
    std::vector<Qe_Pt>& kept = thread_scratch(t_kept);
    kept.clear();
    if (!loop_points_of(at, first, end, kept)) return nullptr;
    auto loop = std::make_unique<Qe_Loop>();
    for (const Qe_Pt& p : kept) loop->add(new Qe_Loop_Node(p));
    return loop.release();
}

}  // namespace loop_search_detail
