#include "converter/fill_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <numeric>
#include <system_error>
#include <utility>

namespace {

struct Box {
    double x0, y0, x1, y1;
};

bool overlap(const Box& a, const Box& b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

bool finite(const Box& b)
{
    return std::isfinite(b.x0) && std::isfinite(b.x1) && std::isfinite(b.y0) && std::isfinite(b.y1);
}

}  // namespace

struct Fill_Searches::Job {
    const Qe_Pt* points = nullptr;
    std::vector<int> run_sizes;
    std::size_t point_count = 0;
    std::vector<std::size_t> run_begins;  // working room of found_again
    bool done = false;
    bool failed = false;

    // The groups in order: where each one's loops end among the loops found, and where its
    // runs end among the runs of the groups the shortcut did not take (such a group has runs
    // there and no loops).
    struct Group {
        std::size_t loops_end;
        std::size_t declined_end;
    };
    std::vector<Group> groups;
    std::vector<std::uint32_t> declined_runs;
    // The loops the shortcut found: loop k is loop_points [loops[k − 1].end, loops[k].end),
    // found at loops[k].start.
    struct Loop {
        std::size_t end;
        Qe_Pt start;
    };
    std::vector<Qe_Pt> loop_points;
    std::vector<Loop> loops;
    // Where the shortcut's loops lie: for each, its run, its first point (times two, plus one
    // when it runs against the run's order) and the point it was found at. Given with the
    // runs, the loops are found again from it.
    std::vector<std::uint32_t> record;

    // Empties the results and makes room for as many as the runs can give (a ring bounds one
    // loop at most, with the points of its own segments), so that the results are three
    // blocks from the heap, which the helpers share with the caller.
    void make_room()
    {
        groups.clear();
        declined_runs.clear();
        loop_points.clear();
        loops.clear();
        record.clear();
        std::size_t points = 0;
        for (const int n : run_sizes) points += static_cast<std::size_t>(std::max(n, 0));
        groups.reserve(run_sizes.size());
        loops.reserve(run_sizes.size());
        loop_points.reserve(points);
    }
};

struct Fill_Searches::Room {
    Qe_Simple_Loop_Search search;
    std::vector<Qe_Ring> rings;
    std::vector<Qe_Ring> group_rings;
    std::vector<Box> boxes;
    std::vector<std::size_t> parent;
    std::vector<std::size_t> order;
    std::vector<std::size_t> active;
    std::vector<std::size_t> group_of;
    std::vector<std::size_t> group_start;
    std::vector<std::uint32_t> members;
};

namespace {

// The runs whose segments may meet, as groups (room.members from room.group_start[g] to
// room.group_start[g + 1]), in the order of their first runs, each group's runs in order:
// runs join a group when their boxes, grown by more than the loop search's tolerances,
// overlap. Glyphs set apart fall into groups of their own.
template <class Room>
void group_runs_that_may_meet(Room& room)
{
    const std::size_t n = room.rings.size();
    std::vector<Box>& boxes = room.boxes;
    boxes.resize(n);
    const double grow = 4.0 * resabs;
    for (std::size_t i = 0; i < n; ++i) {
        const Qe_Pt* p = room.rings[i].points;
        Box b{p[0].x(), p[0].y(), p[0].x(), p[0].y()};
        for (int k = 1; k < room.rings[i].count; ++k) {
            b.x0 = std::min(b.x0, p[k].x());
            b.y0 = std::min(b.y0, p[k].y());
            b.x1 = std::max(b.x1, p[k].x());
            b.y1 = std::max(b.y1, p[k].y());
        }
        boxes[i] = {b.x0 - grow, b.y0 - grow, b.x1 + grow, b.y1 + grow};
    }
    std::vector<std::size_t>& parent = room.parent;
    parent.resize(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    // Sweep along the axis the glyphs follow most: a box overlaps those of the boxes still
    // reaching it that it meets across that axis too. Boxes that are not finite share one
    // group: the search drops what is not finite, whatever it would have joined.
    double lo_x = INFINITY, hi_x = -INFINITY, lo_y = INFINITY, hi_y = -INFINITY;
    for (const Box& b : boxes) {
        if (!finite(b)) continue;
        lo_x = std::min(lo_x, b.x0);
        hi_x = std::max(hi_x, b.x1);
        lo_y = std::min(lo_y, b.y0);
        hi_y = std::max(hi_y, b.y1);
    }
    const bool along_x = hi_x / 2 - lo_x / 2 >= hi_y / 2 - lo_y / 2;
    auto low = [&](const Box& b) { return along_x ? b.x0 : b.y0; };
    auto high = [&](const Box& b) { return along_x ? b.x1 : b.y1; };
    std::vector<std::size_t>& order = room.order;
    order.resize(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Finite boxes first, by their low side; ties (and the boxes that are not finite) in run
    // order.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool fa = finite(boxes[a]), fb = finite(boxes[b]);
        if (fa != fb) return fa;
        if (fa && low(boxes[a]) != low(boxes[b])) return low(boxes[a]) < low(boxes[b]);
        return a < b;
    });
    std::vector<std::size_t>& active = room.active;
    active.clear();
    std::size_t first_bad = SIZE_MAX;
    for (const std::size_t i : order) {
        if (!finite(boxes[i])) {
            if (first_bad == SIZE_MAX) first_bad = i;
            parent[root(i)] = root(first_bad);
            continue;
        }
        std::erase_if(active, [&](std::size_t a) { return high(boxes[a]) < low(boxes[i]); });
        for (const std::size_t a : active)
            if (overlap(boxes[a], boxes[i])) parent[root(i)] = root(a);
        active.push_back(i);
    }
    // Groups numbered in the order of their first runs; then their runs, in order.
    std::vector<std::size_t>& group_of = room.group_of;
    std::vector<std::size_t>& start = room.group_start;
    group_of.assign(n, SIZE_MAX);
    start.clear();
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t& g = group_of[root(i)];
        if (g == SIZE_MAX) {
            g = start.size();
            start.push_back(0);
        }
        ++start[g];
    }
    // Sizes into starts (one past the end at first, then each group's first place).
    std::size_t at = 0;
    for (std::size_t& s : start) {
        at += s;
        s = at;
    }
    start.push_back(n);
    room.members.resize(n);
    for (std::size_t i = n; i-- > 0;) room.members[--start[group_of[root(i)]]] = static_cast<std::uint32_t>(i);
}

}  // namespace

