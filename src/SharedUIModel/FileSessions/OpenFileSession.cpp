#include "SharedUIModel/FileSessions/OpenFileSession.hpp"

#include <algorithm>
#include <utility>

#include "ZintrelCore/Platform/AppPaths.hpp"

namespace zintrel {

namespace fs = std::filesystem;

void CallbackMap::set(const UUID& key, Callback callback) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(callback);
            return;
        }
    }
    entries_.emplace_back(key, std::move(callback));
}

void CallbackMap::remove(const UUID& key) {
    std::erase_if(entries_, [&key](const auto& entry) { return entry.first == key; });
}

bool CallbackMap::contains(const UUID& key) const {
    return std::any_of(entries_.begin(), entries_.end(), [&key](const auto& entry) { return entry.first == key; });
}

void CallbackMap::run() const {
    const auto callbacks = entries_;
    for (const auto& [key, callback] : callbacks) {
        if (callback) callback();
    }
}

std::shared_ptr<OpenFileSession> OpenFileSession::create(DOdi::PartV1_0 part, std::optional<fs::path> filePath,
                                                         SessionServices services) {
    return std::shared_ptr<OpenFileSession>(new OpenFileSession(std::move(part), std::move(filePath), std::move(services)));
}

OpenFileSession::OpenFileSession(DOdi::PartV1_0 part, std::optional<fs::path> filePath, SessionServices services)
    : services_(std::move(services)),
      filePath_(std::move(filePath)),
      part_(std::move(part)),
      fileWatcher_(services_.main),
      lockWatcher_(services_.main),
      fileWorker_(services_.main) {
    part_.setChangeObserver([this] {
        noteEdit();
        onPartChangedCallbacks_.untracked().run();
    });
    document_.setChangeObserver([this] {
        noteEdit();
        if (!suppressPartChangedCallbacks_.untracked()) onPartChangedCallbacks_.untracked().run();
    });
    isReadOnly_.setChangeObserver([this] { onReadOnlyChangedCallbacks_.untracked().run(); });
    hasUnsavedChanges_.setChangeObserver([this] {
        if (hasUnsavedChanges_.untracked()) noteEdit();
        onDirtyChangedCallbacks_.untracked().run();
    });
}

OpenFileSession::~OpenFileSession() = default;

fs::path OpenFileSession::autoSaveDirectory() { return AppPaths::dataHome() / "Zintrel" / "AutoSave"; }

std::string OpenFileSession::autoSaveFileName(const std::string& partName, const UUID& sessionIdentity) {
    constexpr std::size_t maximumCharacters = 100;
    constexpr std::size_t maximumBytes = 150;
    std::string safe;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < partName.size();) {
        // One character: a UTF-8 lead byte with its continuation bytes; a stray byte counts alone.
        std::size_t length = 1;
        while (i + length < partName.size() && (static_cast<unsigned char>(partName[i + length]) & 0xC0) == 0x80 &&
               (static_cast<unsigned char>(partName[i]) & 0xC0) == 0xC0 && length < 4)
            ++length;
        if (characters == maximumCharacters || safe.size() + length > maximumBytes) break;
        const char first = partName[i];
        if (first == '/' || first == '\0' || (first == '.' && safe.empty())) {
            safe += '_';
        } else {
            safe.append(partName, i, length);
        }
        i += length;
        ++characters;
    }
    if (safe.empty()) safe = "Untitled";
    return safe + "-" + sessionIdentity.uuidString().substr(0, 8) + ".zpart";
}

SaveStatus OpenFileSession::saveStatus() const {
    if (isReadOnly()) return SaveStatus::readOnly();
    if (const auto& error = lastSaveError()) return SaveStatus::saveError(*error);
    if (hasUnsavedChanges() || !filePath()) return SaveStatus::notSaved();
    return SaveStatus::saved();
}

DOdi::DocumentV1_0 OpenFileSession::buildDocumentForSave() const {
    std::optional<DOdi::CameraState> camera;
    if (const auto& provider = cameraStateProvider()) camera = provider();
    const auto& current = document();
    if (current && std::holds_alternative<DOdi::Assembly>(current->content)) {
        DOdi::DocumentV1_0 result = *current;
        result.metadata.cameraState = camera;
        return result;
    }
    DOdi::DocumentMetadata metadata =
        current ? current->metadata : DOdi::newDocumentMetadata(part().name, services_.clock());
    metadata.cameraState = camera;
    return {std::move(metadata), part()};
}

// Out of line: inlined into stopAll, GCC 12 takes the move of an empty optional for a read of
// uninitialised memory.
void OpenFileSession::setAutoSaveTask(std::optional<TaskHandle> value) { autoSaveTask_.set(std::move(value)); }
void OpenFileSession::setLockRefreshTask(std::optional<TaskHandle> value) { lockRefreshTask_.set(std::move(value)); }

