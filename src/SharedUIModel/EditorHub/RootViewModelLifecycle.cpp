// The life of a window's document: a new part or assembly, opening a file (a part through the
// registry, an assembly with the sessions of the files it links to), saving the window's files,
// and letting them go.
//
// Opening reads the whole document before anything of the window changes: a file that fails to
// load, holds a drawing or cannot be registered leaves the window with its document, its linked
// sessions and its undo history. Work started for a request the window has since replaced by
// another (a later new, open, close or recovery) gives back what it opened and changes nothing.
#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"
#include "SharedUIModel/EditorHub/internal/FileWork.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"

namespace zintrel {

namespace fs = std::filesystem;

// What the file worker makes of an assembly file before the window takes it: the links stored
// with absolute paths made relative, the mates moved into the sub-assemblies they belong to (the
// assembly the session keeps), and the links resolved (for the part the session shows and the
// lists of what could not be found).
struct RootViewModel::LoadedAssembly {
    DOdi::DocumentMetadata metadata;
    FileIOActor::FixedPaths fixed;
    int rescopedMates = 0;
    FileIOActor::ResolveResult resolved;
};

struct RootViewModel::LoadedFile {
    DOdi::DocumentV1_0 document;
    std::optional<LoadedAssembly> assembly;
};

// ---- Letting go ----

void RootViewModel::closeDocumentSessions() {
    ++documentGeneration_;
    FileRegistry& registry = FileRegistry::shared();
    // Quitting keeps a never-saved document's auto-save for the next start to offer back; letting
    // go of the document otherwise is the user's choice to drop it.
    const FileRegistry::UntitledWork untitledWork = process_->isTerminating() && process_->remembersSession()
                                                        ? FileRegistry::UntitledWork::keep
                                                        : FileRegistry::UntitledWork::discard;
    if (const std::shared_ptr<OpenFileSession> session = primarySession()) {
        // Removed also when the session stays open for another window: its changes must not keep
        // refreshing this window's scenes.
        const UUID key = callbackKey_;
        session->modifyOnPartChangedCallbacks([&](CallbackMap& callbacks) { callbacks.remove(key); });
        session->modifyOnDirtyChangedCallbacks([&](CallbackMap& callbacks) { callbacks.remove(key); });
        session->modifyOnReadOnlyChangedCallbacks([&](CallbackMap& callbacks) { callbacks.remove(key); });
        session->modifyOnLockTakenOverCallbacks([&](CallbackMap& callbacks) { callbacks.remove(key); });
        registry.close(session, untitledWork);
        setPrimarySession(nullptr);
    }
    const LinkedSessions linked = linkedSessions();
    setLinkedSessions({});
    for (const auto& [partId, session] : linked) closeLinkedSession(session);
}

void RootViewModel::adoptPrimarySession(std::shared_ptr<OpenFileSession> session) {
    if (Callback callback = onLockTakenOver()) {
        session->modifyOnLockTakenOverCallbacks(
            [&](CallbackMap& callbacks) { callbacks.set(callbackKey_, std::move(callback)); });
    }
    modifyUndoManager([](DocumentUndoManager& manager) { manager.clear(); });
    setPrimarySession(std::move(session));
    setSelectedFeatureID(std::nullopt);
}

// ---- New ----

void RootViewModel::newDocument(DocumentType type) {
    ++documentRequest_;
    closeDocumentSessions();
    setUnresolvedReferences({});
    setPartIdMismatchWarnings({});
    FileRegistry& registry = FileRegistry::shared();
    std::shared_ptr<OpenFileSession> session;
    if (type == DocumentType::assembly) {
        const std::string name = "Assembly 1";
        session = editorhub::makeSession(editorhub::newEmptyPart(name), std::nullopt,
                              DOdi::DocumentV1_0{DOdi::newDocumentMetadata(name, registry.services().clock()),
                                                 DOdi::Assembly(name, {}, {}, {})});
    } else {
        // The application asks for parts and assemblies only; a drawing has nothing to show yet.
        session = registry.createUnsaved("Part 1");
    }
    adoptPrimarySession(std::move(session));
    invalidateScene();
}

// ---- Open ----

void RootViewModel::loadDocument(const fs::path& url, VoidCompletion done) {
    const std::uint64_t request = ++documentRequest_;
    const std::weak_ptr<RootViewModel> weak = weak_from_this();
    auto actor = std::make_shared<FileIOActor>();
    editorhub::runOnOwnWorker(
        [actor, url] {
            FileIOActor::LoadResult loaded = actor->load(url);
            LoadedFile file{std::move(loaded.document), std::nullopt};
            if (const auto* assembly = std::get_if<DOdi::Assembly>(&file.document.content)) {
                FileIOActor::FixedPaths fixed = FileIOActor::fixAbsolutePaths(*assembly, url);
                const int rescoped = fixed.assembly.rescopeMates();
                FileIOActor::ResolveResult resolved = actor->resolveAssemblyReferencesWithValidation(fixed.assembly, url);
                file.assembly.emplace(
                    LoadedAssembly{file.document.metadata, std::move(fixed), rescoped, std::move(resolved)});
            }
            return file;
        },
        [weak, request, url, done = std::move(done)](std::optional<LoadedFile> loaded, std::exception_ptr error) {
            const std::shared_ptr<RootViewModel> self = weak.lock();
            if (!self || self->documentRequest_ != request) {
                done(nullptr);
                return;
            }
            if (error) {
                done(error);
                return;
            }
            if (loaded->assembly) {
                self->openLoadedAssembly(url, std::move(*loaded->assembly));
                done(nullptr);
                return;
            }
            if (!std::holds_alternative<DOdi::PartV1_0>(loaded->document.content)) {
                done(std::make_exception_ptr(RootViewModelError::unsupportedDocumentType()));
                return;
            }
            std::optional<DOdi::CameraState> camera = loaded->document.metadata.cameraState;
            FileRegistry::shared().open(url, [weak, request, camera, done](std::optional<std::shared_ptr<OpenFileSession>> session,
                                                                          std::exception_ptr openError) {
                const std::shared_ptr<RootViewModel> hub = weak.lock();
                if (openError) {
                    done(hub && hub->documentRequest_ == request ? openError : nullptr);
                    return;
                }
                if (!hub || hub->documentRequest_ != request) {
                    FileRegistry::shared().close(*session);  // the hold and, when it was the last, the lock
                    done(nullptr);
                    return;
                }
                hub->closeDocumentSessions();
                hub->setUnresolvedReferences({});
                hub->setPartIdMismatchWarnings({});
                hub->sceneSwitching_.setPendingCameraState(camera);
                hub->adoptPrimarySession(std::move(*session));
                hub->invalidateScene();
                hub->process_->persistOpenFileURLs();
                done(nullptr);
            });
        });
}

void RootViewModel::openLoadedAssembly(const fs::path& url, LoadedAssembly loaded) {
    closeDocumentSessions();
    setUnresolvedReferences(std::move(loaded.resolved.unresolvedPaths));
    setPartIdMismatchWarnings(std::move(loaded.resolved.partIdMismatches));
    sceneSwitching_.setPendingCameraState(loaded.metadata.cameraState);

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
    auto session = editorhub::makeSession(std::move(*part), url,
                               DOdi::DocumentV1_0{std::move(loaded.metadata), std::move(loaded.fixed.assembly)});
    session->startEditingOrFollowing();
    const bool readOnly = session->isReadOnly();
    adoptPrimarySession(session);
    createLinkedSessions(std::get<DOdi::Assembly>(session->document()->content), url);
    // The repaired document is written back after the debounce; a read-only one cannot be.
    if (repaired && !readOnly) {
        session->setHasUnsavedChanges(true);
        session->scheduleAutoSave();
    }
    invalidateScene();
    process_->persistOpenFileURLs();
}

// ---- Linked files ----

void RootViewModel::createLinkedSessions(const DOdi::Assembly& assembly, const fs::path& baseURL) {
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
        if (!fs::is_regular_file(url, statusError)) continue;
        if (linkedSessions().contains(reference->partId)) continue;
        const std::weak_ptr<RootViewModel> weak = weak_from_this();
        editorhub::loadOnOwnWorker(url, [weak, generation = documentGeneration_, reference = *reference, isAssembly,
                                          url](std::optional<FileIOActor::LoadResult> loaded, std::exception_ptr error) {
            const std::shared_ptr<RootViewModel> self = weak.lock();
            // A file that does not load gets no session, silently; one arriving for a document the
            // window no longer shows is dropped.
            if (!self || error || self->documentGeneration_ != generation) return;
            self->linkedFileLoaded(reference, isAssembly, url, std::move(loaded->document));
        });
    }
}

