/*
 * Fits a cubic spline through points and tessellates rational B-splines, handing every result out
 * as a malloc'ed array. Generate_Spline holds one fitting job: store records its inputs, the
 * caller fills m_points, and generate passes these and the addresses of its result fields to
 * gr_splinegen2. gr_splinegen2 fits with GetFittingSpline, copies the control points and knots
 * out, and then tessellates. gr_splinegen1 instead builds a curve from given knots, control points
 * and weights with make_control_spline and tessellates that. Curve-library statuses become the
 * integer results through map_curve_status, and a failing run frees the out arrays it was passed
 * and zeroes their counts, except when gr_splinegen1 refuses its arguments.
 */
#include "curves/spline_gen.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "curves/curve_status.h"
#include "curves/curve_tessellation.h"
#include "curves/nurbs.h"
#include "curves/spline_fit.h"

// Constant initialization works because the default constructor is constexpr, so the object holds
// its defaults before any dynamic initializer runs. Its destructor still releases whatever it
// holds at exit.
constinit Generate_Spline g_computer_spline;

Generate_Spline::Generate_Spline(int degree, int point_count, double fit_tol, double* const start_tangent,
                                 double* const end_tangent, int tangent_flag, double tess_tol)
{
    // Nothing is held yet, so it does not matter that store nulls the pointers; init has to call
    // release first for exactly that reason.
    store(degree, point_count, fit_tol, start_tangent, end_tangent, tangent_flag, tess_tol);
}

Generate_Spline::Generate_Spline(const Generate_Spline& other)
{
    copy_from(other);
}

Generate_Spline& Generate_Spline::operator=(const Generate_Spline& other)
{
    // Without this check, release would free the source's arrays before copy_from reads them.
    if (this != &other) {
        release();
        copy_from(other);
    }
    return *this;
}

Generate_Spline::~Generate_Spline()
{
    release();
}

// Each array is freed the way it was made: m_points with delete[], and the three results with
// free, because they come from malloc in gr_splinegen2 or duplicate. The counts are zeroed along
// with the pointers, so a second call finds nothing to free.
void Generate_Spline::release()
{
    delete[] m_points;
    m_points = nullptr;
    m_point_count = 0;
    std::free(m_poly_points);
    std::free(m_ctrl_points);
    std::free(m_knots);
    m_poly_points = nullptr;
    m_ctrl_points = nullptr;
    m_knots = nullptr;
    m_poly_count = m_ctrl_count = m_knot_count = 0;
}

// Overwrites the result pointers without freeing them, so it may run only on an object that holds
// no arrays: from a constructor, or after release as in init and operator=.
void Generate_Spline::store(int degree, int point_count, double fit_tol, double* const start_tangent,
                            double* const end_tangent, int tangent_flag, double tess_tol)
{
    m_degree = degree;
    m_fit_tol = fit_tol;
    for (int i = 0; i < 3; ++i) {
        // A null tangent pointer stores the zero vector; a non-null one has exactly three doubles
        // read from it.
        m_start_tangent[i] = start_tangent ? start_tangent[i] : 0.0;
        m_end_tangent[i] = end_tangent ? end_tangent[i] : 0.0;
    }
    m_tangent_flag = tangent_flag;
    m_tess_tol = tess_tol;
    m_poly_points = m_ctrl_points = nullptr;
    m_knots = nullptr;
    m_poly_count = m_ctrl_count = m_knot_count = 0;
    m_points = nullptr;
    m_point_count = 0;
    // A count whose storage cannot be had leaves the job without input: generate() then
    // does nothing instead of reading an array that is not there.
    if (point_count > 0 && static_cast<size_t>(point_count) <= SIZE_MAX / (3 * sizeof(double))) {
        // For point_count 5 this is 15 doubles, room for five x, y, z triples. The bound above
        // keeps count times 24 bytes from wrapping size_t.
        m_points = new (std::nothrow) double[static_cast<size_t>(point_count) * 3];
        // m_point_count stays 0 when the allocation fails, and generate treats that as having no
        // input.
        if (m_points) m_point_count = point_count;
    }
}

void Generate_Spline::init(int degree, int point_count, double fit_tol, double* const start_tangent,
                           double* const end_tangent, int tangent_flag, double tess_tol)
{
    release();
    store(degree, point_count, fit_tol, start_tangent, end_tangent, tangent_flag, tess_tol);
}

namespace {
// Returns a malloc'ed byte copy of count elements of size each, so the copy can be released with
// free like the arrays gr_splinegen2 makes. out_count is set only when the block exists, so a null
// source, a count of zero or below, or a failed malloc all give null with count 0.
template <class T>
T* duplicate(const T* src, int count, size_t each, int& out_count)
{
    out_count = 0;
    if (!src || count <= 0) return nullptr;
    T* block = static_cast<T*>(std::malloc(each * static_cast<size_t>(count)));
    if (block) {
        std::memcpy(block, src, each * static_cast<size_t>(count));
        out_count = count;
    }
    return block;
}
}  // namespace

