// The window's document actions through scripted dialogs: open, save, save as, documents handed in
// from outside, the missing-files alert and applying a constraint from the toolbar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "ShellTestSupport.hpp"
#include "Support/HubTestSupport.hpp"

namespace zintrel {
namespace {

using namespace shelltest;

class DocumentActionTest : public ShellFixture {
protected:
    // Waits for the document's save to end: filed under a path and clean (an auto-save of the
    // untitled part alone cleans it too), or an error.
    bool waitForSave(RootWindow& window) {
        return wait([&] {
            const RootViewModel& hub = *window.viewModel();
            return (hub.currentFileURL() && !hub.hasUnsavedChanges()) || window.state().errorMessage.get();
        });
    }
};

TEST_F(DocumentActionTest, SavingAnUntitledPartProposesItsNameAndWritesAFileThatReadsBackEqual) {
    RootWindow& window = openWindow();
    window.viewModel()->modifyCurrentPart([](DOdi::PartV1_0& part) { part.features.push_back(hubtest::square("Base")); });
    const fs::path chosen = folder.path() / "bracket";  // no extension: one is added
    dialogs->answers.push_back(chosen);
    window.controller().focusedValues()->saveDocumentAction();
    ASSERT_EQ(dialogs->requests.size(), 1U);
    EXPECT_TRUE(dialogs->requests[0].save);
    EXPECT_EQ(dialogs->requests[0].request.proposedName, "Part 1.zpart");
    EXPECT_EQ(dialogs->requests[0].request.allowedExtensions, FileDialogs::documentExtensions());
    ASSERT_TRUE(waitForSave(window));
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
    const fs::path written = folder.path() / "bracket.zpart";
    EXPECT_EQ(window.viewModel()->currentFileURL(), written);
    settle();
    EXPECT_EQ(window.windowTitle(), QString("bracket - Zintrel CAD"));

    // Reopened in another window, it is the same part.
    RootViewModel::setPendingOpenURL(written);
    RootWindow& reopened = openWindow();
    ASSERT_TRUE(waitForLoad(reopened));
    EXPECT_EQ(reopened.viewModel()->currentPart()->features, window.viewModel()->currentPart()->features);

    // Save again writes in place, asking nothing.
    window.viewModel()->markModified();
    window.controller().saveDocument();
    ASSERT_TRUE(waitForSave(window));
    EXPECT_EQ(dialogs->requests.size(), 1U);
}

TEST_F(DocumentActionTest, ProposedNamesFollowTheDocument) {
    RootWindow& window = openWindow();
    window.controller().saveDocumentAs();  // cancelled: nothing happens
    window.viewModel()->newDocument(DocumentType::assembly);
    window.controller().saveDocumentAs();
    window.viewModel()->setPrimarySession(nullptr);
    window.controller().saveDocumentAs();
    ASSERT_EQ(dialogs->requests.size(), 3U);
    EXPECT_EQ(dialogs->requests[0].request.proposedName, "Part 1.zpart");
    EXPECT_EQ(dialogs->requests[1].request.proposedName, "Assembly 1.zassembly");
    EXPECT_EQ(dialogs->requests[2].request.proposedName, "Untitled.zpart");
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
}

TEST_F(DocumentActionTest, AReadOnlyDocumentAsksWhereToSaveAndACancelChangesNothing) {
    const fs::path file = savedPart("locked.zpart");
    RootViewModel::setPendingOpenURL(file);
    RootWindow& window = openWindow();
    ASSERT_TRUE(waitForLoad(window));
    window.viewModel()->setIsReadOnly(true);
    const auto before = fs::last_write_time(file);
    window.controller().saveDocument();
    ASSERT_EQ(dialogs->requests.size(), 1U);
    EXPECT_TRUE(dialogs->requests[0].save);
    settle();
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_EQ(window.viewModel()->currentFileURL(), file);
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
}

TEST_F(DocumentActionTest, AFailedSaveShowsOneErrorAndTheWindowStaysUsable) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const fs::path locked = folder.path() / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    RootWindow& window = openWindow();
    dialogs->answers.push_back(locked / "part.zpart");
    window.controller().saveDocumentAs();
    ASSERT_TRUE(wait([&] { return window.state().errorMessage.get().has_value(); }));
    EXPECT_TRUE(window.state().errorMessage.get()->starts_with("Failed to save: ")) << *window.state().errorMessage.get();
    EXPECT_EQ(window.viewModel()->currentFileURL(), std::nullopt);
    // A save elsewhere still works.
    window.state().errorMessage.set(std::nullopt);
    dialogs->answers.push_back(folder.path() / "part.zpart");
    window.controller().saveDocumentAs();
    ASSERT_TRUE(wait([&] { return window.viewModel()->currentFileURL().has_value(); }));
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(DocumentActionTest, OpenLoadsIntoThisWindowAndReportsFailures) {
    const fs::path file = savedPart("bracket.zpart", "Bracket");
    RootWindow& window = openWindow();
    window.viewModel()->markModified();  // replaced without a question all the same
    dialogs->answers.push_back(file);
    window.controller().focusedValues()->openDocumentAction();
    ASSERT_EQ(dialogs->requests.size(), 1U);
    EXPECT_FALSE(dialogs->requests[0].save);
    EXPECT_EQ(dialogs->requests[0].request.allowedExtensions, FileDialogs::documentExtensions());
    ASSERT_TRUE(waitForLoad(window));
    EXPECT_EQ(window.viewModel()->currentPart()->name, "Bracket");
    EXPECT_EQ(openWindows().size(), 1U);

    dialogs->answers.push_back(folder.path() / "missing.zpart");
    window.controller().openDocument();
    ASSERT_TRUE(wait([&] { return window.state().errorMessage.get().has_value(); }));
    EXPECT_TRUE(window.state().errorMessage.get()->starts_with("Failed to open: "));
    EXPECT_EQ(window.viewModel()->currentPart()->name, "Bracket");  // kept
}

TEST_F(DocumentActionTest, DocumentsHandedInOpenHereOnlyIntoAnUntitledUnchangedWindow) {
    const fs::path first = savedPart("a.ZPART", "A");
    const fs::path second = savedPart("b.zpart", "B");
    RootWindow& window = openWindow();
    window.openURL(folder.path() / "a.txt");
    window.openURL(folder.path() / "noextension");
    settle();
    EXPECT_EQ(openWindows().size(), 1U);
    EXPECT_EQ(window.viewModel()->currentFileURL(), std::nullopt);

    window.openURL(first);  // the extension's case does not matter
    ASSERT_TRUE(waitForLoad(window));
    EXPECT_EQ(window.viewModel()->currentPart()->name, "A");

    // A saved document stays; the file opens in a new window.
    window.openURL(second);
    ASSERT_TRUE(wait([&] { return openWindows().size() == 2; }));
    RootWindow& other = *openWindows()[1];
    ASSERT_TRUE(waitForLoad(other));
    EXPECT_EQ(other.viewModel()->currentPart()->name, "B");
    EXPECT_EQ(window.viewModel()->currentPart()->name, "A");

    // So does an untitled document with changes.
    RootWindow& changed = openWindow();
    changed.viewModel()->markModified();
    changed.openURL(first);
    ASSERT_TRUE(wait([&] { return openWindows().size() == 4; }));
    EXPECT_EQ(changed.viewModel()->currentFileURL(), std::nullopt);
}

TEST_F(DocumentActionTest, MissingLinkedFilesRaiseTheAlertWithOnePathPerLine) {
    const DOdi::PartV1_0 gone = hubtest::part("Gone");
    const DOdi::PartV1_0 lost = hubtest::part("Lost");
    DOdi::Assembly assembly{"Main", {DOdi::AssemblyEntry::externalPart({"gone.zpart", gone.id(), std::nullopt}),
                                     DOdi::AssemblyEntry::externalPart({"sub/lost.zpart", lost.id(), std::nullopt})},
                            {}, {}};
    const fs::path file = folder.path() / "main.zassembly";
    FileIOActor().save(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Main"), assembly}, file);
    RootWindow& window = openWindow();
    window.openURL(file);
    ASSERT_TRUE(wait([&] { return window.state().isShowingMissingFilesAlert.get(); }));
    EXPECT_EQ(window.controller().missingFilesText(),
              "The following referenced files could not be found:\ngone.zpart\nsub/lost.zpart");
    settle();
    QMessageBox* alert = window.missingFilesAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QString("Missing File References"));
    EXPECT_EQ(alert->text().toStdString(), window.controller().missingFilesText());
    alert->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(wait([&] { return !window.state().isShowingMissingFilesAlert.get(); }));
    EXPECT_EQ(window.viewModel()->unresolvedReferences().size(), 2U);  // the list stays
}

TEST_F(DocumentActionTest, ApplyingAConstraintNeedsASketchAndASelectionThatFits) {
    RootWindow& window = openWindow();
    window.controller().applyConstraint(SketchEditor::ConstraintKind::horizontal);
    EXPECT_EQ(consoleLines("⚠️ RootViewMac: Cannot apply constraint - no sketch scene or editor").size(), 1U);

    // A sketch scene with an editor on a square: nothing selected cannot be made horizontal.
    const DOdi::Sketch square = hubtest::square("Square");
    window.viewModel()->modifyCurrentPart([&](DOdi::PartV1_0& part) { part.features.push_back(square); });
    window.viewModel()->setupScenes();
    window.viewModel()->setSelectedFeatureID(square.id());
    const auto scene = scenes->sketchScene();
    ASSERT_NE(scene, nullptr);
    scene->sketchEditor = std::make_unique<SketchEditor>(square, std::weak_ptr<const SketchEditorSceneProvider>());
    window.controller().applyConstraint(SketchEditor::ConstraintKind::horizontal);
    EXPECT_EQ(consoleLines("⚠️ RootViewMac: Cannot build Horizontal constraint from current selection").size(), 1U);

    // Two corners of the square made coincident: the first moves onto the second first.
    SketchEditor& editor = *scene->sketchEditor;
    const DOdi::EndpointRef a{0, DOdi::EndpointRef::Endpoint::start};
    const DOdi::EndpointRef b{1, DOdi::EndpointRef::Endpoint::end};
    editor.selection = {SketchSelection::endpoint(a), SketchSelection::endpoint(b)};
    scenes->log->take();
    window.controller().applyConstraint(SketchEditor::ConstraintKind::coincident);
    EXPECT_EQ(consoleLines("✅ RootViewMac: Applied Coincident constraint").size(), 1U);
    const DOdi::Sketch written = *window.viewModel()->currentlyViewingSketch();
    EXPECT_EQ(written.position(a), square.position(b));
    EXPECT_EQ(written.constraints().size(), 1U);
    const auto calls = scenes->log->take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sketch.updateSketch()"), calls.end());
    EXPECT_EQ(calls.back(), "sketch.clearEditorSelection()");
}

}  // namespace
}  // namespace zintrel
