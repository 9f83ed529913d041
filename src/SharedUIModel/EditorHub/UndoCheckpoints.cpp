// Undo checkpoints of what the window edits, the checkpoints a panel takes back, and the window's
// Undo and Redo. A step that only moved assembly entries moves them in the document scene instead
// of rebuilding it.
#include "SharedUIModel/EditorHub/UndoCheckpoints.hpp"

#include <type_traits>
#include <variant>

#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"

namespace zintrel {

void UndoCheckpoints::pushUndoCheckpoint() {
    // A part of a linked file is undone in its own session, so only that part is kept.
    if (const std::optional<UUID> linkedId = document_.editedLinkedPartId()) {
        if (OpenFileSession* session = editorhub::linkedSession(document_.linkedSessions(), *linkedId)) {
            // The edit that follows is refused while another process edits that file: no step.
            if (!session->beginEditing()) {
                document_.refuseEditOf(*session);
                return;
            }
            DOdi::PartV1_0 part = session->part();
            modifyUndoManager([&](DocumentUndoManager& manager) { manager.pushLinkedPartCheckpoint(*linkedId, std::move(part)); });
            document_.markModified();
            return;
        }
    }
    if (document_.primaryAssembly() == nullptr) {
        const DOdi::PartV1_0* part = document_.currentPart();
        if (part == nullptr) return;
        pushPartUndoCheckpoint(*part);
    } else {
        const DOdi::DocumentV1_0* document = document_.primaryDocument();
        if (document == nullptr) return;
        pushDocumentUndoCheckpoint(*document);
    }
    document_.markModified();
}

std::optional<UndoCheckpointToken> UndoCheckpoints::pushRevertibleUndoCheckpoint(CheckpointScope scope) {
    const std::size_t before = undoManager().undoStack().size();
    if (scope == CheckpointScope::wholeDocument) {
        const DOdi::DocumentV1_0* document = document_.primaryDocument();
        if (document == nullptr) return std::nullopt;
        pushWholeDocumentUndoCheckpoint(*document);
    } else {
        pushUndoCheckpoint();
    }
    if (undoManager().undoStack().size() == before) return std::nullopt;
    return undoManager().topUndoToken();
}

bool UndoCheckpoints::isNewestUndoCheckpoint(UndoCheckpointToken token) const {
    return undoManager().topUndoToken() == token;
}

bool UndoCheckpoints::revertUndoCheckpoint(UndoCheckpointToken token) {
    if (!isNewestUndoCheckpoint(token)) return false;
    // The place must still be there before the checkpoint leaves the history.
    using Kind = DocumentUndoManager::SnapshotKind;
    switch (*undoManager().topUndoKind()) {
        case Kind::part:
            if (document_.currentPart() == nullptr) return false;
            break;
        case Kind::document:
            if (document_.primaryDocument() == nullptr) return false;
            break;
        case Kind::linkedPart:
            if (editorhub::linkedSession(document_.linkedSessions(), *undoManager().topUndoLinkedPartId()) == nullptr) {
                return false;
            }
            break;
    }
    std::optional<DocumentUndoManager::Snapshot> taken;
    modifyUndoManager([&](DocumentUndoManager& manager) { taken = manager.takeTopUndo(token); });
    restoreSnapshot(std::move(*taken));
    document_.markModified();
    return true;
}

void UndoCheckpoints::pushWholeDocumentUndoCheckpoint(const DOdi::DocumentV1_0& document) {
    pushDocumentUndoCheckpoint(document);
    document_.markModified();
}

void UndoCheckpoints::pushPartUndoCheckpoint(const DOdi::PartV1_0& part) {
    modifyUndoManager([&](DocumentUndoManager& manager) { manager.pushCheckpoint(part); });
}

void UndoCheckpoints::pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0& document) {
    modifyUndoManager([&](DocumentUndoManager& manager) { manager.pushDocumentCheckpoint(document); });
}

void UndoCheckpoints::step(bool isUndo) {
    // The state put back and the window's own refresh after the step rebuild the document scene once.
    document_.writeAsOne([&] { stepInWrite(isUndo); });
}

