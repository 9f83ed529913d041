/*
 * Checks how a sketch keeps its constraints and construction flags in step with its geometry while
 * segments are added, inserted, removed and moved. One index range runs through the tests:
 * segments come first, reference elements follow directly after them, and -1 stands for the
 * origin, but only inside an endpoint. A change in the number of segments therefore renumbers the
 * reference elements too, and constraints that name them must follow. The helpers build segments
 * that differ by value, so a test can tell whether an index still leads to the same geometry.
 * Later tests cover groups of tied endpoints, moves that spread through those groups, and the
 * checks made when a constraint is added.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <unordered_map>
#include <variant>

#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Support/SketchTestSupport.hpp"

namespace zintrel::DOdi {
namespace {

using namespace sketchtest;

// The height is the line's identity: two calls with different y never compare equal, so a segment
// can be recognised after its index has changed.
ProfileSegment lineAt(double y) { return ProfileSegment::line({0, y}, {1, y}); }

// Segment k lies at height k, so lineAt(k) is what index k held before any edit.
Sketch linesSketch(int count) {
    std::vector<ProfileSegment> segments;
    for (int k = 0; k < count; ++k) segments.push_back(lineAt(k));
    return emptySketch(segments);
}

// Works on its own copy of the sketch. The new reference element takes the index after the last
// segment when there was no other: with three segments it is 3.
Sketch withReference(Sketch sketch, ProfileSegment projected) {
    sketch.referenceGeometry.push_back({fixedUUID("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                                        fixedUUID("00000000-0000-0000-0000-000000000002"), projected, false});
    return sketch;
}

std::vector<SketchConstraint> constraintsOf(const Sketch& s) { return s.constraints(); }

// Segment 2 goes, and with it the horizontal and the coincident constraint that name it. Indices
// above it drop by one, so parallel(1, 3) becomes parallel(1, 2) and construction flag 4 becomes
// 3, while flag 2 disappears.
TEST(SketchEditing, RemovingASegmentDropsItsUsersAndShiftsTheRest) {
    Sketch sketch = linesSketch(5);
    sketch.addConstraint(SketchConstraint::horizontal(2));
    sketch.addConstraint(SketchConstraint::parallel(1, 3));
    sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(2), EndpointRef::start(3)));
    sketch.setConstruction(true, 2);
    sketch.setConstruction(true, 4);
    sketch.removeSegment(2);
    EXPECT_EQ(constraintsOf(sketch), std::vector{SketchConstraint::parallel(1, 2)});
    EXPECT_EQ(sketch.constructionSegmentIndices(), (std::set<std::int64_t>{3}));
    EXPECT_EQ(sketch.segments().size(), 4u);
}

TEST(SketchEditing, ReferenceIndicesFollowAppendedAndRemovedSegments) {
    Sketch sketch = withReference(linesSketch(3), lineAt(9));
    // Index 3 is valid here only because of the reference element, as the segments end at 2. The
    // result holds the position of the new constraint in the list.
    ASSERT_EQ(sketch.addConstraint(SketchConstraint::pointOnLine(EndpointRef::end(0), 3)),
              (std::variant<std::int64_t, ConstraintError>(std::int64_t{0})));
    // The new segment takes index 3, which belonged to the reference element until now. That
    // element moves to 4, and the constraint has to move with it.
    EXPECT_EQ(sketch.addSegment(lineAt(4)), 3);
    EXPECT_EQ(constraintsOf(sketch), std::vector{SketchConstraint::pointOnLine(EndpointRef::end(0), 4)});
    // Index 3 is now the appended segment, which no constraint names, so nothing is dropped and
    // the reference element returns to 3.
    sketch.removeSegment(3);
    EXPECT_EQ(constraintsOf(sketch), std::vector{SketchConstraint::pointOnLine(EndpointRef::end(0), 3)});
    EXPECT_EQ(sketch.segment(3), lineAt(9));
    EXPECT_EQ(sketch.segment(-1), std::nullopt);
    EXPECT_EQ(sketch.segment(4), std::nullopt);
    // Index 3 is the reference element, and construction flags apply to the sketch's own segments
    // only, so the call leaves the set empty.
    sketch.setConstruction(true, 3);
    EXPECT_TRUE(sketch.constructionSegmentIndices().empty());
}

TEST(SketchEditing, InsertionClampsItsPositionAndNeverShiftsTheOrigin) {
    Sketch sketch = linesSketch(3);
    sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)));
    sketch.addConstraint(SketchConstraint::coincident(EndpointRef::start(1), EndpointRef::origin));
    sketch.setConstruction(true, 1);
    // The old segment 1 becomes 2, so start(1) turns into start(2) and the construction flag moves
    // along. The origin's -1 must not take part in the shift, or the second tie would end up on a
    // real segment.
    sketch.insertSegment(lineAt(7), 1);
    EXPECT_EQ(constraintsOf(sketch),
              (std::vector{SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(2)),
                           SketchConstraint::coincident(EndpointRef::start(2), EndpointRef::origin)}));
    EXPECT_EQ(sketch.constructionSegmentIndices(), (std::set<std::int64_t>{2}));
    // A position below zero is clamped to the front and one past the end to the back, so both
    // calls still add a segment: 3 + 3 = 6.
    sketch.insertSegment(lineAt(-5), -5);
    EXPECT_EQ(sketch.segments().front(), lineAt(-5));
    sketch.insertSegment(lineAt(100), 100);
    EXPECT_EQ(sketch.segments().back(), lineAt(100));
    EXPECT_EQ(sketch.segments().size(), 6u);
}

// The constructor takes constraints as given, which lets the test store indices that addConstraint
// would refuse. Such indices must shift like valid ones while the sketch grows, and their
// constraints go at the next removal.
TEST(SketchEditing, IndicesNamingNothingSurviveGrowthUntilTheNextRemoval) {
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    Sketch sketch(fixedUUID("6F9619FF-8B86-D011-B42D-00C04FC964FF"), "damaged", SketchPlane::xy,
                  {lineAt(0), lineAt(1), lineAt(2)},
                  {SketchConstraint::horizontal(7), SketchConstraint::parallel(largest, 0),
                   SketchConstraint::fixed(EndpointRef::end(largest - 1)), SketchConstraint::vertical(1)},
                  {}, {});
    // The segment lands at index 3, so indices from 3 up grow by one: 7 becomes 8 and largest - 1
    // becomes largest. Indices 0 and 1 stay.
    sketch.addSegment(lineAt(3));
    // Inserting at the front raises every index that still has room: 8 becomes 9, 0 becomes 1 and
    // 1 becomes 2.
    sketch.insertSegment(lineAt(-1), 0);
    // No index overflows: the largest stays, the one below it grows to the largest.
    EXPECT_EQ(constraintsOf(sketch),
              (std::vector{SketchConstraint::horizontal(9), SketchConstraint::parallel(largest, 1),
                           SketchConstraint::fixed(EndpointRef::end(largest)), SketchConstraint::vertical(2)}));
    // Four segments remain, so 9 and the two huge indices still name nothing and their constraints
    // are dropped, although none of them named segment 4. Only vertical(2) refers to existing
    // geometry.
    sketch.removeSegment(4);
    EXPECT_EQ(constraintsOf(sketch), std::vector{SketchConstraint::vertical(2)});
}

// The map must hold an entry for each index a constraint names, except the origin. If one is
// absent the result is empty rather than a partly remapped constraint: parallel(0, 1) fails
// because 1 has no entry.
TEST(SketchEditing, RemappingKeepsTheOriginAndNeedsEveryOtherIndex) {
    const std::unordered_map<std::int64_t, std::int64_t> map{{0, 7}};
    EXPECT_EQ(Sketch::remapConstraintIndices(SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::origin), map),
              SketchConstraint::coincident(EndpointRef::end(7), EndpointRef::origin));
    EXPECT_EQ(Sketch::remapConstraintIndices(SketchConstraint::parallel(0, 1), map), std::nullopt);
    // The point operand is the origin and needs no entry, while the line operand goes from 0 to 7.
    // The distance value 2 is not an index and stays as it is.
    EXPECT_EQ(Sketch::remapConstraintIndices(
                  SketchConstraint::distance(GeometryRef::point(EndpointRef::origin), GeometryRef::line(0), 2), map),
              SketchConstraint::distance(GeometryRef::point(EndpointRef::origin), GeometryRef::line(7), 2));
    // A line operand of −1 is a plain index, not the origin.
    EXPECT_EQ(Sketch::remapConstraintIndices(
                  SketchConstraint::distance(GeometryRef::line(-1), GeometryRef::line(0), 2), map),
              std::nullopt);
}

// The segments each constraint names, by value, so that shifts can be checked against the geometry.
std::vector<std::vector<std::optional<ProfileSegment>>> namedSegments(const Sketch& sketch) {
    // One row per constraint in stored order, with one entry per index it names. The origin and an
    // index that leads to no segment both give an empty entry.
    std::vector<std::vector<std::optional<ProfileSegment>>> named;
    for (const SketchConstraint& c : sketch.constraints()) {
        std::vector<std::optional<ProfileSegment>> row;
        c.forEachIndex([&](std::int64_t i, bool) { row.push_back(i == -1 ? std::nullopt : sketch.segment(i)); });
        named.push_back(row);
    }
    return named;
}

// Walks through whole once and moves on in part at each match, taking the earliest match so that
// the most items remain for the rest. With part {a, c} and whole {a, b, c}, k goes 1, 1, 2 and the
// answer is true. An empty part always matches.
bool isSubsequence(const auto& part, const auto& whole) {
    std::size_t k = 0;
    for (const auto& item : whole)
        if (k < part.size() && part[k] == item) ++k;
    return k == part.size();
}

// Compares the named geometry before and after each random edit. Indices may change freely, but a
// constraint that survives must still lead to equal segments.
TEST(SketchEditing, RandomEditsKeepEverySurvivingConstraintOnTheSameSegments) {
    // The fixed seed repeats the same draws on each run, so the round and step in a failure
    // message lead back to the same edit.
    std::mt19937_64 random(17);
    for (int round = 0; round < 40; ++round) {
        // The reference line is slanted, so it can't equal a line made by lineAt.
        Sketch sketch = withReference(linesSketch(6), ProfileSegment::line({-1, -1}, {-2, -2}));
        // Starts well above the heights 0 to 5 of the first six segments, so inserted lines never
        // repeat an existing height.
        int serial = 100;
        for (int step = 0; step < 60; ++step) {
            const auto total = static_cast<std::uint64_t>(sketch.totalSegmentCount());
            // Draws from segments and reference elements alike, so constraints on the reference
            // element are also put through the shifts. The total can't be zero, because that
            // element is never removed.
            const auto pick = [&] { return static_cast<std::int64_t>(random() % total); };
            // Every segment differs from every other, so a constraint names its segments by value.
            const auto before = namedSegments(sketch);
            const auto action = random() % 4;
            if (action == 0) {
                sketch.addConstraint(SketchConstraint::parallel(pick(), pick()));
            } else if (action == 1) {
                // A tie that already exists, directly or through others, is refused. The result is
                // ignored because an unchanged list passes the check below as well.
                sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(pick()), EndpointRef::start(pick())));
            } else if (action == 2) {
                // Positions run from -2 to 7, so clamping at the front is exercised too, and at
                // the back whenever the sketch is short.
                sketch.insertSegment(lineAt(serial++), static_cast<std::int64_t>(random() % 10) - 2);
            } else if (sketch.segments().size() > 1) {
                // The last segment is kept, so the modulus never becomes zero. When this branch is
                // skipped nothing changes, and the subsequence check holds trivially.
                sketch.removeSegment(static_cast<std::int64_t>(random() % sketch.segments().size()));
            }
            const auto after = namedSegments(sketch);
            if (action < 2) {
                // This has to come first and end the test on failure: the three-iterator
                // std::equal reads as many rows from after as before has.
                ASSERT_GE(after.size(), before.size());
                // Adding may only append, so the earlier rows must form an unchanged prefix.
                EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
            } else {
                // Inserting and removing may drop constraints but not reorder them, add any or
                // point them at other segments.
                EXPECT_TRUE(isSubsequence(after, before)) << "round " << round << " step " << step;
            }
            // No constraint made here names the origin, so an empty entry can only mean an index
            // that leads nowhere.
            for (const auto& row : after)
                for (const auto& segment : row) EXPECT_TRUE(segment.has_value());
        }
        // Guards against a hollow pass: with no constraints left, the comparisons above would have
        // had nothing to compare.
        EXPECT_FALSE(sketch.constraints().empty());
    }
}

TEST(CoincidenceGroups, AreFoundBreadthFirstInStoredOrder) {
    Sketch sketch = linesSketch(5);
    sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)));
    sketch.addConstraint(SketchConstraint::coincident(EndpointRef::start(2), EndpointRef::start(1)));
    sketch.addConstraint(SketchConstraint::horizontal(3));
    sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(3), EndpointRef::start(4)));
    // The endpoint asked about is left out. start(1) is tied to it directly, and start(2) is
    // reached from there through the second constraint, which names its endpoints the other way
    // round.
    EXPECT_EQ(sketch.coincidentEndpoints(EndpointRef::end(0)),
              (std::vector{EndpointRef::start(1), EndpointRef::start(2)}));
    EXPECT_EQ(sketch.coincidentEndpoints(EndpointRef::start(2)),
              (std::vector{EndpointRef::start(1), EndpointRef::end(0)}));
    // No constraint names end(4), yet an endpoint counts as coincident with itself.
    EXPECT_TRUE(sketch.areCoincident(EndpointRef::end(4), EndpointRef::end(4)));
    EXPECT_TRUE(sketch.areCoincident(EndpointRef::start(2), EndpointRef::end(0)));
    // A constraint on the whole segment counts for its endpoint, but the tie on end(3) does not,
    // because it names the other end. The number in the pair is the position in the constraint
    // list, where horizontal(3) is third.
    const auto touching = sketch.constraintsForEndpoint(EndpointRef::start(3));
    ASSERT_EQ(touching.size(), 1u);
    EXPECT_EQ(touching[0], (std::pair<std::int64_t, SketchConstraint>{2, SketchConstraint::horizontal(3)}));
}

TEST(Moves, MoveTiedEndpointsOnceEach) {
    // A closed triangle: only the moved endpoint and the one tied to it move.
    Sketch triangle = emptySketch({ProfileSegment::line({0, 0}, {4, 0}), ProfileSegment::line({4, 0}, {0, 3}),
                                   ProfileSegment::line({0, 3}, {0, 0})});
    for (std::int64_t k = 0; k < 3; ++k)
        triangle.addConstraint(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % 3)));
    triangle.addConstraint(SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin));
    // The second argument is an offset, not a target: (4, 0) + (1, 1) gives (5, 1). The group of
    // end(0) holds only start(1), so the movement does not travel on to that segment's far end.
    triangle.moveEndpoint(EndpointRef::end(0), {1, 1});
    EXPECT_EQ(triangle.segments()[0], ProfileSegment::line({0, 0}, {5, 1}));
    EXPECT_EQ(triangle.segments()[1], ProfileSegment::line({5, 1}, {0, 3}));
    EXPECT_EQ(triangle.segments()[2], ProfileSegment::line({0, 3}, {0, 0}));
    // Tied to the origin: the origin stays in the group but is never moved.
    triangle.moveEndpoint(EndpointRef::start(0), {1, 0});
    EXPECT_EQ(triangle.segments()[0].start(), (Vec2d{1, 0}));
    EXPECT_EQ(triangle.segments()[2].end(), (Vec2d{1, 0}));

    // A circle whose two ends are tied moves its centre once.
    Sketch circle = emptySketch({ProfileSegment::circle({1, 1}, 2)});
    circle.addConstraint(SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::end(0)));
    // Start and end of a circle are both its centre. Moving each member of the group separately
    // would shift the centre twice, to (3, 1) instead of (2, 1).
    circle.moveEndpoint(EndpointRef::start(0), {1, 0});
    EXPECT_EQ(circle.segments()[0], ProfileSegment::circle({2, 1}, 2));

    // Direct moves move one point, and nothing for reference elements.
    Sketch direct = withReference(tiedSquare(), lineAt(20));
    // The direct form ignores ties: end(0) goes from (10, 0) to (10, 1), while start(1), which was
    // at the same place, stays behind.
    direct.moveEndpointDirect(EndpointRef::end(0), {0, 1});
    EXPECT_EQ(direct.segments()[1].start(), (Vec2d{10, 0}));
    EXPECT_EQ(direct.segments()[0].end(), (Vec2d{10, 1}));
    const Sketch unchanged = direct;
    // Index 4 is the reference element, and neither form of the move may change it.
    direct.moveEndpointDirect(EndpointRef::end(4), {0, 1});
    direct.moveEndpoint(EndpointRef::end(4), {0, 1});
    EXPECT_EQ(direct, unchanged);
}

TEST(Moves, MovingASegmentCarriesItsNeighboursEndsOnce) {
    Sketch chain = emptySketch({ProfileSegment::line({0, 0}, {1, 0}), ProfileSegment::line({1, 0}, {2, 0}),
                                ProfileSegment::line({2, 0}, {3, 0})});
    chain.addConstraint(SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)));
    chain.addConstraint(SketchConstraint::coincident(EndpointRef::end(1), EndpointRef::start(2)));
    // Both ends of segment 1 move up by one and take the tied ends of segments 0 and 2 with them.
    // The outer ends at (0, 0) and (3, 0) stay, so the neighbours tilt rather than shift.
    chain.moveSegment(1, {0, 1});
    EXPECT_EQ(chain.segments()[0], ProfileSegment::line({0, 0}, {1, 1}));
    EXPECT_EQ(chain.segments()[1], ProfileSegment::line({1, 1}, {2, 1}));
    EXPECT_EQ(chain.segments()[2], ProfileSegment::line({2, 1}, {3, 0}));

    // Segment 1's two ends tied through segment 0 (a closed pair): segment 0's ends move once.
    Sketch loop = emptySketch({ProfileSegment::arc({1, 0}, {0, 0}, 0.5, ArcDirection::counterclockwise),
                               ProfileSegment::line({0, 0}, {1, 0})});
    loop.addConstraint(SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)));
    loop.addConstraint(SketchConstraint::coincident(EndpointRef::end(1), EndpointRef::start(0)));
    loop.addConstraint(SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::end(0)));
    // All four endpoints form one group, so each arc end can be reached from both ends of segment
    // 1. Moved once they lie at height 2; moved once per end they would lie at 4. Only the arc's
    // ends are compared, not its radius.
    loop.moveSegment(1, {0, 2});
    EXPECT_EQ(loop.segments()[1], ProfileSegment::line({0, 2}, {1, 2}));
    EXPECT_EQ(loop.segments()[0].start(), (Vec2d{1, 2}));
    EXPECT_EQ(loop.segments()[0].end(), (Vec2d{0, 2}));
}

// The chord grows from 2 to 4, and an arc of radius 1 can't span it. The radius rises to just over
// half the chord, 4 / 2 = 2 becoming 2.001.
TEST(Moves, AnArcEndMovedPastItsDiameterRaisesTheRadius) {
    Sketch sketch = emptySketch({ProfileSegment::arc({0, 0}, {2, 0}, 1, ArcDirection::counterclockwise)});
    sketch.moveEndpoint(EndpointRef::end(0), {2, 0});
    EXPECT_EQ(sketch.segments()[0], ProfileSegment::arc({0, 0}, {4, 0}, 2.001, ArcDirection::counterclockwise));
}

// One attempt to add a constraint. An empty error means it must be accepted; otherwise the exact
// error, including the index it carries, is expected.
struct AddCase {
    const char* name;
    SketchConstraint constraint;
    std::optional<ConstraintError> error;
};

TEST(AddConstraint, RefusesWhatNamesNothingOrTheWrongKind) {
    // Segments: 0 line, 1 arc, 2 circle, 3 fillet, 4 chamfer, 5 arc; 6 a line reference element.
    Sketch base = withReference(
        emptySketch({ProfileSegment::line({0, 0}, {10, 0}),
                     ProfileSegment::arc({10, 0}, {10, 10}, 5, ArcDirection::counterclockwise),
                     ProfileSegment::circle({20, 20}, 3),
                     ProfileSegment::fillet({10, 10}, {8, 12}, 2, ArcDirection::clockwise),
                     ProfileSegment::chamfer({8, 12}, {0, 12}),
                     ProfileSegment::arc({0, 12}, {0, 0}, 6, ArcDirection::clockwise)}),
        lineAt(30));
    // These three give the cases something to collide with: end(0), start(1) and end(3) form one
    // group, and segment 0 is already horizontal.
    base.addConstraint(SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)));
    base.addConstraint(SketchConstraint::coincident(EndpointRef::start(1), EndpointRef::end(3)));
    base.addConstraint(SketchConstraint::horizontal(0));
    using E = ConstraintError;
    const auto point = [](std::int64_t i) { return GeometryRef::point(EndpointRef::start(i)); };
    // Valid indices run from 0 to 6. A fillet counts as an arc and a circle is accepted where a
    // radius is compared, but diameter accepts a circle and refuses an arc. The error names the
    // operand at fault, not simply the first one: equalRadius(2, 0) reports 0.
    const AddCase cases[] = {
        {"horizontal on the reference element", SketchConstraint::horizontal(6), std::nullopt},
        {"horizontal past everything", SketchConstraint::horizontal(7), E::invalidSegmentIndex(7)},
        {"first out-of-range index in operand order", SketchConstraint::parallel(5, 9), E::invalidSegmentIndex(9)},
        {"first out-of-range index reversed", SketchConstraint::parallel(9, 5), E::invalidSegmentIndex(9)},
        {"negative plain index", SketchConstraint::horizontal(-3), E::invalidSegmentIndex(-3)},
        {"minus one as a plain index", SketchConstraint::lineLength(-1, 2), E::invalidSegmentIndex(-1)},
        {"negative line operand", SketchConstraint::distance(point(0), GeometryRef::line(-1), 2),
         E::invalidSegmentIndex(-1)},
        {"point index below the origin", SketchConstraint::fixed(EndpointRef::end(-2)), E::invalidSegmentIndex(-2)},
        {"the same endpoint twice", SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::end(0)),
         E::alreadyCoincident(EndpointRef::end(0), EndpointRef::end(0))},
        {"a repeated tie reversed", SketchConstraint::coincident(EndpointRef::start(1), EndpointRef::end(0)),
         E::alreadyCoincident(EndpointRef::start(1), EndpointRef::end(0))},
        {"tied through a third endpoint", SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::end(3)),
         E::alreadyCoincident(EndpointRef::end(0), EndpointRef::end(3))},
        {"tie to the origin", SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin), std::nullopt},
        {"horizontal twice", SketchConstraint::horizontal(0), E::duplicateConstraint()},
        {"vertical beside horizontal", SketchConstraint::vertical(0), std::nullopt},
        {"horizontal on an arc", SketchConstraint::horizontal(1), E::notALineSegment(1)},
        {"radius on a fillet", SketchConstraint::radius(3, 2), std::nullopt},
        {"radius on a chamfer", SketchConstraint::radius(4, 2), E::notAnArcSegment(4)},
        {"diameter on an arc", SketchConstraint::diameter(1, 10), E::notACircleSegment(1)},
        {"diameter on a circle", SketchConstraint::diameter(2, 6), std::nullopt},
        {"distance to an arc as a line", SketchConstraint::distance(point(4), GeometryRef::line(1), 2),
         E::notALineSegment(1)},
        {"distance to an arc's point", SketchConstraint::distance(point(4), point(1), 2), std::nullopt},
        {"angle on a line and an arc", SketchConstraint::angle(0, 5, 1), E::notALineSegment(5)},
        {"equal radius of circle and line", SketchConstraint::equalRadius(2, 0), E::notAnArcSegment(0)},
        {"point on a circle's line", SketchConstraint::pointOnCircle(EndpointRef::end(4), 0), E::notAnArcSegment(0)},
        {"mirror about an arc", SketchConstraint::symmetric(EndpointRef::start(0), EndpointRef::end(4), 1),
         E::notALineSegment(1)},
        {"tangent of anything", SketchConstraint::tangent(2, 3), std::nullopt},
        {"origin fixed", SketchConstraint::fixed(EndpointRef::origin), std::nullopt},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so an accepted constraint can't make a later case a
        // duplicate.
        Sketch sketch = base;
        const auto result = sketch.addConstraint(c.constraint);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<ConstraintError>(result));
            EXPECT_EQ(std::get<ConstraintError>(result), *c.error);
            // A refusal must leave the whole sketch as it was, not just return an error.
            EXPECT_EQ(sketch, base);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::int64_t>(result));
            // The returned index is that of the appended constraint. The base holds three, so it
            // is 3 here.
            EXPECT_EQ(std::get<std::int64_t>(result), static_cast<std::int64_t>(sketch.constraints().size()) - 1);
            EXPECT_EQ(sketch.constraints().back(), c.constraint);
        }
    }
}

TEST(AddConstraint, OtherKindsMayRepeatAndReplacementIsNotValidated) {
    Sketch sketch = linesSketch(3);
    EXPECT_EQ(std::get<std::int64_t>(sketch.addConstraint(SketchConstraint::parallel(1, 2))), 0);
    // Unlike a second horizontal on the same segment, a repeated parallel is stored again and gets
    // its own position.
    EXPECT_EQ(std::get<std::int64_t>(sketch.addConstraint(SketchConstraint::parallel(1, 2))), 1);
    // Replacing skips the checks made when adding, so index 99 is stored although the sketch has
    // three segments.
    sketch.replaceConstraint(1, SketchConstraint::horizontal(99));
    EXPECT_EQ(sketch.constraints()[1], SketchConstraint::horizontal(99));
    // The list has two entries, so 2 is past its end. This call and the removals at -1 and 2 are
    // ignored.
    sketch.replaceConstraint(2, SketchConstraint::horizontal(0));
    sketch.removeConstraint(-1);
    sketch.removeConstraint(2);
    EXPECT_EQ(sketch.constraints().size(), 2u);
    // Removing a constraint closes the gap in the list but does not check the others, so
    // horizontal(99) remains.
    sketch.removeConstraint(0);
    EXPECT_EQ(constraintsOf(sketch), std::vector{SketchConstraint::horizontal(99)});
}

}  // namespace
}  // namespace zintrel::DOdi
