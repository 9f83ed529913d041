// Sessions of files that may not be written: a document marked read-only or made so while open, a
// lock that cannot be written (a read-only disk mounted by the test), and the permissions a
// document keeps over many auto-saves. A session that may not write its file is read-only, says
// why, takes no lock and never writes the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Support/SessionTestSupport.hpp"

namespace zintrel {
namespace {

using namespace sessiontest;
using Cause = OpenFileSession::ReadOnlyReason::Cause;

class WriteAccessTest : public SessionFixture {
protected:
    // An edit as the window makes one, then the run until its auto-save has ended (or, for a
    // session that must not write, until well past the moment it would have).
    void editAndAutoSave(OpenFileSession& session, const std::string& name) {
        edit(session, name);
        main->advance(OpenFileSession::autoSaveDelay);
        runUntil([&] { return !session.hasUnsavedChanges() || session.isReadOnly() || session.lastSaveError(); });
        main->runUntil([&] { return session.fileWorker().queuedCount() == 0; }, 20s);
    }

    // What identifies the file on disk: replaced or written, it changes.
    struct Stamp {
        ino_t inode = 0;
        std::int64_t modified = 0;
        mode_t mode = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return {status.st_ino, status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec, status.st_mode & 07777};
    }
    static bool lockExists(const fs::path& document) {
        return fs::exists(fs::symlink_status(FileLockManager::lockFileURL(document)));
    }
};

// A document marked read-only (0444) opens read-only, says why, takes no lock, and is never
// written: not by its auto-save, not by a save, and neither retrying the lock nor taking it over
// makes it editable. Root too, whom the permission bits do not stop.
TEST_F(WriteAccessTest, ADocumentMarkedReadOnlyOpensReadOnlyAndIsNeverWritten) {
    const fs::path path = writePart(folder / "Frozen.zpart", "Frozen");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const Stamp before = stampOf(path);
    const auto session = open(path);
    EXPECT_TRUE(session->isReadOnly());
    ASSERT_TRUE(session->readOnlyReason());
    EXPECT_EQ(session->readOnlyReason()->cause, Cause::documentNotWritable);
    EXPECT_NE(session->readOnlyReason()->text.find("\"Frozen.zpart\""), std::string::npos) << session->readOnlyReason()->text;
    EXPECT_EQ(session->lockSessionId(), std::nullopt);
    EXPECT_FALSE(lockExists(path));
    EXPECT_EQ(session->saveStatus(), SaveStatus::readOnly());

    editAndAutoSave(*session, "Changed");
    const std::exception_ptr refused = save(*session, path);
    ASSERT_TRUE(refused);
    try {
        std::rethrow_exception(refused);
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::permission_denied);
        EXPECT_EQ(error.path1(), path);
    }
    EXPECT_FALSE(session->tryAcquireLock());
    EXPECT_THROW(session->forceOverrideLock(), fs::filesystem_error);
    EXPECT_TRUE(session->isReadOnly());
    EXPECT_EQ(stampOf(path), before);
    EXPECT_EQ(nameOnDisk(path), "Frozen");
    EXPECT_FALSE(lockExists(path));
}

// A document the user marks read-only while it is open is not written over by the next auto-save:
// the session turns read-only, says why, and lets its lock go; the edit stays in the session.
TEST_F(WriteAccessTest, ADocumentMadeReadOnlyWhileOpenIsNotWrittenOver) {
    const fs::path path = writePart(folder / "Bracket.zpart", "Bracket");
    const auto session = open(path);
    ASSERT_FALSE(session->isReadOnly());
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const Stamp before = stampOf(path);
    editAndAutoSave(*session, "Changed");
    EXPECT_TRUE(session->isReadOnly());
    ASSERT_TRUE(session->readOnlyReason());
    EXPECT_EQ(session->readOnlyReason()->cause, Cause::documentNotWritable);
    EXPECT_EQ(stampOf(path), before);
    EXPECT_EQ(nameOnDisk(path), "Bracket");
    EXPECT_EQ(session->part().name, "Changed");
    EXPECT_TRUE(session->hasUnsavedChanges());
    EXPECT_FALSE(lockExists(path));
}

// Permissions stay as the user set them over a hundred auto-saves: a private 0600 design and a
// group-readable 0640 one are saved each time and keep their bits; a 0444 one is never written.
TEST_F(WriteAccessTest, PermissionsAreKeptAcrossAHundredAutoSaves) {
    struct Case {
        mode_t mode;
        bool written;
    };
    for (const Case& c : {Case{0600, true}, Case{0640, true}, Case{0444, false}}) {
        SCOPED_TRACE(c.mode);
        const fs::path path = writePart(folder / ("Mode" + std::to_string(c.mode) + ".zpart"), "Start");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const Stamp before = stampOf(path);
        const auto session = open(path);
        EXPECT_EQ(session->isReadOnly(), !c.written);
        for (int save = 1; save <= 100; ++save) {
            editAndAutoSave(*session, "Save " + std::to_string(save));
            ASSERT_EQ(stampOf(path).mode, c.mode) << "after save " << save;
            ASSERT_EQ(session->lastSaveError(), std::nullopt);
        }
        EXPECT_EQ(nameOnDisk(path), c.written ? "Save 100" : "Start");
        if (!c.written) EXPECT_EQ(stampOf(path), before);
        registry().close(session);
    }
}

// On a full disk (a tmpfs mounted by the test and filled) the lock cannot be written though the
// document could be: it opens read-only and says so, instead of believing it holds a lock no other
// program can see. On a disk mounted read-only nothing can be written: it opens read-only too.
TEST_F(WriteAccessTest, WhereTheLockOrTheDocumentCannotBeWrittenItOpensReadOnlyAndSaysWhy) {
    struct Road {
        const char* name;
        Cause cause;
        const char* says;
    };
    for (const Road road : {Road{"full disk", Cause::lockCannotBeWritten, "its lock file cannot be written (No space left"},
                            Road{"read-only disk", Cause::documentNotWritable, "it lies on a disk that cannot be written"}}) {
        SCOPED_TRACE(road.name);
        filestest::TestMount disk(256 * 1024);
        if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
        const fs::path path = writePart(disk / "Mounted.zpart", "Mounted");
        if (road.cause == Cause::lockCannotBeWritten) {
            filestest::fillDisk(disk / "filler");
        } else if (!disk.makeReadOnly()) {
            GTEST_SKIP() << "the system refused to remount the test's tmpfs read-only";
        }
        const auto session = open(path);
        EXPECT_TRUE(session->isReadOnly());
        ASSERT_TRUE(session->readOnlyReason());
        EXPECT_EQ(session->readOnlyReason()->cause, road.cause);
        EXPECT_NE(session->readOnlyReason()->text.find(road.says), std::string::npos) << session->readOnlyReason()->text;
        EXPECT_EQ(session->lockSessionId(), std::nullopt);
        EXPECT_FALSE(lockExists(path));
        editAndAutoSave(*session, "Changed");
        EXPECT_EQ(nameOnDisk(path), "Mounted");
        registry().close(session);
    }
}

}  // namespace
}  // namespace zintrel
