// One open document file, or one part never saved: its location, the part being edited and the
// whole document, the dirty, read-only and save-error flags the window's save status comes from,
// the identity its lock is held under, two watchers (the document while read-only, the lock file
// while editable), the pending auto-save and lock-refresh loop, and a file actor of its own whose
// reads and writes run on a serial worker and come back to the main thread.
//
// Sessions are shared by std::shared_ptr: the registry, windows and running work hold them. Every
// member is used on the main thread. Fields are observable (ObservableProperty): reading one
// through its getter is tracked; assigning notifies only on a change for values and on every write
// for callback maps and the camera provider; in-place changes always notify. A view follows the
// values; what must hear of every write of the part or document, equal or not (a window rebuilding
// its scenes), follows the content version, which moves after each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "SharedUIModel/FileSessions/FileWatcher.hpp"
#include "SharedUIModel/FileSessions/SaveStatus.hpp"
#include "ZintrelCore/Concurrency/Clock.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Concurrency/SerialWorker.hpp"
#include "ZintrelCore/Document/Document.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"
#include "ZintrelCore/Files/FileLock.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

// The callbacks of one kind of session event, each under its subscriber's key, in the order the
// keys were first stored: storing under a key again replaces the callback in its place.
class CallbackMap {
public:
    using Callback = std::function<void()>;

    void set(const UUID& key, Callback callback);
    void remove(const UUID& key);
    bool contains(const UUID& key) const;
    std::size_t size() const { return entries_.size(); }
    // Calls every callback in order, from a copy: a callback may subscribe or unsubscribe.
    void run() const;

private:
    std::vector<std::pair<UUID, Callback>> entries_;
};

// A value shared, not copied, with the work that writes it to disk: a save takes a share of the
// content as it is (`share`), encodes it on the file worker and lets go; a change while the worker
// still holds its share copies the value first (`mutate`), so the worker never sees it change.
// Equal when the values are.
//
// While nobody else holds a share, writes go into the one stored value, which keeps its place in
// memory (as a plain value would); a write while a save still holds its share gives the session a
// new value and leaves the save's as it was, so a reference into the old value is then good only
// until that save lets go. (References into a session's content are good until its next write.)
template <class T>
class SharedContent {
public:
    SharedContent() : value_(std::make_shared<T>()) {}
    SharedContent(T value) : value_(std::make_shared<T>(std::move(value))) {}  // NOLINT: a value is one
    SharedContent(const SharedContent& other) : value_(std::make_shared<T>(*other.value_)) {}
    SharedContent(SharedContent&& other) noexcept = default;
    SharedContent& operator=(const SharedContent& other) {
        if (this != &other) mutate() = *other.value_;
        return *this;
    }
    SharedContent& operator=(SharedContent&& other) {
        if (this == &other) return *this;
        if (value_ && value_.use_count() == 1) {
            *value_ = std::move(*other.value_);
        } else {
            value_ = std::move(other.value_);
        }
        return *this;
    }

    const T& value() const { return *value_; }
    T& mutate() {
        // Another holder can only be a write in flight, which never gains a share: once this is 1
        // it stays 1 until the next share.
        if (value_.use_count() > 1) value_ = std::make_shared<T>(*value_);
        return *value_;
    }
    std::shared_ptr<const T> share() const { return value_; }

    bool operator==(const SharedContent& other) const { return value_ == other.value_ || *value_ == *other.value_; }

private:
    std::shared_ptr<T> value_;
};

// The sessions of one process that hold each lock file. They all write it under the process's one
// identity, so the lock file cannot tell them apart: this table does. A session may not take a
// lock another session of the process holds (a part open in a window and linked into an assembly
// of another, a file saved over from another window): of two sessions of one file in one process
// only one edits, as between processes. The file may go only when the last holder lets go.
class LockHolds {
public:
    void hold(const std::filesystem::path& lockFile, const UUID& session);
    // Whether it was the last holder.
    bool release(const std::filesystem::path& lockFile, const UUID& session);
    bool isHeld(const std::filesystem::path& lockFile) const;
    // Whether a session of the process other than `session` holds it.
    bool isHeldByAnother(const std::filesystem::path& lockFile, const UUID& session) const;

private:
    // By the lock file's canonical path: a linked folder reaches the same lock file.
    std::map<std::filesystem::path, std::set<UUID>> holders_;
};