bool Fill_Searches::found_again(Job& job)
{
    const std::vector<std::uint32_t>& words = job.record;
    if (words.size() % 3 != 0) return false;
    std::vector<std::size_t>& begins = job.run_begins;
    begins.clear();
    std::size_t at = 0;
    for (const int n : job.run_sizes) {
        begins.push_back(at);
        at += static_cast<std::size_t>(std::max(n, 0));
    }
    for (std::size_t w = 0; w < words.size(); w += 3) {
        const std::uint32_t run = words[w], first = words[w + 1] >> 1, found = words[w + 2];
        const bool reversed = (words[w + 1] & 1) != 0;
        // A ring the shortcut takes has its first point again at its end, and three others.
        if (run >= job.run_sizes.size() || job.run_sizes[run] < 4) return false;
        const Qe_Pt* p = job.points + begins[run];
        const std::uint32_t n = static_cast<std::uint32_t>(job.run_sizes[run] - 1);
        if (first >= n || found >= n) return false;
        for (std::uint32_t k = 0; k < n; ++k) {
            const Qe_Pt& q = p[reversed ? (first + n - k) % n : (first + k) % n];
            job.loop_points.emplace_back(q.x(), q.y(), 0.0);
        }
        job.loops.push_back({job.loop_points.size(), Qe_Pt(p[found].x(), p[found].y(), 0.0)});
    }
    job.groups.push_back({job.loops.size(), 0});
    return true;
}

bool Fill_Searches::loops_again(const Qe_Pt* points, const std::vector<int>& run_sizes,
                                std::vector<std::uint32_t> record, Fill_Loops& out)
{
    Job job;
    job.points = points;
    job.run_sizes = run_sizes;
    job.make_room();
    job.record = std::move(record);
    if (!found_again(job)) return false;
    loops_of(job, out);
    return true;
}

