// The application's start and end without its widgets: the start-up lines and sign-in set-up by
// switch, the restore list loaded (and, in a UI test, left alone); the About and test windows made
// once; new windows for New and the Open fallback; and the quit sequence, which writes the restore
// list first and then saves changed documents with a file (and their changed linked files), never
// an untitled or a read-only one, and goes on past a save that fails.
#include <gtest/gtest.h>

#include <fstream>

#include "app/Shell/Logic/AppDelegate.hpp"
#include "app/Shell/Logic/AppStartup.hpp"
#include "ShellTestSupport.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

namespace zintrel {
namespace {

using namespace shelltest;

std::string readText(const fs::path& file) {
    std::ifstream stream(file);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::string partNameIn(const fs::path& file) {
    const DOdi::DocumentV1_0 document = FileIOActor().load(file).document;
    return std::get<DOdi::PartV1_0>(document.content).name;
}

class AppLifecycleTest : public ShellFixture {
protected:
    fs::path restoreList() const { return WindowDocuments::stateRestoreFileURL(); }
    void writeRestoreList(const std::string& text) {
        fs::create_directories(restoreList().parent_path());
        std::ofstream(restoreList()) << text;
    }
    // Runs the start-up with these arguments after the program's name; how often sign-in was set up.
    int runStartup(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "zintrel");
        int configured = 0;
        AppStartup::run({arguments, settings.get(), [&configured] { ++configured; }, process.get()});
        return configured;
    }
    std::vector<std::string> logLines() const { return log.logLines(); }
    // A window holding the saved part at `file`, renamed (a change not yet written).
    RootWindow& changedWindow(const fs::path& file, const std::string& newName) {
        process->setPendingOpenURL(file);
        RootWindow& window = openWindow();
        EXPECT_TRUE(waitForLoad(window));
        window.hub()->documentSessions().modifyCurrentPart(
            [&](DOdi::PartV1_0& part) { part.name = newName; });
        window.hub()->markModified();
        return window;
    }
};

TEST_F(AppLifecycleTest, StartupLinesAndSignInFollowTheUITestingSwitchExactly) {
    struct Case {
        std::vector<std::string> arguments;
        bool signIn;
    };
    const Case cases[] = {{{}, true}, {{"--ui-testing"}, false}, {{"--ui-testingx"}, true}, {{"-ui-testing"}, true},
                          {{"doc.zpart", "--ui-testing"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
        log.clear();
        EXPECT_EQ(runStartup(c.arguments), c.signIn ? 1 : 0);
        std::vector<std::string> expected{"[ZintrelApp] init() starting..."};
        if (c.signIn) {
            expected.insert(expected.end(), {"[ZintrelApp] Configuring Clerk...", "[ZintrelApp] Clerk configured"});
        }
        expected.insert(expected.end(), {"[ZintrelApp] init() complete",
                                         ">>>>>>>>>> STATE RESTORE: checking UserDefaults <<<<<<<<<<",
                                         ">>>>>>>>>> STATE RESTORE: found = [] <<<<<<<<<<"});
        const std::vector<std::string> lines = log.consoleLines();
        ASSERT_GE(lines.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())),
                  expected);
        std::vector<std::string> logged{"[app.zintrel.Zintrel/ZintrelApp] info: ZintrelApp init() starting..."};
        if (c.signIn) {
            logged.insert(logged.end(), {"[app.zintrel.Zintrel/ZintrelApp] info: Configuring Clerk...",
                                         "[app.zintrel.Zintrel/ZintrelApp] info: Clerk configured"});
        }
        logged.emplace_back("[app.zintrel.Zintrel/ZintrelApp] info: ZintrelApp init() complete");
        EXPECT_EQ(logLines(), logged);
    }
}

TEST_F(AppLifecycleTest, TheStoredPathsAreShownAndTheRestoreListIsTakenUnlessUITesting) {
    settings->lists["restoredFilePaths"] = {"/a/one.zpart", "two \"quoted\""};
    const fs::path kept = savedPart("kept.zpart", "Kept");
    const std::string list = "[\"" + kept.string() + "\"]";

    // A UI test neither reads nor removes the user's list.
    writeRestoreList(list);
    runStartup({"--ui-testing"});
    EXPECT_EQ(readText(restoreList()), list);
    EXPECT_TRUE(process->pendingRestoreURLs().empty());
    EXPECT_TRUE(consoleLines("[StateRestore] loadPersistedFileURLs").empty());
    EXPECT_EQ(consoleLines(">>>>>>>>>> STATE RESTORE: found").front(),
              ">>>>>>>>>> STATE RESTORE: found = [\"/a/one.zpart\", \"two \\\"quoted\\\"\"] <<<<<<<<<<");

    // A normal start takes it: the list is gone, its file pending for the first window.
    runStartup({});
    EXPECT_FALSE(fs::exists(restoreList()));
    EXPECT_EQ(process->pendingRestoreURLs(), std::vector<fs::path>{kept});
}

TEST_F(AppLifecycleTest, ADamagedRestoreListLeavesNothingToRestoreAndTheFirstWindowStartsANewPart) {
    const fs::path folderListed = folder.path() / "a-folder.zpart";
    fs::create_directories(folderListed);
    std::string huge = "[";
    for (int i = 0; i < 20000; ++i) huge += "\"/nowhere/file-number-" + std::to_string(i) + ".zpart\",";
    huge += "\"relative.zpart\"]";
    const std::string lists[] = {"not json", "{\"paths\": []}", "[1, 2]", huge,
                                 "[\"relative.zpart\", \"" + folderListed.string() + "\"]"};
    for (const std::string& list : lists) {
        SCOPED_TRACE(list.substr(0, 40));
        process->setPendingRestoreURLs({});
        writeRestoreList(list);
        runStartup({});
        EXPECT_TRUE(process->pendingRestoreURLs().empty());
    }
    EXPECT_GT(huge.size(), 500'000U);
    start();
    RootWindow& window = openWindow();
    EXPECT_EQ(window.hub()->currentPart()->name, "Part 1");
    EXPECT_EQ(openWindows().size(), 1U);
}

// ---- Auxiliary windows and new windows ----

class CountingWindow final : public AuxiliaryWindow {
public:
    explicit CountingWindow(int& shows) : shows_(shows) {}
    void showInFront() override { ++shows_; }

private:
    int& shows_;
};

TEST_F(AppLifecycleTest, EachAuxiliaryWindowIsMadeOnceAndShownAgainOnLaterRequests) {
    int made = 0;
    int aboutShows = 0;
    int makerShows = 0;
    int surfaceShows = 0;
    std::function<void()> openMaker;
    std::function<void()> openSurface;
    AuxiliaryWindowMakers makers;
    makers.makeAbout = [&](std::function<void()> onMaker, std::function<void()> onSurface) {
        ++made;
        openMaker = std::move(onMaker);
        openSurface = std::move(onSurface);
        return std::make_unique<CountingWindow>(aboutShows);
    };
    makers.makeNURBSMaker = [&] {
        ++made;
        return std::make_unique<CountingWindow>(makerShows);
    };
    makers.makeNURBSSurface = [&] {
        ++made;
        return std::make_unique<CountingWindow>(surfaceShows);
    };
    std::shared_ptr<AppDelegate> delegate = AppDelegate::create({}, dialogs, makers, process);
    EXPECT_EQ(delegate->aboutWindow(), nullptr);
    delegate->showAboutPanel();
    AuxiliaryWindow* about = delegate->aboutWindow();
    delegate->showAboutPanel();
    EXPECT_EQ(delegate->aboutWindow(), about);
    EXPECT_EQ(aboutShows, 2);
    // The About window's buttons open the test windows, each once.
    openMaker();
    openMaker();
    openSurface();
    EXPECT_EQ(made, 3);
    EXPECT_EQ(makerShows, 2);
    EXPECT_EQ(surfaceShows, 1);
    // The buttons do not keep the delegate alive.
    delegate.reset();
    openMaker();
    EXPECT_EQ(makerShows, 2);
}

TEST_F(AppLifecycleTest, NewAndTheOpenFallbackOpenWindowsThatTakeWhatWasHandedOver) {
    start();
    const std::shared_ptr<AppDelegate> delegate = AppDelegate::create(windows, dialogs, {}, process);
    delegate->openNewDocumentWindow(DocumentType::assembly);
    ASSERT_EQ(openWindows().size(), 1U);
    EXPECT_TRUE(openWindows()[0]->hub()->isAssemblyDocument());
    delegate->openNewDocumentWindow(DocumentType::part);
    EXPECT_EQ(openWindows()[1]->hub()->currentPart()->name, "Part 1");

    delegate->openIntoNewWindow();  // cancelled: nothing
    EXPECT_EQ(openWindows().size(), 2U);
    ASSERT_EQ(dialogs->requests.size(), 1U);
    EXPECT_FALSE(dialogs->requests[0].save);
    EXPECT_EQ(dialogs->requests[0].request.allowedExtensions,
              (std::vector<std::string>{"zpart", "zassembly", "zdrawing", "zintrel"}));
    dialogs->answers.push_back(savedPart("chosen.zpart", "Chosen"));
    delegate->openIntoNewWindow();
    ASSERT_EQ(openWindows().size(), 3U);
    ASSERT_TRUE(waitForLoad(*openWindows()[2]));
    EXPECT_EQ(openWindows()[2]->hub()->currentPart()->name, "Chosen");
    EXPECT_EQ(process->pendingOpenURL(), std::nullopt);

    // The quit sequence runs while the dialog is open (its event loop runs it): the file chosen
    // after opens no window.
    const auto running = std::make_shared<DialogsThatRunEvents>();
    running->answer = savedPart("late.zpart", "Late");
    const std::shared_ptr<AppDelegate> quitting = AppDelegate::create(windows, running, {}, process);
    running->meanwhile = [&quitting] { quitting->applicationShouldTerminate(); };
    quitting->openIntoNewWindow();
    settle();
    EXPECT_EQ(openWindows().size(), 3U);
    EXPECT_EQ(process->pendingOpenURL(), std::nullopt);
}

TEST_F(AppLifecycleTest, FilesHandedInWhileTheWindowStillOpensOneGoToNewWindowsAndNothingIsLost) {
    const fs::path restored = savedPart("restored.zpart", "Restored");
    const fs::path first = savedPart("first.zpart", "First");
    const fs::path second = savedPart("second.zpart", "Second");
    // The first window is busy with the restored file when the command line's two arrive.
    process->setPendingRestoreURLs({restored});
    RootWindow& window = openWindow();
    window.openURL(first);
    window.openURL(second);
    ASSERT_TRUE(wait([&] {
        const auto all = openWindows();
        return all.size() == 3 && std::all_of(all.begin(), all.end(), [](RootWindow* w) {
                   return w->hub()->currentFileURL().has_value();
               });
    }));
    std::vector<std::string> names;
    for (RootWindow* each : openWindows()) names.push_back(each->hub()->currentPart()->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Restored", "First", "Second"}));
}

// ---- Quit ----

TEST_F(AppLifecycleTest, QuitWritesTheListFirstThenSavesOnlyChangedWritableDocumentsWithAFile) {
    const fs::path saved = savedPart("saved.zpart", "Saved");
    const fs::path readOnly = savedPart("read-only.zpart", "ReadOnly");
    fs::create_directories(folder.path() / "gone");
    const fs::path failing = sessiontest::writePart(folder.path() / "gone" / "failing.zpart", "Failing");
    const fs::path unchanged = savedPart("unchanged.zpart", "Unchanged");
    start();
    RootWindow& untitled = openWindow();
    untitled.hub()->documentSessions().modifyCurrentPart(
        [](DOdi::PartV1_0& part) { part.name = "Never Saved"; });
    untitled.hub()->markModified();
    changedWindow(failing, "Failing Changed");
    RootWindow& savedWindow = changedWindow(saved, "Saved Changed");
    RootWindow& readOnlyWindow = changedWindow(readOnly, "ReadOnly Changed");
    readOnlyWindow.hub()->setIsReadOnly(true);
    process->setPendingOpenURL(unchanged);
    ASSERT_TRUE(waitForLoad(openWindow()));
    // The folder of one file becomes a plain file: that save cannot succeed. The changed file's own
    // auto-save may be writing its scratch file in that folder at this moment (on its file worker),
    // so the folder is removed again until nothing of it is left.
    const fs::path gone = folder.path() / "gone";
    ASSERT_TRUE(wait([&] {
        std::error_code error;
        fs::remove_all(gone, error);
        return !error && !fs::exists(gone);
    }));
    { std::ofstream(gone) << "in the way"; }
    const auto unchangedTime = fs::last_write_time(unchanged);
    // The never-saved window's own auto-save falls due a moment after its change and is written on
    // its file worker; it must have landed before the quit, or it would be counted as the quit's.
    ASSERT_TRUE(wait([] { return WindowDocuments::checkForRecoverableFiles().size() == 1; }));
    const std::size_t autoSavesBefore = WindowDocuments::checkForRecoverableFiles().size();

    log.clear();
    const std::shared_ptr<AppDelegate> delegate = AppDelegate::create(windows, dialogs, {}, process);
    delegate->applicationShouldTerminate();

    EXPECT_TRUE(process->isTerminating());
    EXPECT_EQ(partNameIn(saved), "Saved Changed");
    EXPECT_FALSE(savedWindow.hub()->hasUnsavedChanges());
    EXPECT_EQ(partNameIn(readOnly), "ReadOnly");
    EXPECT_EQ(fs::last_write_time(unchanged), unchangedTime);
    EXPECT_EQ(WindowDocuments::checkForRecoverableFiles().size(), autoSavesBefore);
    EXPECT_TRUE(untitled.hub()->hasUnsavedChanges());
    // The list holds every window's file (the one that could not be saved too), in window order.
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(readText(restoreList())),
              (std::vector<std::string>{failing.string(), saved.string(), readOnly.string(), unchanged.string()}));
    EXPECT_EQ(consoleLines("[StateRestore] Persisting").size(), 1U);
    // No message for the failed save.
    EXPECT_TRUE(consoleLines("[StateRestore] Failed").empty());

    // Windows closing afterwards leave the list; a second quit does nothing.
    closeAll();
    EXPECT_TRUE(fs::exists(restoreList()));
    log.clear();
    delegate->applicationShouldTerminate();
    EXPECT_TRUE(log.consoleLines().empty());
}

TEST_F(AppLifecycleTest, QuitWithNoWindowRemovesTheListAndSavesTheChangedLinkedFilesAfterTheWindows) {
    writeRestoreList("[\"/old/list.zpart\"]");
    start();
    AppDelegate::create(windows, dialogs, {}, process)->applicationShouldTerminate();
    EXPECT_FALSE(fs::exists(restoreList()));

    // An assembly saved with a linked part; the linked part is edited, the assembly left as it is.
    startNewRun();
    start();
    const fs::path partFile = savedPart("wheel.zpart", "Wheel");
    process->setPendingNewDocumentType(DocumentType::assembly);
    RootWindow& window = openWindow();
    dialogs->answers.push_back(partFile);
    window.controller().toolbarArguments().onLinkExternalPart();
    ASSERT_TRUE(wait([&] { return window.hub()->documentSessions().linkedSessions().size() == 1; }));
    const fs::path assemblyFile = folder.path() / "cart.zassembly";
    bool savedAssembly = false;
    window.hub()->windowDocuments().saveDocument(assemblyFile, [&](std::exception_ptr error) {
        EXPECT_EQ(error, nullptr);
        savedAssembly = true;
    });
    ASSERT_TRUE(wait([&] { return savedAssembly; }));
    const UUID entry = window.hub()->currentAssembly()->entries.front().id();
    window.hub()->documentSessions().setSelectedFeatureID(entry);
    ASSERT_TRUE(window.hub()->documentSessions().modifyCurrentPart(
        [](DOdi::PartV1_0& part) { part.name = "Wheel Edited"; }));
    const std::shared_ptr<OpenFileSession> linked =
        window.hub()->documentSessions().linkedSessions().begin()->second;
    ASSERT_TRUE(linked->hasUnsavedChanges());
    ASSERT_FALSE(window.hub()->hasUnsavedChanges());

    AppDelegate::create(windows, dialogs, {}, process)->applicationShouldTerminate();
    // Written at once, not by the auto-save a moment later.
    EXPECT_EQ(partNameIn(partFile), "Wheel Edited");
    EXPECT_FALSE(linked->hasUnsavedChanges());
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(readText(restoreList())),
              std::vector<std::string>{assemblyFile.string()});
}

// Quitting keeps the last edit of a part never saved: its auto-save is written at quit (before the
// debounced one fell due) and stays. A UI-test run then leaves the user's restore list and that
// auto-save as they are, at its start and at its quit, and leaves no auto-save of its own. The next
// ordinary start opens the restored document first and the unsaved part after it, in a window of
// its own, with its edit.
TEST_F(AppLifecycleTest, AnUntitledPartComesBackAtTheNextStartAndAUITestRunLeavesTheUsersSessionAlone) {
    const fs::path kept = savedPart("kept.zpart", "Kept");
    runStartup({});
    start();
    process->setPendingOpenURL(kept);
    ASSERT_TRUE(waitForLoad(openWindow()));
    RootWindow& untitled = openWindow();
    untitled.hub()->documentSessions().modifyCurrentPart(
        [](DOdi::PartV1_0& part) { part.name = "Never Saved"; });
    untitled.hub()->markModified();
    AppDelegate::create(windows, dialogs, {}, process)->applicationShouldTerminate();
    closeAll();
    const std::vector<fs::path> autoSaves = WindowDocuments::checkForRecoverableFiles();
    ASSERT_EQ(autoSaves.size(), 1U);
    EXPECT_EQ(partNameIn(autoSaves.front()), "Never Saved");
    const std::string list = readText(restoreList());
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(list), std::vector<std::string>{kept.string()});

