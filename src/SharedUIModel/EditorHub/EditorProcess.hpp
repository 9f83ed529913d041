// What every document window of one application shares: the registry of open files, the hubs of
// its live windows, what the next window opens, whether the application quits and whether it
// remembers its windows from one run to the next, and the restore list (the documents open at the
// last quit) with the one worker that writes it. The application owns one and hands it to every
// hub it makes; a test makes its own, so that nothing of one test reaches the next.
//
// Main thread only, like the hubs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "SharedUIModel/EditorHub/EditorHubError.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"
#include "ZintrelCore/Concurrency/SerialWorker.hpp"

namespace zintrel {

class EditorHub;

class EditorProcess {
public:
    // `files` is what the registry of open files runs on: the main thread's executor, the clock
    // and the lock identity.
    explicit EditorProcess(FileRegistry::Configuration files);
    // Waits for the restore list's writes still running.
    ~EditorProcess();
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    // The files the windows have open, one session per file however many windows show it, and the
    // services (main executor, clock, lock identity) every session a window builds runs on.
    FileRegistry& fileRegistry() { return fileRegistry_; }
    const FileRegistry& fileRegistry() const { return fileRegistry_; }

    // Set by the application's quit handler.
    bool isTerminating() const { return isTerminating_; }
    void setIsTerminating(bool value) { isTerminating_ = value; }
    // A file the next new window opens.
    const std::optional<std::filesystem::path>& pendingOpenURL() const { return pendingOpenURL_; }
    void setPendingOpenURL(std::optional<std::filesystem::path> url) { pendingOpenURL_ = std::move(url); }
    // Documents to reopen at launch.
    const std::vector<std::filesystem::path>& pendingRestoreURLs() const { return pendingRestoreURLs_; }
    void setPendingRestoreURLs(std::vector<std::filesystem::path> urls) { pendingRestoreURLs_ = std::move(urls); }
    // Auto-saves of parts never saved that the last run left, to reopen at launch as unsaved
    // windows after the restored documents.
    const std::vector<std::filesystem::path>& pendingRecoveryURLs() const { return pendingRecoveryURLs_; }
    void setPendingRecoveryURLs(std::vector<std::filesystem::path> urls) { pendingRecoveryURLs_ = std::move(urls); }
    // Whether the application remembers its windows from one run to the next (true unless a UI
    // test runs it): the restore list is read, written and removed, auto-saves of parts never
    // saved are offered back at the next start and kept at quit for it. When false none of this
    // touches the user's files, and quitting discards the auto-saves as closing a window does.
    bool remembersSession() const { return remembersSession_; }
    void setRemembersSession(bool value) { remembersSession_ = value; }
    // The kind of document the next new window creates.
    std::optional<DocumentType> pendingNewDocumentType() const { return pendingNewDocumentType_; }
    void setPendingNewDocumentType(std::optional<DocumentType> type) { pendingNewDocumentType_ = type; }

    // The hubs of all live windows in the order they were made; released ones are dropped here.
    std::vector<std::shared_ptr<EditorHub>> activeHubs();
    // Lists a hub just made (EditorHub::create does).
    void addHub(const std::shared_ptr<EditorHub>& hub);

    // ---- The restore list ----
    // Writes the file paths of every window's primary session, in window order, to the restore
    // list (compact JSON, written atomically), or removes the list when there are none. Logs each
    // step with "[StateRestore]"; never fails. The paths are taken now; the disk is written on a
    // worker, in the order of the calls, and `written` hears of it (with a write's error) on the
    // main thread. While the application quits the write is finished before this returns.
    void persistOpenFileURLs(VoidCompletion written = nullptr);
    // Reads the restore list once (it is removed after reading; a list that does not parse stays),
    // keeps the absolute paths of regular files that still exist, and makes them the pending
    // restore URLs. Logs each step; never fails.
    void loadPersistedFileURLs();
    // At start-up: the recoverable files that no running program holds (their lock is missing or
    // stale), oldest first, become the pending recovery URLs. Logs what it finds; never fails.
    void loadRecoverableAutoSaves();

private:
    // The restore list's writer, made at the first write.
    SerialWorker& restoreListWorker();

    FileRegistry fileRegistry_;
    bool isTerminating_ = false;
    std::optional<std::filesystem::path> pendingOpenURL_;
    std::vector<std::filesystem::path> pendingRestoreURLs_;
    std::vector<std::filesystem::path> pendingRecoveryURLs_;
    bool remembersSession_ = true;
    std::optional<DocumentType> pendingNewDocumentType_;
    // One entry per hub made, in the order they were made.
    std::vector<WeakRef<EditorHub>> hubs_;
    // The list is written on a worker of its own: the write waits for the disk (tens of
    // milliseconds), which the main thread must not. One worker keeps the writes and removals in
    // the order they were asked for.
    std::unique_ptr<SerialWorker> restoreListWorker_;
};

}  // namespace zintrel
