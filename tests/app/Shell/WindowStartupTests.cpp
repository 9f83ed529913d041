// What a window does when it first appears: restored documents in a chain of windows, handed-in
// files, new documents of the pending kind, the test documents under their switches, and bad paths.
#include <gtest/gtest.h>

#include <fstream>

#include "ShellTestSupport.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

using namespace shelltest;

class WindowStartupTest : public ShellFixture {};

// Falls back to a text when the hub has no current part, so a wrong document fails the comparison
// with both names shown instead of reading through an empty result.
std::string partName(const RootWindow& window) {
    const auto part = window.hub()->currentPart();
    return part ? part->name : "(none)";
}

// One `openWindow` call is enough for three windows: each window takes the front of the restore
// list and the rest goes on to a further window, even when the load in between fails.
TEST_F(WindowStartupTest, RestoredFilesOpenOneWindowEachInOrderAndAFailureDoesNotStopTheChain) {
    const fs::path first = savedPart("first.zpart", "First");
    const fs::path unreadable = folder.path() / "second.zpart";
    { std::ofstream(unreadable) << "not a document"; }
    const fs::path third = savedPart("third.zpart", "Third");
    process->setPendingRestoreURLs({first, unreadable, third});
    start();
    openWindow();
    // The second window's failure is checked below without a wait of its own, so the test counts
    // on it being set by the time the third has its file.
    ASSERT_TRUE(wait([&] {
        const auto all = openWindows();
        return all.size() == 3 && all[2]->hub()->currentFileURL();
    }));
    const auto all = openWindows();
    EXPECT_EQ(partName(*all[0]), "First");
    EXPECT_EQ(all[0]->state().errorMessage.get(), std::nullopt);
    const std::optional<std::string> failure = all[1]->state().errorMessage.get();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("Failed to open: ")) << *failure;
    EXPECT_GT(failure->size(), std::string("Failed to open: ").size());
    EXPECT_EQ(partName(*all[2]), "Third");
    EXPECT_TRUE(process->pendingRestoreURLs().empty());
    settle();
    EXPECT_EQ(openWindows().size(), 3U);  // no fourth
    // `front` is the first window's line, logged before it took its file, which is why all three
    // names are still listed.
    EXPECT_EQ(consoleLines("[StateRestore] initializeTestDocument: pendingOpenURL=").front(),
              "[StateRestore] initializeTestDocument: pendingOpenURL=nil, pendingRestoreURLs=[\"first.zpart\", "
              "\"second.zpart\", \"third.zpart\"]");
}

TEST_F(WindowStartupTest, AHandedInFileGoesFirstAndLeavesTheRestoreListForLaterWindows) {
    const fs::path handed = savedPart("handed.zpart", "Handed");
    const fs::path restored = savedPart("restored.zpart", "Restored");
    process->setPendingOpenURL(handed);
    process->setPendingRestoreURLs({restored});
    RootWindow& window = openWindow();
    ASSERT_TRUE(waitForLoad(window));
    EXPECT_EQ(partName(window), "Handed");
    // The hand-over is used up while the restore list stays whole, so a handed-in file does not
    // set off the chain.
    EXPECT_EQ(process->pendingOpenURL(), std::nullopt);
    EXPECT_EQ(process->pendingRestoreURLs(), std::vector<fs::path>{restored});
    settle();
    EXPECT_EQ(openWindows().size(), 1U);
    // The next window takes the restored file; a further one makes a new part.
    RootWindow& next = openWindow();
    ASSERT_TRUE(waitForLoad(next));
    EXPECT_EQ(partName(next), "Restored");
    // No wait here: with nothing pending any more, the new part is made while the window is being
    // opened.
    EXPECT_EQ(partName(openWindow()), "Part 1");
}