// What a session shares with the registry that made it: where its steps run, the wall clock its
// new documents and locks are stamped with (the lock manager carries the same clock), the
// identity it writes into lock files and the process's table of who holds them.
struct SessionServices {
    std::shared_ptr<MainExecutor> main;
    Clock clock = systemClock();
    FileLockManager lockManager;
    std::string sessionId;
    std::int64_t processId = 0;
    std::shared_ptr<LockHolds> lockHolds = std::make_shared<LockHolds>();
};

class OpenFileSession : public std::enable_shared_from_this<OpenFileSession> {
public:
    using CameraStateProvider = std::function<std::optional<DOdi::CameraState>()>;

    // Why a session that would edit its file may not, told to the user as `text`.
    struct ReadOnlyReason {
        enum class Cause {
            lockHeldByOther,      // another live session holds the file's lock
            lockCannotBeWritten,  // the lock cannot be written beside the file (a folder the user
                                  // may not write, a read-only or full disk): nobody would know of
                                  // this session's edits, and its own save would fail the same way
            documentNotWritable,  // the user may not write the file, or it is marked read-only
        };
        Cause cause;
        std::string text;
        bool operator==(const ReadOnlyReason&) const = default;
    };

    // How long an edit waits for more before the auto-save writes; how often a held lock is renewed.
    static constexpr MainExecutor::Duration autoSaveDelay = std::chrono::milliseconds(300);
    static constexpr MainExecutor::Duration lockRefreshInterval = std::chrono::seconds(300);

    // A session of `part` at `filePath` (none for a part never saved), every other field at its
    // initial value: no document, editable, clean, no lock, one holder.
    static std::shared_ptr<OpenFileSession> create(DOdi::PartV1_0 part, std::optional<std::filesystem::path> filePath,
                                                   SessionServices services);
    // Cancels nothing by itself: stopAll() does. Waits for file work still queued. Its locks stay
    // on disk; the process's other sessions no longer count it as holding them.
    ~OpenFileSession();
    OpenFileSession(const OpenFileSession&) = delete;
    OpenFileSession& operator=(const OpenFileSession&) = delete;

    // The folder of auto-saves of never-saved parts: the user's data folder, then "Zintrel" and
    // "AutoSave". Reading it creates nothing.
    static std::filesystem::path autoSaveDirectory();
    // The file name an auto-save of a never-saved part writes: the part's name made safe for a
    // file name, "-", the first 8 characters of the session id and ".zpart". Safe: "/" and NUL
    // become "_", as does a leading "." (no hidden file, no ".."), an empty name is "Untitled", and
    // the name is cut at a character boundary to at most 100 characters and 150 bytes, so that the
    // atomic save's scratch name beside it still fits the file system's 255 bytes.
    static std::string autoSaveFileName(const std::string& partName, const UUID& sessionIdentity);