void OpenFileSession::cancelTask(const std::optional<TaskHandle>& task) const {
    if (task) task->cancel();
}

void OpenFileSession::save(const fs::path& url, VoidCompletion done) {
    const std::optional<fs::path> previousPath = filePath_.untracked();
    if (previousPath != url) {
        const std::string name = url.stem().string();
        if (!name.empty()) {
            modifyPart([&name](DOdi::PartV1_0& part) { part.name = name; });
            modifyDocument([&name](std::optional<DOdi::DocumentV1_0>& document) {
                if (document) document->metadata.name = name;
            });
        }
    }
    DOdi::DocumentV1_0 document = buildDocumentForSave();
    const std::uint64_t builtAt = editCount_;
    // The save writes what a pending auto-save would; one asked for while it runs waits for it.
    cancelTask(autoSaveTask_.untracked());
    ++savesInFlight_;
    fileWorker_.submit(
        [actor = fileIOActor_, document = std::move(document), url] { actor->save(document, url); },
        [self = shared_from_this(), url, previousPath, builtAt, done = std::move(done)](std::exception_ptr error) {
            --self->savesInFlight_;
            if (!error) self->saved(url, previousPath, builtAt);
            // Edits the save did not write (all of them, when it failed) get their auto-save.
            if (self->savesInFlight_ == 0 && self->hasUnsavedChanges_.untracked() &&
                (error || std::exchange(self->autoSaveAfterSave_, false))) {
                self->scheduleAutoSave();
            }
            if (done) done(error);
        });
}

void OpenFileSession::saved(const fs::path& url, std::optional<fs::path> previousPath, std::uint64_t builtAt) {
    const FileLockManager& locks = services_.lockManager;
    // The lock of the file saved away from would otherwise stay until it went stale, keeping other
    // processes out of a file this session no longer edits. Released before the new lock is
    // written, so that two spellings of one file end with the lock held.
    if (previousPath && previousPath->lexically_normal() != url.lexically_normal()) {
        const auto previousLock = locks.readLock(*previousPath);
        if (previousLock && previousLock->sessionId == services_.sessionId) locks.releaseLock(*previousPath);
    }
    try {
        locks.acquireLock(url, services_.sessionId, services_.processId);
    } catch (const std::exception&) {
        // The session believes it holds the lock all the same.
    }
    setLockSessionId(services_.sessionId);
    setFilePath(url);
    // An edit made while the write ran is not in the file: it stays dirty for the next save.
    if (editCount_ == builtAt) setHasUnsavedChanges(false);
    setLastSaveError(std::nullopt);
    setIsReadOnly(false);
    // Editable now: the document is no longer followed from disk, and a take-over of the new file
    // must be noticed like one of a file opened editable.
    fileWatcher_.stop();
    startLockRefresh();
    startLockWatcher();
}

void OpenFileSession::startLockRefresh() {
    cancelTask(lockRefreshTask_.untracked());
    const auto path = filePath_.untracked();
    if (!path) return;
    setLockRefreshTask(postRepeating(*services_.main, lockRefreshInterval, [self = shared_from_this(), path = *path] {
        try {
            self->services_.lockManager.refreshLock(path, self->services_.sessionId, self->services_.processId);
        } catch (const std::exception&) {
            // Tried again at the next turn; the lock stays fresh for hours.
        }
    }));
}

void OpenFileSession::startLockWatcher() {
    const auto path = filePath_.untracked();
    if (!path) return;
    lockWatcher_.setOnChange([weak = weak_from_this(), path = *path] {
        if (const auto self = weak.lock()) self->lockFileChanged(path);
    });
    lockWatcher_.watch(FileLockManager::lockFileURL(*path));
}

void OpenFileSession::lockFileChanged(const fs::path& path) {
    // A take-over is one event: the new holder rewrites its lock at every save and refresh, which
    // must not repeat the callbacks. An editable session notices it once; reacquiring re-arms this.
    if (isReadOnly_.untracked()) return;
    const auto result = services_.lockManager.checkLock(path, services_.sessionId, services_.processId);
    if (result != LockAcquisitionResult::lockedByOther) return;
    setIsReadOnly(true);
    cancelTask(lockRefreshTask_.untracked());
    startFileWatcher();
    onLockTakenOverCallbacks_.untracked().run();
}

void OpenFileSession::startFileWatcher() {
    const auto path = filePath_.untracked();
    if (!path) return;
    fileWatcher_.setOnChange([weak = weak_from_this(), path = *path] {
        if (const auto self = weak.lock()) self->reload(path);
    });
    fileWatcher_.watch(*path);
}

