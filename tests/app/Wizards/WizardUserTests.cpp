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
#include "Wizards/WizardWidgets.hpp"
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

    // New Sketch on XY with its rectangle and circle (as the sketch editor would have left them),
    // then the extrude panel with the ring clicked and the circle Shift-clicked, and Next. The part
    // as it was before the panel opened.
    DOdi::PartV1_0 previewRing(RootWindow& window) {
        RootWindowState& state = window.state();
        const std::shared_ptr<RootViewModel> hub = window.viewModel();
        EXPECT_TRUE(frames(window, 2));
        state.isShowingSketchCreationWizard.set(true);
        settle();
        QTest::mouseClick(window.findChild<PlaneButton*>(QStringLiteral("wizard.sketch.planeXY")), Qt::LeftButton);
        window.findChild<QPushButton*>(QStringLiteral("wizard.sketch.create"))->click();
        settle();
        const std::optional<DOdi::Sketch> sketch = hub->currentlyViewingSketch();
        EXPECT_TRUE(sketch.has_value());
        if (!sketch) return *hub->currentPart();
        EXPECT_EQ(sketch->name, "Sketch 1");
        hub->pushUndoCheckpoint();
        hub->updateCurrentSketch(DOdi::Sketch(sketch->id(), sketch->name, sketch->plane, wizardtest::ringSegments(), {}, {}, {}));
        EXPECT_TRUE(frames(window, 2));
        const DOdi::PartV1_0 before = *hub->currentPart();

        state.isShowingExtrudeWizard.set(true);
        settle();
        auto* panel = window.findChild<FeatureWizardView*>(QStringLiteral("wizard.extrude"));
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return before;
        EXPECT_TRUE(frames(window, 2));
        click(window, 15, 0);
        click(window, 0, 0, Qt::ShiftModifier);
        EXPECT_TRUE(panel->controller().state().hasBoundary);
        EXPECT_EQ(panel->controller().state().holeCount, 1);
        window.findChild<QPushButton*>(QStringLiteral("wizard.extrude.next"))->click();
        settle();
        return before;
    }
    // Ticks frames until the part view has drawn the part's newest refresh or reported its failure.
    bool partViewSettled(RootWindow& window) {
        const std::shared_ptr<RootViewModel> hub = window.viewModel();
        const auto document = std::dynamic_pointer_cast<DocumentSceneAdapter>(hub->documentScene());
        return document && test::pumpUntil([&] {
            clock->tick();
            return !hub->isSceneProcessing() && (document->scene()->meshEntityId().has_value() || window.state().errorMessage.get());
        });
    }

    ManualFrameClock* clock = nullptr;
};

TEST_F(WizardUserTest, ARingIsExtrudedFromClicksInTheViewer) {
    RootWindow& window = openRealWindow();
    const std::shared_ptr<RootViewModel> hub = window.viewModel();
    const DOdi::PartV1_0 before = previewRing(window);
    const std::size_t steps = hub->undoManager().undoStack().size();
    const std::optional<DOdi::Sketch> sketch = hub->currentlyViewingSketch();
    ASSERT_TRUE(sketch.has_value());
    auto* panel = window.findChild<FeatureWizardView*>(QStringLiteral("wizard.extrude"));
    ASSERT_NE(panel, nullptr);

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
    ASSERT_TRUE(partViewSettled(window));
    EXPECT_FALSE(window.state().errorMessage.get().has_value());
    document->applyCameraState({{0, 0, 2.5f}, 120, {0, 0, 0, 1}});
    ASSERT_TRUE(frames(window, 3));
    const QPointF ringPoint = pixelOf(viewer(window), 15, 0);
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // The preview's mesh reaches the viewer a frame or more after the refresh ends; on a busy
    // machine that can be later than three frames, so frames are drawn until the ring shows (or
    // the wait gives up and the checks below say what was seen).
    QImage picture;
    test::pumpUntil([&] {
        clock->tick();
        picture = viewer(window).grab().toImage();
        return distance(picture.pixelColor(ringPoint.toPoint()), picture.pixelColor(5, 5)) > 40;
    });
    save(picture, "extrude-preview.png");
    const QColor corner = picture.pixelColor(5, 5);
    const QColor hole = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    const QColor ring = picture.pixelColor(ringPoint.toPoint());
    EXPECT_LT(distance(hole, corner), 12) << "hole " << hole.name().toStdString() << " corner " << corner.name().toStdString();
    EXPECT_GT(distance(ring, corner), 40) << "ring " << ring.name().toStdString();

    window.findChild<QPushButton*>(QStringLiteral("wizard.extrude.done"))->click();
    settle();
    EXPECT_EQ(window.findChild<FeatureWizardView*>(QStringLiteral("wizard.extrude")), nullptr);
    EXPECT_EQ(hub->undoManager().undoStack().size(), steps);  // the preview's checkpoint, taken at Next
    hub->undo();
    EXPECT_EQ(hub->currentPart()->features, before.features);
    EXPECT_EQ(hub->currentPart()->cache.featureProfiles, before.cache.featureProfiles);
    const auto task = document->scene()->refreshTask();
    window.close();
    settle();
    if (task) task->wait();
}

// A height of 0 builds nothing: the part view's error reaches the window's banner, and Escape
// takes the preview back.
TEST_F(WizardUserTest, AHeightOfZeroShowsTheErrorAndEscapeTakesItBack) {
    RootWindow& window = openRealWindow();
    const std::shared_ptr<RootViewModel> hub = window.viewModel();
    const DOdi::PartV1_0 before = previewRing(window);
    ASSERT_TRUE(partViewSettled(window));
    const std::size_t steps = hub->undoManager().undoStack().size();
    auto* field = window.findChild<LocaleNumberField*>(QStringLiteral("wizard.extrude.heightField"));
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("0"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(hub->currentPart()->features.back().extrude()->height, 0.0);
    ASSERT_TRUE(test::pumpUntil([&] {
        clock->tick();
        return window.state().errorMessage.get().has_value();
    }));
    EXPECT_FALSE(window.state().errorMessage.get()->empty());
    QTest::keyClick(window.findChild<FeatureWizardView*>(QStringLiteral("wizard.extrude")), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(window.state().isShowingExtrudeWizard.get());
    EXPECT_EQ(hub->currentPart()->features, before.features);
    EXPECT_EQ(hub->currentPart()->cache.featureProfiles, before.cache.featureProfiles);
    EXPECT_EQ(hub->undoManager().undoStack().size(), steps - 1);
    const auto document = std::dynamic_pointer_cast<DocumentSceneAdapter>(hub->documentScene());
    const auto task = document ? document->scene()->refreshTask() : std::nullopt;
    window.close();
    settle();
    if (task) task->wait();
}

}  // namespace
}  // namespace zintrel
