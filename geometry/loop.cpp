/*
 * Keeps a polygon as a circular doubly linked ring of Qe_Loop_Node vertices, with m_head as its
 * first vertex and an optional cached bounding rectangle in m_rect. Vertices enter through add,
 * which appends before the head and drops a point that repeats the head or the last vertex, or
 * through insert and the node's insert_before and insert_after. Measurements and point tests first
 * flatten the ring into an array with points, closing it when asked, and pass that to
 * plane-geometry helpers. Overlap, union and cutting fill a Qe_Search_Loops with whole loops, or
 * with runs cut at edge crossings, and take the loops it finds as results.
 */
#include "geometry/loop.h"

#include <algorithm>
#include <vector>

#include "geometry/loop_search.h"
#include "geometry/plane_geometry.h"
#include "geometry/pt_list.h"
#include "geometry/segment_predicates.h"
#include "geometry/tolerance.h"
#include "geometry/transform.h"

// --- Qe_Loop_Node ----------------------------------------------------------------------

Qe_Loop_Node::~Qe_Loop_Node() = default;

// A node whose m_prev is null is treated as a lone ring, so the new node becomes both its
// predecessor and its successor, giving a ring of two. Unlike Qe_Loop::add, no repeat test is made
// here.
void Qe_Loop_Node::insert_before(const Qe_Pt& p, int tag)
{
    auto* n = new Qe_Loop_Node(p);
    n->m_tag = tag;
    Qe_Loop_Node* before = m_prev ? m_prev : this;
    n->m_prev = before;
    n->m_next = this;
    before->m_next = n;
    m_prev = n;
}

void Qe_Loop_Node::insert_after(const Qe_Pt& p, int tag)
{
    // After this node is before its successor; a lone node is its own successor.
    (m_next ? m_next : this)->insert_before(p, tag);
}

// --- Qe_Loop ---------------------------------------------------------------------------

// A constructor that runs out of memory frees the vertices it made: no destructor runs for it.
Qe_Loop::Qe_Loop(const Qe_Pt* pts, int count)
{
    // A null array gives an empty loop, and a count of zero or below adds nothing.
    if (!pts) return;
    try {
        // Each point goes through add, so a closing point that repeats the first one is never
        // stored.
        for (int i = 0; i < count; ++i) add(pts[i]);
    } catch (...) {
        kill_all();
        throw;
    }
}

// Vertices are rebuilt through add in ring order from other's head, so the copy owns its own nodes
// and the same repeat test applies to them.
Qe_Loop::Qe_Loop(const Qe_Loop& other) : Qe_Edge(other), m_closed(other.m_closed)
{
    try {
        if (other.m_rect) m_rect = std::make_unique<Qe_Rect>(*other.m_rect);
        const long n = other.count();
        Qe_Loop_Node* v = other.m_head;
        for (long i = 0; i < n; ++i, v = v->next()) add(v->point());
    } catch (...) {
        kill_all();
        throw;
    }
}

Qe_Loop& Qe_Loop::operator=(const Qe_Loop& other)
{
    if (this == &other) return *this;
    // The copy is made before anything is freed, so if copying throws, this loop is left
    // unchanged. After kill_all the head is null, and the swaps give the new ring to this and the
    // old rectangle to copy, whose destructor deletes it.
    Qe_Loop copy(other);
    kill_all();
    Qe_Edge::operator=(other);
    std::swap(m_head, copy.m_head);
    std::swap(m_rect, copy.m_rect);
    m_closed = other.m_closed;
    return *this;
}

Qe_Loop::~Qe_Loop() { kill_all(); }

// With head (0,0) and last vertex (5,0), adding (5,0) or (0,0) counts as a repeat, while (5,5)
// does not.
bool Qe_Loop::repeats(const Qe_Pt& p, const Qe_Pt& head, const Qe_Pt& last)
{
    return same_point(p, head, resabs) || same_point(p, last, resabs);
}

