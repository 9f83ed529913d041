// The life of a window's document: a new part or assembly, opening a file (a part through the
// registry, an assembly with the sessions of the files it links to), the linked files' sessions,
// saving the window's files and letting them go; where the restore list lies (the process's
// EditorProcess writes and reads it), the window's two lock commands, and recovery of the
// auto-saves of never-saved parts.
//
// Opening reads the whole document before anything of the window changes: a file that fails to
// load, holds a drawing or cannot be registered leaves the window with its document, its linked
// sessions and its undo history. Work started for a request the window has since replaced by
// another (a later new, open, close or recovery) gives back what it opened and changes nothing.
#include "SharedUIModel/EditorHub/WindowDocuments.hpp"

#include <algorithm>

#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "SharedUIModel/EditorHub/EditorHubError.hpp"
#include "SharedUIModel/EditorHub/SceneSwitching.hpp"
#include "SharedUIModel/EditorHub/UndoCheckpoints.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"
#include "SharedUIModel/EditorHub/internal/FileWork.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"
#include "ZintrelCore/Files/FileIdentity.hpp"
#include "ZintrelCore/Platform/AppPaths.hpp"

namespace zintrel {

namespace fs = std::filesystem;

// What the file worker makes of an assembly file before the window takes it: the links stored
// with absolute paths made relative, the mates moved into the sub-assemblies they belong to (the
// assembly the session keeps), and the links resolved (for the part the session shows and the
// lists of what could not be found).
struct WindowDocuments::LoadedAssembly {
    DOdi::DocumentMetadata metadata;
    FileIOActor::FixedPaths fixed;
    int rescopedMates = 0;
    FileIOActor::ResolveResult resolved;
    // The file as read, so that its session tells later changes by others from its own.
    std::optional<FileIdentity> file;
    std::uint32_t payloadCrc = 0;
};

struct WindowDocuments::LoadedFile {
    DOdi::DocumentV1_0 document;
    std::optional<LoadedAssembly> assembly;
};

// ---- What opening reports ----

void WindowDocuments::reportLinks(const FileIOActor::ResolveResult& resolved) {
    modifyUnresolvedReferences([&](std::vector<std::string>& paths) {
        paths.insert(paths.end(), resolved.unresolvedPaths.begin(), resolved.unresolvedPaths.end());
    });
    modifyPartIdMismatchWarnings([&](std::vector<FileIOActor::PartIDMismatchWarning>& warnings) {
        warnings.insert(warnings.end(), resolved.partIdMismatches.begin(), resolved.partIdMismatches.end());
    });
}

void WindowDocuments::resolveFileReference(const std::string& oldPath) {
    modifyUnresolvedReferences([&](std::vector<std::string>& paths) { std::erase(paths, oldPath); });
}

// ---- Letting go ----

void WindowDocuments::closeDocumentSessions() {
    ++documentGeneration_;
    FileRegistry& registry = files();
    // Quitting keeps a never-saved document's auto-save for the next start to offer back; letting
    // go of the document otherwise is the user's choice to drop it.
    const FileRegistry::UntitledWork untitledWork = process_->isTerminating() && process_->remembersSession()
                                                        ? FileRegistry::UntitledWork::keep
                                                        : FileRegistry::UntitledWork::discard;
    if (const std::shared_ptr<OpenFileSession> session = window_.primarySession()) {
        // Removed also when the session stays open for another window: its events are no longer
        // this window's (its writes stop being followed once it is no longer primary).
        const UUID key = callbackKey_;
        session->modifyOnLockTakenOverCallbacks([&](CallbackMap& callbacks) { callbacks.remove(key); });
        registry.close(session, untitledWork);
        window_.setPrimarySession(nullptr);
    }
    const LinkedSessions linked = window_.linkedSessions();
    window_.setLinkedSessions({});
    for (const auto& [partId, session] : linked) closeLinkedSession(session);
}

void WindowDocuments::adoptPrimarySession(std::shared_ptr<OpenFileSession> session) {
    if (Callback callback = window_.onLockTakenOver()) {
        session->modifyOnLockTakenOverCallbacks(
            [&](CallbackMap& callbacks) { callbacks.set(callbackKey_, std::move(callback)); });
    }
    undoCheckpoints_.modifyUndoManager([](DocumentUndoManager& manager) { manager.clear(); });
    window_.setPrimarySession(std::move(session));
    window_.select(std::nullopt);
}

std::shared_ptr<WindowDocuments> WindowDocuments::stillRequested(const std::weak_ptr<WindowDocuments>& weak,
                                                                std::uint64_t request, const std::exception_ptr& error,
                                                                const VoidCompletion& done) {
    std::shared_ptr<WindowDocuments> self = weak.lock();
    if (!self || self->documentRequest_ != request) {
        done(nullptr);
        return nullptr;
    }
    if (error) {
        done(error);
        return nullptr;
    }
    return self;
}

// ---- New ----

void WindowDocuments::newDocument(DocumentType type) {
    ++documentRequest_;
    closeDocumentSessions();
    setUnresolvedReferences({});
    setPartIdMismatchWarnings({});
    FileRegistry& registry = files();
    std::shared_ptr<OpenFileSession> session;
    if (type == DocumentType::assembly) {
        const std::string name = "Assembly 1";
        session = editorhub::makeSession(
            registry, editorhub::newEmptyPart(name), std::nullopt,
            DOdi::DocumentV1_0{DOdi::newDocumentMetadata(name, registry.services().clock()),
                               DOdi::Assembly(name, {}, {}, {})});
    } else {
        // The application asks for parts and assemblies only; a drawing has nothing to show yet.
        session = registry.createUnsaved("Part 1");
    }
    adoptPrimarySession(std::move(session));
    scenes_.invalidateScene();
}

// ---- Open ----

void WindowDocuments::loadDocument(const fs::path& url, VoidCompletion done) {
    const std::uint64_t request = ++documentRequest_;
    const std::weak_ptr<WindowDocuments> weak = self_;
    auto actor = std::make_shared<FileIOActor>();
    editorhub::runOnOwnWorker(
        files().services().main,
        [actor, url] {
            FileIOActor::LoadResult loaded = actor->load(url);
            LoadedFile file{std::move(loaded.document), std::nullopt};
            if (const auto* assembly = std::get_if<DOdi::Assembly>(&file.document.content)) {
                FileIOActor::FixedPaths fixed = FileIOActor::fixAbsolutePaths(*assembly, url);
                const int rescoped = fixed.assembly.rescopeMates();
                FileIOActor::ResolveResult resolved = actor->resolveAssemblyReferencesWithValidation(fixed.assembly, url);
                file.assembly.emplace(LoadedAssembly{file.document.metadata, std::move(fixed), rescoped,
                                                     std::move(resolved), loaded.file, loaded.payloadCrc});
            }
            return file;
        },
        [weak, process = std::weak_ptr<EditorProcess>(process_), request, url, done = std::move(done)](
            std::optional<LoadedFile> loaded, std::exception_ptr error) {
            const std::shared_ptr<WindowDocuments> self = stillRequested(weak, request, error, done);
            if (!self) return;
            if (loaded->assembly) {
                self->openLoadedAssembly(url, std::move(*loaded->assembly));
                done(nullptr);
                return;
            }
            if (!std::holds_alternative<DOdi::PartV1_0>(loaded->document.content)) {
                done(std::make_exception_ptr(EditorHubError::unsupportedDocumentType()));
                return;
            }
            std::optional<DOdi::CameraState> camera = loaded->document.metadata.cameraState;
            self->files().open(url, [weak, process, request, camera, done](
                                        std::optional<std::shared_ptr<OpenFileSession>> session,
                                        std::exception_ptr openError) {
                const std::shared_ptr<WindowDocuments> documents = weak.lock();
                if (openError) {
                    done(documents && documents->documentRequest_ == request ? openError : nullptr);
                    return;
                }
                if (!documents || documents->documentRequest_ != request) {
                    // The hold and, when it was the last, the lock; gone with the process that
                    // owned the registry.
                    if (const std::shared_ptr<EditorProcess> owner = process.lock())
                        owner->fileRegistry().close(*session);
                    done(nullptr);
                    return;
                }
                documents->closeDocumentSessions();
                documents->setUnresolvedReferences({});
                documents->setPartIdMismatchWarnings({});
                documents->scenes_.setPendingCameraState(camera);
                documents->adoptPrimarySession(std::move(*session));
                documents->scenes_.invalidateScene();
                documents->process_->persistOpenFileURLs();
                done(nullptr);
            });
        });
}

void WindowDocuments::openLoadedAssembly(const fs::path& url, LoadedAssembly loaded) {
    closeDocumentSessions();
    setUnresolvedReferences(std::move(loaded.resolved.unresolvedPaths));
    setPartIdMismatchWarnings(std::move(loaded.resolved.partIdMismatches));
    scenes_.setPendingCameraState(loaded.metadata.cameraState);

    // The part the session holds: the first inline or shared part of the assembly as stored. A
    // linked file's part is not taken, though resolution put it inline: it is edited through its
    // own session, so an assembly of links only holds a new empty part named after the document.
    const DOdi::Assembly& stored = loaded.fixed.assembly;
    std::optional<DOdi::PartV1_0> part;
    for (const DOdi::AssemblyEntry& entry : stored.entries) {
        if (const auto* inline_ = std::get_if<DOdi::InlinePart>(&entry.kind)) {
            part = inline_->part;
        } else if (const auto* instance = std::get_if<DOdi::PartInstance>(&entry.kind)) {
            const auto shared = stored.sharedParts.find(instance->partId);
            if (shared != stored.sharedParts.end()) part = shared->second;
        }
        if (part) break;
    }
    if (!part) part = editorhub::newEmptyPart(loaded.metadata.name);

    const bool repaired = loaded.fixed.fixedCount > 0 || loaded.rescopedMates > 0;
    auto session = editorhub::makeSession(
        files(), std::move(*part), url,
        DOdi::DocumentV1_0{std::move(loaded.metadata), std::move(loaded.fixed.assembly)});
    session->noteLoadedFile(loaded.file, loaded.payloadCrc);
    session->startEditingOrFollowing();
    const bool readOnly = session->isReadOnly();
    adoptPrimarySession(session);
    createLinkedSessions(std::get<DOdi::Assembly>(session->document()->content), url);
    // The repaired document is written back after the debounce; a read-only one cannot be.
    if (repaired && !readOnly) {
        session->setHasUnsavedChanges(true);
        session->scheduleAutoSave();
    }
    scenes_.invalidateScene();
    process_->persistOpenFileURLs();
}

// ---- Linked files ----

void WindowDocuments::createLinkedSessions(const DOdi::Assembly& assembly, const fs::path& baseURL) {
    const fs::path baseDir = baseURL.parent_path();
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        if (const auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
            createLinkedSessions(*sub->assembly, baseURL);  // inline sub-assemblies live in the same file
            continue;
        }
        const DOdi::FileReference* reference = nullptr;
        bool isAssembly = false;
        if (const auto* link = std::get_if<DOdi::ExternalPart>(&entry.kind)) {
            reference = &link->reference;
        } else if (const auto* assemblyLink = std::get_if<DOdi::ExternalAssembly>(&entry.kind)) {
            reference = &assemblyLink->reference;
            isAssembly = true;
        }
        if (reference == nullptr) continue;
        const fs::path url = FileIOActor::linkedFileURL(baseDir, reference->relativePath);
        // Missing files were reported when the document was opened. A folder or a FIFO is no
        // document, and reading a FIFO would wait for a writer.
        std::error_code statusError;
        if (!namesAFile(url) || !fs::is_regular_file(url, statusError)) continue;
        if (window_.linkedSessions().contains(reference->partId)) continue;
        const std::weak_ptr<WindowDocuments> weak = self_;
        editorhub::loadOnOwnWorker(
            files().services().main, url,
            [weak, generation = documentGeneration_, reference = *reference, isAssembly, url](
                std::optional<FileIOActor::LoadResult> loaded, std::exception_ptr error) {
                const std::shared_ptr<WindowDocuments> self = weak.lock();
                // A file that does not load gets no session, silently; one arriving for a document the
                // window no longer shows is dropped.
                if (!self || error || self->documentGeneration_ != generation) return;
                self->linkedFileLoaded(reference, isAssembly, url, std::move(*loaded));
            });
    }
}

