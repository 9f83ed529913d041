#include "ZintrelCore/Geometry/CompositeNURBSCurve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Support/CurveTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/SurfaceTestSupport.hpp"

namespace zintrel {

struct CompositeNURBSCurveTestAccess {
    static const std::vector<double>& cumulativeSpans(const CompositeNURBSCurve& c) {
        return c.cumulativeSpans_;
    }
    // A chain of any members, built without the constructor's tests.
    static CompositeNURBSCurve unchecked(std::vector<NURBSCurve> curves) {
        return CompositeNURBSCurve(CompositeNURBSCurve::Unchecked{}, std::move(curves));
    }
};

namespace compositenurbscurvetests {
namespace {

using Access = CompositeNURBSCurveTestAccess;
using surfacetest::expectNear;
using Error = CompositeNURBSCurveError;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double eps = std::numeric_limits<double>::epsilon();

NURBSCurve line(Vec3d from, Vec3d to) {
    return NURBSCurve::line(from, to, 1e-9);
}

// A straight segment whose stored knots run backwards, as only a damaged file could hold: it fails
// validation, yet evaluates to its end points at its range ends.
NURBSCurve invalidLine(Vec3d from, Vec3d to) {
    return NURBSCurveTestAccess::stored(1, {from, to}, {1, 1}, {0, 1, 0, 1},
                                        {{from.x, from.y, from.z, 1}, {to.x, to.y, to.z, 1}}, {0, 1});
}

// The quarter of the unit circle about (1, 1, 0) from (1, 0, 0) to (2, 1, 0), on 0 … 1.
NURBSCurve quarterArc() {
    const double w = std::sqrt(2.0) / 2;
    return NURBSCurve(2, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, {1, w, 1}, {0, 0, 0, 1, 1, 1}, 1e-9);
}

// (0,0,0) → (1,0,0) → (1,1,0), each segment on 0 … 1.
CompositeNURBSCurve corner() {
    return CompositeNURBSCurve({line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {1, 1, 0})});
}

std::optional<Error::Case> errorOf(const auto& build) {
    return errortest::thrownCase<Error>(build);
}

// ---------------------------------------------------------------------------------------------
// Global parameter

TEST(CompositeNURBSCurve, TwoSegmentsShareOneClampedParameter) {
    const CompositeNURBSCurve chain = corner();
    EXPECT_EQ(Access::cumulativeSpans(chain), (std::vector<double>{1, 2}));
    EXPECT_EQ(chain.parameterRange(), (ClosedRange{0, 2}));
    EXPECT_EQ(chain.point(1), (Vec3d{1, 0, 0}));
    EXPECT_EQ(chain.point(1.5), (Vec3d{1, 0.5, 0}));
    EXPECT_EQ(chain.point(-3), (Vec3d{0, 0, 0}));
    EXPECT_EQ(chain.point(7), (Vec3d{1, 1, 0}));
    EXPECT_EQ(chain.point(nan), (Vec3d{0, 0, 0}));
    EXPECT_EQ(chain.point(-std::numeric_limits<double>::infinity()), (Vec3d{0, 0, 0}));
    EXPECT_EQ(chain.point(std::numeric_limits<double>::infinity()), (Vec3d{1, 1, 0}));
}

// At a joint the later member answers, at the start of its range: its start lies half the joint
// tolerance away from the earlier member's end, so the point tells which member was evaluated.
TEST(CompositeNURBSCurve, JointBelongsToTheLaterMember) {
    const CompositeNURBSCurve chain({line({0, 0, 0}, {1, 0, 0}), line({1, 0, 5e-10}, {1, 1, 0})});
    EXPECT_EQ(chain.point(1), (Vec3d{1, 0, 5e-10}));
    EXPECT_EQ(chain.point(std::nextafter(1.0, 0.0)).z, 0);
    EXPECT_EQ(chain.derivatives(1, 1)[1], (Vec3d{0, 1, -5e-10}));
    expectNear(chain.tangent(1), {0, 1, 0}, 1e-9);
    EXPECT_EQ(chain.tangent(0.5), (Vec3d{1, 0, 0}));
}

// A member whose range is 2 … 5 spans 3 and is entered at its own lower bound; derivatives are
// the member's own, unscaled.
TEST(CompositeNURBSCurve, MembersAreShiftedNotRescaled) {
    const NURBSCurve shifted(1, {{1, 0, 0}, {1, 6, 0}}, {1, 1}, {2, 2, 5, 5}, 1e-9);
    const CompositeNURBSCurve chain({line({0, 0, 0}, {1, 0, 0}), shifted});
    EXPECT_EQ(Access::cumulativeSpans(chain), (std::vector<double>{1, 4}));
    EXPECT_EQ(chain.point(1), shifted.point(2));
    EXPECT_EQ(chain.point(2.5), shifted.point(3.5));
    EXPECT_EQ(chain.derivatives(2.5, 2), shifted.derivatives(3.5, 2));
    EXPECT_EQ(chain.derivatives(2.5, 1)[1], (Vec3d{0, 2, 0}));

    const CompositeNURBSCurve bent({line({0, 0, 0}, {1, 0, 0}), quarterArc()});
    const FrenetFrame frame = bent.frenetFrame(1.25);
    const FrenetFrame expected = quarterArc().frenetFrame(0.25);
    EXPECT_EQ(frame.tangent, expected.tangent);
    EXPECT_EQ(frame.normal, expected.normal);
    EXPECT_EQ(frame.binormal, expected.binormal);
}

// A member of zero span (degree 1, knots 0, 1, 1, 1, so its range is 1 … 1) sits at a joint and
// is never chosen: the parameter there goes on to the next member.
TEST(CompositeNURBSCurve, ZeroSpanMemberIsSkipped) {
    const NURBSCurve dot(1, {{1, 0, 0}, {1, 0, 0}}, {1, 1}, {0, 1, 1, 1}, 1e-9);
    const CompositeNURBSCurve chain({line({0, 0, 0}, {1, 0, 0}), dot, line({1, 0, 0}, {1, 1, 0})});
    EXPECT_EQ(Access::cumulativeSpans(chain), (std::vector<double>{1, 1, 2}));
    EXPECT_EQ(chain.derivatives(1, 1)[1], (Vec3d{0, 1, 0}));
    EXPECT_EQ(chain.point(1.25), (Vec3d{1, 0.25, 0}));
}

// A member whose knots are all infinite passes validation, but its span (∞ − ∞) is not a number,
// and so is the total. Every parameter still lands on some member after a bounded bisection.
TEST(CompositeNURBSCurve, SpansThatAreNotNumbersStillPickAMember) {
    const double inf = std::numeric_limits<double>::infinity();
    const NURBSCurve unbounded(1, {{1, 0, 0}, {1, 1, 0}}, {1, 1}, {inf, inf, inf, inf}, 1e-9);
    const CompositeNURBSCurve chain({line({0, 0, 0}, {1, 0, 0}), unbounded, line({1, 0, 0}, {2, 0, 0})});
    EXPECT_TRUE(std::isnan(chain.parameterRange().upper));
    EXPECT_EQ(chain.point(0), (Vec3d{0, 0, 0}));
    EXPECT_EQ(chain.point(nan), (Vec3d{0, 0, 0}));
    // What the later members give is undefined, but evaluation ends and reads inside the chain.
    for (const double t : {0.5, 1.0, 2.5, 1e300, inf}) (void)chain.point(t);
    EXPECT_EQ(chain.evenlySpacedPoints(3).size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Validation and appending

TEST(CompositeNURBSCurve, ConstructorRefusesInItsOrder) {
    const NURBSCurve a = line({0, 0, 0}, {1, 0, 0});
    struct Case {
        const char* name;
        std::vector<NURBSCurve> curves;
        std::optional<Error::Case> expected;
    };
    const Case cases[] = {
        {"Empty", {}, Error::EmptyCurves{}},
        {"SingleValid", {a}, std::nullopt},
        {"SingleInvalid", {invalidLine({0, 0, 0}, {1, 0, 0})}, Error::InvalidCurve{0}},
        // Validity is tested before any joint: the open first joint is not reported.
        {"InvalidBeforeGap",
         {a, invalidLine({5, 0, 0}, {6, 0, 0}), line({6, 0, 0}, {7, 0, 0})},
         Error::InvalidCurve{1}},
        {"GapOfExactlyTheTolerance", {a, line({1, 1e-9, 0}, {1, 1, 0})}, Error::DisconnectedCurves{0, 1e-9}},
        {"GapJustBelow", {a, line({1, 0.9e-9, 0}, {1, 1, 0})}, std::nullopt},
        {"SecondJointOpen",
         {a, line({1, 0, 0}, {2, 0, 0}), line({2, 0.5, 0}, {3, 0, 0})},
         Error::DisconnectedCurves{1, 0.5}},
        // The joint test asks for a gap of 1e-9 or more, which a gap that is not a number is not.
        {"NotANumberGap", {a, line({nan, 0, 0}, {2, 0, 0})}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { CompositeNURBSCurve chain(c.curves); }), c.expected);
        // isValid answers the same tests on a chain built without them.
        if (!c.curves.empty()) {
            EXPECT_EQ(Access::unchecked(c.curves).isValid(), !c.expected.has_value());
        }
    }
}

TEST(CompositeNURBSCurve, WrappingValidatesNothing) {
    const NURBSCurve broken = invalidLine({0, 0, 0}, {1, 0, 0});
    const CompositeNURBSCurve wrapped = CompositeNURBSCurve::wrapping(broken);
    EXPECT_FALSE(wrapped.isValid());
    EXPECT_EQ(wrapped.curves(), std::vector<NURBSCurve>{broken});
    EXPECT_EQ(wrapped.point(1), (Vec3d{1, 0, 0}));
    EXPECT_TRUE(CompositeNURBSCurve::wrapping(line({0, 0, 0}, {1, 0, 0})).isValid());
    EXPECT_EQ(CompositeNURBSCurve::wrapping(quarterArc()), CompositeNURBSCurve({quarterArc()}));
}

TEST(CompositeNURBSCurve, AppendingChecksTheNewJoint) {
    const CompositeNURBSCurve chain = corner();
    const NURBSCurve next = line({1, 1, 0}, {0, 1, 0});

    EXPECT_EQ(chain.appending(next), CompositeNURBSCurve({chain.curves()[0], chain.curves()[1], next}));
    EXPECT_EQ(chain.appending(line({1, 1, 0.9e-9}, {0, 1, 0})).curves().size(), 3u);

    struct Case {
        const char* name;
        NURBSCurve curve;
        Error::Case expected;
    };
    const Case refused[] = {
        // An invalid curve is refused with the position it would take, before its joint is measured.
        {"Invalid", invalidLine({5, 5, 5}, {6, 6, 6}), Error::InvalidCurve{2}},
        {"GapOfExactlyTheTolerance", line({1, 1, 1e-9}, {0, 1, 0}), Error::DisconnectedCurves{1, 1e-9}},
        {"FarAway", line({1, 3, 0}, {0, 1, 0}), Error::DisconnectedCurves{1, 2}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { (void)chain.appending(c.curve); }), c.expected);
        CompositeNURBSCurve target = chain;
        EXPECT_EQ(errorOf([&] { target.append(c.curve); }), c.expected);
        EXPECT_EQ(target, chain);  // unchanged when refused
    }

    // Appending accepts a joint only when its gap is below the tolerance: a NaN gap is refused here,
    // although the constructor lets it pass.
    const auto nanGap = errorOf([&] { (void)chain.appending(line({nan, 1, 0}, {0, 1, 0})); });
    ASSERT_TRUE(nanGap && std::holds_alternative<Error::DisconnectedCurves>(*nanGap));
    EXPECT_EQ(std::get<Error::DisconnectedCurves>(*nanGap).curveIndex, 1);
    EXPECT_TRUE(std::isnan(std::get<Error::DisconnectedCurves>(*nanGap).distance));

    CompositeNURBSCurve grown = chain;
    grown.append(next);
    EXPECT_EQ(grown, chain.appending(next));
}

TEST(CompositeNURBSCurve, AppendingAChainRevalidatesEveryMember) {
    const CompositeNURBSCurve chain = corner();
    const CompositeNURBSCurve tail({line({1, 1, 0}, {0, 1, 0}), line({0, 1, 0}, {0, 0, 0})});

    CompositeNURBSCurve square = chain;
    square.append(tail);
    EXPECT_EQ(square.curves().size(), 4u);
    EXPECT_EQ(Access::cumulativeSpans(square), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_TRUE(square.isClosed());

    const CompositeNURBSCurve farTail = tail.translated({0, 2, 0});
    EXPECT_EQ(errorOf([&] { (void)chain.appending(farTail); }),
              (Error::Case{Error::DisconnectedCurves{1, 2}}));
    // The other chain's members are checked by the constructor after its first joint, so an invalid
    // member of it is reported at its place in the joined chain.
    const CompositeNURBSCurve brokenTail = CompositeNURBSCurve::wrapping(invalidLine({1, 1, 0}, {0, 1, 0}));
    CompositeNURBSCurve target = chain;
    EXPECT_EQ(errorOf([&] { target.append(brokenTail); }), Error::Case{Error::InvalidCurve{2}});
    EXPECT_EQ(target, chain);
}

TEST(CompositeNURBSCurve, ClosednessComparesTheChainEnds) {
    EXPECT_FALSE(corner().isClosed());
    EXPECT_TRUE(CompositeNURBSCurve({NURBSCurve::circle(2, std::nullopt, 1e-9)}).isClosed());
    const CompositeNURBSCurve triangle(
        {line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {0, 1, 0}), line({0, 1, 0}, {0, 0, 1e-9})});
    EXPECT_FALSE(triangle.isClosed());  // the gap between the ends is exactly the tolerance
}

// ---------------------------------------------------------------------------------------------
// Sampling

TEST(CompositeNURBSCurve, EvenlySpacedPointsCoverTheChain) {
    const CompositeNURBSCurve chain = corner();
    EXPECT_EQ(chain.evenlySpacedPoints(5),
              (std::vector<Vec3d>{{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 0.5, 0}, {1, 1, 0}}));
    EXPECT_EQ(chain.evenlySpacedPoints(1), std::vector<Vec3d>{Vec3d(0, 0, 0)});
    EXPECT_TRUE(chain.evenlySpacedPoints(0).empty());
    EXPECT_TRUE(chain.evenlySpacedPoints(-4).empty());
}

TEST(CompositeNURBSCurve, CornerPreservingSamplesKeepEveryVertex) {
    // The square as one degree-1 member with knots 0, 0, 1, 2, 3, 4, 4: the start and its four
    // vertex knots, the last point equal to the first.
    const std::vector<Vec3d> corners{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    const NURBSCurve square(1, corners, {1, 1, 1, 1, 1}, {0, 0, 1, 2, 3, 4, 4}, 1e-9);
    EXPECT_EQ(CompositeNURBSCurve({square}).sampledPointsPreservingCorners(4), corners);

    // A polyline whose middle knot is doubled (and another knot 5e-10 after it) gives each vertex
    // once; the arc gives n points, the last at its end; counts below 1 count as 1.
    const NURBSCurve polyline(1, {{2, 1, 0}, {3, 1, 0}, {3, 1, 0}, {3, 2, 0}, {3, 3, 0}}, {1, 1, 1, 1, 1},
                              {0, 0, 1, 1, 1 + 5e-10, 2, 2}, 1e-9);
    const CompositeNURBSCurve chain({line({0, 0, 0}, {1, 0, 0}), quarterArc(), polyline});
    const std::vector<Vec3d> four = chain.sampledPointsPreservingCorners(4);
    ASSERT_EQ(four.size(), 1u + 1u + 4u + 2u);
    EXPECT_EQ(four[0], (Vec3d{0, 0, 0}));
    EXPECT_EQ(four[1], (Vec3d{1, 0, 0}));
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(four[1 + j], quarterArc().point(0.25 * j));
    EXPECT_EQ(four[6], (Vec3d{3, 1, 0}));
    EXPECT_EQ(four[7], (Vec3d{3, 3, 0}));

    for (const int64_t small : {int64_t{1}, int64_t{0}, int64_t{-7}}) {
        SCOPED_TRACE(small);
        EXPECT_EQ(chain.sampledPointsPreservingCorners(small),
                  (std::vector<Vec3d>{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {3, 3, 0}}));
    }
}

// ---------------------------------------------------------------------------------------------
// Derived chains

TEST(CompositeNURBSCurve, TransformsMapEveryMember) {
    const CompositeNURBSCurve chain({line({0, 0, 0}, {1, 0, 0}), quarterArc(), line({2, 1, 0}, {2, 3, 1})});
    const Vec3d offset{0.5, -2, 3};
    const Vec3d center{1, 1, 1};
    const CompositeNURBSCurve moved = chain.translated(offset);
    const CompositeNURBSCurve grown = chain.scaled(2);
    const CompositeNURBSCurve grownAbout = chain.scaled(-0.5, center);
    const CompositeNURBSCurve backwards = chain.reversed();
    const double total = chain.parameterRange().upper;
    ASSERT_EQ(backwards.parameterRange().upper, total);
    EXPECT_EQ(backwards.point(0), chain.point(total));
    EXPECT_EQ(backwards.point(total), chain.point(0));
    for (const double t : {0.0, 0.4, 1.3, 1.9, 2.5, total}) {
        SCOPED_TRACE(t);
        const Vec3d p = chain.point(t);
        expectNear(moved.point(t), p + offset, 8 * eps);
        expectNear(grown.point(t), p * 2.0, 8 * eps);
        expectNear(grownAbout.point(t), (p - center) * -0.5 + center, 8 * eps);
        if (t != 0 && t != total) expectNear(backwards.point(total - t), p, 8 * eps);
    }
    EXPECT_EQ(backwards.curves().front(), chain.curves().back().reversed());
}

// A chain that wraps an invalid member cannot be mapped: the member's own transform refuses it.
TEST(CompositeNURBSCurve, TransformOfAnInvalidMemberThrowsItsCurveError) {
    const CompositeNURBSCurve wrapped = CompositeNURBSCurve::wrapping(invalidLine({0, 0, 0}, {1, 0, 0}));
    EXPECT_THROW((void)wrapped.translated({1, 0, 0}), NURBSCurveError);
    EXPECT_THROW((void)wrapped.reversed(), NURBSCurveError);
}

TEST(CompositeNURBSCurve, CentroidCountsJointPointsOncePerMember) {
    EXPECT_EQ(corner().controlPointCentroid(), (Vec3d{0.75, 0.25, 0}));
    const NURBSCurve empty(1, {}, {}, {3, 3}, 1e-9);
    EXPECT_EQ(CompositeNURBSCurve::wrapping(empty).controlPointCentroid(), (Vec3d{0, 0, 0}));
}

}  // namespace
}  // namespace compositenurbscurvetests
}  // namespace zintrel
