#include "SharedUIModel/FileSessions/OpenFileSession.hpp"

#include <algorithm>
#include <utility>

#include "ZintrelCore/Files/AtomicWrite.hpp"
#include "ZintrelCore/Files/FileIdentity.hpp"
#include "ZintrelCore/Platform/AppPaths.hpp"

namespace zintrel {

namespace fs = std::filesystem;

namespace {

std::exception_ptr lockedByAnotherProcess() {
    return std::make_exception_ptr(FileLockError(FileLockError::FileLockedByAnotherProcess{}));
}

std::string quotedName(const fs::path& document) { return "\"" + document.filename().string() + "\""; }

}  // namespace

void LockHolds::hold(const fs::path& lockFile, const UUID& session) { holders_[canonicalPath(lockFile)].insert(session); }

bool LockHolds::release(const fs::path& lockFile, const UUID& session) {
    const auto found = holders_.find(canonicalPath(lockFile));
    if (found == holders_.end()) return true;
    found->second.erase(session);
    if (!found->second.empty()) return false;
    holders_.erase(found);
    return true;
}

bool LockHolds::isHeld(const fs::path& lockFile) const { return holders_.contains(canonicalPath(lockFile)); }

bool LockHolds::isHeldByAnother(const fs::path& lockFile, const UUID& session) const {
    const auto found = holders_.find(canonicalPath(lockFile));
    return found != holders_.end() && std::any_of(found->second.begin(), found->second.end(),
                                                 [&session](const UUID& holder) { return holder != session; });
}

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
    part_.setChangeObserver([this] { contentWritten(); });
    document_.setChangeObserver([this] { contentWritten(); });
    hasUnsavedChanges_.setChangeObserver([this] {
        if (hasUnsavedChanges_.untracked()) noteEdit();
    });
}

OpenFileSession::~OpenFileSession() {
    // A session let go without stopAll leaves its lock files (stale once the process ends), but
    // must not keep the other sessions of the process from releasing theirs.
    for (const auto& [lockFile, document] : heldLocks_) services_.lockHolds->release(lockFile, id_);
}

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

