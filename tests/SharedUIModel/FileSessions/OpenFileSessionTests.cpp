#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/SessionTestSupport.hpp"

namespace zintrel {
namespace {

using namespace sessiontest;

class OpenFileSessionTest : public SessionFixture {
protected:
    std::shared_ptr<OpenFileSession> session(std::optional<fs::path> path = std::nullopt) {
        SessionServices services;
        services.main = main;
        services.clock = main->wallClock(origin);
        services.lockManager = locks();
        services.sessionId = registry().sessionId();
        services.processId = registry().processId();
        auto made = OpenFileSession::create(DOdi::testSimpleBoolDocument(), std::move(path), std::move(services));
        made_.push_back(made);
        return made;
    }
    ~OpenFileSessionTest() override {
        for (const auto& made : made_) made->stopAll();
    }

    // Counts the notifications of what `read` reads, re-tracking after each one.
    struct Notifications {
        int count = 0;
    };
    std::shared_ptr<Notifications> track(const std::function<void()>& read) {
        auto notifications = std::make_shared<Notifications>();
        auto again = std::make_shared<std::function<void()>>();
        *again = [read, weak = std::weak_ptr<Notifications>(notifications), self = std::weak_ptr(again)] {
            withTracking(read, [weak, self] {
                const auto n = weak.lock();
                const auto retrack = self.lock();
                if (!n || !retrack) return;
                ++n->count;
                (*retrack)();
            });
        };
        (*again)();
        trackings_.push_back(again);
        return notifications;
    }

private:
    std::vector<std::shared_ptr<OpenFileSession>> made_;
    std::vector<std::shared_ptr<std::function<void()>>> trackings_;
};

// Equal assignments notify nobody but still move the content version; new values notify; in-place
// changes and callback maps notify on every write.
TEST_F(OpenFileSessionTest, FieldsNotifyByTheRuleAndMoveTheContentVersionOnEveryAssignment) {
    const auto s = session();
    const auto contentNotes = track([&] { s->contentVersion(); });

    const auto partNotes = track([&] { s->part(); });
    const auto documentNotes = track([&] { s->document(); });
    const auto flagNotes = track([&] {
        s->isReadOnly();
        s->hasUnsavedChanges();
    });
    const auto mapNotes = track([&] { s->onLockTakenOverCallbacks(); });

    s->setPart(s->part());
    s->setDocument(std::nullopt);
    s->setIsReadOnly(false);
    s->setHasUnsavedChanges(false);
    EXPECT_EQ(partNotes->count + documentNotes->count + flagNotes->count, 0);
    EXPECT_EQ(contentNotes->count, 2) << "part and document each moved it";

    DOdi::PartV1_0 renamed = s->part();
    renamed.name = "Renamed";
    s->setPart(renamed);
    s->modifyPart([](DOdi::PartV1_0&) {});
    s->setIsReadOnly(true);
    EXPECT_EQ(partNotes->count, 2);
    EXPECT_EQ(flagNotes->count, 1);
    EXPECT_EQ(contentNotes->count, 4);

    s->setOnLockTakenOverCallbacks(s->onLockTakenOverCallbacks());
    EXPECT_EQ(mapNotes->count, 1) << "a map notifies on every write";

    // The document, written and changed in place, moves it each time as well.
    s->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("d", origin), s->part()});
    s->modifyDocument([](std::optional<DOdi::DocumentV1_0>&) {});
    EXPECT_EQ(documentNotes->count, 2);
    EXPECT_EQ(contentNotes->count, 6);
}