void Fill_Searches::search(Job& job, Room& room)
{
    job.make_room();
    room.rings.clear();
    const Qe_Pt* p = job.points;
    for (const int n : job.run_sizes) {
        room.rings.push_back({p, n});
        p += n;
    }
    if (room.rings.empty()) return;
    group_runs_that_may_meet(room);
    for (std::size_t g = 0; g + 1 < room.group_start.size(); ++g) {
        room.group_rings.clear();
        for (std::size_t k = room.group_start[g]; k < room.group_start[g + 1]; ++k)
            room.group_rings.push_back(room.rings[room.members[k]]);
        // A glyph's outlines are mostly rings apart from one another: found without the graph.
        if (room.search.search(room.group_rings.data(), room.group_rings.size())) {
            for (std::size_t k = 0; k < room.search.loop_count(); ++k) {
                const Qe_Pt* q = room.search.loop_points(k);
                job.loop_points.insert(job.loop_points.end(), q, q + room.search.loop_size(k));
                job.loops.push_back({job.loop_points.size(), room.search.loop_start(k)});
                const Qe_Simple_Loop_Search::Place& place = room.search.loop_place(k);
                job.record.insert(job.record.end(), {room.members[room.group_start[g] + place.ring],
                                                     place.first << 1 | (place.reversed ? 1u : 0u), place.found});
            }
        } else {
            job.declined_runs.insert(job.declined_runs.end(), room.members.begin() + room.group_start[g],
                                     room.members.begin() + room.group_start[g + 1]);
        }
        job.groups.push_back({job.loops.size(), job.declined_runs.size()});
    }
}

void Fill_Searches::loops_of(Job& job, Fill_Loops& out)
{
    // Each loop's points in found, in the order the groups give them.
    struct Found {
        Qe_Pt start;
        std::size_t begin, end;
    };
    std::vector<Found> found;
    std::vector<Qe_Pt> points;
    std::vector<const Qe_Pt*> run_points;
    run_points.reserve(job.run_sizes.size());
    const Qe_Pt* p = job.points;
    for (const int n : job.run_sizes) {
        run_points.push_back(p);
        p += n;
    }
    std::size_t loop = 0, declined = 0;
    for (const Job::Group& g : job.groups) {
        if (g.declined_end > declined) {
            // The shortcut did not take this group: the full search, with the graph.
            std::vector<Qe_Pt_Set> sets;
            sets.reserve(g.declined_end - declined);
            for (; declined < g.declined_end; ++declined) {
                const std::uint32_t r = job.declined_runs[declined];
                sets.emplace_back(job.run_sizes[r], run_points[r]);
            }
            Qe_Search_Loops search;
            // A set's segments join its points in order, as a chain's edge would.
            for (Qe_Pt_Set& set : sets) (void)search.input_list().add(&set);
            search.ptset2segments();
            (void)search.init();
            search.search_min_loops();
            const std::vector<Qe_Pt>& starts = search.result_starts();
            std::size_t k = 0;
            for (Qe_Void_Node* n = search.result_list().head(); n; n = n->next(), ++k) {
                const std::unique_ptr<Qe_Loop> made(static_cast<Qe_Loop*>(n->entity()));
                n->entity(nullptr);
                if (!made || !made->head()) continue;
                const std::size_t begin = points.size();
                const Qe_Loop_Node* v = made->head();
                do {
                    points.push_back(v->point());
                    v = v->next();
                } while (v && v != made->head());
                found.push_back({k < starts.size() ? starts[k] : Qe_Pt(), begin, points.size()});
            }
            search.result_list().clear();
            continue;
        }
        for (; loop < g.loops_end; ++loop) {
            const std::size_t begin = loop == 0 ? 0 : job.loops[loop - 1].end;
            const std::size_t at = points.size();
            if (Qe_Simple_Loop_Search::loop_points(job.loop_points.data() + begin, job.loops[loop].end - begin, points))
                found.push_back({job.loops[loop].start, at, points.size()});
        }
    }
    // Groups never share a point: merged by where the search came upon each loop, they come
    // in the order of one search over all.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.start.x() > b.start.x() || (a.start.x() == b.start.x() && a.start.y() > b.start.y());
    });
    out.points.clear();
    out.ends.clear();
    out.points.reserve(points.size());
    out.ends.reserve(found.size());
    for (const Found& f : found) {
        out.points.insert(out.points.end(), points.begin() + static_cast<std::ptrdiff_t>(f.begin),
                          points.begin() + static_cast<std::ptrdiff_t>(f.end));
        out.ends.push_back(out.points.size());
    }
}

Fill_Searches::Fill_Searches(unsigned helpers) : m_max_helpers(helpers), m_own_room(std::make_unique<Room>())
{
    m_helpers.reserve(helpers);
}

bool Fill_Searches::worth_a_helper() const
{
    return m_queued - m_claimed >= k_wake_batch || m_unclaimed_points >= k_wake_points;
}

std::size_t Fill_Searches::helpers_started()
{
    std::lock_guard lock(m_helpers_mutex);
    return m_helpers.size();
}

