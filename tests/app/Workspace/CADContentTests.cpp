// A document window's content as a user meets it, in real windows with the viewer on lavapipe and
// the hub's scenes recorded: keys in the viewer, tools against the feature panels and the cursor,
// the constraint value field (its text, placement, focus and commit), the task panels' frames, the
// values published for the menus, the part-properties session, and input arriving before the
// scenes exist or after the content went.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <limits>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <QToolButton>

#include "ShellTestSupport.hpp"
#include "Support/HubTestSupport.hpp"
#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"
#include "ZintrelCore/Files/FileLock.hpp"
#include "app/Scenes/AppSceneFactory.hpp"
#include "app/Workspace/CADContentView.hpp"
#include "app/Workspace/ConstraintValueInputOverlay.hpp"
#include "app/Workspace/Logic/WorkspaceLayout.hpp"
#include "app/Workspace/WizardOverlay.hpp"
#include "app/Workspace/WorkspaceViews.hpp"

namespace zintrel {
namespace {

using namespace shelltest;
using Panel = CADContentView::Panel;

class CADContentTest : public ShellFixture {
protected:
    // A shown window of the workspace's views; its viewer is ready and its scenes set up.
    std::vector<ManualFrameClock*> clocks;

    RootWindow& openContent(std::vector<std::string> arguments = {}, CADViewerWidget::Options options = {},
                            std::shared_ptr<SceneFactory> sceneFactory = nullptr) {
        start(std::move(arguments), workspaceViews(options), std::move(sceneFactory));
        windows->onWindowMade = [this](RootWindow& made) {
            made.resize(1200, 800);
            if (CADViewerWidget* viewer = contentOf(made).viewer()) {
                auto clock = std::make_unique<ManualFrameClock>();
                clocks.push_back(clock.get());
                viewer->setFrameClock(std::move(clock));
            }
        };
        RootWindow& window = openWindow();
        settle();
        return window;
    }
    static CADContentView& contentOf(RootWindow& window) { return *static_cast<CADContentView*>(window.content()); }
    static CADContentController& controllerOf(RootWindow& window) { return contentOf(window).controller(); }
    // Shows a square sketch of the window's part in the sketch scene.
    static DOdi::Sketch viewSketch(RootWindow& window) {
        const DOdi::Sketch sketch = hubtest::square("Square");
        window.hub()->documentSessions().modifyCurrentPart(
            [&](DOdi::PartV1_0& part) { part.features.push_back(sketch); });
        window.hub()->documentSessions().setSelectedFeatureID(sketch.id());
        return sketch;
    }
    void expectOrbitingDrawsTheCoarseMeshesAndTheFrameAtRestAsBefore(RootWindow& window, ManualFrameClock& clock,
                                                                     float farther, const std::string& name);
    void closeAndSettle(RootWindow& window);
    std::vector<std::string> calls(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : scenes->log->calls) {
            if (call.starts_with(prefix)) found.push_back(call);
        }
        return found;
    }
};

TEST_F(CADContentTest, TheViewerIsReadyWithTheHubsScenesSetUpOnce) {
    RootWindow& window = openContent();
    CADContentView& content = contentOf(window);
    ASSERT_NE(content.viewer(), nullptr);
    EXPECT_EQ(content.viewer()->objectName(), QString("content.cadViewer"));
    EXPECT_TRUE(content.viewer()->isRendering());
    EXPECT_EQ(calls("factory.").size(), 2U);  // one document scene, one sketch scene
    EXPECT_NE(window.hub()->sceneSwitching().documentScene(), nullptr);
    // The menus' editing values, the context menu and the value request are installed.
    EXPECT_TRUE(window.controller().focusedValues()->resetCameraAction);
    EXPECT_TRUE(window.hub()->sceneSwitching().onShowSketchContextMenu());
    EXPECT_TRUE(window.hub()->sceneSwitching().onRequestConstraintValueInput());
    EXPECT_EQ(calls("document.showWireframe"), std::vector<std::string>{"document.showWireframe = false"});
    // The window's own toolbar items show their symbols.
    EXPECT_FALSE(window.chatToggle()->icon().isNull());
    EXPECT_FALSE(window.autoAcceptToggle()->icon().isNull());
}

TEST_F(CADContentTest, EscapeClosesTheMateThenTheExtrudePanelThenReachesTheScene) {
    RootWindow& window = openContent();
    CADContentView& content = contentOf(window);
    RootWindowState& state = window.state();
    state.isShowingMateCreation.set(true);
    state.isShowingExtrudeWizard.set(true);
    state.isShowingExportWizard.set(true);
    settle();
    ASSERT_NE(content.panel(Panel::mateCreation), nullptr);
    ASSERT_NE(content.panel(Panel::extrude), nullptr);
    scenes->log->take();
    QWidget& viewer = *content.viewer();
    QTest::keyClick(&viewer, Qt::Key_Escape);
    EXPECT_FALSE(state.isShowingMateCreation.get());
    EXPECT_TRUE(state.isShowingExtrudeWizard.get());
    QTest::keyClick(&viewer, Qt::Key_Escape);
    EXPECT_FALSE(state.isShowingExtrudeWizard.get());
    EXPECT_TRUE(calls("document.handleInput").empty());
    QTest::keyClick(&viewer, Qt::Key_Escape);
    EXPECT_TRUE(state.isShowingExportWizard.get());  // Escape never closes the export panel
    EXPECT_EQ(calls("document.handleInput"), std::vector<std::string>{"document.handleInput(keyDown(escape))"});
    settle();
    EXPECT_EQ(content.panel(Panel::mateCreation), nullptr);
    EXPECT_EQ(content.panel(Panel::extrude), nullptr);
    EXPECT_NE(content.panel(Panel::exportPart), nullptr);

    // With a sketch viewed the keys go to the sketch scene, modifiers dropped; "r" refreshes the
    // document scene even then.
    viewSketch(window);
    scenes->log->take();
    QTest::keyClick(&viewer, Qt::Key_Backspace, Qt::ShiftModifier);
    QTest::keyClick(&viewer, Qt::Key_Delete);
    QTest::keyClick(&viewer, Qt::Key_Return);
    QTest::keyClick(&viewer, Qt::Key_A);  // not the viewer's
    QTest::keyClick(&viewer, Qt::Key_R);
    EXPECT_EQ(scenes->log->take(),
              (std::vector<std::string>{"sketch.handleInput(keyDown(backspace))", "sketch.handleInput(keyDown(delete))",
                                        "sketch.handleInput(keyDown(enter))", "document.refresh()"}));
    EXPECT_EQ(consoleLines("🔄 [Debug]"), std::vector<std::string>{std::string(CADContentController::debugRefreshLine)});
}

TEST_F(CADContentTest, ADrawingToolClosesTheFeaturePanelsAndSetsTheCrosshair) {
    RootWindow& window = openContent();
    RootWindowState& state = window.state();
    CADViewerWidget& viewer = *contentOf(window).viewer();
    EXPECT_EQ(viewer.cursor().shape(), Qt::ArrowCursor);
    state.isShowingExtrudeWizard.set(true);
    state.isShowingRevolveWizard.set(true);
    state.currentToolMode.set(SketchEditorMode::drawLine());
    EXPECT_FALSE(state.isShowingExtrudeWizard.get());
    EXPECT_FALSE(state.isShowingRevolveWizard.get());
    EXPECT_EQ(window.hub()->sceneSwitching().currentEditorMode(), SketchEditorMode::drawLine());
    EXPECT_EQ(viewer.cursor().shape(), Qt::CrossCursor);

    state.isShowingExtrudeWizard.set(true);
    state.currentToolMode.set(SketchEditorMode::select());
    EXPECT_TRUE(state.isShowingExtrudeWizard.get());
    EXPECT_EQ(viewer.cursor().shape(), Qt::ArrowCursor);
    // The editor changing its tool by itself reaches the window's tool.
    window.hub()->sceneSwitching().setCurrentEditorMode(SketchEditorMode::drawCircle());
    EXPECT_EQ(state.currentToolMode.get(), SketchEditorMode::drawCircle());
    // Closing a feature panel forgets the feature it edited.
    state.editingFeature.set(DOdi::Feature(hubtest::extrusion("E", UUID::random())));
    state.isEditingFeature.set(true);
    state.isShowingRevolveWizard.set(true);
    state.isShowingRevolveWizard.set(false);
    EXPECT_EQ(state.editingFeature.get(), std::nullopt);
    EXPECT_FALSE(state.isEditingFeature.get());
}

TEST_F(CADContentTest, TheDisplaySwitchesReachTheDocumentScene) {
    RootWindow& window = openContent();
    scenes->log->take();
    window.controller().focusedValues()->showWireframe.set(true);
    window.state().showUVPreview.set(true);
    EXPECT_EQ(scenes->log->take(),
              (std::vector<std::string>{"document.showWireframe = true", "document.debugUVPreview = true"}));
}

TEST_F(CADContentTest, AConstraintRequestShowsTheValueWithItsUnitWhateverTheLocale) {
    RootWindow& window = openContent();
    CADContentController& content = controllerOf(window);
    const auto textFor = [&](DOdi::UnitKind kind) {
        window.hub()->sceneSwitching().onRequestConstraintValueInput()(3, 12.5, kind, false, 40, 50);
        return content.state().constraintValueText.get();
    };
    const char* const locales[] = {"C", "de_DE.UTF-8"};
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        const std::string before = std::setlocale(LC_NUMERIC, nullptr);
        std::setlocale(LC_NUMERIC, locale);
        window.hub()->windowDocuments().newDocument(DocumentType::part);
        EXPECT_EQ(textFor(DOdi::UnitKind::length), "12.50mm");
        window.hub()->documentSessions().modifyCurrentPart(
            [](DOdi::PartV1_0& part) { part.unitSystem = DOdi::UnitSystem::ips; });
        EXPECT_EQ(textFor(DOdi::UnitKind::length), "12.50in");
        EXPECT_EQ(textFor(DOdi::UnitKind::angle), "12.50deg");
        window.hub()->documentSessions().setPrimarySession(nullptr);  // no part: millimetres
        EXPECT_EQ(textFor(DOdi::UnitKind::length), "12.50mm");
        std::setlocale(LC_NUMERIC, before.c_str());
    }
    EXPECT_TRUE(content.state().isEditingConstraintValue.get());
    EXPECT_EQ(content.state().editingConstraintIndex.get(), 3);
    EXPECT_EQ(content.state().constraintValuePosition.get(), (ViewPoint{40, 50}));
}

