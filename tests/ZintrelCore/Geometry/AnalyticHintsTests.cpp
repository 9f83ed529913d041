#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ZintrelCore/Support/HintTestSupport.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/Geometry/AnalyticHints.hpp"

namespace zintrel {
namespace {

using hinttest::arc;
using hinttest::pi;
using hinttest::expectNear;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ArcFrame, MeasuresFromTheReferenceOfTheNormal) {
    struct Case {
        const char* name;
        Vec3d normal;
        Vec3d x;
        Vec3d y;
    };
    const Case cases[] = {
        {"PlusZ", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {"MinusZ", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {"PlusX", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {"MinusY", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"PlusY", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArcFrame frame = arcFrame(c.normal);
        EXPECT_EQ(frame.xAxis, c.x);
        EXPECT_EQ(frame.yAxis, c.y);
    }
}

// Planes tilted off XY by up to 1e-2 rad about several axes, facing up or down: both axes lie in the
// plane (perpendicular to the normal, to rounding) and make a right-handed frame with it. Up to a
// tilt of 4.47e-5 rad (1 − n.z < 1e-9) the reference is +X made perpendicular, so angles start
// where they start on the untilted plane, within the tilt; beyond it the horizontal direction of
// the plane. The curve makers place their circles in this frame, so a circle on such a plane lies
// in it and starts where its hint's angle 0 says.
TEST(ArcFrame, LiesInEveryTiltedPlaneAndStartsAtPlusXNearZ) {
    for (const double tilt : {0.0, 1e-12, 1e-9, 1e-7, 1e-5, 1.4e-5, 3e-5, 4.4e-5, 4.5e-5, 4.47e-4, 1e-2})
        for (const Vec3d about : {Vec3d{0, 1, 0}, Vec3d{1, 0, 0}, normalize(Vec3d{3, -2, 0.5})})
            for (const double facing : {1.0, -1.0}) {
                SCOPED_TRACE(::testing::Message() << "tilt " << tilt << " about " << about.x << ", " << about.y
                                                  << ", " << about.z << " facing " << facing);
                // +Z (or −Z) turned by the tilt about the axis (Rodrigues).
                const Vec3d z{0, 0, facing};
                const Vec3d normal = z * std::cos(tilt) + cross(about, z) * std::sin(tilt) +
                                     about * (dot(about, z) * (1 - std::cos(tilt)));
                const ArcFrame frame = arcFrame(normal);
                EXPECT_NEAR(dot(frame.xAxis, normal), 0, 4e-16);
                EXPECT_NEAR(dot(frame.yAxis, normal), 0, 4e-16);
                EXPECT_NEAR(length(frame.xAxis), 1, 4e-16);
                expectNear(cross(frame.xAxis, frame.yAxis), normal, 4e-16);
                if (1 - std::cos(tilt) < 0.99e-9) {
                    EXPECT_NEAR(dot(frame.xAxis, Vec3d{1, 0, 0}), 1, tilt * tilt);
                }
                // A circle on the plane lies in it, and its start is the frame's +x.
                const Vec3d centre{3, -4, 5};
                const NURBSCurve circle = NURBSCurve::circle(4, Plane{normal, centre}, 1e-9);
                for (int k = 0; k <= 16; ++k) {
                    const Vec3d p = circle.point(k / 16.0);
                    EXPECT_NEAR(dot(p - centre, normal), 0, 1e-14);
                    EXPECT_NEAR(length(p - centre), 4, 1e-14);
                }
                expectNear(circle.point(0), centre + frame.xAxis * 4.0, 1e-14);
            }
}

TEST(CurveElementType, SweepRunsInTheArcsDirection) {
    using D = ArcDirection;
    struct Case {
        const char* name;
        double start;
        double end;
        D direction;
        double sweep;
    };
    const Case cases[] = {
        {"FullCircle", 0, 2 * pi, D::counterclockwise, 2 * pi},
        {"UpperHalfCounterclockwise", 3 * pi / 2, pi / 2, D::counterclockwise, pi},
        {"SameAnglesClockwise", 3 * pi / 2, pi / 2, D::clockwise, pi},
        {"AcrossZero", 300 * pi / 180, 60 * pi / 180, D::counterclockwise, 2 * pi / 3},
        {"ClockwiseAcrossZero", 60 * pi / 180, 300 * pi / 180, D::clockwise, 2 * pi / 3},
        {"EqualAngles", 1, 1, D::clockwise, 0},
        // A full turn keeps its sweep whichever way it runs: the wall of a round hole is recorded
        // clockwise from 0 to 2π.
        {"FullCircleClockwise", 0, 2 * pi, D::clockwise, 2 * pi},
        {"FullCircleCounterclockwiseFromTheEnd", 2 * pi, 0, D::counterclockwise, 2 * pi},
        {"FullCircleClockwiseFromTheEnd", 2 * pi, 0, D::clockwise, 2 * pi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurveElementType::Arc a{
            {0, 0, 0}, 1, Angle::rad(c.start), Angle::rad(c.end), Plane{{0, 0, 1}, {0, 0, 0}}, c.direction};
        EXPECT_NEAR(a.sweep(), c.sweep, 1e-15);
    }
}

// A hint read back from a file: revolves made before turns were judged by their gap recorded the
// angle as given, whole where it fell short of 2π by less than the store tolerance (1e-9), and
// angles short by 1e-7 were read as whole turns too. Each stays whole at every size, for a
// revolution of a line at that radius, either way round, and for an arc of that radius. A shortfall
// of 5e-7 leaves r × 5e-7 between the ends: a turn at radius 5 (2.5e-6, within the modelling
// tolerance of 1e-4) but a gap at radius 400 (2e-4), or at 4000 (2e-3 against 8e-4).
TEST(WholeTurns, ReadBackFromHintsByTheGapAtTheirRadius) {
    struct Case {
        double shortfall;
        double radius;
        bool whole;
    };
    std::vector<Case> cases;
    for (const double radius : {1e-3, 0.05, 1.0, 5.0, 400.0, 4000.0, 1e5})
        for (const double shortfall : {0.0, 1e-12, 1e-9, 1e-7}) cases.push_back({shortfall, radius, true});
    cases.push_back({5e-7, 5, true});
    cases.push_back({5e-7, 400, false});
    cases.push_back({5e-7, 4000, false});
    cases.push_back({1e-3, 1e-3, true});
    cases.push_back({1e-2, 1e-3, false});
    for (const Case& c : cases) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + ", short by " + std::to_string(c.shortfall));
        const double angle = 2 * pi - c.shortfall;
        const CurveElementType::Line side{{c.radius, 0, 0}, {c.radius, 0, 1}};
        for (const double sense : {1.0, -1.0}) {
            const SurfaceGeometry wall(
                SurfaceGeometry::Revolved{side, Axis{{0, 0, 0}, {0, 0, 1}}, Angle::rad(sense * angle), SeamHint::none});
            EXPECT_EQ(wholeTurnsOf(wall)[0], c.whole);
        }
        const CurveElementType::Arc circle{{0, 0, 0}, c.radius, Angle::rad(0), Angle::rad(angle),
                                           Plane{{0, 0, 1}, {0, 0, 0}}, ArcDirection::counterclockwise};
        EXPECT_EQ(isWholeTurn(circle), c.whole);
    }
}

// Doubles compare as doubles: −0 equals 0, NaN equals nothing, not even itself.
TEST(CurveElementType, NegativeZeroEqualsZeroAndNaNEqualsNothing) {
    const CurveElementType zero = CurveElementType::Line{{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(zero, CurveElementType(CurveElementType::Line{{-0.0, 0, 0}, {1, -0.0, 0}}));
    const CurveElementType notANumber = CurveElementType::Line{{nan, 0, 0}, {1, 0, 0}};
    EXPECT_NE(notANumber, notANumber);
}

TEST(SeamHint, HashesByOrdinalAndNamesItsCases) {
    const SeamHint hints[] = {SeamHint::none, SeamHint::start, SeamHint::end, SeamHint::vStart,
                              SeamHint::vEnd};
    const char* names[] = {"none", "start", "end", "vStart", "vEnd"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(std::hash<SeamHint>{}(hints[i]), std::hash<std::size_t>{}(i));
        EXPECT_EQ(seamHintCaseNames[static_cast<std::size_t>(hints[i])], names[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Serialised forms

using zintrel::testing::expectDecodingError;
using zintrel::testing::ExpectedDecodingError;
using zintrel::testing::jsonRoundTrip;
using zintrel::testing::payloadRoundTrip;
using Kind = DecodingError::Kind;

template <class T>
T fromJSON(const std::string& json) {
    return JSONDecoder().decode<T>(json);
}

std::vector<CurveElementType> sampleCurveHints() {
    return {
        CurveElementType::Line{{0, -0.5, 1e-300}, {3, 4.25, -7}},
        arc({1, 2, 3}, 0.1, 300, 60, normalize(Vec3d{1, 2, 2}), ArcDirection::clockwise),
        arc({3, 0, 0}, 1, 0, 360, {0, -1, 0}),
    };
}

std::vector<SurfaceGeometry> sampleSurfaceHints() {
    const std::vector<CurveElementType> curves = sampleCurveHints();
    return {
        SurfaceGeometry::Plane{{1, 2, 3}, {2, 0, 0}, {0, 0.5, 0.5}, {-1, 3}, {2, 2}},
        SurfaceGeometry::Extruded{curves[0], {0, 0, 2}, Angle::deg(-7.5), {0.25, 0, 0}},
        SurfaceGeometry::Extruded{curves[1], {0, 0, -1}, Angle::zero(), {1, 2, 3}},
        SurfaceGeometry::Revolved{curves[2], {{0, 0, 0}, {0, 0, 1}}, Angle::rad(2 * pi), SeamHint::vEnd},
        SurfaceGeometry::Revolved{curves[0], {{1, 1, 1}, {0, 3, 4}}, Angle::deg(-90), SeamHint::start},
    };
}

TEST(AnalyticHintsCoding, RoundTripThroughBothBackEnds) {
    for (const CurveElementType& curve : sampleCurveHints()) {
        EXPECT_EQ(payloadRoundTrip(curve), curve);
        EXPECT_EQ(jsonRoundTrip(curve), curve);
    }
    for (const SurfaceGeometry& surface : sampleSurfaceHints()) {
        EXPECT_EQ(payloadRoundTrip(surface), surface);
        EXPECT_EQ(jsonRoundTrip(surface), surface);
    }
    for (const SeamHint seam :
         {SeamHint::none, SeamHint::start, SeamHint::end, SeamHint::vStart, SeamHint::vEnd}) {
        EXPECT_EQ(payloadRoundTrip(seam), seam);
        EXPECT_EQ(jsonRoundTrip(seam), seam);
    }
}

TEST(AnalyticHintsCoding, WritesOneCaseKeyHoldingThePayloadLabels) {
    const CurveElementType quarter = CurveElementType::Arc{{1, 2, 3},
                                                           0.5,
                                                           Angle::rad(0),
                                                           Angle::rad(1.5),
                                                           Plane{{0, 0, 1}, {0, 0, 3}},
                                                           ArcDirection::counterclockwise};
    EXPECT_EQ(
        JSONEncoder().encode(quarter),
        R"({"arc":{"center":[1,2,3],"radius":0.5,"startAngle":{"radians":0},"endAngle":{"radians":1.5},)"
        R"("plane":{"normal":[0,0,1],"point":[0,0,3]},"direction":{"counterclockwise":{}}}})");
    EXPECT_EQ(JSONEncoder().encode(SeamHint::vStart), R"({"vStart":{}})");
    EXPECT_EQ(
        JSONEncoder().encode(
            SurfaceGeometry(SurfaceGeometry::Revolved{CurveElementType::Line{{1, 0, 0}, {1, 0, 1}},
                                                      {{0, 0, 0}, {0, 0, 1}},
                                                      Angle::rad(3),
                                                      SeamHint::none})),
        R"({"revolved":{"profile":{"line":{"start":[1,0,0],"end":[1,0,1]}},)"
        R"("axis":{"origin":[0,0,0],"direction":[0,0,1]},"angle":{"radians":3},"seamHint":{"none":{}}}})");
    EXPECT_EQ(
        JSONEncoder().encode(sampleSurfaceHints()[0]),
        R"({"plane":{"origin":[1,2,3],"uAxis":[2,0,0],"vAxis":[0,0.5,0.5],"uRange":[-1,3],"vRange":[2,2]}})");
}

TEST(AnalyticHintsCoding, ReadsExactlyOneCaseKey) {
    const std::string line = R"("line":{"start":[0,0,0],"end":[1,0,0]})";
    const std::string arcPayload =
        R"("arc":{"center":[0,0,0],"radius":1,"startAngle":{"radians":0},"endAngle":{"radians":1},)"
        R"("plane":{"normal":[0,0,1],"point":[0,0,0]},"direction":{"clockwise":{}}})";
    const ExpectedDecodingError wrongKeyCount{Kind::typeMismatch,
                                              "Invalid number of keys found, expected one.", ""};
    for (const std::string& json : std::vector<std::string>{
             "{" + line + "," + arcPayload + "}", std::string("{}"), std::string(R"({"foo":{}})")}) {
        SCOPED_TRACE(json);
        expectDecodingError([&] { fromJSON<CurveElementType>(json); }, wrongKeyCount);
    }
    expectDecodingError([] { fromJSON<SeamHint>(R"({"start":{},"end":{}})"); }, wrongKeyCount);
    expectDecodingError([] { fromJSON<SurfaceGeometry>(R"({"plane":{},"revolved":{},"extruded":{}})"); },
                        wrongKeyCount);
    // Keys that name no case are ignored.
    EXPECT_EQ(fromJSON<CurveElementType>("{" + line + R"(,"foo":1})"),
              CurveElementType(CurveElementType::Line{{0, 0, 0}, {1, 0, 0}}));
    // Inner keys in any order, unknown inner keys ignored; a seam hint's inner record is not read.
    EXPECT_EQ(
        fromJSON<CurveElementType>(
            R"({"arc":{"direction":{"clockwise":{}},"plane":{"point":[0,0,0],"normal":[0,0,1]},"extra":[1],)"
            R"("endAngle":{"radians":1},"startAngle":{"radians":0},"radius":1,"center":[0,0,0]}})"),
        fromJSON<CurveElementType>("{" + arcPayload + "}"));
    EXPECT_EQ(fromJSON<SeamHint>(R"({"vStart":{"ignored":true}})"), SeamHint::vStart);
}

// The reader's own kind and coding path (its message belongs to the serialisation layer).
template <class T>
void expectReadFailure(const std::string& json, Kind kind, const std::string& path) {
    try {
        fromJSON<T>(json);
        ADD_FAILURE() << "read " << json;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), kind) << error.description();
        EXPECT_EQ(codingPathText(error.codingPath()), path) << error.description();
    }
}

TEST(AnalyticHintsCoding, RefusesMissingKeysAndWrongForms) {
    expectReadFailure<CurveElementType>(R"({"line":{"start":[0,0,0]}})", Kind::keyNotFound, "line.end");
    expectReadFailure<CurveElementType>(R"({"line":[1,2]})", Kind::typeMismatch, "line");
    expectReadFailure<SeamHint>(R"({"end":1})", Kind::typeMismatch, "end");
    expectReadFailure<SurfaceGeometry>(
        R"({"revolved":{"profile":{"line":{"start":[0,0,0],"end":[1,0,0]}},)"
        R"("axis":{"origin":[0,0,0],"direction":[0,0,1]},"angle":{"radians":1}}})",
        Kind::keyNotFound, "revolved.seamHint");
}

TEST(AnalyticHintsCoding, PlaneRangesMustBeOrderedNumbers) {
    const std::string inverted =
        R"({"plane":{"origin":[0,0,0],"uAxis":[1,0,0],"vAxis":[0,1,0],"uRange":[2,1],"vRange":[0,1]}})";
    EXPECT_THROW(fromJSON<SurfaceGeometry>(inverted), DecodingError);
    // JSON has no NaN; the binary payload carries one.
    const SurfaceGeometry withNaN = SurfaceGeometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {nan, 1}};
    const Bytes bytes = PayloadEncoder().encode(withNaN);
    EXPECT_THROW(PayloadDecoder().decode<SurfaceGeometry>(bytes), DecodingError);
}

}  // namespace
}  // namespace zintrel
