/*
 * Fits a non-rational cubic through a list of points. A point no farther than the tolerance from
 * the last kept point is dropped. The kept points get knots at their running chord length, and a
 * banded system gives control points that pass through every kept point. Each end is held either
 * by a given tangent or by a zero second derivative. With tangent_flag set, the start tangent of a
 * periodic cubic solved by closed_tangent is used at both ends and written back to the caller.
 */
#include "curves/spline_fit.h"

#include <cmath>
#include <memory>
#include <new>

#include "curves/band_matrix.h"
#include "curves/curve_status.h"
#include "curves/nurbs.h"

namespace {

constexpr double g_third = 0.333333333333333;

// Without a usable tangent, that end gets a zero second derivative instead.
bool tangent_given(const double* t)
{
    return t && std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) > g_curve_eps;
}

// The closed periodic cubic through the accepted points (the last one, which closes the
// figure, dropped): its first derivative at the start is the common end tangent.
int closed_tangent(const CKnotVector& knots, const CPointArray& points, Qe_Vec& tangent)
{
    const int m = points.count();
    if (m - 1 < 3) return curve_status::inconsistent;  // a periodic cubic needs 3 spans
    int st = curve_status::ok;
    // The knots and points are copied, so the caller's arrays keep their order.
    auto kv = std::unique_ptr<CKnotVector>(new (std::nothrow) CKnotVector(knots, st));
    if (!kv) return curve_status::no_memory;
    if (st != curve_status::ok) return st;
    auto pts = std::unique_ptr<CPointArray>(new (std::nothrow) CPointArray(points, st));
    if (!pts) return curve_status::no_memory;
    if (st != curve_status::ok) return st;
    pts->remove(m - 1, 1);
    pts->rotate_left(2);  // row j holds Q(j + 2)
    const int n = m - 1;
    // n - 1 band rows of half-width 1 plus one cyclic border make up the n-by-n periodic system.
    // Each row takes the three nonzero cubic basis values at one knot.
    auto* band = new (std::nothrow) CBandMatrix(n - 1, 1, st);
    if (!band) return curve_status::no_memory;
    // The cyclic border sets the status afresh: a band refused first ends here.
    if (st != curve_status::ok) {
        delete band;
        return st;
    }
    CCyclicMatrix a(band, 1, st);
    if (st != curve_status::ok) return st;
    for (int j = 0; j < n; ++j) {
        double v[4];
        kv->basis(j + 2, kv->knot(j + 2), v);
        // Added, not stored: at small sizes two cyclic columns can meet.
        for (int c = 0; c < 3; ++c) a.element(j, j - 1 + c) += v[c];
    }
    if ((st = a.factor()) != curve_status::ok) return st;
    if ((st = a.solve(*pts, 0)) != curve_status::ok) return st;
    // closed takes the copied knots and the solved points. Only its start tangent is returned.
    CNURBS closed(kv.release(), pts.release(), nullptr, st);
    if (st != curve_status::ok) return st;
    Qe_Pt p;
    return closed.point_and_tangent(closed.start_param(), p, tangent);
}

}  // namespace

