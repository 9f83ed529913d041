// The panels hosted in real document windows (viewer on lavapipe, the hub's scenes recorded): each
// made when its flag turns true, reaching the content's face picking, scene switches and feature
// reveal, and gone with everything it began when its flag turns false.
#include <gtest/gtest.h>

#include <csignal>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ShellTestSupport.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"

#include "app/Wizards/ExportWizardView.hpp"
#include "app/Wizards/FeatureWizardView.hpp"
#include "app/Wizards/MateCreationView.hpp"
#include "app/Wizards/PartPropertiesWizardView.hpp"
#include "app/Wizards/SketchCreationWizardView.hpp"
#include "app/Wizards/WizardHosting.hpp"
#include "app/Workspace/CADContentView.hpp"
#include "app/Workspace/WizardOverlay.hpp"
#include "app/Workspace/WorkspaceViews.hpp"
#include "WizardTestSupport.hpp"
#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

namespace zintrel {
namespace {

using namespace shelltest;

class WizardHostingTest : public ShellFixture {
protected:
    RootWindow& openContent() {
        start({}, workspaceViews({}, wizardPanels(dialogs)));
        RootWindow& window = openWindow();
        window.resize(1200, 800);
        settle();
        return window;
    }
    template <class T>
    static T* find(RootWindow& window, const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    static DOdi::PartV1_0 part(RootWindow& window) { return *window.hub()->currentPart(); }
    // The ring sketch added to the window's part and selected.
    static void addRingSketch(RootWindow& window) {
        const DOdi::Sketch sketch = wizardtest::ringSketch();
        window.hub()->documentSessions().modifyCurrentPart(
            [&](DOdi::PartV1_0& part) { part.features.push_back(sketch); });
        window.hub()->documentSessions().setSelectedFeatureID(sketch.id());
        settle();
    }
    // The extrude panel opened on the selected sketch, its rectangle picked and Next pressed: the
    // preview is in the part.
    void showExtrudePreview(RootWindow& window) {
        const std::size_t featureCount = part(window).features.size();
        window.state().isShowingExtrudeWizard.set(true);
        settle();
        const auto sketchScene = scenes->sketchScene();
        sketchScene->onRegionSelected(wizardtest::rectangleRegion(), false);
        sketchScene->selectedProfiles = SketchSceneControl::SelectedProfiles{{wizardtest::rectangleRegion().profile()}, {}};
        find<QPushButton>(window, "wizard.extrude.next")->click();
        ASSERT_EQ(part(window).features.size(), featureCount + 1);
    }
    static DOdi::DocumentContent contentIn(const fs::path& file) { return FileIOActor().load(file).document.content; }
    static std::vector<std::string> featureNames(const DOdi::PartV1_0& part) {
        std::vector<std::string> names;
        for (const DOdi::Feature& feature : part.features) names.push_back(feature.name());
        return names;
    }
    // Waits until no window holds the file any more (its last write done).
    bool waitUntilLetGo(const fs::path& file) {
        return wait([&] { return !process->fileRegistry().isOpen(file); });
    }

    // The application with the workspace's content and panels, started on the file; its window,
    // the document loaded.
    RootWindow& launch(const fs::path& file, bool handleSignals = false) {
        app = ZintrelApplication::create(
            applicationSetup({file.string()}, workspaceViews({}, wizardPanels(dialogs)), handleSignals));
        windows = app->windowManager();
        app->start();
        RootWindow& window = *openWindows().front();
        EXPECT_TRUE(waitForLoad(window));
        EXPECT_EQ(window.hub()->currentFileURL(), file);
        settle();
        return window;
    }
    std::shared_ptr<ZintrelApplication> app;
};

// New Sketch on XY, then a face's plane picked through the content; the panel goes with its flag.
TEST_F(WizardHostingTest, TheSketchPanelCreatesAndPicksThroughTheContent) {
    RootWindow& window = openContent();
    RootWindowState& state = window.state();
    const std::shared_ptr<EditorHub> hub = window.hub();
    state.isShowingSketchCreationWizard.set(true);
    settle();
    ASSERT_NE(find<SketchCreationWizardView>(window, "wizard.sketch"), nullptr);
    auto* create = find<QPushButton>(window, "wizard.sketch.create");
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->isVisible());