    // Fields. Getters record the read for withTracking; setters and modifiers follow the rule above.
    const UUID& id() const { return id_; }
    const std::optional<std::filesystem::path>& filePath() const { return filePath_.get(); }
    void setFilePath(std::optional<std::filesystem::path> value) { filePath_.set(std::move(value)); }
    const DOdi::PartV1_0& part() const { return part_.get().value(); }
    void setPart(DOdi::PartV1_0 value) { part_.set(std::move(value)); }
    template <class Change>
    void modifyPart(Change&& change) {
        part_.modify([&change](SharedContent<DOdi::PartV1_0>& part) { std::forward<Change>(change)(part.mutate()); });
    }
    const std::optional<DOdi::DocumentV1_0>& document() const { return document_.get().value(); }
    void setDocument(std::optional<DOdi::DocumentV1_0> value) { document_.set(std::move(value)); }
    template <class Change>
    void modifyDocument(Change&& change) {
        document_.modify([&change](SharedContent<std::optional<DOdi::DocumentV1_0>>& document) {
            std::forward<Change>(change)(document.mutate());
        });
    }
    // One more after every write of the part or the document, equal or not, in-place changes
    // included, once the write is stored; moved by the session alone.
    std::uint64_t contentVersion() const { return contentVersion_.get(); }
    bool isReadOnly() const { return isReadOnly_.get(); }
    void setIsReadOnly(bool value) { isReadOnly_.set(value); }
    bool hasUnsavedChanges() const { return hasUnsavedChanges_.get(); }
    void setHasUnsavedChanges(bool value) { hasUnsavedChanges_.set(value); }
    const std::optional<std::string>& lastSaveError() const { return lastSaveError_.get(); }
    void setLastSaveError(std::optional<std::string> value) { lastSaveError_.set(std::move(value)); }
    // What the user should hear of the file that is no failure (the edits kept beside a file
    // another program replaced, and where). It stays until the user has read it (set to none).
    const std::optional<std::string>& notice() const { return notice_.get(); }
    void setNotice(std::optional<std::string> value) { notice_.set(std::move(value)); }
    // Why the session turned read-only when it would have edited; none while it edits, and for a
    // read-only flag set from outside.
    const std::optional<ReadOnlyReason>& readOnlyReason() const { return readOnlyReason_.get(); }
    const std::optional<std::string>& lockSessionId() const { return lockSessionId_.get(); }
    void setLockSessionId(std::optional<std::string> value) { lockSessionId_.set(std::move(value)); }
    std::int64_t referenceCount() const { return referenceCount_.get(); }
    void setReferenceCount(std::int64_t value) { referenceCount_.set(value); }
    // An in-place change: notifies even when `delta` is 0.
    void adjustReferenceCount(std::int64_t delta) {
        referenceCount_.modify([delta](std::int64_t& count) { count += delta; });
    }

    const CallbackMap& onLockTakenOverCallbacks() const { return onLockTakenOverCallbacks_.get(); }
    void setOnLockTakenOverCallbacks(CallbackMap value) { onLockTakenOverCallbacks_.set(std::move(value)); }
    template <class Change>
    void modifyOnLockTakenOverCallbacks(Change&& change) {
        onLockTakenOverCallbacks_.modify(std::forward<Change>(change));
    }

    const CameraStateProvider& cameraStateProvider() const { return cameraStateProvider_.get(); }
    void setCameraStateProvider(CameraStateProvider value) { cameraStateProvider_.set(std::move(value)); }
    const std::optional<TaskHandle>& autoSaveTask() const { return autoSaveTask_.get(); }
    const std::optional<TaskHandle>& lockRefreshTask() const { return lockRefreshTask_.get(); }

    const FileLockManager& lockManager() const { return services_.lockManager; }
    FileWatcher& fileWatcher() { return fileWatcher_; }
    FileWatcher& lockWatcher() { return lockWatcher_; }
    const FileWatcher& fileWatcher() const { return fileWatcher_; }
    const FileWatcher& lockWatcher() const { return lockWatcher_; }
    FileIOActor& fileIOActor() { return *fileIOActor_; }
    // The queue the file actor's reads and writes run on; tests hold it to act while one is in flight.
    SerialWorker& fileWorker() { return fileWorker_; }
    const std::string& sessionId() const { return services_.sessionId; }
    std::int64_t processId() const { return services_.processId; }
    MainExecutor& mainExecutor() const { return *services_.main; }

    // Read-only first, then a save error, then unsaved changes or no path (not saved), else saved.
    SaveStatus saveStatus() const;
    // The document a save writes: the document's metadata (new metadata named after the part when
    // there is no document) with the camera provider's view (none without a provider), and the
    // current part as content, unless the document holds an assembly, which is kept.
    DOdi::DocumentV1_0 buildDocumentForSave() const;
    // The same document as a snapshot sharing the part or the whole document with the session
    // instead of copying it: what the session's own saves write (a large part is not copied on the
    // main thread; an edit while the write still holds it copies it then).
    SaveSnapshot buildSnapshotForSave() const;

