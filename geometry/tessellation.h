#pragma once

// Tessellation of circular arcs, circles, elliptical arcs and interpolating cubic splines
// into points in the XY plane. Arrays these functions allocate are malloc'ed and belong to
// the caller, who releases them with free. On failure the outputs are left as they were.

#include "geometry/fendral_api.h"
#include "geometry/point.h"
#include "platform/fixed_width.h"

class Qe_Pt_List;

// Samples per spline interval; bspline_to_ptset sets it to 50 on every call.
extern FENDRAL_API long CURVEINSUM_RUBBER;

// n points into the caller's array pts: counter-clockwise from start_angle over
// |end_angle − start_angle|. One point is the start point; none for n = 0.
FENDRAL_API bool arc_to_ptset(const Qe_Pt& centre, double radius, double start_angle, double end_angle, mb_ulong n,
                              Qe_Pt*& pts);
// n points into the caller's array: counter-clockwise about centre from start to the
// direction of end (the radius is that of start; the radius argument is not used).
FENDRAL_API bool arc_to_ptset(const Qe_Pt& centre, double radius, const Qe_Pt& start, const Qe_Pt& end, mb_ulong n,
                              Qe_Pt*& pts);
// The indices in [0, last] of the samples at angles phase + i·step (radians) that lie within
// two steps of a multiple of π/2, where a circle turns in x or y, with 0 and last, in
// increasing order, into out (room for k_max_extreme_samples). The extremes of x and y over
// all the samples are at these, bit for bit, when the samples of a circle of that radius about
// a centre of that magnitude (|x| + |y|) are computed from their index: around a turn the
// circle moves away quadratically, by far more than rounding past the second step. −1 where
// that cannot be told (few samples, long steps, a radius that is not positive or rounding that
// could hide the turn) or the indices would be most of the samples.
inline constexpr int k_max_extreme_samples = 64;
FENDRAL_API int extreme_sample_indices(double phase, double step, long last, double radius, double magnitude,
                                       long* out);
// The same for one coordinate that swings by swing about its middle as cos(phase + i·step), as
// each of an ellipse's does: the indices within two steps of a multiple of π, where it turns,
// with 0 and last. magnitude bounds the terms the coordinate is computed from.
FENDRAL_API int swing_extreme_sample_indices(double phase, double step, long last, double swing, double magnitude,
                                             long* out);
// The points of arc_to_ptset(centre, radius, start, end, n) at the extreme_sample_indices of
// the arc, into out (room for k_max_extreme_samples): their rectangle is that of all n
// points. −1 where extreme_sample_indices cannot tell.
FENDRAL_API int arc_ptset_extremes(const Qe_Pt& centre, const Qe_Pt& start, const Qe_Pt& end, mb_ulong n, Qe_Pt* out);
// Replaces the list's points with n + 1 points round the circle, counter-clockwise from
// its top, the last equal to the first. False, list unchanged, for n < 1.
FENDRAL_API bool circle_to_ptlist(const Qe_Pt& centre, double radius, int n, Qe_Pt_List& list);
// Points of the elliptical arc from start to end (counter-clockwise; an end below the
// start is taken a turn later, and the sweep is at most one turn) at parameter steps of
// 2π / (n − 1), then the end point. out gets a new array (room for n + 1 points). False
// for n < 2 or non-finite input.
FENDRAL_API bool ellipse_arc_to_ptset(const Qe_Pt& centre, double major, double minor, double start, double end,
                                      double rotation, int n, int& out_n, Qe_Pt*& out);
// Uniform cubic B-spline through the n points, with end tangents guided by start_dir and
// end_dir: (n − 1) × 50 + 1 points from the first to the last. False for n < 2, null or
// non-finite points, or when the fit does not settle.
FENDRAL_API bool bspline_to_ptset(int n, const Qe_Pt* pts, const Qe_Uvec& start_dir, const Qe_Uvec& end_dir,
                                  int& out_n, Qe_Pt*& out);