void Generate_Spline::copy_from(const Generate_Spline& o)
{
    // Passing point_count 0 makes store allocate nothing, so the points can then be copied below
    // with the source's exact count. The const_casts only feed store, which only reads the
    // tangents.
    store(o.m_degree, 0, o.m_fit_tol, const_cast<double*>(o.m_start_tangent), const_cast<double*>(o.m_end_tangent),
          o.m_tangent_flag, o.m_tess_tol);
    if (o.m_points && o.m_point_count > 0) {
        // new[] here pairs with the delete[] in release.
        m_points = new (std::nothrow) double[static_cast<size_t>(o.m_point_count) * 3];
        if (m_points) {
            std::memcpy(m_points, o.m_points, sizeof(double) * 3 * static_cast<size_t>(o.m_point_count));
            m_point_count = o.m_point_count;
        }
    }
    // If one of these copies fails, its pointer is left null and its count 0, so the object stays
    // consistent instead of the whole copy failing.
    m_poly_points = duplicate(o.m_poly_points, o.m_poly_count, sizeof(double[3]), m_poly_count);
    m_ctrl_points = duplicate(o.m_ctrl_points, o.m_ctrl_count, sizeof(double[3]), m_ctrl_count);
    int knots = 0;
    m_knots = duplicate(o.m_knots, o.m_knot_count, sizeof(double), knots);
    m_knot_count = knots;
}

void Generate_Spline::generate()
{
    // With no input, the result fields are left as they are and only the status is set.
    if (m_point_count == 0 || !m_points) {
        m_status = -1;
        return;
    }
    // m_points holds point_count x, y, z triples back to back, which is the layout of double[3].
    // Passing the addresses of the result fields lets gr_splinegen2 write new arrays into them, or
    // free them and zero the counts when it fails.
    m_status = gr_splinegen2(m_degree, m_point_count, reinterpret_cast<double(*)[3]>(m_points), m_fit_tol, m_start_tangent,
                  m_end_tangent, m_tangent_flag, m_tess_tol, &m_poly_count, &m_poly_points, &m_ctrl_count,
                  &m_ctrl_points, &m_knot_count, &m_knots);
}

// Checks the arguments, then builds the knot vector, the weights and the points and hands all
// three to a new CNURBS. Because ctrl_count < knot_count is required, knots[ctrl_count] exists:
// ctrl_count 4 with knot_count 5 copies knots[0..3] by index and sets knots[4] as the end knot.
// Control points are stored multiplied by their weight, so (1, 2, 0) with weight 2 is appended as
// (2, 4, 0).
CNURBS* make_control_spline(int degree, int knot_count, const double* knots, int ctrl_count,
                            const double (*ctrl)[3], const double* weights, int& status)
{
    status = curve_status::ok;
    if (!(ctrl_count < knot_count) || degree < 1 || degree > g_max_degree || !knots || !ctrl || !weights) {
        status = curve_status::bad_argument;
        return nullptr;
    }
    // Each constructor sets the status it is given: it is read before the next one runs, so
    // that a refused knot vector is not followed by a loop over its missing knots.
    int st = curve_status::ok;
    std::unique_ptr<CKnotVector> kv(new (std::nothrow) CKnotVector(degree, ctrl_count, st));
    std::unique_ptr<CPointArray> pts;
    std::unique_ptr<CDoubleArray> w;
    std::unique_ptr<CNURBS> curve;
    if (!kv) st = curve_status::no_memory;
    // A ctrl_count of zero or below can pass the argument test when knot_count is larger, and it
    // is refused here before the loops below index by it.
    if (st == curve_status::ok && ctrl_count < 1) st = curve_status::inconsistent;
    if (st == curve_status::ok) {
        pts.reset(new (std::nothrow) CPointArray());
        w.reset(new (std::nothrow) CDoubleArray(ctrl_count, st));
        if (!pts || !w) st = curve_status::no_memory;
    }
    if (st == curve_status::ok) {
        for (int i = 0; i < ctrl_count; ++i) (*kv)[i] = knots[i];
        kv->set_knot(ctrl_count, knots[ctrl_count]);
        for (int i = 0; i < ctrl_count && st == curve_status::ok; ++i) {
            (*w)[i] = weights[i];
            st = pts->append(Qe_Pt(ctrl[i][0] * weights[i], ctrl[i][1] * weights[i], ctrl[i][2] * weights[i]));
        }
    }
    if (st == curve_status::ok) {
        // Raw nothrow storage plus placement new turns a failed allocation into a status instead
        // of an exception. The release calls hand kv, pts and w to the constructor, so they are no
        // longer deleted here.
        void* room = ::operator new(sizeof(CNURBS), std::nothrow);
        if (!room) {
            st = curve_status::no_memory;
        } else {
            curve.reset(new (room) CNURBS(kv.release(), pts.release(), w.release(), st));
        }
    }
    status = st;
    // On any non-ok status, a partly built curve is deleted by its unique_ptr and null is
    // returned.
    return st == curve_status::ok ? curve.release() : nullptr;
}

