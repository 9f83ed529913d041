// The built-in test documents.
#include "ZintrelCore/Document/TestDocuments.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Document/internal/FeaturePairs.hpp"

namespace zintrel::DOdi {

namespace {

using detail::appendExtrudePair;
using detail::appendRevolvePair;
using detail::circleSegments;
using detail::halfDiscSegments;
using detail::rectangleSegments;

// The second vector is the plane's normal, along which extrusions grow, and the third its x axis;
// sketch x and y thus match world x and y.
SketchPlane up(Vec3d origin) { return {origin, {0, 0, 1}, {1, 0, 0}}; }
// With the normal along −y, sketch y points along world +z. Profiles for revolving are drawn here:
// x is the distance from the axis, y the height.
SketchPlane front(Vec3d origin) { return {origin, {0, -1, 0}, {1, 0, 0}}; }

// Names of a numbered pair: "<Kind> Sketch <n>" and "<Kind> <n>".
struct PairNames {
    std::string sketch;
    std::string feature;
};
PairNames numbered(const std::string& kind, int n) {
    return {kind + " Sketch " + std::to_string(n), kind + " " + std::to_string(n)};
}

// Takes the operation before the draft, so that the draft can be left out; appendExtrudePair
// expects them the other way round.
void extrudePair(PartV1_0& part, const PairNames& names, const SketchPlane& plane, std::vector<ProfileSegment> segments,
                 double height, BooleanOperation operation, Angle draft = Angle::zero()) {
    appendExtrudePair(part, names.sketch, names.feature, plane, std::move(segments), height, draft, operation);
}

// Revolves turn about the axis through the sketch plane's origin along +z.
UUID revolvePair(PartV1_0& part, const PairNames& names, const SketchPlane& plane,
                 std::vector<ProfileSegment> segments, double angle,
                 BooleanOperation operation = BooleanOperation::none) {
    // The axis passes through the plane's own origin, so moving the plane moves the whole solid.
    // The angle is in radians, and the returned id lets a caller reach the feature's cache entry.
    return appendRevolvePair(part, names.sketch, names.feature, plane, std::move(segments),
                             Axis{plane.origin, {0, 0, 1}}, Angle::rad(angle), operation);
}

// The side from (0, 0) to (0, 10) lies on the axis, so a full turn in a front plane gives a solid
// cone of radius 5 and height 10 with its base at the plane's origin.
std::vector<ProfileSegment> coneTriangle() {
    return {ProfileSegment::line({0, 10}, {5, 0}), ProfileSegment::line({5, 0}, {0, 0}),
            ProfileSegment::line({0, 0}, {0, 10})};
}

// Side length 10, centred on the origin: the apex lies 10/√3 ≈ 5.774 above it and the base half of
// that below.
std::vector<ProfileSegment> equilateralTriangle() {
    const Vec2d apex{0, 5.773502691896256};
    const Vec2d left{-5, -2.8867513459481287};
    const Vec2d right{5, -2.8867513459481287};
    return {ProfileSegment::line(apex, left), ProfileSegment::line(left, right), ProfileSegment::line(right, apex)};
}

constexpr auto none = BooleanOperation::none;
constexpr auto subtract = BooleanOperation::subtract;

// The cell at (row, col) with pair numbers n and n + 1.
void appendCell(PartV1_0& part, int row, int col, int n) {
    // Columns lie 30 apart at x from −60 to 60, rows 30 apart at y from 45 down to −45; row 0,
    // column 0 sits at (−60, 45).
    const double x = (col - 2) * 30.0;
    const double y = (1 - row) * 30.0 + 15;
    const double theta = row == 0 ? pi / 6 : pi / 4;
    // The sphere of row 2 is centred on z = 0, while the other bases stand on z = 0 and reach 10.
    // Tools of height 12 therefore start at −6 or −1 and end at 6 or 11, which clears the base at
    // both ends and leaves no faces in a common plane there.
    const double zLow = row == 2 ? -6 : -1;
    const double zCenter = row == 2 ? 0 : 5;
    const double zDraft = row == 2 ? -4 : -1;
    // The drafted tool differs in row 2: it runs from −4 to 4 and stops 1 short of each pole,
    // while elsewhere it runs from −1 to 11.
    const double draftHeight = row == 2 ? 8 : 12;
    const double tiltedRadius = row == 0 ? 1 : 2;

    // First the base, then the tool: the subtracting pair has to follow the body it cuts. The
    // default branch takes row 3, and any other value as well, so the range is checked before the
    // call.
    switch (row) {
        case 0:
            extrudePair(part, numbered("Cube", n), up({x, y, 0}), rectangleSegments(10, 10), 10, none);
            break;
        case 1:
            extrudePair(part, numbered("Cylinder", n), up({x, y, 0}), circleSegments({0, 0}, 5), 10, none);
            break;
        case 2:
            revolvePair(part, numbered("Sphere", n), front({x, y, 0}), halfDiscSegments(5), twoPi);
            break;
        default:
            revolvePair(part, numbered("Cone", n), front({x, y, 0}), coneTriangle(), twoPi);
            break;
    }
    const int m = n + 1;
    switch (col) {
        case 0:
            extrudePair(part, numbered("Box Tool", m), up({x, y, zLow}), rectangleSegments(5, 5), 12, subtract);
            break;
        case 1:
            extrudePair(part, numbered("Cyl Tool", m), up({x, y, zLow}), circleSegments({0, 0}, 2.5), 12, subtract);
            break;
        case 2: {
            // The axis points along (sin θ, 0, cos θ). The plane starts 7 back along it from the
            // body's centre and the tool is 14 long, so it is centred on that point. In row 0,
            // with θ = π/6, it runs from x − 3.5 and z ≈ −1.06 to x + 3.5 and z ≈ 11.06.
            const double s = std::sin(theta);
            const double c = std::cos(theta);
            const SketchPlane tilted{{x - 7 * s, y, zCenter - 7 * c}, {s, 0, c}, {0, 1, 0}};
            extrudePair(part, numbered("Angled Cyl", m), tilted, circleSegments({0, 0}, tiltedRadius), 14, subtract);
            break;
        }
        case 3:
            // Shifted 2 along x from the centre of the base, so the cut is lopsided.
            revolvePair(part, numbered("Sphere Tool", m), front({x + 2, y, zCenter}), halfDiscSegments(4), twoPi,
                        subtract);
            break;
        default:
            // The draft of 0.0873 rad is 5 degrees.
            extrudePair(part, numbered("Draft Cyl", m), up({x, y, zDraft}), circleSegments({0, 0}, 2.5), draftHeight,
                        subtract, Angle::rad(0.08726646259971647));
            break;
    }
}

}  // namespace

// The first seven pairs are single solids; after them each base is followed directly by the tool
// that cuts it. The number 7 occurs twice, for the ring and for a cube, so from there on a pair's
// number is one less than its place in the list. The ring turns through 5.236 rad, which is 300
// degrees, and so stays open.
PartV1_0 testSceneDocument() {
    PartV1_0 part = detail::emptyGeneratedPart("Test Scene");
    extrudePair(part, numbered("Cube", 1), up({-30, 30, 0}), rectangleSegments(10, 10), 10, none);
    extrudePair(part, numbered("Cylinder", 2), up({0, 30, 0}), circleSegments({0, 0}, 5), 10, none);
    revolvePair(part, numbered("Sphere", 3), front({30, 30, 0}), halfDiscSegments(5), twoPi);
    // The circle lies 4 from the axis with radius 5/3, so it never touches the axis: the torus
    // reaches from about 2.33 to 5.67.
    revolvePair(part, numbered("Torus", 4), front({-30, 0, 0}), circleSegments({4, 0}, 1.6666666666666667), twoPi);
    revolvePair(part, numbered("Cone", 5), front({0, 0, 0}), coneTriangle(), twoPi);
    extrudePair(part, numbered("Pyramid", 6), up({30, 0, 0}), equilateralTriangle(), 10, none);
    // The ring's square channel exists only in the cache: its sketch holds just the circle.
    const UUID ring = revolvePair(part, numbered("Holed Ring", 7), front({-60, 0, 0}),
                                  circleSegments({4, 0}, 1.6666666666666667), 5.235987755982989);
    // Needs the id of the finished revolve, so it comes after the pair. The square loop shares the
    // centre (4, 0) with the circle.
    part.cache.setProfile(ring, {detail::directProfile(circleSegments({4, 0}, 1.6666666666666667))},
                          {Profile::rectangle({4, 0}, 1.25, 1.25)});
    extrudePair(part, numbered("Cube", 7), up({-30, -30, 0}), rectangleSegments(10, 10), 10, none);
    // The tool starts on the same plane z = 0 as its base and is half as high, so the two have
    // bottom faces in a common plane and the cut ends at z = 5.
    extrudePair(part, numbered("Cube", 8), up({-27, -30, 0}), rectangleSegments(5, 5), 5, subtract);
    extrudePair(part, numbered("Cube", 9), up({0, -30, 0}), rectangleSegments(10, 10), 10, none);
    // Runs from z = 2.5 to 7.5, clear of the top and bottom of a base that reaches from 0 to 10.
    extrudePair(part, {"Bool Tool Sketch 10", "Bool Tool 10"}, up({2.5, -30, 2.5}), rectangleSegments(5, 5), 5,
                subtract);
    extrudePair(part, numbered("Cube", 11), up({30, -30, 0}), rectangleSegments(10, 10), 10, none);
    // The tool is 20 long in y against the base's 10, so it leaves a channel open at both ends.
    extrudePair(part, numbered("Box", 12), up({30, -30, 0}), rectangleSegments(5, 20), 5, subtract);
    extrudePair(part, numbered("Cube", 13), up({-30, -60, 0}), rectangleSegments(10, 10), 10, none);
    extrudePair(part, numbered("Cylinder", 14), up({-27, -60, 0}), circleSegments({0, 0}, 2.5), 5, subtract);
    extrudePair(part, numbered("Cube", 15), up({0, -60, 0}), rectangleSegments(10, 10), 10, none);
    // The plane stands at x = 5 and faces −x, so the cylinder enters from the side at half height
    // and stops at x = 0, the middle of the base.
    extrudePair(part, {"Cylinder Sketch 16", "Cylinder 16"}, SketchPlane{{5, -60, 5}, {-1, 0, 0}, {0, 0, 1}},
                circleSegments({0, 0}, 2.5), 5, subtract);
    extrudePair(part, numbered("Cube", 17), up({30, -60, 0}), rectangleSegments(10, 10), 10, none);
    // Enters along +y from −70 to −50, right through a base centred on −60. Sketch y points down
    // in this plane, so the centre (0, −5) lies at z = 5.
    extrudePair(part, {"Cylinder Sketch 18", "Cylinder 18"}, SketchPlane{{30, -70, 0}, {0, 1, 0}, {1, 0, 0}},
                circleSegments({0, -5}, 2.5), 20, subtract);
    return part;
}

PartV1_0 testSimpleBoolDocument() {
    PartV1_0 part = detail::emptyGeneratedPart("Simple Bool Test");
    extrudePair(part, numbered("Cylinder", 0), up({0, 0, 0}), circleSegments({0, 0}, 5), 10, none);
    // Reaches from z = 5 to 10 and ends level with the top of the outer cylinder: a blind hole 5
    // deep.
    extrudePair(part, {"Tool Sketch 1", "Tool Cylinder 1"}, up({0, 0, 5}), circleSegments({0, 0}, 2.5), 5, subtract);
    return part;
}

PartV1_0 testBooleanSceneDocument() {
    PartV1_0 part = detail::emptyGeneratedPart("Boolean Test Scene");
    // A cell takes two numbers, so the cell at (row, col) starts at 1 + 2·(5·row + col); the last
    // one uses 39 and 40.
    int n = 1;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 5; ++col) {
            appendCell(part, row, col, n);
            n += 2;
        }
    }
    return part;
}

