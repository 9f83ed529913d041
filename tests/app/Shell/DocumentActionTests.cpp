// The window's document actions through scripted dialogs: open, save, save as, documents handed in
// from outside, the missing-files alert and applying a constraint from the toolbar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <fstream>

#include "app/Shell/QtFileDialogs.hpp"
#include "ShellTestSupport.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "Support/HubTestSupport.hpp"

namespace zintrel {
namespace {

using namespace shelltest;

// Drives the document actions of windows through scripted dialogs. A test queues paths in
// dialogs->answers, triggers an action through the controller, the focused values or the toolbar's
// callbacks, and then checks the recorded requests, the window's state and the files on disk. A
// request with no queued answer counts as cancelled. Loads and saves finish later, so results are
// waited for, and checks that nothing happened mostly follow settle(). The waits also end on an
// error message, so one that was expected is reset before the next step. The last tests put the
// same kinds of request to Qt's own file dialogs.
class DocumentActionTest : public ShellFixture {
protected:
    // A file no one can write, root included: its folder is a file.
    fs::path unwritable() {
        // The stream is a temporary, so the file is written and closed before the path below it is
        // handed out.
        const fs::path blocker = folder.path() / "blocker";
        { std::ofstream(blocker) << "a file, not a folder"; }
        return blocker / "part.zpart";
    }
    // The document stored in a file.
    static DOdi::DocumentV1_0 stored(const fs::path& file) { return FileIOActor().load(file).document; }
    // Looks at the kind of content the document holds, not at the file's extension, so an assembly
    // written into a .zpart file would be noticed.
    static bool holdsPart(const DOdi::DocumentV1_0& document) {
        return std::holds_alternative<DOdi::PartV1_0>(document.content);
    }