void Fill_Searches::start_helpers(unsigned n)
{
    unsigned started = 0;
    {
        std::lock_guard lock(m_helpers_mutex);
        try {
            for (; started < n; ++started) m_helpers.emplace_back([this] { run(); });
        } catch (...) {
            // No more threads to be had (nor the memory to start one): those started and the
            // caller do the searches. Nothing may leave here: the search asking for helpers is
            // queued already, its points in the queue.
        }
    }
    if (started == n) return;
    std::lock_guard lock(m_mutex);
    m_started -= n - started;
    m_max_helpers = m_started;
}

Fill_Searches::~Fill_Searches()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_work.notify_all();
    std::lock_guard lock(m_helpers_mutex);
    for (std::thread& t : m_helpers) t.join();
}

std::size_t Fill_Searches::add(const Qe_Pt* points, std::vector<int> run_sizes)
{
    std::size_t count = 0;
    for (const int n : run_sizes) count += static_cast<std::size_t>(std::max(n, 0));
    std::size_t number;
    bool wake, start;
    {
        std::lock_guard lock(m_mutex);
        Job& job = m_jobs.emplace_back();
        job.points = points;
        job.run_sizes = std::move(run_sizes);
        job.point_count = count;
        m_unclaimed_points += count;
        number = m_queued++;
        // Helpers asleep are woken for a batch, not for each search: waking one costs the
        // caller about as much as a small search.
        wake = m_sleeping > 0 && worth_a_helper();
        start = !wake && m_started < m_max_helpers && worth_a_helper();
        if (start) ++m_started;
    }
    if (wake) m_work.notify_one();
    if (start) start_helpers(1);
    return number;
}

bool Fill_Searches::front_ready()
{
    std::lock_guard lock(m_mutex);
    return !m_jobs.empty() && m_jobs.front().done;
}

bool Fill_Searches::do_one(std::unique_lock<std::mutex>& lock, Room& room)
{
    if (m_claimed >= m_queued) return false;
    // A queued search is never dropped while it is claimed: only a done one is taken.
    Job& job = m_jobs[m_claimed - m_taken];
    ++m_claimed;
    m_unclaimed_points -= job.point_count;
    lock.unlock();
    bool failed = false;
    try {
        search(job, room);
    } catch (...) {
        // No memory for the results: the caller searches again as it takes them.
        failed = true;
    }
    lock.lock();
    job.failed = failed;
    job.done = true;
    m_done.notify_all();
    return true;
}

void Fill_Searches::run()
{
    std::unique_ptr<Room> made;
    try {
        made = std::make_unique<Room>();
    } catch (const std::bad_alloc&) {
        // No memory for its room: the helper is not had, as one whose thread could not be,
        // and the caller searches what it would have.
        const std::lock_guard lock(m_mutex);
        --m_started;
        m_max_helpers = m_started;
        return;
    }
    Room& room = *made;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (do_one(lock, room)) continue;
        if (m_closing) return;
        ++m_sleeping;
        m_work.wait(lock);
        --m_sleeping;
    }
}

bool Fill_Searches::take_front(Fill_Loops& out, std::vector<std::uint32_t>* record)
{
    Job job;
    {
        std::unique_lock lock(m_mutex);
        if (m_jobs.empty()) {
            out.points.clear();
            out.ends.clear();
            return false;
        }
        // Searching the next ones meanwhile is no loss: they are wanted next. The helpers
        // asleep help too, and searches long enough start those not started yet, one for
        // each search besides the one this thread takes.
        if (!m_jobs.front().done && m_claimed < m_queued) {
            if (m_sleeping > 0) m_work.notify_all();
            if (m_started < m_max_helpers && worth_a_helper()) {
                const auto more = static_cast<unsigned>(
                    std::min<std::size_t>(m_max_helpers - m_started, m_queued - m_claimed - 1));
                if (more > 0) {
                    m_started += more;
                    lock.unlock();
                    start_helpers(more);
                    lock.lock();
                }
            }
        }
        while (!m_jobs.front().done)
            if (!do_one(lock, *m_own_room)) m_done.wait(lock, [this] { return m_jobs.front().done; });
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_taken;
    }
    if (job.failed) search(job, *m_own_room);
    loops_of(job, out);
    // A group the shortcut did not take was searched in full: its loops have no place.
    if (!record || !job.declined_runs.empty()) return false;
    record->insert(record->end(), job.record.begin(), job.record.end());
    return true;
}
