// The constraint palette: kinds and their texts, which kinds fit which selection and what they
// store, adding with solving and value prompts, value edits, flips, construction and removals.
#include <numbers>

#include "SketchEditorTestSupport.hpp"

namespace zintrel::sketcheditortest {
namespace {

using Kind = SketchEditor::ConstraintKind;

// Raw values and labels are separate texts: a raw value is the identifier that must round-trip
// back to its kind, while a label is what the palette shows.
TEST(SketchEditorConstraintKind, TextsAndRawValues) {
    // A kind added to the editor changes this count. The loop below then covers it too, since it
    // walks the whole list.
    ASSERT_EQ(allConstraintKinds().size(), 22u);
    EXPECT_EQ(label(Kind::coincidentWithOrigin), "Coincident with Origin");
    EXPECT_EQ(label(Kind::pointOnCircle), "Point on Circle");
    EXPECT_EQ(label(Kind::perpendicularDistance), "Perpendicular Distance");
    EXPECT_EQ(rawValue(Kind::equalLength), "equalLength");
    for (const Kind kind : allConstraintKinds()) {
        EXPECT_EQ(constraintKindFromRawValue(rawValue(kind)), kind);
        // The comparison depends on enumerator order: geometric kinds come before distance, and
        // dimensional ones from distance onwards. A new geometric kind placed after distance would
        // break it.
        EXPECT_EQ(isDimensional(kind), kind >= Kind::distance) << rawValue(kind);
    }
    // Indices 0 to 13 are the 14 geometric kinds, which leaves 22 - 14 = 8 dimensional ones.
    EXPECT_EQ(allConstraintKinds()[14], Kind::distance);
    // The lookup is case-sensitive and takes no labels. Unknown and empty texts give nullopt
    // instead of a default kind.
    EXPECT_EQ(constraintKindFromRawValue("Parallel"), std::nullopt);
    EXPECT_EQ(constraintKindFromRawValue(""), std::nullopt);
}

// 0, 1 joined at (10, 0); 2, 5, 9 loose lines; 3 a circle; 4 an arc; 6, 7, 8 short lines; two
// reference lines after them (indices 10 and 11).
Sketch palette() {
    return sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10}),
                     ProfileSegment::line({20, 0}, {30, 5}), ProfileSegment::circle({50, 50}, 5),
                     ProfileSegment::arc({60, 0}, {70, 0}, 5, ArcDirection::counterclockwise),
                     ProfileSegment::line({0, 20}, {10, 25}), ProfileSegment::line({40, 0}, {41, 0}),
                     ProfileSegment::line({42, 0}, {43, 0}), ProfileSegment::line({44, 0}, {45, 0}),
                     ProfileSegment::line({0, 40}, {10, 40})},
                    {},
                    {referenceOf(ProfileSegment::line({-10, -10}, {-10, 10})),
                     referenceOf(ProfileSegment::line({-20, -10}, {-20, 10}))});
}

// The result is a set, so listing order and duplicates are lost. A case that lists {9, 2, 5}
// selects the same thing as {2, 5, 9}, and expected constraints must not depend on the order
// written.
std::set<SketchSelection> select(std::initializer_list<std::int64_t> segments, std::initializer_list<EndpointRef> points = {}) {
    std::set<SketchSelection> s;
    for (const std::int64_t i : segments) s.insert(SketchSelection::segment(i));
    for (const EndpointRef p : points) s.insert(SketchSelection::endpoint(p));
    return s;
}