    // Writes the document to `url` and makes it the session's file, then reports on the main
    // thread: the file actor's error, or success. Saving elsewhere renames the part (and the
    // document) after the new file first. The lock of `url` is taken before anything is written
    // (a failure to write it is ignored): while another live session holds it the save is refused
    // with FileLockError FileLockedByAnotherProcess, writing nothing and changing nothing else (a
    // save never takes another session's lock; forceOverrideLock does, when the user asks). On
    // success an earlier path's lock is released when it still names this session, the session
    // becomes editable, clean unless it was edited while the write ran, the lock refresh restarts
    // and the lock watcher follows the new lock file; the auto-save of a part never saved before
    // is removed. A failure changes nothing else: the new name stays, the path, dirty flag and
    // lock are as before. A pending auto-save is dropped (the save writes the same); one falling
    // due while the save runs waits for its end, and edits a failed save did not write get an
    // auto-save.
    void save(const std::filesystem::path& url, VoidCompletion done);

    // Locks, following and auto-save.
    //
    // The start of a session opened from its file: the lock is taken unless another live session
    // holds it (exactly one of any number of processes opening the file at once gets it), and the
    // session is editable with the lock refreshed and watched, or read-only following the file.
    // A file the user may not write, or whose lock cannot be written, opens read-only too, with
    // the reason (readOnlyReason); a lock that was not written is never taken as held.
    // The lock watcher is armed before the lock is taken, so a take-over right after is noticed.
    void startEditingOrFollowing();
    // The start of the session of a file an assembly links to: it takes no lock until it is
    // edited, but honours one: while another live session holds the file's lock it is read-only,
    // and it follows the file's saves whenever it has no changes of its own (a save of its own
    // reloads nothing that differs).
    void startFollowingAsLinkedFile();
    // Asked before an edit of the session's part or document: whether it may be made. A read-only
    // session refuses; a linked file's session takes the lock first and becomes read-only, refusing,
    // when another live session holds it.
    bool beginEditing();
    // Restarts the lock refresh loop: the lock file of the current path is rewritten every 300
    // seconds on the boot clock (the first after 300 s; failures ignored) until cancelled. A lock
    // found held by another live session by then is a take-over, handled as the lock watcher does.
    void startLockRefresh();
    // Watches the lock file of the current path; when it changes and another live process holds
    // it, an editable session becomes read-only (its followers are told), stops refreshing, follows
    // the document and runs the take-over callbacks. A session already read-only ignores later changes.
    void startLockWatcher();
    // Watches the document file, and looks at it once right after the watch is armed. A file
    // changed by anyone but this session (its identity, size or time differ from what the session
    // last read or wrote, and so does its payload) is followed: a read-only session reloads the
    // part (local changes overwritten) or the whole document of an assembly; an editable one
    // without changes of its own reloads too; one with changes keeps both: its own version is
    // written beside the file as "<name> (my changes).<ext>" (" 2", " 3" ... when taken), then it
    // follows the newer file, and its notice says where its version went (a copy that could not
    // be written is a save error, the edits kept unsaved). A failed read or
    // another kind of document changes nothing. Saves of the session's own file are refused
    // (FileChangedError) when the file is not the one it last read or wrote, so a change the
    // watch has not reported yet is never written over.
    void startFileWatcher();
    // What the session's creator read the file as (FileIOActor::LoadResult's file and CRC), so
    // that its later changes by others are told from the session's own.
    void noteLoadedFile(std::optional<FileIdentity> file, std::uint32_t payloadCrc);
    // The name of the copy a session keeps its version of `stem` + `extension` under, the
    // `number`th: "<stem> (my changes)<extension>", then " (my changes 2)" and so on, the stem cut
    // at a character boundary so that the name fits 255 bytes.
    static std::string conflictCopyName(const std::string& stem, const std::string& extension, int number);
    // A read-only session takes the lock when it is free or stale and becomes editable; whether it did.
    bool tryAcquireLock();
    // A read-only session takes the lock whoever holds it and becomes editable; throws the lock
    // manager's write error, changing nothing then. Does nothing without a path or when editable.
    void forceOverrideLock();
    // Cancels the auto-save and refresh loop, stops both watchers and releases the lock, but only
    // when the session is editable, took the lock itself (it has a lock session id), no other
    // session of this process holds it too, and the lock file still names this process's session;
    // never writes the document. The auto-save of a part never saved stays (it is let go, so that
    // the next start can offer it back).
    void stopAll();
    // Asks for an auto-save 0.3 s from now on the boot clock, cancelling a pending one; a read-only
    // session only cancels.
    void scheduleAutoSave();
    // For closing without losing the last edits: an editable session with a path and unsaved
    // changes writes them now (a pending auto-save is cancelled) and then calls `done` on the main
    // thread with the write's error (also recorded in lastSaveError); otherwise `done` runs in the
    // next step.
    void flushAutoSave(VoidCompletion done);