int gr_splinegen1(int degree, int, int knot_count, double* knots, double, int ctrl_count, double (*ctrl)[3],
                  double* weights, double, double tess_tol, int* out_count, double (**out_points)[3])
{
    int st = curve_status::ok;
    // The curve lives only for this call, and its unique_ptr deletes it after tessellation. With a
    // valid curve but null out_points, nothing is written and the build status is returned.
    std::unique_ptr<CNURBS> curve(make_control_spline(degree, knot_count, knots, ctrl_count, ctrl, weights, st));
    // Bad arguments write nothing.
    if (st == curve_status::bad_argument) return map_curve_status(st);
    // tessellate_curve writes the count and the points, and its result is returned unchanged.
    if (st == curve_status::ok && out_points) return tessellate_curve(curve.get(), tess_tol, out_count, out_points);
    if (st != curve_status::ok && out_points) {
        std::free(*out_points);
        *out_points = nullptr;
        if (out_count) *out_count = 0;
    }
    return map_curve_status(st);
}

// The knot count c + 4 follows the cubic fit: c control points plus degree 3 plus one, so six
// control points give ten knots. Outputs are filled in the order control points, knots, polyline,
// and a memory failure at one step skips the later steps.
int gr_splinegen2(int, int point_count, double (*points)[3], double fit_tol, double* const start_tangent,
                  double* const end_tangent, int tangent_flag, double tess_tol, int* out_poly_count,
                  double (**out_poly)[3], int* out_ctrl_count, double (**out_ctrl)[3], int* out_knot_count,
                  double** out_knots)
{
    CNURBS* raw = nullptr;
    int st =
        static_cast<int>(GetFittingSpline(point_count, points, fit_tol, start_tangent, end_tangent, tangent_flag, raw));
    std::unique_ptr<CNURBS> curve(raw);
    int result = map_curve_status(st);
    if (st == curve_status::ok) {
        const int c = curve->control_count();
        if (out_ctrl_count) *out_ctrl_count = c;
        if (out_ctrl) {
            *out_ctrl = static_cast<double(*)[3]>(std::malloc(sizeof(double[3]) * static_cast<size_t>(c)));
            // A failed malloc skips the copy loop and the knot step, and result then becomes the
            // out-of-memory code.
            if (!*out_ctrl) st = curve_status::no_memory;
            for (int i = 0; i < c && *out_ctrl; ++i) {
                const Qe_Pt p = curve->control_point(i);
                (*out_ctrl)[i][0] = p.x();
                (*out_ctrl)[i][1] = p.y();
                (*out_ctrl)[i][2] = p.z();
            }
        }
        if (st == curve_status::ok) {
            if (out_knot_count) *out_knot_count = c + 4;
            if (out_knots) {
                *out_knots = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(c + 4)));
                if (!*out_knots) st = curve_status::no_memory;
                for (int i = 0; i < c + 4 && *out_knots; ++i) (*out_knots)[i] = curve->knots()->knot(i);
            }
        }
        result = map_curve_status(st);
        // The polyline's result replaces result, so a tessellation failure also triggers the
        // clean-up below.
        if (st == curve_status::ok && out_poly)
            result = tessellate_curve(curve.get(), tess_tol, out_poly_count, out_poly);
    }
    // result decides here rather than st, so failures of the fit, of either malloc or of
    // tessellation all free every out array, including arrays the caller passed in. Each count
    // pointer is zeroed even when its array pointer is null.
    if (result != 0) {
        // A failed fit leaves no polyline either, whatever the caller's arrays held.
        if (out_poly) {
            std::free(*out_poly);
            *out_poly = nullptr;
        }
        if (out_poly_count) *out_poly_count = 0;
        if (out_ctrl) {
            std::free(*out_ctrl);
            *out_ctrl = nullptr;
        }
        if (out_knots) {
            std::free(*out_knots);
            *out_knots = nullptr;
        }
        if (out_ctrl_count) *out_ctrl_count = 0;
        if (out_knot_count) *out_knot_count = 0;
    }
    return result;
}