// Each case assigns a selection directly, then checks the kinds offered and, for some of them, the
// constraints they would store. Nothing is applied, so all cases measure the same palette
// geometry.
TEST(SketchEditorConstraints, WhichKindsFitWhichSelection) {
    EditorFixture f(palette());
    SketchEditor& e = f.editor;
    const double angle02 = std::atan2(5.0 * 10, 10.0 * 10);  // from (10, 0) to (10, 5)
    const struct {
        const char* name;
        std::set<SketchSelection> selection;
        std::vector<Kind> kinds;
        std::vector<std::pair<Kind, std::vector<SketchConstraint>>> produced;
    } cases[] = {
        {"two lines",
         select({0, 2}),
         {Kind::horizontal, Kind::vertical, Kind::parallel, Kind::perpendicular, Kind::tangent, Kind::equalLength,
          Kind::angle},
         {{Kind::horizontal, {SketchConstraint::horizontal(0), SketchConstraint::horizontal(2)}},
          {Kind::parallel, {SketchConstraint::parallel(0, 2)}},
          {Kind::tangent, {SketchConstraint::tangent(0, 2)}},
          {Kind::angle, {SketchConstraint::angle(0, 2, angle02)}}}},
        {"a line and a circle",
         select({3, 0}),
         {Kind::horizontal, Kind::vertical, Kind::tangent},
         {{Kind::vertical, {SketchConstraint::vertical(0)}}, {Kind::tangent, {SketchConstraint::tangent(0, 3)}}}},
        {"a circle", select({3}), {Kind::diameter}, {{Kind::diameter, {SketchConstraint::diameter(3, 10)}}}},
        {"an arc", select({4}), {Kind::radius}, {{Kind::radius, {SketchConstraint::radius(4, 5)}}}},
        {"the origin and a point",
         select({}, {EndpointRef::origin, EndpointRef::end(2)}),
         {Kind::coincident, Kind::distance, Kind::horizontalDistance, Kind::verticalDistance},
         {{Kind::coincident, {SketchConstraint::coincident(EndpointRef::origin, EndpointRef::end(2))}},
          {Kind::distance,
           {SketchConstraint::distance(GeometryRef::point(EndpointRef::origin), GeometryRef::point(EndpointRef::end(2)),
                                       std::sqrt(925.0))}},
          {Kind::horizontalDistance,
           {SketchConstraint::horizontalDistance(GeometryRef::point(EndpointRef::origin),
                                                 GeometryRef::point(EndpointRef::end(2)), 30)}},
          {Kind::verticalDistance,
           {SketchConstraint::verticalDistance(GeometryRef::point(EndpointRef::origin),
                                               GeometryRef::point(EndpointRef::end(2)), 5)}}}},
        {"the origin alone", select({}, {EndpointRef::origin}), {}, {}},
        {"a sketch line and a reference line",
         select({2, 10}),
         {Kind::horizontal, Kind::vertical, Kind::parallel, Kind::perpendicular, Kind::tangent, Kind::equalLength,
          Kind::angle},
         {{Kind::horizontal, {SketchConstraint::horizontal(2)}}, {Kind::parallel, {SketchConstraint::parallel(2, 10)}}}},
        {"two reference lines", select({10, 11}), {}, {}},
        {"lines 2, 5 and 9",
         select({9, 2, 5}),
         {Kind::horizontal, Kind::vertical, Kind::parallel, Kind::equalLength},
         {{Kind::parallel, {SketchConstraint::parallel(2, 5), SketchConstraint::parallel(5, 9)}},
          {Kind::equalLength, {SketchConstraint::equalLength(2, 5), SketchConstraint::equalLength(5, 9)}}}},
        {"a point and a line",
         select({2}, {EndpointRef::end(0)}),
         {Kind::coincidentWithOrigin, Kind::horizontal, Kind::vertical, Kind::midpoint, Kind::pointOnLine, Kind::fixed,
          Kind::perpendicularDistance, Kind::lineLength},
         {{Kind::midpoint, {SketchConstraint::midpoint(EndpointRef::end(0), 2)}},
          {Kind::perpendicularDistance,
           {SketchConstraint::distance(GeometryRef::point(EndpointRef::end(0)), GeometryRef::line(2),
                                       10 * 5 / std::sqrt(125.0))}}}},
        {"two points and a reference line",
         select({10}, {EndpointRef::start(0), EndpointRef::end(5)}),
         {Kind::coincident, Kind::symmetric, Kind::distance, Kind::horizontalDistance, Kind::verticalDistance},
         {{Kind::symmetric, {SketchConstraint::symmetric(EndpointRef::start(0), EndpointRef::end(5), 10)}}}},
        {"a point and an arc",
         select({4}, {EndpointRef::start(1)}),
         {Kind::coincidentWithOrigin, Kind::pointOnCircle, Kind::fixed, Kind::radius},
         {{Kind::pointOnCircle, {SketchConstraint::pointOnCircle(EndpointRef::start(1), 4)}}}},
        {"a line", select({5}), {Kind::horizontal, Kind::vertical, Kind::lineLength},
         {{Kind::lineLength, {SketchConstraint::lineLength(5, std::sqrt(125.0))}}}},
        {"a circle and an arc", select({3, 4}), {Kind::tangent, Kind::equalRadius},
         {{Kind::equalRadius, {SketchConstraint::equalRadius(3, 4)}}}},
        {"a stale index and a line", select({0, 40}), {Kind::horizontal, Kind::vertical}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.selection = c.selection;
        EXPECT_EQ(e.applicableConstraintKinds(), c.kinds);
        for (const auto& [kind, constraints] : c.produced) {
            SCOPED_TRACE(rawValue(kind));
            const std::vector<SketchConstraint> actual = e.constraintsForSelection(kind);
            // A fatal check, because the loop below indexes both vectors by the same k.
            ASSERT_EQ(actual.size(), constraints.size());
            for (std::size_t k = 0; k < actual.size(); ++k) {
                EXPECT_EQ(actual[k].kind, constraints[k].kind);
                EXPECT_NEAR(actual[k].value, constraints[k].value, 1e-12);
                // Measured values carry rounding error, so the value is compared with a tolerance
                // first and then overwritten in a copy. The exact comparison that follows is left
                // to check the remaining fields, such as which segments and points are tied.
                SketchConstraint sameValue = actual[k];
                sameValue.value = constraints[k].value;
                EXPECT_EQ(sameValue, constraints[k]);
            }
        }
    }
}

// A rough quadrilateral near 40 × 30, its corners joined.
Sketch roughQuadrilateral() {
    // Neighbouring sides share exact corner coordinates, so the joints hold from the start
    // although no side is quite horizontal or vertical.
    const std::vector<ProfileSegment> sides{ProfileSegment::line({1, -1}, {38, 1}), ProfileSegment::line({38, 1}, {41, 29}),
                                            ProfileSegment::line({41, 29}, {1, 31}), ProfileSegment::line({1, 31}, {1, -1})};
    std::vector<SketchConstraint> joints;
    // The modulo closes the loop: for k = 3 the end of side 3 is tied to the start of side 0.
    for (std::int64_t k = 0; k < 4; ++k)
        joints.push_back(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % 4)));
    return sketchOf(sides, joints);
}

