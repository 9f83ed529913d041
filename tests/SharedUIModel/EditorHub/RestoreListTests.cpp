/*
 * Checks how the paths of open documents, and the auto-saves of documents never saved, carry over
 * from one run to the next. Paths travel as a JSON array: the process writes it from the files its
 * windows have open, and a later load filters it into a pending list and deletes it. Untitled work
 * travels as files in the auto-save directory, which a window takes over through recoverAutoSave.
 * The terminating flag matters to both, since a window closed while it is set leaves the list and
 * its auto-save in place. The last test covers taking over a file lock held elsewhere.
 */
#include <gtest/gtest.h>

#include "Support/LifecycleTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

// The helpers write and read the list file directly on disk, so a test can plant any content and
// compare exact bytes without going through the code under test.
class RestoreListTest : public LifecycleFixture {
protected:
    fs::path listFile() const { return WindowDocuments::stateRestoreFileURL(); }
    // Puts a part file on disk without opening it; its file name and the part's own name are the
    // same, so "Saved" gives Saved.zpart.
    fs::path savedPart(const std::string& name) {
        const fs::path path = folder.path() / (name + ".zpart");
        write(path, partFile(part(name)));
        return path;
    }
    // The caller has to keep the returned pointer for as long as the window should count as open.
    // A failed load is reported but does not stop the test.
    std::shared_ptr<EditorHub> windowWith(const fs::path& path) {
        auto window = hub();
        EXPECT_EQ(load(*window, path), nullptr);
        return window;
    }
    // The folder is made first because a test may plant a list before anything has been persisted.
    // The text goes out as raw bytes, so malformed UTF-8 and embedded oddities reach the reader
    // unchanged.
    void writeList(const std::string& text) {
        fs::create_directories(listFile().parent_path());
        filestest::writeBytes(listFile(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    std::string listText() const {
        const Bytes bytes = filestest::readBytes(listFile());
        return std::string(bytes.begin(), bytes.end());
    }
    // The "[StateRestore]" lines of one call.
    template <class Call>
    static std::vector<std::string> linesOf(Call&& call) {
        // The capture is read as soon as the call returns, so lines logged later by deferred work
        // are missed. A call that finishes asynchronously has to be waited for inside the lambda.
        LogCapture capture;
        std::forward<Call>(call)();
        std::vector<std::string> lines;
        for (const std::string& line : capture.consoleLines())
            if (line.starts_with("[StateRestore]")) lines.push_back(line);
        return lines;
    }
};

// One window with a file and one without: both are logged, but only the first contributes a path.
// The index in vm[n] follows the order in which the windows were created.
TEST_F(RestoreListTest, TheListHoldsTheSavedDocumentsOfTheWindowsInOrder) {
    const fs::path saved = savedPart("Saved");
    const auto first = windowWith(saved);
    const auto second = hub();
    second->windowDocuments().newDocument(DocumentType::part);

    // The ASSERT sits in a lambda, so a failure there leaves the lambda and not the test; the log
    // comparison still runs.
    EXPECT_EQ(linesOf([&] { ASSERT_EQ(wait([&](VoidCompletion done) { process->persistOpenFileURLs(std::move(done)); }), nullptr); }),
              (std::vector<std::string>{"[StateRestore] persistOpenFileURLs: 2 active view model(s)",
                                        "[StateRestore]   vm[0] fileURL=" + saved.string(),
                                        "[StateRestore]   vm[1] fileURL=nil",
                                        "[StateRestore] Persisting 1 path(s): [\"" + saved.string() + "\"]"}));
    // Compact JSON with its slashes escaped.
    std::string escaped;
    // A path such as /tmp/Saved.zpart is therefore expected in the file as \/tmp\/Saved.zpart.
    for (const char c : saved.string()) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    EXPECT_EQ(listText(), "[\"" + escaped + "\"]");

    // Closing the last window with a file removes the list.
    EXPECT_EQ(
        linesOf([&] { first->windowDocuments().closeSession(); }),
        (std::vector<std::string>{"[StateRestore] persistOpenFileURLs: 2 active view model(s)",
                                  "[StateRestore]   vm[0] fileURL=nil", "[StateRestore]   vm[1] fileURL=nil",
                                  "[StateRestore] No file URLs to persist, removing file"}));
    // The log line is there when closeSession returns, but the file may still exist for a moment,
    // so its removal is waited for instead of asserted at once.
    runUntil([&] { return !fs::exists(listFile()); });
}

// A failure has to come out twice: as the exception handed to the completion, and as the last log
// line.
TEST_F(RestoreListTest, AFailedWriteIsLoggedAndReported) {
    const auto window = windowWith(savedPart("Saved"));
    runUntil([&] { return fs::exists(listFile()); });  // the open's own write has happened
    // The folder the list belongs in cannot be made: a file stands in its place.
    fs::remove_all(listFile().parent_path());
    // One byte written at the folder's own path makes it a regular file, so neither the folder nor
    // a list inside it can be created.
    filestest::writeBytes(listFile().parent_path(), std::vector<std::uint8_t>{1});
    std::exception_ptr error;
    const std::vector<std::string> lines = linesOf([&] {
        error = wait([&](VoidCompletion done) { process->persistOpenFileURLs(std::move(done)); });
    });
    EXPECT_NE(error, nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("[StateRestore] Failed to write restore file: ")) << lines.back();
    window->windowDocuments().closeSession();
}

// Without the terminating flag each close would persist again with one file fewer, and the last
// would remove the list, leaving nothing to reopen.
TEST_F(RestoreListTest, QuittingWritesTheListOnceAndTheClosesLeaveIt) {
    std::vector<std::shared_ptr<EditorHub>> windows;
    std::vector<fs::path> paths;
    for (const char* name : {"One", "Two", "Three"}) {
        paths.push_back(savedPart(name));
        windows.push_back(windowWith(paths.back()));
    }
    // The flag must be set before the closes. The list is then read right after persisting, with
    // no wait, so the test relies on it being complete when the call returns.
    process->setIsTerminating(true);
    process->persistOpenFileURLs();
    const std::string written = listText();
    for (const auto& window : windows) {
        EXPECT_TRUE(linesOf([&] { window->windowDocuments().closeSession(); }).empty());
    }
    EXPECT_EQ(listText(), written);

    // The next start reopens the three, in order, once.
    process->setIsTerminating(false);
    // The first line prints full paths and the second only file names. Order matters in both, as
    // it is the order in which the windows were opened.
    EXPECT_EQ(linesOf([&] { process->loadPersistedFileURLs(); }),
              (std::vector<std::string>{"[StateRestore] loadPersistedFileURLs: found 3 path(s): [\"" + paths[0].string() +
                                            "\", \"" + paths[1].string() + "\", \"" + paths[2].string() + "\"]",
                                        "[StateRestore] Setting pendingRestoreURLs: [\"One.zpart\", \"Two.zpart\", \"Three.zpart\"]"}));
    EXPECT_EQ(process->pendingRestoreURLs(), paths);
    EXPECT_FALSE(fs::exists(listFile()));
}

// A missing file costs only its own entry; the paths after it are still restored.
TEST_F(RestoreListTest, ReadingSkipsWhatIsGoneAndDropsTheList) {
    const fs::path kept = savedPart("Kept");
    const fs::path gone = folder.path() / "Gone.zpart";
    // The slashes are left unescaped here, unlike in the list the process writes, so the reader
    // has to accept both forms.
    writeList("[\"" + gone.string() + "\",\"" + kept.string() + "\"]");
    EXPECT_EQ(linesOf([&] { process->loadPersistedFileURLs(); }),
              (std::vector<std::string>{"[StateRestore] loadPersistedFileURLs: found 2 path(s): [\"" + gone.string() +
                                            "\", \"" + kept.string() + "\"]",
                                        "[StateRestore]   skipping (file not found): " + gone.string(),
                                        "[StateRestore] Setting pendingRestoreURLs: [\"Kept.zpart\"]"}));
    // The list is deleted although one of its paths was skipped: once read as a list it is used
    // up, whatever came of its entries.
    EXPECT_EQ(process->pendingRestoreURLs(), std::vector<fs::path>{kept});
    EXPECT_FALSE(fs::exists(listFile()));

    // An empty list: nothing to restore, the pending list as it was, the file removed.
    writeList("[]");
    EXPECT_EQ(linesOf([&] { process->loadPersistedFileURLs(); }),
              (std::vector<std::string>{"[StateRestore] loadPersistedFileURLs: found 0 path(s): []",
                                        "[StateRestore] All paths filtered out, no URLs to restore"}));
    // The pending list still holds Kept.zpart from the load above, which shows that a load with no
    // usable path does not clear it.
    EXPECT_EQ(process->pendingRestoreURLs(), std::vector<fs::path>{kept});
    EXPECT_FALSE(fs::exists(listFile()));

    // No list at all.
    EXPECT_EQ(linesOf([&] { process->loadPersistedFileURLs(); }),
              std::vector<std::string>{"[StateRestore] loadPersistedFileURLs: no saved paths found"});
}

// Whatever the file holds, reading it never fails: a list that is none stays on disk, and paths
// that cannot be reopened are skipped one by one, each on one line.
TEST_F(RestoreListTest, DamagedListsAreReportedAndKept) {
    const std::string notAList = "[StateRestore] loadPersistedFileURLs: no saved paths found";
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the text is JSON
    // in shape and still not valid UTF-8.
    const std::string invalidUTF8 = "[\"/tmp/\xC3\x28.zpart\"]";
    // 10 shifted left by 20 bits is 10,485,760 characters, none of which starts a JSON value.
    const std::string tenMegabytes(10u << 20, 'x');
    // The brackets balance, so this is well-formed JSON, but a parser that recurses once per level
    // would go 10,000 calls deep.
    const std::string nested = std::string(10000, '[') + std::string(10000, ']');
    // The cases differ in kind: text that is no JSON, valid JSON of the wrong shape (an object,
    // numbers, a nested array, a bare string), an empty file, and an array cut off before its
    // closing bracket.
    for (const std::string& text : {std::string("not json"), std::string("{\"paths\":[]}"), std::string("[1,2]"),
                                    std::string("[[\"/a\"]]"), std::string("\"/a.zpart\""), std::string(""), invalidUTF8,
                                    tenMegabytes, nested, std::string("[\"/a\"")}) {
        writeList(text);
        EXPECT_EQ(linesOf([&] { process->loadPersistedFileURLs(); }), std::vector<std::string>{notAList})
            << text.substr(0, 40);
        // Contrast with "[]", which is a proper list with no entries and is removed after reading.
        EXPECT_TRUE(fs::exists(listFile()));
    }

    // The doubled backslashes put JSON escapes in the file, so the reader decodes a real NUL and a
    // real line break inside the paths.
    writeList("[\"relative/Kept.zpart\", \"\", \"/tmp/a\\u0000b\", \"/line\\nbreak.zpart\"]");
    const std::vector<std::string> lines = linesOf([&] { process->loadPersistedFileURLs(); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[StateRestore] loadPersistedFileURLs: found 4 path(s): [\"relative/Kept.zpart\", \"\", "
                         "\"/tmp/a\\\\u{0}b\", \"/line\\\\nbreak.zpart\"]",
                         "[StateRestore]   skipping (file not found): relative/Kept.zpart",
                         "[StateRestore]   skipping (file not found): ", "[StateRestore]   skipping (file not found): /tmp/a\\u{0}b",
                         "[StateRestore]   skipping (file not found): /line\\nbreak.zpart",
                         "[StateRestore] All paths filtered out, no URLs to restore"}));
}

// Follows auto-saves from the first write through recovery, further editing and closing to the
// start-up offer. The steps build on each other: files keeps the same two paths throughout, and
// files[0] is the one recovered.
TEST_F(RestoreListTest, UntitledAutoSavesCanBeRecovered) {
    // Two never-saved windows, both "Part 1", edited: their auto-saves do not overwrite each other.
    std::vector<std::shared_ptr<EditorHub>> windows;
    for (int i = 0; i < 2; ++i) {
        windows.push_back(hub());
        windows.back()->windowDocuments().newDocument(DocumentType::part);
        windows.back()->pushUndoCheckpoint();
    }
    // Editing alone writes nothing; the files appear after the main queue's clock has been moved
    // on by the auto-save delay.
    EXPECT_TRUE(WindowDocuments::checkForRecoverableFiles().empty());
    main->advance(OpenFileSession::autoSaveDelay);
    runUntil([] { return WindowDocuments::checkForRecoverableFiles().size() == 2; });
    const std::vector<fs::path> files = WindowDocuments::checkForRecoverableFiles();
    for (const fs::path& file : files) EXPECT_TRUE(file.filename().string().starts_with("Part 1-")) << file;
    // Hidden files and other kinds are not offered.
    filestest::writeBytes(WindowDocuments::autoSaveDirectory() / ".hidden.zpart",
                          std::vector<std::uint8_t>{1});
    filestest::writeBytes(WindowDocuments::autoSaveDirectory() / "notes.txt", std::vector<std::uint8_t>{1});
    EXPECT_EQ(WindowDocuments::checkForRecoverableFiles(), files);

    // While the window that writes it still has the part, its auto-save is that window's: another
    // window recovering it would write the same file. Once that window has gone (keeping its
    // auto-save, as at quit), it is recovered.
    const auto recovering = hub();
    // Which window wrote files[0] is not fixed by the order of creation, so the writer is found by
    // comparing auto-save paths.
    const auto writer = std::find_if(windows.begin(), windows.end(), [&](const auto& window) {
        return window->documentSessions().primarySession()->autoSaveFile() == files[0];
    });
    ASSERT_NE(writer, windows.end());
    EXPECT_NE(wait([&](VoidCompletion done) {
                  recovering->windowDocuments().recoverAutoSave(files[0], std::move(done));
              }),
              nullptr);
    // An ordinary close would delete the auto-save, as the assembly at the end of this test shows.
    // The flag is held just around this close and reset so that later closes behave normally.
    process->setIsTerminating(true);
    (*writer)->windowDocuments().closeSession();
    process->setIsTerminating(false);
    ASSERT_TRUE(fs::exists(files[0]));
    ASSERT_EQ(wait([&](VoidCompletion done) {
                  recovering->windowDocuments().recoverAutoSave(files[0], std::move(done));
              }),
              nullptr);
    const auto session = recovering->documentSessions().primarySession();
    ASSERT_TRUE(session);
    // Recovery does not turn the auto-save's path into the document's file: the session stays
    // untitled and unsaved, hence the asterisk in the title.
    EXPECT_FALSE(session->filePath());
    EXPECT_TRUE(session->hasUnsavedChanges());
    EXPECT_EQ(session->part().name, "Part 1");
    EXPECT_EQ(recovering->windowTitle(), "Part 1 * - Zintrel CAD");

    // The recovered part goes on in the file it came from: its next auto-save makes no second file.
    recovering->documentSessions().modifyCurrentPart(
        [](DOdi::PartV1_0& part) { part.name = "Part 1 recovered"; });
    recovering->markModified();
    main->advance(OpenFileSession::autoSaveDelay);
    runUntil([&] { return std::get<DOdi::PartV1_0>(read(files[0]).content).name == "Part 1 recovered"; });
    // Were a new auto-save name chosen after recovery, a third path would appear here.
    EXPECT_EQ(WindowDocuments::checkForRecoverableFiles(), files);

    // A drawing, or no document at all: the window keeps what it has.
    const fs::path drawing = folder.path() / "d.zdrawing";
    // The drawing is a real document that exists on disk, so it is its kind that gets it refused;
    // the next call covers a path with nothing behind it.
    write(drawing, filestest::drawingDocument());
    EXPECT_NE(wait([&](VoidCompletion done) {
                  recovering->windowDocuments().recoverAutoSave(drawing, std::move(done));
              }),
              nullptr);
    EXPECT_NE(wait([&](VoidCompletion done) {
                  recovering->windowDocuments().recoverAutoSave(folder.path() / "none.zpart",
                                                                std::move(done));
              }),
              nullptr);
    // The pointer itself is compared: a failed recovery must not replace the session, not even
    // with an equal one.
    EXPECT_EQ(recovering->documentSessions().primarySession(), session);
    // A new assembly's auto-save comes back as an assembly never saved.
    const fs::path assembly = WindowDocuments::autoSaveDirectory() / "Assembly 1-00000000.zpart";
    write(assembly, assemblyFile("Assembly 1", DOdi::Assembly("Assembly 1", {}, {}, {})));
    const auto assemblyWindow = hub();
    ASSERT_EQ(wait([&](VoidCompletion done) {
                  assemblyWindow->windowDocuments().recoverAutoSave(assembly, std::move(done));
              }),
              nullptr);
    EXPECT_TRUE(assemblyWindow->isAssemblyDocument());
    EXPECT_EQ(assemblyWindow->windowTitle(), "Assembly 1 * - Zintrel CAD");
    // Closing it lets go of the work: its auto-save goes.
    assemblyWindow->windowDocuments().closeSession();
    runUntil([&] { return !fs::exists(assembly); });

    // At start-up, auto-saves that another running program holds are not offered; the others are,
    // oldest first.
    FileLockManager().forceOverride(files[1], "OTHER", sessiontest::livePeerProcess);
    process->loadRecoverableAutoSaves();
    EXPECT_EQ(process->pendingRecoveryURLs(), std::vector<fs::path>{files[0]});

    // Clearing takes the recoverable files but leaves unrelated ones such as notes.txt.
    WindowDocuments::clearAutoSaveDirectory();
    EXPECT_TRUE(WindowDocuments::checkForRecoverableFiles().empty());
    EXPECT_TRUE(fs::exists(WindowDocuments::autoSaveDirectory() / "notes.txt"));
}

// Covers a window with no session, where acquiring reports false and overriding must not throw,
// and then a window whose file is locked elsewhere.
TEST_F(RestoreListTest, TheWindowLockCommandsActOnThePrimarySession) {
    const auto empty = hub();
    EXPECT_FALSE(empty->windowDocuments().tryAcquireLock());
    EXPECT_NO_THROW(empty->windowDocuments().forceOverrideLock());

    const fs::path path = folder.path() / "held.zassembly";
    write(path, assemblyFile("Held", DOdi::Assembly("Held", {}, {}, {})));
    // The foreign lock has to be in place before the load, since that is what makes the window
    // open read-only.
    FileLockManager().forceOverride(path, "OTHER", sessiontest::livePeerProcess);
    const auto h = hub();
    ASSERT_EQ(load(*h, path), nullptr);
    ASSERT_TRUE(h->isReadOnly());
    // A plain attempt does not displace the other holder; it takes the explicit override to make
    // the window writable.
    EXPECT_FALSE(h->windowDocuments().tryAcquireLock());
    h->windowDocuments().forceOverrideLock();
    EXPECT_FALSE(h->isReadOnly());
    // The override works on the open session in place: the registry still maps the path to that
    // same session, and the lock on disk now carries this registry's session id instead of
    // "OTHER".
    EXPECT_EQ(registry().session(path), h->documentSessions().primarySession());
    EXPECT_EQ(FileLockManager().readLock(path)->sessionId, registry().sessionId());
    h->windowDocuments().closeSession();
}

}  // namespace
}  // namespace zintrel