SaveSnapshot OpenFileSession::buildSnapshotForSave() const {
    std::optional<DOdi::CameraState> camera;
    if (const auto& provider = cameraStateProvider()) camera = provider();
    const std::shared_ptr<const std::optional<DOdi::DocumentV1_0>> current = document_.get().share();
    if (*current && std::holds_alternative<DOdi::Assembly>((*current)->content)) {
        DOdi::DocumentMetadata metadata = (*current)->metadata;
        metadata.cameraState = camera;
        // The document inside the shared optional, kept alive by it.
        return {std::move(metadata), std::shared_ptr<const DOdi::DocumentV1_0>(current, &**current)};
    }
    DOdi::DocumentMetadata metadata =
        *current ? (*current)->metadata : DOdi::newDocumentMetadata(part().name, services_.clock());
    metadata.cameraState = camera;
    return {std::move(metadata), part_.get().share()};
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

void OpenFileSession::contentWritten() {
    noteEdit();
    // An equal write moves it too: the part and document tell only of changes, and a window that
    // stored an equal part still rebuilds from it.
    contentVersion_.set(contentVersion_.untracked() + 1);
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
    // The lock before anything is written: a file another live session edits is not written over,
    // and its lock is not taken from it by a save.
    const fs::path lockFile = FileLockManager::lockFileURL(url);
    const bool heldBefore = heldLocks_.contains(lockFile);
    const WriteAccess access = lockForWriting(url);
    const auto refuse = [&] {
        services_.main->post([done = std::move(done), error = access.error] {
            if (done) done(error);
        });
    };
    if (access.heldByOther()) {
        // Its own file: the take-over the lock watcher has not reported yet.
        if (previousPath && FileLockManager::lockFileURL(*previousPath) == lockFile) lockFileChanged(*previousPath);
        return refuse();
    }
    if (previousPath != url) {
        const std::string name = url.stem().string();
        if (!name.empty()) {
            modifyPart([&name](DOdi::PartV1_0& part) { part.name = name; });
            modifyDocument([&name](std::optional<DOdi::DocumentV1_0>& document) {
                if (document) document->metadata.name = name;
            });
        }
    }
    // A place that cannot be written fails as the write there would, the new name kept.
    if (!access) return refuse();
    SaveSnapshot document = buildSnapshotForSave();
    const std::uint64_t builtAt = editCount_;
    // The save writes what a pending auto-save would; one asked for while it runs waits for it.
    cancelTask(autoSaveTask_.untracked());
    ++savesInFlight_;
    ++fileWritesInFlight_;
    fileWorker_.submit(
        [actor = fileIOActor_, document = std::move(document), url, known = known_, ownFile = previousPath == url]() mutable {
            // Saved elsewhere, the new file is the session's from now on: known as written.
            return write(*actor, std::move(document), url, *known, ownFile, true);
        },
        [self = shared_from_this(), url, previousPath, builtAt, heldBefore, done = std::move(done)](
            std::optional<FileIOActor::SavedFile>, std::exception_ptr error) {
            --self->savesInFlight_;
            if (!error) {
                self->saved(url, previousPath, builtAt);
            } else if (!heldBefore && self->filePath_.untracked() != url) {
                // The lock of a file that was not written is not kept.
                self->letGoOfLock(url);
            }
            const bool changedOnDisk = isFileChanged(error);
            // Edits the save did not write (all of them, when it failed) get their auto-save; a
            // file another program changed is looked at first.
            if (self->savesInFlight_ == 0 && self->hasUnsavedChanges_.untracked() && !changedOnDisk &&
                (error || std::exchange(self->autoSaveAfterSave_, false))) {
                self->scheduleAutoSave();
            }
            if (changedOnDisk) self->recheckAfterWrites_ = true;
            self->fileWriteEnded();
            if (done) done(error);
        });
}

FileIOActor::SavedFile OpenFileSession::write(FileIOActor& actor, SaveSnapshot snapshot, const fs::path& destination,
                                              KnownFile& known, bool replacesKnown, bool becomesKnown) {
    std::optional<FileIdentity> expected;
    if (replacesKnown) {
        if (const auto version = known.get()) expected = version->file;
    }
    const FileIOActor::SavedFile written = actor.save(std::move(snapshot), destination, expected);
    if (becomesKnown) known.set(KnownVersion{written.file, written.payloadCrc});
    return written;
}

void OpenFileSession::fileWriteEnded() {
    if (--fileWritesInFlight_ > 0 || !std::exchange(recheckAfterWrites_, false)) return;
    if (const auto path = filePath_.untracked()) checkFile(*path);
}

void OpenFileSession::saved(const fs::path& url, std::optional<fs::path> previousPath, std::uint64_t builtAt) {
    // The lock of the file saved away from would otherwise stay until it went stale, keeping other
    // processes out of a file this session no longer edits. The new file's lock was taken before
    // it was written.
    if (previousPath && FileLockManager::lockFileURL(*previousPath) != FileLockManager::lockFileURL(url)) {
        letGoOfLock(*previousPath);
    }
    setLockSessionId(services_.sessionId);
    setFilePath(url);
    // An edit made while the write ran is not in the file: it stays dirty for the next save.
    if (editCount_ == builtAt) setHasUnsavedChanges(false);
    setLastSaveError(std::nullopt);
    readOnlyReason_.set(std::nullopt);
    setIsReadOnly(false);
    // The part has a file now: its auto-save would be offered back at the next start beside it.
    removeAutoSaveFile();
    // Editable now: the file is watched for other programs' changes, and a take-over of the new
    // file must be noticed like one of a file opened editable.
    startFileWatcher();
    startLockRefresh();
    startLockWatcher();
}

OpenFileSession::WriteAccess OpenFileSession::lockForWriting(const fs::path& document) {
    using Cause = ReadOnlyReason::Cause;
    // Checked first and every time: a document made read-only while open is not written over, and
    // no lock is taken for a file that will not be written.
    if (const auto refusal = FileIOActor::replaceRefusal(document)) {
        const std::string why = *refusal == std::errc::read_only_file_system
                                    ? "it lies on a disk that cannot be written."
                                    : "you do not have permission to change it.";
        return {ReadOnlyReason{Cause::documentNotWritable, quotedName(document) + " is opened read-only: " + why},
                std::make_exception_ptr(fs::filesystem_error("save", document, std::make_error_code(*refusal)))};
    }
    const FileLockManager& locks = services_.lockManager;
    const fs::path lockFile = FileLockManager::lockFileURL(document);
    if (heldLocks_.contains(lockFile)) {
        // Held already: nothing is written while the lock file still names this session.
        const auto lock = locks.readLock(document);
        if (lock && lock->sessionId == services_.sessionId) return {};
    }
    const WriteAccess heldByOther{ReadOnlyReason{Cause::lockHeldByOther,
                                                 quotedName(document) + " is being edited in another window of Zintrel."},
                                  lockedByAnotherProcess()};
    // Another session of this process edits the file: the lock file names this process's identity
    // for both, so only the process's table tells.
    if (services_.lockHolds->isHeldByAnother(lockFile, id_)) return heldByOther;
    try {
        if (locks.acquireUnlessHeld(document, services_.sessionId, services_.processId) ==
            LockAcquisitionResult::lockedByOther) {
            return heldByOther;
        }
    } catch (const fs::filesystem_error& failure) {
        // A lock that cannot be written keeps nobody out: another copy of the application would
        // edit the file too, and one side's work would be lost. Nothing is written without it.
        return {ReadOnlyReason{Cause::lockCannotBeWritten,
                               quotedName(document) + " is opened read-only: its lock file cannot be written (" +
                                   failure.code().message() + ")."},
                std::make_exception_ptr(fs::filesystem_error("lock", document, failure.code()))};
    } catch (const std::exception& failure) {
        return {ReadOnlyReason{Cause::lockCannotBeWritten,
                               quotedName(document) + " is opened read-only: its lock file cannot be written (" +
                                   failure.what() + ")."},
                std::current_exception()};
    }
    heldLocks_.insert_or_assign(lockFile, document);
    services_.lockHolds->hold(lockFile, id_);
    return {};
}

void OpenFileSession::becomeReadOnly(const ReadOnlyReason& reason) {
    // The reason first: whoever follows the flag finds it.
    readOnlyReason_.set(reason);
    setIsReadOnly(true);
    setLockSessionId(std::nullopt);
    startFileWatcher();
}

void OpenFileSession::letGoOfLock(const fs::path& document) {
    const fs::path lockFile = FileLockManager::lockFileURL(document);
    if (heldLocks_.erase(lockFile) == 0) return;
    // Another session of this process writes the same lock: it stays for that one.
    if (!services_.lockHolds->release(lockFile, id_)) return;
    const FileLockManager& locks = services_.lockManager;
    const auto lock = locks.readLock(document);
    if (lock && lock->sessionId == services_.sessionId) locks.releaseLock(document);
}

void OpenFileSession::forgetLock(const fs::path& document) {
    const fs::path lockFile = FileLockManager::lockFileURL(document);
    if (heldLocks_.erase(lockFile) > 0) services_.lockHolds->release(lockFile, id_);
}

void OpenFileSession::startEditingOrFollowing() {
    const auto path = filePath_.untracked();
    if (!path) return;
    // Armed before the lock is taken: a take-over right after is a change it reports.
    startLockWatcher();
    const WriteAccess access = lockForWriting(*path);
    if (access) {
        readOnlyReason_.set(std::nullopt);
        setIsReadOnly(false);
        setLockSessionId(services_.sessionId);
        startLockRefresh();
        // Another program may replace the file while it is edited here.
        startFileWatcher();
        // A watch the kernel would not give (a folder it will not watch) hears nothing: the lock
        // is judged once more now that the session holds it.
        if (!lockWatcher_.isWatching()) lockFileChanged(*path);
        return;
    }
    lockWatcher_.stop();
    becomeReadOnly(*access.refusal);
}

void OpenFileSession::startFollowingAsLinkedFile() {
    const auto path = filePath_.untracked();
    if (!path) return;
    linkedFile_ = true;
    startLockWatcher();
    startFileWatcher();
    if (heldByAnotherSession(*path)) {
        readOnlyReason_.set(ReadOnlyReason{ReadOnlyReason::Cause::lockHeldByOther,
                                           quotedName(*path) + " is being edited in another window of Zintrel."});
        setIsReadOnly(true);
    }
}

bool OpenFileSession::heldByAnotherSession(const fs::path& path) const {
    return services_.lockHolds->isHeldByAnother(FileLockManager::lockFileURL(path), id_) ||
           services_.lockManager.checkLock(path, services_.sessionId, services_.processId) ==
               LockAcquisitionResult::lockedByOther;
}

bool OpenFileSession::beginEditing() {
    const auto path = filePath_.untracked();
    if (!linkedFile_ || !path || heldLocks_.contains(FileLockManager::lockFileURL(*path))) return !isReadOnly_.untracked();
    // A linked file's session takes the lock at its first edit, so that another process opening
    // the file meanwhile opens it read-only and follows this one's saves. Read-only for another's
    // lock, it asks again: that lock may have gone (a removed lock file is no change its watcher
    // reports).
    if (const WriteAccess access = lockForWriting(*path); !access) {
        readOnlyReason_.set(access.refusal);
        if (!isReadOnly_.untracked()) setIsReadOnly(true);
        return false;
    }
    readOnlyReason_.set(std::nullopt);
    if (isReadOnly_.untracked()) setIsReadOnly(false);
    setLockSessionId(services_.sessionId);
    startLockRefresh();
    return true;
}

void OpenFileSession::startLockRefresh() {
    cancelTask(lockRefreshTask_.untracked());
    const auto path = filePath_.untracked();
    if (!path) return;
    setLockRefreshTask(postRepeating(*services_.main, lockRefreshInterval, [self = shared_from_this(), path = *path] {
        try {
            const FileLockManager& locks = self->services_.lockManager;
            // Renewed only while nobody else holds it: a take-over is not undone by a refresh.
            if (locks.acquireUnlessHeld(path, self->services_.sessionId, self->services_.processId) ==
                LockAcquisitionResult::lockedByOther) {
                self->lockFileChanged(path);
            }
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
    // Also while there is no lock file: the one another process makes next is a change to judge.
    lockWatcher_.watch(FileLockManager::lockFileURL(*path), FileWatcher::Missing::isAwaited);
}

void OpenFileSession::lockFileChanged(const fs::path& path) {
    // A linked file's session that holds no lock follows whoever holds one: read-only exactly
    // while another live session does.
    if (linkedFile_ && !heldLocks_.contains(FileLockManager::lockFileURL(path))) {
        const bool heldByOther = heldByAnotherSession(path);
        // Only a read-only state of another's lock follows the lock: one for a file that may not be
        // written stays until an edit finds it writable.
        const auto& reason = readOnlyReason_.untracked();
        if (reason && reason->cause != ReadOnlyReason::Cause::lockHeldByOther) return;
        readOnlyReason_.set(heldByOther ? std::optional(ReadOnlyReason{ReadOnlyReason::Cause::lockHeldByOther,
                                                                        quotedName(path) + " is being edited in another window of Zintrel."})
                                        : std::nullopt);
        if (heldByOther != isReadOnly_.untracked()) setIsReadOnly(heldByOther);
        if (heldByOther) cancelTask(autoSaveTask_.untracked());
        return;
    }
    // A take-over is one event: the new holder rewrites its lock at every save and refresh, which
    // must not repeat the callbacks. An editable session notices it once; reacquiring re-arms this.
    if (isReadOnly_.untracked()) return;
    if (services_.lockManager.checkLock(path, services_.sessionId, services_.processId) !=
        LockAcquisitionResult::lockedByOther)
        return;
    // The lock is another session's now: nothing of it is this session's to release.
    forgetLock(path);
    readOnlyReason_.set(ReadOnlyReason{ReadOnlyReason::Cause::lockHeldByOther,
                                       quotedName(path) + " is being edited in another window of Zintrel."});
    setIsReadOnly(true);
    cancelTask(lockRefreshTask_.untracked());
    startFileWatcher();
    onLockTakenOverCallbacks_.untracked().run();
}

void OpenFileSession::startFileWatcher() {
    const auto path = filePath_.untracked();
    if (!path) return;
    fileWatcher_.setOnChange([weak = weak_from_this(), path = *path] {
        if (const auto self = weak.lock()) self->checkFile(path);
    });
    // By the name of the file itself: the holder saves there when the document was opened
    // through a link.
    fileWatcher_.watch(followSymbolicLinks(*path));
    // Armed first, then looked at once: a save that came before the watch (a take-over's holder
    // saving at once, another program while the file was being opened) is not missed.
    checkFile(*path);
}

void OpenFileSession::noteLoadedFile(std::optional<FileIdentity> file, std::uint32_t payloadCrc) {
    if (file) known_->set(KnownVersion{*file, payloadCrc});
}

bool OpenFileSession::isFileChanged(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const FileChangedError&) {
        return true;
    } catch (...) {
    }
    return false;
}

void OpenFileSession::checkFile(const fs::path& path) {
    if (filePath_.untracked() != path) return;
    // This session's own write may be what changed it: looked at once the write has reported.
    if (fileWritesInFlight_ > 0) {
        recheckAfterWrites_ = true;
        return;
    }
    const std::optional<FileIdentity> now = FileIdentity::of(path);
    // Gone: nothing to follow, and nothing another program wrote to keep.
    const std::optional<KnownVersion> known = known_->get();
    if (!now || (known && known->file == *now)) return;
    fileWorker_.submit([actor = fileIOActor_, path] { return actor->load(path); },
                       [weak = weak_from_this(), path, editsAtRead = editCount_](
                           std::optional<FileIOActor::LoadResult> loaded, std::exception_ptr) {
                           const auto self = weak.lock();
                           // A file that does not read (being written, or no document) changes nothing.
                           if (self && loaded && self->filePath_.untracked() == path)
                               self->fileRead(path, std::move(*loaded), editsAtRead);
                       });
}

void OpenFileSession::fileRead(const fs::path& path, FileIOActor::LoadResult loaded, std::uint64_t editsAtRead) {
    // The same payload under a new name or time (a copy, a touch, this session's own save read
    // back): known again, nothing to follow.
    if (const auto known = known_->get(); known && loaded.payloadCrc == known->payloadCrc) {
        noteLoadedFile(loaded.file, loaded.payloadCrc);
        if (!isReadOnly_.untracked() && hasUnsavedChanges_.untracked()) scheduleAutoSave();
        return;
    }
    // A read-only session follows (its local changes overwritten); an editable one follows while
    // it has nothing of its own to lose. One with edits keeps both: its own beside the file.
    const bool ownWork = !isReadOnly_.untracked() && (hasUnsavedChanges_.untracked() || editCount_ != editsAtRead);
    if (ownWork) return keepBoth(path, std::move(loaded));
    follow(std::move(loaded));
}

bool OpenFileSession::follow(FileIOActor::LoadResult loaded) {
    if (auto* part = std::get_if<DOdi::PartV1_0>(&loaded.document.content)) {
        noteLoadedFile(loaded.file, loaded.payloadCrc);
        // What it has already (its own save, read back) is not written again.
        if (part_.untracked().value() == *part) return true;
        DOdi::PartV1_0 reloaded = *part;
        if (linkedFile_) setDocument(std::move(loaded.document));
        setPart(std::move(reloaded));
        return true;
    }
    const std::optional<DOdi::DocumentV1_0>& current = document_.untracked().value();
    if (std::holds_alternative<DOdi::Assembly>(loaded.document.content) && current &&
        std::holds_alternative<DOdi::Assembly>(current->content)) {
        noteLoadedFile(loaded.file, loaded.payloadCrc);
        if (current == loaded.document) return true;
        // An assembly follows as a whole document: its content is the assembly.
        setDocument(std::move(loaded.document));
        return true;
    }
    // Another kind of document now: not followed. Left unknown, the file is not written over.
    return false;
}

std::string OpenFileSession::conflictCopyName(const std::string& stem, const std::string& extension, int number) {
    const std::string mark = number == 1 ? " (my changes)" : " (my changes " + std::to_string(number) + ")";
    std::size_t kept = stem.size();
    // Within a file name's 255 bytes, the stem cut at a character boundary.
    while (kept > 0 && kept + mark.size() + extension.size() > 255) {
        --kept;
        while (kept > 0 && (static_cast<unsigned char>(stem[kept]) & 0xC0) == 0x80) --kept;
    }
    return stem.substr(0, kept) + mark + extension;
}

void OpenFileSession::keepBoth(const fs::path& path, FileIOActor::LoadResult theirs) {
    // The edits go beside the file, under a name of their own that replaces nothing; then the
    // session follows the newer file. Neither version is lost, and nothing is written over.
    cancelTask(autoSaveTask_.untracked());
    SaveSnapshot mine = buildSnapshotForSave();
    const std::uint64_t builtAt = editCount_;
    ++fileWritesInFlight_;
    fileWorker_.submit(
        [actor = fileIOActor_, mine = std::move(mine), path] {
            const fs::path target = followSymbolicLinks(path);
            const std::string stem = target.stem().string();
            const std::string extension = target.extension().string();
            for (int number = 1;; ++number) {
                const fs::path copy = target.parent_path() / conflictCopyName(stem, extension, number);
                try {
                    actor->saveCopy(mine, copy);
                    return copy;
                } catch (const fs::filesystem_error& error) {
                    if (error.code() != std::errc::file_exists || number >= 1000) throw;
                }
            }
        },
        [self = shared_from_this(), path, builtAt, theirs = std::move(theirs)](
            std::optional<fs::path> copy, std::exception_ptr error) mutable {
            self->keptBoth(path, std::move(copy), error, builtAt, std::move(theirs));
            self->fileWriteEnded();
        });
}

void OpenFileSession::keptBoth(const fs::path& path, std::optional<fs::path> copy, const std::exception_ptr& error,
                               std::uint64_t builtAt, FileIOActor::LoadResult theirs) {
    if (filePath_.untracked() != path) return;
    const std::string changed = quotedName(path) + " was changed by another program";
    if (error) {
        // The edits stay here, unsaved; the file is not written over (its new version is unknown
        // to the session, so an auto-save is refused and looks again).
        std::string why = "unknown error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            why = failure.what();
        } catch (...) {
        }
        setLastSaveError(changed + "; your changes could not be saved beside it (" + why + ").");
        return;
    }
    // Edits made while the copy was written are not in it: they are kept beside as well.
    if (editCount_ != builtAt) return keepBoth(path, std::move(theirs));
    // Nothing failed: both versions are on disk, and the user hears where the edits went.
    setNotice(changed + "; your changes were saved as " + quotedName(*copy) + ".");
    // Another kind of document now, not followed: the session keeps its part, unsaved.
    if (!follow(std::move(theirs))) return;
    setHasUnsavedChanges(false);
    // A failed save before was of the edits now kept beside.
    setLastSaveError(std::nullopt);
}

void OpenFileSession::becomeEditable() {
    if (const auto path = filePath_.untracked()) {
        heldLocks_.insert_or_assign(FileLockManager::lockFileURL(*path), *path);
        services_.lockHolds->hold(FileLockManager::lockFileURL(*path), id_);
    }
    readOnlyReason_.set(std::nullopt);
    setIsReadOnly(false);
    setLockSessionId(services_.sessionId);
    // Still watched, for other programs' changes; a save its watch may have missed is read now.
    startFileWatcher();
    startLockRefresh();
    startLockWatcher();
}

bool OpenFileSession::tryAcquireLock() {
    const auto path = filePath_.untracked();
    if (!path || !isReadOnly_.untracked()) return false;
    // A file the user may not write stays read-only whoever holds its lock; one another window of
    // this process edits stays that window's (its lock names this process, so it reads as stale).
    if (!FileIOActor::mayReplace(*path)) return false;
    if (services_.lockHolds->isHeldByAnother(FileLockManager::lockFileURL(*path), id_)) return false;
    if (!services_.lockManager.tryReacquire(*path, services_.sessionId, services_.processId)) return false;
    becomeEditable();
    return true;
}

void OpenFileSession::forceOverrideLock() {
    const auto path = filePath_.untracked();
    if (!path || !isReadOnly_.untracked()) return;
    if (const auto refusal = FileIOActor::replaceRefusal(*path))
        throw fs::filesystem_error("save", *path, std::make_error_code(*refusal));
    // Another window of this process gives the file up by closing it, not by a take-over it would
    // not notice.
    if (services_.lockHolds->isHeldByAnother(FileLockManager::lockFileURL(*path), id_))
        throw FileLockError(FileLockError::FileLockedByAnotherProcess{});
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
    // Releasing removes the lock file whoever wrote it: only locks this session took go (a
    // read-only session holds none; one taken over was forgotten), once no other session of this
    // process holds them and while they still name this process's session. The auto-save of a
    // part never saved stays on disk, let go, for the next start to offer back.
    const std::map<fs::path, fs::path> held = heldLocks_;
    for (const auto& [lockFile, document] : held) letGoOfLock(document);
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
    std::optional<fs::path> destination;
    WriteAccess access;
    if (const auto path = filePath_.untracked()) {
        access = lockForWriting(*path);
        if (access) {
            destination = *path;
        } else if (access.heldByOther()) {
            if (linkedFile_ && !heldLocks_.contains(FileLockManager::lockFileURL(*path))) {
                readOnlyReason_.set(access.refusal);
                setIsReadOnly(true);
            } else {
                lockFileChanged(*path);
            }
        } else if (access.refusal->cause == ReadOnlyReason::Cause::documentNotWritable) {
            // Made read-only while open: it is followed, never written over.
            cancelTask(lockRefreshTask_.untracked());
            letGoOfLock(*path);
            becomeReadOnly(*access.refusal);
        }
    } else {
        auto chosen = autoSaveDestination();
        if (auto* file = std::get_if<fs::path>(&chosen)) {
            destination = std::move(*file);
        } else {
            access = std::get<WriteAccess>(std::move(chosen));
        }
    }
    if (!destination) {
        // Another live session holds the file (its work is not written over), or nothing may be
        // written there: said in the save error, the edits kept.
        setLastSaveError(access.heldByOther() ? FileLockError(FileLockError::FileLockedByAnotherProcess{}).description()
                                              : access.refusal->text);
        if (done) done(access.error);
        return;
    }
    // Shared with the session, not copied: a large part costs the main thread nothing here.
    SaveSnapshot document = buildSnapshotForSave();
    const std::uint64_t builtAt = editCount_;
    ++fileWritesInFlight_;
    fileWorker_.submit(
        [actor = fileIOActor_, document = std::move(document), destination = *destination, known = known_,
         ownFile = filePath_.untracked() == *destination]() mutable {
            return write(*actor, std::move(document), destination, *known, ownFile, ownFile);
        },
        [self = shared_from_this(), destination = *destination, builtAt, done = std::move(done)](
            std::optional<FileIOActor::SavedFile>, std::exception_ptr error) {
            if (isFileChanged(error)) {
                // Another program's newer file: looked at (and the edits kept beside it) instead.
                self->recheckAfterWrites_ = true;
            } else if (error) {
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
            self->fileWriteEnded();
            if (done) done(error);
        });
}

// ---- Auto-saves of parts never saved ----

std::variant<fs::path, OpenFileSession::WriteAccess> OpenFileSession::autoSaveDestination() {
    if (!autoSaveFile_) autoSaveFile_ = autoSaveDirectory() / autoSaveFileName(part_.untracked().value().name, id_);
    std::error_code ignored;  // the lock or the write fails and reports instead
    fs::create_directories(autoSaveFile_->parent_path(), ignored);
    // Its lock says that a running program still has the part, so that another copy of the
    // application does not offer it back at its start.
    if (WriteAccess access = lockForWriting(*autoSaveFile_); !access) return access;
    return *autoSaveFile_;
}

bool OpenFileSession::adoptAutoSave(const fs::path& file) {
    if (!lockForWriting(file)) return false;
    autoSaveFile_ = file;
    return true;
}

void OpenFileSession::removeAutoSaveFile() {
    if (!autoSaveFile_) return;
    const fs::path file = *std::exchange(autoSaveFile_, std::nullopt);
    const fs::path lockFile = FileLockManager::lockFileURL(file);
    const bool held = heldLocks_.erase(lockFile) > 0;
    const bool last = held && services_.lockHolds->release(lockFile, id_);
    // Behind any write of it still queued on the session's worker, so that no auto-save in flight
    // brings it back; the file first, then its lock.
    fileWorker_.submit(
        [file, last, locks = services_.lockManager, sessionId = services_.sessionId] {
            std::error_code ignored;
            fs::remove(file, ignored);
            if (!last) return;
            const auto lock = locks.readLock(file);
            if (lock && lock->sessionId == sessionId) locks.releaseLock(file);
        },
        [](std::exception_ptr) {});
}

void OpenFileSession::discardAutoSave() {
    cancelTask(autoSaveTask_.untracked());
    removeAutoSaveFile();
}

bool OpenFileSession::writeAutoSaveNowSync() {
    if (filePath_.untracked() || isReadOnly_.untracked() || !hasUnsavedChanges_.untracked()) return false;
    cancelTask(autoSaveTask_.untracked());
    const auto destination = autoSaveDestination();
    const fs::path* file = std::get_if<fs::path>(&destination);
    if (file == nullptr) return false;
    try {
        // Beside the session's own worker, which may be writing an earlier auto-save: saves to one
        // file are serialised, so the file ends with one whole version, this one or a later.
        FileIOActor().saveSync(buildDocumentForSave(), *file);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool OpenFileSession::mayWriteFile() {
    const auto path = filePath_.untracked();
    return path && !isReadOnly_.untracked() && static_cast<bool>(lockForWriting(*path));
}

}  // namespace zintrel
