// A document replaced by another program while it is open (a sync client, a checkout, a colleague
// on a shared folder): a session without changes of its own follows the newer file; one with
// changes keeps both (its own beside the file) and never writes over the newer file, also when its
// auto-save comes before the file's change has been reported.
#include <gtest/gtest.h>
#include <utime.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Support/SessionTestSupport.hpp"

namespace zintrel {
namespace {

using namespace sessiontest;

class ExternalChangesTest : public SessionFixture {
protected:
    // Another program writes the document: a whole new file in its place, as a save does.
    static void replaceByAnotherProgram(const fs::path& path, const std::string& name) { writePart(path, name); }

    // Moves the clock on a tenth of a second at a time, running what falls due and what the
    // workers post, until `done` holds (for at most 20 s of waiting).
    void advanceUntil(const std::function<bool()>& done) {
        for (int step = 0; step < 400 && !done(); ++step) {
            main->advance(100ms);
            main->runUntil(done, 50ms);
        }
        ASSERT_TRUE(done());
    }
    // Lets every auto-save that could fall due run, and what it writes end.
    void settle(OpenFileSession& session) {
        main->advance(2 * OpenFileSession::autoSaveDelay);
        main->runUntil([&] { return session.fileWorker().queuedCount() == 0; }, 20s);
        main->runReady();
    }
};

// Clean: the newer file is followed, and the next edit is saved over it as usual.
TEST_F(ExternalChangesTest, ACleanSessionFollowsTheNewerFile) {
    const fs::path path = writePart(folder / "Bracket.zpart", "Bracket");
    const auto session = open(path);
    ASSERT_FALSE(session->isReadOnly());
    replaceByAnotherProgram(path, "From the sync client");
    runUntil([&] { return session->part().name == "From the sync client"; });
    EXPECT_FALSE(session->hasUnsavedChanges());
    EXPECT_EQ(session->lastSaveError(), std::nullopt);
    settle(*session);
    EXPECT_FALSE(fs::exists(folder / "Bracket (my changes).zpart"));

    edit(*session, "Edited after");
    advanceUntil([&] { return !session->hasUnsavedChanges(); });
    EXPECT_EQ(nameOnDisk(path), "Edited after");
    EXPECT_EQ(session->lastSaveError(), std::nullopt);
}

// Dirty: the edit goes beside the file as "<name> (my changes).zpart" (then " 2"), the session
// follows the newer file, and says where the edit went in a notice, not as a failed save (before,
// the save status read as a save error); the pending auto-save does not write over the newer file.
TEST_F(ExternalChangesTest, AnEditedSessionKeepsItsChangesBesideTheNewerFile) {
    const fs::path path = writePart(folder / "Bracket.zpart", "Bracket");
    const auto session = open(path);
    for (const std::string copy : {"Bracket (my changes).zpart", "Bracket (my changes 2).zpart"}) {
        SCOPED_TRACE(copy);
        edit(*session, "Mine for " + copy);
        replaceByAnotherProgram(path, "Theirs for " + copy);
        runUntil([&] { return session->part().name == "Theirs for " + copy; });
        settle(*session);
        EXPECT_EQ(nameOnDisk(path), "Theirs for " + copy);
        ASSERT_TRUE(fs::exists(folder / copy));
        EXPECT_EQ(nameOnDisk(folder / copy), "Mine for " + copy);
        EXPECT_FALSE(session->hasUnsavedChanges());
        EXPECT_EQ(session->lastSaveError(), std::nullopt);
        EXPECT_EQ(session->saveStatus(), SaveStatus::saved());
        EXPECT_EQ(session->notice(),
                  "\"Bracket.zpart\" was changed by another program; your changes were saved as \"" + copy + "\".");
    }
}

// An auto-save queued behind another one (an edit made while the first was still being written)
// replaces the file the first one wrote: that is the session's own change, not another
// program's, and the second write goes through. (Before, it expected the file as it was before
// the first write, was refused, and the session stayed dirty with its edit never written.)
TEST_F(ExternalChangesTest, AutoSavesQueuedOneBehindAnotherBothWrite) {
    const fs::path path = writePart(folder / "Bracket.zpart", "Bracket");
    const auto session = open(path);
    session->fileWorker().hold();
    edit(*session, "First");
    main->advance(OpenFileSession::autoSaveDelay);
    edit(*session, "Second");
    main->advance(OpenFileSession::autoSaveDelay);
    EXPECT_EQ(session->fileWorker().queuedCount(), 2U);
    session->fileWorker().releaseAll();
    advanceUntil([&] { return !session->hasUnsavedChanges(); });
    EXPECT_EQ(nameOnDisk(path), "Second");
    EXPECT_EQ(session->lastSaveError(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "Bracket (my changes).zpart"));
}

// The change is not reported before the auto-save falls due (the watch hears nothing here): the
// auto-save finds another file than the one it last wrote, writes nothing over it, and keeps both;
// an explicit save is refused the same way. A file whose bytes did not change (touched, or copied
// over by the same content) is no change: the edit is saved over it.
TEST_F(ExternalChangesTest, ASaveThatWouldOverwriteAnUnreportedChangeKeepsBoth) {
    const fs::path path = writePart(folder / "Bracket.zpart", "Bracket");
    const auto session = open(path);
    session->fileWatcher().stop();
    edit(*session, "Mine");
    replaceByAnotherProgram(path, "Theirs");
    settle(*session);
    runUntil([&] { return session->part().name == "Theirs"; });
    EXPECT_EQ(nameOnDisk(path), "Theirs");
    EXPECT_EQ(nameOnDisk(folder / "Bracket (my changes).zpart"), "Mine");

    session->fileWatcher().stop();
    session->modifyPart([](DOdi::PartV1_0& part) { part.name = "Mine again"; });
    session->setHasUnsavedChanges(true);
    replaceByAnotherProgram(path, "Theirs again");
    const std::exception_ptr refused = save(*session, path);
    ASSERT_TRUE(refused);
    EXPECT_THROW(std::rethrow_exception(refused), FileChangedError);
    runUntil([&] { return session->part().name == "Theirs again"; });
    EXPECT_EQ(nameOnDisk(path), "Theirs again");
    EXPECT_EQ(nameOnDisk(folder / "Bracket (my changes 2).zpart"), "Mine again");

    // Touched: a new time, the same bytes.
    session->fileWatcher().stop();
    edit(*session, "Mine over a touched file");
    const utimbuf times{0, 0};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
    // The refused auto-save, the file read again, and the auto-save asked for once more.
    advanceUntil([&] { return !session->hasUnsavedChanges(); });
    EXPECT_EQ(nameOnDisk(path), "Mine over a touched file");
    EXPECT_FALSE(fs::exists(folder / "Bracket (my changes 3).zpart"));
}

// Two writes of the session back to back, the second asked for after the first has written the file
// but before its report reached the main loop (as closing a window just after an auto-save wrote
// does): the second finds the session's own first write there, not another program's change, and
// writes over it. Before, it expected the file known when it was asked for, took its own first write
// for someone else's and wrote nothing: the window closed with its last edit lost.
TEST_F(ExternalChangesTest, AWriteAskedForWhileTheSessionsOwnWriteIsInFlightIsWritten) {
    const fs::path path = writePart(folder / "Bracket.zpart", "Bracket");
    const auto session = open(path);
    int reported = 0;
    std::exception_ptr second;
    edit(*session, "First");
    session->flushAutoSave([&](std::exception_ptr) { ++reported; });
    // The first write ends on the worker; its report waits, as the main loop is not run.
    for (int wait = 0; wait < 2000 && nameOnDisk(path) != "First"; ++wait) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(nameOnDisk(path), "First");
    edit(*session, "Second");
    session->flushAutoSave([&](std::exception_ptr error) {
        ++reported;
        second = error;
    });
    runUntil([&] { return reported == 2; });
    settle(*session);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(nameOnDisk(path), "Second");
    EXPECT_EQ(session->part().name, "Second");
    EXPECT_FALSE(session->hasUnsavedChanges());
    EXPECT_EQ(session->lastSaveError(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "Bracket (my changes).zpart"));
}

// Taken over, and the new holder saves at once, before this process has even heard of the
// take-over (both reports wait on the main loop): the session turns read-only and shows that save.
// (Before, it armed its watch of the file only when it turned read-only, after the save, and stayed
// on its stale copy until the next one.)
TEST_F(ExternalChangesTest, ATakeOverFollowedAtOnceByASaveShowsThatSave) {
    const fs::path path = writePart(folder / "Bracket.zpart", "Bracket");
    const auto session = open(path);
    ASSERT_FALSE(session->isReadOnly());
    lockByOther(path);
    replaceByAnotherProgram(path, "Saved by the new holder");
    runUntil([&] { return session->isReadOnly() && session->part().name == "Saved by the new holder"; });
    EXPECT_FALSE(fs::exists(folder / "Bracket (my changes).zpart"));
}

// A save asked for while the session's own auto-save has written the file but not yet reported it
// (closing the window right after an edit was auto-saved): the file the auto-save wrote is the
// session's own, not another program's change, so the save writes over it. (Before, the save
// expected the file as it was before the auto-save, was refused as a change by another program,
// and the file kept the auto-saved version.)
TEST_F(ExternalChangesTest, ASaveRightAfterItsOwnUnreportedAutoSaveWritesOverIt) {
    const fs::path path = writePart(folder / "Bracket.zpart", "Bracket");
    const auto session = open(path);
    ASSERT_FALSE(session->isReadOnly());
    edit(*session, "Auto-saved");
    // The auto-save falls due and is written; its report waits on the main loop.
    main->advance(2 * OpenFileSession::autoSaveDelay);
    for (int wait = 0; wait < 2000 && nameOnDisk(path) != "Auto-saved"; ++wait) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(nameOnDisk(path), "Auto-saved");

    session->modifyPart([](DOdi::PartV1_0& part) { part.name = "Saved at close"; });
    session->setHasUnsavedChanges(true);
    EXPECT_EQ(save(*session, path), nullptr);
    settle(*session);
    EXPECT_EQ(nameOnDisk(path), "Saved at close");
    EXPECT_FALSE(session->hasUnsavedChanges());
    EXPECT_EQ(session->lastSaveError(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "Bracket (my changes).zpart"));
}

// The copy's name fits the file system for every document name: the stem is cut at a character
// boundary.
TEST(ConflictCopyName, FitsEveryNameAndCountsOn) {
    EXPECT_EQ(OpenFileSession::conflictCopyName("Bracket", ".zpart", 1), "Bracket (my changes).zpart");
    EXPECT_EQ(OpenFileSession::conflictCopyName("Bracket", ".zpart", 12), "Bracket (my changes 12).zpart");
    std::string stem;
    while (stem.size() < 249) stem += "\u6c34";
    for (const int number : {1, 2, 999}) {
        const std::string name = OpenFileSession::conflictCopyName(stem, ".zpart", number);
        EXPECT_LE(name.size(), 255U);
        const std::string mark = number == 1 ? " (my changes).zpart" : " (my changes " + std::to_string(number) + ").zpart";
        ASSERT_TRUE(name.ends_with(mark));
        const std::string kept = name.substr(0, name.size() - mark.size());
        EXPECT_EQ(kept.size() % 3, 0U) << "cut inside a character";
        EXPECT_TRUE(stem.starts_with(kept));
    }
}

}  // namespace
}  // namespace zintrel
