// The palette's presets and the flattening rules every builder of the view draws through.
#include <gtest/gtest.h>

#include <cmath>

#include "ZintrelGraphics/SketchView/SketchStrokes.hpp"
#include "ZintrelGraphics/SketchView/SketchThemeColors.hpp"

namespace zintrel {
namespace {

using DOdi::ProfileSegment;

// These are pointers to members, so one loop can read the same field from either preset. The alpha
// test below checks only what is listed here, so a colour left out would go unchecked.
constexpr Color SketchThemeColors::*allFields[] = {
    &SketchThemeColors::gridMinor, &SketchThemeColors::gridMajor, &SketchThemeColors::axisX,
    &SketchThemeColors::axisY, &SketchThemeColors::axisZ, &SketchThemeColors::sketchGeometry,
    &SketchThemeColors::constructionGeometry, &SketchThemeColors::constrainedGeometry,
    &SketchThemeColors::underConstrainedGeometry, &SketchThemeColors::overConstrainedGeometry,
    &SketchThemeColors::selected, &SketchThemeColors::hovered, &SketchThemeColors::constraint,
    &SketchThemeColors::coincidentIndicator, &SketchThemeColors::snapPreview, &SketchThemeColors::selectedEndpoint,
    &SketchThemeColors::regionHover, &SketchThemeColors::regionHoverOutline, &SketchThemeColors::regionBoundary,
    &SketchThemeColors::regionBoundaryOutline, &SketchThemeColors::regionHole, &SketchThemeColors::regionHoleOutline,
    &SketchThemeColors::axisHighlight, &SketchThemeColors::point, &SketchThemeColors::origin,
    &SketchThemeColors::previewGeometry, &SketchThemeColors::handleFill, &SketchThemeColors::handleOutline,
    &SketchThemeColors::boxSelection, &SketchThemeColors::referenceGeometry, &SketchThemeColors::brokenReference,
    &SketchThemeColors::ghostBody, &SketchThemeColors::background};

TEST(SketchThemeColors, PresetsHoldTheirColours) {
    // Both checks run while compiling: the first pins the list's length, the second the struct's
    // size. A colour added to the struct breaks the second until the count is raised, and then the
    // first until the list has the field too. A field listed twice in place of another would pass
    // both.
    static_assert(sizeof allFields / sizeof allFields[0] == 33);
    static_assert(sizeof(SketchThemeColors) == 33 * sizeof(Color));
    const SketchThemeColors& dark = SketchThemeColors::dark;
    const SketchThemeColors& light = SketchThemeColors::light;
    EXPECT_EQ(dark.gridMinor, Color(0.22F, 0.24F, 0.28F, 1));
    EXPECT_EQ(dark.background, Color(0.11F, 0.12F, 0.15F, 1));
    EXPECT_EQ(light.background, Color(0.88F, 0.89F, 0.91F, 1));
    EXPECT_EQ(light.boxSelection, Color(0, 0.4F, 0.9F, 0.3F));
    EXPECT_EQ(light.ghostBody, Color(0.72F, 0.74F, 0.78F, 1));
    // Dark shares some colours between elements.
    EXPECT_EQ(dark.referenceGeometry, dark.constructionGeometry);
    EXPECT_EQ(dark.hovered, dark.selectedEndpoint);
    EXPECT_EQ(dark.origin, dark.selected);
    EXPECT_NE(dark, light);
}

TEST(SketchThemeColors, OnlyTheTranslucentFillsHaveAlphaBelowOne) {
    const Color SketchThemeColors::*translucent[] = {&SketchThemeColors::regionHover, &SketchThemeColors::regionBoundary,
                                                     &SketchThemeColors::regionHole, &SketchThemeColors::previewGeometry,
                                                     &SketchThemeColors::boxSelection};
    for (const SketchThemeColors* preset : {&SketchThemeColors::light, &SketchThemeColors::dark}) {
        for (const auto field : allFields) {
            // The search compares member pointers, not colours, so two fields of equal colour stay
            // distinct. The comparison below works both ways: a listed fill that turns opaque
            // fails, and so does an unlisted field that turns translucent.
            const bool isTranslucent = std::find(std::begin(translucent), std::end(translucent), field) != std::end(translucent);
            EXPECT_EQ((preset->*field).a < 1, isTranslucent);
        }
    }
}

// An arc of the given sweep on a circle of radius 10 about the origin, counter-clockwise from angle 0.
std::vector<Vec2f> arcOfSweep(float sweep, bool clockwise = false) {
    // The tessellator gets no centre, only two ends, the radius and the direction. Swapping the
    // ends along with the direction keeps the centre at the origin, so the clockwise arc covers
    // the same stretch of the circle in reverse.
    const Vec2f start{10, 0};
    const Vec2f end{10 * std::cos(sweep), 10 * std::sin(sweep)};
    return clockwise ? tessellateArcToPoints(end, start, 10, true) : tessellateArcToPoints(start, end, 10, false);
}

TEST(SketchStrokes, ArcsFlattenIntoAboutOnePiecePerTenthOfARadian) {
    // 1.5707963 / 0.1 is about 15.7, and 15 pieces are expected: the count is cut down, not
    // rounded up to 16.
    const auto quarter = arcOfSweep(1.5707963F);
    ASSERT_EQ(quarter.size(), 16U);  // 15 pieces
    for (const Vec2f p : quarter) EXPECT_NEAR(length(p), 10.0F, 1e-4F);
    EXPECT_NEAR(quarter.back().x, 0.0F, 1e-4F);
    EXPECT_NEAR(quarter.back().y, 10.0F, 1e-4F);
    EXPECT_EQ(arcOfSweep(0.2F).size(), 4U);  // never fewer than 3 pieces
    // Clockwise from (0, 10) back to (10, 0): the same quarter, the centre right of the chord.
    const auto clockwise = arcOfSweep(1.5707963F, true);
    ASSERT_EQ(clockwise.size(), 16U);
    for (const Vec2f p : clockwise) EXPECT_NEAR(length(p), 10.0F, 1e-4F);
    // A point off the middle shows the direction of travel. After 8 of 15 pieces, 7/15 of the
    // quarter turn is left, an angle of 0.733 and an x of about 7.43; travelled the other way, x
    // would be about 6.69.
    EXPECT_NEAR(clockwise[8].x, 10 * std::cos(0.7330383F), 1e-3F);
}

// No circle of radius 4.9 passes through two points 10 apart, since half the chord is 5. NaN and
// infinity need cases of their own because neither compares as less than half the chord. Each case
// must give just the two ends, with the given end passed through exactly.
TEST(SketchStrokes, ArcsWithoutACentreAreStraight) {
    const struct {
        const char* name;
        Vec2f end;
        float radius;
    } cases[] = {{"RadiusBelowHalfTheChord", {10, 0}, 4.9F},
                 {"DegenerateChord", {0.00005F, 0}, 5},
                 {"RadiusNotANumber", {10, 0}, std::nanf("")},
                 {"InfiniteRadius", {10, 0}, INFINITY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto points = tessellateArcToPoints({0, 0}, c.end, c.radius, false);
        ASSERT_EQ(points.size(), 2U);
        EXPECT_EQ(points[1], c.end);
    }
}

TEST(SketchStrokes, SegmentsStrokeAsTheirPieces) {
    std::vector<VulkanLineSegment> lines;
    // A full circle has its own fixed count of 32 pieces, where a tenth of a radian each would
    // make about 62. It starts at angle 0, here (5 + 2, 5), and closes there within rounding.
    strokeSegment(ProfileSegment::circle({5, 5}, 2), 0.1F, 2, Color::red, lines);
    ASSERT_EQ(lines.size(), 32U);
    EXPECT_EQ(lines.front().start, (Vec2f{7, 5}));
    EXPECT_NEAR(lines.back().end.x, 7.0F, 1e-5F);
    EXPECT_NEAR(lines.back().end.y, 5.0F, 1e-5F);
    lines.clear();
    // These ends and this radius make a quarter circle about the origin, so the 15 pieces are
    // those of the arc rule above. Neighbouring pieces must share their joint exactly, not nearly,
    // so that the stroke has no gaps.
    strokeSegment(ProfileSegment::fillet({10, 0}, {0, 10}, 10, ArcDirection::counterclockwise), 0.3F, 3, Color::green,
                  lines);
    ASSERT_EQ(lines.size(), 15U);
    for (std::size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(lines[k].start, lines[k - 1].end);
    EXPECT_EQ(lines[0].z, 0.3F);
    EXPECT_EQ(lines[0].widthPixels, 3.0F);
    lines.clear();
    strokeSegment(ProfileSegment::chamfer({1, 2}, {3, 4}), 0.1F, 2, Color::red, lines);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].end, (Vec2f{3, 4}));
}

// In both drawn cases the gap is half a dash and the line ends on a full dash: 6 steps of 1.5 plus
// 1 make 10, and 2 steps of 0.75 plus 0.5 make 2. The shorter line gets shorter dashes, and a line
// of no length gets none.
TEST(SketchStrokes, BrokenReferenceLinesAreDashed) {
    const struct {
        const char* name;
        Vec2d end;
        std::vector<std::pair<double, double>> dashes;  // along the line
    } cases[] = {
        {"LengthTen", {10, 0}, {{0, 1}, {1.5, 2.5}, {3, 4}, {4.5, 5.5}, {6, 7}, {7.5, 8.5}, {9, 10}}},
        {"LengthTwo", {0, 2}, {{0, 0.5}, {0.75, 1.25}, {1.5, 2}}},
        {"LengthZero", {0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VulkanLineSegment> lines;
        strokeDashedLine({0, 0}, c.end, 0.08F, 1, Color::red, lines);
        ASSERT_EQ(lines.size(), c.dashes.size());
        // The lower bound keeps the zero-length case from dividing 0 by 0; its loop then has
        // nothing to run over.
        const Vec2d unit = c.end / std::max(length(c.end), 1e-300);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const Vec2d from = unit * c.dashes[k].first;
            const Vec2d to = unit * c.dashes[k].second;
            EXPECT_NEAR(lines[k].start.x, from.x, 1e-6);
            EXPECT_NEAR(lines[k].start.y, from.y, 1e-6);
            EXPECT_NEAR(lines[k].end.x, to.x, 1e-6);
            EXPECT_NEAR(lines[k].end.y, to.y, 1e-6);
        }
    }
}

}  // namespace
}  // namespace zintrel