// The steps build on one another in a single editor. Four lines have 16 degrees of freedom and the
// four joints take 8. The corner on the origin takes 2 and the other six steps 1 each, so the last
// step leaves none. A further independent constraint would have nothing left to move.
TEST(SketchEditorConstraints, EveryApplyEndsSolved) {
    EditorFixture f(roughQuadrilateral());
    SketchEditor& e = f.editor;
    const struct {
        const char* name;
        std::set<SketchSelection> selection;
        Kind kind;
    } steps[] = {
        {"a corner on the origin", select({}, {EndpointRef::start(0)}), Kind::coincidentWithOrigin},
        {"the bottom horizontal", select({0}), Kind::horizontal},
        {"the right side vertical", select({1}), Kind::vertical},
        {"top parallel to bottom", select({0, 2}), Kind::parallel},
        {"left perpendicular to bottom", select({0, 3}), Kind::perpendicular},
        {"the bottom's length", select({0}), Kind::lineLength},
        {"the diagonal", select({}, {EndpointRef::start(0), EndpointRef::end(1)}), Kind::distance},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        e.selection = step.selection;
        // Asked for inside the loop, so that the length and the diagonal are measured on the shape
        // the earlier steps have already solved, not on the rough one.
        const std::vector<SketchConstraint> constraints = e.constraintsForSelection(step.kind);
        ASSERT_FALSE(constraints.empty());
        EXPECT_EQ(e.applyConstraints(constraints), discreteEdit());
        EXPECT_LT(largestConstraintError(e.sketch), 1e-9);
    }
    // Four joints plus one constraint for each of the seven steps. A step that was refused or
    // stored twice would show up here.
    EXPECT_EQ(e.sketch.constraints().size(), 4u + 7u);
    // The cache holds one status per segment, and the constraints do not count towards it.
    EXPECT_EQ(e.cachedSegmentStatuses.size(), 4u);
}