TEST_F(WindowStartupTest, NewDocumentsTakeThePendingKindOnce) {
    process->setPendingNewDocumentType(DocumentType::assembly);
    RootWindow& assembly = openWindow();
    EXPECT_TRUE(assembly.hub()->isAssemblyDocument());
    // Taking the kind clears it, so the next window goes back to a part.
    EXPECT_EQ(process->pendingNewDocumentType(), std::nullopt);
    RootWindow& part = openWindow();
    EXPECT_FALSE(part.hub()->isAssemblyDocument());
    EXPECT_EQ(partName(part), "Part 1");
    // A drawing starts as a part.
    process->setPendingNewDocumentType(DocumentType::drawing);
    EXPECT_EQ(partName(openWindow()), "Part 1");
}

TEST_F(WindowStartupTest, TestSwitchesGiveTheirDocumentsInTheirOrder) {
    // The first two cases put `--test-scene` ahead of a second switch and expect the second one's
    // document; alone it gives its own.
    const struct {
        std::vector<std::string> arguments;
        std::string name;
        // `make` supplies the expected feature count, so a changed test document needs no new
        // number here; `name` only labels the trace.
        DOdi::PartV1_0 (*make)();
    } cases[] = {
        {{"--test-scene", "--test-simple-bool"}, "TestSimpleBool", &DOdi::testSimpleBoolDocument},
        {{"--test-scene", "--test-boolean-scene"}, "TestBooleanScene", &DOdi::testBooleanSceneDocument},
        {{"--test-scene"}, "TestScene", &DOdi::testSceneDocument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.arguments);
        RootWindow& window = openWindow();
        const std::shared_ptr<OpenFileSession> session = window.hub()->documentSessions().primarySession();
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->part().features.size(), c.make().features.size());
        EXPECT_EQ(session->filePath(), std::nullopt);
        EXPECT_EQ(window.hub()->documentSessions().selectedFeatureID(), std::nullopt);
        // Filling in the test document must not count as an edit the user could undo.
        EXPECT_FALSE(window.hub()->undoCheckpoints().undoManager().canUndo());
        settle();
        EXPECT_TRUE(window.windowTitle().endsWith(" - Zintrel CAD")) << window.windowTitle().toStdString();
        // Closes this case's windows while `windows` still points to their manager; the next
        // `start` replaces it, and `closeAll` would no longer find them.
        closeAll();
    }
}

TEST_F(WindowStartupTest, TheTextTestSceneMakesNoSessionAndASecondAppearanceChangesNothing) {
    start({"--test-text-scene"});
    RootWindow& window = openWindow();
    EXPECT_TRUE(window.hub()->useTextTestScene());
    EXPECT_EQ(window.hub()->documentSessions().primarySession(), nullptr);
    window.hide();
    window.show();
    // Exactly one line shows both halves: the first appearance did not skip, and the second, from
    // hide and show, did.
    EXPECT_EQ(consoleLines("[StateRestore] initializeTestDocument: skipped (already initialized)").size(), 1U);
    EXPECT_EQ(window.hub()->documentSessions().primarySession(), nullptr);
}

TEST_F(WindowStartupTest, UITestingBuildsItsDocumentOnceAndLeavesHandOversAndRestoreListAlone) {
    const fs::path restored = savedPart("restored.zpart");
    const fs::path handed = savedPart("handed.zpart");
    process->setPendingRestoreURLs({restored});
    process->setPendingOpenURL(handed);
    // A part is pending while the switch asks for an assembly, so the assembly found below must
    // come from the switch.
    process->setPendingNewDocumentType(DocumentType::part);
    start({"--ui-testing", "--assembly-wheel-axle"});
    RootWindow& window = openWindow();
    EXPECT_TRUE(window.state().hasInitializedDocument.get());
    EXPECT_EQ(window.state().columnVisibility.get(), ColumnVisibility::all);
    const std::optional<DOdi::Assembly> assembly = window.hub()->currentAssembly();
    ASSERT_TRUE(assembly);
    EXPECT_EQ(assembly->entries.size(), 2U);
    EXPECT_EQ(window.hub()->currentDocument()->metadata.name,
              DOdi::wheelAxleAssemblyDocument().metadata.name);
    EXPECT_EQ(process->pendingRestoreURLs(), std::vector<fs::path>{restored});
    EXPECT_EQ(process->pendingOpenURL(), handed);
    // Unlike the pending files, the pending kind is cleared even though the switch decided the
    // document.
    EXPECT_EQ(process->pendingNewDocumentType(), std::nullopt);

    // Appearing again only shows all columns again.
    const std::shared_ptr<OpenFileSession> session = window.hub()->documentSessions().primarySession();
    // Moved off `all` so that the check after showing again proves the value was set anew, not
    // merely left.
    window.state().columnVisibility.set(ColumnVisibility::automatic);
    window.hide();
    window.show();
    // Comparing the pointers shows that the session was kept, not rebuilt with equal content.
    EXPECT_EQ(window.hub()->documentSessions().primarySession(), session);
    EXPECT_EQ(window.state().columnVisibility.get(), ColumnVisibility::all);
    EXPECT_TRUE(consoleLines("[StateRestore] initializeTestDocument").empty());
}