void WindowDocuments::linkedFileLoaded(const DOdi::FileReference& reference, bool isAssembly, const fs::path& url,
                                     FileIOActor::LoadResult loaded) {
    DOdi::DocumentV1_0& document = loaded.document;
    std::shared_ptr<OpenFileSession> session;
    if (isAssembly) {
        // Whatever the file holds; a part file linked as an assembly shows its document as it is.
        session = editorhub::makeSession(files(),
                                         editorhub::newEmptyPart(reference.displayName.value_or("Assembly")),
                                         url, std::move(document));
    } else {
        const auto* part = std::get_if<DOdi::PartV1_0>(&document.content);
        if (part == nullptr) return;
        DOdi::PartV1_0 copy = *part;
        session = editorhub::makeSession(files(), std::move(copy), url, std::move(document));
    }
    session->noteLoadedFile(loaded.file, loaded.payloadCrc);
    addLinkedFile(reference.partId, session, url, isAssembly);
    scenes_.invalidateScene();
}

void WindowDocuments::addLinkedFile(const UUID& partId, const std::shared_ptr<OpenFileSession>& session, const fs::path& url,
                                  bool isAssembly) {
    addLinkedSession(partId, session);
    // A linked assembly's own links are relative to its own folder.
    if (isAssembly) {
        if (const DOdi::Assembly* assembly = editorhub::assemblyOf(*session)) createLinkedSessions(*assembly, url);
    }
}

