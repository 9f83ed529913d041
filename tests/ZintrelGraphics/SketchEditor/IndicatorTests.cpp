// Constraint glyphs as the editor places them, picking them, their context-menu descriptions and
// the coincidence markers.
#include <clocale>
#include <numbers>

#include "SketchEditorTestSupport.hpp"

namespace zintrel::sketcheditortest::indicatortests {
namespace {

using Indicator = SketchEditor::ConstraintIndicator;
using IK = Indicator::Kind;

// Builds a glyph that has one anchor point. Its from and to stay zero, and the glyph list test
// compares those fields too, so a label the editor returns must leave them zero as well.
Indicator label(std::string text, Vec2d at, std::int64_t i) { return {IK::label, std::move(text), at, {}, {}, i}; }
// The counterpart for dimension lines: here the position stays zero and the two ends carry the
// geometry. The ends are ordered, so swapping from and to counts as a difference.
Indicator dimension(Vec2d from, Vec2d to, std::string value, std::int64_t i) {
    return {IK::dimensionLine, std::move(value), {}, from, to, i};
}

// 0: (0,0)–(10,0); 1: (10,0)–(10,4); 2: circle (20,20) r 5; 3: arc (30,0)–(40,0) r 5; 4: (0,4)–(10,4).
Sketch glyphSketch(std::vector<SketchConstraint> constraints) {
    // Constraint positions below are worked out from these coordinates, so moving a segment
    // changes many expected values. The arc's chord is 10 long with radius 5, which makes it a
    // half circle centred on its chord's middle, (35, 0), whichever way it runs.
    return sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 4}),
                     ProfileSegment::circle({20, 20}, 5),
                     ProfileSegment::arc({30, 0}, {40, 0}, 5, ArcDirection::counterclockwise),
                     ProfileSegment::line({0, 4}, {10, 4})},
                    std::move(constraints));
}

// The last number of each expected row names the constraint it came from. Constraints 11 and 14
// give two glyphs each, one per segment, while 0, 17 and 19 give none, so a row's place in the
// list is not its constraint index.
TEST(SketchEditorIndicators, OneGlyphListInConstraintOrder) {
    // The two points are (0, 0) and (10, 4), hence the distances 10 across, 4 up and √116 ≈
    // 10.7703 direct.
    const EndpointRef a = EndpointRef::start(0);
    const EndpointRef b = EndpointRef::end(1);
    // Segments 9 and 17 do not exist. Constraint 15 still gets its glyph because that sits at the
    // constrained point, whereas 17 and 19 yield nothing.
    EditorFixture f(glyphSketch({
        SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),                      // 0: nothing
        SketchConstraint::vertical(1),                                                                  // 1
        SketchConstraint::lineLength(1, 4),                                                             // 2
        SketchConstraint::horizontalDistance(GeometryRef::point(a), GeometryRef::point(b), 10),         // 3
        SketchConstraint::verticalDistance(GeometryRef::point(a), GeometryRef::line(4), 4),              // 4
        SketchConstraint::distance(GeometryRef::line(4), GeometryRef::point(EndpointRef::start(3)), 4.25),  // 5
        SketchConstraint::distance(GeometryRef::point(a), GeometryRef::point(b), 10.7703),             // 6
        SketchConstraint::radius(3, 5),                                                                 // 7
        SketchConstraint::diameter(2, 10),                                                              // 8
        SketchConstraint::angle(0, 1, pi / 2),                                                          // 9
        SketchConstraint::angle(0, 4, pi / 3),                                                          // 10
        SketchConstraint::parallel(0, 4),                                                               // 11
        SketchConstraint::perpendicular(0, 1),                                                          // 12
        SketchConstraint::tangent(1, 3),                                                                // 13
        SketchConstraint::equalRadius(2, 3),                                                            // 14
        SketchConstraint::pointOnLine(EndpointRef::end(4), 9),                                          // 15
        SketchConstraint::symmetric(a, EndpointRef::end(0), 1),                                         // 16
        SketchConstraint::midpoint(a, 9),                                                               // 17: skipped
        SketchConstraint::fixed(b),                                                                     // 18
        SketchConstraint::horizontal(17),                                                               // 19: skipped
    }));
    const std::vector<Indicator> expected{
        label("V", {10, 2}, 1),
        dimension({10, 0}, {10, 4}, "4.00mm", 2),
        dimension({0, 2}, {10, 2}, "H 10.00mm", 3),
        dimension({2.5, 0}, {2.5, 4}, "V 4.00mm", 4),
        dimension({30, 0}, {30, 4}, "⊥ 4.25mm", 5),  // the point first, to its foot on the line
        dimension({0, 0}, {10, 4}, "10.77mm", 6),
        label("R5.00mm", {35, 0}, 7),
        label("D10.00mm", {20, 20}, 8),
        label("90.0deg", {7.5, 1}, 9),  // joined end to start: the interior angle
        label("60.0deg", {5, 2}, 10),
        label("||", {5, 0}, 11),
        label("||", {5, 4}, 11),
        label("_|_", {10 - 0.8 / std::sqrt(2.0), 0.8 / std::sqrt(2.0)}, 12),  // a fifth of the shorter side into the corner
        label("T", {22.5, 1}, 13),
        {IK::equalMark, {}, {20, 20}, {}, {}, 14},
        {IK::equalMark, {}, {35, 0}, {}, {}, 14},
        label("*", {10, 4}, 15),
        label("S", {5, 0}, 16),
        {IK::anchor, {}, {10, 4}, {}, {}, 18},
    };
    const std::vector<Indicator> actual = f.editor.getConstraintIndicators();
    // A fatal check, because the loop indexes both lists up to the expected size.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(actual[k].kind, expected[k].kind);
        EXPECT_EQ(actual[k].text, expected[k].text);
        EXPECT_EQ(actual[k].constraintIndex, expected[k].constraintIndex);
        // Positions get a tolerance since some, such as the perpendicular mark's, come out of a
        // square root; kind, text and index must match exactly.
        expectNear(actual[k].position, expected[k].position, 1e-12);
        expectNear(actual[k].from, expected[k].from, 1e-12);
        expectNear(actual[k].to, expected[k].to, 1e-12);
    }
}