    // Pick Face: the content starts face selection in the document scene; a planar face answers.
    QPushButton* pick = nullptr;
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Pick Face from Viewer")) pick = button;
    ASSERT_NE(pick, nullptr);
    pick->click();
    const auto document = scenes->documentScene();
    ASSERT_TRUE(document->onPlanarFaceClicked);
    const DOdi::SketchPlane top{{0, 0, 10}, {0, 0, 1}, {1, 0, 0}};
    document->onPlanarFaceClicked(top);
    settle();
    EXPECT_TRUE(pick->isEnabled());
    bool custom = false;
    for (QLabel* label : window.findChildren<QLabel*>()) custom = custom || label->text() == QStringLiteral("Custom Plane");
    EXPECT_TRUE(custom);

    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();
    create->click();
    settle();
    EXPECT_FALSE(state.isShowingSketchCreationWizard.get());
    EXPECT_EQ(find<SketchCreationWizardView>(window, "wizard.sketch"), nullptr);
    const DOdi::PartV1_0 after = part(window);
    const DOdi::Sketch* made = after.features.back().sketch();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "Sketch 1");
    EXPECT_EQ(made->plane, top);
    EXPECT_EQ(hub->documentSessions().selectedFeatureID(), made->id());
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps + 1);
}

// The extrude panel on a viewed sketch: picks, Next with the preview in the part, then a drawing
// tool chosen, which closes the panel: the part and the history are as before.
TEST_F(WizardHostingTest, ADrawingToolClosesTheExtrudePanelAndTakesThePreviewBack) {
    RootWindow& window = openContent();
    RootWindowState& state = window.state();
    const std::shared_ptr<EditorHub> hub = window.hub();
    const DOdi::Sketch sketch = wizardtest::ringSketch();
    hub->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) { part.features.push_back(sketch); });
    hub->documentSessions().setSelectedFeatureID(sketch.id());
    settle();
    const DOdi::PartV1_0 before = part(window);
    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();

    state.isShowingExtrudeWizard.set(true);
    settle();
    auto* view = find<FeatureWizardView>(window, "wizard.extrude");
    ASSERT_NE(view, nullptr);
    const auto sketchScene = scenes->sketchScene();
    ASSERT_TRUE(sketchScene->regionSelection);
    sketchScene->onRegionSelected(wizardtest::rectangleRegion(), false);
    sketchScene->selectedProfiles = SketchSceneControl::SelectedProfiles{{wizardtest::rectangleRegion().profile()}, {}};
    find<QPushButton>(window, "wizard.extrude.next")->click();
    ASSERT_EQ(part(window).features.size(), before.features.size() + 1);
    EXPECT_EQ(part(window).features.back().name(), "Extrude 1");

    state.currentToolMode.set(SketchEditorMode::drawLine());
    settle();
    EXPECT_FALSE(state.isShowingExtrudeWizard.get());
    EXPECT_EQ(find<FeatureWizardView>(window, "wizard.extrude"), nullptr);
    EXPECT_EQ(part(window), before);
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps);
    EXPECT_FALSE(sketchScene->regionSelection);
}

// The window closes while panels are open and an export runs: the panels end before the window
// lets go of its document, and the export finishes its file with no one left to tell.
TEST_F(WizardHostingTest, ClosingTheWindowEndsThePanelsAndLetsTheExportFinish) {
    RootWindow& window = openContent();
    RootWindowState& state = window.state();
    const std::shared_ptr<EditorHub> hub = window.hub();
    hub->documentSessions().setCurrentPart(DOdi::Primitives::cylinder(5, 10));
    const fs::path target = folder / "late.stl";
    dialogs->answers.push_back(target);
    state.isShowingExportWizard.set(true);
    settle();
    find<QPushButton>(window, "wizard.export.export")->click();
    addRingSketch(window);
    ASSERT_NO_FATAL_FAILURE(showExtrudePreview(window));

    window.close();
    settle();
    EXPECT_TRUE(openWindows().empty());
    ASSERT_TRUE(wait([&] { return fs::exists(target); }));
    // The export's completion runs on the main thread with its host gone.
    settle();
    EXPECT_GT(fs::file_size(target), 84u);
}