void Qe_Loop::add(const Qe_Pt& p)
{
    // Only the head and the last vertex are compared, so a point equal to a middle vertex is still
    // added.
    if (m_head && repeats(p, m_head->point(), m_head->prev()->point())) return;
    add(new Qe_Loop_Node(p));
}

// Linking before the head makes the node last in walking order. A first node links to itself,
// which is what brings every walk from the head back to it.
void Qe_Loop::add(Qe_Loop_Node* node)
{
    if (!node) return;
    if (!m_head) {
        node->next(node);
        node->prev(node);
        m_head = node;
        return;
    }
    Qe_Loop_Node* last = m_head->prev();
    node->prev(last);
    node->next(m_head);
    last->next(node);
    m_head->prev(node);
}

// Links node just before pos. When pos is the head, the new node becomes the head and so comes
// first in walking order. A null pos or an empty loop appends instead. No repeat test is made.
void Qe_Loop::insert(Qe_Loop_Node* node, Qe_Loop_Node* pos)
{
    if (!node) return;
    if (!pos || !m_head) {
        add(node);
        return;
    }
    Qe_Loop_Node* before = pos->prev();
    node->prev(before);
    node->next(pos);
    before->next(node);
    pos->prev(node);
    if (pos == m_head) m_head = node;
}

long Qe_Loop::count() const
{
    if (!m_head) return 0;
    long n = 1;
    for (const Qe_Loop_Node* v = m_head->next(); v && v != m_head; v = v->next()) ++n;
    return n;
}

void Qe_Loop::kill_head()
{
    if (!m_head) return;
    Qe_Loop_Node* old = m_head;
    // A lone node links to itself, and removing it empties the loop; otherwise its neighbours are
    // joined and the next vertex becomes the head.
    if (old->next() == old) {
        m_head = nullptr;
    } else {
        old->prev()->next(old->next());
        old->next()->prev(old->prev());
        m_head = old->next();
    }
    delete old;
}

void Qe_Loop::kill_all()
{
    if (!m_head) return;
    // Open the ring, then delete along it.
    m_head->prev()->next(nullptr);
    // With the last node's next now null, the walk ends there instead of reaching the deleted head
    // again.
    for (Qe_Loop_Node* v = m_head; v;) {
        Qe_Loop_Node* next = v->next();
        delete v;
        v = next;
    }
    m_head = nullptr;
}

std::unique_ptr<Qe_Pt[]> Qe_Loop::points(bool close_ring, int& n) const
{
    const long count = this->count();
    // Four vertices with close_ring give n = 5, the fifth being a copy of the first. An empty loop
    // gives n = 0 but still a one-element array, so the pointer is never null.
    n = static_cast<int>(count) + (close_ring && count > 0 ? 1 : 0);
    auto pts = std::make_unique<Qe_Pt[]>(static_cast<std::size_t>(n > 0 ? n : 1));
    const Qe_Loop_Node* v = m_head;
    for (long i = 0; i < count; ++i, v = v->next()) pts[static_cast<std::size_t>(i)] = v->point();
    if (close_ring && count > 0) pts[static_cast<std::size_t>(count)] = pts[0];
    return pts;
}

// lt takes the smallest x and largest y, rb the largest x and smallest y, both at z 0. For
// example, vertices (0,0), (4,1) and (2,3) give lt (0,3) and rb (4,0). An empty loop returns false
// and leaves both untouched.
bool Qe_Loop::get_rect_pos(Qe_Pt& lt, Qe_Pt& rb) const
{
    if (!m_head) return false;
    double x0 = m_head->point().x(), x1 = x0, y0 = m_head->point().y(), y1 = y0;
    for (const Qe_Loop_Node* v = m_head->next(); v != m_head; v = v->next()) {
        x0 = std::min(x0, v->point().x());
        x1 = std::max(x1, v->point().x());
        y0 = std::min(y0, v->point().y());
        y1 = std::max(y1, v->point().y());
    }
    lt = Qe_Pt(x0, y1, 0.0);
    rb = Qe_Pt(x1, y0, 0.0);
    return true;
}