TEST_F(CADContentTest, OnlyATextThatParsesIsCommitted) {
    RootWindow& window = openContent();
    CADContentController& content = controllerOf(window);
    viewSketch(window);
    window.hub()->undoCheckpoints().modifyUndoManager([](DocumentUndoManager& undo) { undo.clear(); });
    const std::string hundredKilobytes(100'000, '7');
    for (const std::string& text : {std::string("abc"), std::string(""), std::string("1e999"), std::string("nan"),
                                    hundredKilobytes}) {
        SCOPED_TRACE(text.substr(0, 10));
        content.requestConstraintValue(2, 10, DOdi::UnitKind::length, false, 100, 100);
        content.state().constraintValueText.set(text);
        content.commitConstraintValue();
        EXPECT_FALSE(content.state().isEditingConstraintValue.get());
    }
    EXPECT_TRUE(calls("sketch.commitConstraintValue").empty());
    EXPECT_FALSE(window.hub()->undoCheckpoints().undoManager().canUndo());
    // A unit of its own is converted to the part's: an inch in a millimetre part.
    content.requestConstraintValue(2, 10, DOdi::UnitKind::length, false, 100, 100);
    content.state().constraintValueText.set("1 in");
    content.commitConstraintValue();
    EXPECT_EQ(calls("sketch.commitConstraintValue"), std::vector<std::string>{"sketch.commitConstraintValue(2, 25.400000)"});
}

TEST_F(CADContentTest, TheValueFieldSelectsItsTextCommitsOnReturnAndClosesOnEscape) {
    RootWindow& window = openContent();
    CADContentView& content = contentOf(window);
    CADContentController& controller = content.controller();
    viewSketch(window);
    window.state().currentToolMode.set(SketchEditorMode::drawLine());
    controller.requestConstraintValue(1, 10, DOdi::UnitKind::length, false, 500, 300);
    settle();
    ConstraintValueInputOverlay* overlay = content.constraintValueInput();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->width(), 140);
    EXPECT_FALSE(overlay->flipButton()->isVisible());
    QLineEdit& field = *overlay->field();
    EXPECT_EQ(field.objectName(), QString("content.constraintValueField"));
    EXPECT_EQ(field.text(), QString("10.00mm"));
    ASSERT_TRUE(wait([&] { return field.selectedText() == field.text(); }));
    // Typing replaces the selected value; Return commits it.
    QTest::keyClicks(&field, "25");
    EXPECT_EQ(controller.state().constraintValueText.get(), "25");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(calls("sketch.commitConstraintValue"), std::vector<std::string>{"sketch.commitConstraintValue(1, 25.000000)"});
    settle();
    EXPECT_EQ(content.constraintValueInput(), nullptr);

    // A flippable one: the flip button flips and the field stays; Escape closes the field only.
    controller.requestConstraintValue(4, 90, DOdi::UnitKind::angle, true, 500, 300);
    settle();
    overlay = content.constraintValueInput();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->width(), 166);
    ASSERT_TRUE(overlay->flipButton()->isVisible());
    overlay->flipButton()->click();
    EXPECT_EQ(calls("sketch.flipConstraint"), std::vector<std::string>{"sketch.flipConstraint(4)"});
    EXPECT_TRUE(controller.state().isEditingConstraintValue.get());
    scenes->log->take();
    QTest::keyClick(overlay->field(), Qt::Key_Escape);
    EXPECT_FALSE(controller.state().isEditingConstraintValue.get());
    EXPECT_EQ(window.state().currentToolMode.get(), SketchEditorMode::drawLine());
    EXPECT_TRUE(calls("sketch.handleInput").empty());
    settle();
    EXPECT_EQ(content.constraintValueInput(), nullptr);
}

TEST(ConstraintValueBar, IsPlacedAboveThePointAndKeptInsideTheArea) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct {
        ViewPoint position;
        bool flippable;
        ViewPoint centre;
    } cases[] = {
        {{500, 300}, false, {500, 278}}, {{10, 300}, false, {84, 278}},   {{1190, 20}, true, {1101, 18}},
        {{500, 795}, false, {500, 773}}, {{500, 900}, false, {500, 782}}, {{nan, nan}, true, {99, 18}},
        {{infinity, -infinity}, false, {84, 18}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position.x) + ", " + std::to_string(c.position.y));
        EXPECT_EQ(ConstraintValueBar::centre(c.position, c.flippable, 1200, 800), c.centre);
    }
    // In an area too small the right and bottom bounds win.
    EXPECT_EQ(ConstraintValueBar::centre({50, 50}, false, 100, 30), (ViewPoint{16, 12}));
    EXPECT_EQ(ConstraintValueBar::width(true), 166);
    EXPECT_EQ(ConstraintValueBar::width(false), 140);
}