// Closing the window while the part-properties panel holds a tint the user never accepted: the
// panel ends as its Cancel does before the window lets go of its file, so the file is written with
// the properties of before and the history keeps no step of the tint.
TEST_F(WizardHostingTest, ClosingTheWindowTakesAnUnacceptedTintBackBeforeTheFileIsWritten) {
    const fs::path file = savedPart("tinted.zpart");
    start({}, workspaceViews({}, wizardPanels(dialogs)));
    process->setPendingOpenURL(file);
    RootWindow& window = openWindow();
    ASSERT_TRUE(waitForLoad(window));
    settle();
    const std::shared_ptr<EditorHub> hub = window.hub();
    const DOdi::PartProperties before = part(window).properties;
    ASSERT_FALSE(before.materialTint);
    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();
    window.controller().showPartProperties(part(window).id());
    settle();
    auto* tint = find<QCheckBox>(window, "wizard.partProperties.tintToggle");
    ASSERT_NE(tint, nullptr);
    tint->click();
    ASSERT_TRUE(part(window).properties.materialTint);
    // The preview auto-saves like any edit; closing must write the file again without it.
    ASSERT_TRUE(wait([&] { return std::get<DOdi::PartV1_0>(contentIn(file)).properties.materialTint.has_value(); }));

    window.close();
    ASSERT_TRUE(waitUntilLetGo(file));
    EXPECT_EQ(std::get<DOdi::PartV1_0>(contentIn(file)).properties, before);
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps);
}

