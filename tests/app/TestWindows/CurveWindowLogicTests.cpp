// The logic of the About window and the two NURBS curve views, without widgets: the canvas
// mapping, uniform clamped knots, the maker's click and drag rules on a 500 × 500 canvas, when a
// curve exists, what a redraw draws and in which order, the preview's framing, and the About
// window's version line and sample curves (including makers that throw).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <variant>

#include "app/TestWindows/Logic/AboutController.hpp"
#include "app/TestWindows/Logic/NURBSMakerController.hpp"
#include "app/TestWindows/Logic/NURBSPreviewController.hpp"

namespace zintrel {
namespace {

constexpr CanvasSize canvas500{500, 500};

std::vector<CurveStroke> strokesOf(const CurveDrawing& drawing, CurveStroke::Style style) {
    std::vector<CurveStroke> strokes;
    for (const CurvePrimitive& primitive : drawing) {
        if (const auto* stroke = std::get_if<CurveStroke>(&primitive); stroke && stroke->style == style) {
            strokes.push_back(*stroke);
        }
    }
    return strokes;
}

template <class Mark>
std::vector<Mark> marksOf(const CurveDrawing& drawing) {
    std::vector<Mark> marks;
    for (const CurvePrimitive& primitive : drawing) {
        if (const auto* mark = std::get_if<Mark>(&primitive)) marks.push_back(*mark);
    }
    return marks;
}

// A click: pointer down and up at the same place, as the canvas reports them.
void click(NURBSMakerController& maker, CanvasPoint at, CanvasSize size = canvas500) {
    maker.handleDragChanged(at, size);
    maker.handleDragEnded(at, size);
}

TEST(CurveCanvas, MapsTheWorldSquareOntoTheCentredFourFifthsOfTheCanvasWithYUp) {
    const CanvasMapping mapping(canvas500, NURBSMakerController::worldBounds);
    EXPECT_DOUBLE_EQ(mapping.scale(), 40);
    EXPECT_EQ(mapping.toCanvas({0, 0, 7}), (CanvasPoint{250, 250}));
    EXPECT_EQ(mapping.toCanvas({-5, 5, 0}), (CanvasPoint{50, 50}));
    EXPECT_EQ(mapping.toCanvas({5, -5, 0}), (CanvasPoint{450, 450}));
    EXPECT_EQ(mapping.toWorld({290, 210}), (Vec3d{1, 1, 0}));
    // A wide canvas: the smaller side decides the scale, the centre stays in the middle.
    const CanvasMapping wide({800, 400}, NURBSMakerController::worldBounds);
    EXPECT_DOUBLE_EQ(wide.scale(), 32);
    EXPECT_EQ(wide.toCanvas({5, 0, 0}), (CanvasPoint{560, 200}));
}

TEST(NURBSMaker, UniformClampedKnots) {
    struct Case {
        std::int64_t n, degree;
        std::vector<double> knots;
    };
    const Case cases[] = {
        {5, 3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
        {4, 3, {0, 0, 0, 0, 1, 1, 1, 1}},
        {2, 1, {0, 0, 1, 1}},
        {5, 1, {0, 0, 0.25, 0.5, 0.75, 1, 1}},
        {6, 2, {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}},
        {10, 9, std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " points, degree " << c.degree);
        EXPECT_EQ(NURBSMakerController::generateUniformClampedKnots(c.n, c.degree), c.knots);
    }
    const auto seven = NURBSMakerController::generateUniformClampedKnots(7, 3);
    ASSERT_EQ(seven.size(), 11U);
    EXPECT_DOUBLE_EQ(seven[4], 1.0 / 4);
    EXPECT_DOUBLE_EQ(seven[5], 2.0 / 4);
    EXPECT_DOUBLE_EQ(seven[6], 3.0 / 4);
}

TEST(NURBSMaker, ClicksAddPointsWhereReleasedAndClicksOnAPointMoveItInstead) {
    NURBSMakerController maker;
    click(maker, {250, 250});
    ASSERT_EQ(maker.controlPoints().size(), 1U);
    EXPECT_EQ(maker.controlPoints()[0], (Vec3d{0, 0, 0}));
    EXPECT_FALSE(maker.draggedPointIndex());

    // Within 15 points of it: the point moves to the release position, nothing is added.
    click(maker, {260, 240});
    ASSERT_EQ(maker.controlPoints().size(), 1U);
    EXPECT_EQ(maker.controlPoints()[0], (Vec3d{0.25, 0.25, 0}));
    // Just beyond 15 points: a new point.
    click(maker, {260 + 15.01, 240});
    EXPECT_EQ(maker.controlPoints().size(), 2U);

    // A press on empty canvas carried across a point picks it up on the way and puts it down at
    // the release.
    maker.handleDragChanged({100, 100}, canvas500);
    EXPECT_FALSE(maker.draggedPointIndex());
    maker.handleDragChanged({262, 242}, canvas500);
    EXPECT_EQ(maker.draggedPointIndex(), std::optional<std::size_t>(0));
    maker.handleDragChanged({400, 100}, canvas500);
    EXPECT_EQ(maker.controlPoints()[0], (Vec3d{3.75, 3.75, 0}));
    maker.handleDragEnded({410, 90}, canvas500);
    EXPECT_EQ(maker.controlPoints()[0], (Vec3d{4, 4, 0}));
    EXPECT_FALSE(maker.draggedPointIndex());
    EXPECT_EQ(maker.controlPoints().size(), 2U);
}

TEST(NURBSMaker, WithTwoPointsInReachTheEarlierOneMoves) {
    NURBSMakerController maker;
    click(maker, {250, 250});
    click(maker, {270, 250});
    ASSERT_EQ(maker.controlPoints().size(), 2U);
    click(maker, {262, 250});  // 12 points from the first, 8 from the second
    ASSERT_EQ(maker.controlPoints().size(), 2U);
    EXPECT_EQ(maker.controlPoints()[0], (Vec3d{0.3, 0, 0}));
    EXPECT_EQ(maker.controlPoints()[1], (Vec3d{0.5, 0, 0}));
}

TEST(NURBSMaker, IgnoresPointerEventsWithoutACanvasAndUsesTheLastDrawnSize) {
    NURBSMakerController maker;
    click(maker, {10, 10}, {0, 0});
    click(maker, {10, 10}, {500, 0});
    EXPECT_TRUE(maker.controlPoints().empty());
    EXPECT_EQ(maker.gestureSize({300, 300}), (CanvasSize{300, 300}));
    (void)maker.draw(canvas500);
    EXPECT_EQ(maker.gestureSize({300, 300}), canvas500);
}

TEST(NURBSMaker, ShowsTheCurveOnceThereAreDegreePlusOnePoints) {
    NURBSMakerController maker;
    for (const CanvasPoint at : {CanvasPoint{100, 400}, CanvasPoint{200, 100}, CanvasPoint{300, 400}})
        click(maker, at);
    EXPECT_FALSE(maker.createCurve());
    EXPECT_TRUE(strokesOf(maker.draw(canvas500), CurveStroke::Style::curve).empty());
    click(maker, {400, 100});
    const std::optional<NURBSCurve> curve = maker.createCurve();
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->degree(), 3);
    EXPECT_EQ(curve->knots(), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(curve->weights(), std::vector<double>(4, 1.0));
    const auto strokes = strokesOf(maker.draw(canvas500), CurveStroke::Style::curve);
    ASSERT_EQ(strokes.size(), 1U);
    ASSERT_EQ(strokes[0].points.size(), 100U);
    EXPECT_EQ(strokes[0].points.front(), (CanvasPoint{100, 400}));
    EXPECT_EQ(strokes[0].points.back(), (CanvasPoint{400, 100}));

    // Degree 1 with two points: the straight segment between them.
    maker.clear();
    maker.setDegree(1);
    click(maker, {100, 250});
    click(maker, {400, 250});
    const auto segment = strokesOf(maker.draw(canvas500), CurveStroke::Style::curve);
    ASSERT_EQ(segment.size(), 1U);
    for (const CanvasPoint& p : segment[0].points) EXPECT_NEAR(p.y, 250, 1e-9);
    // Raising the degree above the points hides it again; the picker's range holds.
    maker.setDegree(2);
    EXPECT_FALSE(maker.createCurve());
    maker.setDegree(12);
    EXPECT_EQ(maker.degree(), 9);
    maker.setDegree(-3);
    EXPECT_EQ(maker.degree(), 1);
}

TEST(NURBSMaker, DrawsAxesOnlyOnAnEmptyCanvasAndTheCurveOverTheNumberedPoints) {
    NURBSMakerController maker;
    const CurveDrawing empty = maker.draw({500, 400});
    const auto axes = strokesOf(empty, CurveStroke::Style::axis);
    ASSERT_EQ(axes.size(), 2U);
    EXPECT_EQ(axes[0].points, (std::vector<CanvasPoint>{{0, 200}, {500, 200}}));
    EXPECT_EQ(axes[1].points, (std::vector<CanvasPoint>{{250, 0}, {250, 400}}));
    EXPECT_EQ(maker.canvasSize(), (CanvasSize{500, 400}));

    const CanvasPoint clicks[] = {{100, 400}, {150, 100}, {250, 300}, {350, 100}, {400, 400}};
    for (const CanvasPoint at : clicks) click(maker, at);
    const CurveDrawing drawing = maker.draw(canvas500);
    EXPECT_TRUE(strokesOf(drawing, CurveStroke::Style::axis).empty());
    // Polygon, five numbered points, then the curve on top.
    ASSERT_EQ(drawing.size(), 7U);
    const auto& polygon = std::get<CurveStroke>(drawing[0]);
    EXPECT_EQ(polygon.style, CurveStroke::Style::controlPolygon);
    EXPECT_EQ(polygon.points.size(), 5U);
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& mark = std::get<ControlPointMark>(drawing[i + 1]);
        EXPECT_EQ(mark.index, static_cast<std::int64_t>(i));
        EXPECT_NEAR(mark.at.x, clicks[i].x, 1e-9);
        EXPECT_NEAR(mark.at.y, clicks[i].y, 1e-9);
    }
    EXPECT_EQ(std::get<CurveStroke>(drawing[6]).style, CurveStroke::Style::curve);

    // Clear removes every point and brings the axes back; the degree stays.
    maker.setDegree(2);
    maker.clear();
    EXPECT_EQ(strokesOf(maker.draw(canvas500), CurveStroke::Style::axis).size(), 2U);
    EXPECT_EQ(maker.degree(), 2);
}

TEST(NURBSMaker, TenThousandPointsAndDegreeNineStayResponsive) {
    NURBSMakerController maker;
    for (int i = 0; i < 10000; ++i) {
        maker.handleDragEnded({50 + 400.0 * (i % 100) / 99, 50 + 400.0 * (i / 100) / 99}, canvas500);
    }
    EXPECT_EQ(maker.controlPoints().size(), 10000U);
    const CurveDrawing drawing = maker.draw(canvas500);
    EXPECT_EQ(marksOf<ControlPointMark>(drawing).size(), 10000U);
    EXPECT_EQ(strokesOf(drawing, CurveStroke::Style::curve).at(0).points.size(), 100U);
    // Dragging near the crowded corner picks the first point there.
    maker.handleDragChanged({51, 51}, canvas500);
    EXPECT_EQ(maker.draggedPointIndex(), std::optional<std::size_t>(0));

    NURBSMakerController nine;
    nine.setDegree(9);
    for (int i = 0; i < 10; ++i) click(nine, {50 + 40.0 * i, i % 2 == 0 ? 100.0 : 400.0});
    const std::optional<NURBSCurve> curve = nine.createCurve();
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->degree(), 9);
    for (const Vec3d& p : curve->evenlySpacedPoints(100))
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(NURBSPreview, FramesTheCurveWithATenthMarginAndDrawsPointsAndKnotsWhenAsked) {
    const NURBSPreviewController square(AboutCurves::makeSquare(), 100, true, false);
    // Extremes ±2, margin 0.4.
    const WorldRect bounds = square.calculateBounds();
    EXPECT_NEAR(bounds.x, -2.4, 1e-12);
    EXPECT_NEAR(bounds.y, -2.4, 1e-12);
    EXPECT_NEAR(bounds.width, 4.8, 1e-12);
    EXPECT_NEAR(bounds.height, 4.8, 1e-12);
    const CurveDrawing drawing = square.draw({200, 200});
    ASSERT_EQ(drawing.size(), 7U);  // curve, polygon, five marks
    EXPECT_EQ(std::get<CurveStroke>(drawing[0]).style, CurveStroke::Style::curve);
    EXPECT_EQ(std::get<CurveStroke>(drawing[1]).style, CurveStroke::Style::controlPolygon);
    const auto marks = marksOf<ControlPointMark>(drawing);
    ASSERT_EQ(marks.size(), 5U);
    // The square's corners fill 4/4.8 of 80 % of 200 points; the last mark lies on the first.
    EXPECT_NEAR(marks[0].at.x, 100 + 2 * 160 / 4.8, 1e-9);
    EXPECT_NEAR(marks[0].at.y, 100 - 2 * 160 / 4.8, 1e-9);
    EXPECT_EQ(marks[4].at, marks[0].at);

    // The circle shows as large as the square: its control points reach ±2 as well.
    const NURBSPreviewController circle(AboutCurves::makeCircle(), 100, true, true);
    EXPECT_EQ(circle.calculateBounds(), bounds);
    const CurveDrawing circleDrawing = circle.draw({200, 200});
    EXPECT_EQ(marksOf<ControlPointMark>(circleDrawing).size(), 7U);
    // All ten knots lie in the range, repeats included.
    EXPECT_EQ(marksOf<KnotMark>(circleDrawing).size(), 10U);
    EXPECT_TRUE(marksOf<KnotMark>(square.draw({200, 200})).empty());
}

TEST(NURBSPreview, NoSamplesStillFramesThePointsAndCoincidentPointsGetATwoUnitSquare) {
    const NURBSPreviewController noSamples(AboutCurves::makeSquare(), 0, true, false);
    EXPECT_NEAR(noSamples.calculateBounds().width, 4.8, 1e-12);
    const CurveDrawing drawing = noSamples.draw({200, 200});
    EXPECT_TRUE(strokesOf(drawing, CurveStroke::Style::curve).empty());
    EXPECT_EQ(marksOf<ControlPointMark>(drawing).size(), 5U);

    const NURBSCurve dot(1, {{3, -1, 0}, {3, -1, 0}}, {1, 1}, {0, 0, 1, 1}, 1e-9);
    const NURBSPreviewController coincident(dot, 100, true, true);
    EXPECT_EQ(coincident.calculateBounds(), (WorldRect{2, -2, 2, 2}));
    for (const ControlPointMark& mark : marksOf<ControlPointMark>(coincident.draw({200, 200}))) {
        EXPECT_EQ(mark.at, (CanvasPoint{100, 100}));
    }

    // A horizontal segment: the margin comes from the longer extent, so the height is not zero.
    const NURBSCurve flat(1, {{-1, 0, 0}, {1, 0, 0}}, {1, 1}, {0, 0, 1, 1}, 1e-9);
    const WorldRect flatBounds = NURBSPreviewController(flat, 10, false, false).calculateBounds();
    EXPECT_NEAR(flatBounds.height, 0.4, 1e-12);
    EXPECT_NEAR(flatBounds.width, 2.4, 1e-12);
}

TEST(About, VersionLineFromTheBuildWithTheKernelVersionAsFallback) {
    struct Case {
        ApplicationInfo info;
        const char* line;
    };
    const Case cases[] = {
        {{"1.4", "57"}, "Version 1.4 (57)"},
        {{"1.4", std::nullopt}, "Version 1.4"},
        {{std::nullopt, "57"}, "Version 0.2.0 (57)"},
        {{std::nullopt, std::nullopt}, "Version 0.2.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(AboutController::versionString(c.info), c.line);
    // This build gives the project's version and, unless configured, no build number.
    EXPECT_EQ(AboutController::versionString(ApplicationInfo::ofThisBuild()), "Version 0.2.0");
}

TEST(About, BuildsTheKernelsSquareAndCircleAndDropsAMakerThatThrows) {
    const AboutCurves curves = AboutCurves::build();
    ASSERT_TRUE(curves.squareCurve && curves.circleCurve);
    EXPECT_EQ(curves.squareCurve->controlPoints(),
              (std::vector<Vec3d>{{2, 2, 0}, {-2, 2, 0}, {-2, -2, 0}, {2, -2, 0}, {2, 2, 0}}));
    EXPECT_EQ(curves.squareCurve->knots(), (std::vector<double>{0, 0, 0.25, 0.5, 0.75, 1, 1}));
    EXPECT_EQ(curves.circleCurve->degree(), 2);
    EXPECT_EQ(curves.circleCurve->weights(), (std::vector<double>{1, 0.5, 0.5, 1, 0.5, 0.5, 1}));
    EXPECT_EQ(curves.circleCurve->controlPoints().size(), 7U);

    const AboutCurves failing =
        AboutCurves::build([]() -> NURBSCurve { throw NURBSCurveError(NURBSCurveError::InvalidDegree{0}); },
                           []() -> NURBSCurve { throw std::runtime_error("no circle"); });
    EXPECT_FALSE(failing.squareCurve);
    EXPECT_FALSE(failing.circleCurve);
}

}  // namespace
}  // namespace zintrel
