// The panels as a user meets them in a window with the real scenes on lavapipe: a sketch made on XY,
// a rectangle 40 × 20 and a circle of radius 5 centred at the origin, the ring clicked and the
// circle Shift-clicked in the viewer at the pixels the sketch camera gives (the origin centred, 100
// units high), Next, the preview drawn, Done, one undo; exports that fail, with the window's banner;
// a material picked and taken back, as the part view draws it; a mate made from two faces clicked in
// the view of the wheel-axle assembly at the pixels the part view's camera gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/Scenes/AppSceneFactory.hpp"
#include "ShellTestSupport.hpp"
#include "app/Wizards/FeatureWizardView.hpp"
#include "app/Wizards/SketchCreationWizardView.hpp"
#include "app/Wizards/WizardWidgets.hpp"
#include "app/Wizards/WizardHosting.hpp"
#include "app/Workspace/CADContentView.hpp"
#include "app/Workspace/ToolbarView.hpp"
#include "app/Workspace/WorkspaceViews.hpp"
#include "WizardTestSupport.hpp"
#include "app/Wizards/ExportWizardView.hpp"
#include "app/Wizards/MateCreationView.hpp"
#include "app/Wizards/PartPropertiesWizardView.hpp"
#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"

namespace zintrel {
namespace {

using namespace shelltest;

class WizardUserTest : public ShellFixture {
protected:
    RootWindow& openRealWindow(std::vector<std::string> arguments = {}) {
        WindowViews views = workspaceViews({}, wizardPanels(dialogs));
        views.makeToolbar = makeToolbarView;
        start(std::move(arguments), std::move(views), std::make_shared<AppSceneFactory>());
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
    // Ticks until a frame recorded after this call has been painted.
    bool frameAfterNow(RootWindow& window) { return test::paintedFrameAfterNow(viewer(window), *clock); }
    // The viewer's picture of a frame recorded after this call (a null image when none comes).
    QImage pictureAfterNow(RootWindow& window) {
        EXPECT_TRUE(frameAfterNow(window));
        return viewer(window).grab().toImage();
    }
    // The viewer's pixel of a sketch point while the sketch camera is where it starts.
    static QPointF pixelOf(CADViewerWidget& view, double x, double y) {
        const double scale = view.height() / 100.0;
        return {view.width() / 2.0 + x * scale, view.height() / 2.0 - y * scale};
    }
    // The part view behind the window's viewer.
    static std::shared_ptr<VulkanDocumentScene> partView(RootWindow& window) {
        const auto document =
            std::dynamic_pointer_cast<DocumentSceneAdapter>(window.hub()->sceneSwitching().documentScene());
        return document ? document->scene() : nullptr;
    }
    // The viewer's pixel of a point of the model as the part view's camera shows it.
    static QPointF pixelOf(const VulkanDocumentScene& view, Vec3f point) {
        const OrbitCamera& camera = view.orbitCamera();
        const Vec4f clip = camera.getProjectionMatrix() * (camera.getViewMatrix() * Vec4f{point.x, point.y, point.z, 1});
        return {(clip.x / clip.w + 1) / 2 * view.viewWidth(), (clip.y / clip.w + 1) / 2 * view.viewHeight()};
    }
    void click(RootWindow& window, double x, double y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        click(window, pixelOf(viewer(window), x, y), modifiers);
    }
    void click(RootWindow& window, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        CADViewerWidget& view = viewer(window);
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
        const std::shared_ptr<EditorHub> hub = window.hub();
        EXPECT_TRUE(frameAfterNow(window));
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
        EXPECT_TRUE(frameAfterNow(window));
        const DOdi::PartV1_0 before = *hub->currentPart();

        state.isShowingExtrudeWizard.set(true);
        settle();
        auto* panel = window.findChild<FeatureWizardView*>(QStringLiteral("wizard.extrude"));
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return before;
        EXPECT_TRUE(frameAfterNow(window));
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
        const std::shared_ptr<EditorHub> hub = window.hub();
        const auto document =
            std::dynamic_pointer_cast<DocumentSceneAdapter>(hub->sceneSwitching().documentScene());
        return document && test::pumpUntil([&] {
            clock->tick();
            return !hub->sceneSwitching().isSceneProcessing() &&
                   (document->scene()->meshEntityId().has_value() || window.state().errorMessage.get());
        });
    }

    // Draws frames until the picture's pixel at `at` has changed from `from` (or the wait ends), for
    // a change that reaches the viewer with a background refresh; the last picture.
    QImage pictureOnceChanged(RootWindow& window, QPointF at, QColor from) {
        QImage picture;
        test::pumpUntil([&] {
            clock->tick();
            picture = viewer(window).grab().toImage();
            return distance(picture.pixelColor(at.toPoint()), from) > 12;
        }, std::chrono::seconds(60));
        return picture;
    }
    static int distance(const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }
    // Closes the window once the part view's refresh has ended.
    void closeWindow(RootWindow& window) {
        const std::shared_ptr<VulkanDocumentScene> view = partView(window);
        const auto task = view ? view->refreshTask() : std::nullopt;
        window.close();
        settle();
        if (task) task->wait();
    }

    ManualFrameClock* clock = nullptr;
};

TEST_F(WizardUserTest, ARingIsExtrudedFromClicksInTheViewer) {
    RootWindow& window = openRealWindow();
    const std::shared_ptr<EditorHub> hub = window.hub();
    const DOdi::PartV1_0 before = previewRing(window);
    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();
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
    const auto document =
        std::dynamic_pointer_cast<DocumentSceneAdapter>(hub->sceneSwitching().documentScene());
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(partViewSettled(window));
    EXPECT_FALSE(window.state().errorMessage.get().has_value());
    document->applyCameraState({{0, 0, 2.5f}, 120, {0, 0, 0, 1}});
    const QPointF ringPoint = pixelOf(viewer(window), 15, 0);
    // The preview's mesh is in the renderer scene once the refresh has ended; a frame recorded after
    // the camera moved shows it.
    const QImage picture = pictureAfterNow(window);
    save(picture, "extrude-preview.png");
    const QColor corner = picture.pixelColor(5, 5);
    const QColor hole = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    const QColor ring = picture.pixelColor(ringPoint.toPoint());
    EXPECT_LT(distance(hole, corner), 12) << "hole " << hole.name().toStdString() << " corner " << corner.name().toStdString();
    EXPECT_GT(distance(ring, corner), 40) << "ring " << ring.name().toStdString();

    window.findChild<QPushButton*>(QStringLiteral("wizard.extrude.done"))->click();
    settle();
    EXPECT_EQ(window.findChild<FeatureWizardView*>(QStringLiteral("wizard.extrude")), nullptr);
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(),
              steps);  // the preview's checkpoint, taken at Next
    hub->undoCheckpoints().undo();
    EXPECT_EQ(hub->currentPart()->features, before.features);
    EXPECT_EQ(hub->currentPart()->cache.featureProfiles, before.cache.featureProfiles);
    closeWindow(window);
}

// A height of 0 builds nothing: the part view's error reaches the window's banner, and Escape
// takes the preview back.
TEST_F(WizardUserTest, AHeightOfZeroShowsTheErrorAndEscapeTakesItBack) {
    RootWindow& window = openRealWindow();
    const std::shared_ptr<EditorHub> hub = window.hub();
    const DOdi::PartV1_0 before = previewRing(window);
    ASSERT_TRUE(partViewSettled(window));
    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();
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
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps - 1);
    closeWindow(window);
}

// Exports from the toolbar that fail: the window's banner shows the writer's text for a target
// below a regular file and for a write cut short by the size limit over an old STL, which stays
// whole; a part that does not evaluate shows the evaluation's text and leaves no file.
TEST_F(WizardUserTest, FailedExportsShowTheirTextInTheBanner) {
    RootWindow& window = openRealWindow();
    const std::shared_ptr<EditorHub> hub = window.hub();
    CADContentView& content = *static_cast<CADContentView*>(window.content());
    hub->documentSessions().setCurrentPart(DOdi::Primitives::cylinder(5, 10));
    ASSERT_TRUE(partViewSettled(window));
    // The session's auto-save of the new part is written before any export below.
    test::pumpUntil([] { return false; }, std::chrono::milliseconds(600));
    // Export at the quality given, to the target given: the text the banner shows, none on success.
    const auto exportTo = [&](const fs::path& target, ContinuousSlider::SliderAction quality) -> std::optional<std::string> {
        window.state().errorMessage.set(std::nullopt);
        content.controller().state().exportSuccessPath.set(std::nullopt);
        dialogs->answers.push_back(target);
        window.findChild<QAction*>(QStringLiteral("toolbar.export"))->trigger();
        settle();
        auto* panel = window.findChild<ExportWizardView*>(QStringLiteral("wizard.export"));
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return std::nullopt;
        panel->findChild<ContinuousSlider*>(QStringLiteral("wizard.export.qualitySlider"))->triggerAction(quality);
        panel->findChild<QPushButton*>(QStringLiteral("wizard.export.export"))->click();
        EXPECT_TRUE(wait([&] {
            return window.state().errorMessage.get().has_value() || content.controller().state().exportSuccessPath.get().has_value();
        }));
        settle();
        EXPECT_EQ(window.findChild<ExportWizardView*>(QStringLiteral("wizard.export")), nullptr);
        const std::optional<std::string> message = window.state().errorMessage.get();
        const QWidget* banner = content.findChild<QWidget*>(QStringLiteral("content.errorBanner"));
        EXPECT_EQ(banner->isVisible(), message.has_value());
        if (message) {
            EXPECT_EQ(content.findChild<QLabel*>(QStringLiteral("content.errorMessage"))->text().toStdString(), *message);
        }
        return message;
    };
    const std::string writeFailure = "Failed to write file: ";

    const fs::path old = folder / "old.stl";
    ASSERT_EQ(exportTo(old, QAbstractSlider::SliderToMinimum), std::nullopt);
    const Bytes oldBytes = filestest::readBytes(old);

    filestest::writeBytes(folder / "plain", Bytes{1, 2, 3});
    EXPECT_EQ(exportTo(folder / "plain" / "out.stl", QAbstractSlider::SliderNoAction),
              writeFailure + std::error_code(ENOTDIR, std::generic_category()).message());
    EXPECT_EQ(filestest::readBytes(folder / "plain"), (Bytes{1, 2, 3}));

    {
        const wizardtest::FileSizeLimit limit(oldBytes.size() + 100);
        EXPECT_EQ(exportTo(old, QAbstractSlider::SliderToMaximum),
                  writeFailure + std::error_code(EFBIG, std::generic_category()).message());
    }
    EXPECT_EQ(filestest::readBytes(old), oldBytes);

    DOdi::PartV1_0 broken = *hub->currentPart();
    broken.cache = DOdi::DocCache{};  // its extrude has no profiles to build from
    hub->documentSessions().setCurrentPart(broken);
    ASSERT_TRUE(partViewSettled(window));
    const std::optional<std::string> failed = exportTo(folder / "broken.stl", QAbstractSlider::SliderNoAction);
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->starts_with(writeFailure));
    EXPECT_EQ(consoleLines("[ExportWizardView] Export failed: ").back(), "[ExportWizardView] Export failed: " + *failed);
    EXPECT_FALSE(fs::exists(folder / "broken.stl"));
    closeWindow(window);
}