void Qe_Loop::build_rect()
{
    // The reset comes first, so an empty loop ends up with no cached rectangle.
    m_rect.reset();
    Qe_Pt lt, rb;
    if (get_rect_pos(lt, rb)) m_rect = std::make_unique<Qe_Rect>(lt, rb);
}

double Qe_Loop::length()
{
    int n = 0;
    // The closed ring makes the edge from the last vertex back to the first count too.
    const auto pts = points(true, n);
    return cal_perimeter(pts.get(), n);
}

double Qe_Loop::area()
{
    int n = 0;
    const auto pts = points(true, n);
    return cal_pts_area(pts.get(), n);
}

void Qe_Loop::translate(const Qe_Tran& t)
{
    const long n = count();
    Qe_Loop_Node* v = m_head;
    // The cached rectangle goes stale once the points move, so it is rebuilt, but only when one
    // exists.
    for (long i = 0; i < n; ++i, v = v->next()) v->point(v->point() * t);
    if (m_rect) build_rect();
}

// Returns 0 outside, 2 on the boundary and 1 inside, with the boundary tested first. The box
// rejection is inclusive, so a point on the box edge still reaches the exact tests.
int Qe_Loop::is_pt_in_loop(const Qe_Pt& p) const
{
    if (!m_head) return 0;
    int n = 0;
    const auto ring = points(true, n);
    Qe_Pt lt, rb;
    get_rect_pos(lt, rb);
    if (p.x() < lt.x() || p.x() > rb.x() || p.y() < rb.y() || p.y() > lt.y()) return 0;
    if (is_pos_on_region(p, ring.get(), n)) return 2;
    return is_pos_in_region(p, ring.get(), n) ? 1 : 0;
}

// Tests the midpoint of every edge, including the closing edge back to the head, and returns 1
// only when each midpoint is inside or on other. Vertices themselves are not tested, and an empty
// loop gives 0.
int Qe_Loop::is_in_loop(const Qe_Loop& other) const
{
    if (!m_head) return 0;
    const long n = count();
    const Qe_Loop_Node* v = m_head;
    for (long i = 0; i < n; ++i, v = v->next()) {
        const Qe_Pt mid = v->point() + (v->next()->point() - v->point()) / 2.0;
        if (other.is_pt_in_loop(mid) == 0) return 0;
    }
    return 1;
}