TEST_F(CADContentTest, APanelsFrameIsItsOwnRectangleAndLeavesTheRestToTheViewer) {
    RootWindow& window = openContent();
    CADContentView& content = contentOf(window);
    const auto frameFor = [&](int contentHeight) {
        auto* panel = new QWidget;
        panel->setMinimumHeight(contentHeight);
        auto* overlay = new WizardOverlay(panel, &content);
        overlay->show();
        const QRect geometry = overlay->geometry();
        delete overlay;
        return geometry;
    };
    EXPECT_EQ(frameFor(120), QRect(12, 12, 280, 300));
    EXPECT_EQ(frameFor(450), QRect(12, 12, 280, 450));
    EXPECT_EQ(frameFor(900), QRect(12, 12, 280, 600));
    for (const double height : {120.0, 900.0, std::nan("")}) {
        const WizardPanelFrameRect frame = WizardPanelFrameRect::forContent(height);
        EXPECT_GE(frame.height, 300);
        EXPECT_LE(frame.height, 600);
    }

    // A left press in the viewer takes the focus there; an open panel takes it for itself. A
    // point 20 to the panel's right is the viewer's.
    QApplication::setActiveWindow(&window);
    test::sendMouse(*content.viewer(), QEvent::MouseButtonPress, QPointF(400, 300), Qt::LeftButton, Qt::LeftButton);
    test::sendMouse(*content.viewer(), QEvent::MouseButtonRelease, QPointF(400, 300), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(content.controller().state().isContentFocused.get());
    EXPECT_TRUE(content.viewer()->hasFocus());
    window.state().isShowingExportWizard.set(true);
    settle();
    WizardOverlay* overlay = content.panel(Panel::exportPart);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->panel()->hasFocus());
    EXPECT_FALSE(overlay->panel()->testAttribute(Qt::WA_MacShowFocusRect));
    EXPECT_EQ(overlay->geometry().topLeft(), QPoint(12, 12));
    EXPECT_EQ(overlay->width(), 280);
    EXPECT_EQ(content.childAt(overlay->geometry().right() + 20, 100), content.viewer());
    EXPECT_EQ(content.childAt(100, 100)->window(), window.window());
    EXPECT_TRUE(overlay->isAncestorOf(content.childAt(100, 100)) || content.childAt(100, 100) == overlay);
    // The stand-in's Cancel closes it as a panel does.
    auto* cancel = overlay->findChild<QAbstractButton*>("wizard.export.cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(window.state().isShowingExportWizard.get());
    settle();
    EXPECT_EQ(content.panel(Panel::exportPart), nullptr);
}

TEST_F(CADContentTest, TheMenusValuesActOnTheScenesAndTheirFlagsAreReadWhenAsked) {
    RootWindow& window = openContent();
    const FocusedValues& values = *window.controller().focusedValues();
    // A part, no sketch: nothing to copy, paste or delete; Reset Camera works.
    EXPECT_FALSE(values.canCopy());
    EXPECT_FALSE(values.canPaste());
    EXPECT_FALSE(values.canDeleteSelection());
    scenes->log->take();
    values.resetCameraAction();
    values.focusOnSelectionAction();
    values.copySelectionAction();
    values.deleteSelectionAction();
    values.exitToolAction();
    EXPECT_EQ(scenes->log->take(), (std::vector<std::string>{"document.resetCamera()", "document.focusOnSelection()"}));

    // A sketch with two segments selected: Copy, Cut and Delete act; Paste follows the clipboard
    // the moment it is asked.
    viewSketch(window);
    const auto sketch = scenes->sketchScene();
    sketch->copyable = true;
    sketch->anySelected = true;
    sketch->selected.set({SketchSelection::endpoint(DOdi::EndpointRef{0, DOdi::EndpointRef::Endpoint::start})});
    EXPECT_TRUE(values.canCopy());
    EXPECT_TRUE(values.canDeleteSelection());
    EXPECT_FALSE(values.canPaste());
    scenes->log->take();
    values.copySelectionAction();
    sketch->clipboard = true;
    EXPECT_TRUE(values.canPaste());
    values.cutSelectionAction();
    values.deleteSelectionAction();
    values.pasteAction();
    values.pasteGeometryOnlyAction();
    values.exitToolAction();
    values.resetCameraAction();
    const std::vector<std::string> expected{"sketch.copySelection()", "sketch.cutSelection()", "sketch.deleteSelection()",
                                            "sketch.pasteClipboard()", "sketch.pasteClipboardGeometryOnly()",
                                            "sketch.exitTool()", "sketch.resetCamera()"};
    std::vector<std::string> acted;
    for (const std::string& call : scenes->log->take()) {
        if (call.find("()") != std::string::npos) acted.push_back(call);
    }
    EXPECT_EQ(acted, expected);
}

TEST_F(CADContentTest, APartPropertiesSessionIsOneUndoStepAndCancelPutsTheOldPropertiesBack) {
    RootWindow& window = openContent();
    CADContentController& content = controllerOf(window);
    EditorHub& hub = *window.hub();
    hub.undoCheckpoints().modifyUndoManager([](DocumentUndoManager& undo) { undo.clear(); });
    const DOdi::PartProperties before = hub.currentPart()->properties;
    window.controller().showPartProperties(hub.currentPart()->id());
    settle();
    ASSERT_NE(contentOf(window).panel(Panel::partProperties), nullptr);
    const auto tinted = [](float red) {
        return DOdi::PartProperties{std::string(MaterialDatabase::defaultMaterialId), Vec4f{red, 0, 0, 0.5F}};
    };
    scenes->log->take();
    for (const float red : {0.2F, 0.4F, 0.6F}) content.applyPartProperties(tinted(red));
    EXPECT_EQ(hub.currentPart()->properties, tinted(0.6F));
    EXPECT_EQ(calls("document.refreshMaterial()").size(), 3U);
    EXPECT_EQ(hub.undoCheckpoints().undoManager().undoStack().size(), 1U);
    content.cancelPartProperties();
    EXPECT_EQ(hub.currentPart()->properties, before);
    EXPECT_FALSE(window.state().isShowingPartProperties.get());
    EXPECT_FALSE(hub.undoCheckpoints().undoManager().canUndo());  // the session's step is taken back

    // A step of another edit over the session's: Cancel writes the properties of before instead,
    // and both steps stay.
    window.controller().showPartProperties(hub.currentPart()->id());
    content.applyPartProperties(tinted(0.7F));
    hub.pushUndoCheckpoint();
    content.cancelPartProperties();
    EXPECT_EQ(hub.currentPart()->properties, before);
    EXPECT_EQ(hub.undoCheckpoints().undoManager().undoStack().size(), 2U);

    // Done keeps the edits as one undo step.
    hub.undoCheckpoints().modifyUndoManager([](DocumentUndoManager& undo) { undo.clear(); });
    window.controller().showPartProperties(hub.currentPart()->id());
    content.applyPartProperties(tinted(0.3F));
    content.applyPartProperties(tinted(0.9F));
    content.partPropertiesDone();
    EXPECT_FALSE(window.state().isShowingPartProperties.get());
    EXPECT_EQ(hub.currentPart()->properties, tinted(0.9F));
    EXPECT_EQ(hub.undoCheckpoints().undoManager().undoStack().size(), 1U);
    hub.undoCheckpoints().undo();
    EXPECT_EQ(hub.currentPart()->properties, before);

    // Without a current part (an assembly, nothing selected) edits change nothing, take no undo
    // step, and Cancel still closes.
    hub.windowDocuments().newDocument(DocumentType::assembly);
    hub.undoCheckpoints().modifyUndoManager([](DocumentUndoManager& undo) { undo.clear(); });
    window.controller().showPartProperties(UUID::random());
    content.applyPartProperties(tinted(0.5F));
    EXPECT_FALSE(hub.undoCheckpoints().undoManager().canUndo());
    content.cancelPartProperties();
    EXPECT_FALSE(window.state().isShowingPartProperties.get());
}

TEST_F(CADContentTest, ACreatedFeatureIsRevealedAndAViewedSketchLeftForThePart) {
    RootWindow& window = openContent();
    const DOdi::Sketch sketch = viewSketch(window);
    const DOdi::Feature extrude(hubtest::extrusion("Extrude 1", sketch.id()));
    controllerOf(window).handleFeatureCreated(extrude);
    EXPECT_EQ(window.hub()->documentSessions().newlyCreatedFeatureID(), extrude.id());
    EXPECT_EQ(window.hub()->documentSessions().selectedFeatureID(), std::nullopt);
}

TEST_F(CADContentTest, AFacePickedForANewSketchEndsThePickingAndOneAfterThePanelClosedChangesNothing) {
    RootWindow& window = openContent();
    CADContentController& content = controllerOf(window);
    const auto document = scenes->documentScene();
    window.state().isShowingSketchCreationWizard.set(true);
    content.enableFaceSelectionMode();
    ASSERT_TRUE(document->faceSelection);
    ASSERT_TRUE(document->onPlanarFaceClicked);
    document->onPlanarFaceClicked(DOdi::SketchPlane::xz);
    EXPECT_EQ(content.state().pickedFacePlane.get(), DOdi::SketchPlane::xz);
    EXPECT_FALSE(document->faceSelection);

    content.enableFaceSelectionMode();
    EXPECT_EQ(content.state().pickedFacePlane.get(), std::nullopt);
    const auto pick = document->onPlanarFaceClicked;
    scenes->log->take();
    window.state().isShowingSketchCreationWizard.set(false);
    EXPECT_FALSE(document->faceSelection);
    EXPECT_EQ(calls("document.clearFaceSelection()").size(), 1U);
    pick(DOdi::SketchPlane::yz);
    EXPECT_EQ(content.state().pickedFacePlane.get(), std::nullopt);
}

TEST_F(CADContentTest, WithoutAViewerNothingActsAndTheAreaSaysWhy) {
    // The native surface needs an X11 display, which the offscreen platform is not.
    RootWindow& window = openContent({}, {true});
    CADContentView& content = contentOf(window);
    CADContentController& controller = content.controller();
    EXPECT_EQ(window.hub()->sceneSwitching().documentScene(), nullptr);
    const QLabel* failure = content.findChild<QLabel*>("content.viewerFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_TRUE(failure->text().startsWith("Failed to initialize Vulkan: ")) << failure->text().toStdString();
    // Keys, switches, picks and commits before the scenes exist do nothing.
    EXPECT_TRUE(controller.handleKey(KeyCode::escape));
    controller.debugRefresh();
    controller.switchToDocumentViewForPreview();
    controller.switchToSketchViewForSelection();
    controller.enableFaceSelectionMode();
    window.state().showWireframe.set(true);
    controller.requestConstraintValue(0, 1, DOdi::UnitKind::length, false, 10, 10);
    controller.commitConstraintValue();
    controller.flipConstraint();
    EXPECT_TRUE(scenes->log->calls.empty());
    // The window works all the same.
    window.state().errorMessage.set(std::string("Device lost"));
    settle();
    const QLabel* banner = content.findChild<QLabel*>("content.errorMessage");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->text(), QString("Device lost"));
    EXPECT_TRUE(banner->isVisible());
}

TEST_F(CADContentTest, AfterTheContentWentItsCallbacksDoNothing) {
    RootWindow& window = openContent();
    CADContentController& controller = controllerOf(window);
    viewSketch(window);
    controller.close();
    EXPECT_FALSE(window.hub()->sceneSwitching().onRequestConstraintValueInput());
    EXPECT_FALSE(window.hub()->sceneSwitching().onShowSketchContextMenu());
    scenes->log->take();
    controller.handleKey(KeyCode::delete_);
    controller.requestConstraintValue(0, 1, DOdi::UnitKind::length, false, 10, 10);
    controller.commitConstraintValue();
    window.state().currentToolMode.set(SketchEditorMode::drawLine());
    EXPECT_TRUE(scenes->log->calls.empty());
    EXPECT_FALSE(controller.state().isEditingConstraintValue.get());
    EXPECT_EQ(window.hub()->sceneSwitching().currentEditorMode(), SketchEditorMode::select());
}

TEST_F(CADContentTest, TheNoticesFollowTheHubAndTheExport) {
    RootWindow& window = openContent();
    CADContentView& content = contentOf(window);
    CADContentController& controller = content.controller();
    const auto shown = [&](const char* name) {
        const QWidget* notice = content.findChild<QWidget*>(name);
        return notice != nullptr && notice->isVisible();
    };
    scenes->documentScene()->processing.set(true);  // a rebuild started in the scene
    window.state().errorMessage.set(std::string("Something failed"));
    controller.exportStarted();
    settle();
    EXPECT_TRUE(shown("content.rebuildingNotice"));
    EXPECT_TRUE(shown("content.errorBanner"));
    EXPECT_TRUE(shown("content.exportProgress"));
    const QWidget* error = content.findChild<QWidget*>("content.errorBanner");
    EXPECT_EQ(error->geometry().top(), 16);
    EXPECT_LE(std::abs(error->geometry().center().x() - content.width() / 2), 1);

    controller.exportCompleted("/tmp/part.stl");
    scenes->documentScene()->processing.set(false);
    content.findChild<QToolButton*>("content.errorDismiss")->click();
    settle();
    EXPECT_FALSE(shown("content.rebuildingNotice"));
    EXPECT_FALSE(shown("content.exportProgress"));
    EXPECT_FALSE(shown("content.errorBanner"));
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
    ASSERT_TRUE(shown("content.exportSuccess"));
    EXPECT_EQ(content.findChild<QLabel*>("content.exportSuccessPath")->text(), QString("Saved to /tmp/part.stl"));
    // A new export hides the old success at once; a failure becomes the error banner.
    controller.exportStarted();
    EXPECT_EQ(controller.state().exportSuccessPath.get(), std::nullopt);
    controller.exportFailed("Disk full");
    EXPECT_FALSE(controller.state().isExporting.get());
    EXPECT_EQ(window.state().errorMessage.get(), std::optional<std::string>("Disk full"));
}

// The success notice speaks of the document as it was exported: it goes at the next edit (an undo
// step taken, undone or redone), as at its close button or the next export, and stays while nothing
// is edited. Before, it stayed up through later edits and a revolve.
TEST_F(CADContentTest, TheExportSuccessGoesAtTheNextEdit) {
    RootWindow& window = openContent();
    CADContentView& content = contentOf(window);
    CADContentController& controller = content.controller();
    EditorHub& hub = *window.hub();
    const auto success = [&] {
        settle();
        const QWidget* notice = content.findChild<QWidget*>("content.exportSuccess");
        return notice != nullptr && notice->isVisible();
    };
    const auto exported = [&] {
        controller.exportStarted();
        controller.exportCompleted("/tmp/part.stl");
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        bool stays;
    };
    const Case cases[] = {
        {"nothing happens", [] {}, true},
        {"the camera is reset", [&] { hub.performEditAction(EditAction::resetCamera()); }, true},
        {"the part is renamed",
         [&] {
             hub.pushUndoCheckpoint();
             hub.documentSessions().modifyCurrentPart([](DOdi::PartV1_0& part) { part.name = "Renamed"; });
             hub.markModified();
         },
         false},
        {"the rename is undone", [&] { hub.undoCheckpoints().undo(); }, false},
        {"the rename is redone", [&] { hub.undoCheckpoints().redo(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exported();
        ASSERT_TRUE(success());
        c.act();
        EXPECT_EQ(success(), c.stays);
    }
}

// With a sketch open on a part that has a body, the sketch view's frames run and the part view's do
// not. The rebuilding notice still ends once the part is rebuilt, after each edit made in the sketch,
// and is not brought back by keys pressed in the sketch.
TEST_F(CADContentTest, TheRebuildingNoticeEndsWhileASketchIsOpen) {
    RootWindow& window = openContent({"--test-simple-bool"}, {}, std::make_shared<AppSceneFactory>());
    CADContentView& content = contentOf(window);
    EditorHub& hub = *window.hub();
    const auto document =
        std::dynamic_pointer_cast<DocumentSceneAdapter>(hub.sceneSwitching().documentScene());
    const auto sketch = std::dynamic_pointer_cast<SketchSceneAdapter>(hub.sceneSwitching().sketchScene());
    ASSERT_TRUE(document && sketch);
    const auto noticeShown = [&] {
        const QWidget* notice = content.findChild<QWidget*>("content.rebuildingNotice");
        return notice != nullptr && notice->isVisible();
    };
    // Frames of whichever scene is shown until the notice is gone (long enough for a loaded machine).
    const auto noticeEnds = [&] {
        return test::pumpUntil(
            [&] {
                clocks.back()->tick();
                return !noticeShown() && !hub.sceneSwitching().isSceneProcessing();
            },
            std::chrono::seconds(120));
    };
    ASSERT_TRUE(noticeEnds());
    ASSERT_NE(document->scene()->cachedMesh(), nullptr);

    const DOdi::Sketch square = viewSketch(window);  // a new feature: the part is rebuilt
    EXPECT_EQ(contentOf(window).viewer()->controller().appScene(), sketch->scene());
    EXPECT_TRUE(hub.sceneSwitching().isSceneProcessing());
    settle();
    EXPECT_TRUE(noticeShown());
    EXPECT_TRUE(noticeEnds());
    EXPECT_EQ(contentOf(window).viewer()->controller().appScene(), sketch->scene());

    // An edit of the open sketch rebuilds the part again; Escape in the sketch changes nothing of it.
    hub.documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
        for (DOdi::Feature& feature : part.features) {
            if (feature.id() == square.id()) feature = hubtest::square("Square", square.id(), 20);
        }
    });
    EXPECT_TRUE(hub.sceneSwitching().isSceneProcessing());
    QTest::keyClick(content.viewer(), Qt::Key_Escape);
    EXPECT_TRUE(noticeEnds());
    ASSERT_TRUE(hub.currentlyViewingSketch());
    const auto task = document->scene()->refreshTask();
    window.close();
    settle();
    if (task) task->wait();
}

// The success notice spans the view and shows the path on one line when it fits (on two at most
// when it does not), below its title and inside its box.
TEST_F(CADContentTest, TheSuccessNoticeShowsItsPathWholeBelowItsTitle) {
    RootWindow& window = openContent();
    CADContentView& content = contentOf(window);
    const QWidget* notice = content.findChild<QWidget*>("content.exportSuccess");
    const QLabel* path = content.findChild<QLabel*>("content.exportSuccessPath");
    QLabel* title = nullptr;
    for (QLabel* label : notice->findChildren<QLabel*>()) {
        if (label->text() == "Export Successful") title = label;
    }
    ASSERT_NE(title, nullptr);
    const int line = path->fontMetrics().lineSpacing();
    for (const std::string& file : {std::string("/tmp/zintrel-files-MW2ZNk/documents/plate.stl"),
                                    "/tmp/" + std::string(40, 'a') + "/" + std::string(60, 'b') + "/" +
                                        std::string(60, 'c') + "/part.stl"}) {
        SCOPED_TRACE(file);
        content.controller().exportCompleted(file);
        settle();
        ASSERT_TRUE(notice->isVisible());
        const bool fits = path->fontMetrics().horizontalAdvance(path->text()) <= path->width();
        if (file.size() < 60) { EXPECT_TRUE(fits) << path->width(); }
        // Tall enough for its text, two lines at most; nothing overlaps or leaves the box.
        EXPECT_GE(path->height(), std::min(path->heightForWidth(path->width()), 2 * line)) << path->height();
        EXPECT_LE(path->height(), 2 * line + 2);
        EXPECT_LE(title->geometry().bottom(), path->geometry().top());
        EXPECT_TRUE(QRect(QPoint(0, 0), notice->size()).contains(path->geometry())) << path->geometry().bottom();
    }
}

// The mate panel picks its faces in the view: a new mate from nothing and for a coincident mate, an
// edited one for its own kind with what it has; picks fill the two references until the panel
// closes, and one arriving after that changes nothing.
TEST_F(CADContentTest, TheMatePanelPicksItsFacesInTheView) {
    RootWindow& window = openContent({"--ui-testing", "--assembly-wheel-axle"});
    CADContentController& content = controllerOf(window);
    EditorHub& hub = *window.hub();
    const auto document = scenes->documentScene();
    const DOdi::Assembly assembly = *hub.currentAssembly();
    const DOdi::GeometricReference axle(assembly.entries.at(0).id(), UUID::random(), DOdi::FaceSelector::extrudeTop());
    const DOdi::GeometricReference wheel(assembly.entries.at(1).id(), UUID::random(), DOdi::FaceSelector::extrudeBottom());
    content.state().mateReferenceA.set(wheel);
    scenes->log->take();
    window.controller().focusedValues()->addMateAction();
    EXPECT_EQ(content.state().mateReferenceA.get(), std::nullopt);
    EXPECT_EQ(scenes->log->take(), (std::vector<std::string>{"document.startSurfacePicking(coincident)",
                                                             "document.setOnSurfacePicked(handler)"}));
    document->pickSurface(axle);
    document->pickSurface(wheel);
    EXPECT_EQ(content.state().mateReferenceA.get(), axle);
    EXPECT_EQ(content.state().mateReferenceB.get(), wheel);
    window.state().isShowingMateCreation.set(false);
    EXPECT_EQ(scenes->log->take(),
              (std::vector<std::string>{"document.stopSurfacePicking()", "document.setOnSurfacePicked(none)"}));

    // An angle mate opened for editing: picked for its kind, the references kept; closing forgets
    // which mate was edited.
    const DOdi::AssemblyMate angle(UUID::random(), DOdi::MateKind::angle, axle, wheel, 0.5, false);
    DOdi::DocumentV1_0 withMate = *hub.currentDocument();
    std::get<DOdi::Assembly>(withMate.content).mates.push_back(angle);
    hub.documentSessions().setCurrentDocument(std::move(withMate));
    scenes->log->take();
    window.controller().showMateCreation(angle.id());
    EXPECT_EQ(content.state().mateReferenceA.get(), axle);
    EXPECT_EQ(calls("document.startSurfacePicking"), std::vector<std::string>{"document.startSurfacePicking(angle)"});
    const auto pick = document->onSurfacePicked;
    window.state().isShowingMateCreation.set(false);
    EXPECT_EQ(window.state().editingMateId.get(), std::nullopt);
    pick(wheel, DocumentSceneControl::SurfacePickingSlot::referenceA);
    EXPECT_EQ(content.state().mateReferenceA.get(), axle);
}

// A dimension's value typed into the field is solved into the sketch, as one undo step: the real
// sketch scene asks for the value as a double click on the dimension does.
TEST_F(CADContentTest, ATypedDimensionIsSolvedIntoTheSketch) {
    RootWindow& window = openContent({}, {}, std::make_shared<AppSceneFactory>());
    EditorHub& hub = *window.hub();
    const DOdi::Sketch bar(UUID::random(), "Bar", DOdi::SketchPlane::xy, {DOdi::ProfileSegment::line({0, 0}, {10, 0})},
                           {DOdi::SketchConstraint::lineLength(0, 10)}, {}, {});
    hub.documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) { part.features.push_back(bar); });
    hub.documentSessions().setSelectedFeatureID(bar.id());
    hub.undoCheckpoints().modifyUndoManager([](DocumentUndoManager& undo) { undo.clear(); });
    const auto sketch = std::dynamic_pointer_cast<SketchSceneAdapter>(hub.sceneSwitching().sketchScene());
    ASSERT_NE(sketch, nullptr);
    ASSERT_NE(sketch->editor(), nullptr);
    EXPECT_EQ(contentOf(window).viewer()->controller().appScene(), sketch->scene());
    ASSERT_TRUE(sketch->scene()->onRequestConstraintValueInput);
    sketch->scene()->onRequestConstraintValueInput(0, 10, DOdi::UnitKind::length, false, 300, 200);
    settle();
    ConstraintValueInputOverlay* overlay = contentOf(window).constraintValueInput();
    ASSERT_NE(overlay, nullptr);
    QLineEdit& field = *overlay->field();
    EXPECT_EQ(field.text(), QString("10.00mm"));
    ASSERT_TRUE(wait([&] { return field.selectedText() == field.text(); }));
    QTest::keyClicks(&field, "25");
    QTest::keyClick(&field, Qt::Key_Return);
    const std::optional<DOdi::Sketch> solved = hub.currentlyViewingSketch();
    ASSERT_TRUE(solved);
    EXPECT_EQ(solved->constraints().at(0).value, 25);
    const DOdi::ProfileSegment& line = solved->segments().at(0);
    EXPECT_NEAR(std::hypot(line.end().x - line.start().x, line.end().y - line.start().y), 25, 1e-6);
    EXPECT_TRUE(hub.undoCheckpoints().undoManager().canUndo());
    EXPECT_FALSE(contentOf(window).controller().state().isEditingConstraintValue.get());
}

