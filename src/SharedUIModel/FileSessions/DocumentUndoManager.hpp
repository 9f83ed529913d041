// The undo history of one document window: two stacks of whole-value snapshots of the document
// model. Snapshots are immutable values held by shared pointer: copying the manager copies no
// document. A part is kept feature by feature, each feature and each cached profile shared with the
// snapshot next to it when it is equal, so that a step that changed one feature of fifty stores
// one; a part checkpoint identical to the one on top of the stack (the same features and the same
// cached geometry) shares all of its storage, so repeated checkpoints of an unchanged part cost a
// pointer each.
//
// The history is bounded. The undo stack keeps the newest maximumUndoSteps steps, the oldest going
// first. Cached geometry (B-rep and mesh, with the feature hash they were made for) stays only in
// the stepsKeepingGeometry snapshots nearest the top of each stack: undoing that far shows the part
// at once, a deeper step evaluates it again. Snapshots leave the stacks otherwise only by undo,
// redo, clear and the take-back of the newest checkpoint by its pusher.
//
// Every entry of the undo stack carries a serial number of its own, never given twice by one
// history (copies of a manager go on counting from where the original was): a panel that pushed a
// checkpoint may later take exactly that one back while nothing newer lies on top of it.
#pragma once

#include <cstddef>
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

// A part as the history keeps it: its features and cached profiles each held on their own, shared
// with other stored parts where equal.
class StoredPart {
public:
    // Stores `part`, sharing every feature and cached profile equal to one of `neighbour` (none:
    // nothing is shared).
    StoredPart(const DOdi::PartV1_0& part, const StoredPart* neighbour);

    // The part as it was pushed.
    DOdi::PartV1_0 value() const;
    const UUID& id() const { return id_; }
    const std::string& name() const { return name_; }
    bool hasGeometry() const { return brep_ != nullptr || mesh_ != nullptr; }
    // The same part without cached geometry (and its feature hash); everything else shared.
    std::shared_ptr<const StoredPart> withoutGeometry() const;
    // Whether the part stored here is `part` exactly, cached geometry by identity included.
    bool holds(const DOdi::PartV1_0& part) const;
    // Whether both hold their features and profiles in the very same storage.
    bool sharesStorageWith(const StoredPart& other) const;
    // Whether both store the same part but for its cached geometry, in the same storage.
    bool sameButForGeometry(const StoredPart& other) const;

private:
    using Profile = DOdi::DocCache::CachedFeatureProfile;

    UUID id_;
    std::string name_;
    std::vector<std::shared_ptr<const DOdi::Feature>> features_;
    std::vector<std::pair<UUID, std::shared_ptr<const Profile>>> profiles_;
    std::shared_ptr<const BRepSnapshot> brep_;
    std::shared_ptr<const Mesh> mesh_;
    std::optional<Bytes> featureHash_;
    DOdi::UnitSystem unitSystem_ = DOdi::UnitSystem::mmgs;
    DOdi::PartProperties properties_;
};

class DocumentUndoManager {
public:
    // How many steps the undo stack keeps; how many snapshots at the top of each stack keep the
    // part's cached geometry.
    static constexpr std::size_t maximumUndoSteps = 1000;
    static constexpr std::size_t stepsKeepingGeometry = 4;

    // The part being edited (of the window's own document or inside its assembly).
    struct PartSnapshot {
        std::shared_ptr<const StoredPart> part;
    };
    // The whole document of the window (assembly edits).
    struct DocumentSnapshot {
        std::shared_ptr<const DOdi::DocumentV1_0> document;
        // Its parts' cached geometry was dropped (it lies deep in the stack).
        bool geometryDropped = false;
    };
    // The part of a linked file, under the id of its session in the window.
    struct LinkedPartSnapshot {
        UUID partId;
        std::shared_ptr<const StoredPart> part;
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
    // The stored part for `part`: `neighbour` itself when identical, else a new one sharing what
    // it can with it.
    static std::shared_ptr<const StoredPart> store(const DOdi::PartV1_0& part, const std::shared_ptr<const StoredPart>& neighbour);
    // The part a snapshot holds, when it holds one; that of the stack's top snapshot.
    static std::shared_ptr<const StoredPart> partOf(const Snapshot& snapshot);
    static std::shared_ptr<const StoredPart> topPart(const std::vector<Snapshot>& stack);
    // Keeps the bounds: the oldest undo steps beyond maximumUndoSteps go, and snapshots deeper than
    // stepsKeepingGeometry in either stack lose their cached geometry.
    void trim();
    static void dropGeometryBelowTop(std::vector<Snapshot>& stack);
    template <class Case>
    std::optional<Case> exchange(std::vector<Snapshot>& from, std::vector<Snapshot>& to, Case filed);
    std::optional<DOdi::PartV1_0> exchangePart(std::vector<Snapshot>& from, std::vector<Snapshot>& to,
                                               DOdi::PartV1_0 current);
    std::optional<DOdi::DocumentV1_0> exchangeDocument(std::vector<Snapshot>& from, std::vector<Snapshot>& to,
                                                       DOdi::DocumentV1_0 current);
    std::optional<std::pair<UUID, DOdi::PartV1_0>> exchangeLinked(std::vector<Snapshot>& from,
                                                                   std::vector<Snapshot>& to,
                                                                   const UUID& currentPartId, DOdi::PartV1_0 current);
    static std::optional<SnapshotKind> kindOfLast(const std::vector<Snapshot>& stack);
    static std::optional<UUID> linkedPartIdOfLast(const std::vector<Snapshot>& stack);

    // Files the snapshot on the undo stack under a new serial, empties the redo stack and trims.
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