TEST_F(OpenFileSessionTest, ACallbackStoredTwiceRunsOnceAndNoLongerAfterItsKeyIsRemoved) {
    CallbackMap map;
    const UUID window = UUID::random();
    const UUID other = UUID::random();
    std::vector<std::string> log;
    map.set(window, [&] { log.push_back("first"); });
    map.set(other, [&] { log.push_back("other"); });
    map.set(window, [&] { log.push_back("window"); });  // replaces, keeps its place
    map.run();
    EXPECT_EQ(log, (std::vector<std::string>{"window", "other"}));
    map.remove(window);
    log.clear();
    map.run();
    EXPECT_EQ(log, std::vector<std::string>{"other"});

    // A callback that unsubscribes itself and subscribes another while the map runs.
    map.set(window, [&] {
        log.push_back("once");
        map.remove(window);
        map.set(UUID::random(), [&] { log.push_back("late"); });
    });
    log.clear();
    map.run();
    map.run();
    EXPECT_EQ(log, (std::vector<std::string>{"other", "once", "other", "late"}));
}

TEST_F(OpenFileSessionTest, SaveStatusTakesTheFirstMatchInOrder) {
    const auto s = session(folder / "a.zpart");
    EXPECT_EQ(s->saveStatus(), SaveStatus::saved());
    s->setHasUnsavedChanges(true);
    EXPECT_EQ(s->saveStatus(), SaveStatus::notSaved());
    s->setLastSaveError(std::string("disk full"));
    EXPECT_EQ(s->saveStatus(), SaveStatus::saveError("disk full"));
    s->setIsReadOnly(true);
    EXPECT_EQ(s->saveStatus(), SaveStatus::readOnly());
    EXPECT_EQ(session()->saveStatus(), SaveStatus::notSaved()) << "clean, but never saved";

    // A view showing the status follows every field it depends on.
    const auto notes = track([&] { s->saveStatus(); });
    s->setIsReadOnly(false);
    s->setLastSaveError(std::nullopt);
    EXPECT_EQ(notes->count, 2);
}

TEST_F(OpenFileSessionTest, TheDocumentToSaveTakesThePartTheCameraAndKeepsAnAssembly) {
    const auto s = session();
    DOdi::DocumentV1_0 built = s->buildDocumentForSave();
    EXPECT_EQ(built.metadata.name, s->part().name) << "no document: new metadata named after the part";
    EXPECT_EQ(built.metadata.createdAt, origin);
    EXPECT_EQ(built.metadata.modifiedAt, origin);
    EXPECT_EQ(std::get<DOdi::PartV1_0>(built.content), s->part());

    DOdi::DocumentV1_0 loaded{DOdi::newDocumentMetadata("Loaded", Date(5)), DOdi::Drawing{}};
    loaded.metadata.cameraState = DOdi::CameraState{{1, 2, 3}, 4, {0, 0, 0, 1}};
    s->setDocument(loaded);
    built = s->buildDocumentForSave();
    EXPECT_EQ(built.metadata.name, "Loaded");
    EXPECT_EQ(built.metadata.modifiedAt, Date(5));
    EXPECT_EQ(built.metadata.cameraState, std::nullopt) << "no provider clears the stored view";
    EXPECT_TRUE(std::holds_alternative<DOdi::PartV1_0>(built.content)) << "a drawing's content becomes the part";

    const DOdi::CameraState view{{7, 8, 9}, 10, {0, 1, 0, 0}};
    s->setCameraStateProvider([view] { return std::optional(view); });
    DOdi::DocumentV1_0 assembly = filestest::assemblyDocument();
    s->setDocument(assembly);
    built = s->buildDocumentForSave();
    EXPECT_EQ(built.content, assembly.content);
    EXPECT_EQ(built.metadata.cameraState, view);
}