// A dimension refused its value, as a user gives it at the window's default size: the top side of a
// dimensioned rectangle selected, Line Length from the menu, 45 typed over the 40 it measured. The
// notice shows once, in the sketch view at its top left and within it, not again in the window's
// banner; and the refused dimension does not stay behind at 40, where it over-constrained the
// sketch (painted red): the sketch is the one from before. Before, the banner lay over the view's
// own copy, cut after its first words, and the dimension stayed.
TEST_F(CADContentTest, ARefusedDimensionIsToldOnceAndLeavesNothingBehind) {
    RootWindow& window = openContent({}, {}, std::make_shared<AppSceneFactory>());
    EditorHub& hub = *window.hub();
    using DOdi::EndpointRef;
    using DOdi::SketchConstraint;
    std::vector<SketchConstraint> constraints;
    for (std::int64_t k = 0; k < 4; ++k)
        constraints.push_back(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % 4)));
    for (const SketchConstraint& c :
         {SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin), SketchConstraint::horizontal(0),
          SketchConstraint::vertical(1), SketchConstraint::horizontal(2), SketchConstraint::vertical(3),
          SketchConstraint::lineLength(0, 40), SketchConstraint::lineLength(1, 30)})
        constraints.push_back(c);
    const DOdi::Sketch rectangle(UUID::random(), "Plate", DOdi::SketchPlane::xy,
                                 {DOdi::ProfileSegment::line({0, 0}, {40, 0}), DOdi::ProfileSegment::line({40, 0}, {40, 30}),
                                  DOdi::ProfileSegment::line({40, 30}, {0, 30}), DOdi::ProfileSegment::line({0, 30}, {0, 0})},
                                 constraints, {}, {});
    hub.documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) { part.features.push_back(rectangle); });
    hub.documentSessions().setSelectedFeatureID(rectangle.id());
    const auto sketch = std::dynamic_pointer_cast<SketchSceneAdapter>(hub.sceneSwitching().sketchScene());
    ASSERT_NE(sketch, nullptr);
    ASSERT_NE(sketch->editor(), nullptr);
    CADViewerWidget& viewer = *contentOf(window).viewer();
    ASSERT_TRUE(test::paintedFrameAfterNow(viewer, *clocks.back()));
    const std::optional<DOdi::Sketch> before = hub.currentlyViewingSketch();
    ASSERT_TRUE(before);
    const auto statuses = sketch->editor()->cachedSegmentStatuses;

    sketch->editor()->selection = {SketchSelection::segment(2)};
    sketch->scene()->applyConstraintFromMenu("lineLength", Vec2f{400, 300});
    settle();
    ConstraintValueInputOverlay* overlay = contentOf(window).constraintValueInput();
    ASSERT_NE(overlay, nullptr);
    QLineEdit& field = *overlay->field();
    ASSERT_TRUE(wait([&] { return field.selectedText() == field.text(); }));
    QTest::keyClicks(&field, "45");
    QTest::keyClick(&field, Qt::Key_Return);
    settle();

    EXPECT_EQ(hub.currentlyViewingSketch(), before);
    EXPECT_EQ(sketch->editor()->cachedSegmentStatuses, statuses);
    ASSERT_TRUE(sketch->scene()->solveNotice().has_value());
    const std::string& notice = sketch->scene()->solveNotice()->message;
    EXPECT_NE(notice.find("The sketch is unchanged."), std::string::npos) << notice;
    EXPECT_FALSE(window.state().errorMessage.get().has_value());
    EXPECT_FALSE(contentOf(window).findChild<QWidget*>("content.errorBanner")->isVisible());

    ASSERT_TRUE(test::paintedFrameAfterNow(viewer, *clocks.back()));
    const QImage picture = viewer.grab().toImage();
    if (const char* screenshots = std::getenv("ZINTREL_SCREENSHOTS")) {
        EXPECT_TRUE(picture.save(QDir(screenshots).filePath("content-refused-dimension.png")));
    }
    // The notice's ink: the over-constrained red, at the view's top left, and none at its right edge.
    const auto redIn = [&](QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                count += c.red() > 180 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
            }
        return count;
    };
    EXPECT_GT(redIn(QRect(0, 0, picture.width() / 2, picture.height() / 8)), 200);
    EXPECT_EQ(redIn(QRect(picture.width() - 6, 0, 6, picture.height() / 8)), 0);
}