    // A UI test: nothing of the user's session is read, written or removed.
    startNewRun();
    runStartup({"--ui-testing"});
    EXPECT_TRUE(process->pendingRestoreURLs().empty());
    EXPECT_TRUE(process->pendingRecoveryURLs().empty());
    start({"--ui-testing"});
    RootWindow& test = openWindow();
    ASSERT_TRUE(wait([&] { return test.hub()->documentSessions().primarySession() != nullptr; }));
    test.hub()->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& part) { part.name = "Test Part"; });
    test.hub()->markModified();
    ASSERT_TRUE(wait([] { return WindowDocuments::checkForRecoverableFiles().size() == 2; }));
    AppDelegate::create(windows, dialogs, {}, process)->applicationShouldTerminate();
    closeAll();
    EXPECT_EQ(readText(restoreList()), list);
    EXPECT_TRUE(wait([&] { return WindowDocuments::checkForRecoverableFiles() == autoSaves; }));

    // The next ordinary start: the restored document, then the unsaved part.
    startNewRun();
    runStartup({});
    EXPECT_EQ(process->pendingRestoreURLs(), std::vector<fs::path>{kept});
    EXPECT_EQ(process->pendingRecoveryURLs(), autoSaves);
    start();
    openWindow();
    ASSERT_TRUE(wait([&] {
        const std::vector<RootWindow*> open = openWindows();
        return open.size() == 2 && open[1]->hub()->documentSessions().primarySession() != nullptr;
    }));
    EXPECT_EQ(openWindows()[0]->hub()->currentFileURL(), kept);
    const EditorHub& recovered = *openWindows()[1]->hub();
    EXPECT_EQ(recovered.currentPart()->name, "Never Saved");
    EXPECT_EQ(recovered.windowTitle(), "Part 1 * - Zintrel CAD");
    EXPECT_FALSE(recovered.currentFileURL());
    EXPECT_TRUE(process->pendingRecoveryURLs().empty());
}

}  // namespace
}  // namespace zintrel