// A prompt needs both a dimensional kind and a screen position. The calls below take away one of
// these at a time.
TEST(SketchEditorConstraints, ValuePromptsFollowDimensionalKinds) {
    EditorFixture f(palette());
    SketchEditor& e = f.editor;
    const EditorAction::ScreenPosition at{120, 80};
    e.selection = select({}, {EndpointRef::start(2), EndpointRef::end(2)});
    const EditorAction distance = e.applyConstraint(e.constraintsForSelection(Kind::distance).front(), at);
    ASSERT_EQ(distance.kind, EditorAction::Kind::multiple);
    // The prompt comes last in the list, after the edit itself. It names the new constraint by its
    // index, 0 in a sketch that had none, and offers the measured value sqrt(10² + 5²) as the
    // starting text.
    EXPECT_EQ(distance.actions.back(), EditorAction::requestConstraintValueInput(0, std::sqrt(125.0), DOdi::UnitKind::length,
                                                                                true, at));
    e.selection = select({5});
    const EditorAction length = e.applyConstraint(e.constraintsForSelection(Kind::lineLength).front(), at);
    EXPECT_EQ(length.actions.back(), EditorAction::requestConstraintValueInput(1, std::sqrt(125.0), DOdi::UnitKind::length,
                                                                              false, at));
    EXPECT_EQ(e.applyConstraint(SketchConstraint::horizontal(9), at), discreteEdit());  // geometric: no prompt
    EXPECT_EQ(e.applyConstraint(SketchConstraint::lineLength(9, 10)), discreteEdit());  // no position: no prompt
    // A refused constraint changes nothing.
    const Sketch before = e.sketch;
    EXPECT_EQ(e.applyConstraint(SketchConstraint::horizontal(9), at), EditorAction::none());
    EXPECT_EQ(e.applyConstraint(SketchConstraint::radius(0, 3), at), EditorAction::none());
    EXPECT_EQ(e.sketch, before);
    // In a list refusals are skipped; one constraint still goes in; no prompt.
    EXPECT_EQ(e.applyConstraints({SketchConstraint::horizontal(9), SketchConstraint::horizontal(8)}, at), discreteEdit());
    EXPECT_EQ(e.sketch.constraints().back(), SketchConstraint::horizontal(8));
    // An empty list is no edit at all, so no undo step or change is reported for it.
    EXPECT_EQ(e.applyConstraints({}, at), EditorAction::none());
}

TEST(SketchEditorConstraints, AnglesShowTheInteriorAngleOfJoinedLines) {
    // Two lines joined end to start whose directions differ by 30°.
    const double thirty = pi / 6;
    // The joint is constraint 0, so the angle added below becomes constraint 1.
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}),
                              ProfileSegment::line({10, 0}, {10 + 10 * std::cos(thirty), 10 * std::sin(thirty)})},
                             {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1))}));
    SketchEditor& e = f.editor;
    e.selection = select({0, 1});
    const EditorAction added = e.applyConstraint(e.constraintsForSelection(Kind::angle).front(), EditorAction::ScreenPosition{});
    // Two actions of the edit come first and the prompt is the third. The check is fatal because
    // index 2 is read next.
    ASSERT_EQ(added.actions.size(), 3u);
    // The stored value is the angle between the two directions, 30°. With the lines joined end to
    // start, the corner between them opens by 180 - 30 = 150°, and that is what the prompt and the
    // description show.
    EXPECT_NEAR(added.actions[2].currentValue, 150, 1e-9);
    EXPECT_EQ(added.actions[2].valueKind, DOdi::UnitKind::angle);
    EXPECT_NEAR(e.sketch.constraints()[1].value, thirty, 1e-12);
    EXPECT_EQ(e.constraintDescription(1), "Angle: 150.0°");

    // Entries are in degrees and mean the shown angle, so they are converted back before storing:
    // 40 becomes 180 - 40 = 140°, kept in radians. Storing the entry as typed would open the
    // corner to 140° instead.
    EXPECT_EQ(e.applyConstraintValue(1, 40), discreteEdit());
    EXPECT_NEAR(e.sketch.constraints()[1].value, 140 * pi / 180, 1e-12);
    EXPECT_LT(largestConstraintError(e.sketch), 1e-9);
    EXPECT_EQ(e.constraintDescription(1), "Angle: 40.0°");
    // A negative entry counts as its size; a value edit on a geometric constraint does nothing.
    EXPECT_EQ(e.applyConstraintValue(1, -40), discreteEdit());
    EXPECT_NEAR(e.sketch.constraints()[1].value, 140 * pi / 180, 1e-12);
    // Index 0 is the joint, which has no value. With two constraints, 2 is one past the end, and
    // -1 lies before the start.
    EXPECT_EQ(e.applyConstraintValue(0, 5), EditorAction::none());
    EXPECT_EQ(e.applyConstraintValue(2, 5), EditorAction::none());
    EXPECT_EQ(e.applyConstraintValue(-1, 5), EditorAction::none());
}

