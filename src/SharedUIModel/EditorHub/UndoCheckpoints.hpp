// The undo section of a window's hub: the undo history, the checkpoints taken of what the window
// edits (and those a panel may take back), and the Undo and Redo steps, which put the top snapshot
// back where its state lives now (the current part, the primary session's whole document, or a
// linked file's session) and move the state it replaces onto the other stack.
//
// It owns the history and the callback run after every step; the document it snapshots and writes
// back is reached through `EditedDocument`, which the hub hands it when it is made.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "SharedUIModel/EditorHub/SessionReads.hpp"
#include "SharedUIModel/FileSessions/DocumentUndoManager.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {

class UndoCheckpoints {
public:
    // True when the undo or redo step only moved assembly entries.
    using UndoRedoCallback = std::function<void(bool transformOnly)>;
    // What a checkpoint snapshots: what is being edited, as pushUndoCheckpoint chooses it, or the
    // primary document whole, as the mate commands take it.
    enum class CheckpointScope { editedContext, wholeDocument };

    // Where the snapshots come from and go back to, and what follows a write.
    class EditedDocument : public SessionReads {
    public:
        // The part id of the linked file the selected part lives in, reached through inline
        // sub-assemblies; its checkpoints snapshot that part alone.
        virtual std::optional<UUID> editedLinkedPartId() const = 0;
        // The hub's writes of the current part and document (documentVersion).
        virtual bool writeCurrentPart(std::optional<DOdi::PartV1_0> part) = 0;
        virtual void writeCurrentDocument(std::optional<DOdi::DocumentV1_0> document) = 0;
        // A linked file's part was written: documentVersion as for a write.
        virtual void linkedPartWritten() = 0;
        // Shows why the linked file's part cannot be edited now.
        virtual void refuseEditOf(const OpenFileSession& session) = 0;
        // Dirty, the save error cleared, the auto-save scheduled.
        virtual void markModified() = 0;
        // Runs `write` as one write of the hub: the document scene refreshes at most once, at its end.
        virtual void writeAsOne(const std::function<void()>& write) = 0;
        // Stores a document that differs from the primary session's only in the placements of
        // assembly entries: nothing is rebuilt and no version moves; the document scene moves them.
        virtual void moveEntries(DOdi::DocumentV1_0 document) = 0;

    protected:
        ~EditedDocument() = default;
    };

    explicit UndoCheckpoints(EditedDocument& document) : document_(document) {}
    UndoCheckpoints(const UndoCheckpoints&) = delete;
    UndoCheckpoints& operator=(const UndoCheckpoints&) = delete;

    const DocumentUndoManager& undoManager() const { return undoManager_.get(); }
    void setUndoManager(DocumentUndoManager manager) { undoManager_.set(std::move(manager)); }
    template <class Change>
    void modifyUndoManager(Change&& change) {
        undoManager_.modify(std::forward<Change>(change));
    }
    // Called at the end of every undo and redo.
    const UndoRedoCallback& onUndoRedoPerformed() const { return onUndoRedoPerformed_.get(); }
    void setOnUndoRedoPerformed(UndoRedoCallback callback) { onUndoRedoPerformed_.set(std::move(callback)); }

    // Snapshots what is being edited (the linked part, the part of a part document, or the whole
    // assembly document) and marks the document modified; with nothing to snapshot, nothing.
    void pushUndoCheckpoint();
    void pushPartUndoCheckpoint(const DOdi::PartV1_0& part);
    void pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0& document);
    // The undo step of an edit of the document itself (its mates, its entries, its name): always
    // the whole document, also while a part is being edited, whose snapshot would not hold the
    // edit. Marks the document modified.
    void pushWholeDocumentUndoCheckpoint(const DOdi::DocumentV1_0& document);

    // Pushes a checkpoint (marking the document modified) and gives the token that names it; none,
    // and nothing pushed, when there is nothing to snapshot.
    std::optional<UndoCheckpointToken> pushRevertibleUndoCheckpoint(
        CheckpointScope scope = CheckpointScope::editedContext);
    // Whether the checkpoint is still the newest of the history.
    bool isNewestUndoCheckpoint(UndoCheckpointToken token) const;
    // While the checkpoint is the newest: its snapshot goes back to where it lives, it leaves the
    // history and the redo steps stay; the document stays marked modified. Whether it did.
    bool revertUndoCheckpoint(UndoCheckpointToken token);

    // The most recent step of the history, back into wherever it lives now; nothing when there is
    // none or its place is gone. A step that only moved assembly entries moves them in the scene
    // without a rebuild.
    void undo() { step(true); }
    void redo() { step(false); }
    // Whether two documents differ at most in the placement of assembly entries: both assemblies
    // with the same entries (ids and kinds, in order), mates, shared parts and metadata.
    static bool isTransformOnlyChange(const DOdi::DocumentV1_0& from, const DOdi::DocumentV1_0& to);

private:
    // One undo or redo step.
    void step(bool isUndo);
    void stepInWrite(bool isUndo);
    // Puts a snapshot taken from the history back where it lives; whether its place was there.
    bool restoreSnapshot(DocumentUndoManager::Snapshot snapshot);
    // A linked file's session takes back its part: dirty, its auto-save scheduled.
    void writeLinkedPart(OpenFileSession& session, DOdi::PartV1_0 part);

    EditedDocument& document_;
    ObservableProperty<UndoRedoCallback> onUndoRedoPerformed_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<DocumentUndoManager> undoManager_{{}, NotifyPolicy::onEveryWrite};
};

}  // namespace zintrel