void WindowDocuments::releaseLinkedFile(const UUID& partId) {
    const auto found = window_.linkedSessions().find(partId);
    if (found == window_.linkedSessions().end()) return;
    const std::shared_ptr<OpenFileSession> released = found->second;
    window_.modifyLinkedSessions([&](LinkedSessions& sessions) { sessions.erase(partId); });
    closeLinkedSession(released);
}

void WindowDocuments::addLinkedSession(const UUID& partId, const std::shared_ptr<OpenFileSession>& session) {
    // It follows the file while another process edits it, and refuses edits while that one holds
    // the file's lock; what it reloads shows in the window.
    session->startFollowingAsLinkedFile();
    // A second link to the same file replaces the earlier session, which is let go.
    std::shared_ptr<OpenFileSession> replaced;
    if (const auto found = window_.linkedSessions().find(partId); found != window_.linkedSessions().end()) replaced = found->second;
    window_.modifyLinkedSessions([&](LinkedSessions& sessions) { sessions.insert_or_assign(partId, session); });
    if (replaced) closeLinkedSession(replaced);
}

void WindowDocuments::closeLinkedSession(const std::shared_ptr<OpenFileSession>& session) {
    files().close(session);
}

FileRegistry& WindowDocuments::files() const {
    return process_->fileRegistry();
}

