#include <gtest/gtest.h>
#include <errno.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Support/SessionTestSupport.hpp"
#include "Support/ValueFollower.hpp"

namespace zintrel {
namespace {

using namespace sessiontest;

class SessionLocksTest : public SessionFixture {
protected:
    // An editable session of a saved part, as opening it gives.
    std::shared_ptr<OpenFileSession> openEditable(const std::string& name = "Bracket") {
        const auto session = open(writePart(folder / (name + ".zpart"), name));
        EXPECT_FALSE(session->isReadOnly());
        return session;
    }

    // Logs a session's writes of its part or document, its take-over callbacks and the changes of
    // its read-only and dirty flags, in one log.
    std::vector<std::string>& subscribe(OpenFileSession& session) {
        const UUID key = UUID::random();
        followed_.emplace_back([&session] { return session.isReadOnly(); }, [this](const bool&) { log_.push_back("readOnly"); });
        followed_.emplace_back([&session] { return session.hasUnsavedChanges(); },
                               [this](const bool& dirty) { log_.push_back(dirty ? "dirty" : "clean"); });
        written_.emplace_back([&session] { return session.contentVersion(); },
                              [this](const std::uint64_t&) { log_.push_back("part"); });
        session.modifyOnLockTakenOverCallbacks([&, key](CallbackMap& map) { map.set(key, [&] { log_.push_back("takenOver"); }); });
        return log_;
    }


private:
    std::vector<std::string> log_;
    std::vector<test::ValueFollower<bool>> followed_;
    std::vector<test::ValueFollower<std::uint64_t>> written_;
};

TEST_F(SessionLocksTest, FiveRequestsATenthApartWriteOnceThreeTenthsAfterTheLast) {
    const auto session = openEditable();
    auto& log = subscribe(*session);
    for (int i = 0; i < 5; ++i) {
        if (i > 0) main->advance(100ms);
        edit(*session, "Edit " + std::to_string(i));
    }
    log.clear();
    main->advance(299ms);
    EXPECT_EQ(session->fileWorker().queuedCount(), 0u);
    EXPECT_EQ(nameOnDisk(*session->filePath()), "Bracket");
    main->advance(1ms);
    runUntil([&] { return !session->hasUnsavedChanges(); });
    main->advance(10s);
    EXPECT_EQ(log, std::vector<std::string>{"clean"}) << "one write";
    EXPECT_EQ(nameOnDisk(*session->filePath()), "Edit 4");
    EXPECT_EQ(session->saveStatus(), SaveStatus::saved());
}

TEST_F(SessionLocksTest, AReadOnlySessionCancelsItsPendingAutoSaveAndStartsNone) {
    const auto session = openEditable();
    edit(*session, "Pending");
    const TaskHandle pending = *session->autoSaveTask();
    session->setIsReadOnly(true);
    session->scheduleAutoSave();
    EXPECT_TRUE(pending.isCancelled());
    EXPECT_EQ(session->autoSaveTask(), pending) << "the cancelled handle stays";
    main->advance(10s);
    EXPECT_EQ(session->fileWorker().queuedCount(), 0u);
    EXPECT_EQ(nameOnDisk(*session->filePath()), "Bracket");
}

// Two untitled windows both hold a "Part 1": each auto-saves to a file of its own.
TEST_F(SessionLocksTest, NeverSavedPartsAutoSaveToFilesOfTheirOwnAndStayDirty) {
    const auto first = registry().createUnsaved("Part 1");
    const auto second = registry().createUnsaved("Part 1");
    for (const auto& session : {first, second}) {
        session->setHasUnsavedChanges(true);
        session->scheduleAutoSave();
    }
    main->advance(300ms);
    const fs::path autoSaves = OpenFileSession::autoSaveDirectory();
    EXPECT_EQ(autoSaves, fs::path(std::getenv("XDG_DATA_HOME")) / "Zintrel" / "AutoSave");
    const auto written = [&](const std::shared_ptr<OpenFileSession>& session) {
        return autoSaves / ("Part 1-" + session->id().uuidString().substr(0, 8) + ".zpart");
    };
    // Each file appears whole (it is renamed into place) once its write has ended.
    runUntil([&] { return fs::exists(written(first)) && fs::exists(written(second)); });
    for (const auto& session : {first, second}) {
        EXPECT_EQ(nameOnDisk(written(session)), "Part 1");
        EXPECT_TRUE(session->hasUnsavedChanges());
        EXPECT_EQ(session->saveStatus(), SaveStatus::notSaved());
        EXPECT_EQ(session->lastSaveError(), std::nullopt);
    }
    registry().close(first);
    registry().close(second);
}

// The auto-save of a part never saved carries a lock beside it while the part is open, so that
// another running copy of the application does not offer it back. It goes, with its lock, when the
// part is saved to a file or when the user closes the part; quitting keeps it, its lock let go, for
// the next start.
TEST_F(SessionLocksTest, AnUntitledPartsAutoSaveIsLockedWhileOpenAndGoesWithSaveOrClose) {
    const auto autoSaved = [&](const std::shared_ptr<OpenFileSession>& session) {
        session->setHasUnsavedChanges(true);
        session->scheduleAutoSave();
        main->advance(OpenFileSession::autoSaveDelay);
        runUntil([&] { return session->autoSaveFile() && fs::exists(*session->autoSaveFile()); });
        const fs::path file = *session->autoSaveFile();
        EXPECT_EQ(locks().readLock(file)->sessionId, registry().sessionId()) << file;
        return file;
    };
    const auto gone = [&](const fs::path& file) {
        runUntil([&] { return !fs::exists(file) && !fs::exists(FileLockManager::lockFileURL(file)); });
    };

    const auto saved = registry().createUnsaved("Saved");
    const fs::path savedAutoSave = autoSaved(saved);
    ASSERT_EQ(save(*saved, folder / "Saved.zpart"), nullptr);
    gone(savedAutoSave);

    const auto closed = registry().createUnsaved("Closed");
    const fs::path closedAutoSave = autoSaved(closed);
    registry().close(closed);
    gone(closedAutoSave);

    const auto quit = registry().createUnsaved("Quit");
    const fs::path quitAutoSave = autoSaved(quit);
    registry().close(quit, FileRegistry::UntitledWork::keep);
    main->runUntil([] { return false; }, 50ms);
    EXPECT_TRUE(fs::exists(quitAutoSave));
    EXPECT_FALSE(fs::exists(FileLockManager::lockFileURL(quitAutoSave)));
    registry().close(saved);
}

// A save never writes over a file whose lock another live process holds, nor takes that lock:
// Save As onto such a file, and Save of a session that is read-only, are refused with
// FileLockedByAnotherProcess and change nothing.
TEST_F(SessionLocksTest, ASaveNeverWritesOrTakesTheLockOfAFileAnotherProcessEdits) {
    const auto session = openEditable("Mine");
    const fs::path theirs = writePart(folder / "Theirs.zpart", "Theirs");
    lockByOther(theirs);
    const Bytes theirBytes = filestest::readBytes(theirs);
    edit(*session, "Edited");
    const std::exception_ptr refused = save(*session, theirs);
    ASSERT_NE(refused, nullptr);
    EXPECT_THROW(std::rethrow_exception(refused), FileLockError);
    EXPECT_EQ(filestest::readBytes(theirs), theirBytes);
    EXPECT_EQ(locks().readLock(theirs)->sessionId, "OTHER-SESSION");
    EXPECT_EQ(session->filePath(), folder / "Mine.zpart");
    EXPECT_EQ(session->part().name, "Edited") << "not renamed after a file it was not saved to";
    EXPECT_EQ(locks().readLock(folder / "Mine.zpart")->sessionId, registry().sessionId());

    const auto readOnly = open(theirs);
    ASSERT_TRUE(readOnly->isReadOnly());
    readOnly->modifyPart([](DOdi::PartV1_0& part) { part.name = "Not theirs"; });
    EXPECT_NE(save(*readOnly, theirs), nullptr);
    EXPECT_EQ(filestest::readBytes(theirs), theirBytes);
    EXPECT_EQ(locks().readLock(theirs)->sessionId, "OTHER-SESSION");
    registry().close(readOnly);
    registry().close(session);
}

TEST(AutoSaveFileName, MakesAnySafeNameInsideTheFolder) {
    const UUID id = *UUID::fromString("ABCDEF12-0000-4000-8000-000000000000");
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Part 1", "Part 1-ABCDEF12.zpart"},
        {"", "Untitled-ABCDEF12.zpart"},
        {"../../etc/passwd", "_._.._etc_passwd-ABCDEF12.zpart"},
        {"..", "_.-ABCDEF12.zpart"},
        {".hidden", "_hidden-ABCDEF12.zpart"},
        {std::string("a\0b", 3), "a_b-ABCDEF12.zpart"},
        {std::string(120, 'x'), std::string(100, 'x') + "-ABCDEF12.zpart"},
        // 60 three-byte characters: cut at 50 (150 bytes), never inside a character.
        {[] { std::string s; for (int i = 0; i < 60; ++i) s += "\xe2\x82\xac"; return s; }(),
         [] { std::string s; for (int i = 0; i < 50; ++i) s += "\xe2\x82\xac"; return s; }() + "-ABCDEF12.zpart"},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenFileSession::autoSaveFileName(c.name, id), c.expected) << c.name;
}

TEST_F(SessionLocksTest, AFailedAutoSaveRecordsItsTextUntilAGoodOneClearsIt) {
    const auto session = registry().createUnsaved("Blocked");
    fs::create_directories(OpenFileSession::autoSaveDirectory().parent_path());
    filestest::writeBytes(OpenFileSession::autoSaveDirectory(), std::vector<std::uint8_t>{1});  // a file in its place
    session->setHasUnsavedChanges(true);
    session->scheduleAutoSave();
    main->advance(300ms);
    runUntil([&] { return session->lastSaveError().has_value(); });
    EXPECT_NE(session->lastSaveError()->find("Not a directory"), std::string::npos) << *session->lastSaveError();
    EXPECT_EQ(session->saveStatus(), SaveStatus::saveError(*session->lastSaveError()));
    EXPECT_TRUE(session->hasUnsavedChanges());

    fs::remove(OpenFileSession::autoSaveDirectory());
    session->scheduleAutoSave();
    main->advance(300ms);
    runUntil([&] { return !session->lastSaveError(); });
    EXPECT_EQ(session->saveStatus(), SaveStatus::notSaved());
    registry().close(session);
}

// An edit while the auto-save's write is in flight is not in the file: still dirty, and the next
// auto-save writes it.
TEST_F(SessionLocksTest, AnEditDuringTheAutoSaveStaysDirtyForTheNextOne) {
    const auto session = openEditable();
    const fs::path path = *session->filePath();
    session->fileWorker().hold();
    edit(*session, "First");
    main->advance(300ms);
    EXPECT_EQ(session->fileWorker().queuedCount(), 1u);
    session->modifyPart([](DOdi::PartV1_0& part) { part.name = "Second"; });
    session->setHasUnsavedChanges(true);
    session->fileWorker().release(1);
    // A job queued behind the write reports after the write's own completion has run.
    bool written = false;
    session->fileWorker().submit([] {}, [&written](std::exception_ptr) { written = true; });
    session->fileWorker().release(1);
    runUntil([&] { return written; });
    EXPECT_EQ(nameOnDisk(path), "First");
    EXPECT_TRUE(session->hasUnsavedChanges());
    session->scheduleAutoSave();
    main->advance(300ms);
    session->fileWorker().releaseAll();
    runUntil([&] { return !session->hasUnsavedChanges(); });
    EXPECT_EQ(nameOnDisk(path), "Second");
}

TEST_F(SessionLocksTest, TheRefreshLoopStampsTheLockEveryFiveMinutesUntilStopped) {
    const auto session = openEditable();
    const fs::path path = *session->filePath();
    const std::string opened = locks().readLock(path)->timestamp;
    EXPECT_EQ(opened, *origin.iso8601Text());
    main->advance(299s);
    EXPECT_EQ(locks().readLock(path)->timestamp, opened);
    main->advance(1s);
    EXPECT_EQ(locks().readLock(path)->timestamp, *Date(origin.timeIntervalSinceReferenceDate() + 300).iso8601Text());
    main->advance(300s);
    EXPECT_EQ(locks().readLock(path)->timestamp, *Date(origin.timeIntervalSinceReferenceDate() + 600).iso8601Text());

    session->stopAll();
    EXPECT_FALSE(fs::exists(FileLockManager::lockFileURL(path))) << "released";
    EXPECT_EQ(session->lockSessionId(), std::nullopt);
    EXPECT_EQ(session->lockRefreshTask(), std::nullopt);
    main->advance(3000s);
    EXPECT_FALSE(fs::exists(FileLockManager::lockFileURL(path))) << "no refresh after stopAll";
}

// Another live process takes the lock over (rewriting the file by rename): read-only followers told,
// then the take-over callbacks once; refresh stopped; the document followed. Its later lock
// writes (saves, refreshes) repeat nothing.
TEST_F(SessionLocksTest, ATakeOverMakesTheSessionReadOnlyOnceAndFollowsTheHolder) {
    const auto session = openEditable();
    const fs::path path = *session->filePath();
    auto& log = subscribe(*session);
    lockByOther(path);
    runUntil([&] { return session->isReadOnly(); });
    EXPECT_EQ(log, (std::vector<std::string>{"readOnly", "takenOver"}));
    EXPECT_TRUE(session->lockRefreshTask()->isCancelled());
    EXPECT_TRUE(session->fileWatcher().isWatching());
    EXPECT_EQ(session->lockSessionId(), registry().sessionId()) << "kept, as before the take-over";

    log.clear();
    lockByOther(path);
    writePart(path, "Holder's save");
    runUntil([&] { return session->part().name == "Holder's save"; });
    EXPECT_EQ(log, std::vector<std::string>{"part"});
    main->advance(300s);
    EXPECT_EQ(locks().readLock(path)->sessionId, "OTHER-SESSION") << "our refresh stopped";

    // An assembly written there is not taken as the part.
    FileIOActor().save(filestest::assemblyDocument(), path);
    writePart(folder / "sentinel.zpart");
    main->runUntil([] { return false; }, 100ms);
    EXPECT_EQ(session->part().name, "Holder's save");
}

TEST_F(SessionLocksTest, ALockChangeThatLeavesItOursOrStaleChangesNothing) {
    const auto session = openEditable();
    const fs::path path = *session->filePath();
    auto& log = subscribe(*session);
    locks().acquireLock(path, registry().sessionId(), registry().processId());  // ours, rewritten
    lockByOther(path, 999999999);                                              // no such process: stale
    FileWatcher sentinel(main);
    bool settled = false;
    sentinel.setOnChange([&] { settled = true; });
    const fs::path mark = writePart(folder / "mark.zpart");
    sentinel.watch(mark);
    writePart(mark);
    runUntil([&] { return settled; });
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(session->isReadOnly());
}

TEST_F(SessionLocksTest, ReacquiringTakesAFreeOrStaleLockAndForcingTakesAnyLock) {
    const fs::path path = writePart(folder / "Shared.zpart");
    lockByOther(path);
    const auto session = open(path);
    ASSERT_TRUE(session->isReadOnly());
    EXPECT_EQ(session->lockSessionId(), std::nullopt);
    EXPECT_TRUE(session->fileWatcher().isWatching());
    EXPECT_EQ(session->lockRefreshTask(), std::nullopt);

    EXPECT_FALSE(session->tryAcquireLock()) << "the holder lives";
    lockByOther(path, 999999999);  // the holder has exited
    EXPECT_TRUE(session->tryAcquireLock());
    EXPECT_FALSE(session->isReadOnly());
    EXPECT_EQ(session->lockSessionId(), registry().sessionId());
    EXPECT_TRUE(session->fileWatcher().isWatching()) << "for other programs' changes";
    EXPECT_TRUE(session->lockWatcher().isWatching());
    EXPECT_FALSE(session->tryAcquireLock()) << "editable already";

    lockByOther(path);
    runUntil([&] { return session->isReadOnly(); });
    session->forceOverrideLock();
    EXPECT_FALSE(session->isReadOnly());
    EXPECT_EQ(locks().readLock(path)->sessionId, registry().sessionId());

    const auto unsaved = registry().createUnsaved("No path");
    unsaved->setIsReadOnly(true);
    EXPECT_NO_THROW(unsaved->forceOverrideLock());
    EXPECT_TRUE(unsaved->isReadOnly());
    registry().close(unsaved);
}

// stopAll releases only a lock this process still holds: a read-only session leaves the holder's
// lock, and so does an editable one whose lock was replaced before its watcher reported it.
TEST_F(SessionLocksTest, StoppingNeverRemovesAnotherProcesssLock) {
    const fs::path path = writePart(folder / "Theirs.zpart");
    lockByOther(path);
    const auto readOnly = open(path);
    ASSERT_TRUE(readOnly->isReadOnly());
    readOnly->stopAll();
    EXPECT_EQ(locks().readLock(path)->sessionId, "OTHER-SESSION");
    EXPECT_FALSE(readOnly->fileWatcher().isWatching());

    const auto editable = openEditable("Mine");
    lockByOther(*editable->filePath());
    editable->stopAll();
    EXPECT_EQ(locks().readLock(*editable->filePath())->sessionId, "OTHER-SESSION");

    // A session of the same file that took no lock (a window's session of a linked file) leaves
    // the lock another session of this process holds.
    const auto holder = openEditable("Held");
    const auto linked = OpenFileSession::create(holder->part(), holder->filePath(), registry().services());
    linked->stopAll();
    EXPECT_EQ(locks().readLock(*holder->filePath())->sessionId, registry().sessionId());
}

}  // namespace
}  // namespace zintrel
