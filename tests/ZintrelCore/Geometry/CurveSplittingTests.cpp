// Splitting curves by knot insertion: pieces that reproduce the curve on their own parameter
// intervals, the span search, and the refusal of cuts that leave no piece.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"

namespace zintrel {
namespace {

constexpr double tol = 1e-9;

NURBSCurve cubic() {
    return NURBSCurve(3, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 0, 2}, {6, 1, 0}}, {1, 2, 0.5, 1, 1},
                      {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, tol);
}

// Every sample of a piece lies on the original at the same parameter.
void expectPieceOnCurve(const NURBSCurve& piece, const NURBSCurve& original) {
    const ClosedRange r = piece.parameterRange();
    for (int i = 0; i <= 20; ++i) {
        const double t = r.lower + r.width() * i / 20;
        const Vec3d d = piece.point(t) - original.point(t);
        EXPECT_LT(length(d), 1e-12) << "t = " << t;
    }
}

TEST(CurveSplitting, PiecesReproduceTheCurveOnTheirOwnParameters) {
    const NURBSCurve circle = NURBSCurve::circle(2, std::nullopt, tol);
    struct Case {
        const char* name;
        NURBSCurve curve;
        double at;
        int64_t insertions;  // knots inserted; the cut knot then appears in both pieces, once more each
    };
    const Case cases[] = {{"CubicInside", cubic(), 0.7, 3},
                          {"CubicAtSimpleKnot", cubic(), 0.4, 2},
                          {"RationalCircleInsideSpan", circle, 0.3, 2},
                          {"RationalCircleAtDoubleKnot", circle, 0.5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [left, right] = c.curve.split(c.at);
        EXPECT_EQ(left.parameterRange(), (ClosedRange{c.curve.parameterRange().lower, c.at}));
        EXPECT_EQ(right.parameterRange(), (ClosedRange{c.at, c.curve.parameterRange().upper}));
        EXPECT_EQ(left.endPoint(), right.startPoint());
        expectPieceOnCurve(left, c.curve);
        expectPieceOnCurve(right, c.curve);
        const int64_t degree = c.curve.degree();
        EXPECT_EQ(left.knots().size() + right.knots().size(),
                  c.curve.knots().size() + static_cast<size_t>(c.insertions + degree + 2));
        EXPECT_EQ(left.knotMultiplicity(c.at), degree + 1);
    }
}

TEST(CurveSplitting, SubCurveCutsOnlyInsideTheRangeAndClamps) {
    const NURBSCurve curve = cubic();
    EXPECT_EQ(curve.subCurve(0, 1), curve);
    EXPECT_EQ(curve.subCurve(-1, 2), curve);
    const NURBSCurve head = curve.subCurve(-1, 0.6);
    EXPECT_EQ(head.parameterRange(), (ClosedRange{0, 0.6}));
    expectPieceOnCurve(head, curve);
    const NURBSCurve middle = curve.subCurve(0.25, 0.75);
    EXPECT_EQ(middle.parameterRange(), (ClosedRange{0.25, 0.75}));
    expectPieceOnCurve(middle, curve);
    const NURBSCurve2D uv(curve);
    const NURBSCurve2D uvMiddle = uv.subCurve(0.25, 0.75);
    EXPECT_EQ(uvMiddle.curve3D(), middle);
}

// Cuts that leave no piece on one side: a clamped end (multiplicity above the degree), an interval
// that is empty, reversed, too short or not a number. Each is refused with the curve's error
// instead of returning a curve of no length or of the wrong direction.
TEST(CurveSplitting, CutsWithoutAPieceAreRefused) {
    const NURBSCurve curve = cubic();
    const auto isRelation = [](const NURBSCurveError& e) {
        return std::holds_alternative<NURBSCurveError::InvalidRelation>(e.value());
    };
    for (double at : {0.0, 1.0, -3.0, 7.0, std::nan("")}) {
        SCOPED_TRACE(at);
        try {
            (void)curve.split(at);
            ADD_FAILURE() << "split accepted";
        } catch (const NURBSCurveError& e) {
            EXPECT_TRUE(isRelation(e));
        }
    }
    struct Interval {
        double from, to;
    };
    for (Interval i : {Interval{0.5, 0.5}, Interval{0.7, 0.3}, Interval{0.5, 0.5 + 1e-11}, Interval{2, 3},
                       Interval{std::nan(""), 0.5}}) {
        SCOPED_TRACE(i.from);
        try {
            (void)curve.subCurve(i.from, i.to);
            ADD_FAILURE() << "subCurve accepted";
        } catch (const NURBSCurveError& e) {
            EXPECT_TRUE(isRelation(e));
        }
    }
}

// Where a cut lies is judged by the length it leaves in space, never by a gap in parameter units: a
// line 1e7 long over 0 … 1 covers 1e-3 of space in 1e-10 of its parameter, which a fixed gap of 1e-10
// took for no piece (a huge tool's face cut by a slot 1e-3 wide was refused) or for the place of a
// range end or a knot (the cut moved there, 1e-3 or more away). Every piece of some length is made,
// from and to the points asked for, and each cut of a polyline stays where it was asked, beside its
// knot. A stretch shorter than the coincidence distance (1e-8), on a line 1e3 long, is still no
// piece, and a cut that near a knot is at the knot. A (u, v) curve, whose lengths are its surface's
// parameters, is cut wherever its parameters differ by more than rounding.
TEST(CurveSplitting, CutsAreJudgedByTheLengthTheyLeaveInSpace) {
    const auto line = [](double length) {
        return NURBSCurve::line({-length / 2, 0, 0}, {length / 2, 0, 0}, tol);
    };
    const auto polyline = [](double length) {
        return NURBSCurve(1, {{0, 0, 0}, {length, 0, 0}, {length, length, 0}}, {1, 1, 1}, {0, 0, 0.5, 1, 1},
                          tol);
    };
    const NURBSCurve huge = line(1e7);
    const NURBSCurve2D uv = NURBSCurve2D::line({0, 0}, {1, 0}, tol);
    // The point of the huge line at a parameter, as its maker puts it.
    const auto onHuge = [](double s) { return Vec3d{-1e7 / 2 + 1e7 * s, 0, 0}; };
    struct Piece {
        const char* name;
        double from, to;
    };
    for (const Piece& c :
         {Piece{"AMillimetreInside", 0.5, 0.5 + 1e-10}, Piece{"AMillimetreFromTheStart", 1e-10, 0.5},
          Piece{"AMillimetreBeforeTheEnd", 0.5, 1 - 1e-10}, Piece{"AHundredMicronsLong", 0.25, 0.25 + 1e-11},
          Piece{"AMillimetreAtTheStart", 0, 1e-10}}) {
        SCOPED_TRACE(c.name);
        const NURBSCurve piece = huge.subCurve(c.from, c.to);
        EXPECT_EQ(piece.parameterRange(), (ClosedRange{c.from, c.to}));
        EXPECT_LT(length(piece.startPoint() - onHuge(c.from)), 1e-8);
        EXPECT_LT(length(piece.endPoint() - onHuge(c.to)), 1e-8);
        EXPECT_EQ(uv.subCurve(c.from, c.to).parameterRange(), (ClosedRange{c.from, c.to}));
    }
    const NURBSCurve corner = polyline(1e7);
    for (const double at : {0.5 - 1e-10, 0.5 + 1e-10}) {
        SCOPED_TRACE(at);
        const auto [left, right] = corner.split(at);
        EXPECT_EQ(left.parameterRange().upper, at);
        EXPECT_EQ(right.parameterRange().lower, at);
        EXPECT_EQ(left.endPoint(), right.startPoint());
        // On the corner's points, up to the rounding of coordinates 1e7 large.
        for (const NURBSCurve& piece : {left, right}) {
            const ClosedRange r = piece.parameterRange();
            for (const double f : {0.0, 0.3, 1.0}) {
                const double s = r.lower + r.width() * f;
                EXPECT_LT(length(piece.point(s) - corner.point(s)), 1e-8);
            }
        }
        EXPECT_EQ(corner.knotMultiplicity(at), 0);
    }
    // 5e-12 of the parameter is 5e-9 of space on these: one place.
    EXPECT_EQ(polyline(1e3).split(0.5 + 5e-12).first.parameterRange().upper, 0.5);
    EXPECT_EQ(polyline(1e3).knotMultiplicity(0.5 + 5e-12), 1);
    for (const Piece& c :
         {Piece{"FiveNanometresInside", 0.5, 0.5 + 5e-12}, Piece{"FiveNanometresFromTheEnd", 1 - 5e-12, 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW((void)line(1e3).subCurve(c.from, c.to), NURBSCurveError);
    }
}

TEST(CurveSplitting, KnotSpanSearchAndMultiplicity) {
    const std::vector<double> knots{0, 0, 0, 0, 0.4, 0.4, 1, 1, 1, 1};  // six control points
    struct Case {
        double t;
        int64_t span;
    };
    for (Case c : {Case{-1, 3}, Case{0, 3}, Case{0.2, 3}, Case{0.4, 5}, Case{0.7, 5}, Case{1, 5}, Case{9, 5}}) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(NURBSCurve::findKnotSpan(c.t, knots, 3), c.span);
    }
    const int64_t nanSpan = NURBSCurve::findKnotSpan(std::nan(""), knots, 3);
    EXPECT_GE(nanSpan, 0);
    EXPECT_LT(nanSpan, 10);
    EXPECT_EQ(NURBSCurve::findKnotSpan(0.5, {}, 3), 0);
    EXPECT_EQ(NURBSCurve::findKnotSpan(0.5, std::vector<double>{0, 1}, 3), 1);
    const NURBSCurve curve = cubic();
    EXPECT_EQ(curve.knotMultiplicity(0), 4);
    EXPECT_EQ(curve.knotMultiplicity(0.4 + 5e-11), 1);
    EXPECT_EQ(curve.knotMultiplicity(0.5), 0);
}

// A closed curve started again elsewhere runs through the same points in the same order: at s it
// is the original at s + t taken round the range, on the circle's radius, and starts and ends at
// the original's point at t. The circle as part evaluation makes it (two halves, the knot at 1/2
// doubled) and a closed cubic whose end weights differ, cut inside a span, on a knot and a hair
// from the start.
TEST(CurveSplitting, AClosedCurveStartedElsewhereKeepsItsPoints) {
    const NURBSCurve circle = NURBSCurve::circle(2, std::nullopt, tol);
    const NURBSCurve loop(3, {{0, 0, 0}, {2, 0, 0}, {3, 2, 1}, {1, 3, 0}, {-1, 1, 0}, {0, 0, 0}},
                          {2, 1, 0.5, 1, 1.5, 0.5}, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}, tol);
    struct Case {
        const char* name;
        const NURBSCurve& curve;
        double at;
        bool onCircle;
    };
    const Case cases[] = {{"CircleInsideASpan", circle, 0.37, true}, {"CircleOnItsKnot", circle, 0.5, true},
                          {"CircleAHairFromItsStart", circle, 1e-7, true},
                          {"CircleAHairBeforeItsEnd", circle, 1 - 1e-7, true},
                          {"LoopInsideASpan", loop, 0.71, false}, {"LoopOnAKnot", loop, 0.3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NURBSCurve moved = c.curve.restartedAt(c.at);
        const ClosedRange r = c.curve.parameterRange();
        EXPECT_EQ(moved.parameterRange().lower, r.lower);
        EXPECT_EQ(moved.parameterRange().upper, r.upper);
        EXPECT_LT(length(moved.startPoint() - c.curve.point(c.at)), 1e-12);
        EXPECT_LT(length(moved.endPoint() - c.curve.point(c.at)), 1e-12);
        for (int i = 0; i <= 40; ++i) {
            const double s = r.lower + r.width() * i / 40;
            double t = s + (c.at - r.lower);
            if (t > r.upper) t -= r.width();
            EXPECT_LT(length(moved.point(s) - c.curve.point(t)), 1e-12) << "s = " << s;
            if (c.onCircle) {
                EXPECT_NEAR(length(moved.point(s)), 2, 1e-12) << "s = " << s;
            }
        }
    }
    // At a range end there is nothing to move.
    EXPECT_EQ(circle.restartedAt(0), circle);
    EXPECT_EQ(circle.restartedAt(1), circle);
}

}  // namespace
}  // namespace zintrel