// Titanium picked after two other materials: its name and density under the swatch, and the part
// drawn in its warmer colour at once; Cancel puts the properties, the history and the picture back.
TEST_F(WizardUserTest, TitaniumIsDrawnInItsColourAndCancelPutsItBack) {
    RootWindow& window = openRealWindow();
    const std::shared_ptr<EditorHub> hub = window.hub();
    hub->documentSessions().setCurrentPart(DOdi::Primitives::cylinder(5, 10));
    ASSERT_TRUE(partViewSettled(window));
    hub->sceneSwitching().documentScene()->applyCameraState({{0, 0, 5}, 40, {0, 0, 0, 1}});
    const QPointF top = pixelOf(*partView(window), {0, 0, 10});
    const QImage aluminium = pictureAfterNow(window);
    save(aluminium, "properties-aluminium.png");
    const QColor before = aluminium.pixelColor(top.toPoint());
    const DOdi::PartProperties properties = hub->currentPart()->properties;
    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();

    window.controller().showPartProperties(hub->currentPart()->id());
    settle();
    auto* panel = window.findChild<PartPropertiesWizardView*>(QStringLiteral("wizard.partProperties"));
    ASSERT_NE(panel, nullptr);
    auto* picker = panel->findChild<QComboBox*>(QStringLiteral("wizard.partProperties.materialPicker"));
    for (const char* id : {"metal.copper.polished", "plastic.abs.black", "metal.titanium.brushed"}) {
        const int row = picker->findText(QString::fromStdString(MaterialDatabase::material(id).displayName()));
        ASSERT_GE(row, 0);
        picker->setCurrentIndex(row);
        Q_EMIT picker->activated(row);
        EXPECT_EQ(hub->currentPart()->properties.materialId, id);
    }
    EXPECT_TRUE(wizardtest::shownTexts(*panel).contains(QStringLiteral("Titanium (Brushed)")));
    EXPECT_TRUE(wizardtest::shownTexts(*panel).contains(QStringLiteral("Density: 4507 kg/m\u00b3")));
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps + 1);
    const QImage titanium = pictureOnceChanged(window, top, before);
    save(titanium, "properties-titanium.png");
    const QColor drawn = titanium.pixelColor(top.toPoint());
    // A metal reflects its surroundings in its own colour, and under the same light titanium's is
    // darker than aluminium's and, channel by channel, falls least in red and most in blue (red
    // 0.542 of 0.913, green 0.497 of 0.922, blue 0.449 of 0.925).
    const double red = static_cast<double>(drawn.red()) / before.red();
    const double green = static_cast<double>(drawn.green()) / before.green();
    const double blue = static_cast<double>(drawn.blue()) / before.blue();
    EXPECT_LT(red, 0.9) << before.name().toStdString() << " to " << drawn.name().toStdString();
    EXPECT_GT(red, green) << before.name().toStdString() << " to " << drawn.name().toStdString();
    EXPECT_GT(green, blue) << before.name().toStdString() << " to " << drawn.name().toStdString();

    panel->findChild<QPushButton*>(QStringLiteral("wizard.partProperties.cancel"))->click();
    settle();
    EXPECT_EQ(window.findChild<PartPropertiesWizardView*>(QStringLiteral("wizard.partProperties")), nullptr);
    EXPECT_EQ(hub->currentPart()->properties, properties);
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps);
    const QImage back = pictureOnceChanged(window, top, drawn);
    EXPECT_LE(distance(back.pixelColor(top.toPoint()), before), 6);
    closeWindow(window);
}

