// The window's Undo and Redo: the top snapshot of the history goes back to where its state lives
// now (the current part, the primary session's whole document, or a linked file's session), and
// the state it replaces goes onto the other stack. A step that only moved assembly entries moves
// them in the document scene instead of rebuilding it.
#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"

namespace zintrel {

void RootViewModel::undo() { step(true); }
void RootViewModel::redo() { step(false); }

void RootViewModel::step(bool isUndo) {
    using Kind = DocumentUndoManager::SnapshotKind;
    // The state put back and the window's own refresh after the step rebuild the document scene once.
    const DocumentRefreshBatch batch(*this);
    const DocumentUndoManager& history = undoManager();
    const std::optional<Kind> kind = isUndo ? history.topUndoKind() : history.topRedoKind();
    if (!kind) return;
    bool transformOnly = false;
    switch (*kind) {
        case Kind::linkedPart: {
            const std::optional<UUID> partId = isUndo ? history.topUndoLinkedPartId() : history.topRedoLinkedPartId();
            if (!partId) return;
            const auto found = linkedSessions().find(*partId);
            if (found == linkedSessions().end()) return;  // its file was let go: the history stays
            const std::shared_ptr<OpenFileSession> session = found->second;
            // Another process edits that file: the step waits in the history until it may be made.
            if (!session->beginEditing()) {
                refuseEditOf(*session);
                return;
            }
            std::optional<std::pair<UUID, DOdi::PartV1_0>> restored;
            modifyUndoManager([&](DocumentUndoManager& manager) {
                restored = isUndo ? manager.undoLinkedPart(*partId, session->part())
                                  : manager.redoLinkedPart(*partId, session->part());
            });
            if (!restored) return;
            const auto target = linkedSessions().find(restored->first);
            if (target != linkedSessions().end()) {
                const std::shared_ptr<OpenFileSession> linked = target->second;
                linked->setPart(std::move(restored->second));
                linked->setHasUnsavedChanges(true);
                linked->scheduleAutoSave();
            }
            documentWritten();
            break;
        }
        case Kind::document: {
            const std::shared_ptr<OpenFileSession> session = primarySession();
            if (!session || !session->document()) return;
            // Compared with the snapshot where it lies, before the current document is moved
            // onto the other stack: one copy of the document less.
            const auto& stack = isUndo ? history.undoStack() : history.redoStack();
            const auto* top = std::get_if<DocumentUndoManager::DocumentSnapshot>(&stack.back());
            const bool lightPath = top != nullptr && isTransformOnlyChange(*session->document(), *top->document);
            std::optional<DOdi::DocumentV1_0> restored;
            DOdi::DocumentV1_0 current = *session->document();
            modifyUndoManager([&](DocumentUndoManager& manager) {
                restored = isUndo ? manager.undoDocument(std::move(current)) : manager.redoDocument(std::move(current));
            });
            if (!restored) return;
            if (lightPath) {
                // Only placements changed: the parts move in the scene, nothing is rebuilt and the
                // document version stays.
                session->setSuppressPartChangedCallbacks(true);
                session->setDocument(std::move(restored));
                session->setSuppressPartChangedCallbacks(false);
                if (const std::shared_ptr<DocumentSceneControl> scene = documentScene()) scene->refreshAssemblyTransforms();
                transformOnly = true;
            } else {
                // A part document's session also holds its part apart from the document (what the
                // editor shows and a save writes): it comes back with it.
                const auto* part = std::get_if<DOdi::PartV1_0>(&restored->content);
                if (part != nullptr && !(session->part() == *part)) session->setPart(*part);
                setCurrentDocument(std::move(restored));
            }
            break;
        }
        case Kind::part: {
            const std::optional<DOdi::PartV1_0> current = currentPart();
            if (!current) return;
            std::optional<DOdi::PartV1_0> restored;
            modifyUndoManager([&](DocumentUndoManager& manager) {
                restored = isUndo ? manager.undo(*current) : manager.redo(*current);
            });
            if (!restored) return;
            setCurrentPart(std::move(restored));
            break;
        }
    }
    // The window's document is dirty also when only a linked part came back.
    setHasUnsavedChanges(true);
    if (const std::shared_ptr<OpenFileSession> session = primarySession()) session->scheduleAutoSave();
    if (const UndoRedoCallback callback = onUndoRedoPerformed()) callback(transformOnly);
}

bool RootViewModel::restoreSnapshot(DocumentUndoManager::Snapshot snapshot) {
    const DocumentRefreshBatch batch(*this);
    return std::visit(
        [this](auto&& taken) -> bool {
            using Taken = std::decay_t<decltype(taken)>;
            if constexpr (std::is_same_v<Taken, DocumentUndoManager::PartSnapshot>) {
                return setCurrentPart(taken.part->value());
            } else if constexpr (std::is_same_v<Taken, DocumentUndoManager::DocumentSnapshot>) {
                const std::shared_ptr<OpenFileSession> session = primarySession();
                if (!session || !session->document()) return false;
                const auto* part = std::get_if<DOdi::PartV1_0>(&taken.document->content);
                if (part != nullptr && !(session->part() == *part)) session->setPart(*part);
                setCurrentDocument(*taken.document);
                return true;
            } else {
                const auto found = linkedSessions().find(taken.partId);
                if (found == linkedSessions().end()) return false;
                const std::shared_ptr<OpenFileSession> linked = found->second;
                if (!linked->beginEditing()) {
                    refuseEditOf(*linked);
                    return false;
                }
                linked->setPart(taken.part->value());
                linked->setHasUnsavedChanges(true);
                linked->scheduleAutoSave();
                documentWritten();
                return true;
            }
        },
        std::move(snapshot));
}

bool RootViewModel::isTransformOnlyChange(const DOdi::DocumentV1_0& from, const DOdi::DocumentV1_0& to) {
    const auto* a = std::get_if<DOdi::Assembly>(&from.content);
    const auto* b = std::get_if<DOdi::Assembly>(&to.content);
    if (a == nullptr || b == nullptr) return false;
    if (a->entries.size() != b->entries.size()) return false;
    for (std::size_t i = 0; i < a->entries.size(); ++i) {
        if (a->entries[i].id() != b->entries[i].id() || !(a->entries[i].kind == b->entries[i].kind)) return false;
    }
    return a->mates == b->mates && a->sharedParts == b->sharedParts && from.metadata == to.metadata;
}

}  // namespace zintrel