namespace {

// Boxes apart on any side; boxes that touch are not apart, so touching loops go on to
// the exact tests from either side.
bool boxes_apart(const Qe_Loop& a, const Qe_Loop& b)
{
    Qe_Pt alt, arb, blt, brb;
    // A loop with no vertices counts as apart from everything.
    if (!a.get_rect_pos(alt, arb) || !b.get_rect_pos(blt, brb)) return true;
    return arb.x() < blt.x() || brb.x() < alt.x() || alt.y() < brb.y() || blt.y() < arb.y();
}

// Every vertex of inner inside or on outer.
bool vertices_within(const Qe_Loop& inner, const Qe_Loop& outer)
{
    const long n = inner.count();
    const Qe_Loop_Node* v = inner.head();
    for (long i = 0; i < n; ++i, v = v->next())
        if (outer.is_pt_in_loop(v->point()) == 0) return false;
    return true;
}

// Inclusive on every side, so equal boxes lie within each other; false when either loop is empty.
bool rect_within(const Qe_Loop& inner, const Qe_Loop& outer)
{
    Qe_Pt ilt, irb, olt, orb;
    if (!inner.get_rect_pos(ilt, irb) || !outer.get_rect_pos(olt, orb)) return false;
    return irb.x() <= orb.x() && olt.x() <= ilt.x() && orb.y() <= irb.y() && ilt.y() <= olt.y();
}

// Runs a loop search over the search's filled input and hands back its result loops.
std::vector<Qe_Loop*> search(Qe_Search_Loops& s, bool loops_input, bool minimal)
{
    // loops_input says whether the input list holds loops or point lists. The result list is
    // emptied after its loops are taken, and the callers then either delete them or hand them to a
    // list.
    if (loops_input)
        s.loop2segments();
    else
        s.ptlist2segments();
    s.init();
    if (minimal)
        s.search_min_loops();
    else
        s.search_max_loops();
    std::vector<Qe_Loop*> out;
    for (Qe_Void_Node* n = s.result_list().head(); n; n = n->next()) out.push_back(static_cast<Qe_Loop*>(n->entity()));
    s.result_list().clear();
    return out;
}

void delete_loops(const std::vector<Qe_Loop*>& loops)
{
    for (Qe_Loop* l : loops) delete l;
}

// A crossing found on one edge of a loop copy, at parameter t along it.
struct Crossing {
    double t;
    Qe_Pt p;
};

// Marks the crossings of one original edge (from v to v->next()) on the copy: a crossing
// at an end vertex tags that vertex, others become new tagged vertices in edge order.
void place_crossings(Qe_Loop_Node* v, std::vector<Crossing>& found)
{
    // Sorting by t puts the crossings in order from v to end, and stable_sort keeps equal t in the
    // order found. Each new vertex goes just before end, so after the one inserted before it: t
    // 0.25 and 0.75 give v, the 0.25 point, the 0.75 point, end.
    std::stable_sort(found.begin(), found.end(), [](const Crossing& a, const Crossing& b) { return a.t < b.t; });
    Qe_Loop_Node* end = v->next();
    const Qe_Pt start_pt = v->point(), end_pt = end->point();
    Qe_Pt last;
    bool have_last = false;
    for (const Crossing& c : found) {
        // A crossing at the same point as the previous one, such as one found against both edges
        // meeting at a vertex of the other loop, is placed once.
        if (have_last && same_point(c.p, last, resabs)) continue;
        last = c.p;
        have_last = true;
        // A crossing at an end vertex tags that vertex instead of adding a point that would repeat
        // it.
        if (same_point(c.p, start_pt, resabs)) {
            v->tag(1);
        } else if (same_point(c.p, end_pt, resabs)) {
            end->tag(1);
        } else {
            end->insert_before(c.p, 1);
        }
    }
}

// Splits the tagged loop into runs from one tagged vertex to the next.
std::vector<Qe_Pt_List> split_runs(const Qe_Loop& loop)
{
    // Runs begin at the first tagged vertex after the head, and each one includes both of its
    // tagged ends, so neighbouring runs share an end point. Tags at P and Q give the runs P to Q
    // and Q to P. With no tag there are no runs.
    std::vector<Qe_Pt_List> runs;
    const long n = loop.count();
    Qe_Loop_Node* first = loop.head();
    long k = 0;
    while (k < n && first->tag() != 1) {
        first = first->next();
        ++k;
    }
    if (k == n) return runs;
    Qe_Loop_Node* v = first;
    do {
        Qe_Pt_List run;
        run.add(v->point());
        Qe_Loop_Node* w = v->next();
        // The guard ends a run after n steps, so a walk cannot circle the ring forever.
        for (long guard = 0; guard < n; ++guard, w = w->next()) {
            run.add(w->point());
            if (w->tag() == 1) break;
        }
        runs.push_back(std::move(run));
        v = w;
    } while (v != first);
    return runs;
}

// A run lies inside or on the other loop when the middle of its first edge does; no
// crossing lies strictly inside a run's edges.
bool run_within(const Qe_Pt_List& run, const Qe_Loop& other)
{
    const Qe_Pt_Node* a = run.head();
    if (!a || !a->next()) return false;
    // The run's end points may lie on the other loop, so the midpoint is tested, because it is no
    // crossing.
    const Qe_Pt mid = *a + (*a->next() - *a) / 2.0;
    return other.is_pt_in_loop(mid) != 0;
}

// Projects p onto a to b in x and y and gives its position as a fraction of the edge: a (0,0), b
// (4,0) and p (1,0) give 0.25. A zero-length edge gives 0.
double edge_parameter(const Qe_Pt& a, const Qe_Pt& b, const Qe_Pt& p)
{
    const Qe_Vec d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    return len2 > 0.0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0.0;
}

}  // namespace