// What a save writes is shared with the session, not copied on the main thread, and stays as it
// was while the write holds it: the snapshot holds the session's own part (or its whole assembly
// document), with the metadata and view of the document to save; an edit while it is held gives
// the session a part of its own and leaves the snapshot's alone; once the snapshot is let go, edits
// are made in the one part again (it keeps its place).
TEST_F(OpenFileSessionTest, TheSnapshotToSaveSharesThePartUntilAnEditAndIsWrittenAsTheDocument) {
    const auto s = session();
    const DOdi::CameraState view{{7, 8, 9}, 10, {0, 1, 0, 0}};
    s->setCameraStateProvider([view] { return std::optional(view); });
    SaveSnapshot snapshot = s->buildSnapshotForSave();
    const auto* shared = std::get_if<std::shared_ptr<const DOdi::PartV1_0>>(&snapshot.content);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->get(), &s->part()) << "shared, not copied";
    EXPECT_EQ(snapshot.metadata.cameraState, view);
    const DOdi::DocumentV1_0 expected = s->buildDocumentForSave();

    const std::string before = s->part().name;
    s->modifyPart([](DOdi::PartV1_0& part) { part.name = "Edited while written"; });
    EXPECT_EQ((*shared)->name, before);
    EXPECT_NE(shared->get(), &s->part());
    const fs::path written = folder / "Snapshot.zpart";
    FileIOActor().save(snapshot, written);
    EXPECT_TRUE(snapshot.metadata == expected.metadata);
    EXPECT_EQ(FileIOActor().load(written).document.content, expected.content);

    snapshot = SaveSnapshot{};
    const DOdi::PartV1_0* address = &s->part();
    s->modifyPart([](DOdi::PartV1_0& part) { part.name = "Edited in place"; });
    s->setPart(s->part());
    EXPECT_EQ(&s->part(), address);

    // An assembly document is shared whole.
    s->setDocument(filestest::assemblyDocument());
    snapshot = s->buildSnapshotForSave();
    const auto* whole = std::get_if<std::shared_ptr<const DOdi::DocumentV1_0>>(&snapshot.content);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->get(), &*s->document());
}

TEST_F(OpenFileSessionTest, SavingToItsOwnPathRelocksAndCleansWithoutRenaming) {
    const fs::path path = writePart(folder / "Own.zpart", "Own");
    const auto s = session(path);
    const std::string name = s->part().name;
    s->setHasUnsavedChanges(true);
    s->setLastSaveError(std::string("earlier failure"));
    main->advance(100s);
    ASSERT_EQ(save(*s, path), nullptr);
    EXPECT_EQ(s->part().name, name);
    EXPECT_FALSE(s->hasUnsavedChanges());
    EXPECT_EQ(s->lastSaveError(), std::nullopt);
    EXPECT_EQ(s->lockSessionId(), registry().sessionId());
    ASSERT_TRUE(locks().readLock(path));
    EXPECT_EQ(locks().readLock(path)->timestamp, *Date(origin.timeIntervalSinceReferenceDate() + 100).iso8601Text());
    EXPECT_EQ(std::get<DOdi::PartV1_0>(FileIOActor().load(path).document.content), s->part());
    ASSERT_TRUE(s->lockRefreshTask());
    EXPECT_FALSE(s->lockRefreshTask()->isCancelled());
}

TEST_F(OpenFileSessionTest, SavingElsewhereRenamesAfterTheFileAndMovesTheLock) {
    const fs::path first = writePart(folder / "First.zpart");
    const auto s = session(first);
    s->setDocument(filestest::partDocument("First"));
    ASSERT_EQ(save(*s, first), nullptr);
    ASSERT_TRUE(locks().readLock(first));

    const auto contentNotes = track([&] { s->contentVersion(); });
    const fs::path bracket = folder / "parts" / "Bracket.zpart";
    fs::create_directory(folder / "parts");
    ASSERT_EQ(save(*s, bracket), nullptr);
    EXPECT_EQ(s->part().name, "Bracket");
    EXPECT_EQ(s->document()->metadata.name, "Bracket");
    EXPECT_EQ(contentNotes->count, 2) << "the part, then the document";
    EXPECT_EQ(s->filePath(), bracket);
    EXPECT_FALSE(locks().readLock(first)) << "our lock of the file saved away from is gone";
    EXPECT_EQ(locks().readLock(bracket)->sessionId, registry().sessionId());

    // The lock watcher follows the new file: a take-over there is noticed.
    int takenOver = 0;
    s->modifyOnLockTakenOverCallbacks([&](CallbackMap& map) { map.set(UUID::random(), [&] { ++takenOver; }); });
    lockByOther(bracket);
    runUntil([&] { return takenOver == 1; });
    EXPECT_TRUE(s->isReadOnly());

    // A location without a file name renames nothing (and cannot be written).
    const auto unnamed = session();
    const std::string before = unnamed->part().name;
    EXPECT_NE(save(*unnamed, folder / "parts" / ""), nullptr);
    EXPECT_EQ(unnamed->part().name, before);
}

