#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "curves/curve_status.h"
#include "curves/curve_view.h"
#include "curves/nurbs.h"
#include "curves/spline_fit.h"
#include "curves/spline_gen.h"

// Whatever the curve library refuses reaches its caller as that status: a limit met inside a
// chain of constructors is not lost to the constructor after it.

namespace {

// n control points on a wave, weights w, and the clamped knots of a cubic (n + 4).
struct Control {
    int degree = 3;
    std::vector<double> xyz, weights, knots;

    explicit Control(int n, double w = 1.0)
    {
        for (int i = 0; i < n; ++i) xyz.insert(xyz.end(), {0.5 * i, std::sin(0.3 * i), 0.0});
        weights.assign(static_cast<std::size_t>(n), w);
        for (int i = 0; i < n + 4; ++i) knots.push_back(std::clamp(i - 3, 0, std::max(n - 3, 0)));
    }
    int count() const { return static_cast<int>(weights.size()); }
    const double (*points() const)[3] { return reinterpret_cast<const double(*)[3]>(xyz.data()); }
};

TEST(Curve_Refusals, ControlSplinesReachTheCallerAsTheirStatus)
{
    struct Case {
        const char* what;
        Control control;
        int status;
    };
    std::vector<Case> cases = {
        {"1,640 control points", Control(1640), curve_status::ok},
        {"1,641 control points: one knot more than a vector holds", Control(1641), curve_status::inconsistent},
        {"3,000 control points", Control(3000), curve_status::inconsistent},
        {"a weight of 0", Control(8, 0.0), curve_status::inconsistent},
        {"a single control point", Control(1), curve_status::inconsistent},
    };
    cases.push_back({"decreasing knots", Control(8), curve_status::inconsistent});
    std::swap(cases.back().control.knots[5], cases.back().control.knots[6]);
    cases.push_back({"a control point that is not a number", Control(8), curve_status::inconsistent});
    cases.back().control.xyz[7] = std::nan("");
    cases.push_back({"degree 0", Control(8), curve_status::bad_argument});
    cases.back().control.degree = 0;
    cases.push_back({"degree 10", Control(20), curve_status::bad_argument});
    cases.back().control.degree = 10;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Control& k = c.control;
        int status = -12345;
        std::unique_ptr<CNURBS> curve(make_control_spline(k.degree, static_cast<int>(k.knots.size()), k.knots.data(),
                                                          k.count(), k.points(), k.weights.data(), status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(curve != nullptr, c.status == curve_status::ok);

        // The exported entry point: the mapped status, and no polyline on a refusal.
        std::vector<double> knots = k.knots, xyz = k.xyz, weights = k.weights;
        int n = -1;
        double(*pts)[3] = nullptr;
        const int result = gr_splinegen1(k.degree, 0, static_cast<int>(knots.size()), knots.data(), 0.0, k.count(),
                                         reinterpret_cast<double(*)[3]>(xyz.data()), weights.data(), 0.0, 1.3, &n, &pts);
        EXPECT_EQ(result, map_curve_status(c.status));
        if (c.status == curve_status::ok) {
            EXPECT_GT(n, 1);
            EXPECT_NE(pts, nullptr);
        } else {
            EXPECT_EQ(pts, nullptr);
            // Bad arguments write nothing; any other refusal empties the outputs.
            EXPECT_EQ(n, c.status == curve_status::bad_argument ? -1 : 0);
        }
        std::free(pts);
    }
}

TEST(Curve_Refusals, FitsAndViewsPastTheKnotLimitAreRefused)
{
    // A fit through more points than a knot vector holds, open and closed.
    std::vector<double> xyz;
    for (int i = 0; i < 2000; ++i) xyz.insert(xyz.end(), {std::cos(i * 0.003), std::sin(i * 0.003), 0.0});
    for (const int closed : {0, 1}) {
        SCOPED_TRACE(closed);
        double none[3] = {0.0, 0.0, 0.0}, none_too[3] = {0.0, 0.0, 0.0};
        CNURBS* made = nullptr;
        const long st = GetFittingSpline(2000, reinterpret_cast<double(*)[3]>(xyz.data()), 1e-5, none, none_too, closed,
                                         made);
        EXPECT_EQ(st, curve_status::too_many_knots);
        EXPECT_EQ(made, nullptr);
        delete made;
    }

    // The arc-length view of a curve of 1,000 spans needs more knots than a vector holds.
    const Control k(1000);
    int status = 0;
    std::unique_ptr<CNURBS> curve(make_control_spline(3, static_cast<int>(k.knots.size()), k.knots.data(), k.count(),
                                                      k.points(), k.weights.data(), status));
    ASSERT_EQ(status, curve_status::ok);
    ASSERT_NE(curve, nullptr);
    std::unique_ptr<CCurveView> view;
    EXPECT_EQ(curve->arc_length_view(curve->start_param(), curve->end_param(), view), curve_status::too_many_knots);
    EXPECT_EQ(view, nullptr);
    // A short stretch of it fits.
    EXPECT_EQ(curve->arc_length_view(curve->start_param(), curve->start_param() + 10.0, view), curve_status::ok);
    EXPECT_NE(view, nullptr);
}

}  // namespace