// Quitting (Ctrl+Q) while an edited mate's value has changed live: the panel
// ends as its Cancel does before the quit saves, so the saved assembly holds the mate as it was.
TEST_F(WizardHostingTest, QuittingWithALiveMateEditSavesTheMateAsItWas) {
    DOdi::DocumentV1_0 document = DOdi::wheelAxleAssemblyDocument();
    auto& assembly = std::get<DOdi::Assembly>(document.content);
    const auto extrudeOf = [](const DOdi::AssemblyEntry& entry) { return std::get<DOdi::InlinePart>(entry.kind).part.features[1].id(); };
    const DOdi::AssemblyMate mate(UUID::random(), DOdi::MateKind::coincident,
                                  DOdi::GeometricReference(assembly.entries[0].id(), extrudeOf(assembly.entries[0]), DOdi::FaceSelector::extrudeTop()),
                                  DOdi::GeometricReference(assembly.entries[1].id(), extrudeOf(assembly.entries[1]), DOdi::FaceSelector::extrudeBottom()),
                                  2.0, true);
    assembly.mates.push_back(mate);
    const fs::path file = folder / "wheel-axle.zassembly";
    FileIOActor().save(document, file);

    RootWindow& window = launch(file);
    const std::shared_ptr<EditorHub> hub = window.hub();
    ASSERT_TRUE(hub->currentAssembly().has_value());
    const DOdi::Assembly opened = *hub->currentAssembly();
    ASSERT_EQ(opened.findMate(mate.id()), mate);
    window.controller().showMateCreation(mate.id());
    settle();
    auto* field = find<LocaleNumberField>(window, "mate.valueField");
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("5"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(hub->currentAssembly()->findMate(mate.id())->value, 5.0);

    // Ctrl+Q with the value field focused: the field it lands in goes with its panel.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(app->isQuitting());
    const DOdi::Assembly saved = std::get<DOdi::Assembly>(contentIn(file));
    ASSERT_TRUE(saved.findMate(mate.id()).has_value());
    EXPECT_EQ(saved.findMate(mate.id())->value, 2.0);
    EXPECT_EQ(saved.findMate(mate.id()), mate);
    EXPECT_EQ(saved.mates, opened.mates);
    ASSERT_EQ(saved.entries.size(), opened.entries.size());
    for (std::size_t i = 0; i < saved.entries.size(); ++i) EXPECT_EQ(saved.entries[i].transform, opened.entries[i].transform);
}

// SIGTERM (the quit sequence) while the extrude panel shows its preview: the preview is taken back
// before the part is saved; what the user did before opening the panel is saved.
TEST_F(WizardHostingTest, AFeaturePreviewOpenAtSIGTERMIsNotSaved) {
    const fs::path file = savedPart("previewed.zpart");
    RootWindow& window = launch(file, true);
    window.hub()->pushUndoCheckpoint();
    addRingSketch(window);
    const DOdi::PartV1_0 before = part(window);
    ASSERT_NO_FATAL_FAILURE(showExtrudePreview(window));

    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(wait([&] { return app->isQuitting(); }));
    const DOdi::PartV1_0 saved = std::get<DOdi::PartV1_0>(contentIn(file));
    EXPECT_EQ(featureNames(saved), featureNames(before));
    EXPECT_EQ(saved.features, before.features);
}

// Editing an extrude from the window: its panel opens on the parameters; Done keeps one step and
// reveals the feature.
TEST_F(WizardHostingTest, AnEditedExtrudeIsKeptAsOneStep) {
    RootWindow& window = openContent();
    RootWindowState& state = window.state();
    const std::shared_ptr<EditorHub> hub = window.hub();
    const DOdi::Sketch sketch = wizardtest::ringSketch();
    const DOdi::Feature extrude(DOdi::Extrude(UUID::random(), "Extrude 1", sketch.id(), 5, Angle::zero(), DOdi::BooleanOperation::none));
    hub->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
        part.features.push_back(sketch);
        part.features.push_back(extrude);
        part.cache.setProfile(extrude.id(), {wizardtest::rectangleRegion().profile()}, {});
    });
    settle();
    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();
    ASSERT_TRUE(hub->documentSessions().startEditingFeature(extrude));
    state.editingFeature.set(extrude);
    state.isEditingFeature.set(true);
    state.isShowingExtrudeWizard.set(true);
    settle();
    auto* view = find<FeatureWizardView>(window, "wizard.extrude");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->controller().title(), "Edit Extrude - Set Parameters");
    auto* field = find<LocaleNumberField>(window, "wizard.extrude.heightField");
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("8"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(part(window).features.back().extrude()->height, 8.0);
    find<QPushButton>(window, "wizard.extrude.done")->click();
    settle();
    EXPECT_EQ(find<FeatureWizardView>(window, "wizard.extrude"), nullptr);
    EXPECT_FALSE(state.isEditingFeature.get());
    EXPECT_EQ(hub->documentSessions().newlyCreatedFeatureID(), extrude.id());
    EXPECT_EQ(part(window).features.back().extrude()->height, 8.0);
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps + 1);
}

// Three material edits and Cancel leave the part's properties and the history as they were; with
// Done the edits are one step.
TEST_F(WizardHostingTest, PartPropertiesAreOneStepOrNone) {
    RootWindow& window = openContent();
    RootWindowState& state = window.state();
    const std::shared_ptr<EditorHub> hub = window.hub();
    const DOdi::PartProperties before = part(window).properties;
    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();
    for (const bool done : {false, true}) {
        state.partPropertiesBeforeEdit.set(part(window).properties);
        state.isShowingPartProperties.set(true);
        settle();
        auto* view = find<PartPropertiesWizardView>(window, "wizard.partProperties");
        ASSERT_NE(view, nullptr);
        auto* picker = find<QComboBox>(window, "wizard.partProperties.materialPicker");
        for (const int index : {3, 5, 7}) {
            picker->setCurrentIndex(index);
            Q_EMIT picker->activated(index);
        }
        EXPECT_EQ(part(window).properties.materialId, MaterialDatabase::allMaterials()[7].id());
        find<QPushButton>(window, done ? "wizard.partProperties.done" : "wizard.partProperties.cancel")->click();
        settle();
        EXPECT_EQ(find<PartPropertiesWizardView>(window, "wizard.partProperties"), nullptr);
        if (done) {
            EXPECT_EQ(part(window).properties.materialId, MaterialDatabase::allMaterials()[7].id());
            EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps + 1);
        } else {
            EXPECT_EQ(part(window).properties, before);
            EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps);
        }
    }
}