TEST_F(OpenFileSessionTest, AFailedSaveKeepsTheNewNameTheDirtyFlagAndThePath) {
    const fs::path path = writePart(folder / "Kept.zpart");
    const auto s = session(path);
    s->setDocument(filestest::partDocument("Kept"));
    s->setHasUnsavedChanges(true);
    const std::exception_ptr error = save(*s, folder / "missing-folder" / "Other.zpart");
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), fs::filesystem_error);
    EXPECT_EQ(s->part().name, "Other");
    EXPECT_EQ(s->document()->metadata.name, "Other");
    EXPECT_TRUE(s->hasUnsavedChanges());
    EXPECT_EQ(s->filePath(), path);
    EXPECT_EQ(s->lastSaveError(), std::nullopt) << "only auto-save records errors";
    EXPECT_FALSE(s->lockSessionId());
}

// An edit made while the write is in flight is not in the file: the session stays dirty.
TEST_F(OpenFileSessionTest, AnEditDuringTheWriteKeepsTheSessionDirty) {
    const fs::path path = writePart(folder / "Busy.zpart");
    const auto s = session(path);
    s->setHasUnsavedChanges(true);
    s->fileWorker().hold();
    bool answered = false;
    s->save(path, [&](std::exception_ptr error) {
        EXPECT_EQ(error, nullptr);
        answered = true;
    });
    s->modifyPart([](DOdi::PartV1_0& part) { part.name = "Edited meanwhile"; });
    s->setHasUnsavedChanges(true);
    s->fileWorker().releaseAll();
    runUntil([&] { return answered; });
    EXPECT_TRUE(s->hasUnsavedChanges());
    EXPECT_NE(std::get<DOdi::PartV1_0>(FileIOActor().load(path).document.content).name, "Edited meanwhile");
}

// An auto-save falling due while a save to another file runs would write to the file the session
// is leaving (a part's file getting the assembly it was converted into): it waits for the save and
// then writes to the new file. A pending auto-save is dropped by a save, which writes the same.
TEST_F(OpenFileSessionTest, AnAutoSaveWaitsForASaveElsewhereAndASaveDropsAPendingOne) {
    const fs::path left = writePart(folder / "Left.zpart");
    const auto leftBytes = filestest::readBytes(left);
    const auto s = session(left);
    s->setHasUnsavedChanges(true);
    s->scheduleAutoSave();
    s->fileWorker().hold();
    bool answered = false;
    const fs::path moved = folder / "Moved.zpart";
    s->save(moved, [&](std::exception_ptr error) {
        EXPECT_EQ(error, nullptr);
        answered = true;
    });
    s->modifyPart([](DOdi::PartV1_0& part) { part.name = "Edited meanwhile"; });
    s->setHasUnsavedChanges(true);
    s->scheduleAutoSave();
    main->advance(1s);  // due while the write is held
    s->fileWorker().releaseAll();
    runUntil([&] { return answered; });
    EXPECT_EQ(filestest::readBytes(left), leftBytes);
    EXPECT_TRUE(s->hasUnsavedChanges());
    main->advance(1s);
    runUntil([&] { return !s->hasUnsavedChanges(); });
    EXPECT_EQ(std::get<DOdi::PartV1_0>(FileIOActor().load(moved).document.content).name, "Edited meanwhile");
    EXPECT_EQ(filestest::readBytes(left), leftBytes);

    // Saved in place with an auto-save pending: only the save writes.
    s->setHasUnsavedChanges(true);
    s->scheduleAutoSave();
    ASSERT_EQ(save(*s, moved), nullptr);
    fs::remove(moved);
    main->advance(1s);
    main->runReady();
    EXPECT_FALSE(fs::exists(moved));
}

}  // namespace
}  // namespace zintrel
