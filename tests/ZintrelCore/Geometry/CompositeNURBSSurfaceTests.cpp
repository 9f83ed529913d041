#include "ZintrelCore/Geometry/CompositeNURBSSurface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/SurfaceTestSupport.hpp"

namespace zintrel {

struct CompositeNURBSSurfaceTestAccess {
    static const std::vector<double>& cumulativeUSpans(const CompositeNURBSSurface& s) {
        return s.cumulativeUSpans_;
    }
    static const std::vector<double>& cumulativeVSpans(const CompositeNURBSSurface& s) {
        return s.cumulativeVSpans_;
    }
    // A grid of any patches, built without the constructor's tests.
    static CompositeNURBSSurface unchecked(CompositeNURBSSurface::Grid grid) {
        return CompositeNURBSSurface(CompositeNURBSSurface::Unchecked{}, std::move(grid));
    }
};

namespace compositenurbssurfacetests {
namespace {

using Access = CompositeNURBSSurfaceTestAccess;
using Error = CompositeNURBSSurfaceError;
using Grid = CompositeNURBSSurface::Grid;
using surfacetest::bilinear;
using surfacetest::expectNear;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The cell [x0, x1] × [y0, y1] of the saddle z = x·y as a bilinear patch, which is exact there, on
// the given parameter ranges. Cells of one saddle share their edges exactly.
NURBSSurface saddleCell(double x0, double x1, double y0, double y1, ClosedRange u = {0, 1},
                        ClosedRange v = {0, 1}) {
    const auto p = [](double x, double y) { return Vec3d{x, y, x * y}; };
    return NURBSSurface(1, 1, {{p(x0, y0), p(x1, y0)}, {p(x0, y1), p(x1, y1)}}, {{1, 1}, {1, 1}},
                        {u.lower, u.lower, u.upper, u.upper}, {v.lower, v.lower, v.upper, v.upper}, 1e-9);
}

// The saddle over [0, 2] × [0, 3] in four cells: column 1 is parameterised on 3 … 4 in u, row 1
// spans 7 … 9 in v and 1 … 3 in y. Its global point (u, v) is (u, v, u·v).
CompositeNURBSSurface saddle() {
    return CompositeNURBSSurface(
        {{saddleCell(0, 1, 0, 1), saddleCell(1, 2, 0, 1, {3, 4})},
         {saddleCell(0, 1, 1, 3, {0, 1}, {7, 9}), saddleCell(1, 2, 1, 3, {3, 4}, {7, 9})}});
}

// Unit squares side by side: [0, 1] and [1, 2] in x. The second is raised by 5e-10, within the edge
// tolerance, so that its points tell which patch answered.
const Vec3d lift{0, 0, 5e-10};
NURBSSurface leftSquare() {
    return bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
}
NURBSSurface rightSquare() {
    return bilinear(Vec3d{1, 0, 0} + lift, Vec3d{2, 0, 0} + lift, Vec3d{1, 1, 0} + lift,
                    Vec3d{2, 1, 0} + lift);
}

// A patch with knots running backwards, as only a damaged file could hold: it fails validation.
NURBSSurface invalidPatch() {
    const NURBSSurface square = leftSquare();
    return NURBSSurfaceTestAccess::stored(square, {0, 1, 0, 1}, copiedNet(square.homogeneousControlPoints()),
                                          1);
}

std::optional<Error::Case> errorOf(const auto& build) {
    return errortest::thrownCase<Error>(build);
}

NURBSCurve line(Vec3d from, Vec3d to) {
    return NURBSCurve::line(from, to, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Global parameters

TEST(CompositeNURBSSurface, SideBySideSquaresShareOneParameterPair) {
    const CompositeNURBSSurface pair({{leftSquare(), rightSquare()}});
    EXPECT_EQ(Access::cumulativeUSpans(pair), (std::vector<double>{1, 2}));
    EXPECT_EQ(Access::cumulativeVSpans(pair), (std::vector<double>{1}));
    EXPECT_EQ(pair.rows(), 1);
    EXPECT_EQ(pair.cols(), 2);
    EXPECT_EQ(pair.count(), 2);
    EXPECT_EQ(pair.parameterRangeU(), (ClosedRange{0, 2}));
    EXPECT_EQ(pair.parameterRangeV(), (ClosedRange{0, 1}));

    // On the shared edge the later patch answers, at its own u = 0.
    EXPECT_EQ(pair.point(1, 0.5), rightSquare().point(0, 0.5));
    EXPECT_EQ(pair.point(1, 0.5), Vec3d(1, 0.5, 0) + lift);
    // Outside the domain each coordinate is clamped: (5, −1) is the second patch's corner (1, 0).
    EXPECT_EQ(pair.point(5, -1), Vec3d(2, 0, 0) + lift);
    EXPECT_EQ(pair.point(nan, nan), (Vec3d{0, 0, 0}));
    EXPECT_EQ(pair.point(0.25, nan), (Vec3d{0.25, 0, 0}));
}

// Every operation evaluates the patch at the shifted parameters, so on the saddle z = x·y the
// global results are those of the saddle itself, in every cell and on the boundaries between them.
TEST(CompositeNURBSSurface, EvaluationDelegatesAtShiftedParameters) {
    const CompositeNURBSSurface grid = saddle();
    EXPECT_EQ(Access::cumulativeUSpans(grid), (std::vector<double>{1, 2}));
    EXPECT_EQ(Access::cumulativeVSpans(grid), (std::vector<double>{1, 3}));
    EXPECT_EQ(grid.parameterRangeV(), (ClosedRange{0, 3}));

    const double tolerance = 1e-9;  // derivatives are taken 1e-10 inside each patch
    for (const double u : {0.0, 0.4, 1.0, 1.75, 2.0}) {
        for (const double v : {0.0, 0.5, 1.0, 2.2, 3.0}) {
            SCOPED_TRACE(::testing::Message() << "u " << u << " v " << v);
            expectNear(grid.point(u, v), {u, v, u * v}, 1e-14);
            const NURBSSurface::PartialDerivatives d = grid.partialDerivatives(u, v);
            expectNear(d.du, {1, 0, v}, tolerance);
            expectNear(d.dv, {0, 1, u}, tolerance);
            const Vec3d n = normalize(Vec3d{-v, -u, 1});
            expectNear(grid.normal(u, v), n, tolerance);
            const NURBSSurface::PointAndNormal pn = grid.pointAndNormal(u, v);
            expectNear(pn.point, {u, v, u * v}, 1e-14);
            expectNear(pn.normal, n, tolerance);
            expectNear(grid.secondDerivatives(u, v).duv, {0, 0, 1}, tolerance);
        }
    }
    // In the cell of row 1, column 1, at local (3.5, 8): the patch's own answers, bit for bit.
    const NURBSSurface& cell = grid.surfaces()[1][1];
    EXPECT_EQ(grid.point(1.5, 2), cell.point(3.5, 8));
    EXPECT_EQ(grid.secondDerivatives(1.5, 2), cell.secondDerivatives(3.5, 8));
    EXPECT_EQ(grid.curvatureMagnitude(1.5, 2), cell.curvatureMagnitude(3.5, 8));
    EXPECT_EQ(grid.pointAndNormal(1.5, 2), cell.pointAndNormal(3.5, 8));
}

TEST(CompositeNURBSSurface, EvenlySpacedPointsNeedTwoOfEachOrOneOfBoth) {
    const CompositeNURBSSurface grid = saddle();
    const auto points = grid.evenlySpacedPoints(3, 4);
    ASSERT_EQ(points.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(points[i].size(), 4u);
        for (std::size_t j = 0; j < 4; ++j) {
            const double u = 1.0 * static_cast<double>(i);
            const double v = 1.0 * static_cast<double>(j);
            EXPECT_EQ(points[i][j], grid.point(u, v));
        }
    }
    EXPECT_EQ(grid.evenlySpacedPoints(1, 1), (std::vector<std::vector<Vec3d>>{{grid.point(0, 0)}}));
    const std::pair<int64_t, int64_t> tooFew[] = {{1, 5}, {5, 1}, {0, 3}, {3, 0}, {-1, -1}, {0, 0}};
    for (const auto& [uCount, vCount] : tooFew) {
        SCOPED_TRACE(::testing::Message() << uCount << " x " << vCount);
        EXPECT_TRUE(grid.evenlySpacedPoints(uCount, vCount).empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Validation

TEST(CompositeNURBSSurface, ConstructorRefusesInItsOrder) {
    const NURBSSurface a = leftSquare();
    const NURBSSurface b = rightSquare();
    const NURBSSurface below = bilinear({0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0});
    const NURBSSurface belowRight = bilinear({1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {2, 2, 0});
    const NURBSSurface away = bilinear({5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {6, 1, 0});
    const NURBSSurface farBelow = bilinear({0, 6, 0}, {1, 6, 0}, {0, 7, 0}, {1, 7, 0});
    // The same square as b, but its points along the shared edge run at another speed (at v = 0.5
    // they have covered a quarter of the edge, not half): the point sets coincide, the samples at
    // equal fractions do not.
    const NURBSSurface reparameterised(
        1, 1, {{{1, 0, 0}, {2, 0, 0}}, {{1, 0.25, 0}, {2, 0.25, 0}}, {{1, 1, 0}, {2, 1, 0}}},
        {{1, 1}, {1, 1}, {1, 1}}, {0, 0, 1, 1}, {0, 0, 0.5, 1, 1}, 1e-9);
    const NURBSSurface raised = bilinear({1, 0, 0.5}, {2, 0, 0.5}, {1, 1, 0.5}, {2, 1, 0.5});
    using E = SurfaceEdge;
    struct Case {
        const char* name;
        Grid grid;
        std::optional<Error::Case> expected;
    };
    const Case cases[] = {
        {"NoRows", {}, Error::EmptySurfaces{}},
        {"EmptyFirstRow", {{}}, Error::EmptySurfaces{}},
        {"EmptyBeforeShape", {{}, {a}}, Error::EmptySurfaces{}},
        // Shape is tested before validity.
        {"Ragged", {{a, invalidPatch()}, {a, b, b}}, Error::NonRectangularGrid{}},
        // Validity of every patch is tested before any edge.
        {"InvalidBeforeEdges", {{a, invalidPatch()}, {away, away}}, Error::InvalidSurface{0, 1}},
        {"SecondRowInvalid", {{a}, {invalidPatch()}}, Error::InvalidSurface{1, 0}},
        // Patch (0, 0) meets neither neighbour: the right one is reported first.
        {"RightBeforeBelow",
         {{a, away}, {away, belowRight}},
         Error::DisconnectedEdges{0, 0, E::uMax, 0, 1, E::uMin, 4}},
        {"BelowOnly",
         {{a, b}, {farBelow, belowRight}},
         Error::DisconnectedEdges{0, 0, E::vMax, 1, 0, E::vMin, 5}},
        {"RaisedNeighbour", {{a, raised}}, Error::DisconnectedEdges{0, 0, E::uMax, 0, 1, E::uMin, 0.5}},
        {"Connected", {{a, b}, {below, belowRight}}, std::nullopt},
        {"Single", {{invalidPatch()}}, Error::InvalidSurface{0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { CompositeNURBSSurface grid(c.grid); }), c.expected);
        // isValid answers the same tests on a grid built without them.
        if (!c.grid.empty() && !c.grid.front().empty()) {
            EXPECT_EQ(Access::unchecked(c.grid).isValid(), !c.expected.has_value());
        }
    }

    const auto speed = errorOf([&] { CompositeNURBSSurface grid({{a, reparameterised}}); });
    ASSERT_TRUE(speed && std::holds_alternative<Error::DisconnectedEdges>(*speed));
    // Largest at the samples 4/9 and 5/9 on either side of the middle knot.
    EXPECT_NEAR(std::get<Error::DisconnectedEdges>(*speed).maxDistance, 2.0 / 9, 1e-15);

    // An edge whose samples are not numbers touches nothing, and the report says so.
    const NURBSSurface broken = bilinear({1, 0, 0}, {2, 0, 0}, {1, 1, nan}, {2, 1, 0});
    const auto undefined = errorOf([&] { CompositeNURBSSurface grid({{a, broken}}); });
    ASSERT_TRUE(undefined && std::holds_alternative<Error::DisconnectedEdges>(*undefined));
    EXPECT_TRUE(std::isnan(std::get<Error::DisconnectedEdges>(*undefined).maxDistance));
    EXPECT_FALSE(Access::unchecked({{a, broken}}).isValid());
}

TEST(CompositeNURBSSurface, WrappingValidatesNothing) {
    const CompositeNURBSSurface wrapped = CompositeNURBSSurface::wrapping(invalidPatch());
    EXPECT_FALSE(wrapped.isValid());
    EXPECT_EQ(wrapped.rows(), 1);
    EXPECT_EQ(wrapped.cols(), 1);
    const NURBSSurface patch = saddleCell(0, 1, 0, 1, {2, 5}, {1, 1.5});
    const CompositeNURBSSurface single = CompositeNURBSSurface::wrapping(patch);
    EXPECT_EQ(Access::cumulativeUSpans(single), std::vector<double>{3});
    EXPECT_EQ(Access::cumulativeVSpans(single), std::vector<double>{0.5});
    EXPECT_EQ(single, CompositeNURBSSurface({{patch}}));
    EXPECT_EQ(single.point(3, 0.25), patch.point(5, 1.25));
}

// ---------------------------------------------------------------------------------------------
// Grids from a composite outline

// Three sides of a square around (0, 0.5, 0), open on the side x = −0.5 … 0.5 at y = 0.
CompositeNURBSCurve threeSides() {
    return CompositeNURBSCurve(
        {line({0.5, 0, 0}, {0.5, 1, 0}), line({0.5, 1, 0}, {-0.5, 1, 0}), line({-0.5, 1, 0}, {-0.5, 0, 0})});
}

TEST(CompositeNURBSSurface, SweepMakesOneRowRevolveOneColumn) {
    const CompositeNURBSCurve outline = threeSides();
    const NURBSCurve rail = line({0, 0, 0}, {0, 0, 2});
    const Angle draft = Angle::deg(10);
    const CompositeNURBSSurface swept = CompositeNURBSSurface::draftedSweep(outline, rail, draft);
    EXPECT_EQ(swept.rows(), 1);
    EXPECT_EQ(swept.cols(), 3);
    // Every member scales about the centroid of the whole outline, not its own.
    const Vec3d center = outline.controlPointCentroid();
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(swept.surfaces()[0][k],
                  NURBSSurface::draftedSweep(outline.curves()[k], rail, draft, center));
    }

    const Axis axis{{0, -1, 0}, {1, 0, 0}};
    const CompositeNURBSSurface turned = CompositeNURBSSurface::revolved(outline, axis, Angle::deg(120));
    EXPECT_EQ(turned.rows(), 3);
    EXPECT_EQ(turned.cols(), 1);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(turned.surfaces()[k][0],
                  NURBSSurface::revolved(outline.curves()[k], axis, Angle::deg(120)));
    }
}

TEST(CompositeNURBSSurface, ClosednessFollowsTheOutlineAndTheTurn) {
    const CompositeNURBSCurve square = threeSides().appending(line({-0.5, 0, 0}, {0.5, 0, 0}));
    const CompositeNURBSSurface wall =
        CompositeNURBSSurface::draftedSweep(square, line({0, 0, 0}, {0, 0, 1}), Angle::deg(-5));
    EXPECT_TRUE(wall.isClosedInU());
    EXPECT_FALSE(wall.isClosedInV());
    EXPECT_FALSE(wall.isClosed());  // closed in u only

    const CompositeNURBSSurface ring =
        CompositeNURBSSurface::revolved(square, Axis{{0, -2, 0}, {1, 0, 0}}, Angle::fullRotation());
    EXPECT_TRUE(ring.isClosedInU());
    EXPECT_TRUE(ring.isClosedInV());
    EXPECT_TRUE(ring.isClosed());
    EXPECT_FALSE(CompositeNURBSSurface::revolved(threeSides(), Axis{{0, -2, 0}, {1, 0, 0}}, Angle::deg(90))
                     .isClosed());
}

// The outline's joints need only be within 1e-9: a gap of 0.9e-9 passes the chain, but a draft that
// triples the profile at the top opens it to 2.7e-9 there, and the patches no longer touch.
TEST(CompositeNURBSSurface, OutlineErrorsPassThrough) {
    const CompositeNURBSCurve almost({line({0, 0, 0}, {1, 0, 0}), line({1, 0.9e-9, 0}, {1, 1, 0})});
    const NURBSCurve rail = line({0, 0, 0}, {0, 0, 2});
    const auto opened =
        errorOf([&] { CompositeNURBSSurface::draftedSweep(almost, rail, Angle::rad(std::atan(1.0))); });
    ASSERT_TRUE(opened && std::holds_alternative<Error::DisconnectedEdges>(*opened));
    const auto& edges = std::get<Error::DisconnectedEdges>(*opened);
    EXPECT_EQ((std::pair{edges.edge1, edges.edge2}), (std::pair{SurfaceEdge::uMax, SurfaceEdge::uMin}));
    EXPECT_NEAR(edges.maxDistance, 2.7e-9, 1e-14);

    EXPECT_THROW(CompositeNURBSSurface::revolved(almost, Axis{{0, 0, 0}, {0, 1, 0}}, Angle::zero()),
                 NURBSSurfaceError);
    const NURBSCurve emptyRail(1, {}, {}, {3, 3}, 1e-9);
    EXPECT_THROW(CompositeNURBSSurface::draftedSweep(almost, emptyRail, Angle::deg(3)), NURBSSurfaceError);
}

TEST(SurfaceEdge, CaseNamesAndHashFollowCaseOrder) {
    EXPECT_EQ(surfaceEdgeCaseNames[static_cast<std::size_t>(SurfaceEdge::vMin)], "vMin");
    const std::unordered_set<SurfaceEdge> edges{SurfaceEdge::uMin, SurfaceEdge::uMax, SurfaceEdge::vMin,
                                                SurfaceEdge::vMax, SurfaceEdge::uMin};
    EXPECT_EQ(edges.size(), 4u);
    EXPECT_NE(Error(Error::InvalidSurface{0, 1}), Error(Error::InvalidSurface{1, 0}));
}

}  // namespace
}  // namespace compositenurbssurfacetests
}  // namespace zintrel