void WindowDocuments::holdWeakly(std::weak_ptr<WindowDocuments> self) {
    self_ = std::move(self);
    followLinkedSessions();
}

// A session a window lets go of may stay open elsewhere: once it is out of the linked sessions,
// its writes no longer rebuild this window's scenes.
void WindowDocuments::followLinkedSessions() {
    std::vector<std::pair<std::shared_ptr<OpenFileSession>, std::uint64_t>> read;
    withTracking(
        [&] {
            for (const auto& [partId, session] : window_.linkedSessions()) {
                if (session) read.emplace_back(session, session->contentVersion());
            }
        },
        [section = self_] {
            if (const auto self = section.lock()) self->followLinkedSessions();
        });
    // Told by a session's version, not by a change of the linked sessions.
    bool written = false;
    for (const auto& [session, version] : read) {
        for (const auto& [followed, followedVersion] : followedLinkedSessions_) {
            written = written || (followed.lock() == session && followedVersion != version);
        }
    }
    followedLinkedSessions_.assign(read.begin(), read.end());
    if (written) linkedSessionChanged();
}

void WindowDocuments::linkedSessionChanged() {
    if (scenes_.isWriting()) {
        scenes_.refreshDocumentScene();
        return;
    }
    scenes_.invalidateScene();
}

// ---- Save ----

void WindowDocuments::saveDocument(const fs::path& url, VoidCompletion done) {
    const std::shared_ptr<OpenFileSession> session = window_.primarySession();
    if (!session) {
        files().services().main->post(
            [done = std::move(done)] { done(std::make_exception_ptr(EditorHubError::noDocument())); });
        return;
    }
    const std::optional<fs::path> previous = session->filePath();
    const std::weak_ptr<WindowDocuments> weak = self_;
    session->save(url, [weak, process = std::weak_ptr<EditorProcess>(process_), session, previous, url,
                        done = std::move(done)](std::exception_ptr error) mutable {
        if (error) {
            done(error);
            return;
        }
        // Filed under the new path: a never-saved part leaves the unsaved ones, and a Save As of a
        // saved file must not leave the old path handing out this session.
        if (!previous || FileRegistry::key(*previous) != FileRegistry::key(url)) {
            if (const std::shared_ptr<EditorProcess> owner = process.lock())
                owner->fileRegistry().registerSession(session, url);
        }
        std::vector<std::shared_ptr<OpenFileSession>> dirty;
        if (const std::shared_ptr<WindowDocuments> self = weak.lock()) {
            for (const auto& [partId, linked] : self->window_.linkedSessions()) {
                if (linked->hasUnsavedChanges() && linked->filePath()) dirty.push_back(linked);
            }
        }
        saveLinkedSessions(std::move(dirty), 0, std::move(done));
    });
}