// curve stays null unless ok is returned, and on success the caller owns the new curve. When
// tangent_flag is set, non-null tangent arrays are overwritten.
long GetFittingSpline(int point_count, double (*points)[3], double fit_tol, double* const start_tangent,
                      double* const end_tangent, int tangent_flag, CNURBS*& curve)
{
    curve = nullptr;
    if (point_count < 1 || !points) return curve_status::bad_argument;
    // Tolerances below g_curve_eps are raised to it, so coincident points are dropped.
    const double tol = fit_tol >= g_curve_eps ? fit_tol : g_curve_eps;
    bool has_start = tangent_given(start_tangent), has_end = tangent_given(end_tangent);
    Qe_Vec ts = has_start ? Qe_Vec(start_tangent) : Qe_Vec(), te = has_end ? Qe_Vec(end_tangent) : Qe_Vec();

    int st = curve_status::ok;
    std::unique_ptr<CKnotVector> kv(new (std::nothrow) CKnotVector(3, 1, st));
    std::unique_ptr<CPointArray> pts(new (std::nothrow) CPointArray());
    if (!kv || !pts) return curve_status::no_memory;
    if (st != curve_status::ok) return st;
    (*kv)[0] = 0.0;
    Qe_Pt last(points[0]);
    if ((st = pts->append(last)) != curve_status::ok) return st;
    // s is the running chord length: chords of 1, 2 and 1 give knots 0, 1, 3, 4.
    double s = 0.0;
    for (int i = 1; i < point_count; ++i) {
        const Qe_Pt q(points[i]);
        const double d = (q - last).len();
        if (!(d > tol)) continue;  // also drops points with a non-finite coordinate
        s += d;
        if ((st = kv->insert_knots(kv->count(), s, 1)) != curve_status::ok) return st;
        if ((st = pts->append(q)) != curve_status::ok) return st;
        last = q;
    }
    const int m = pts->count();
    if (m < 2) return curve_status::bad_argument;
    if (!std::isfinite(s)) return curve_status::inconsistent;
    // The knot at the final point is removed, and the total chord length s is stored as the period
    // length.
    kv->remove(m - 1, 1);
    kv->set_period_length(s);

    if (tangent_flag) {
        Qe_Vec t;
        // This is computed on the knots before the three zeros are added.
        if ((st = closed_tangent(*kv, *pts, t)) != curve_status::ok) return st;
        ts = te = t;
        has_start = has_end = true;
        for (int i = 0; i < 3; ++i) {
            if (start_tangent) start_tangent[i] = t.component(i);
            if (end_tangent) end_tangent[i] = t.component(i);
        }
    }

    // Three more zeros clamp the start, so k(0) to k(3) are 0 and n = m + 2 points are solved.
    if ((st = kv->insert_knots(0, 0.0, 3)) != curve_status::ok) return st;
    const int n = m + 2;
    auto k = [&](int i) { return kv->knot(i); };
    // Right-hand sides [Q0, Rs, Q1 .. Q(m-2), Re, Q(m-1)].
    Qe_Vec rs, re;
    // A clamped cubic starts with derivative 3 (P1 - P0) / (k(4) - k(3)), so row 1 reads P1 - P0 =
    // Rs. The end mirrors this with the sign turned.
    if (has_start) rs = ts * ((k(4) - k(3)) * g_third);
    if (has_end) re = te * ((k(n) - k(n - 1)) * -g_third);
    // pts holds m points here. Rs goes in at 1 and Re at n - 2 = m, just before the last point.
    if ((st = pts->insert(1, Qe_Pt(rs.x(), rs.y(), rs.z()))) != curve_status::ok) return st;
    if ((st = pts->insert(n - 2, Qe_Pt(re.x(), re.y(), re.z()))) != curve_status::ok) return st;

    CBandMatrix a(n, 2, st);
    if (st != curve_status::ok) return st;
    a.element(0, 0) = 1.0;
    if (has_start) {
        a.element(1, 0) = -1.0;
        a.element(1, 1) = 1.0;
    } else {
        // With Rs left at its default, this row makes x (P2 - P1) = y (P1 - P0), which is zero
        // second derivative. Example: x = 1 and y = 3 give P1 = (3 P0 + P2) / 4.
        const double x = k(4) - k(3), y = k(5) - k(3);
        a.element(1, 0) = -y / (x + y);
        a.element(1, 1) = 1.0;
        a.element(1, 2) = -x / (x + y);
    }
    // Row r puts Q(r - 1) at k(r + 2); for example, row 2 puts Q1 at k(4), the first chord length.
    for (int r = 2; r <= n - 3; ++r) {
        double v[4];
        kv->basis(r + 1, k(r + 2), v);
        for (int c = 0; c < 4; ++c) a.element(r, r - 2 + c) = v[c];
    }
    if (has_end) {
        a.element(n - 2, n - 2) = 1.0;
        a.element(n - 2, n - 1) = -1.0;
    } else {
        const double c = k(n) - k(n - 1), e = k(n) - k(n - 2);
        a.element(n - 2, n - 3) = -c / (c + e);
        a.element(n - 2, n - 2) = 1.0;
        a.element(n - 2, n - 1) = -e / (c + e);
    }
    a.element(n - 1, n - 1) = 1.0;
    if ((st = a.factor()) != curve_status::ok) return st;
    if ((st = a.solve(*pts, 0)) != curve_status::ok) return st;

    // The room is allocated before the constructor takes kv and pts, so a failed allocation still
    // leaves both owned here.
    void* room = ::operator new(sizeof(CNURBS), std::nothrow);
    if (!room) return curve_status::no_memory;
    std::unique_ptr<CNURBS> fitted(new (room) CNURBS(kv.release(), pts.release(), nullptr, st));
    if (st != curve_status::ok) return st;
    curve = fitted.release();
    return curve_status::ok;
}