void UndoCheckpoints::stepInWrite(bool isUndo) {
    using Kind = DocumentUndoManager::SnapshotKind;
    const DocumentUndoManager& history = undoManager();
    const std::optional<Kind> kind = isUndo ? history.topUndoKind() : history.topRedoKind();
    if (!kind) return;
    bool transformOnly = false;
    switch (*kind) {
        case Kind::linkedPart: {
            const std::optional<UUID> partId = isUndo ? history.topUndoLinkedPartId() : history.topRedoLinkedPartId();
            if (!partId) return;
            const LinkedSessions& sessions = document_.linkedSessions();
            const auto found = sessions.find(*partId);
            if (found == sessions.end()) return;  // its file was let go: the history stays
            const std::shared_ptr<OpenFileSession> session = found->second;
            // Another process edits that file: the step waits in the history until it may be made.
            if (!session->beginEditing()) {
                document_.refuseEditOf(*session);
                return;
            }
            std::optional<std::pair<UUID, DOdi::PartV1_0>> restored;
            modifyUndoManager([&](DocumentUndoManager& manager) {
                restored = isUndo ? manager.undoLinkedPart(*partId, session->part())
                                  : manager.redoLinkedPart(*partId, session->part());
            });
            if (!restored) return;
            const LinkedSessions& now = document_.linkedSessions();
            const auto target = now.find(restored->first);
            if (target != now.end()) {
                const std::shared_ptr<OpenFileSession> linked = target->second;
                writeLinkedPart(*linked, std::move(restored->second));
            }
            document_.linkedPartWritten();
            break;
        }
        case Kind::document: {
            const std::shared_ptr<OpenFileSession> session = document_.primarySession();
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
                document_.moveEntries(std::move(*restored));
                transformOnly = true;
            } else {
                // A part document's session also holds its part apart from the document (what the
                // editor shows and a save writes): it comes back with it.
                const auto* part = std::get_if<DOdi::PartV1_0>(&restored->content);
                if (part != nullptr && !(session->part() == *part)) session->setPart(*part);
                document_.writeCurrentDocument(std::move(restored));
            }
            break;
        }
        case Kind::part: {
            const DOdi::PartV1_0* currentValue = document_.currentPart();
            if (currentValue == nullptr) return;
            const DOdi::PartV1_0 current = *currentValue;
            std::optional<DOdi::PartV1_0> restored;
            modifyUndoManager([&](DocumentUndoManager& manager) {
                restored = isUndo ? manager.undo(current) : manager.redo(current);
            });
            if (!restored) return;
            document_.writeCurrentPart(std::move(restored));
            break;
        }
    }
    // The window's document is dirty also when only a linked part came back.
    if (const std::shared_ptr<OpenFileSession> session = document_.primarySession()) {
        session->setHasUnsavedChanges(true);
        session->scheduleAutoSave();
    }
    if (const UndoRedoCallback callback = onUndoRedoPerformed()) callback(transformOnly);
}

bool UndoCheckpoints::restoreSnapshot(DocumentUndoManager::Snapshot snapshot) {
    bool restored = false;
    document_.writeAsOne([&] {
        restored = std::visit(
            [this](auto&& taken) -> bool {
                using Taken = std::decay_t<decltype(taken)>;
                if constexpr (std::is_same_v<Taken, DocumentUndoManager::PartSnapshot>) {
                    return document_.writeCurrentPart(taken.part->value());
                } else if constexpr (std::is_same_v<Taken, DocumentUndoManager::DocumentSnapshot>) {
                    const std::shared_ptr<OpenFileSession> session = document_.primarySession();
                    if (!session || !session->document()) return false;
                    const auto* part = std::get_if<DOdi::PartV1_0>(&taken.document->content);
                    if (part != nullptr && !(session->part() == *part)) session->setPart(*part);
                    document_.writeCurrentDocument(*taken.document);
                    return true;
                } else {
                    const LinkedSessions& sessions = document_.linkedSessions();
                    const auto found = sessions.find(taken.partId);
                    if (found == sessions.end()) return false;
                    const std::shared_ptr<OpenFileSession> linked = found->second;
                    if (!linked->beginEditing()) {
                        document_.refuseEditOf(*linked);
                        return false;
                    }
                    writeLinkedPart(*linked, taken.part->value());
                    document_.linkedPartWritten();
                    return true;
                }
            },
            std::move(snapshot));
    });
    return restored;
}

void UndoCheckpoints::writeLinkedPart(OpenFileSession& session, DOdi::PartV1_0 part) {
    session.setPart(std::move(part));
    session.setHasUnsavedChanges(true);
    session.scheduleAutoSave();
}

bool UndoCheckpoints::isTransformOnlyChange(const DOdi::DocumentV1_0& from, const DOdi::DocumentV1_0& to) {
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
