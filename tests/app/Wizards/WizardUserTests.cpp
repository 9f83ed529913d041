// The panels as a user meets them in a window with the real scenes on lavapipe: a sketch made on XY,
// a rectangle 40 × 20 and a circle of radius 5 centred at the origin, the ring clicked and the
// circle Shift-clicked in the viewer at the pixels the sketch camera gives (the origin centred, 100
// units high), Next, the preview drawn, Done, one undo.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QPushButton>
#include <QTest>

#include "Scenes/AppSceneFactory.hpp"
#include "ShellTestSupport.hpp"
#include "Wizards/FeatureWizardView.hpp"
#include "Wizards/SketchCreationWizardView.hpp"
#include "Wizards/WizardHosting.hpp"
#include "Workspace/CADContentView.hpp"
#include "Workspace/WorkspaceViews.hpp"
#include "WizardTestSupport.hpp"

namespace zintrel {
namespace {

using namespace shelltest;

class WizardUserTest : public ShellFixture {
protected:
    RootWindow& openRealWindow() {
        start({}, workspaceViews({}, wizardPanels(dialogs)), std::make_shared<AppSceneFactory>());
        RootWindow* made = windows->makeDocumentWindow();
        auto manual = std::make_unique<ManualFrameClock>();
        clock = manual.get();
        viewer(*made).setFrameClock(std::move(manual));
        made->resize(1000, 700);
        made->show();
        settle();
        return *made;
    }
    static CADViewerWidget& viewer(RootWindow& window) { return *static_cast<CADContentView*>(window.content())->viewer(); }
    bool frames(RootWindow& window, int count) {
        CADViewerWidget& view = viewer(window);
        const int64_t target = view.lastPaintedSerial() + count;
        return test::pumpUntil([&] {
            clock->tick();
            return view.lastPaintedSerial() >= target;
        });
    }
    // The viewer's pixel of a sketch point while the sketch camera is where it starts.
    static QPointF pixelOf(CADViewerWidget& view, double x, double y) {
        const double scale = view.height() / 100.0;
        return {view.width() / 2.0 + x * scale, view.height() / 2.0 - y * scale};
    }
    void click(RootWindow& window, double x, double y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        CADViewerWidget& view = viewer(window);
        const QPointF at = pixelOf(view, x, y);
        test::sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, modifiers);
        test::sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        test::sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
        settle();
    }
    static void save(const QImage& image, const char* file) {
        if (const char* folder = std::getenv("ZINTREL_WIZARD_PICTURES")) {
            std::filesystem::create_directories(folder);
            image.save(QString::fromStdString((std::filesystem::path(folder) / file).string()));
        }
    }

    ManualFrameClock* clock = nullptr;
};

TEST_F(WizardUserTest, ARingIsExtrudedFromClicksInTheViewer) {
    RootWindow& window = openRealWindow();
    RootWindowState& state = window.state();
    const std::shared_ptr<RootViewModel> hub = window.viewModel();
    ASSERT_TRUE(frames(window, 2));

    // New Sketch on XY.
    state.isShowingSketchCreationWizard.set(true);
    settle();
    QTest::mouseClick(window.findChild<PlaneButton*>(QStringLiteral("wizard.sketch.planeXY")), Qt::LeftButton);
    window.findChild<QPushButton*>(QStringLiteral("wizard.sketch.create"))->click();
    settle();
    const std::optional<DOdi::Sketch> sketch = hub->currentlyViewingSketch();
    ASSERT_TRUE(sketch.has_value());
    EXPECT_EQ(sketch->name, "Sketch 1");
    // Its rectangle and circle, as the sketch editor would have left them.
    hub->pushUndoCheckpoint();
    hub->updateCurrentSketch(DOdi::Sketch(sketch->id(), sketch->name, sketch->plane, wizardtest::ringSegments(), {}, {}, {}));
    ASSERT_TRUE(frames(window, 2));
    const DOdi::PartV1_0 before = *hub->currentPart();
    const std::size_t steps = hub->undoManager().undoStack().size();

    state.isShowingExtrudeWizard.set(true);
    settle();
    auto* panel = window.findChild<FeatureWizardView*>(QStringLiteral("wizard.extrude"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(frames(window, 2));
    click(window, 15, 0);
    click(window, 0, 0, Qt::ShiftModifier);
    EXPECT_TRUE(panel->controller().state().hasBoundary);
    EXPECT_EQ(panel->controller().state().holeCount, 1);
    window.findChild<QPushButton*>(QStringLiteral("wizard.extrude.next"))->click();
    settle();

    const DOdi::PartV1_0 previewed = *hub->currentPart();
    ASSERT_EQ(previewed.features.size(), 2u);
    const DOdi::Extrude* extrude = previewed.features.back().extrude();
    ASSERT_NE(extrude, nullptr);
    EXPECT_EQ(extrude->name, "Extrude 1");
    EXPECT_EQ(extrude->sketchId, sketch->id());
    const DOdi::DocCache::CachedFeatureProfile* cached = previewed.cache.profile(extrude->id());
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->boundaryProfiles.size(), 1u);
    EXPECT_EQ(cached->boundaryProfiles[0].segments.size(), 4u);
    ASSERT_EQ(cached->holeProfiles.size(), 1u);
    EXPECT_TRUE(cached->holeProfiles[0].isSingleCircle());
    EXPECT_EQ(panel->controller().title(), "Extrude - Set Parameters");

    // The preview, seen from straight above: the hole's centre shows the background, the ring the part.
    const auto document = std::dynamic_pointer_cast<DocumentSceneAdapter>(hub->documentScene());
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(test::pumpUntil([&] {
        clock->tick();
        return document->scene()->meshEntityId().has_value() && !hub->isSceneProcessing();
    }));
    document->applyCameraState({{0, 0, 2.5f}, 120, {0, 0, 0, 1}});
    ASSERT_TRUE(frames(window, 3));
    const QImage picture = viewer(window).grab().toImage();
    save(picture, "extrude-preview.png");
    const QColor corner = picture.pixelColor(5, 5);
    const QColor hole = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    const QPointF ringPoint = pixelOf(viewer(window), 15, 0);
    const QColor ring = picture.pixelColor(ringPoint.toPoint());
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(distance(hole, corner), 12) << "hole " << hole.name().toStdString() << " corner " << corner.name().toStdString();
    EXPECT_GT(distance(ring, corner), 40) << "ring " << ring.name().toStdString();

    window.findChild<QPushButton*>(QStringLiteral("wizard.extrude.done"))->click();
    settle();
    EXPECT_EQ(window.findChild<FeatureWizardView*>(QStringLiteral("wizard.extrude")), nullptr);
    EXPECT_EQ(hub->undoManager().undoStack().size(), steps + 1);
    hub->undo();
    EXPECT_EQ(hub->currentPart()->features, before.features);
    EXPECT_EQ(hub->currentPart()->cache.featureProfiles, before.cache.featureProfiles);
    const auto task = document->scene()->refreshTask();
    window.close();
    settle();
    if (task) task->wait();
}

}  // namespace
}  // namespace zintrel