void OpenFileSession::reload(const fs::path& path) {
    fileWorker_.submit([actor = fileIOActor_, path] { return actor->load(path); },
                       [weak = weak_from_this()](std::optional<FileIOActor::LoadResult> loaded, std::exception_ptr) {
                           const auto self = weak.lock();
                           // A session that became editable while the read ran keeps its own part.
                           if (!self || !loaded || !self->isReadOnly_.untracked()) return;
                           if (auto* part = std::get_if<DOdi::PartV1_0>(&loaded->document.content)) {
                               self->setPart(std::move(*part));
                           } else if (std::holds_alternative<DOdi::Assembly>(loaded->document.content) &&
                                      self->document_.untracked() &&
                                      std::holds_alternative<DOdi::Assembly>(self->document_.untracked()->content)) {
                               // An assembly follows as a whole document: its content is the assembly.
                               self->setDocument(std::move(loaded->document));
                           }
                       });
}

void OpenFileSession::becomeEditable() {
    setIsReadOnly(false);
    setLockSessionId(services_.sessionId);
    fileWatcher_.stop();
    startLockRefresh();
    startLockWatcher();
}

bool OpenFileSession::tryAcquireLock() {
    const auto path = filePath_.untracked();
    if (!path || !isReadOnly_.untracked()) return false;
    if (!services_.lockManager.tryReacquire(*path, services_.sessionId, services_.processId)) return false;
    becomeEditable();
    return true;
}

void OpenFileSession::forceOverrideLock() {
    const auto path = filePath_.untracked();
    if (!path || !isReadOnly_.untracked()) return;
    services_.lockManager.forceOverride(*path, services_.sessionId, services_.processId);
    becomeEditable();
}

void OpenFileSession::stopAll() {
    cancelTask(autoSaveTask_.untracked());
    setAutoSaveTask(std::nullopt);
    cancelTask(lockRefreshTask_.untracked());
    setLockRefreshTask(std::nullopt);
    fileWatcher_.stop();
    lockWatcher_.stop();
    const auto path = filePath_.untracked();
    // Releasing removes the lock file whoever wrote it: only a lock this session took and this
    // process still holds goes. Sessions of linked files take none; the lock of the same file held
    // by another window of this process (the same identity) must outlive them.
    if (path && !isReadOnly_.untracked() && lockSessionId_.untracked()) {
        const auto lock = services_.lockManager.readLock(*path);
        if (lock && lock->sessionId == services_.sessionId) services_.lockManager.releaseLock(*path);
    }
    setLockSessionId(std::nullopt);
}

void OpenFileSession::scheduleAutoSave() {
    cancelTask(autoSaveTask_.untracked());
    if (isReadOnly_.untracked()) return;
    setAutoSaveTask(services_.main->postAfter(autoSaveDelay, [self = shared_from_this()] { self->performAutoSave({}); }));
}

void OpenFileSession::flushAutoSave(VoidCompletion done) {
    if (isReadOnly_.untracked() || !filePath_.untracked() || !hasUnsavedChanges_.untracked()) {
        services_.main->post([done = std::move(done)] {
            if (done) done(nullptr);
        });
        return;
    }
    cancelTask(autoSaveTask_.untracked());
    performAutoSave(std::move(done));
}

void OpenFileSession::performAutoSave(VoidCompletion done) {
    if (isReadOnly_.untracked()) {
        if (done) done(nullptr);
        return;
    }
    // While a save runs, the session's file may be about to change (Save As, a part converted into
    // an assembly file): written to the file it has now, the document could land where it no
    // longer belongs. The auto-save comes again once the save is done.
    if (savesInFlight_ > 0) {
        autoSaveAfterSave_ = true;
        if (done) done(nullptr);
        return;
    }
    DOdi::DocumentV1_0 document = buildDocumentForSave();
    const std::uint64_t builtAt = editCount_;
    fs::path destination;
    if (const auto& path = filePath_.untracked()) {
        destination = *path;
    } else {
        std::error_code ignored;  // the write below fails and reports instead
        fs::create_directories(autoSaveDirectory(), ignored);
        destination = autoSaveDirectory() / autoSaveFileName(part_.untracked().name, id_);
    }
    fileWorker_.submit(
        [actor = fileIOActor_, document = std::move(document), destination] { actor->save(document, destination); },
        [self = shared_from_this(), destination, builtAt, done = std::move(done)](std::exception_ptr error) {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& failure) {
                    self->setLastSaveError(std::string(failure.what()));
                } catch (...) {
                    self->setLastSaveError(std::string("unknown error"));
                }
            } else {
                // Clean only when the file written is the session's file and nothing was edited
                // while it was written; a never-saved part stays dirty after its auto-save.
                if (self->filePath_.untracked() == destination && self->editCount_ == builtAt) {
                    self->setHasUnsavedChanges(false);
                }
                self->setLastSaveError(std::nullopt);
            }
            if (done) done(error);
        });
}

}  // namespace zintrel
