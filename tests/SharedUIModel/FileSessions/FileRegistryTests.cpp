#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Support/SessionTestSupport.hpp"

namespace zintrel {
namespace {

using namespace sessiontest;

class FileRegistryTest : public SessionFixture {
protected:
    // Opens and returns the error the open ended with.
    std::exception_ptr openError(const fs::path& path) {
        try {
            open(path);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

TEST_F(FileRegistryTest, SpellingsOfOnePathShareOneSessionUntilTheLastClose) {
    const fs::path path = writePart(folder / "Part.zpart");
    fs::create_directory(folder / "sub");
    const auto first = open(path);
    const auto second = open(folder / "sub" / ".." / "." / "Part.zpart");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->referenceCount(), 2);
    EXPECT_EQ(first->filePath(), path);
    EXPECT_EQ(registry().session(folder / "./Part.zpart"), first);
    EXPECT_TRUE(registry().isOpen(path));
    EXPECT_EQ(registry().openURLs(), std::vector<fs::path>{path});

    registry().close(first);
    EXPECT_TRUE(registry().isOpen(path));
    EXPECT_TRUE(first->lockWatcher().isWatching());
    EXPECT_TRUE(fs::exists(FileLockManager::lockFileURL(path)));
    registry().close(first);
    EXPECT_FALSE(registry().isOpen(path));
    EXPECT_EQ(registry().session(path), nullptr);
    EXPECT_FALSE(first->lockWatcher().isWatching());
    EXPECT_FALSE(fs::exists(FileLockManager::lockFileURL(path)));
}

// One file is one session however it is reached: through a folder that is a symbolic link to its
// real folder, through a link to the file itself, or through a second hard link. The second open
// finds the first session (held twice), so the two windows edit one part and the disk holds it;
// after a save (which replaces the file by a new one) it is still found. A file that does not
// exist yet is matched by its canonical path: two saves to it under different spellings are one.
TEST_F(FileRegistryTest, EveryWayToOneFileSharesOneSession) {
    struct Road {
        const char* name;
        std::function<fs::path(const fs::path& file)> otherWay;
    };
    const std::vector<Road> roads = {
        {"linked folder", [this](const fs::path& file) {
             fs::create_directory_symlink(file.parent_path(), folder / "linked");
             return folder / "linked" / file.filename();
         }},
        {"linked file", [this](const fs::path& file) {
             fs::create_symlink(file, folder / "Alias.zpart");
             return folder / "Alias.zpart";
         }},
        {"hard link", [this](const fs::path& file) {
             fs::create_hard_link(file, folder / "Second.zpart");
             return folder / "Second.zpart";
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        fs::create_directory(folder / "real");
        const fs::path path = writePart(folder / "real" / "Part.zpart");
        const fs::path other = road.otherWay(path);
        const auto first = open(path);
        const auto second = open(other);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first->referenceCount(), 2);
        EXPECT_FALSE(first->isReadOnly());
        EXPECT_EQ(registry().session(other), first);
        EXPECT_TRUE(registry().isOpen(other));
        // Still one file after a save made a new one in its place (a hard link then parts: the
        // save writes the name it was opened by).
        ASSERT_EQ(save(*first, path), nullptr);
        if (std::string(road.name) != "hard link") EXPECT_EQ(registry().session(other), first);
        registry().close(first);
        registry().close(first);
        EXPECT_FALSE(registry().isOpen(path));
        fs::remove_all(folder / "real");
        for (const char* name : {"linked", "Alias.zpart", "Second.zpart"}) fs::remove(folder / name);
    }
}

TEST_F(FileRegistryTest, TwoOpensInFlightEndWithOneSessionHeldTwice) {
    const fs::path path = writePart(folder / "Twice.zpart");
    std::vector<std::shared_ptr<OpenFileSession>> opened;
    for (int i = 0; i < 2; ++i) {
        registry().open(path, [&](std::optional<std::shared_ptr<OpenFileSession>> session, std::exception_ptr error) {
            ASSERT_EQ(error, nullptr);
            opened.push_back(*session);
        });
    }
    runUntil([&] { return opened.size() == 2; });
    EXPECT_EQ(opened[0], opened[1]);
    EXPECT_EQ(opened[0]->referenceCount(), 2);
}

TEST_F(FileRegistryTest, OpeningChecksTheLock) {
    const fs::path held = writePart(folder / "Held.zpart");
    lockByOther(held);
    const auto readOnly = open(held);
    EXPECT_TRUE(readOnly->isReadOnly());
    EXPECT_EQ(readOnly->lockSessionId(), std::nullopt);
    EXPECT_TRUE(readOnly->fileWatcher().isWatching());
    EXPECT_EQ(readOnly->lockRefreshTask(), std::nullopt);
    EXPECT_EQ(locks().readLock(held)->sessionId, "OTHER-SESSION") << "untouched";
    EXPECT_EQ(readOnly->saveStatus(), SaveStatus::readOnly());

    const fs::path stale = writePart(folder / "Stale.zpart");
    lockByOther(stale, 999999999);
    const auto taken = open(stale);
    EXPECT_FALSE(taken->isReadOnly());
    EXPECT_EQ(taken->lockSessionId(), registry().sessionId());
    EXPECT_EQ(locks().readLock(stale)->sessionId, registry().sessionId());
    EXPECT_TRUE(taken->lockWatcher().isWatching());
    ASSERT_TRUE(taken->lockRefreshTask());
    EXPECT_EQ(taken->document(), FileIOActor().load(stale).document);
    EXPECT_EQ(taken->saveStatus(), SaveStatus::saved());

    // Whatever sits where the lock file belongs, the manager's answer stands and nothing breaks:
    // garbage and a link are replaced by the lock; a folder there keeps the lock from being
    // written, and a lock not written is not held: the document opens read-only and says why.
    struct OddLock {
        std::string name;
        std::function<void(const fs::path&)> plant;
        bool readOnly;
    };
    const std::vector<OddLock> oddLocks = {
        {"garbage", [](const fs::path& lock) { filestest::writeBytes(lock, std::vector<std::uint8_t>{'{', 0xff, '['}); }, false},
        {"folder", [](const fs::path& lock) { fs::create_directory(lock); }, true},
        {"link", [this](const fs::path& lock) { fs::create_symlink(folder / "nowhere", lock); }, false},
    };
    for (const OddLock& odd : oddLocks) {
        SCOPED_TRACE(odd.name);
        const fs::path path = writePart(folder / (odd.name + ".zpart"));
        odd.plant(FileLockManager::lockFileURL(path));
        const auto session = open(path);
        EXPECT_EQ(session->isReadOnly(), odd.readOnly);
        EXPECT_EQ(session->readOnlyReason().has_value(), odd.readOnly);
        registry().close(session);
    }
}

// Refused files register nothing and write no lock: another kind of document, and files that are
// empty, cut short, foreign or damaged, each with the file actor's own error.
TEST_F(FileRegistryTest, RefusedFilesLeaveTheRegistryAndTheFolderAsTheyWere) {
    const fs::path assembly = folder / "Assembly.zassembly";
    FileIOActor().save(filestest::assemblyDocument(), assembly);
    const std::exception_ptr refused = openError(assembly);
    ASSERT_NE(refused, nullptr);
    try {
        std::rethrow_exception(refused);
    } catch (const FileRegistryError& error) {
        EXPECT_EQ(error, FileRegistryError(FileRegistryError::UnsupportedDocumentType{}));
        EXPECT_STREQ(error.what(), "Only part documents can be opened directly via FileRegistry");
    }

    Bytes whole = FileIOActor::fileBytes(filestest::partDocument());
    Bytes damaged = whole;
    damaged[damaged.size() / 2] ^= 0x40;
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"empty", Bytes()},
        {"truncated", Bytes(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 10))},
        {"foreign", Bytes(std::vector<std::uint8_t>{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"damaged", damaged},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path path = folder / (name + ".zpart");
        filestest::writeBytes(path, bytes);
        const std::exception_ptr error = openError(path);
        ASSERT_NE(error, nullptr);
        EXPECT_THROW(std::rethrow_exception(error), FileFormatError);
    }
    EXPECT_NE(openError(folder / "missing.zpart"), nullptr);
    EXPECT_TRUE(registry().openURLs().empty());
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".lock")) << entry.path();
    }
}

TEST_F(FileRegistryTest, UnsavedPartsLiveApartUntilRegisteredUnderAPath) {
    main->advance(42s);
    const auto session = registry().createUnsaved("Part 1");
    EXPECT_EQ(session->filePath(), std::nullopt);
    EXPECT_EQ(session->part().name, "Part 1");
    EXPECT_TRUE(session->part().features.empty());
    EXPECT_EQ(session->part().unitSystem, DOdi::UnitSystem::mmgs);
    EXPECT_EQ(session->part().properties.materialId, "metal.aluminum.6061");
    EXPECT_EQ(session->document()->metadata.name, "Part 1");
    EXPECT_EQ(session->document()->metadata.createdAt, Date(origin.timeIntervalSinceReferenceDate() + 42));
    EXPECT_EQ(session->saveStatus(), SaveStatus::notSaved());
    EXPECT_EQ(session->lockSessionId(), std::nullopt);
    EXPECT_TRUE(registry().openURLs().empty()) << "only sessions with a path are listed";

    const fs::path path = folder / "Saved.zpart";
    ASSERT_EQ(save(*session, path), nullptr);
    registry().registerSession(session, path);
    EXPECT_EQ(registry().session(path), session);
    EXPECT_EQ(session->referenceCount(), 1);
    EXPECT_EQ(registry().openURLs(), std::vector<fs::path>{path});
    registry().close(session);
    EXPECT_FALSE(registry().isOpen(path));
    EXPECT_FALSE(fs::exists(FileLockManager::lockFileURL(path)));
}

// Closing the last window right after an edit: the edit reaches the file first, the lock goes
// after it; a session opened again meanwhile keeps running.
TEST_F(FileRegistryTest, TheLastCloseWritesThePendingEditThenReleasesTheLock) {
    const fs::path path = writePart(folder / "Edited.zpart");
    const auto session = open(path);
    session->fileWorker().hold();
    session->modifyPart([](DOdi::PartV1_0& part) { part.name = "Last edit"; });
    session->setHasUnsavedChanges(true);
    session->scheduleAutoSave();
    registry().close(session);
    EXPECT_TRUE(fs::exists(FileLockManager::lockFileURL(path))) << "held until the write is done";
    EXPECT_TRUE(session->autoSaveTask()->isCancelled()) << "written now, not in 0.3 s";
    session->fileWorker().releaseAll();
    runUntil([&] { return !fs::exists(FileLockManager::lockFileURL(path)); });
    EXPECT_EQ(std::get<DOdi::PartV1_0>(FileIOActor().load(path).document.content).name, "Last edit");
    EXPECT_FALSE(registry().isOpen(path));
    EXPECT_FALSE(session->hasUnsavedChanges());

    const auto again = open(path);
    again->fileWorker().hold();
    again->setHasUnsavedChanges(true);
    registry().close(again);
    EXPECT_EQ(open(path), again) << "reopened while its last write runs";
    again->fileWorker().releaseAll();
    runUntil([&] { return !again->hasUnsavedChanges(); });
    EXPECT_TRUE(again->lockWatcher().isWatching());
    EXPECT_TRUE(fs::exists(FileLockManager::lockFileURL(path)));
    EXPECT_EQ(again->referenceCount(), 1);
}

// A registry goes with the process object that owns it: a last close whose write is still running
// then still ends with the session stopped and the file's lock released.
TEST_F(FileRegistryTest, ALastCloseStillWritingWhenItsRegistryGoesReleasesTheLockAfterTheWrite) {
    const fs::path path = writePart(folder / "Edited.zpart");
    auto owned = std::make_unique<FileRegistry>(FileRegistry::Configuration{main, main->wallClock(origin)});
    std::shared_ptr<OpenFileSession> session;
    owned->open(path, [&](std::optional<std::shared_ptr<OpenFileSession>> opened, std::exception_ptr) {
        if (opened) session = *opened;
    });
    runUntil([&] { return session != nullptr; });
    session->fileWorker().hold();
    session->modifyPart([](DOdi::PartV1_0& part) { part.name = "Last edit"; });
    session->setHasUnsavedChanges(true);
    owned->close(session);
    owned.reset();
    EXPECT_TRUE(fs::exists(FileLockManager::lockFileURL(path))) << "held until the write is done";
    session->fileWorker().releaseAll();
    runUntil([&] { return !fs::exists(FileLockManager::lockFileURL(path)); });
    EXPECT_EQ(std::get<DOdi::PartV1_0>(FileIOActor().load(path).document.content).name, "Last edit");
    EXPECT_FALSE(session->lockWatcher().isWatching());
}

TEST_F(FileRegistryTest, RemoveAllStopsEverySessionAndKeepsTheirCounts) {
    const auto saved = open(writePart(folder / "One.zpart"));
    const auto unsaved = registry().createUnsaved("Two");
    unsaved->setHasUnsavedChanges(true);
    unsaved->scheduleAutoSave();
    registry().removeAll();
    EXPECT_TRUE(registry().openURLs().empty());
    EXPECT_EQ(saved->referenceCount(), 1);
    EXPECT_FALSE(fs::exists(FileLockManager::lockFileURL(*saved->filePath())));
    EXPECT_EQ(unsaved->autoSaveTask(), std::nullopt);
    main->advance(1s);
    EXPECT_FALSE(fs::exists(OpenFileSession::autoSaveDirectory())) << "nothing written";
}

TEST_F(FileRegistryTest, TheIdentityIsAnUpperCaseUUIDAndThisProcess) {
    const std::string id = registry().sessionId();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(UUID::fromString(id));
    EXPECT_EQ(UUID::fromString(id)->uuidString(), id);
    EXPECT_EQ(registry().processId(), ::getpid());
    const std::string before = id;
    const FileRegistry another({main, main->wallClock(origin)});
    EXPECT_NE(another.sessionId(), before) << "a new registry is a new lock holder";
}

}  // namespace
}  // namespace zintrel