void RootViewModel::linkedFileLoaded(const DOdi::FileReference& reference, bool isAssembly, const fs::path& url,
                                     DOdi::DocumentV1_0 document) {
    std::shared_ptr<OpenFileSession> session;
    if (isAssembly) {
        // Whatever the file holds; a part file linked as an assembly shows its document as it is.
        session = editorhub::makeSession(editorhub::newEmptyPart(reference.displayName.value_or("Assembly")), url, std::move(document));
    } else {
        const auto* part = std::get_if<DOdi::PartV1_0>(&document.content);
        if (part == nullptr) return;
        DOdi::PartV1_0 copy = *part;
        session = editorhub::makeSession(std::move(copy), url, std::move(document));
    }
    addLinkedFile(reference.partId, session, url, isAssembly);
    invalidateScene();
}

void RootViewModel::addLinkedFile(const UUID& partId, const std::shared_ptr<OpenFileSession>& session, const fs::path& url,
                                  bool isAssembly) {
    addLinkedSession(partId, session);
    // A linked assembly's own links are relative to its own folder.
    if (isAssembly) {
        if (const DOdi::Assembly* assembly = editorhub::assemblyOf(*session)) createLinkedSessions(*assembly, url);
    }
}

void RootViewModel::releaseLinkedFile(const UUID& partId) {
    const auto found = linkedSessions().find(partId);
    if (found == linkedSessions().end()) return;
    const std::shared_ptr<OpenFileSession> released = found->second;
    modifyLinkedSessions([&](LinkedSessions& sessions) { sessions.erase(partId); });
    closeLinkedSession(released);
}