// Export from the window: the dialog's answer is written off the main thread, the content's notice
// follows, and the panel is gone.
TEST_F(WizardHostingTest, TheExportPanelWritesTheWindowsPart) {
    RootWindow& window = openContent();
    RootWindowState& state = window.state();
    window.hub()->documentSessions().setCurrentPart(DOdi::Primitives::cylinder(5, 10));
    const fs::path target = folder / "cylinder.stl";
    dialogs->answers.push_back(target);
    state.isShowingExportWizard.set(true);
    settle();
    auto* exportButton = find<QPushButton>(window, "wizard.export.export");
    ASSERT_NE(exportButton, nullptr);
    exportButton->click();
    EXPECT_FALSE(state.isShowingExportWizard.get());
    CADContentController& content = static_cast<CADContentView*>(window.content())->controller();
    EXPECT_TRUE(content.state().isExporting.get());
    ASSERT_TRUE(wait([&] { return content.state().exportSuccessPath.get().has_value(); }));
    EXPECT_EQ(content.state().exportSuccessPath.get(), target.string());
    EXPECT_FALSE(content.state().isExporting.get());
    EXPECT_GT(fs::file_size(target), 84u);
    EXPECT_EQ(dialogs->requests.back().request.proposedName, "Cylinder.stl");
}

// The mate the tree asks to edit opens loaded from the assembly, changing nothing.
// Every word of every panel shows whole, as the chat's bubbles do, over the viewer of a window at
// three sizes, at the panels' own text sizes and a quarter larger: each label as tall as its text
// wrapped at its width, no unwrapped text wider than its label, nothing cut at the panel's frame;
// the window's error banner with a long message too. Before, the export panel at 1200 x 800
// lost the top of its first caption and the last line of its quality caption, and the title "Edit
// Extrude - Set Parameters" ran past the panel's edge.
TEST_F(WizardHostingTest, EveryPanelsTextShowsWholeInEveryWindowSize) {
    RootWindow& window = openContent();
    RootWindowState& state = window.state();
    const std::shared_ptr<EditorHub> hub = window.hub();
    const DOdi::Sketch sketch = wizardtest::ringSketch();
    const DOdi::Feature extrude(DOdi::Extrude(UUID::random(), "Extrude 1", sketch.id(), 5, Angle::zero(), DOdi::BooleanOperation::none));
    hub->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
        part.features.push_back(sketch);
        part.features.push_back(extrude);
        part.cache.setProfile(extrude.id(), {wizardtest::rectangleRegion().profile()}, {});
    });
    settle();
    using Which = CADContentView::Panel;
    struct Panel {
        const char* name;
        Which which;
        ObservableProperty<bool>& flag;
        std::function<void()> before;
    };
    const Panel panels[] = {
        {"sketch", Which::sketchCreation, state.isShowingSketchCreationWizard, [] {}},
        {"extrude", Which::extrude, state.isShowingExtrudeWizard, [] {}},
        {"revolve", Which::revolve, state.isShowingRevolveWizard, [] {}},
        {"edited extrude", Which::extrude, state.isShowingExtrudeWizard,
         [&] {
             ASSERT_TRUE(hub->documentSessions().startEditingFeature(extrude));
             state.editingFeature.set(extrude);
             state.isEditingFeature.set(true);
         }},
        {"export", Which::exportPart, state.isShowingExportWizard, [] {}},
        {"part properties", Which::partProperties, state.isShowingPartProperties,
         [&] { window.controller().showPartProperties(part(window).id()); }},
        {"mate", Which::mateCreation, state.isShowingMateCreation, [] {}},
    };
    auto& content = *static_cast<CADContentView*>(window.content());
    for (const QSize size : {QSize(1000, 700), QSize(1200, 800), QSize(1600, 1000)}) {
        window.resize(size);
        settle();
        for (const Panel& panel : panels) {
            SCOPED_TRACE(std::string(panel.name) + " at " + std::to_string(size.width()) + " x " + std::to_string(size.height()));
            panel.before();
            panel.flag.set(true);
            settle();
            WizardOverlay* overlay = content.panel(panel.which);
            ASSERT_NE(overlay, nullptr);
            for (const std::string& cut : test::labelsNotShownWhole(*overlay)) ADD_FAILURE() << cut;
            // Within the area the panels float over.
            EXPECT_TRUE(content.rect().contains(overlay->geometry()));
            // The same texts a quarter larger, as a larger font setting draws them: the panel's
            // font, which its widgets take, and the fonts widgets set for themselves.
            for (QWidget* inside : overlay->findChildren<QWidget*>()) {
                if (!inside->testAttribute(Qt::WA_SetFont)) continue;
                QFont font = inside->font();
                font.setPointSizeF(font.pointSizeF() * 1.25);
                inside->setFont(font);
            }
            QFont panelFont = overlay->font();
            panelFont.setPointSizeF(panelFont.pointSizeF() * 1.25);
            overlay->setFont(panelFont);
            settle();
            for (const std::string& cut : test::labelsNotShownWhole(*overlay)) ADD_FAILURE() << "larger: " << cut;
            if (const char* folder = std::getenv("ZINTREL_SCREENSHOTS"); folder && size.width() == 1200) {
                window.grab().toImage().save(QString::fromStdString(std::string(folder) + "/panel-" + panel.name + ".png"));
            }
            if (state.isShowingPartProperties.get()) {
                content.controller().cancelPartProperties();
            } else {
                panel.flag.set(false);
            }
            settle();
        }
        state.errorMessage.set(std::string("Failed to export: the file \"/home/user/Documents/Projects/Bracket with a "
                                           "long name/exports/bracket-final-revision.stl\" could not be written "
                                           "because the disk is full."));
        settle();
        for (const std::string& cut : test::labelsNotShownWhole(content)) ADD_FAILURE() << "banner: " << cut;
        state.errorMessage.set(std::nullopt);
    }
}