// The wheel-axle assembly seen from above: Add Mate from the toolbar, a click on the wheel's top
// and one on the axle's, each face tinted in its slot's colour and named in the panel; Create makes
// one mate as one undo step, and the two tops lie in one plane.
TEST_F(WizardUserTest, AMateIsMadeFromFacesClickedInTheViewer) {
    RootWindow& window = openRealWindow({"--ui-testing", "--assembly-wheel-axle"});
    const std::shared_ptr<EditorHub> hub = window.hub();
    ASSERT_TRUE(wait([&] { return hub->currentAssembly().has_value(); }));
    const std::shared_ptr<VulkanDocumentScene> view = partView(window);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::pumpUntil([&] {
        clock->tick();
        return view->assemblyEntityIds().size() == 2 && !hub->sceneSwitching().isSceneProcessing();
    }));
    hub->sceneSwitching().documentScene()->applyCameraState({{7.5f, 0, 10}, 90, {0, 0, 0, 1}});
    const DOdi::Assembly assembly = *hub->currentAssembly();
    const DOdi::AssemblyEntry& axle = assembly.entries[0];
    const DOdi::AssemblyEntry& wheel = assembly.entries[1];
    const QPointF wheelTop = pixelOf(*view, {15, 0, 3});
    const QPointF axleTop = pixelOf(*view, {0, 0, 20});
    EXPECT_EQ(view->hitTestAssemblyParts(static_cast<float>(wheelTop.x()), static_cast<float>(wheelTop.y())), wheel.id());
    EXPECT_EQ(view->hitTestAssemblyParts(static_cast<float>(axleTop.x()), static_cast<float>(axleTop.y())), axle.id());
    const QImage plain = pictureAfterNow(window);
    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();

    window.findChild<QAction*>(QStringLiteral("toolbar.addMate"))->trigger();
    settle();
    auto* panel = window.findChild<MateCreationView*>(QStringLiteral("mate.panel"));
    ASSERT_NE(panel, nullptr);
    click(window, wheelTop);
    click(window, axleTop);
    const QStringList texts = wizardtest::shownTexts(*panel);
    EXPECT_TRUE(texts.contains(QStringLiteral("Wheel \u2014 Cylinder 2 \u2014 Top"))) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Axle \u2014 Cylinder 1 \u2014 Top"))) << texts.join(", ").toStdString();
    const QImage picked = pictureOnceChanged(window, wheelTop, plain.pixelColor(wheelTop.toPoint()));
    save(picked, "mate-picks.png");
    const QColor a = picked.pixelColor(wheelTop.toPoint());
    const QColor b = picked.pixelColor(axleTop.toPoint());
    EXPECT_GT(a.blue(), a.red() + 40) << "slot A " << a.name().toStdString();
    EXPECT_GT(b.red(), b.blue() + 60) << "slot B " << b.name().toStdString();

    auto* create = panel->findChild<QPushButton*>(QStringLiteral("mate.create"));
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(create->isEnabled());
    create->click();
    settle();
    EXPECT_EQ(window.findChild<MateCreationView*>(QStringLiteral("mate.panel")), nullptr);
    const DOdi::Assembly mated = *hub->currentAssembly();
    ASSERT_EQ(mated.mates.size(), 1u);
    EXPECT_EQ(mated.mates[0].kind, DOdi::MateKind::coincident);
    EXPECT_EQ(mated.mates[0].referenceA.entryId, wheel.id());
    ASSERT_TRUE(mated.mates[0].referenceB.has_value());
    EXPECT_EQ(mated.mates[0].referenceB->entryId, axle.id());
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps + 1);
    EXPECT_NEAR(wizardtest::planeGap(mated, mated.mates[0].referenceA, *mated.mates[0].referenceB), 0, 1e-9);
    closeWindow(window);
}

}  // namespace
}  // namespace zintrel
