// Advisory lock files beside open documents: ".<document file name>.lock" names the editing session
// and the process that hold the document and when the lock was last renewed, so that a second copy
// of the application notices it, and a lock left by a crashed program is recognised as stale.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Coding/CodecDeclarations.hpp"
#include "ZintrelCore/Concurrency/Clock.hpp"

namespace zintrel {

struct LockFile {
    std::string sessionId;
    std::int64_t processId = 0;
    // Internet date-time in UTC with whole seconds, "2025-03-14T09:26:53Z".
    std::string timestamp;

    LockFile(std::string session, std::int64_t process, std::string time)
        : sessionId(std::move(session)), processId(process), timestamp(std::move(time)) {}
    // Stamped with the current time.
    LockFile(std::string session, std::int64_t process);

    bool operator==(const LockFile&) const = default;
};

// The record {"sessionId", "processId", "timestamp"}, all required; other keys are ignored.
template <>
struct Codec<LockFile> {
    static void encode(Encoder& encoder, const LockFile& lock);
    static LockFile decode(const Decoder& decoder);
};

enum class LockAcquisitionResult { acquired, lockedByOther, staleLockDetected };

class FileLockError : public ZintrelError {
public:
    // "Failed to acquire lock: " + the underlying error's description
    struct LockAcquisitionFailed {
        std::exception_ptr underlying;
        bool operator==(const LockAcquisitionFailed&) const = default;
    };
    // "File is locked by another process"
    struct FileLockedByAnotherProcess {
        bool operator==(const FileLockedByAnotherProcess&) const = default;
    };
    using Case = std::variant<LockAcquisitionFailed, FileLockedByAnotherProcess>;

    explicit FileLockError(Case value);
    const Case& value() const { return value_; }

private:
    Case value_;
};

// Reads, judges and writes lock files. Operations take the document's path, never the lock's.
// Reading never fails towards the caller: a missing, unreadable or undecodable lock counts as none.
class FileLockManager {
public:
    static constexpr double staleTimeout = 43200;   // seconds without renewal
    static constexpr double refreshInterval = 300;  // how often a holder renews

    // The program's one wall clock, injected so that tests move it with their virtual time.
    using Clock = zintrel::Clock;
    // 0 when the process exists, else the errno of kill(pid, 0) (EPERM: exists, another user's).
    using ProcessProbe = std::function<int(std::int32_t processId)>;

    // kill(pid, 0) as a ProcessProbe, for callers that inject only a clock.
    static int probeProcess(std::int32_t processId);

    // The system clock and kill(pid, 0).
    FileLockManager();
    FileLockManager(Clock clock, ProcessProbe probe);

    // The folder of the document + "." + its file name + ".lock" (for a file name too long for
    // that, a shortened name with a hash of the whole, see hiddenCompanionName). A document reached
    // through a symbolic link has the lock of the file the link leads to, so that the link and the
    // file's own name share one lock.
    static std::filesystem::path lockFileURL(const std::filesystem::path& document);

    // acquired for no readable lock or one of this session; otherwise staleLockDetected or
    // lockedByOther. Writes nothing.
    LockAcquisitionResult checkLock(const std::filesystem::path& document, const std::string& sessionId,
                                    std::int64_t processId) const;
    // Takes the lock for this session unless another live session holds a fresh one, so that of
    // any number of processes taking one document's lock at once exactly one gets it: a missing lock
    // is created exclusively (whole, so no reader sees half of it), and a lock of this session, a
    // stale or an unreadable one is replaced only while it is still the very file that was judged.
    // acquired when the lock file names this session afterwards; lockedByOther, writing nothing,
    // when another live session holds it. Throws the file system's filesystem_error.
    LockAcquisitionResult acquireUnlessHeld(const std::filesystem::path& document, const std::string& sessionId,
                                            std::int64_t processId) const;
    // Writes this session's lock with the current time, replacing whatever is there. The lock file is
    // replaced atomically, so a reader sees the old lock or the new one. Throws the file system's
    // std::filesystem::filesystem_error; the lock file then keeps its earlier state.
    void acquireLock(const std::filesystem::path& document, const std::string& sessionId, std::int64_t processId) const;
    void refreshLock(const std::filesystem::path& document, const std::string& sessionId, std::int64_t processId) const;
    // Removes the lock file whoever holds it; every error is ignored.
    void releaseLock(const std::filesystem::path& document) const;
    // Writes this session's lock only when there is no lock file or the lock is stale (taken as
    // acquireUnlessHeld takes it); false when the lock file is there but unreadable, fresh, or the
    // write fails.
    bool tryReacquire(const std::filesystem::path& document, const std::string& sessionId,
                      std::int64_t processId) const;
    // Replaces any lock by this session's, in one step (there is no moment without a lock for a
    // third process to take); a write error is thrown.
    void forceOverride(const std::filesystem::path& document, const std::string& sessionId,
                       std::int64_t processId) const;
    std::optional<LockFile> readLock(const std::filesystem::path& document) const;

    // In order: the caller's own process id: stale; a process id that is not a positive signed
    // 32-bit number: stale (kill would address a process group or nothing); a process that does not
    // exist: stale; a timestamp that is not whole-second ISO 8601 (in UTC or with an offset such as
    // "+01:00"): stale; otherwise stale when at least staleTimeout old (a future time is fresh).
    bool isStale(const LockFile& lock, std::int64_t currentProcessId) const;

private:
    // Whether a lock that is there may be replaced; none for one that cannot be read.
    using ReplacePolicy = std::function<bool(const std::optional<LockFile>& existing)>;
    LockAcquisitionResult takeLock(const std::filesystem::path& document, const LockFile& mine,
                                   const ReplacePolicy& mayReplace) const;
    static std::string lockText(const LockFile& lock);
    void writeLockFile(const LockFile& lock, const std::filesystem::path& lockPath) const;
    LockFile stamped(const std::string& sessionId, std::int64_t processId) const;

    Clock clock_;
    ProcessProbe probe_;
};

}  // namespace zintrel