// True when some vertex of either loop lies strictly inside the other, or some pair of edges
// intersects as two_segments_intersection decides. A vertex that only lies on the other's boundary
// does not count on its own. Each edge runs from a vertex's predecessor to that vertex, so the
// closing edge is included.
bool Qe_Loop::is_intersection(const Qe_Loop& other) const
{
    if (boxes_apart(*this, other)) return false;
    const long n = count(), m = other.count();
    const Qe_Loop_Node* v = other.head();
    for (long i = 0; i < m; ++i, v = v->next())
        if (is_pt_in_loop(v->point()) == 1) return true;
    v = m_head;
    for (long i = 0; i < n; ++i, v = v->next())
        if (other.is_pt_in_loop(v->point()) == 1) return true;
    v = m_head;
    for (long i = 0; i < n; ++i, v = v->next()) {
        const Qe_Loop_Node* w = other.head();
        for (long j = 0; j < m; ++j, w = w->next()) {
            Qe_Pt x;
            if (two_segments_intersection(v->prev()->point(), v->point(), w->prev()->point(), w->point(), x)) return true;
        }
    }
    return false;
}

// Returns 1 when other lies within this and 2 when this lies within other, and identical loops
// give 1. In both cases out is untouched. It returns 0 when the boxes are apart or no edges cross.
// Otherwise, crossings are placed on copies of both loops, the copies are cut into runs, runs
// lying in the other loop are kept, and a minimal loop search joins them into the overlap loops
// added to out, returning 3.
int Qe_Loop::intersection(const Qe_Loop& other, Qe_Void_List& out) const
{
    if (boxes_apart(*this, other)) return 0;
    if (rect_within(other, *this) && vertices_within(other, *this)) return 1;
    if (rect_within(*this, other) && vertices_within(*this, other)) return 2;

    // The edges as they are before any insertion, with the crossings found on each.
    Qe_Loop a(*this), b(other);
    a.closed(true);
    b.closed(true);
    std::vector<Qe_Loop_Node*> a_edges, b_edges;
    // Edges are recorded before any crossing is inserted, so each crossing belongs to an edge of
    // the unchanged ring, and place_crossings gets the original start vertices.
    for (long i = 0, n = a.count(); i < n; ++i) a_edges.push_back(i ? a_edges.back()->next() : a.head());
    for (long i = 0, n = b.count(); i < n; ++i) b_edges.push_back(i ? b_edges.back()->next() : b.head());
    std::vector<std::vector<Crossing>> on_a(a_edges.size()), on_b(b_edges.size());
    bool any = false;
    for (std::size_t i = 0; i < a_edges.size(); ++i) {
        const Qe_Pt a0 = a_edges[i]->point(), a1 = a_edges[i]->next()->point();
        for (std::size_t j = 0; j < b_edges.size(); ++j) {
            const Qe_Pt b0 = b_edges[j]->point(), b1 = b_edges[j]->next()->point();
            Qe_Pt x;
            if (!two_segments_intersection(a0, a1, b0, b1, x)) continue;
            x = Qe_Pt(x.x(), x.y(), 0.0);
            // The same flattened point is stored for both edges, with its parameter measured along
            // each one.
            on_a[i].push_back({edge_parameter(a0, a1, x), x});
            on_b[j].push_back({edge_parameter(b0, b1, x), x});
            any = true;
        }
    }
    if (!any) return 0;
    for (std::size_t i = 0; i < a_edges.size(); ++i) place_crossings(a_edges[i], on_a[i]);
    for (std::size_t j = 0; j < b_edges.size(); ++j) place_crossings(b_edges[j], on_b[j]);

    std::vector<Qe_Pt_List> kept;
    for (Qe_Pt_List& run : split_runs(a))
        if (run_within(run, other)) kept.push_back(std::move(run));
    for (Qe_Pt_List& run : split_runs(b))
        if (run_within(run, *this)) kept.push_back(std::move(run));
    Qe_Search_Loops s;
    // kept is declared before s, so the runs outlive the search that holds pointers to them.
    for (Qe_Pt_List& run : kept) s.input_list().add(&run);
    for (Qe_Loop* loop : search(s, false, true)) out.add(loop);
    return 3;
}

