/*
 * Exercises lock files that sit next to a document and record a session, a process id and a time.
 * The first half fixes the clock and the answer of the process probe through managerWithProbe, so
 * that staleness, refusal and replacement follow from the lock's text alone. The later tests fork
 * real processes and use a default FileLockManager, because contention, a holder's death and
 * half-written files cannot be shown with a fake probe. Each test works in its own TempFolder, and
 * most end by listing it, which catches scratch files left behind.
 */
#include <signal.h>

#include <atomic>
#include <cerrno>

#include "FilesTestSupport.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Files/FileLock.hpp"

namespace zintrel {
namespace {

using filestest::TempFolder;
namespace fs = std::filesystem;

// The managers from managerWithProbe take this as the current time, so ages in the tables are
// exact and a lock they write carries the text 2026-06-01T12:00:00Z.
const Date now = *Date::fromISO8601("2026-06-01T12:00:00Z");

// Positive arguments lie in the past and negative ones in the future: isoText(60) is 11:59:00Z,
// isoText(-3600) is 13:00:00Z.
std::string isoText(double secondsBeforeNow) { return *Date(now.timeIntervalSinceReferenceDate() - secondsBeforeNow).iso8601Text(); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
// The length comes from the view, so no terminating zero ends up in a file written from the
// result.
Bytes bytesOf(std::string_view text) {
    return Bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The probe ignores the id it is asked about and answers with an errno value: 0 for a process that
// can be signalled, EPERM for one that exists but belongs to another user, ESRCH for none. A test
// can therefore use any id without depending on what runs on the machine.
FileLockManager managerWithProbe(int probeResult) {
    return FileLockManager([] { return now; }, [probeResult](std::int32_t) { return probeResult; });
}

// Each case isolates one reason for staleness. Where the probe answers 0, the process counts as
// alive, so a stale verdict must come from the age, the time's text or the id itself.
TEST(FileLockTest, StalenessTable) {
    struct Case {
        const char* name;
        std::int64_t processId;
        std::string timestamp;
        int probe;
        bool stale;
    };
    // A lock with the asking process's own id is stale however fresh it is. The other cases use
    // different ids so that this rule does not decide them.
    const std::int64_t own = 4242;
    // The age limit is 12 hours and inclusive: 43199 s is still fresh, 43200 s is stale. Offsets
    // are applied before comparing, so 12:59:59+01:00 is 11:59:59Z, one second old, while
    // 01:00:00+01:00 is midnight UTC and exactly at the limit. A time with fractional seconds is
    // stale although it is under an hour old, just like text that is no time. Ids 0 and -1 address
    // groups of processes in kill, and 2^40 does not fit the probe's 32-bit parameter, so a probe
    // answer of 0 must not make them live.
    const std::vector<Case> cases = {
        {"43199 s old", 77, isoText(43199), 0, false},
        // The same moments written with an offset from UTC are judged by their age alike.
        {"1 s old at +01:00", 77, "2026-06-01T12:59:59+01:00", 0, false},
        {"1 s old at -05:30", 77, "2026-06-01T06:29:59-05:30", 0, false},
        {"12 h old at +01:00", 77, "2026-06-01T01:00:00+01:00", 0, true},
        {"43200 s old", 77, isoText(43200), 0, true},
        {"in the future", 77, isoText(-3600), 0, false},
        {"fractional seconds", 77, "2026-06-01T11:00:00.5Z", 0, true},
        {"not a time", 77, "yesterday", 0, true},
        {"empty time", 77, "", 0, true},
        {"own process", own, isoText(1), 0, true},
        {"another user's process", 77, isoText(1), EPERM, false},
        {"another user's old lock", 77, isoText(50000), EPERM, true},
        {"no such process", 77, isoText(1), ESRCH, true},
        {"pid 0", 0, isoText(1), 0, true},
        {"pid -1", -1, isoText(1), 0, true},
        {"pid 2^40", std::int64_t{1} << 40, isoText(1), 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(managerWithProbe(c.probe).isStale(LockFile("other", c.processId, c.timestamp), own), c.stale) << c.name;
    }
}

// The steps share one lock file and build on each other, so their order matters: each expectation
// depends on who wrote the lock last.
TEST(FileLockTest, CheckReadAndWriteAtTheLockFilePath) {
    EXPECT_EQ(FileLockManager::lockFileURL("/a/b/Part.zpart"), fs::path("/a/b/.Part.zpart.lock"));
    TempFolder folder;
    const fs::path document = folder / "Part.zpart";
    const FileLockManager alive = managerWithProbe(0);
    // checkLock only reports. The answer is acquired because nothing is in the way, yet the next
    // line finds no lock file. Releasing a lock that does not exist is then harmless.
    EXPECT_EQ(alive.checkLock(document, "me", 1), LockAcquisitionResult::acquired);
    EXPECT_EQ(alive.readLock(document), std::nullopt);
    alive.releaseLock(document);
    EXPECT_TRUE(alive.tryReacquire(document, "me", 100));
    EXPECT_EQ(alive.readLock(document), LockFile("me", 100, "2026-06-01T12:00:00Z"));
    EXPECT_EQ(textOf(filestest::readBytes(folder / ".Part.zpart.lock")),
              "{\n  \"processId\" : 100,\n  \"sessionId\" : \"me\",\n  \"timestamp\" : \"2026-06-01T12:00:00Z\"\n}")
        << "pretty-printed with sorted keys";

    // A matching session is enough for checkLock, even though id 999 differs from the stored 100
    // and the probe calls the holder alive.
    EXPECT_EQ(alive.checkLock(document, "me", 999), LockAcquisitionResult::acquired);
    EXPECT_EQ(alive.checkLock(document, "you", 200), LockAcquisitionResult::lockedByOther);
    // Here the session differs but the id equals the stored one, so the lock counts as left over
    // from the caller's own process and is stale rather than held.
    EXPECT_EQ(alive.checkLock(document, "you", 100), LockAcquisitionResult::staleLockDetected);
    EXPECT_EQ(managerWithProbe(ESRCH).checkLock(document, "you", 200), LockAcquisitionResult::staleLockDetected);
    // tryReacquire is stricter than checkLock: the same session under another live id is refused,
    // where checkLock answered acquired above.
    EXPECT_FALSE(alive.tryReacquire(document, "me", 200)) << "own session, fresh lock of another live process";
    // forceOverride asks nobody: it replaces a fresh lock of another live session. releaseLock
    // below likewise takes only the document, so it removes the lock whichever session wrote it.
    alive.forceOverride(document, "you", 200);
    EXPECT_EQ(alive.readLock(document)->sessionId, "you");
    alive.releaseLock(document);
    EXPECT_FALSE(fs::exists(folder / ".Part.zpart.lock"));
    alive.forceOverride(document, "me", 1);
    EXPECT_EQ(folder.names(), std::vector<std::string>{".Part.zpart.lock"});

    // Members in any order with extra ones are read; unreadable files count as no lock and are kept.
    filestest::writeBytes(folder / ".Part.zpart.lock",
                          bytesOf(R"({"timestamp":"2026-06-01T12:00:00Z","x":[1],"sessionId":"s","processId":7})"));
    EXPECT_EQ(alive.readLock(document), LockFile("s", 7, "2026-06-01T12:00:00Z"));
    // The three texts fail in different ways: a missing timestamp, a syntax error, and a process
    // id given as a string. checkLock sees no obstacle in them, but tryReacquire declines and
    // leaves the bytes untouched.
    for (const std::string broken : {R"({"sessionId":"s","processId":7})", "{not json", R"({"sessionId":"s","processId":"7","timestamp":"t"})"}) {
        const Bytes bytes = bytesOf(broken);
        filestest::writeBytes(folder / ".Part.zpart.lock", bytes);
        EXPECT_EQ(alive.checkLock(document, "me", 1), LockAcquisitionResult::acquired) << broken;
        EXPECT_FALSE(alive.tryReacquire(document, "me", 1)) << broken;
        EXPECT_EQ(filestest::readBytes(folder / ".Part.zpart.lock"), bytes);
    }
}

// A document reached through a symbolic link has the lock of the file the link names, so the two
// spellings of one file cannot both hold a lock on it.
TEST(FileLockTest, ADocumentOpenedThroughALinkSharesTheLockOfItsFile) {
    TempFolder folder;
    fs::create_directories(folder / "real");
    const fs::path file = folder / "real" / "Part.zpart";
    filestest::writeBytes(file, bytesOf("x"));
    // The first link is relative, so its target has to be resolved against the link's own folder;
    // the second is absolute and points at the first, so resolution must continue past one step.
    // Both must end in real/, not beside the link.
    fs::create_symlink("real/Part.zpart", folder / "Link.zpart");
    fs::create_symlink(folder / "Link.zpart", folder / "Chain.zpart");
    for (const std::string name : {"Link.zpart", "Chain.zpart"}) {
        EXPECT_EQ(FileLockManager::lockFileURL(folder / name), folder / "real" / ".Part.zpart.lock") << name;
    }
    const FileLockManager alive = managerWithProbe(0);
    // The lock is taken through the link and then looked for through the real path, by another
    // session with another id, so only a shared lock file can produce the refusals.
    EXPECT_EQ(alive.acquireUnlessHeld(folder / "Link.zpart", "me", 100), LockAcquisitionResult::acquired);
    EXPECT_EQ(alive.checkLock(file, "you", 200), LockAcquisitionResult::lockedByOther);
    EXPECT_EQ(alive.acquireUnlessHeld(file, "you", 200), LockAcquisitionResult::lockedByOther);
}

// Every file name the system allows (up to 255 bytes) can be saved and locked: a name whose lock
// name would pass the limit gets a shortened lock name with a hash of the whole name, always the
// same, different for names that differ only past the cut; names that fit keep the plain form.
// The scratch files of the save and of the lock never carry the document's name, so their length
// does not depend on it. Lengths around the old limits (the lock's scratch name from 218 bytes,
// the document's from 224) and at the end, in one-byte and in multi-byte characters.
TEST(FileLockTest, EveryLegalFileNameCanBeSavedAndLocked) {
    // Builds a name of exactly the given number of bytes, where 6 is the size of ".zpart", so
    // bytes must be at least 6. Whole characters are added while they fit and 'x' fills the rest:
    // 10 bytes of a three-byte character give one character, one 'x' and the ending, 3 + 1 + 6.
    const auto nameOf = [](std::size_t bytes, const std::string& character) {
        std::string name;
        while (name.size() + character.size() + 6 <= bytes) name += character;
        name += std::string(bytes - 6 - name.size(), 'x');
        return name + ".zpart";
    };
    const FileLockManager alive = managerWithProbe(0);
    for (const std::string character : {"a", "\u00e9", "\u6c34"}) {
        // The plain lock name adds 6 bytes, a leading dot and ".lock". A 249-byte name gives 255
        // and still fits; 250 would give 256, so shortening starts there.
        for (const std::size_t length : {10, 200, 217, 218, 223, 224, 249, 250, 254, 255}) {
            SCOPED_TRACE(std::to_string(length) + " bytes of " + character);
            TempFolder folder;
            const std::string name = nameOf(length, character);
            ASSERT_EQ(name.size(), length);
            const fs::path document = folder / name;
            const auto saved = filestest::partDocument("Long");
            ASSERT_NO_THROW(FileIOActor().save(saved, document));
            EXPECT_EQ(FileIOActor().load(document).document, saved);
            EXPECT_EQ(alive.acquireUnlessHeld(document, "me", 100), LockAcquisitionResult::acquired);
            const fs::path lock = FileLockManager::lockFileURL(document);
            EXPECT_EQ(lock.parent_path(), folder.path());
            EXPECT_LE(lock.filename().string().size(), 255U);
            if (length + 6 <= 255) EXPECT_EQ(lock.filename().string(), "." + name + ".lock");
            EXPECT_TRUE(fs::is_regular_file(lock));
            EXPECT_EQ(alive.readLock(document), LockFile("me", 100, "2026-06-01T12:00:00Z"));
            EXPECT_EQ(alive.checkLock(document, "you", 200), LockAcquisitionResult::lockedByOther);
            // Exactly the document and its lock remain, so neither the save nor the lock left a
            // scratch file.
            EXPECT_EQ(folder.names(), (std::vector<std::string>{lock.filename().string(), name}));
            // A name that differs only past the cut has a lock of its own.
            std::string other = name;
            // Index size() - 7 is the last byte before the six-byte ending. Swapping it keeps the
            // length, and the changed name is only turned into a lock path, never created on disk.
            other[other.size() - 7] = other[other.size() - 7] == 'x' ? 'y' : 'x';
            EXPECT_NE(FileLockManager::lockFileURL(folder / other), lock);
        }
    }
}

// Which locks acquireUnlessHeld and tryReacquire replace, and that a refusal writes nothing.
TEST(FileLockTest, TakingALockReplacesOnlyWhatMayBeReplaced) {
    // acquired is the answer expected from acquireUnlessHeld, and reacquired the one from
    // tryReacquire, for the same starting file.
    struct Case {
        const char* name;
        std::optional<std::string> existing;  // the lock file's text; none: no file
        int probe;
        LockAcquisitionResult acquired;
        bool reacquired;
    };
    // Both texts are 60 s old at the fixed time, far below the age limit, so only the probe and
    // the session decide between them.
    const std::string live = R"({"processId":77,"sessionId":"other","timestamp":"2026-06-01T11:59:00Z"})";
    const std::string mine = R"({"processId":77,"sessionId":"me","timestamp":"2026-06-01T11:59:00Z"})";
    using R = LockAcquisitionResult;
    // The two calls part ways in the last two rows: acquireUnlessHeld takes over its own session's
    // lock and an unreadable one, while tryReacquire refuses both.
    const std::vector<Case> cases = {
        {"no lock", std::nullopt, 0, R::acquired, true},
        {"another live session's", live, 0, R::lockedByOther, false},
        {"a dead process's", live, ESRCH, R::acquired, true},
        {"this session's, held by a live process", mine, 0, R::acquired, false},
        {"unreadable", "{not json", 0, R::acquired, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call gets a fresh folder, since a successful first call would change the lock that
        // the second one is meant to meet.
        for (const bool reacquire : {false, true}) {
            TempFolder folder;
            const fs::path document = folder / "Part.zpart";
            if (c.existing) filestest::writeBytes(folder / ".Part.zpart.lock", bytesOf(*c.existing));
            const FileLockManager manager = managerWithProbe(c.probe);
            const bool took = reacquire ? manager.tryReacquire(document, "me", 100)
                                        : manager.acquireUnlessHeld(document, "me", 100) == R::acquired;
            EXPECT_EQ(took, reacquire ? c.reacquired : c.acquired == R::acquired);
            if (took) {
                EXPECT_EQ(manager.readLock(document), LockFile("me", 100, "2026-06-01T12:00:00Z"));
            } else {
                // After a refusal the text must be identical to what was put there, not merely
                // parse to the same lock.
                EXPECT_EQ(textOf(filestest::readBytes(folder / ".Part.zpart.lock")), c.existing.value_or(""));
            }
            EXPECT_EQ(folder.names(), std::vector<std::string>{".Part.zpart.lock"}) << "no scratch file is left";
        }
    }
}

// Processes that take one lock at the same moment: of those that find it free, or stale, exactly one
// gets it. Each child takes the lock when the parent opens the gate, reports whether it did, and
// keeps running (so its lock stays live) until the parent lets it go.
TEST(FileLockTest, OfManyProcessesTakingOneLockAtOnceExactlyOneGetsIt) {
    enum class Start { free, stale };
    for (const Start start : {Start::free, Start::stale}) {
        SCOPED_TRACE(start == Start::free ? "free" : "stale");
        TempFolder folder;
        const fs::path document = folder / "Contended.zpart";
        if (start == Start::stale) {
            // A child that has ended and been reaped supplies an id that no longer names a
            // process. Without the wait it would remain a zombie, which still answers a probe as
            // existing.
            const pid_t ended = ::fork();
            // _exit skips destructors, so the child does not delete the parent's TempFolder or
            // carry on with the test run. The other forked children leave the same way.
            if (ended == 0) ::_exit(0);
            ::waitpid(ended, nullptr, 0);
            FileLockManager().acquireLock(document, "crashed", ended);
        }
        // The gate starts the takers, answers carries one byte from each back, and release ends
        // them. Gate and release work by end of file, which a reader sees only once every copy of
        // the write end is closed; that is why each child first closes the copies it inherited.
        int gate[2];
        int answers[2];
        int release[2];
        ASSERT_EQ(::pipe(gate), 0);
        ASSERT_EQ(::pipe(answers), 0);
        ASSERT_EQ(::pipe(release), 0);
        constexpr int takers = 24;
        std::vector<pid_t> children;
        for (int i = 0; i < takers; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(gate[1]);
                ::close(release[1]);
                char byte = 0;
                (void)!::read(gate[0], &byte, 1);  // returns when the parent closes the gate
                // Each child has its own session name, so no two can pass for the same owner and
                // share the lock.
                const std::string session = "taker-" + std::to_string(i);
                const FileLockManager manager;
                // A free lock is contested through acquireUnlessHeld and a stale one through
                // tryReacquire, so both ways of taking a lock are raced.
                const bool took = start == Start::free
                                      ? manager.acquireUnlessHeld(document, session, ::getpid()) ==
                                            LockAcquisitionResult::acquired
                                      : manager.tryReacquire(document, session, ::getpid());
                byte = took ? 'y' : 'n';
                (void)!::write(answers[1], &byte, 1);
                (void)!::read(release[0], &byte, 1);
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(gate[0]);
        ::close(answers[1]);
        ::close(release[0]);
        ::close(gate[1]);  // all at once
        // One byte is read per child, so the count is complete before anyone is released. As the
        // parent has closed its own write end, children that died without answering give a read of
        // 0 and a failure instead of an endless wait.
        int won = 0;
        for (int i = 0; i < takers; ++i) {
            char byte = 0;
            ASSERT_EQ(::read(answers[0], &byte, 1), 1);
            won += byte == 'y';
        }
        const std::optional<LockFile> holder = FileLockManager().readLock(document);
        ::close(release[1]);
        for (const pid_t child : children) ::waitpid(child, nullptr, 0);
        ::close(answers[0]);
        EXPECT_EQ(won, 1);
        ASSERT_TRUE(holder.has_value());
        EXPECT_TRUE(holder->sessionId.starts_with("taker-")) << holder->sessionId;
        EXPECT_EQ(folder.names(), std::vector<std::string>{".Contended.zpart.lock"});
    }
}

TEST(FileLockTest, ErrorTexts) {
    EXPECT_EQ(FileLockError(FileLockError::FileLockedByAnotherProcess{}).description(), "File is locked by another process");
    // The wrapped exception's own message is expected after the fixed prefix.
    const auto underlying = std::make_exception_ptr(std::runtime_error("disk full"));
    EXPECT_EQ(FileLockError(FileLockError::LockAcquisitionFailed{underlying}).description(),
              "Failed to acquire lock: disk full");
}

// Uses a real second process to show that a fresh lock follows the life of its holder: the same
// file goes from held to stale with no change to its contents.
TEST(FileLockTest, AChildsLockIsHeldUntilTheChildEnds) {
    TempFolder folder;
    const fs::path document = folder / "Shared.zpart";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The lock is written before the byte is sent, so once the parent's read returns, the lock
        // file is in place.
        FileLockManager().acquireLock(document, "child", ::getpid());
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        // SIGKILL cannot be caught, so the child gets no chance to remove its lock, as in a crash.
        // The parent also reaps it before checking again, because a zombie would still look alive.
        for (;;) ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const FileLockManager manager;
    EXPECT_EQ(manager.checkLock(document, "parent", ::getpid()), LockAcquisitionResult::lockedByOther);
    EXPECT_FALSE(manager.tryReacquire(document, "parent", ::getpid()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(manager.checkLock(document, "parent", ::getpid()), LockAcquisitionResult::staleLockDetected);
    EXPECT_TRUE(manager.tryReacquire(document, "parent", ::getpid()));
    EXPECT_EQ(manager.readLock(document)->sessionId, "parent");
}

TEST(FileLockTest, RacingWritersNeverShowAReaderHalfALock) {
    TempFolder folder;
    const fs::path document = folder / "Raced.zpart";
    const fs::path lockPath = FileLockManager::lockFileURL(document);
    std::vector<pid_t> writers;
    for (int i = 0; i < 8; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            const FileLockManager manager;
            // The names grow by 300 characters per writer, from none up to 2100, so the lock files
            // differ widely in length. Overwriting in place would then show as cut-off text or as
            // the tail of a longer lock.
            const std::string session = "session-" + std::to_string(i) + std::string(static_cast<std::size_t>(i * 300), 'x');
            for (int round = 0; round < 200; ++round) {
                // Even rounds may be refused because another writer is alive; odd rounds replace
                // the lock regardless, which keeps the file changing throughout.
                if (round % 2 == 0) {
                    manager.tryReacquire(document, session, ::getpid());
                } else {
                    manager.forceOverride(document, session, ::getpid());
                }
            }
            ::_exit(0);
        }
        writers.push_back(child);
    }
    int reads = 0;
    int unparsed = 0;
    std::atomic<int> running = static_cast<int>(writers.size());
    while (running > 0) {
        std::ifstream stream(lockPath, std::ios::binary);
        // Before the first writer has finished there may be no file to open. That is not an error
        // and is not counted as a read.
        if (stream) {
            const std::string text((std::istreambuf_iterator<char>(stream)), {});
            ++reads;
            try {
                // Decoding demands complete JSON with the members of a lock, so an empty or
                // truncated file throws and is counted.
                JSONDecoder().decode<LockFile>(text);
            } catch (const std::exception&) {
                ++unparsed;
            }
        }
        // WNOHANG lets the reader keep reading while writers are still at work. A reaped entry is
        // set to 0 and skipped from then on, since waitpid with 0 would wait for any child of the
        // process group.
        for (pid_t& writer : writers) {
            if (writer > 0 && ::waitpid(writer, nullptr, WNOHANG) == writer) {
                writer = 0;
                --running;
            }
        }
    }
    // Without at least one read, the zero count of unparsed texts below would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(unparsed, 0);
    const auto names = folder.names();
    EXPECT_EQ(names, std::vector<std::string>{".Raced.zpart.lock"});
}

}  // namespace
}  // namespace zintrel