    // The auto-save of a part never saved: "<safe name>-<8 characters of the session id>.zpart"
    // in the auto-save folder, chosen at its first write and kept (a recovered session goes on
    // with the file it came from); none until the first one is written. It holds a lock like a
    // document, so that another running copy of the application does not offer it back.
    const std::optional<std::filesystem::path>& autoSaveFile() const { return autoSaveFile_; }
    // Makes an auto-save found at start-up this session's own: its lock is taken (false, taking
    // nothing, while another live session holds it) and later auto-saves replace it.
    bool adoptAutoSave(const std::filesystem::path& file);
    // The user let go of the never-saved part: its auto-save and the auto-save's lock are removed
    // and a pending auto-save is cancelled.
    void discardAutoSave();
    // At quit, on the calling thread: a never-saved part with unsaved changes writes its auto-save
    // now, so that the next start offers the last edit back; whether it was written.
    bool writeAutoSaveNowSync();
    // For a save outside the session (quit): whether the session may write its file now. It takes
    // the file's lock when it does not hold it, and refuses while another live session holds it.
    bool mayWriteFile();

private:
    class KnownFile;

    OpenFileSession(DOdi::PartV1_0 part, std::optional<std::filesystem::path> filePath, SessionServices services);

    // The auto-save: writes the document to its path, or to the auto-save folder when it has none.
    void performAutoSave(VoidCompletion done);
    // Counts edits: a write finished later clears the dirty flag only if none came in meanwhile.
    void noteEdit() { ++editCount_; }
    // What follows every write of the part or the document.
    void contentWritten();
    void setAutoSaveTask(std::optional<TaskHandle> value);
    void setLockRefreshTask(std::optional<TaskHandle> value);
    void cancelTask(const std::optional<TaskHandle>& task) const;
    void becomeEditable();
    void lockFileChanged(const std::filesystem::path& path);
    // The document file may have changed: looked at unless it is still what the session knows.
    void checkFile(const std::filesystem::path& path);
    void fileRead(const std::filesystem::path& path, FileIOActor::LoadResult loaded, std::uint64_t editsAtRead);
    // Takes the file's content (a part, or an assembly's whole document); false for another kind.
    bool follow(FileIOActor::LoadResult loaded);
    // Writes the session's version beside the file, then follows the file.
    void keepBoth(const std::filesystem::path& path, FileIOActor::LoadResult theirs);
    void keptBoth(const std::filesystem::path& path, std::optional<std::filesystem::path> copy,
                  const std::exception_ptr& error, std::uint64_t builtAt, FileIOActor::LoadResult theirs);
    // A write of the session's on its worker: the snapshot to `destination`, replacing only the file
    // the session knows when `replacesKnown`, and known as what was written when `becomesKnown`.
    static FileIOActor::SavedFile write(FileIOActor& actor, SaveSnapshot snapshot, const std::filesystem::path& destination,
                                        KnownFile& known, bool replacesKnown, bool becomesKnown);
    static bool isFileChanged(const std::exception_ptr& error);
    // A write of the session's has reported; the file is looked at if a change came meanwhile.
    void fileWriteEnded();
    void saved(const std::filesystem::path& url, std::optional<std::filesystem::path> previousPath,
               std::uint64_t builtAt);
    // What taking the lock of `document` for a write by this session came to: granted when the
    // user may write the document and the lock file names this session afterwards (taken when free,
    // stale or unreadable); otherwise why not, with the error a refused save reports.
    struct WriteAccess {
        std::optional<ReadOnlyReason> refusal;  // none: granted
        std::exception_ptr error;
        explicit operator bool() const { return !refusal; }
        bool heldByOther() const { return refusal && refusal->cause == ReadOnlyReason::Cause::lockHeldByOther; }
    };
    WriteAccess lockForWriting(const std::filesystem::path& document);
    // Read-only for the reason, following the file.
    void becomeReadOnly(const ReadOnlyReason& reason);
    // Whether another session holds the file's lock: another live process's, or another session
    // of this process.
    bool heldByAnotherSession(const std::filesystem::path& path) const;
    // Lets go of the lock of the document (when this session holds it) and releases the file when
    // no other session of the process holds it and it still names this process's session.
    void letGoOfLock(const std::filesystem::path& document);
    // The lock was taken over: it is no longer this session's, and its file is not touched.
    void forgetLock(const std::filesystem::path& document);
    // The file the next auto-save of a never-saved part goes to; its lock is taken the first time.
    // Why it may not be written when its lock cannot be taken.
    std::variant<std::filesystem::path, WriteAccess> autoSaveDestination();
    void removeAutoSaveFile();

