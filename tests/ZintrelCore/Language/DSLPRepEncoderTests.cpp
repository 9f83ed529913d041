// Parts printed as text: golden texts that read back to themselves, the recognition of planes,
// circles, rectangles and treated corners, and what is and is not printed.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Language/DSLPRepEncoder.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"

namespace zintrel::dslprepencodertests {
namespace {

using namespace languagetest;
using DOdi::ProfileSegment;
using N = DSLNode;

constexpr double pi = std::numbers::pi;

// Golden texts: each is what the encoder prints for the part built from it.
TEST(DSLPRepEncoder, GoldenTextsReadBackToThemselves) {
    // Whole strings are compared, so each text has to be exactly in the printed form: same
    // indentation and blank lines, and values left out where the encoder omits them, such as the
    // angle of a full revolve or a zero draft angle.
    const std::vector<std::string> texts = {
        printedSample,
        printedSampleWithoutHole,
        // Two profiles, the second a path with a rounded and a cut corner, and two path holes.
        "Document(\"Plate\") {\n"
        "  Sketch(\"Outline\", plane: .xz.offset(by: -5)) {\n"
        "    Point(x: 20, y: 10)\n"
        "    Line(to: (-20, 10)).fillet(2)\n"
        "    Line(to: (-20, -10)).fillet(2)\n"
        "    Line(to: (20, -10)).fillet(2)\n"
        "    Close().fillet(2)\n"
        "\n"
        "    ---\n"
        "\n"
        "    Point(x: 30, y: 0)\n"
        "    Line(to: (40, 0)).fillet(1.5)\n"
        "    Line(to: (40, 7.25)).chamfer(0.5)\n"
        "    Arc(to: (30, 7.25), radius: 6, direction: .counterclockwise)\n"
        "    Close()\n"
        "  } holes: {\n"
        "    Point(x: -5, y: -5)\n"
        "    Line(to: (-3, -5))\n"
        "    Line(to: (-3, -3)).chamfer(0.5)\n"
        "    Line(to: (-5, -3))\n"
        "    Close()\n"
        "\n"
        "    ---\n"
        "\n"
        "    Point(x: 5, y: 5)\n"
        "    Line(to: (7, 5))\n"
        "    Line(to: (6, 7))\n"
        "    Close()\n"
        "  }\n"
        "  .extrude(\"Plate\", height: 4, draftAngle: .deg(2.5), operation: .subtract)\n"
        "}",
        // A revolve without angle and one with, and the two kinds of custom plane.
        "Document(\"Turned\") {\n"
        "  Sketch(\"Profile\", plane: (origin: (1, 2, 5), normal: (0, 0, 1), xAxis: (1, 0, 0))) {\n"
        "    Rectangle(center: (5, 0), width: 2, height: 2)\n"
        "  }\n"
        "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 1, 0)))\n"
        "\n"
        "  Sketch(\"Tilted\", plane: (normal: (1, 1, 0), xAxis: (0, 0, 1), distance: 3.5)) {\n"
        "    Circle(center: (0, 8), radius: 1.25)\n"
        "  }\n"
        "  .revolve(\"Half\", axis: ((0, 0, 0), (0, 0, 1)), angle: .deg(180), operation: .subtract)\n"
        "}",
        // A fillet at the tip of a long thin spike, where intersecting the two sides would smear
        // the corner.
        "Document(\"Spike\") {\n"
        "  Sketch(\"Thin\", plane: .xy) {\n"
        "    Point(x: 0, y: 0)\n"
        "    Line(to: (1, 100000)).fillet(0.5)\n"
        "    Line(to: (1.000001, 0))\n"
        "    Close()\n"
        "  }\n"
        "  .extrude(\"Needle\", height: 1)\n"
        "}",
        // Corners cut where the path runs straight on.
        "Document(\"Straight\") {\n"
        "  Sketch(\"Flat\", plane: .xy) {\n"
        "    Point(x: 0, y: 0)\n"
        "    Line(to: (4, 0)).chamfer(0.5)\n"
        "    Line(to: (8, 0)).fillet(0.25)\n"
        "    Line(to: (12, 0))\n"
        "    Line(to: (12, 3))\n"
        "    Close()\n"
        "  }\n"
        "  .extrude(\"Bar\", height: 1)\n"
        "}",
        "Document(\"Nothing\") {\n\n}",
    };
    // Runs text to part to text. A difference can come from either direction, so a failure here
    // does not by itself say whether builder or encoder is at fault.
    for (const std::string& text : texts) EXPECT_EQ(DSLPRepEncoder::encode(builtPart(text)), text);

    const DOdi::PartV1_0 sample = builtPart(texts[0]);
    // With these options everything goes on one line and the line breaks become single spaces.
    EXPECT_EQ(DSLPRepEncoder::encode(sample, {2, true, true}),
              "Document(\"My Part\") { Sketch(\"Base\", plane: .xy) { Rectangle(center: (0, 0), width: 10, height: "
              "5) } holes: { Circle(center: (2, 1), radius: 1) } .extrude(\"Body\", height: 10) }");
    // The one-line form must describe the same part: built again and printed with the default
    // options, it gives the indented text back.
    EXPECT_EQ(DSLPRepEncoder::encode(builtPart(DSLPRepEncoder::encode(sample, {2, true, true}))), texts[0]);
}

// A part of one sketch on the plane whose extrude uses the given profiles.
DOdi::PartV1_0 partWith(std::vector<DOdi::Profile> boundaries, std::vector<DOdi::Profile> holes = {},
                        DOdi::SketchPlane plane = DOdi::SketchPlane::xy) {
    // The id is drawn first because the extrude refers to its sketch by it, and both must hold the
    // same value.
    const UUID sketchId = UUID::random();
    const DOdi::Extrude extrude(UUID::random(), "E", sketchId, 1, Angle::zero(), DOdi::BooleanOperation::none);
    DOdi::DocCache cache;
    // The profiles go into the cache under the extrude's id, while the sketch below is made
    // without segments. What the encoder prints as the profile therefore comes from the cache.
    cache.setProfile(extrude.id(), std::move(boundaries), std::move(holes));
    return DOdi::PartV1_0(UUID::random(), "P", {DOdi::Sketch(sketchId, "S", plane, {}, {}, {}, {}), extrude},
                          std::move(cache), {}, {});
}

// The statements of the part's first profile as printed, one per line.
std::string profileText(const DOdi::Profile& profile) {
    // No indentation but separate lines, so the expected texts can be written without leading
    // spaces.
    const std::string text = DSLPRepEncoder::encode(partWith({profile}), {0, false, true});
    // The search starts at "Sketch" to pass over the brace that opens the document. Adding 2 steps
    // over the brace and its line break to the first statement.
    const std::size_t begin = text.find("{\n", text.find("Sketch")) + 2;
    // With no indentation the first line that begins with a closing brace is the end of the
    // sketch, and the text stops just before its line break.
    return text.substr(begin, text.find("\n}", begin) - begin);
}

// No source indices: such a profile stands on its own segments, as a hole does.
DOdi::Profile profileOf(std::vector<ProfileSegment> segments) { return {std::move(segments), std::nullopt}; }

// Takes each corner once; the modulo adds the edge from the last point back to the first, so the
// outline is closed.
DOdi::Profile polygon(const std::vector<Vec2d>& points) {
    std::vector<ProfileSegment> segments;
    for (std::size_t i = 0; i < points.size(); ++i) {
        segments.push_back(ProfileSegment::line(points[i], points[(i + 1) % points.size()]));
    }
    return profileOf(segments);
}

TEST(DSLPRepEncoder, PlanesPrintInTheirShortestForm) {
    // Cuts the plane out of the one-line text, from behind the 7 characters of "plane: " through
    // the parenthesis that ends the sketch's arguments. That is why every expected string carries
    // one more closing parenthesis than the plane itself.
    const auto planeText = [](DOdi::SketchPlane plane) {
        const std::string text = DSLPRepEncoder::encode(partWith({}, {}, plane), {0, true, true});
        const std::size_t begin = text.find("plane: ") + 7;
        return text.substr(begin, text.find(") {", begin) + 1 - begin);
    };
    DOdi::SketchPlane xy = DOdi::SketchPlane::xy;
    EXPECT_EQ(planeText(xy), ".xy)");
    xy.origin = {0, 0, 5};
    EXPECT_EQ(planeText(xy), ".xy.offset(by: 5))");
    // An origin 5e-10 away from the preset counts as lying on it, so no offset is printed.
    xy.origin = {0, 0, 5e-10};
    EXPECT_EQ(planeText(xy), ".xy)");
    DOdi::SketchPlane xz = DOdi::SketchPlane::xz;
    // The normal of .xz points toward negative y, so an origin at y = 5 is an offset of -5.
    xz.origin = {0, 5, 0};
    EXPECT_EQ(planeText(xz), ".xz.offset(by: -5))");
    EXPECT_EQ(planeText(DOdi::SketchPlane::yz), ".yz)");
    // A plane that matches no preset prints its normal as stored, (1, 1, 0), without scaling it to
    // unit length. Its origin can be reached along the normal, so the distance form serves, even
    // with distance 0.
    const DOdi::SketchPlane slanted{{0, 0, 0}, {1, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(planeText(slanted), "(normal: (1, 1, 0), xAxis: (0, 0, 1), distance: 0))");
    // The shift (0, 0, 1) is at right angles to the normal (1, 1, 0). No distance along the normal
    // reaches that origin, so it has to be written out.
    const DOdi::SketchPlane moved{{0, 0, 1}, {1, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(planeText(moved), "(origin: (0, 0, 1), normal: (1, 1, 0), xAxis: (0, 0, 1)))");
}

TEST(DSLPRepEncoder, OperationsAndWhatIsNotPrinted) {
    const UUID s1 = UUID::random(), s2 = UUID::random();
    // pi / 18 radians is 10 degrees, and it has to print as a clean 10 in spite of the conversion.
    const DOdi::Extrude joined(UUID::random(), "J", s1, 2, Angle::rad(pi / 18), DOdi::BooleanOperation::join);
    // A second operation on the sketch that already has the joined extrude. It does not appear in
    // the expected text, since a sketch prints one operation, here the first.
    const DOdi::Revolve late(UUID::random(), "Late", s1, {{0, 0, 0}, {0, 0, 1}}, Angle::rad(pi),
                             DOdi::BooleanOperation::subtract);
    const DOdi::Revolve half(UUID::random(), "Half", s2, {{1, 2, 3}, {0, 0, 2}}, Angle::rad(pi),
                             DOdi::BooleanOperation::subtract);
    const DOdi::PartV1_0 part(
        UUID::random(), "Ops",
        {DOdi::Sketch(s1, "A", DOdi::SketchPlane::xy, {}, {}, {}, {}), joined, late,
         DOdi::Sketch(s2, "B", DOdi::SketchPlane::xy, {}, {}, {}, {}), half,
         DOdi::Sketch(UUID::random(), "C", DOdi::SketchPlane::xy, {}, {}, {}, {})},
        {}, {}, {});
    // The extrude's join is not written, while subtract is. The last sketch has neither profile
    // nor operation and is printed all the same, with an empty body.
    EXPECT_EQ(DSLPRepEncoder::encode(part),
              "Document(\"Ops\") {\n"
              "  Sketch(\"A\", plane: .xy) {\n\n  }\n"
              "  .extrude(\"J\", height: 2, draftAngle: .deg(10))\n\n"
              "  Sketch(\"B\", plane: .xy) {\n\n  }\n"
              "  .revolve(\"Half\", axis: ((1, 2, 3), (0, 0, 2)), angle: .deg(180), operation: .subtract)\n\n"
              "  Sketch(\"C\", plane: .xy) {\n\n  }\n"
              "}");
    // The tree already has the printed shape: each operation hangs under its sketch, so six
    // features become three nodes.
    const N tree = DSLPRepEncoderAST::documentToNode(part);
    const auto& features = tree.as<N::DodiDocument>()->features;
    ASSERT_EQ(features.size(), 3u);
    const auto* extrude = features[0]->as<N::DodiSketch>()->operation->as<N::DodiExtrude>();
    // The join has become none in the tree itself, so it is dropped when the nodes are made and
    // not only when they are written as text.
    EXPECT_EQ(extrude->operation, DOdi::BooleanOperation::none);
    // Turning radians into degrees can round, so the value is compared within a tolerance here,
    // unlike the text above.
    EXPECT_NEAR(extrude->draftAngle->as<N::AngleDegrees>()->value, 10, 1e-12);
    // The part's random id does not enter the tree; otherwise the two could not be equal.
    EXPECT_EQ(DSLPRepEncoderAST::documentToNode(DOdi::PartV1_0(UUID::random(), "Empty", {}, {}, {}, {})),
              N(N::DodiDocument{"Empty", {}}));
}

// A profile, the statements it must print as, and a name that is shown when the two differ.
struct ProfileCase {
    const char* name;
    DOdi::Profile profile;
    std::string text;
};

// The short form is used only if it stands for the same segments. An outline equal to a rectangle
// but starting at another corner stays a path, because Rectangle begins at the upper right corner
// and its segments would be in another order.
TEST(DSLPRepEncoder, ProfilesPrintAsShapesOrPaths) {
    const auto arc = [](Vec2d a, Vec2d b, double r, ArcDirection d) { return ProfileSegment::arc(a, b, r, d); };
    const ArcDirection ccw = ArcDirection::counterclockwise;
    // Two arcs make a circle only if they share one centre. With radius 2.5 a chord of 5 is a
    // diameter and gives a circle, but a chord of 4 puts the centres apart and gives the lens. A
    // treated corner is recovered from its trimmed edges: the chamfer from (2, 10) to (0, 8)
    // belongs to the corner (0, 10), 2 away from both ends, and prints as chamfer(2) on the line
    // to that corner.
    const std::vector<ProfileCase> cases = {
        {"rectangle", polygon({{20, 10}, {-20, 10}, {-20, -10}, {20, -10}}),
         "Rectangle(center: (0, 0), width: 40, height: 20)"},
        {"small square", DOdi::Profile::rectangle({0.45, 0.45}, 0.5, 0.5),
         "Rectangle(center: (0.45, 0.45), width: 0.5, height: 0.5)"},
        {"rectangle from another corner", polygon({{-20, 10}, {-20, -10}, {20, -10}, {20, 10}}),
         "Point(x: -20, y: 10)\nLine(to: (-20, -10))\nLine(to: (20, -10))\nLine(to: (20, 10))\nClose()"},
        {"trapezoid in unit bins", polygon({{0.9, 0.9}, {0.1, 0.9}, {0.2, 0.1}, {0.7, 0.1}}),
         "Point(x: 0.9, y: 0.9)\nLine(to: (0.1, 0.9))\nLine(to: (0.2, 0.1))\nLine(to: (0.7, 0.1))\nClose()"},
        // Three edges of a triangle are no cut corner.
        {"triangle", polygon({{-5, -5}, {-3, -5}, {-3, -3}}),
         "Point(x: -5, y: -5)\nLine(to: (-3, -5))\nLine(to: (-3, -3))\nClose()"},
        {"two half circles", profileOf({arc({2.5, 0}, {-2.5, 0}, 2.5, ccw), arc({-2.5, 0}, {2.5, 0}, 2.5, ccw)}),
         "Circle(center: (0, 0), radius: 2.5)"},
        {"lens", profileOf({arc({2, 0}, {-2, 0}, 2.5, ccw), arc({-2, 0}, {2, 0}, 2.5, ccw)}),
         "Point(x: 2, y: 0)\nArc(to: (-2, 0), radius: 2.5, direction: .counterclockwise)\nArc(to: (2, 0), radius: "
         "2.5, direction: .counterclockwise)"},
        {"one circle", profileOf({ProfileSegment::circle({1, 2}, 3)}), "Circle(center: (1, 2), radius: 3)"},
        {"open path", profileOf({ProfileSegment::line({0, 0}, {4, 0}), ProfileSegment::line({4, 0}, {4, 3}),
                                 ProfileSegment::line({4, 3}, {1, 3})}),
         "Point(x: 0, y: 0)\nLine(to: (4, 0))\nLine(to: (4, 3))\nLine(to: (1, 3))"},
        {"rounded corners",
         profileOf({ProfileSegment::line({0, 0}, {8, 0}),
                    ProfileSegment::fillet({8, 0}, {10, 2}, 2, ccw),
                    ProfileSegment::line({10, 2}, {10, 10}), ProfileSegment::line({10, 10}, {2, 10}),
                    ProfileSegment::chamfer({2, 10}, {0, 8}), ProfileSegment::line({0, 8}, {0, 0})}),
         "Point(x: 0, y: 0)\nLine(to: (10, 0)).fillet(2)\nLine(to: (10, 10))\nLine(to: (0, 10)).chamfer(2)\nClose()"},
        // A rounded closing corner: the path starts at the sharp corner and closes with the
        // treatment, also when segment 0 is the fillet itself.
        {"rounded closing corner",
         profileOf({ProfileSegment::line({1, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10}),
                    ProfileSegment::line({10, 10}, {0, 10}), ProfileSegment::line({0, 10}, {0, 1}),
                    ProfileSegment::fillet({0, 1}, {1, 0}, 1, ccw)}),
         "Point(x: 0, y: 0)\nLine(to: (10, 0))\nLine(to: (10, 10))\nLine(to: (0, 10))\nClose().fillet(1)"},
        {"fillet first",
         profileOf({ProfileSegment::fillet({0, 1}, {1, 0}, 1, ccw), ProfileSegment::line({1, 0}, {10, 0}),
                    ProfileSegment::line({10, 0}, {10, 10}), ProfileSegment::line({10, 10}, {0, 10}),
                    ProfileSegment::line({0, 10}, {0, 1})}),
         "Point(x: 0, y: 0)\nLine(to: (10, 0))\nLine(to: (10, 10))\nLine(to: (0, 10))\nClose().fillet(1)"},
    };
    // Each profile goes through a part of its own, so the cases do not affect one another and all
    // of them run even if one fails.
    for (const ProfileCase& c : cases) EXPECT_EQ(profileText(c.profile), c.text) << c.name;
}

}  // namespace
}  // namespace zintrel::dslprepencodertests