TEST_F(WizardHostingTest, AnEditedMateOpensAsStored) {
    start({"--ui-testing", "--assembly-wheel-axle"}, workspaceViews({}, wizardPanels(dialogs)));
    RootWindow& window = openWindow();
    settle();
    const std::shared_ptr<EditorHub> hub = window.hub();
    ASSERT_TRUE(wait([&] { return hub->currentAssembly().has_value(); }));
    const DOdi::Assembly assembly = *hub->currentAssembly();
    const auto extrudeOf = [](const DOdi::AssemblyEntry& entry) { return std::get<DOdi::InlinePart>(entry.kind).part.features[1].id(); };
    const DOdi::AssemblyMate mate(UUID::random(), DOdi::MateKind::coincident,
                                  DOdi::GeometricReference(assembly.entries[0].id(), extrudeOf(assembly.entries[0]), DOdi::FaceSelector::extrudeTop()),
                                  DOdi::GeometricReference(assembly.entries[1].id(), extrudeOf(assembly.entries[1]), DOdi::FaceSelector::extrudeBottom()),
                                  2.0, true);
    hub->assemblyEditing().addMate(mate);
    const DOdi::DocumentV1_0 stored = *hub->currentDocument();
    const std::size_t steps = hub->undoCheckpoints().undoManager().undoStack().size();
    window.state().editingMateId.set(mate.id());
    window.state().isShowingMateCreation.set(true);
    settle();
    auto* view = find<MateCreationView>(window, "mate.panel");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->controller().title(), "Edit Mate");
    EXPECT_EQ(view->controller().displayName(mate.referenceA), "Axle \u2014 Cylinder 1 \u2014 Top");
    EXPECT_EQ(*hub->currentDocument(), stored);
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), steps);
    find<QPushButton>(window, "mate.cancel")->click();
    settle();
    EXPECT_EQ(find<MateCreationView>(window, "mate.panel"), nullptr);
    EXPECT_EQ(*hub->currentDocument(), stored);
}

}  // namespace
}  // namespace zintrel