// The feature panel's two switches go around the hub, and a viewer that refuses a scene is only
// reported, with the line of the switch that failed.
TEST_F(CADContentTest, TheTwoSwitchesOfAFeaturePanelAndSceneSwitchesThatFail) {
    RootWindow& window = openContent({}, {}, std::make_shared<AppSceneFactory>());
    EditorHub& hub = *window.hub();
    CADContentController& content = controllerOf(window);
    const CADViewerController& viewer = contentOf(window).viewer()->controller();
    const auto document =
        std::dynamic_pointer_cast<DocumentSceneAdapter>(hub.sceneSwitching().documentScene());
    const auto sketch = std::dynamic_pointer_cast<SketchSceneAdapter>(hub.sceneSwitching().sketchScene());
    ASSERT_TRUE(document && sketch);
    EXPECT_EQ(viewer.appScene(), document->scene());
    content.switchToSketchViewForSelection();  // no sketch viewed: nothing
    EXPECT_EQ(viewer.appScene(), document->scene());

    viewSketch(window);
    EXPECT_EQ(viewer.appScene(), sketch->scene());
    const double refreshed = document->scene()->lastRefreshTime();
    content.switchToDocumentViewForPreview();
    EXPECT_EQ(viewer.appScene(), document->scene());
    EXPECT_GT(document->scene()->lastRefreshTime(), refreshed);  // refreshed before it shows
    EXPECT_TRUE(hub.currentlyViewingSketch());  // the hub's own choice stays
    content.switchToSketchViewForSelection();
    EXPECT_EQ(viewer.appScene(), sketch->scene());
    EXPECT_EQ(consoleLines("🔄 Switched"), (std::vector<std::string>{"🔄 Switched to DocumentScene for preview",
                                                                      "🔄 Switched back to SketchScene for selection"}));

    // A set-scene function that fails: each attempt prints its line and changes nothing else.
    content.sceneFunctionReady([](std::shared_ptr<Scene>) { throw std::runtime_error("device lost"); });
    EXPECT_EQ(consoleLines("[CADContentView] Failed"),
              std::vector<std::string>{"[CADContentView] Failed to attach initial scene: device lost"});
    hub.documentSessions().setSelectedFeatureID(std::nullopt);
    content.switchToDocumentViewForPreview();
    hub.documentSessions().setSelectedFeatureID(hub.currentPart()->features.back().id());
    content.switchToSketchViewForSelection();
    EXPECT_EQ(consoleLines("[CADContentView] Failed"),
              (std::vector<std::string>{"[CADContentView] Failed to attach initial scene: device lost",
                                        "[CADContentView] Failed to switch scene: device lost",
                                        "[CADContentView] Failed to switch to document scene for preview: device lost",
                                        "[CADContentView] Failed to switch scene: device lost",
                                        "[CADContentView] Failed to switch to sketch scene: device lost"}));
    EXPECT_EQ(consoleLines("🔄 Switched").size(), 2U);
}

