// The application's directory of open files: one session per document file however many windows
// show it (counted by reference, stopped when the last holder closes it), the sessions of parts
// never saved, and the identity this process run writes into lock files. Sessions are filed under
// lexically normal absolute paths ("." and ".." resolved, symbolic links not, case kept) and found
// by the file they name: a path that reaches a filed session's file another way (a linked folder,
// a link to the file, a second hard link: the same device and inode) finds that session, and a
// file not on disk is matched by its canonical path.
//
// There is no process-wide one: the application's EditorProcess owns the registry its windows
// share and hands it to them, and each test makes its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

class FileRegistryError : public ZintrelError {
public:
    // "Only part documents can be opened directly via FileRegistry"
    struct UnsupportedDocumentType {
        bool operator==(const UnsupportedDocumentType&) const = default;
    };
    using Case = std::variant<UnsupportedDocumentType>;

    explicit FileRegistryError(Case value);
    const Case& value() const { return value_; }
    bool operator==(const FileRegistryError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

class FileRegistry {
public:
    // Where the registry's sessions run and what they stamp and probe locks with.
    struct Configuration {
        std::shared_ptr<MainExecutor> main;
        Clock clock = systemClock();
        FileLockManager::ProcessProbe processProbe = &FileLockManager::probeProcess;
        // This run's process identifier in lock files; 0 takes getpid().
        std::int64_t processId = 0;
    };

    explicit FileRegistry(Configuration configuration);
    FileRegistry(const FileRegistry&) = delete;
    FileRegistry& operator=(const FileRegistry&) = delete;

    // A fresh UUID's text (36 upper-case hexadecimal characters with hyphens), fixed for the run.
    const std::string& sessionId() const { return services_.sessionId; }
    std::int64_t processId() const { return services_.processId; }
    // What the registry's sessions run on, for sessions a window builds itself (assemblies and the
    // files they link), which share this run's lock identity.
    const SessionServices& services() const { return services_; }

    // The session of the file, shared when it is open already (one more holder), otherwise loaded
    // on a file actor of its own and started (OpenFileSession::startEditingOrFollowing: the lock
    // taken when free, ours or stale, so that of any number of processes opening the file at once
    // exactly one edits it; read-only and following the file when another live process holds it).
    // Completes on the main thread with the session, or with the load's error or FileRegistryError
    // for a document that is not a part (nothing registered, no lock written). Two opens of one
    // file in flight end with one session held twice.
    void open(const std::filesystem::path& url, Completion<std::shared_ptr<OpenFileSession>> done);
    // A session of a new empty part named `name`, without a path, lock or watcher.
    std::shared_ptr<OpenFileSession> createUnsaved(const std::string& name);
    // What the last close of a part never saved does with its auto-save: the user letting go of the
    // part discards it; quitting keeps it, so that the next start offers the part back.
    enum class UntitledWork { discard, keep };
    // Gives up one hold. The last one stops the session (tasks, watchers, lock) and forgets it; an
    // editable session with a path and unsaved changes first writes them, and is forgotten (and its
    // lock released) once that write has ended. A session opened again while that write runs is
    // held again and keeps running.
    void close(const std::shared_ptr<OpenFileSession>& session, UntitledWork untitledWork = UntitledWork::discard);
    // Files a session under a path, out of the never-saved ones; a key it was filed under before
    // is dropped (a session saved elsewhere is no longer found under the file it left). The hold
    // count is kept and nothing is started (the save to that path did that).
    void registerSession(const std::shared_ptr<OpenFileSession>& session, const std::filesystem::path& url);
    // The session of the file the path names, if any (see above).
    std::shared_ptr<OpenFileSession> session(const std::filesystem::path& url) const;
    bool isOpen(const std::filesystem::path& url) const;
    // The path of every filed session.
    std::vector<std::filesystem::path> openURLs() const;
    // Stops every session, filed and never saved, and forgets them all; hold counts are kept.
    void removeAll();

    // The registry key of a path: absolute and lexically normal.
    static std::filesystem::path key(const std::filesystem::path& url);

private:
    std::shared_ptr<OpenFileSession> find(const std::filesystem::path& url) const;
    void opened(const std::filesystem::path& url, FileIOActor::LoadResult loaded,
                const Completion<std::shared_ptr<OpenFileSession>>& done);
    void forget(const std::shared_ptr<OpenFileSession>& session);

    SessionServices services_;
    // Work that finishes after this registry is gone (its owner let go first) finds this expired:
    // a load drops its result, the write of a last close only stops its session.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    std::map<std::filesystem::path, std::shared_ptr<OpenFileSession>> sessions_;
    std::map<UUID, std::shared_ptr<OpenFileSession>> unsavedSessions_;
};

}  // namespace zintrel