    // Waits for the document's save to end: filed under a path and clean (an auto-save of the
    // untitled part alone cleans it too), or an error.
    bool waitForSave(RootWindow& window) {
        // Both conditions may already hold before a save begins: a window with a filed, clean
        // document makes this return at once. Callers that save in place therefore call
        // markModified() first. An error also ends the wait with true, so callers check
        // errorMessage afterwards to tell success from failure.
        return wait([&] {
            const EditorHub& hub = *window.hub();
            return (hub.currentFileURL() && !hub.hasUnsavedChanges()) || window.state().errorMessage.get();
        });
    }
};

// Follows one part through its first save, a reopening and a second save. The dialog is asked
// before the action returns, while the write finishes later, which is why the request is checked
// at once and the file only after waitForSave().
TEST_F(DocumentActionTest, SavingAnUntitledPartProposesItsNameAndWritesAFileThatReadsBackEqual) {
    RootWindow& window = openWindow();
    // Gives the part a feature, so that comparing the features after reopening does not just
    // compare two empty lists.
    window.hub()->documentSessions().modifyCurrentPart(
        [](DOdi::PartV1_0& part) { part.features.push_back(hubtest::square("Base")); });
    const fs::path chosen = folder.path() / "bracket";  // no extension: one is added
    dialogs->answers.push_back(chosen);
    window.controller().focusedValues()->saveDocumentAction();
    // Fatal on a wrong count, because the next lines index the first request.
    ASSERT_EQ(dialogs->requests.size(), 1U);
    EXPECT_TRUE(dialogs->requests[0].save);
    EXPECT_EQ(dialogs->requests[0].request.proposedName, "Part 1.zpart");
    EXPECT_EQ(dialogs->requests[0].request.allowedExtensions, FileDialogs::documentExtensions());
    ASSERT_TRUE(waitForSave(window));
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
    const fs::path written = folder.path() / "bracket.zpart";
    EXPECT_EQ(window.hub()->currentFileURL(), written);
    settle();
    EXPECT_EQ(window.windowTitle(), QString("bracket - Zintrel CAD"));

    // Reopened in another window, it is the same part.
    process->setPendingOpenURL(written);
    // The pending path was set before this call because the window picks it up while opening.
    RootWindow& reopened = openWindow();
    ASSERT_TRUE(waitForLoad(reopened));
    EXPECT_EQ(reopened.hub()->currentPart()->features, window.hub()->currentPart()->features);

    // Save again writes in place, asking nothing.
    window.hub()->markModified();
    // The document already has a path, so only the unsaved mark set above makes the following wait
    // last until this save is through.
    window.controller().saveDocument();
    ASSERT_TRUE(waitForSave(window));
    EXPECT_EQ(dialogs->requests.size(), 1U);
}

// No answer is queued, so each of the three requests is cancelled and only the proposed names
// matter. The name and the extension come from the current document: a part gives "Part 1.zpart"
// and an assembly "Assembly 1.zassembly".
TEST_F(DocumentActionTest, ProposedNamesFollowTheDocument) {
    RootWindow& window = openWindow();
    window.controller().saveDocumentAs();  // cancelled: nothing happens
    window.hub()->windowDocuments().newDocument(DocumentType::assembly);
    window.controller().saveDocumentAs();
    // Without a primary session there is no document to take a name from, and the proposal falls
    // back to "Untitled.zpart".
    window.hub()->documentSessions().setPrimarySession(nullptr);
    window.controller().saveDocumentAs();
    ASSERT_EQ(dialogs->requests.size(), 3U);
    EXPECT_EQ(dialogs->requests[0].request.proposedName, "Part 1.zpart");
    EXPECT_EQ(dialogs->requests[1].request.proposedName, "Assembly 1.zassembly");
    EXPECT_EQ(dialogs->requests[2].request.proposedName, "Untitled.zpart");
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
}

TEST_F(DocumentActionTest, AReadOnlyDocumentAsksWhereToSaveAndACancelChangesNothing) {
    const fs::path file = savedPart("locked.zpart");
    process->setPendingOpenURL(file);
    RootWindow& window = openWindow();
    ASSERT_TRUE(waitForLoad(window));
    // Set after the load, on a document that has a path: saveDocument() would otherwise write in
    // place without asking, as the first test shows.
    window.hub()->setIsReadOnly(true);
    const auto before = fs::last_write_time(file);
    window.controller().saveDocument();
    ASSERT_EQ(dialogs->requests.size(), 1U);
    EXPECT_TRUE(dialogs->requests[0].save);
    // Gives a save started by mistake the time to reach the file before its write time is
    // compared.
    settle();
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_EQ(window.hub()->currentFileURL(), file);
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
}

TEST_F(DocumentActionTest, AFailedSaveShowsOneErrorAndTheWindowStaysUsable) {
    RootWindow& window = openWindow();
    dialogs->answers.push_back(unwritable());
    window.controller().saveDocumentAs();
    // The dialog accepts the path; the failure comes from the write and arrives later as a message
    // in the window's state.
    ASSERT_TRUE(wait([&] { return window.state().errorMessage.get().has_value(); }));
    EXPECT_TRUE(window.state().errorMessage.get()->starts_with("Failed to save: ")) << *window.state().errorMessage.get();
    // A failed save must not file the document under the chosen path, or a later plain save would
    // go to a place that cannot be written.
    EXPECT_EQ(window.hub()->currentFileURL(), std::nullopt);
    // A save elsewhere still works.
    window.state().errorMessage.set(std::nullopt);
    dialogs->answers.push_back(folder.path() / "part.zpart");
    window.controller().saveDocumentAs();
    // The path was still empty after the failure, so its presence alone shows that this second
    // save ended well.
    ASSERT_TRUE(wait([&] { return window.hub()->currentFileURL().has_value(); }));
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
}

// Opening by dialog replaces the window's document, even a changed one, and opens no second
// window. This differs from openURL(), which spares changed documents. A failed load keeps the
// document that was there.
TEST_F(DocumentActionTest, OpenLoadsIntoThisWindowAndReportsFailures) {
    const fs::path file = savedPart("bracket.zpart", "Bracket");
    RootWindow& window = openWindow();
    window.hub()->markModified();  // replaced without a question all the same
    dialogs->answers.push_back(file);
    window.controller().focusedValues()->openDocumentAction();
    ASSERT_EQ(dialogs->requests.size(), 1U);
    EXPECT_FALSE(dialogs->requests[0].save);
    EXPECT_EQ(dialogs->requests[0].request.allowedExtensions, FileDialogs::documentExtensions());
    ASSERT_TRUE(waitForLoad(window));
    EXPECT_EQ(window.hub()->currentPart()->name, "Bracket");
    EXPECT_EQ(openWindows().size(), 1U);

    // Nothing was ever written under this name, so the choice goes through and the load is what
    // fails.
    dialogs->answers.push_back(folder.path() / "missing.zpart");
    window.controller().openDocument();
    ASSERT_TRUE(wait([&] { return window.state().errorMessage.get().has_value(); }));
    EXPECT_TRUE(window.state().errorMessage.get()->starts_with("Failed to open: "));
    EXPECT_EQ(window.hub()->currentPart()->name, "Bracket");  // kept
}

// openURL() has three outcomes here: a path without a known document extension is ignored, an
// untitled unchanged window takes the file itself, and a window with a saved or changed document
// leaves it to a new window.
TEST_F(DocumentActionTest, DocumentsHandedInOpenHereOnlyIntoAnUntitledUnchangedWindow) {
    const fs::path first = savedPart("a.ZPART", "A");
    const fs::path second = savedPart("b.zpart", "B");
    RootWindow& window = openWindow();
    window.openURL(folder.path() / "a.txt");
    window.openURL(folder.path() / "noextension");
    // Both paths should do nothing, so there is no event to wait for; settling lets a wrongly
    // started load show up first.
    settle();
    EXPECT_EQ(openWindows().size(), 1U);
    EXPECT_EQ(window.hub()->currentFileURL(), std::nullopt);

    window.openURL(first);  // the extension's case does not matter
    ASSERT_TRUE(waitForLoad(window));
    EXPECT_EQ(window.hub()->currentPart()->name, "A");

    // A saved document stays; the file opens in a new window.
    window.openURL(second);
    ASSERT_TRUE(wait([&] { return openWindows().size() == 2; }));
    // Relies on openWindows() listing windows in the order they were opened: index 0 is the first
    // window, index 1 the one opened for b.zpart.
    RootWindow& other = *openWindows()[1];
    ASSERT_TRUE(waitForLoad(other));
    EXPECT_EQ(other.hub()->currentPart()->name, "B");
    EXPECT_EQ(window.hub()->currentPart()->name, "A");

    // So does an untitled document with changes.
    RootWindow& changed = openWindow();
    changed.hub()->markModified();
    changed.openURL(first);
    // Four windows: the first one, the one opened for b.zpart, the changed one, and the new one
    // that takes a.ZPART in its place.
    ASSERT_TRUE(wait([&] { return openWindows().size() == 4; }));
    EXPECT_EQ(changed.hub()->currentFileURL(), std::nullopt);
}

TEST_F(DocumentActionTest, MissingLinkedFilesRaiseTheAlertWithOnePathPerLine) {
    // These two parts exist only in memory. Their ids go into the references below, but no file is
    // saved for them, so neither reference can be resolved.
    const DOdi::PartV1_0 gone = hubtest::part("Gone");
    const DOdi::PartV1_0 lost = hubtest::part("Lost");
    DOdi::Assembly assembly{"Main", {DOdi::AssemblyEntry::externalPart({"gone.zpart", gone.id(), std::nullopt}),
                                     DOdi::AssemblyEntry::externalPart({"sub/lost.zpart", lost.id(), std::nullopt})},
                            {}, {}};
    const fs::path file = folder.path() / "main.zassembly";
    // Written directly to disk, so the window meets the broken references on loading, as it would
    // with a file from elsewhere.
    FileIOActor().save(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Main"), assembly}, file);
    RootWindow& window = openWindow();
    window.openURL(file);
    ASSERT_TRUE(wait([&] { return window.state().isShowingMissingFilesAlert.get(); }));
    EXPECT_EQ(window.controller().missingFilesText(),
              "The following referenced files could not be found:\ngone.zpart\nsub/lost.zpart");
    // The flag is already set, but the message box is created from it later by the event loop;
    // without settling, missingFilesAlert() could still be null.
    settle();
    QMessageBox* alert = window.missingFilesAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QString("Missing File References"));
    EXPECT_EQ(alert->text().toStdString(), window.controller().missingFilesText());
    alert->button(QMessageBox::Ok)->click();
    // Closing the box has to reset the flag as well. The flag and the list of unresolved
    // references are separate, so dismissing the alert does not make the two missing files count
    // as found.
    ASSERT_TRUE(wait([&] { return !window.state().isShowingMissingFilesAlert.get(); }));
    EXPECT_EQ(window.hub()->windowDocuments().unresolvedReferences().size(), 2U);  // the list stays
}

// Goes through the three outcomes in turn: no sketch scene, a selection that does not fit the
// constraint, and a constraint that is applied. The first two are told apart by their console
// lines.
TEST_F(DocumentActionTest, ApplyingAConstraintNeedsASketchAndASelectionThatFits) {
    RootWindow& window = openWindow();
    window.controller().applyConstraint(SketchEditor::ConstraintKind::horizontal);
    EXPECT_EQ(consoleLines("⚠️ RootViewMac: Cannot apply constraint - no sketch scene or editor").size(), 1U);

    // A sketch scene with an editor on a square: nothing selected cannot be made horizontal.
    const DOdi::Sketch square = hubtest::square("Square");
    window.hub()->documentSessions().modifyCurrentPart(
        [&](DOdi::PartV1_0& part) { part.features.push_back(square); });
    window.hub()->setupScenes();
    // Selecting the square comes after setupScenes() and makes it the sketch being viewed, which
    // is the one read back at the end.
    window.hub()->documentSessions().setSelectedFeatureID(square.id());
    const auto scene = scenes->sketchScene();
    ASSERT_NE(scene, nullptr);
    // The editor gets an empty provider, so it works on its own copy of the data given here and
    // not on a live scene. The test puts it in place itself because applyConstraint() needs both a
    // scene and an editor.
    scene->sketchEditor = std::make_unique<SketchEditor>(square, std::weak_ptr<const SketchEditorSceneProvider>());
    window.controller().applyConstraint(SketchEditor::ConstraintKind::horizontal);
    EXPECT_EQ(consoleLines("⚠️ RootViewMac: Cannot build Horizontal constraint from current selection").size(), 1U);

    // Two corners of the square made coincident: the first moves onto the second first.
    SketchEditor& editor = *scene->sketchEditor;
    const DOdi::EndpointRef a{0, DOdi::EndpointRef::Endpoint::start};
    const DOdi::EndpointRef b{1, DOdi::EndpointRef::Endpoint::end};
    // The order counts: the endpoint selected first is the one that moves, so a ends up where b
    // was.
    editor.selection = {SketchSelection::endpoint(a), SketchSelection::endpoint(b)};
    // Empties the log, so that the calls taken below come from applying the constraint and not
    // from setting up the scene.
    scenes->log->take();
    window.controller().applyConstraint(SketchEditor::ConstraintKind::coincident);
    EXPECT_EQ(consoleLines("✅ RootViewMac: Applied Coincident constraint").size(), 1U);
    const DOdi::Sketch written = *window.hub()->currentlyViewingSketch();
    // Compares with the square as it was before the edit, which shows that a moved to b and not
    // the other way round. The sketch is read from the hub, so the change must have reached the
    // document and not just the editor.
    EXPECT_EQ(written.position(a), square.position(b));
    EXPECT_EQ(written.constraints().size(), 1U);
    const auto calls = scenes->log->take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sketch.updateSketch()"), calls.end());
    // Clearing the selection has to be the last call, after the scene has been given the changed
    // sketch.
    EXPECT_EQ(calls.back(), "sketch.clearEditorSelection()");
}

TEST_F(DocumentActionTest, AnUntitledPartBecomesAnAssemblyAtOnceAsOneUndoStep) {
    RootWindow& window = openWindow();
    // Taken once and used for both clicks: the callback must look at the window's document when it
    // runs, not when the arguments were built.
    const ToolbarViewArguments toolbar = window.controller().toolbarArguments();
    toolbar.onConvertToAssembly();
    EXPECT_TRUE(dialogs->requests.empty());
    ASSERT_TRUE(window.hub()->isAssemblyDocument());
    EXPECT_EQ(window.hub()->currentDocument()->metadata.name, "Assembly 1");
    EXPECT_EQ(window.hub()->currentAssembly()->entries.size(), 1U);
    EXPECT_EQ(window.hub()->currentFileURL(), std::nullopt);
    // Again: already an assembly, nothing happens.
    toolbar.onConvertToAssembly();
    EXPECT_EQ(window.hub()->currentAssembly()->entries.size(), 1U);
    // One undo has to bring the part back and leave nothing more to undo. Had the conversion
    // recorded two steps, canUndo() would still be true.
    window.hub()->undoCheckpoints().undo();
    EXPECT_FALSE(window.hub()->isAssemblyDocument());
    EXPECT_EQ(window.hub()->currentPart()->name, "Part 1");
    EXPECT_FALSE(window.hub()->undoCheckpoints().undoManager().canUndo());
}

// Converting a saved part asks for a new file and is tried three times on the same window:
// cancelled, failing and confirmed. Each round starts from the state the one before had to leave
// intact.
TEST_F(DocumentActionTest, ASavedPartIsConvertedIntoANewAssemblyFileOnlyWhenThatSaveSucceeds) {
    const fs::path partFile = savedPart("bracket.zpart", "Bracket");
    process->setPendingOpenURL(partFile);
    RootWindow& window = openWindow();
    ASSERT_TRUE(waitForLoad(window));
    // A copy, so the features can be compared after the failed conversion has changed the window's
    // document and put it back.
    const DOdi::PartV1_0 part = *window.hub()->currentPart();

    // Cancelled: the part document stays as it was.
    window.controller().convertToAssembly();
    ASSERT_EQ(dialogs->requests.size(), 1U);
    EXPECT_TRUE(dialogs->requests[0].save);
    EXPECT_EQ(dialogs->requests[0].request.allowedExtensions, std::vector<std::string>{"zassembly"});
    EXPECT_EQ(dialogs->requests[0].request.message, "Save as assembly document");
    // The proposal uses the part's own name, "Bracket", and not the name of its file, "bracket".
    EXPECT_EQ(dialogs->requests[0].request.proposedName, "Bracket.zassembly");
    settle();
    EXPECT_FALSE(window.hub()->isAssemblyDocument());
    EXPECT_FALSE(window.hub()->hasUnsavedChanges());
    // A cancelled conversion must leave no undo step either, or undo would offer to revert
    // something that never happened.
    EXPECT_FALSE(window.hub()->undoCheckpoints().undoManager().canUndo());

    // The assembly's save fails: the part comes back, named as before, and a later save of the
    // window writes a part into the part's file, never the assembly.
    dialogs->answers.push_back(unwritable());
    window.controller().convertToAssembly();
    ASSERT_TRUE(wait([&] { return window.state().errorMessage.get().has_value(); }));
    EXPECT_TRUE(window.state().errorMessage.get()->starts_with("Failed to convert to assembly: "))
        << *window.state().errorMessage.get();
    EXPECT_FALSE(window.hub()->isAssemblyDocument());
    EXPECT_EQ(window.hub()->currentPart()->name, "Bracket");
    EXPECT_EQ(window.hub()->currentPart()->features, part.features);
    // The path must return together with the part. If the window kept the assembly under this
    // path, the next save would overwrite the part's file with it.
    EXPECT_EQ(window.hub()->currentFileURL(), partFile);
    window.state().errorMessage.set(std::nullopt);
    window.hub()->markModified();
    window.controller().saveDocument();
    ASSERT_TRUE(waitForSave(window));
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
    EXPECT_TRUE(holdsPart(stored(partFile)));

    // Confirmed: the window holds the assembly in its new file; the part's file is left alone.
    const auto partWritten = fs::last_write_time(partFile);
    const fs::path assemblyFile = folder.path() / "bracket assembly";  // the extension is added
    dialogs->answers.push_back(assemblyFile);
    window.controller().convertToAssembly();
    const fs::path written = folder.path() / "bracket assembly.zassembly";
    // Waits for the new path by name, since the window already has one, the part's, and
    // waitForSave() could end on that before the conversion is done.
    ASSERT_TRUE(
        wait([&] { return window.hub()->currentFileURL() == written || window.state().errorMessage.get(); }));
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
    EXPECT_TRUE(window.hub()->isAssemblyDocument());
    EXPECT_TRUE(std::holds_alternative<DOdi::Assembly>(stored(written).content));
    EXPECT_EQ(fs::last_write_time(partFile), partWritten);
    EXPECT_TRUE(holdsPart(stored(partFile)));
}

// Each link action asks for a single extension and reports with its own prefix. A failed link
// leaves the entries as they were, so the count stays at 1 after both failures.
TEST_F(DocumentActionTest, LinkingAsksForOneKindOfFileAndReportsFailuresWithItsOwnPrefix) {
    const fs::path partFile = savedPart("wheel.zpart", "Wheel");
    // Set before the window opens, so that it starts with an assembly, which is what parts are
    // linked into.
    process->setPendingNewDocumentType(DocumentType::assembly);
    RootWindow& window = openWindow();
    ASSERT_TRUE(window.hub()->isAssemblyDocument());
    const ToolbarViewArguments toolbar = window.controller().toolbarArguments();

    toolbar.onLinkExternalPart();  // cancelled
    dialogs->answers.push_back(partFile);
    toolbar.onLinkExternalPart();
    ASSERT_TRUE(wait([&] { return window.hub()->currentAssembly()->entries.size() == 1; }));
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
    // The cancelled attempt is recorded too: request 0 is that one and request 1 the link that
    // worked.
    ASSERT_EQ(dialogs->requests.size(), 2U);
    EXPECT_FALSE(dialogs->requests[1].save);
    EXPECT_EQ(dialogs->requests[1].request.allowedExtensions, std::vector<std::string>{"zpart"});
    EXPECT_EQ(dialogs->requests[1].request.message, "Select a part file to link");

    dialogs->answers.push_back(folder.path() / "gone.zpart");
    toolbar.onLinkExternalPart();
    ASSERT_TRUE(wait([&] { return window.state().errorMessage.get().has_value(); }));
    EXPECT_TRUE(window.state().errorMessage.get()->starts_with("Failed to link part: "));
    EXPECT_EQ(window.hub()->currentAssembly()->entries.size(), 1U);

    // The message of the failed part link would otherwise end the next wait at once, before the
    // assembly link has reported.
    window.state().errorMessage.set(std::nullopt);
    dialogs->answers.push_back(partFile);  // a part where an assembly is asked for
    toolbar.onLinkExternalAssembly();
    ASSERT_TRUE(wait([&] { return window.state().errorMessage.get().has_value(); }));
    EXPECT_TRUE(window.state().errorMessage.get()->starts_with("Failed to link assembly: "));
    EXPECT_EQ(dialogs->requests.back().request.allowedExtensions, std::vector<std::string>{"zassembly"});
    EXPECT_EQ(dialogs->requests.back().request.message, "Select an assembly file to link");
    EXPECT_EQ(window.hub()->currentAssembly()->entries.size(), 1U);
}

// The window goes while the dialog of one of its actions is open (the dialog's event loop runs its
// closing): the file chosen after opens, saves, links and converts nothing, and the controller the
// action runs on stays until the action ends.
TEST_F(DocumentActionTest, AFileChosenAfterTheWindowWentIsUsedForNothing) {
    const fs::path wheel = savedPart("wheel.zpart", "Wheel");
    const fs::path bracket = savedPart("bracket.zpart", "Bracket");
    const fs::path latePart = folder.path() / "late.zpart";
    const fs::path lateAssembly = folder.path() / "late.zassembly";
    const auto running = std::make_shared<DialogsThatRunEvents>();
    // Has to be in place before a window is opened below. The test keeps its own pointer so that
    // it can set a new answer and a new interruption for each case.
    fileDialogs = running;
    const struct {
        const char* name;
        std::function<void()> prepare;  // what the window opens with
        void (RootViewController::*action)();
        fs::path answer;
        // Takes the hub and not the window, because the window is gone by the time this is asked.
        std::function<bool(const EditorHub&)> untouched;
    } cases[] = {
        {"open", [] {}, &RootViewController::openDocument, wheel,
         [&](const EditorHub& hub) {
             // Checks two places: the registry would show the file as opened by a load that went
             // ahead, and the hub would show its path.
             return !process->fileRegistry().isOpen(wheel) && !hub.currentFileURL();
         }},
        {"save as", [] {}, &RootViewController::saveDocumentAs, latePart,
         [&](const EditorHub& hub) { return !fs::exists(latePart) && !hub.currentFileURL(); }},
        {"link", [this] { process->setPendingNewDocumentType(DocumentType::assembly); },
         &RootViewController::linkExternalPart, wheel,
         [&](const EditorHub& hub) {
             return !process->fileRegistry().isOpen(wheel) && hub.documentSessions().linkedSessions().empty();
         }},
        {"convert", [&] { process->setPendingOpenURL(bracket); }, &RootViewController::convertToAssembly,
         lateAssembly,
         [&](const EditorHub& hub) { return !fs::exists(lateAssembly) && !hub.isAssemblyDocument(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before openWindow(), which uses up the pending document type or path.
        c.prepare();
        // A QPointer turns null when its window is deleted, so the test can check that without
        // touching freed memory.
        QPointer<RootWindow> window = &openWindow();
        // The convert case opens with a file that loads later, and its action needs the part to be
        // there.
        ASSERT_TRUE(wait([&] { return window->hub()->currentDocument().has_value(); }));
        // Shares ownership of the hub, so its state can still be examined once the window has been
        // deleted.
        const std::shared_ptr<EditorHub> hub = window->hub();
        running->answer = c.answer;
        // Runs while the dialog is open, in the middle of the action called next. The window is
        // captured by reference, which holds because the action ends within the same pass of the
        // loop.
        running->meanwhile = [&window] { delete window.data(); };
        (window->controller().*c.action)();
        // Shows that the deletion really happened during the action; without it the checks below
        // would prove nothing.
        EXPECT_TRUE(window.isNull());
        // Long enough for a load or a save started here to come back.
        test::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_TRUE(c.untouched(*hub));
    }
}

// The label before the patterns depends on the list: the full document list, a single part or
// assembly extension, any other extension such as stl, and an empty list, which allows every file.
TEST(QtFileDialogs, TheFilterNamesTheAllowedExtensions) {
    const struct {
        std::vector<std::string> extensions;
        const char* filter;
    } cases[] = {
        {FileDialogs::documentExtensions(), "Zintrel documents (*.zpart *.zassembly *.zdrawing *.zintrel)"},
        {{"zpart"}, "Part documents (*.zpart)"},
        {{"zassembly"}, "Assembly documents (*.zassembly)"},
        {{"stl"}, "Files (*.stl)"},
        {{}, "All files (*)"},
    };
    // Only the extensions are filled in; the message and the proposed name, the other two fields
    // of a request, play no part in the filter.
    for (const auto& c : cases) EXPECT_EQ(QtFileDialogs::nameFilter({c.extensions, "", ""}), QString(c.filter));
}

// Types the path into the dialog's file name field and accepts it, as a person does. Typed, not
// selected: a selection waits for the dialog to have read the folder.
void typeAndAccept(QFileDialog& dialog, const fs::path& path) {
    // Found by the object name Qt gives the field in its own dialog; a native system dialog has no
    // such child. The assertion below ends only this helper, not the test that called it.
    auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromStdString(path.string()));
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so going
    // through the base class still runs the file dialog's own version with its checks.
    static_cast<QDialog&>(dialog).accept();  // the dialog's own accept, as its button runs it
}

// The real dialogs answered as a person answers them: with the request's title and filter, the
// proposed name in a save dialog, the file chosen, and nothing when cancelled.
TEST(QtFileDialogs, AnswerWithTheFileChosenAndNothingWhenCancelled) {
    filestest::TempFolder folder;
    const fs::path existing = folder.path() / "wheel.zpart";
    // The text is not a real part, which does not matter: the dialogs return a path and leave
    // reading the file to others. It only has to exist for the open dialogs to accept it.
    std::ofstream(existing) << "a part";
    QtFileDialogs dialogs;

    // The handler is set before each request, because the choose call returns only after its
    // dialog has been closed. With an empty message the title falls back to "Save" or "Open".
    whenFileDialogOpens([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Save");
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Zintrel documents (*.zpart *.zassembly *.zdrawing *.zintrel)"});
        EXPECT_TRUE(dialog.selectedFiles().value(0).endsWith("/Part 1.zpart")) << dialog.selectedFiles().value(0).toStdString();
        // Typed without an extension: "new" has to come back as "new.zpart", even though four
        // extensions are allowed.
        typeAndAccept(dialog, folder.path() / "new");
    });
    EXPECT_EQ(dialogs.chooseFileToSave({FileDialogs::documentExtensions(), "", "Part 1.zpart"}),
              folder.path() / "new.zpart");

    whenFileDialogOpens([&](QFileDialog& dialog) {
        // A message in the request takes the place of the default title.
        EXPECT_EQ(dialog.windowTitle(), "Select a part file to link");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Part documents (*.zpart)"});
        typeAndAccept(dialog, existing);
    });
    EXPECT_EQ(dialogs.chooseFileToOpen({{"zpart"}, "Select a part file to link", ""}), existing);

    whenFileDialogOpens([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Attach image");
        // The request for several files lets more than one be selected, and its answer is a list,
        // here with a single path.
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
        typeAndAccept(dialog, existing);
    });
    EXPECT_EQ(dialogs.chooseFilesToOpen({{}, "Attach image", ""}), std::vector<fs::path>{existing});

    whenFileDialogOpens([](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Open");
        dialog.reject();
    });
    EXPECT_EQ(dialogs.chooseFileToOpen({FileDialogs::documentExtensions(), "", ""}), std::nullopt);
    // The proposed name is already in the field when the dialog is rejected, and it must not come
    // back as the answer.
    whenFileDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.chooseFileToSave({{"stl"}, "", "a.stl"}), std::nullopt);
}

}  // namespace
}  // namespace zintrel