std::optional<fs::path> RootViewModel::findLinkedURL(const DOdi::Assembly& assembly, const UUID& id, const fs::path& baseDir) {
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        if (const auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
            if (std::optional<fs::path> found = findLinkedURL(*sub->assembly, id, baseDir)) return found;
        } else if (const auto* link = std::get_if<DOdi::ExternalPart>(&entry.kind)) {
            if (entry.id() == id || link->reference.partId == id)
                return FileIOActor::linkedFileURL(baseDir, link->reference.relativePath);
        }
    }
    return std::nullopt;
}

std::optional<fs::path> RootViewModel::linkedFileURL(const UUID& id) const {
    const std::shared_ptr<OpenFileSession>& session = primarySession();
    if (!session || !session->filePath()) return std::nullopt;
    const DOdi::Assembly* assembly = assemblyOfPrimary();
    if (assembly == nullptr) return std::nullopt;
    return findLinkedURL(*assembly, id, session->filePath()->parent_path());
}

void RootViewModel::addLinkedSession(const UUID& partId, const std::shared_ptr<OpenFileSession>& session) {
    // It follows the file while another process edits it, and refuses edits while that one holds
    // the file's lock; what it reloads shows in the window.
    session->startFollowingAsLinkedFile();
    const std::weak_ptr<RootViewModel> weak = weak_from_this();
    session->modifyOnPartChangedCallbacks([&](CallbackMap& callbacks) {
        callbacks.set(callbackKey_, [weak] {
            if (const auto self = weak.lock()) self->linkedSessionChanged();
        });
    });
    // A second link to the same file replaces the earlier session, which is let go.
    std::shared_ptr<OpenFileSession> replaced;
    if (const auto found = linkedSessions().find(partId); found != linkedSessions().end()) replaced = found->second;
    modifyLinkedSessions([&](LinkedSessions& sessions) { sessions.insert_or_assign(partId, session); });
    if (replaced) closeLinkedSession(replaced);
}