// The joints stay in force during the edit, so the neighbouring sides have to follow when the
// bottom shrinks from sqrt(37² + 2²), about 37.05, to 25.
TEST(SketchEditorConstraints, LengthEditsAreSolved) {
    EditorFixture f(roughQuadrilateral());
    SketchEditor& e = f.editor;
    e.selection = select({0});
    e.applyConstraint(e.constraintsForSelection(Kind::lineLength).front());
    // The four joints hold indices 0 to 3, so the length just added is constraint 4.
    EXPECT_EQ(e.applyConstraintValue(4, 25), discreteEdit());
    EXPECT_NEAR(length(e.sketch.segments()[0].end() - e.sketch.segments()[0].start()), 25, 1e-9);
    EXPECT_LT(largestConstraintError(e.sketch), 1e-9);
}

// 0 at the origin; 1 a separate piece (1 and 2 joined) to the right and above.
Sketch twoPieces() {
    return sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({20, 5}, {25, 5}),
                     ProfileSegment::line({25, 5}, {25, 8})},
                    {SketchConstraint::coincident(EndpointRef::end(1), EndpointRef::start(2))});
}

// Each block builds its own editor because a flip leaves the piece moved. The distances applied
// already match the geometry, so only the flip changes positions.
TEST(SketchEditorConstraints, FlipsMirrorTheMeasuredPiece) {
    {
        SCOPED_TRACE("a horizontal distance mirrors the second point's piece across the first");
        EditorFixture f(twoPieces());
        SketchEditor& e = f.editor;
        e.applyConstraint(SketchConstraint::horizontalDistance(GeometryRef::point(EndpointRef::start(0)),
                                                               GeometryRef::point(EndpointRef::start(1)), 20));
        EXPECT_EQ(e.flipConstraint(1), discreteEdit());
        // The piece is carried over by a shift and keeps its shape: start 1 goes from x = 20 to
        // -20, a shift of -40, and the same shift takes end 2 from 25 to -15. Reflecting every
        // point would put end 2 at -25.
        EXPECT_NEAR(e.sketch.position(EndpointRef::start(1)).x, -20, 1e-9);
        EXPECT_NEAR(e.sketch.position(EndpointRef::end(2)).x, -15, 1e-9);  // the whole piece went along
        EXPECT_EQ(e.sketch.segments()[0], ProfileSegment::line({0, 0}, {10, 0}));
        // The stored distance stays positive. Which side the point lies on is held by the geometry
        // alone, so the solver has to start from the moved positions to stay on the new side.
        EXPECT_EQ(e.sketch.constraints()[1].value, 20);
        EXPECT_LT(largestConstraintError(e.sketch), 1e-9);
    }
    {
        SCOPED_TRACE("a vertical distance to the origin mirrors the first point's piece");
        EditorFixture f(twoPieces());
        SketchEditor& e = f.editor;
        // The second point is the origin, which cannot move, so the first point's piece gives way.
        // End 1 goes from y = 5 to -5, and the same shift of -10 takes end 2 from 8 to -2.
        e.applyConstraint(SketchConstraint::verticalDistance(GeometryRef::point(EndpointRef::end(1)),
                                                             GeometryRef::point(EndpointRef::origin), 5));
        EXPECT_EQ(e.flipConstraint(1), discreteEdit());
        EXPECT_NEAR(e.sketch.position(EndpointRef::end(1)).y, -5, 1e-9);
        EXPECT_NEAR(e.sketch.position(EndpointRef::end(2)).y, -2, 1e-9);
    }
    {
        SCOPED_TRACE("a point-to-line distance moves the line across the point");
        EditorFixture f(twoPieces());
        SketchEditor& e = f.editor;
        e.applyConstraint(SketchConstraint::distance(GeometryRef::point(EndpointRef::start(0)), GeometryRef::line(1), 5));
        EXPECT_EQ(e.flipConstraint(1), discreteEdit());
        EXPECT_NEAR(e.sketch.segments()[1].start().y, -5, 1e-9);
        EXPECT_NEAR(e.sketch.segments()[2].end().y, -2, 1e-9);
    }
    {
        SCOPED_TRACE("a distance between two points reflects the second through the first");
        EditorFixture f(twoPieces());
        SketchEditor& e = f.editor;
        e.applyConstraint(SketchConstraint::distance(GeometryRef::point(EndpointRef::end(0)),
                                                     GeometryRef::point(EndpointRef::start(1)), std::sqrt(125.0)));
        EXPECT_EQ(e.flipConstraint(1), discreteEdit());
        // The offset from end 0 at (10, 0) to start 1 at (20, 5) is (10, 5). Reversed, it leads
        // from (10, 0) to (0, -5).
        expectNear(e.sketch.position(EndpointRef::start(1)), {0, -5}, 1e-9);
    }
    EditorFixture f(twoPieces());
    f.editor.applyConstraint(SketchConstraint::horizontal(0));
    EXPECT_EQ(f.editor.flipConstraint(1), EditorAction::none());  // not a distance
    EXPECT_EQ(f.editor.flipConstraint(7), EditorAction::none());
}