void WindowDocuments::saveLinkedSessions(std::vector<std::shared_ptr<OpenFileSession>> sessions, std::size_t index,
                                       VoidCompletion done) {
    if (index >= sessions.size()) {
        done(nullptr);
        return;
    }
    const std::shared_ptr<OpenFileSession> session = sessions[index];
    const fs::path path = *session->filePath();
    session->save(path, [sessions = std::move(sessions), index, done = std::move(done)](std::exception_ptr error) mutable {
        if (error) {
            done(error);  // the later ones stay unsaved
            return;
        }
        saveLinkedSessions(std::move(sessions), index + 1, std::move(done));
    });
}

// ---- Close ----

void WindowDocuments::closeSession() {
    ++documentRequest_;
    closeDocumentSessions();
    if (!process_->isTerminating()) process_->persistOpenFileURLs();
}

// ---- The restore list ----

fs::path WindowDocuments::stateRestoreFileURL() { return AppPaths::dataHome() / "Zintrel" / "restore-state.json"; }

// ---- The window's locks ----

bool WindowDocuments::tryAcquireLock() {
    const std::shared_ptr<OpenFileSession> session = window_.primarySession();
    if (!session || !session->tryAcquireLock()) return false;
    // An assembly's session, which the window built itself, becomes known to the registry.
    if (const std::optional<fs::path>& path = session->filePath()) files().registerSession(session, *path);
    return true;
}

void WindowDocuments::forceOverrideLock() {
    const std::shared_ptr<OpenFileSession> session = window_.primarySession();
    if (!session) return;
    session->forceOverrideLock();
    if (const std::optional<fs::path>& path = session->filePath()) files().registerSession(session, *path);
}

// ---- Auto-save recovery ----

fs::path WindowDocuments::autoSaveDirectory() { return OpenFileSession::autoSaveDirectory(); }

std::vector<fs::path> WindowDocuments::checkForRecoverableFiles() {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(autoSaveDirectory(), error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.filename().string().starts_with(".") || path.extension() != ".zpart") continue;
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void WindowDocuments::clearAutoSaveDirectory() {
    for (const fs::path& file : checkForRecoverableFiles()) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

void WindowDocuments::recoverAutoSave(const fs::path& url, VoidCompletion done) {
    const std::uint64_t request = ++documentRequest_;
    const std::weak_ptr<WindowDocuments> weak = self_;
    editorhub::loadOnOwnWorker(files().services().main, url, [weak, request, url, done = std::move(done)](
                                                             std::optional<FileIOActor::LoadResult> loaded,
                                                             std::exception_ptr error) {
        const std::shared_ptr<WindowDocuments> self = stillRequested(weak, request, error, done);
        if (!self) return;
        DOdi::DocumentV1_0& document = loaded->document;
        std::optional<DOdi::PartV1_0> part;
        if (const auto* stored = std::get_if<DOdi::PartV1_0>(&document.content)) {
            part = *stored;
        } else if (std::holds_alternative<DOdi::Assembly>(document.content)) {
            // A new assembly auto-saves too: it comes back as one, as a new assembly starts.
            part = editorhub::newEmptyPart(document.metadata.name);
        } else {
            done(std::make_exception_ptr(EditorHubError::unsupportedDocumentType()));
            return;
        }
        auto session =
            editorhub::makeSession(self->files(), std::move(*part), std::nullopt, std::move(document));
        // The file stays the session's auto-save (no second file is made); a running program that
        // holds it keeps it.
        if (!session->adoptAutoSave(url)) {
            done(std::make_exception_ptr(FileLockError(FileLockError::FileLockedByAnotherProcess{})));
            return;
        }
        self->closeDocumentSessions();
        session->setHasUnsavedChanges(true);
        self->adoptPrimarySession(std::move(session));
        self->scenes_.invalidateScene();
        done(nullptr);
    });
}

}  // namespace zintrel