void RootViewModel::closeLinkedSession(const std::shared_ptr<OpenFileSession>& session) {
    const UUID key = callbackKey_;
    session->modifyOnPartChangedCallbacks([&](CallbackMap& callbacks) { callbacks.remove(key); });
    FileRegistry::shared().close(session);
}

void RootViewModel::linkedSessionChanged() {
    if (sceneSwitching_.isWriting()) {
        sceneSwitching_.refreshDocumentScene();
        return;
    }
    invalidateScene();
}

namespace {

// Why an edit of a linked file's part is refused.
std::string lockedLinkedFileText(const OpenFileSession& session) {
    const std::string name = session.filePath() ? session.filePath()->filename().string() : session.part().name;
    return "\"" + name + "\" is being edited in another window of Zintrel, so it cannot be changed here. Close it "
           "there to edit it in this assembly.";
}

}  // namespace

void RootViewModel::refuseEditOf(const OpenFileSession& session) { setLastEditRefusal(lockedLinkedFileText(session)); }

std::optional<std::string> RootViewModel::editedLinkedFileRefusal() const {
    const std::optional<UUID> linkedId = editingLinkedPartId();
    if (!linkedId) return std::nullopt;
    const OpenFileSession* session = editorhub::linkedSession(linkedSessions(), *linkedId);
    if (session == nullptr || !session->isReadOnly()) return std::nullopt;
    return lockedLinkedFileText(*session);
}

SaveStatus RootViewModel::saveStatus(const UUID& linkedPartId) const {
    const OpenFileSession* session = editorhub::linkedSession(linkedSessions(), linkedPartId);
    return session != nullptr ? session->saveStatus() : SaveStatus::saved();
}

// ---- Save ----

void RootViewModel::saveDocument(const fs::path& url, VoidCompletion done) {
    const std::shared_ptr<OpenFileSession> session = primarySession();
    if (!session) {
        FileRegistry::shared().services().main->post(
            [done = std::move(done)] { done(std::make_exception_ptr(RootViewModelError::noDocument())); });
        return;
    }
    const std::optional<fs::path> previous = session->filePath();
    const std::weak_ptr<RootViewModel> weak = weak_from_this();
    session->save(url, [weak, session, previous, url, done = std::move(done)](std::exception_ptr error) mutable {
        if (error) {
            done(error);
            return;
        }
        // Filed under the new path: a never-saved part leaves the unsaved ones, and a Save As of a
        // saved file must not leave the old path handing out this session.
        if (!previous || FileRegistry::key(*previous) != FileRegistry::key(url))
            FileRegistry::shared().registerSession(session, url);
        std::vector<std::shared_ptr<OpenFileSession>> dirty;
        if (const std::shared_ptr<RootViewModel> self = weak.lock()) {
            for (const auto& [partId, linked] : self->linkedSessions()) {
                if (linked->hasUnsavedChanges() && linked->filePath()) dirty.push_back(linked);
            }
        }
        saveLinkedSessions(std::move(dirty), 0, std::move(done));
    });
}

void RootViewModel::saveLinkedSessions(std::vector<std::shared_ptr<OpenFileSession>> sessions, std::size_t index,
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

void RootViewModel::closeSession() {
    ++documentRequest_;
    closeDocumentSessions();
    if (!process_->isTerminating()) process_->persistOpenFileURLs();
}

}  // namespace zintrel