TEST(SketchEditorIndicators, TextsIgnoreTheProcessLocale) {
    // A locale that writes decimal commas, where the machine has one.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Where this locale is not installed the call returns null and changes nothing, so the test
    // then runs under the current locale. The earlier name was copied into a string because a
    // later setlocale call may overwrite the buffer it returned.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EditorFixture f(glyphSketch({SketchConstraint::horizontalDistance(GeometryRef::point(EndpointRef::start(0)),
                                                                       GeometryRef::point(EndpointRef::end(0)), 12.5),
                                 SketchConstraint::angle(0, 1, pi / 2)}));
    // The suffix shows up in the glyph text only; the description of the same constraint stays
    // without a unit.
    f.editor.lengthUnitSuffix = "in";
    EXPECT_EQ(f.editor.constraintDescription(0), "H Distance: 12.50");
    EXPECT_EQ(f.editor.constraintDescription(1), "Angle: 90.0°");
    EXPECT_EQ(f.editor.getConstraintIndicators()[0].text, "H 12.50in");
    // The locale belongs to the whole process, so it must be put back for later tests. The checks
    // above are EXPECTs, which carry on after a failure; an ASSERT there could return before this
    // line.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(SketchEditorIndicators, Descriptions) {
    const EndpointRef a = EndpointRef::start(0);
    // The order matters: each constraint's place is the index its description is asked for below.
    // The first names the origin as one of its points, which changes its wording from the plain
    // coincidence that follows.
    EditorFixture f(glyphSketch({
        SketchConstraint::coincident(EndpointRef::origin, a),
        SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),
        SketchConstraint::distance(GeometryRef::point(a), GeometryRef::point(EndpointRef::end(1)), 3),
        SketchConstraint::distance(GeometryRef::point(a), GeometryRef::line(4), 4),
        SketchConstraint::verticalDistance(GeometryRef::point(a), GeometryRef::line(4), 4.005),
        SketchConstraint::lineLength(0, 10),
        SketchConstraint::radius(3, 5),
        SketchConstraint::diameter(2, 10),
        SketchConstraint::angle(0, 4, 1.0),
        SketchConstraint::angle(0, 1, 1.0),
        SketchConstraint::equalLength(0, 4),
        SketchConstraint::pointOnCircle(a, 2),
        SketchConstraint::midpoint(a, 4),
        SketchConstraint::fixed(a),
    }));
    const std::vector<std::string> expected{
        "Coincident with Origin", "Coincident", "Distance: 3.00", "⊥ Distance: 4.00", "V Distance: 4.00",
        "Line Length: 10.00",     "Radius: 5.00", "Diameter: 10.00", "Angle: 57.3°", "Angle: 122.7°",
        "Equal Length",           "Point on Circle", "Midpoint", "Fixed"};
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(f.editor.constraintDescription(static_cast<std::int64_t>(k)), expected[k]);
    // There are 14 constraints, so 14 is the first index past the end.
    EXPECT_EQ(f.editor.constraintDescription(14), "Unknown");
    EXPECT_EQ(f.editor.constraintDescription(-1), "Unknown");
}