PartV1_0 testBooleanSceneCellDocument(int row, int col) {
    // Checked here because appendCell's default branches would turn any other row into a cone and
    // any other column into a drafted tool.
    if (row < 0 || row > 3 || col < 0 || col > 4)
        throw std::out_of_range("Boolean test scene cell (" + std::to_string(row) + ", " + std::to_string(col) +
                                ") lies outside rows 0-3 and columns 0-4");
    PartV1_0 part =
        detail::emptyGeneratedPart("Boolean Cell [" + std::to_string(row) + "," + std::to_string(col) + "]");
    // Numbering restarts at 1, but the cell keeps its place in the grid and is not moved to the
    // origin.
    appendCell(part, row, col, 1);
    return part;
}

DocumentV1_0 wheelAxleAssemblyDocument() {
    PartV1_0 axle = detail::emptyGeneratedPart("Axle");
    extrudePair(axle, numbered("Cylinder", 1), up({0, 0, 0}), circleSegments({0, 0}, 1), 20, none);
    PartV1_0 wheel = detail::emptyGeneratedPart("Wheel");
    extrudePair(wheel, numbered("Cylinder", 2), up({0, 0, 0}), circleSegments({0, 0}, 5), 3, none);

    AssemblyEntry wheelEntry = AssemblyEntry::inlinePart(std::move(wheel));
    // Both parts are modelled about their own origin; without this shift the axle of radius 1
    // would stand inside the wheel of radius 5.
    wheelEntry.transform = {{15, 0, 0}, {0, 0, 0, 1}};
    // Filled by push_back, since a braced initializer list would copy the entries instead of
    // moving them.
    std::vector<AssemblyEntry> entries;
    entries.push_back(AssemblyEntry::inlinePart(std::move(axle)));
    entries.push_back(std::move(wheelEntry));
    Assembly assembly("Wheel-Axle Assembly", std::move(entries), {}, {});
    return {newDocumentMetadata("Wheel-Axle Assembly"), std::move(assembly)};
}

}  // namespace zintrel::DOdi
