#include "ZintrelCore/Files/FileLock.hpp"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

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
    return document.parent_path() / ("." + document.filename().string() + ".lock");
}

std::optional<LockFile> FileLockManager::readLock(const fs::path& document) const {
    std::ifstream stream(lockFileURL(document), std::ios::binary);
    if (!stream) return std::nullopt;
    // A lock is three short members; a huge file is not one, and is not read whole.
    constexpr std::size_t largestLock = 64 * 1024;
    std::string text(largestLock + 1, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (stream.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(stream.gcount()));
    if (text.size() > largestLock) return std::nullopt;
    try {
        return JSONDecoder().decode<LockFile>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool FileLockManager::isStale(const LockFile& lock, std::int64_t currentProcessId) const {
    if (lock.processId == currentProcessId) return true;
    if (lock.processId <= 0 || lock.processId > std::numeric_limits<std::int32_t>::max()) return true;
    const int probed = probe_(static_cast<std::int32_t>(lock.processId));
    if (probed != 0 && probed != EPERM) return true;
    const auto written = Date::fromISO8601(lock.timestamp);
    if (!written || lock.timestamp.back() != 'Z') return true;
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

void FileLockManager::writeLockFile(const LockFile& lock, const fs::path& lockPath) const {
    JSONEncoder encoder;
    encoder.options.sortedKeys = true;
    encoder.options.prettyPrinted = true;
    const std::string text = encoder.encode(lock);
    AtomicWriteOptions options;
    // A lock describes a running process; after a power cut it is worthless, so it is not flushed.
    options.synchronize = false;
    writeFileAtomically(lockPath, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        options);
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
    std::error_code error;
    const bool exists = fs::exists(fs::symlink_status(lockFileURL(document), error));
    if (exists) {
        const auto lock = readLock(document);
        if (!lock || !isStale(*lock, processId)) return false;
    }
    try {
        acquireLock(document, sessionId, processId);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void FileLockManager::forceOverride(const fs::path& document, const std::string& sessionId,
                                    std::int64_t processId) const {
    releaseLock(document);
    acquireLock(document, sessionId, processId);
}

}  // namespace zintrel