    const UUID id_ = UUID::random();
    SessionServices services_;
    std::uint64_t editCount_ = 0;
    // The session is a linked file's: it honours others' locks without holding one until edited,
    // and follows the file while it has no changes of its own.
    bool linkedFile_ = false;
    // The lock files this session holds (the document's, a Save As target's while it is written,
    // the auto-save's), each with the document it was taken for.
    std::map<std::filesystem::path, std::filesystem::path> heldLocks_;
    std::optional<std::filesystem::path> autoSaveFile_;
    // Saves started and not yet reported, and an auto-save that fell due meanwhile.
    int savesInFlight_ = 0;
    bool autoSaveAfterSave_ = false;
    // The session's file as it last read or wrote it, by which changes of others are told. Shared
    // with the worker: a write queued behind another expects the file the one before it wrote, so
    // each write records what it wrote when it ends, there, before the next one starts.
    struct KnownVersion {
        FileIdentity file;
        std::uint32_t payloadCrc = 0;
    };
    class KnownFile {
    public:
        std::optional<KnownVersion> get() const {
            const std::lock_guard lock(mutex_);
            return version_;
        }
        void set(std::optional<KnownVersion> version) {
            const std::lock_guard lock(mutex_);
            version_ = version;
        }

    private:
        mutable std::mutex mutex_;
        std::optional<KnownVersion> version_;
    };
    const std::shared_ptr<KnownFile> known_ = std::make_shared<KnownFile>();
    // Writes of any kind not yet reported, and a change of the file seen meanwhile.
    int fileWritesInFlight_ = 0;
    bool recheckAfterWrites_ = false;

    ObservableProperty<std::optional<std::filesystem::path>> filePath_;
    ObservableProperty<SharedContent<DOdi::PartV1_0>> part_;
    ObservableProperty<SharedContent<std::optional<DOdi::DocumentV1_0>>> document_;
    ObservableProperty<bool> isReadOnly_;
    ObservableProperty<bool> hasUnsavedChanges_;
    ObservableProperty<std::optional<std::string>> lastSaveError_;
    ObservableProperty<std::optional<std::string>> notice_;
    ObservableProperty<std::optional<ReadOnlyReason>> readOnlyReason_;
    ObservableProperty<std::optional<std::string>> lockSessionId_;
    ObservableProperty<std::int64_t> referenceCount_{1};
    ObservableProperty<std::uint64_t> contentVersion_{0};
    ObservableProperty<CallbackMap> onLockTakenOverCallbacks_{{}, NotifyPolicy::onEveryWrite};
    ObservableProperty<CameraStateProvider> cameraStateProvider_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<std::optional<TaskHandle>> autoSaveTask_;
    ObservableProperty<std::optional<TaskHandle>> lockRefreshTask_;

    FileWatcher fileWatcher_;
    FileWatcher lockWatcher_;
    std::shared_ptr<FileIOActor> fileIOActor_ = std::make_shared<FileIOActor>();
    SerialWorker fileWorker_;
};

}  // namespace zintrel