TEST(SketchEditorConstraints, FlipsNeverMoveReferenceGeometry) {
    // A distance from a sketch point to a reference line: the line's piece is reference geometry.
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}, {},
                             {referenceOf(ProfileSegment::line({-5, 5}, {5, 5}))}));
    SketchEditor& e = f.editor;
    // The single sketch segment has index 0, so the reference line is 1. It lies on y = 5, a
    // distance of 5 from the point at the origin.
    e.applyConstraint(SketchConstraint::distance(GeometryRef::point(EndpointRef::start(0)), GeometryRef::line(1), 5));
    const Sketch before = e.sketch;
    EXPECT_EQ(e.flipConstraint(0), discreteEdit());
    // Compared as a whole and without a tolerance, so a small drift of the reference line would
    // fail as well.
    EXPECT_EQ(e.sketch.referenceGeometry, before.referenceGeometry);
}

TEST(SketchEditorConstraints, ConstructionToggles) {
    Sketch sketch = palette();
    // Segment 0 starts as construction and segment 1 does not, which gives the first toggle a
    // mixed selection.
    sketch.setConstruction(true, 0);
    EditorFixture f(sketch);
    SketchEditor& e = f.editor;
    e.selection = select({0, 1, 30});
    // A mixed selection becomes all construction first. Only when every selected segment already
    // is construction does the toggle clear them. The stale index 30 is passed over in both calls.
    EXPECT_EQ(e.toggleConstruction(), discreteEdit());
    EXPECT_EQ(e.sketch.constructionSegmentIndices(), (std::set<std::int64_t>{0, 1}));
    EXPECT_EQ(e.toggleConstruction(), discreteEdit());
    EXPECT_TRUE(e.sketch.constructionSegmentIndices().empty());
    // Neither a stale index nor a point is a segment that could be toggled, so no edit is
    // reported.
    e.selection = select({30}, {EndpointRef::start(0)});
    EXPECT_EQ(e.toggleConstruction(), EditorAction::none());
}

TEST(SketchEditorConstraints, Removals) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 20}, {0, 0}), ProfileSegment::line({0, 0}, {8, 0})},
                             {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),
                              SketchConstraint::horizontal(1)}));
    SketchEditor& e = f.editor;
    // The fillet is applied to the sketch itself, without an editor action. Its arc is inserted at
    // index 1 and the second line moves up to 2.
    ASSERT_EQ(e.sketch.applyFillet(0, 2), std::optional<std::int64_t>(1));
    e.selection = select({1});
    EXPECT_EQ(e.removeFilletOrChamfer(0), EditorAction::none());  // a line
    EXPECT_EQ(e.removeFilletOrChamfer(1), discreteEdit());
    EXPECT_EQ(e.sketch.segments().size(), 2u);
    // Index 1 was the arc and now names the second line again. A selection that was kept would
    // silently point at a different segment.
    EXPECT_TRUE(e.selection.empty());
    // Counted after the removal, since taking out the fillet may change the constraints as well.
    const std::size_t count = e.sketch.constraints().size();
    // Removing a constraint reports the bare sketch change, not the discrete edit that the other
    // operations here return.
    EXPECT_EQ(e.removeConstraintAt(static_cast<std::int64_t>(count) - 1), EditorAction::sketchModified());
    EXPECT_EQ(e.sketch.constraints().size(), count - 1);
    // With count - 1 constraints left, the last valid index is count - 2, so this one is out of
    // range.
    EXPECT_EQ(e.removeConstraintAt(static_cast<std::int64_t>(count)), EditorAction::none());
}

}  // namespace
}  // namespace zintrel::sketcheditortest