// Runs a maximal loop search over both whole loops, copies the first loop found as the result, and
// deletes every loop found. Returns null when the search finds none; the caller deletes a returned
// loop.
Qe_Loop* Qe_Loop::create_union_loop(const Qe_Loop& other) const
{
    Qe_Search_Loops s;
    s.input_list().add(const_cast<Qe_Loop*>(&other));
    s.input_list().add(const_cast<Qe_Loop*>(this));
    const std::vector<Qe_Loop*> found = search(s, true, false);
    Qe_Loop* result = found.empty() ? nullptr : new Qe_Loop(*found.front());
    delete_loops(found);
    return result;
}

Qe_Loop* Qe_Loop::cut_by_loop(const Qe_Loop& other) const
{
    const Qe_Loop cutter(other);
    Qe_Search_Loops s;
    s.input_list().add(const_cast<Qe_Loop*>(&cutter));
    s.input_list().add(const_cast<Qe_Loop*>(this));
    const std::vector<Qe_Loop*> found = search(s, true, true);
    Qe_Loop* result = nullptr;
    for (Qe_Loop* r : found) {
        // The result is the first minimal loop whose every edge midpoint is inside or on this and
        // which has some midpoint outside cutter. It is null when no loop qualifies.
        if (r->is_in_loop(*this) != 0 && r->is_in_loop(cutter) == 0) {
            result = new Qe_Loop(*r);
            break;
        }
    }
    delete_loops(found);
    return result;
}

// closed decides whether the edge from the last vertex back to the first is tested. Crossings are
// added to out, and true is returned whatever is found.
bool Qe_Loop::interact(const Qe_Pt* pts, int n, Qe_Pt_List& out, bool closed) const
{
    int size = 0;
    const auto ring = points(closed, size);
    api_mb_lines_intersection(pts, n, ring.get(), size, out);
    return true;
}

bool Qe_Loop::offset(double distance, Qe_Loop& out) const
{
    if (!m_head) return false;
    int n = 0;
    const auto ring = points(true, n);
    // The result buffer gets room for n points, as many as the closed ring has.
    std::vector<Qe_Pt> result(static_cast<std::size_t>(n));
    int result_count = 0;
    api_mb_offset_pts(ring.get(), n, result.data(), result_count, distance);
    // Fewer than three points make no loop, so false is returned and out is left as it was.
    if (result_count <= 2) return false;
    // Each point goes through add, so one that repeats out's head or last vertex is dropped.
    for (int i = 0; i < result_count; ++i) out.add(result[static_cast<std::size_t>(i)]);
    return true;
}

// --- Qe_Region and the joint rectangle -------------------------------------------------

Qe_Region::~Qe_Region() = default;

// Merges the boxes of the listed loops into one box, skipping null entries and empty loops. For
// example, lt (0,5) rb (2,0) and lt (1,3) rb (6,-1) give lt (0,5) and rb (6,-1). Returns false and
// leaves lt and rb untouched when no loop has vertices.
bool api_mb_get_loops_rect_pos(const Qe_Void_List& loops, Qe_Pt& lt, Qe_Pt& rb)
{
    bool any = false;
    Qe_Pt l, r;
    for (Qe_Void_Node* n = loops.head(); n; n = n->next()) {
        const auto* loop = static_cast<const Qe_Loop*>(n->entity());
        Qe_Pt a, b;
        if (!loop || !loop->get_rect_pos(a, b)) continue;
        if (!any) {
            l = a;
            r = b;
            any = true;
            continue;
        }
        l = Qe_Pt(std::min(l.x(), a.x()), std::max(l.y(), a.y()), 0.0);
        r = Qe_Pt(std::max(r.x(), b.x()), std::min(r.y(), b.y()), 0.0);
    }
    if (!any) return false;
    lt = l;
    rb = r;
    return true;
}