TEST(SketchEditorIndicators, PickingGlyphs) {
    // hitThreshold 3: a one-letter label is picked within 0.75 across and 1.25 up or down of its
    // anchor raised by 1.8; a fixed point's anchor within 3; a dimension line within 3 of its line,
    // which runs 2.4 to the left of the measured points; a coincidence within 3 of its first point.
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({50, 0}, {50, 10}),
                              ProfileSegment::line({30, -20}, {35, -20}), ProfileSegment::circle({80, 0}, 2),
                              ProfileSegment::line({80, 0}, {90, 0})},
                             {SketchConstraint::vertical(1), SketchConstraint::fixed(EndpointRef::start(2)),
                              SketchConstraint::lineLength(0, 10),
                              SketchConstraint::coincident(EndpointRef::end(3), EndpointRef::start(4))}));
    SketchEditor& e = f.editor;
    // Cases come in pairs just inside and just outside a limit. The V label's line has its middle
    // at (50, 5), so the raised centre is y 6.8: 1.2 above it hits, 1.26 misses.
    const struct {
        const char* name;
        Vec2d at;
        // Picking returns a list of constraint indices, so a miss is an empty list.
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"V label", {50.7, 6.8 + 1.2}, {0}},
        {"beside the V label", {50.8, 6.8}, {}},
        {"above the V label", {50, 6.8 + 1.26}, {}},
        {"fixed anchor", {32.9, -20}, {1}},
        {"dimension line", {5, 2.4 + 2.9}, {2}},
        {"beyond the dimension line", {5, 2.4 + 3.1}, {}},
        {"coincidence at its first point", {80, 2.5}, {3}},
        {"nothing", {50, 50}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(e.hitTestConstraints(c.at), c.expected);
    }
    const std::vector<SketchEditor::ConstraintHitRect> rects = e.getConstraintHitRects();
    // Four constraints but three rectangles: the coincidence can be picked, yet has no rectangle.
    ASSERT_EQ(rects.size(), 3u);
    // A rectangle holds its centre and half extents, here about 0.75 by 1.25. The factor 1 is the
    // number of characters in "V", as 7 is for the length text below.
    EXPECT_EQ(rects[0], (SketchEditor::ConstraintHitRect{{50, 5 + 0.6 * 3}, 3 * 0.833 * 0.6 * 1 * 0.5, 3 * 0.833 * 0.5}));
    EXPECT_EQ(rects[1], (SketchEditor::ConstraintHitRect{{30, -20}, 3, 3}));
    EXPECT_EQ(rects[2], (SketchEditor::ConstraintHitRect{{5, 3.3 * 0.4 * 3}, 3 * 0.42 * 7 * 0.5, 3 * 0.42}));  // "10.00mm"
    // Each constraint's glyph by its index, where a click finds it; a coincidence shows none.
    for (std::int64_t k = 0; k < 3; ++k) {
        // Using k for both the constraint and the rectangle works only because constraints 0 to 2
        // give one rectangle each, in order. A constraint without a rectangle placed among them
        // would shift the pairing.
        const std::optional<Vec2d> centre = e.constraintGlyphCentre(k);
        ASSERT_TRUE(centre);
        EXPECT_EQ(*centre, rects[static_cast<std::size_t>(k)].center);
        // Exactly one index is expected, so the glyphs must stay far enough apart not to be picked
        // together.
        EXPECT_EQ(e.hitTestConstraints(*centre), std::vector<std::int64_t>{k});
    }
    EXPECT_EQ(e.constraintGlyphCentre(3), std::nullopt);
    // Past the last constraint the answer is the same as for one without a glyph.
    EXPECT_EQ(e.constraintGlyphCentre(4), std::nullopt);
}

// A circle's start and end are both its centre, so a length on it has no extent to draw.
TEST(SketchEditorIndicators, ACircleLengthDrawsAndPicksNothingButItsPoint) {
    EditorFixture f(glyphSketch({SketchConstraint::lineLength(2, 1)}));
    EXPECT_TRUE(f.editor.getConstraintHitRects().empty());
    EXPECT_EQ(f.editor.constraintGlyphCentre(0), std::nullopt);
    // The click is √2 ≈ 1.41 from the centre (20, 20), within the pick distance of 3.
    EXPECT_EQ(f.editor.hitTestConstraints({21, 21}), std::vector<std::int64_t>{0});
}

TEST(SketchEditorIndicators, CoincidenceMarkersOncePerPrintedPosition) {
    // Each marker takes the first point its constraint names. The last two constraints join points
    // that lie apart, so using the second point instead would give (-1, 0) and (1, 0).
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {1, 0}), ProfileSegment::line({1, 0}, {1, 1}),
                              ProfileSegment::line({1, 0}, {2, 2}), ProfileSegment::line({-0.0, 0}, {-1, 0})},
                             {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),
                              SketchConstraint::coincident(EndpointRef::start(2), EndpointRef::end(0)),
                              SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::end(3)),
                              SketchConstraint::coincident(EndpointRef::start(3), EndpointRef::start(2))}));
    // (1, 0) twice gives one marker; −0 prints differently from 0 and gets its own.
    const std::vector<Vec2d> markers = f.editor.getCoincidentIndicatorPositions();
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0], (Vec2d{1, 0}));
    EXPECT_EQ(markers[1], (Vec2d{0, 0}));
    // Comparing with == cannot tell −0 from 0, so the sign bit is what shows that this marker is
    // the separate one.
    EXPECT_TRUE(std::signbit(markers[2].x));
    EXPECT_TRUE(EditorFixture(sketchOf({})).editor.getConstraintIndicators().empty());
}

}  // namespace
}  // namespace zintrel::sketcheditortest::indicatortests
