// The undo history of one document window: two stacks of whole-value snapshots of the document
// model. Snapshots are immutable values held by shared pointer: copying the manager copies no
// document, parts keep their cached B-rep and mesh shared, and a part checkpoint identical to the
// one on top of the stack (the same features and the same cached geometry) shares its storage, so
// repeated checkpoints of an unchanged part cost a pointer each. Nothing is trimmed: snapshots leave
// the stacks only by undo, redo, clear and the take-back of the newest checkpoint by its pusher.
//
// Every entry of the undo stack carries a serial number of its own, never given twice by one
// history (copies of a manager go on counting from where the original was): a panel that pushed a
// checkpoint may later take exactly that one back while nothing newer lies on top of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Document/Document.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

// Names one checkpoint of a history, for the one who pushed it.
struct UndoCheckpointToken {
    std::uint64_t serial = 0;
    bool operator==(const UndoCheckpointToken&) const = default;
};

class DocumentUndoManager {
public:
    // The part being edited (of the window's own document or inside its assembly).
    struct PartSnapshot {
        std::shared_ptr<const DOdi::PartV1_0> part;
    };
    // The whole document of the window (assembly edits).
    struct DocumentSnapshot {
        std::shared_ptr<const DOdi::DocumentV1_0> document;
    };
    // The part of a linked file, under the id of its session in the window.
    struct LinkedPartSnapshot {
        UUID partId;
        std::shared_ptr<const DOdi::PartV1_0> part;
    };
    using Snapshot = std::variant<PartSnapshot, DocumentSnapshot, LinkedPartSnapshot>;
    enum class SnapshotKind { part, document, linkedPart };

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    // The most recent last.
    const std::vector<Snapshot>& undoStack() const { return undoStack_; }
    const std::vector<Snapshot>& redoStack() const { return redoStack_; }

    // Each push appends a checkpoint and empties the redo stack.
    void pushCheckpoint(DOdi::PartV1_0 part);
    void pushDocumentCheckpoint(DOdi::DocumentV1_0 document);
    void pushLinkedPartCheckpoint(const UUID& partId, DOdi::PartV1_0 part);

    std::optional<SnapshotKind> topUndoKind() const { return kindOfLast(undoStack_); }
    std::optional<SnapshotKind> topRedoKind() const { return kindOfLast(redoStack_); }
    // The part id of the top snapshot when it is a linked part's; nothing otherwise, whatever lies
    // deeper.
    std::optional<UUID> topUndoLinkedPartId() const { return linkedPartIdOfLast(undoStack_); }
    std::optional<UUID> topRedoLinkedPartId() const { return linkedPartIdOfLast(redoStack_); }

    // Undo of one kind, given the value on screen now: takes the top snapshot, files `current` on
    // the redo stack under the same kind, and returns the taken snapshot's value. Nothing, and no
    // stack changes, when the undo stack is empty or its top is of another kind (the caller picks
    // the variant by topUndoKind). Redo is the same with the stacks exchanged.
    std::optional<DOdi::PartV1_0> undo(DOdi::PartV1_0 current);
    std::optional<DOdi::DocumentV1_0> undoDocument(DOdi::DocumentV1_0 current);
    // Returns the stored part id, which may differ from `currentPartId`; the pushed redo snapshot
    // carries `currentPartId`.
    std::optional<std::pair<UUID, DOdi::PartV1_0>> undoLinkedPart(const UUID& currentPartId, DOdi::PartV1_0 current);
    std::optional<DOdi::PartV1_0> redo(DOdi::PartV1_0 current);
    std::optional<DOdi::DocumentV1_0> redoDocument(DOdi::DocumentV1_0 current);
    std::optional<std::pair<UUID, DOdi::PartV1_0>> redoLinkedPart(const UUID& currentPartId, DOdi::PartV1_0 current);

    void clear();

    // The token of the newest checkpoint; none with an empty undo stack. An entry that redo puts
    // back counts as a new checkpoint.
    std::optional<UndoCheckpointToken> topUndoToken() const;
    // The newest checkpoint, removed from the undo stack, when it is the one the token names;
    // nothing otherwise. The redo stack stays as it is.
    std::optional<Snapshot> takeTopUndo(UndoCheckpointToken token);

    static SnapshotKind kindOf(const Snapshot& snapshot) { return static_cast<SnapshotKind>(snapshot.index()); }

private:
    // The stored part for `part`: the top snapshot's when identical, else a new one.
    std::shared_ptr<const DOdi::PartV1_0> shared(DOdi::PartV1_0 part) const;
    static std::optional<SnapshotKind> kindOfLast(const std::vector<Snapshot>& stack);
    static std::optional<UUID> linkedPartIdOfLast(const std::vector<Snapshot>& stack);

    // Files the snapshot on the undo stack under a new serial.
    void pushUndo(Snapshot snapshot);
    template <class Result>
    Result afterUndo(Result result);
    template <class Result>
    Result afterRedo(Result result);

    std::vector<Snapshot> undoStack_;
    // The serial of each entry of undoStack_, at the same position.
    std::vector<std::uint64_t> undoSerials_;
    std::uint64_t nextSerial_ = 1;
    std::vector<Snapshot> redoStack_;
};

}  // namespace zintrel
