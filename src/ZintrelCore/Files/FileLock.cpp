#include "ZintrelCore/Files/FileLock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <thread>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Files/AtomicWrite.hpp"

namespace zintrel {

namespace fs = std::filesystem;

namespace {

std::string timestampText(Date date) {
    auto text = date.iso8601Text();
    if (!text) throw std::invalid_argument("The clock gave a time that has no ISO 8601 form");
    return *text;
}

int killProbe(std::int32_t processId) { return ::kill(static_cast<pid_t>(processId), 0) == 0 ? 0 : errno; }

std::string lockErrorText(const FileLockError::Case& value) {
    if (const auto* failed = std::get_if<FileLockError::LockAcquisitionFailed>(&value)) {
        std::string underlying = "unknown error";
        try {
            if (failed->underlying) std::rethrow_exception(failed->underlying);
        } catch (const std::exception& error) {
            underlying = error.what();
        } catch (...) {
        }
        return "Failed to acquire lock: " + underlying;
    }
    return "File is locked by another process";
}

// A lock is three short members; a larger file is not one, and is not read whole.
constexpr std::size_t largestLock = 64 * 1024;

std::optional<LockFile> decodeLock(const std::string& text) {
    try {
        return JSONDecoder().decode<LockFile>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The lock in an open lock file, read from its start; none when it is no regular file, too large
// or does not decode.
std::optional<LockFile> readLockFrom(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string text(largestLock + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t count = ::pread(descriptor, text.data() + size, text.size() - size, static_cast<off_t>(size));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        size += static_cast<std::size_t>(count);
    }
    if (size > largestLock) return std::nullopt;
    text.resize(size);
    return decodeLock(text);
}

class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

LockFile::LockFile(std::string session, std::int64_t process)
    : LockFile(std::move(session), process, timestampText(Date::now())) {}

void Codec<LockFile>::encode(Encoder& encoder, const LockFile& lock) {
    KeyedEncoder record = encoder.keyed();
    record.encode("sessionId", lock.sessionId);
    record.encode("processId", lock.processId);
    record.encode("timestamp", lock.timestamp);
}

LockFile Codec<LockFile>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto sessionId = record.decode<std::string>("sessionId");
    const auto processId = record.decode<std::int64_t>("processId");
    return {std::move(sessionId), processId, record.decode<std::string>("timestamp")};
}

FileLockError::FileLockError(Case value) : ZintrelError(lockErrorText(value)), value_(std::move(value)) {}

int FileLockManager::probeProcess(std::int32_t processId) { return killProbe(processId); }

FileLockManager::FileLockManager() : FileLockManager(systemClock(), &killProbe) {}

FileLockManager::FileLockManager(Clock clock, ProcessProbe probe) : clock_(std::move(clock)), probe_(std::move(probe)) {}

fs::path FileLockManager::lockFileURL(const fs::path& document) {
    const fs::path file = followSymbolicLinks(document);
    return file.parent_path() / hiddenCompanionName(file.parent_path(), file.filename().string(), ".lock");
}

std::optional<LockFile> FileLockManager::readLock(const fs::path& document) const {
    // Not following a link planted at the lock's name, and not waiting on a FIFO there.
    const Descriptor file(::open(lockFileURL(document).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    return readLockFrom(file.get());
}

bool FileLockManager::isStale(const LockFile& lock, std::int64_t currentProcessId) const {
    if (lock.processId == currentProcessId) return true;
    if (lock.processId <= 0 || lock.processId > std::numeric_limits<std::int32_t>::max()) return true;
    const int probed = probe_(static_cast<std::int32_t>(lock.processId));
    if (probed != 0 && probed != EPERM) return true;
    // Judged by age: a time written with an offset from UTC is as good as one in UTC.
    const auto written = Date::fromISO8601(lock.timestamp);
    if (!written) return true;
    const double age = clock_().timeIntervalSinceReferenceDate() - written->timeIntervalSinceReferenceDate();
    return age >= staleTimeout;
}

LockAcquisitionResult FileLockManager::checkLock(const fs::path& document, const std::string& sessionId,
                                                 std::int64_t processId) const {
    const auto lock = readLock(document);
    if (!lock || lock->sessionId == sessionId) return LockAcquisitionResult::acquired;
    return isStale(*lock, processId) ? LockAcquisitionResult::staleLockDetected : LockAcquisitionResult::lockedByOther;
}

LockFile FileLockManager::stamped(const std::string& sessionId, std::int64_t processId) const {
    return {sessionId, processId, timestampText(clock_())};
}

std::string FileLockManager::lockText(const LockFile& lock) {
    JSONEncoder encoder;
    encoder.options.sortedKeys = true;
    encoder.options.prettyPrinted = true;
    return encoder.encode(lock);
}

namespace {

AtomicWriteOptions lockWriteOptions() {
    AtomicWriteOptions options;
    // A lock describes a running process; after a power cut it is worthless, so it is not flushed.
    options.synchronize = false;
    return options;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

void FileLockManager::writeLockFile(const LockFile& lock, const fs::path& lockPath) const {
    const std::string text = lockText(lock);
    writeFileAtomically(lockPath, bytesOf(text), lockWriteOptions());
}

// Checking a lock and then writing one would let two processes that check at the same moment both
// write and both believe they hold it. So a missing lock is made by an exclusive create, which only
// one process wins, and a lock that may be replaced is replaced only while it is still the file that
// was read and judged: the replacer holds flock on that file (the judged inode), checks that the
// name still leads to it and renames its own lock over it. Others who judged the same file wait for
// the flock, find the name leading elsewhere, and judge the new lock afresh.
LockAcquisitionResult FileLockManager::takeLock(const fs::path& document, const LockFile& mine,
                                                const ReplacePolicy& mayReplace) const {
    const fs::path lockPath = lockFileURL(document);
    const std::string text = lockText(mine);
    // Each round either ends or found the lock changed by another taker meanwhile; a taker holds
    // the flock for the time of one rename, so rounds run out only under a storm of takers.
    constexpr int rounds = 2000;
    for (int round = 0; round < rounds; ++round) {
        if (createFileExclusively(lockPath, bytesOf(text), lockWriteOptions())) return LockAcquisitionResult::acquired;
        const Descriptor file(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0) {
            if (errno == ENOENT) continue;  // removed meanwhile: create it again
            // A link or a file that cannot be opened at the lock's name: an unreadable lock, judged
            // as one; replacing it replaces the name, never what a link leads to.
            if (!mayReplace(std::nullopt)) return LockAcquisitionResult::lockedByOther;
            writeLockFile(mine, lockPath);
            return LockAcquisitionResult::acquired;
        }
        struct stat judged {};
        if (::fstat(file.get(), &judged) != 0) continue;
        if (!mayReplace(readLockFrom(file.get()))) return LockAcquisitionResult::lockedByOther;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
            // Another taker is replacing this very lock: its result is judged next round.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        // (A file system without flock replaces without it.)
        struct stat current {};
        if (::lstat(lockPath.c_str(), &current) != 0 || !sameFile(current, judged)) continue;
        writeLockFile(mine, lockPath);
        return LockAcquisitionResult::acquired;
    }
    return LockAcquisitionResult::lockedByOther;
}

LockAcquisitionResult FileLockManager::acquireUnlessHeld(const fs::path& document, const std::string& sessionId,
                                                         std::int64_t processId) const {
    return takeLock(document, stamped(sessionId, processId), [&](const std::optional<LockFile>& existing) {
        return !existing || existing->sessionId == sessionId || isStale(*existing, processId);
    });
}

void FileLockManager::acquireLock(const fs::path& document, const std::string& sessionId,
                                  std::int64_t processId) const {
    writeLockFile(stamped(sessionId, processId), lockFileURL(document));
}

void FileLockManager::refreshLock(const fs::path& document, const std::string& sessionId,
                                  std::int64_t processId) const {
    acquireLock(document, sessionId, processId);
}

void FileLockManager::releaseLock(const fs::path& document) const {
    std::error_code ignored;
    fs::remove(lockFileURL(document), ignored);
}

bool FileLockManager::tryReacquire(const fs::path& document, const std::string& sessionId,
                                   std::int64_t processId) const {
    try {
        const auto result = takeLock(document, stamped(sessionId, processId), [&](const std::optional<LockFile>& existing) {
            return existing && isStale(*existing, processId);
        });
        return result == LockAcquisitionResult::acquired;
    } catch (const std::exception&) {
        return false;
    }
}

void FileLockManager::forceOverride(const fs::path& document, const std::string& sessionId,
                                    std::int64_t processId) const {
    acquireLock(document, sessionId, processId);
}

}  // namespace zintrel