// Twenty windows with their viewers opened and closed one after another leave no hub, session or
// content behind (and nothing for the leak checker).
TEST_F(CADContentTest, OpeningAndClosingTwentyWindowsWithTheirViewersLeavesNothingBehind) {
    openContent();
    closeAll();
    std::vector<std::weak_ptr<EditorHub>> hubs;
    std::vector<std::weak_ptr<OpenFileSession>> sessions;
    std::vector<std::weak_ptr<CADContentController>> contents;
    for (int i = 0; i < 20; ++i) {
        RootWindow& window = openWindow();
        ASSERT_TRUE(contentOf(window).viewer()->isRendering());
        hubs.push_back(window.hub());
        sessions.push_back(window.hub()->documentSessions().primarySession());
        contents.push_back(contentOf(window).sharedController());
        window.close();
        settle();
    }
    closeAll();
    EXPECT_TRUE(openWindows().empty());
    EXPECT_TRUE(process->activeHubs().empty());
    for (const auto& hub : hubs) EXPECT_TRUE(hub.expired());
    for (const auto& session : sessions) EXPECT_TRUE(session.expired());
    for (const auto& content : contents) EXPECT_TRUE(content.expired());
}

// A window at rest draws nothing. With nothing happening (the pointer away) the clock ticks on but
// no frame is recorded or painted, for a part with a body, an empty part, an empty assembly and a
// sketch under edit; a turn of the wheel is drawn at the very next tick (a free slot waiting), and
// the view rests again after it. Every tick drew a frame before: the empty part 59 a second at 71%
// of a core.
TEST_F(CADContentTest, AViewAtRestDrawsNothingAndAChangeAtTheNextTick) {
    std::vector<std::pair<const char*, RootWindow*>> views;
    views.emplace_back("a part with a body", &openContent({"--test-simple-bool"}, {}, std::make_shared<AppSceneFactory>()));
    views.emplace_back("an empty part", &openWindow());
    process->setPendingNewDocumentType(DocumentType::assembly);
    views.emplace_back("an empty assembly", &openWindow());
    RootWindow& sketchWindow = openWindow();
    viewSketch(sketchWindow);
    views.emplace_back("a sketch", &sketchWindow);
    ASSERT_EQ(clocks.size(), views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(views[i].first);
        RootWindow& window = *views[i].second;
        CADViewerWidget& viewer = *contentOf(window).viewer();
        ManualFrameClock& clock = *clocks[i];
        const auto document =
            std::dynamic_pointer_cast<DocumentSceneAdapter>(window.hub()->sceneSwitching().documentScene());
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(wait([&] {
            clock.tick();
            const auto task = document->scene()->refreshTask();
            return !window.hub()->sceneSwitching().isSceneProcessing() && (!task || task->isFinished());
        }));
        clock.tick();  // what the refresh left in its slot
        settle();
        ASSERT_TRUE(test::paintedFrameAfterNow(viewer, clock));
        const VulkanScene& scene = *viewer.scene();
        const int64_t recorded = scene.currentFrame(), painted = viewer.paintedFrames();
        for (int tick = 0; tick < 30; ++tick) {
            clock.tick();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(scene.currentFrame(), recorded);
        EXPECT_EQ(viewer.paintedFrames(), painted);

        QWheelEvent wheel(QPointF(300, 300), viewer.mapToGlobal(QPointF(300, 300)), QPoint(0, 40), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&viewer, &wheel);
        clock.tick();
        EXPECT_EQ(scene.currentFrame(), recorded + 1);
        ASSERT_TRUE(test::paintedFrameAfterNow(viewer, clock));
        const int64_t afterTheChange = scene.currentFrame();
        for (int tick = 0; tick < 10; ++tick) clock.tick();
        EXPECT_EQ(scene.currentFrame(), afterTheChange);
    }
    for (const auto& [name, window] : views) {
        const auto document =
            std::dynamic_pointer_cast<DocumentSceneAdapter>(window->hub()->sceneSwitching().documentScene());
        const auto task = document ? document->scene()->refreshTask() : std::nullopt;
        window->close();
        settle();
        if (task) task->wait();
    }
}

// Orbiting a document with curved faces, as a user drags: the frame drawn while the camera moves
// shows each part's coarse mesh at one sample a pixel, the frame once the camera rests its mesh at
// four. At rest the window shows what it showed before moving frames existed (the same frame drawn
// without the coarse meshes, pixel for pixel); moving, the parts cover the same pixels up to their
// silhouettes' antialiasing: within two pixels of the silhouette at rest, and no more of them than
// it has. The camera is `farther` times as far as where the view is fitted, so that the coarse
// meshes' deviation (a tenth of a unit) covers at most a pixel. ZINTREL_SCREENSHOTS names a folder
// to keep the pictures in, named after `name`.
void CADContentTest::expectOrbitingDrawsTheCoarseMeshesAndTheFrameAtRestAsBefore(RootWindow& window,
                                                                                 ManualFrameClock& clock, float farther,
                                                                                 const std::string& name) {
    CADViewerWidget& viewer = *contentOf(window).viewer();
    const auto document =
        std::dynamic_pointer_cast<DocumentSceneAdapter>(window.hub()->sceneSwitching().documentScene());
    ASSERT_NE(document, nullptr);
    const std::shared_ptr<VulkanDocumentScene> scene = document->scene();
    const bool assembly = window.hub()->currentAssembly().has_value();
    ASSERT_TRUE(wait([&] {
        clock.tick();
        const auto task = scene->refreshTask();
        const bool taken = scene->pendingPartUpdates()->withLock(
            [](const std::vector<PerPartMeshUpdate>& list) { return list.empty(); });
        return (assembly ? !scene->assemblyEntityIds().empty()
                         : scene->currentDisplayedQuality() == TriangulationQuality::standard) &&
               taken && !window.hub()->sceneSwitching().isSceneProcessing() && (!task || task->isFinished()) &&
               !scene->heldPassesRunning();
    }));
    clock.tick();  // what the refresh left in its slot, and the coarse passes held until the parts showed
    const std::shared_ptr<VulkanScene> renderer = viewer.scene();
    ASSERT_TRUE(renderer);
    std::vector<EntityId> parts;
    if (assembly) {
        for (const auto& [key, entity] : scene->assemblyEntityIds()) parts.push_back(entity);
    } else if (scene->meshEntityId()) {
        parts.push_back(*scene->meshEntityId());
    }
    ASSERT_FALSE(parts.empty());
    for (const EntityId& part : parts) ASSERT_TRUE(renderer->meshEntity(part)->standIn);
    window.hub()->performEditAction(EditAction::resetCamera());
    settle();
    scene->resetCamera(scene->orbitCamera().target, scene->orbitCamera().distance * farther);
    ASSERT_TRUE(test::paintedFrameAfterNow(viewer, clock));

    // A drag to the right and up: one tick draws it moving.
    QPointF at(600, 400);
    test::sendMouse(viewer, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    for (int step = 0; step < 5; ++step) {
        at += QPointF(8, -3);
        test::sendMouse(viewer, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    test::sendMouse(viewer, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    const int64_t before = renderer->currentFrame();
    clock.tick();
    ASSERT_EQ(renderer->currentFrame(), before + 1);
    ASSERT_TRUE(wait([&] { return viewer.lastPaintedSerial() >= renderer->currentFrame(); }));
    const QImage moving = viewer.grab().toImage();
    EXPECT_TRUE(renderer->hasChangesToDraw()) << "the frame at rest is owed";
    // The frame at rest, once the camera stayed put.
    ASSERT_TRUE(test::paintedFrameAfterNow(viewer, clock));
    EXPECT_EQ(renderer->currentFrame(), before + 2);
    const QImage resting = viewer.grab().toImage();
    // The same view drawn without the coarse meshes.
    for (const EntityId& part : parts) renderer->setMeshEntityStandIn(part, nullptr, 0);
    renderer->requestFrame();
    ASSERT_TRUE(test::paintedFrameAfterNow(viewer, clock));
    const QImage unchanged = viewer.grab().toImage();
    if (const char* screenshots = std::getenv("ZINTREL_SCREENSHOTS")) {
        EXPECT_TRUE(moving.save(QDir(screenshots).filePath(QString::fromStdString(name + "-moving.png"))));
        EXPECT_TRUE(resting.save(QDir(screenshots).filePath(QString::fromStdString(name + "-resting.png"))));
        EXPECT_TRUE(unchanged.save(QDir(screenshots).filePath(QString::fromStdString(name + "-unchanged.png"))));
    }
    ASSERT_EQ(resting.size(), unchanged.size());
    ASSERT_EQ(moving.size(), unchanged.size());
    EXPECT_TRUE(resting == unchanged) << "the picture at rest changed";
    const QRgb ground = unchanged.pixel(2, 2);
    const auto covered = [&](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.pixel(x, y) != ground;
    };
    int coveredPixels = 0, silhouette = 0, otherCoverage = 0, farFromTheSilhouette = 0;
    for (int y = 0; y < unchanged.height(); ++y) {
        for (int x = 0; x < unchanged.width(); ++x) {
            const bool there = covered(moving, x, y);
            coveredPixels += covered(unchanged, x, y) ? 1 : 0;
            silhouette +=
                covered(unchanged, x, y) && (!covered(unchanged, x + 1, y) || !covered(unchanged, x - 1, y) ||
                                             !covered(unchanged, x, y + 1) || !covered(unchanged, x, y - 1))
                    ? 1
                    : 0;
            if (there == covered(unchanged, x, y)) continue;
            ++otherCoverage;
            bool nearby = false;
            for (int dy = -2; dy <= 2 && !nearby; ++dy) {
                for (int dx = -2; dx <= 2 && !nearby; ++dx) nearby = covered(unchanged, x + dx, y + dy) == there;
            }
            farFromTheSilhouette += nearby ? 0 : 1;
        }
    }
    EXPECT_GT(coveredPixels, unchanged.width() * unchanged.height() / 400);
    EXPECT_EQ(farFromTheSilhouette, 0);
    EXPECT_LE(otherCoverage, silhouette) << otherCoverage << " pixels covered otherwise";
}

// Closes the window and waits for what its scene still runs.
void CADContentTest::closeAndSettle(RootWindow& window) {
    const auto document =
        std::dynamic_pointer_cast<DocumentSceneAdapter>(window.hub()->sceneSwitching().documentScene());
    const auto task = document ? document->scene()->refreshTask() : std::nullopt;
    window.close();
    settle();
    if (task) task->wait();
}

TEST_F(CADContentTest, OrbitingDrawsTheCoarseMeshAndTheFrameAtRestThePartAsBefore) {
    RootWindow& window = openContent({"--test-simple-bool"}, {}, std::make_shared<AppSceneFactory>());
    // Six times as far: where the part (about 11 across) is fitted, a tenth of a unit is more than a
    // pixel, and the coarse mesh is not drawn.
    expectOrbitingDrawsTheCoarseMeshesAndTheFrameAtRestAsBefore(window, *clocks.back(), 6, "orbit");
    closeAndSettle(window);
}

// A part saved and opened again: its stored meshes are shown as they are, nothing evaluated, and its
// stored shape is tessellated coarsely for the moving camera, as a part just made is.
TEST_F(CADContentTest, OrbitingAReopenedPartDrawsTheCoarseMeshOfItsStoredShape) {
    RootWindow& made = openContent({"--test-simple-bool"}, {}, std::make_shared<AppSceneFactory>());
    ASSERT_TRUE(wait([&] {
        clocks.back()->tick();
        const std::optional<DOdi::PartV1_0> part = made.hub()->currentPart();
        return part && part->cache.holdsGeometryFor(part->computeFeatureHash()) && part->cache.cachedMesh;
    }));
    const std::filesystem::path file = folder.path() / "simple-bool.zpart";
    bool saved = false;
    made.hub()->windowDocuments().saveDocument(file, [&](std::exception_ptr error) {
        EXPECT_EQ(error, nullptr);
        saved = true;
    });
    ASSERT_TRUE(wait([&] { return saved; }));
    closeAndSettle(made);
    log.clear();
    process->setPendingOpenURL(file);
    RootWindow& reopened = openWindow();
    ASSERT_TRUE(waitForLoad(reopened));
    expectOrbitingDrawsTheCoarseMeshesAndTheFrameAtRestAsBefore(reopened, *clocks.back(), 6, "orbit-reopened");
    EXPECT_FALSE(consoleLines("[CACHE] HIT (standard)").empty());
    EXPECT_TRUE(consoleLines("[CACHE] MISS").empty());
    closeAndSettle(reopened);
}

// Each part of an assembly draws its part's coarse mesh under its placement while the camera moves.
TEST_F(CADContentTest, OrbitingAnAssemblyDrawsEachPartsCoarseMesh) {
    RootWindow& window = openContent({"--ui-testing", "--assembly-wheel-axle"}, {}, std::make_shared<AppSceneFactory>());
    // Three times as far: the wheel and the axle are fitted (about 21 across) at 52.5.
    expectOrbitingDrawsTheCoarseMeshesAndTheFrameAtRestAsBefore(window, *clocks.back(), 3, "orbit-assembly");
    closeAndSettle(window);
}

// What a user sees with a part, an open panel, an error and the value field: each drawn over the
// viewer where it belongs, the part still visible around them. ZINTREL_SCREENSHOTS names a folder
// to keep the picture in.
TEST_F(CADContentTest, APanelTheErrorBannerAndTheValueFieldAreDrawnOverThePart) {
    RootWindow& window = openContent({"--test-simple-bool"}, {}, std::make_shared<AppSceneFactory>());
    CADContentView& content = contentOf(window);
    const auto document =
        std::dynamic_pointer_cast<DocumentSceneAdapter>(window.hub()->sceneSwitching().documentScene());
    ASSERT_NE(document, nullptr);
    CADViewerWidget& viewer = *content.viewer();
    ASSERT_TRUE(wait([&] {
        clocks.back()->tick();
        return document->scene()->cachedMesh() != nullptr &&
               !window.hub()->sceneSwitching().isSceneProcessing();
    }));
    window.hub()->performEditAction(EditAction::resetCamera());
    window.state().isShowingExtrudeWizard.set(true);
    window.state().errorMessage.set(std::string("Failed to save: the disk is full"));
    content.controller().requestConstraintValue(0, 10, DOdi::UnitKind::length, true, 700, 420);
    settle();
    ASSERT_TRUE(test::paintedFrameAfterNow(viewer, *clocks.back()));
    const QImage picture = content.grab().toImage();
    if (const char* screenshots = std::getenv("ZINTREL_SCREENSHOTS")) {
        EXPECT_TRUE(picture.save(QDir(screenshots).filePath("content-panel-banner-field.png")));
    }
    const auto shareOf = [&](const QWidget* widget, int floor) {
        return test::brightShare(picture, widget->geometry().adjusted(4, 4, -4, -4), floor);
    };
    const WizardOverlay* panel = content.panel(Panel::extrude);
    ASSERT_NE(panel, nullptr);
    EXPECT_GT(shareOf(panel, 200), 0.8);
    EXPECT_GT(shareOf(content.findChild<QWidget*>("content.errorBanner"), 200), 0.5);
    ASSERT_NE(content.constraintValueInput(), nullptr);
    EXPECT_GT(shareOf(content.constraintValueInput(), 200), 0.4);
    // The part between the panel and the field: lighter than the background.
    const QRect middle(picture.width() * 2 / 5, picture.height() * 2 / 5, picture.width() / 5, picture.height() / 6);
    EXPECT_GT(test::brightShare(picture, middle, 90), 0.2);
    const auto task = document->scene()->refreshTask();
    window.close();
    settle();
    if (task) task->wait();
}

// A document that opens read-only says why over the viewer, whatever the reason: another program
// holds its lock, another window of this one edits it, its lock cannot be written, or it is marked
// read-only. The title and the tree say "Read Only" as ever; the notice goes at its close button
// and when the document turns editable. (Before, the window showed "[Read Only]" and no reason.)
TEST_F(CADContentTest, ADocumentOpenedReadOnlySaysWhyOverTheViewer) {
    struct Case {
        std::string file;
        std::function<void(const fs::path&)> prepare;
        std::string reason;  // the notice's text, or its beginning when `whole` is false
        bool whole = true;
    };
    // An assembly is made by its window: a second window of it follows the first.
    const auto openedInAnotherWindow = [this](const fs::path& file) {
        fs::remove(file);
        FileIOActor().save(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Bracket"), DOdi::Assembly{"Bracket", {}, {}, {}}},
                           file);
        RootWindow& first = openWindow();
        first.openURL(file);
        ASSERT_TRUE(waitForLoad(first));
        ASSERT_FALSE(first.hub()->isReadOnly());
    };
    const std::vector<Case> cases{
        {"locked.zpart",
         [](const fs::path& file) { FileLockManager().acquireLock(file, "ANOTHER-PROCESS", sessiontest::livePeerProcess); },
         "\"locked.zpart\" is being edited in another window of Zintrel."},
        {"shared.zassembly", openedInAnotherWindow, "\"shared.zassembly\" is being edited in another window of Zintrel."},
        {"unlockable.zpart",
         // A folder where the lock file goes: it cannot be written, whoever runs the test.
         [](const fs::path& file) { fs::create_directories(FileLockManager::lockFileURL(file) / "occupied"); },
         "\"unlockable.zpart\" is opened read-only: its lock file cannot be written (", false},
        {"marked.zpart",
         [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
         "\"marked.zpart\" is opened read-only: you do not have permission to change it."},
    };
    openContent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = savedPart(c.file, "Bracket");
        c.prepare(file);
        RootWindow& window = openWindow();
        window.resize(1200, 800);
        window.openURL(file);
        ASSERT_TRUE(waitForLoad(window));
        settle();
        CADContentView& content = contentOf(window);
        ASSERT_TRUE(window.hub()->isReadOnly());
        EXPECT_EQ(window.windowTitle(), QString("Bracket [Read Only] - Zintrel CAD"));
        const QWidget* notice = content.findChild<QWidget*>("content.readOnlyNotice");
        const QLabel* reason = content.findChild<QLabel*>("content.readOnlyReason");
        ASSERT_NE(notice, nullptr);
        ASSERT_NE(reason, nullptr);
        EXPECT_TRUE(notice->isVisible());
        if (c.whole) {
            EXPECT_EQ(reason->text().toStdString(), c.reason);
        } else {
            EXPECT_TRUE(reason->text().startsWith(QString::fromStdString(c.reason))) << reason->text().toStdString();
        }
        // Inside the view, at its top, clear of the error banner.
        EXPECT_TRUE(content.rect().contains(notice->geometry()));
        EXPECT_LT(notice->geometry().top(), content.height() / 4);
        if (c.file == "locked.zpart") {
            window.state().errorMessage.set(std::string("Something failed"));
            settle();
            EXPECT_FALSE(notice->geometry().intersects(content.findChild<QWidget*>("content.errorBanner")->geometry()));
            const QImage picture = window.grab().toImage();
            if (const char* screenshots = std::getenv("ZINTREL_SCREENSHOTS")) {
                EXPECT_TRUE(picture.save(QDir(screenshots).filePath("content-read-only-notice.png")));
            }
            window.state().errorMessage.set(std::nullopt);
            // Editable again: the notice goes with the reason.
            window.hub()->windowDocuments().forceOverrideLock();
            settle();
            EXPECT_FALSE(window.hub()->isReadOnly());
            EXPECT_FALSE(notice->isVisible());
        } else {
            content.findChild<QToolButton*>("content.readOnlyDismiss")->click();
            settle();
            EXPECT_FALSE(notice->isVisible());
            EXPECT_TRUE(window.hub()->isReadOnly());
        }
    }
    closeAll();
}

// A file replaced by another program while the window had edits: the edits go beside it, the
// window follows the newer file and tells where the edits went in a notice; nothing failed, so the
// title does not read as a save error. The notice stays until its close button. (Before, the
// notice was the save error: the title read "[Save Error]" and the tree "Save Error".)
TEST_F(CADContentTest, EditsKeptBesideAReplacedFileAreANoticeNotASaveError) {
    const fs::path file = savedPart("kept.zpart", "Bracket");
    RootWindow& window = openContent();
    window.openURL(file);
    ASSERT_TRUE(waitForLoad(window));
    EditorHub& hub = *window.hub();
    ASSERT_FALSE(hub.isReadOnly());
    ASSERT_TRUE(hub.documentSessions().modifyCurrentPart([](DOdi::PartV1_0& part) { part.name = "Mine"; }));
    hub.markModified();
    // Another program writes the file before the edit's auto-save falls due.
    sessiontest::writePart(file, "Theirs");
    const fs::path copy = folder.path() / "kept (my changes).zpart";
    ASSERT_TRUE(wait([&] { return hub.fileNotice().has_value() && hub.currentPart() && hub.currentPart()->name == "Theirs"; }));
    settle();
    EXPECT_EQ(sessiontest::nameOnDisk(copy), "Mine");
    EXPECT_EQ(sessiontest::nameOnDisk(file), "Theirs");
    EXPECT_EQ(hub.saveStatus(), SaveStatus::saved());
    EXPECT_EQ(window.windowTitle(), QString("Bracket - Zintrel CAD"));
    CADContentView& content = contentOf(window);
    const QWidget* notice = content.findChild<QWidget*>("content.fileNotice");
    const QLabel* message = content.findChild<QLabel*>("content.fileNoticeMessage");
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(message->text().toStdString(),
              "\"kept.zpart\" was changed by another program; your changes were saved as \"kept (my changes).zpart\".");
    EXPECT_FALSE(content.findChild<QWidget*>("content.errorBanner")->isVisible());
    EXPECT_TRUE(content.rect().contains(notice->geometry()));
    const QImage picture = window.grab().toImage();
    if (const char* screenshots = std::getenv("ZINTREL_SCREENSHOTS")) {
        EXPECT_TRUE(picture.save(QDir(screenshots).filePath("content-file-notice.png")));
    }
    content.findChild<QToolButton*>("content.fileNoticeDismiss")->click();
    settle();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(hub.fileNotice(), std::nullopt);
    closeAll();
}

}  // namespace
}  // namespace zintrel