TEST_F(WindowStartupTest, UITestingMakesNewDocumentsOfItsKind) {
    // Pending kind and switch disagree here, and the switch wins.
    process->setPendingNewDocumentType(DocumentType::part);
    start({"--ui-testing", "--assembly-document"});
    EXPECT_TRUE(openWindow().hub()->isAssemblyDocument());
    closeAll();
    // Without a document switch the pending kind decides, once: the first window is an assembly
    // and the one after it is not.
    process->setPendingNewDocumentType(DocumentType::assembly);
    start({"--ui-testing"});
    EXPECT_TRUE(openWindow().hub()->isAssemblyDocument());
    EXPECT_EQ(process->pendingNewDocumentType(), std::nullopt);
    EXPECT_FALSE(openWindow().hub()->isAssemblyDocument());
}

TEST_F(WindowStartupTest, BadHandedInPathsShowOneFailureAndLeaveTheWindowUsable) {
    fs::create_directories(folder.path() / "folder.zpart");
    const fs::path unreadable = savedPart("unreadable.zpart");
    fs::permissions(unreadable, fs::perms::none);
    const fs::path text = folder.path() / "notes.zpart";
    { std::ofstream(text) << "just text\n"; }
    const fs::path assemblyAsDrawing = folder.path() / "drawing.zdrawing";
    // This is a drawing document saved in the normal way, whatever the variable's name says;
    // opening it is expected to fail all the same.
    FileIOActor().save(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Drawing"), DOdi::Drawing{}}, assemblyAsDrawing);
    const fs::path lineFeed = savedPart("line\nfeed.zpart", "Line Feed");
    const fs::path unicode = savedPart("Ünïcødé 部品.zpart", "Unicode");
    const struct {
        fs::path path;
        bool opens;
    } cases[] = {
        {folder.path() / "folder.zpart", false},
        {"", false},
        {folder.path() / "missing.zpart", false},
        {unreadable, ::geteuid() == 0},  // root reads any file
        {text, false},
        {assemblyAsDrawing, false},
        {lineFeed, true},
        {unicode, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Each case needs a window of its own, since a hand-over is taken when a window first
        // appears; all of them come from the one manager the first `openWindow` started.
        process->setPendingOpenURL(c.path);
        RootWindow& window = openWindow();
        ASSERT_TRUE(waitForLoad(window));
        if (c.opens) {
            EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
            EXPECT_EQ(window.hub()->currentFileURL(), c.path);
        } else {
            const std::optional<std::string> failure = window.state().errorMessage.get();
            ASSERT_TRUE(failure);
            EXPECT_TRUE(failure->starts_with("Failed to open: ")) << *failure;
            // Still usable: a new document goes in.
            window.hub()->windowDocuments().newDocument(DocumentType::part);
            EXPECT_EQ(partName(window), "Part 1");
        }
        window.close();
        settle();
    }
}

}  // namespace
}  // namespace zintrel
