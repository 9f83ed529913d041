// Undo checkpoints of what the window edits, marking the document modified, and the write of
// freshly evaluated geometry into the part's cache.
#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

void RootViewModel::pushUndoCheckpoint() {
    // A part of a linked file is undone in its own session, so only that part is kept.
    if (const std::optional<UUID> linkedId = editingLinkedPartId()) {
        if (OpenFileSession* session = editorhub::linkedSession(linkedSessions(), *linkedId)) {
            // The edit that follows is refused while another process edits that file: no step.
            if (!session->beginEditing()) {
                refuseEditOf(*session);
                return;
            }
            DOdi::PartV1_0 part = session->part();
            modifyUndoManager([&](DocumentUndoManager& manager) { manager.pushLinkedPartCheckpoint(*linkedId, std::move(part)); });
            markModified();
            return;
        }
    }
    if (assemblyOfPrimary() == nullptr) {
        const DOdi::PartV1_0* part = currentPartValue();
        if (part == nullptr) return;
        pushPartUndoCheckpoint(*part);
    } else {
        const DOdi::DocumentV1_0* document = documentOfPrimary();
        if (document == nullptr) return;
        pushDocumentUndoCheckpoint(*document);
    }
    markModified();
}

std::optional<UndoCheckpointToken> RootViewModel::pushRevertibleUndoCheckpoint(CheckpointScope scope) {
    const std::size_t before = undoManager().undoStack().size();
    if (scope == CheckpointScope::wholeDocument) {
        const DOdi::DocumentV1_0* document = documentOfPrimary();
        if (document == nullptr) return std::nullopt;
        pushWholeDocumentUndoCheckpoint(*document);
    } else {
        pushUndoCheckpoint();
    }
    if (undoManager().undoStack().size() == before) return std::nullopt;
    return undoManager().topUndoToken();
}

bool RootViewModel::isNewestUndoCheckpoint(UndoCheckpointToken token) const {
    return undoManager().topUndoToken() == token;
}

bool RootViewModel::revertUndoCheckpoint(UndoCheckpointToken token) {
    if (!isNewestUndoCheckpoint(token)) return false;
    // The place must still be there before the checkpoint leaves the history.
    using Kind = DocumentUndoManager::SnapshotKind;
    switch (*undoManager().topUndoKind()) {
        case Kind::part:
            if (currentPartValue() == nullptr) return false;
            break;
        case Kind::document:
            if (documentOfPrimary() == nullptr) return false;
            break;
        case Kind::linkedPart:
            if (editorhub::linkedSession(linkedSessions(), *undoManager().topUndoLinkedPartId()) == nullptr) return false;
            break;
    }
    std::optional<DocumentUndoManager::Snapshot> taken;
    modifyUndoManager([&](DocumentUndoManager& manager) { taken = manager.takeTopUndo(token); });
    restoreSnapshot(std::move(*taken));
    markModified();
    return true;
}

void RootViewModel::pushWholeDocumentUndoCheckpoint(const DOdi::DocumentV1_0& document) {
    pushDocumentUndoCheckpoint(document);
    markModified();
}

void RootViewModel::pushPartUndoCheckpoint(const DOdi::PartV1_0& part) {
    modifyUndoManager([&](DocumentUndoManager& manager) { manager.pushCheckpoint(part); });
}

void RootViewModel::pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0& document) {
    modifyUndoManager([&](DocumentUndoManager& manager) { manager.pushDocumentCheckpoint(document); });
}

void RootViewModel::markModified() {
    setHasUnsavedChanges(true);
    setLastSaveError(std::nullopt);
    if (const std::shared_ptr<OpenFileSession> session = primarySession()) session->scheduleAutoSave();
}

void RootViewModel::updateGeometryCache(std::shared_ptr<const BRepSnapshot> brep, std::shared_ptr<const Mesh> mesh,
                                        const std::optional<DOdi::FeatureHash>& featureHash) {
    const std::shared_ptr<OpenFileSession> session = primarySession();
    if (!session) {
        PlatformLog::console("[CACHE] updateGeometryCache: no primarySession!");
        return;
    }
    // Three changes, as the cache's fields are written one by one: each runs the session's
    // part-changed callbacks; the document scene refreshes once for them.
    const DocumentRefreshBatch batch(*this);
    session->modifyPart([&](DOdi::PartV1_0& part) { part.cache.cachedBRep = std::move(brep); });
    session->modifyPart([&](DOdi::PartV1_0& part) { part.cache.cachedMesh = std::move(mesh); });
    session->modifyPart([&](DOdi::PartV1_0& part) {
        // Features that cannot be hashed leave no hash, so the geometry never counts as current.
        if (featureHash) {
            part.cache.featureHash = Bytes(featureHash->begin(), featureHash->end());
        } else {
            part.cache.featureHash.reset();
        }
    });
    const DOdi::DocCache& cache = session->part().cache;
    const auto text = [](bool value) { return value ? "true" : "false"; };
    PlatformLog::console(std::string("[CACHE] Written to session.part.cache \u2014 hasBRep=") + text(cache.cachedBRep != nullptr) +
                         " hasMesh=" + text(cache.cachedMesh != nullptr) + " hasHash=" + text(cache.featureHash.has_value()));
}

}  // namespace zintrel
