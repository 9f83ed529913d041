// The test windows as a user meets them, on Qt's offscreen platform: the About window's texts,
// previews and buttons; the NURBS maker driven by mouse events with its picture checked pixel by
// pixel; and the surface test window drawing through the project's viewer on lavapipe, orbited by
// a drag, switched between surfaces and showing the failure text of a maker that throws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "AppTestSupport.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "app/TestWindows/AboutView.hpp"
#include "app/TestWindows/Logic/SurfacePreviewScene.hpp"
#include "app/TestWindows/NURBSMakerTestView.hpp"
#include "app/TestWindows/NURBSPreviewView.hpp"
#include "app/TestWindows/NURBSSurfaceTestView.hpp"
#include "app/Viewer/FrameClock.hpp"

namespace zintrel::test {
namespace {

bool isNear(QColor actual, QColor expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The bounding box of the pixels near a colour.
QRect extentOf(const QImage& image, QColor color, int tolerance = 40) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isNear(image.pixelColor(x, y), color, tolerance)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

int countNear(const QImage& image, QRect area, QColor color, int tolerance = 40) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += isNear(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
    }
    return count;
}

// With ZINTREL_KEEP_PICTURES set, the pictures the tests look at are written to the working
// directory as `<name>.png`, for a person to look at too.
void keepPicture(const QImage& picture, const char* name) {
    if (std::getenv("ZINTREL_KEEP_PICTURES") != nullptr) picture.save(QString(name) + ".png");
}

const QColor curveBlue(0, 122, 255);
const QColor pointRed(255, 59, 48);

TEST(AboutWindow, ShowsTheVersionLineAndTwoEqualPreviewsAndRunsEachActionOncePerPress) {
    int makerOpened = 0, surfaceOpened = 0;
    AboutView about([&] { ++makerOpened; }, [&] { ++surfaceOpened; }, ApplicationInfo{"1.4", "57"});
    about.resize(about.minimumSizeHint().expandedTo(QSize(AboutView::leastWidth, AboutView::leastHeight)));
    about.show();
    EXPECT_EQ(about.versionLabel()->text(), "Version 1.4 (57)");
    EXPECT_GE(about.minimumWidth(), 500);
    EXPECT_GE(about.minimumHeight(), 450);
    ASSERT_NE(about.squarePreview(), nullptr);
    ASSERT_NE(about.circlePreview(), nullptr);
    EXPECT_EQ(about.squarePreview()->size(), QSize(200, 200));
    EXPECT_EQ(about.circlePreview()->size(), QSize(200, 200));
    EXPECT_EQ(about.circlePreview()->controller().curve().controlPoints().size(), 7U);

    // Square and circle are drawn the same size: their control points span the same box.
    keepPicture(about.grab().toImage(), "about");
    const QImage square = about.squarePreview()->grab().toImage();
    const QImage circle = about.circlePreview()->grab().toImage();
    const QRect squarePoints = extentOf(square, pointRed), circlePoints = extentOf(circle, pointRed);
    EXPECT_FALSE(squarePoints.isEmpty());
    EXPECT_NEAR(squarePoints.width(), circlePoints.width(), 2);
    EXPECT_NEAR(squarePoints.height(), circlePoints.height(), 2);
    EXPECT_GT(countNear(circle, circle.rect(), curveBlue), 200);

    QTest::mouseClick(about.makerButton(), Qt::LeftButton);
    EXPECT_EQ(makerOpened, 1);
    EXPECT_EQ(surfaceOpened, 0);
    QTest::mouseClick(about.surfaceButton(), Qt::LeftButton);
    QTest::mouseClick(about.makerButton(), Qt::LeftButton);
    EXPECT_EQ(makerOpened, 2);
    EXPECT_EQ(surfaceOpened, 1);
    EXPECT_EQ(about.makerButton()->text(), "Open NURBS Maker");
    EXPECT_EQ(about.surfaceButton()->text(), "Open Surface Test");
}

TEST(AboutWindow, ShowsTheRedFailureTextForAMakerThatThrows) {
    const AboutCurves curves =
        AboutCurves::build([]() -> NURBSCurve { throw std::runtime_error("refused"); });
    AboutView about(nullptr, nullptr, ApplicationInfo{}, curves);
    EXPECT_EQ(about.versionLabel()->text(), "Version 0.2.0");
    EXPECT_EQ(about.squarePreview(), nullptr);
    ASSERT_NE(about.circlePreview(), nullptr);
    const QLabel* failure = nullptr;
    for (const QLabel* label : about.findChildren<QLabel*>()) {
        if (label->text() == "Failed to create square") failure = label;
    }
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->palette().color(QPalette::WindowText), QColor(255, 59, 48));
    // Pressing the buttons of a view given no actions does nothing.
    QTest::mouseClick(about.makerButton(), Qt::LeftButton);
}

struct MakerUnderTest {
    NURBSMakerTestView view;
    MakerUnderTest() {
        view.resize(640, 700);
        view.show();
    }
    NURBSMakerCanvas& canvas() { return *view.canvas(); }
    QPointF canvasPoint(double worldX, double worldY) {
        const double side = canvas().width();
        return {side / 2 + worldX * side * 0.08, side / 2 - worldY * side * 0.08};
    }
};

TEST(NURBSMakerWindow, LaysOutASquareCanvasAndShowsAxesUntilTheFirstPoint) {
    MakerUnderTest maker;
    EXPECT_GE(maker.view.minimumWidth(), 600);
    EXPECT_GE(maker.view.minimumHeight(), 600);
    const QSize side = maker.canvas().size();
    EXPECT_EQ(side.width(), side.height());
    EXPECT_GT(side.width(), 500);
    EXPECT_EQ(maker.view.degreePicker()->count(), 9);
    EXPECT_EQ(maker.view.degreePicker()->currentText(), "3");

    const QImage empty = maker.canvas().grab().toImage();
    const int middle = side.width() / 2;
    // The axes through the centre, then nothing but the background a few points beside them.
    const QColor axis = empty.pixelColor(middle / 2, middle);
    const QColor beside = empty.pixelColor(middle / 2, middle + 5);
    EXPECT_LT(axis.lightness(), beside.lightness());
    EXPECT_LT(empty.pixelColor(middle, middle / 2).lightness(),
              empty.pixelColor(middle + 5, middle / 2).lightness());

    QTest::mouseClick(&maker.canvas(), Qt::LeftButton, {}, maker.canvasPoint(2, 2).toPoint());
    ASSERT_EQ(maker.view.controller().controlPoints().size(), 1U);
    const QImage one = maker.canvas().grab().toImage();
    EXPECT_EQ(one.pixelColor(middle / 2, middle), one.pixelColor(middle / 2, middle + 5));
}

TEST(NURBSMakerWindow, FiveClickedPointsDrawTheirCurveAndADragMovesAPoint) {
    MakerUnderTest maker;
    const QPointF clicks[] = {maker.canvasPoint(-4, -3), maker.canvasPoint(-2, 3), maker.canvasPoint(0, -3),
                              maker.canvasPoint(2, 3), maker.canvasPoint(4, -3)};
    for (const QPointF at : clicks) QTest::mouseClick(&maker.canvas(), Qt::LeftButton, {}, at.toPoint());
    // Right clicks add nothing.
    QTest::mouseClick(&maker.canvas(), Qt::RightButton, {}, maker.canvasPoint(0, 4).toPoint());
    const auto& points = maker.view.controller().controlPoints();
    ASSERT_EQ(points.size(), 5U);
    EXPECT_NEAR(points[0].x, -4, 0.05);
    EXPECT_NEAR(points[0].y, -3, 0.05);

    const QImage picture = maker.canvas().grab().toImage();
    keepPicture(maker.view.grab().toImage(), "nurbs-maker-five-points");
    // Red discs at the clicks, the blue curve through the middle between them (inside the canvas's
    // blue border).
    for (const QPointF at : clicks) {
        EXPECT_GT(countNear(picture, QRect(at.toPoint() - QPoint(3, 3), QSize(7, 7)), pointRed), 10);
    }
    const QRect inside = picture.rect().adjusted(6, 6, -6, -6);
    const QRect curve = extentOf(picture.copy(inside), curveBlue, 30).translated(inside.topLeft());
    EXPECT_NEAR(curve.left(), clicks[0].x(), 3);
    EXPECT_NEAR(curve.right(), clicks[4].x(), 3);
    EXPECT_GT(countNear(picture, picture.rect(), curveBlue, 30), 300);

    // Press on point 2, drag it up, release: it moves, nothing is added.
    QTest::mousePress(&maker.canvas(), Qt::LeftButton, {}, clicks[2].toPoint());
    sendMouse(maker.canvas(), QEvent::MouseMove, maker.canvasPoint(0, 0), Qt::NoButton, Qt::LeftButton);
    QTest::mouseRelease(&maker.canvas(), Qt::LeftButton, {}, maker.canvasPoint(0, 1).toPoint());
    ASSERT_EQ(points.size(), 5U);
    EXPECT_NEAR(points[2].y, 1, 0.05);
    EXPECT_FALSE(maker.view.controller().draggedPointIndex());

    // Degree 1 from the picker; Clear empties the canvas and keeps the degree.
    maker.view.degreePicker()->setCurrentIndex(0);
    EXPECT_EQ(maker.view.controller().degree(), 1);
    QTest::mouseClick(maker.view.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(maker.view.controller().degree(), 1);
}

// The surface test window with its viewer on a clock the test ticks.
struct SurfaceWindowUnderTest {
    NURBSSurfaceTestView view;
    ManualFrameClock* clock = nullptr;

    explicit SurfaceWindowUnderTest(DemonstrationSurfaceMakers makers = {}) : view(std::move(makers)) {
        auto manual = std::make_unique<ManualFrameClock>();
        clock = manual.get();
        view.preview()->viewer()->setFrameClock(std::move(manual));
        view.resize(520, 560);
        view.show();
    }
    CADViewerWidget& viewer() { return *view.preview()->viewer(); }
    SurfacePreviewScene& scene() { return *view.preview()->scene(); }
    // Frames until one recorded after this call has been painted at the viewer's size.
    bool newFrame() { return paintedFrameAfterNow(viewer(), *clock) && viewer().renderSize() == viewer().size(); }
    QColor centerColor() {
        const QImage picture = viewer().grab().toImage();
        return picture.pixelColor(picture.width() / 2, picture.height() / 2);
    }
};

TEST(NURBSSurfaceWindow, OpensOnTheHemisphereDrawnFlatLightBlueAndOrbitsWithADrag) {
    SurfaceWindowUnderTest window;
    EXPECT_EQ(window.view.selectedSurfaceType(), SurfaceType::hemisphere);
    EXPECT_TRUE(window.view.segment(SurfaceType::hemisphere)->isChecked());
    EXPECT_EQ(window.view.previewIdentity(), "Hemisphere-30-30");
    EXPECT_FALSE(window.view.failureLabel()->isVisible());
    ASSERT_TRUE(window.viewer().isRendering());
    EXPECT_EQ(window.scene().mesh().vertices.size(), 900U);
    EXPECT_EQ(window.scene().mesh().indices.size(), 3U * 1682);
    ASSERT_TRUE(window.newFrame());
    keepPicture(window.view.grab().toImage(), "surface-hemisphere-window");
    keepPicture(window.viewer().grab().toImage(), "surface-hemisphere");

    // The surface's unlit colour in the middle, the window's colour in the corner.
    EXPECT_TRUE(isNear(window.centerColor(), QColor(51, 153, 255), 3))
        << window.centerColor().name().toStdString();
    const QImage picture = window.viewer().grab().toImage();
    EXPECT_TRUE(isNear(picture.pixelColor(2, 2), window.view.palette().color(QPalette::Window), 3));

    // A 100-point drag to the right turns the camera one radian about y.
    const QPointF start(window.viewer().width() / 2.0, window.viewer().height() / 2.0);
    sendMouse(window.viewer(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(window.viewer(), QEvent::MouseMove, start + QPointF(40, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(window.viewer(), QEvent::MouseMove, start + QPointF(100, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(window.viewer(), QEvent::MouseButtonRelease, start + QPointF(100, 0), Qt::LeftButton,
              Qt::NoButton);
    const Vec3f eye = window.scene().orbit().cameraPosition();
    EXPECT_NEAR(eye.x, 5 * std::sin(1.0F), 1e-4F);
    EXPECT_NEAR(eye.z, 5 * std::cos(1.0F), 1e-4F);
    EXPECT_FALSE(window.scene().orbit().isPanning());
    // A wheel step toward the screen brings the camera nearer.
    QWheelEvent wheel(start, window.viewer().mapToGlobal(start), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window.viewer(), &wheel);
    EXPECT_LT(window.scene().orbit().cameraDistance(), 5);
    ASSERT_TRUE(window.newFrame());
}

TEST(NURBSSurfaceWindow, EachChoiceStartsAFreshPreviewAndTheRuledTubeIsScaledByOneHalf) {
    SurfaceWindowUnderTest window;
    ASSERT_TRUE(window.newFrame());
    const std::shared_ptr<SurfacePreviewScene> hemisphere = window.view.preview()->scene();
    window.scene().handleInput(InputEvent::PointerDown{0, 0, PointerButton::left, {}, 1});
    window.scene().handleInput(InputEvent::PointerDrag{50, 0, PointerButton::left});
    ASSERT_NE(window.scene().orbit().cameraPosition(), (Vec3f{0, 0, 5}));

    window.view.segment(SurfaceType::ruled)->click();
    EXPECT_EQ(window.view.selectedSurfaceType(), SurfaceType::ruled);
    EXPECT_EQ(window.view.previewIdentity(), "Ruled-30-20");
    ASSERT_NE(window.view.preview()->scene(), hemisphere);
    EXPECT_EQ(window.scene().orbit().cameraPosition(), (Vec3f{0, 0, 5}));
    EXPECT_EQ(window.scene().fit().scale, 0.5F);
    EXPECT_EQ(window.scene().mesh().vertices.size(), 600U);
    ASSERT_TRUE(window.newFrame());
    keepPicture(window.view.grab().toImage(), "surface-ruled-window");
    keepPicture(window.viewer().grab().toImage(), "surface-ruled");
    // Looking down the open tube's axis from its narrow end: the window shows through the middle,
    // and the walls, seen almost edge-on, make a thin light-blue square around it.
    const QImage tube = window.viewer().grab().toImage();
    EXPECT_TRUE(isNear(window.centerColor(), window.view.palette().color(QPalette::Window), 3));
    const QRect ring = extentOf(tube, QColor(51, 153, 255), 3);
    EXPECT_NEAR(ring.center().x(), tube.width() / 2, 3);
    EXPECT_NEAR(ring.center().y(), tube.height() / 2, 3);
    EXPECT_NEAR(ring.width(), ring.height(), 3);
    EXPECT_GT(ring.width(), tube.height() / 4);

    window.view.segment(SurfaceType::plane)->click();
    EXPECT_EQ(window.view.previewIdentity(), "Plane-20-20");
    ASSERT_TRUE(window.newFrame());
    keepPicture(window.view.grab().toImage(), "surface-plane-window");
    keepPicture(window.viewer().grab().toImage(), "surface-plane");
    EXPECT_TRUE(isNear(window.centerColor(), QColor(51, 153, 255), 3));
    // Switching back gives the hemisphere a fresh camera too.
    window.view.segment(SurfaceType::hemisphere)->click();
    EXPECT_EQ(window.scene().orbit().cameraPosition(), (Vec3f{0, 0, 5}));
}

TEST(NURBSSurfaceWindow, AMakerThatThrowsShowsItsFailureTextInRed) {
    DemonstrationSurfaceMakers makers;
    makers.ruled = []() -> NURBSSurface { throw NURBSSurfaceError(NURBSSurfaceError::EmptyControlPoints{}); };
    SurfaceWindowUnderTest window(std::move(makers));
    window.view.segment(SurfaceType::ruled)->click();
    EXPECT_TRUE(window.view.failureLabel()->isVisible());
    EXPECT_EQ(window.view.failureLabel()->text(), "Failed to create ruled surface");
    EXPECT_EQ(window.view.failureLabel()->palette().color(QPalette::WindowText), QColor(255, 59, 48));
    EXPECT_FALSE(window.view.preview()->isVisible());
    EXPECT_TRUE(window.view.previewIdentity().empty());

    window.view.segment(SurfaceType::plane)->click();
    EXPECT_FALSE(window.view.failureLabel()->isVisible());
    EXPECT_TRUE(window.view.preview()->isVisible());
    ASSERT_TRUE(window.newFrame());
    EXPECT_TRUE(isNear(window.centerColor(), QColor(51, 153, 255), 3));
}

TEST(NURBSSurfacePreview, RebuildsOnlyForANewSignatureAndKeepsOneWireframe) {
    SurfaceWindowUnderTest window;
    ASSERT_TRUE(window.newFrame());
    SurfacePreviewScene& scene = window.scene();
    VulkanScene& renderer = *window.viewer().scene();
    const EntityId firstMesh = *scene.meshEntityId();
    EXPECT_FALSE(scene.wireframeEntityId());

    // The same signature and counts: nothing is rebuilt, not even for the wireframe flag.
    scene.showSurface(NURBSSurface::hemisphere(3), 30, 30, true);
    EXPECT_EQ(*scene.meshEntityId(), firstMesh);
    EXPECT_FALSE(scene.wireframeEntityId());

    // New counts with the wireframe: a new mesh entity and exactly one wireframe.
    scene.showSurface(NURBSSurface::plane(4, 4), 20, 20, true);
    ASSERT_TRUE(scene.meshEntityId() && scene.wireframeEntityId());
    EXPECT_NE(*scene.meshEntityId(), firstMesh);
    EXPECT_FALSE(renderer.hasMeshEntity(firstMesh));
    const EntityId firstWireframe = *scene.wireframeEntityId();
    EXPECT_EQ(renderer.meshEntity(firstWireframe)->mesh->vertices.size(), 760U * 8);
    ASSERT_TRUE(window.newFrame());
    // The white grid lines over the plane: bright pixels where the middle lines cross.
    const QImage withLines = window.viewer().grab().toImage();
    EXPECT_GT(brightShare(withLines, withLines.rect()), 0.0005);

    // An unchanged update keeps that one wireframe; a rebuild replaces it.
    scene.showSurface(NURBSSurface::plane(4, 4), 20, 20, true);
    EXPECT_EQ(*scene.wireframeEntityId(), firstWireframe);
    scene.showSurface(NURBSSurface::plane(4, 4), 21, 20, true);
    EXPECT_NE(*scene.wireframeEntityId(), firstWireframe);
    EXPECT_FALSE(renderer.hasMeshEntity(firstWireframe));
    EXPECT_EQ(scene.builtSignature(), 2 * 1000 + 2 + 21 * 100 + 20);
    // Without the wireframe the next rebuild leaves none.
    scene.showSurface(NURBSSurface::plane(4, 4), 22, 20, false);
    EXPECT_FALSE(scene.wireframeEntityId());
}

}  // namespace
}  // namespace zintrel::test
