// The editor state of one document window, made of named parts that each own one job: the
// sessions of the window's document and of the files its assembly links to with the selection and
// the current values derived from them (DocumentSessions), the undo history and its checkpoints
// (UndoCheckpoints), the two scenes with the version counters that refresh them (SceneSwitching),
// the assembly's editing commands and mates (AssemblyEditing), and the window's documents coming and
// going (WindowDocuments). Callers reach a part through the accessor named as it. The hub itself is
// the only implementation of the document data source the scenes read through, and keeps the save
// state and title of the window and the commands that read several parts.
//
// One hub per window, shared by std::shared_ptr and used on the main thread only. Stored fields
// are observable (ObservableProperty): values notify only on a change, references, callbacks,
// session maps and the undo history on every write, in-place changes always; six fields run a
// change observer after every assignment, equal or not. Everything else (current values, paths,
// collections, the title) is computed on every read from those fields and the sessions' own
// observable fields, so a tracked read of it follows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SharedUIModel/EditorHub/AssemblyEditing.hpp"
#include "SharedUIModel/EditorHub/AssemblyVisibilityScope.hpp"
#include "SharedUIModel/EditorHub/DocumentOperations.hpp"
#include "SharedUIModel/EditorHub/DocumentContext.hpp"
#include "SharedUIModel/EditorHub/DocumentSessions.hpp"
#include "SharedUIModel/EditorHub/EditAction.hpp"
#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "SharedUIModel/EditorHub/LinkedSessions.hpp"
#include "SharedUIModel/EditorHub/EditorHubError.hpp"
#include "SharedUIModel/EditorHub/SceneSwitching.hpp"
#include "SharedUIModel/EditorHub/UndoCheckpoints.hpp"
#include "SharedUIModel/EditorHub/WindowDocuments.hpp"
#include "SharedUIModel/FileSessions/DocumentUndoManager.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "SharedUIModel/FileSessions/SaveStatus.hpp"
#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelCore/Concurrency/SerialWorker.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel {

class EditorHub final : public CADDocumentDataSource, public std::enable_shared_from_this<EditorHub> {
public:
    using Callback = std::function<void()>;

    // One part occurrence of the flattened assembly tree: its derived id (the leaf entry id xored
    // with every id of the component path), a copy of the part, its world placement, the
    // sub-assembly entries from the root down to the assembly holding it, and its own entry's id.
    struct CollectedPart {
        UUID id;
        DOdi::PartV1_0 part;
        DOdi::EntryTransform transform;
        std::vector<UUID> componentPath;
        UUID leafEntryId;
    };
    struct PartWithId {
        UUID id;
        DOdi::PartV1_0 part;
    };

    // A walk through the tree enters at most this many linked assemblies on its way down, and never
    // one it is already inside: a file linked into itself, or two files linking each other, would
    // otherwise send it round forever. Such an entry adds and finds nothing.
    static constexpr std::size_t maximumLinkedDepth = editorhub::maximumLinkedDepth;

    // A hub with no session, no scenes and no document, listed among the process's active view
    // models. The factory makes the scenes when the window's viewer is ready (setupScenes); without
    // one that does nothing.
    static std::shared_ptr<EditorHub> create(std::shared_ptr<EditorProcess> process,
                                                 std::shared_ptr<SceneFactory> sceneFactory = nullptr);
    ~EditorHub() override;
    EditorHub(const EditorHub&) = delete;
    EditorHub& operator=(const EditorHub&) = delete;

    // ---- The parts the hub is made of ----
    // Each owns one job of the window and says in its own header what it does; callers reach them
    // here. What stays on the hub itself is the data source the scenes read, the save state and
    // title of the window, the tree flattened into occurrences, the commands that read several parts
    // at once and the wiring between the parts.
    DocumentSessions& documentSessions() { return documentSessions_; }
    const DocumentSessions& documentSessions() const { return documentSessions_; }
    UndoCheckpoints& undoCheckpoints() { return undoCheckpoints_; }
    const UndoCheckpoints& undoCheckpoints() const { return undoCheckpoints_; }
    SceneSwitching& sceneSwitching() { return sceneSwitching_; }
    const SceneSwitching& sceneSwitching() const { return sceneSwitching_; }
    AssemblyEditing& assemblyEditing() { return assemblyEditing_; }
    const AssemblyEditing& assemblyEditing() const { return assemblyEditing_; }
    WindowDocuments& windowDocuments() { return windowDocuments_; }
    const WindowDocuments& windowDocuments() const { return windowDocuments_; }

    // ---- Stored fields ----
    bool useTextTestScene() const { return useTextTestScene_.get(); }
    void setUseTextTestScene(bool value) { useTextTestScene_.set(value); }

    // The sketch solver the scenes read; its settings never change.
    const SketchConstraintBridge& constraintBridge() const override { return constraintBridge_; }
    // The window's part evaluation: the document scene's refresh, face picking, the overlay and the
    // export read the part's B-rep and mesh from it. Shared, so that work outliving a call (refresh
    // passes, an export on its worker) keeps it.
    const std::shared_ptr<PartEvaluationService>& partEvaluations() const { return partEvaluations_; }
    // The same, as the scenes see it.
    std::shared_ptr<PartEvaluator> partEvaluator() const override { return partEvaluations_; }

    // This window's key in the callback maps of every session it subscribes to.
    const UUID& callbackKey() const { return callbackKey_; }
    // Run when another process takes over the primary session's lock. Assigning registers it with
    // the session that is primary at that moment (none: registers nothing; an empty callback
    // removes this window's entry).
    const Callback& onLockTakenOver() const { return onLockTakenOver_.get(); }
    void setOnLockTakenOver(Callback callback) { onLockTakenOver_.set(std::move(callback)); }

    // ---- The primary session's save state ----
    // False, none, `saved` without a session; writes without a session are dropped. Read with
    // tracking: a view follows the primary session's values, through a change of session too.
    bool hasUnsavedChanges() const;
    void setHasUnsavedChanges(bool value);
    // Read with tracking, as the dirty flag.
    bool isReadOnly() const;
    void setIsReadOnly(bool value);
    // Why the document opened (or turned) read-only, to tell the user: another window edits it,
    // its lock cannot be written, or the user may not write it. None while it is editable.
    std::optional<std::string> readOnlyReason() const;
    std::optional<std::string> lastSaveError() const;
    void setLastSaveError(std::optional<std::string> text);
    // What the user should hear of the window's files that is no failure (edits kept beside a
    // file another program replaced, and where): the primary session's notice, then the linked
    // files', one a line; none without any. Read with tracking.
    std::optional<std::string> fileNotice() const;
    // The user has read them: every session's notice goes.
    void dismissFileNotice();
    SaveStatus saveStatus() const;
    std::optional<std::filesystem::path> currentFileURL() const;
    // The document's name (else the current part's, else "Untitled") and the save state:
    // " - Zintrel CAD", " * - Zintrel CAD", " [Read Only] - Zintrel CAD" or
    // " [Save Error] - Zintrel CAD".
    std::string windowTitle() const;

    // ---- Current document, part and assembly ----
    // The primary session's document.
    std::optional<DOdi::DocumentV1_0> currentDocument() const override {
        return documentSessions_.currentDocument();
    }
    std::optional<DOdi::Assembly> currentAssembly() const override { return documentSessions_.currentAssembly(); }
    bool isAssemblyDocument() const override { return documentSessions_.isAssemblyDocument(); }
    // In a part document the session's part; in an assembly the part the selection lies in (inline,
    // shared by instances, or the part of a linked file), none when nothing is selected.
    std::optional<DOdi::PartV1_0> currentPart() const override { return documentSessions_.currentPart(); }
    // The selected feature when it is a sketch.
    std::optional<DOdi::Sketch> currentlyViewingSketch() const override { return documentSessions_.currentlyViewingSketch(); }

    // ---- Paths through the assembly tree ----
    // Every part of the current assembly in tree order (depth first, entries in order), with
    // derived ids, with world placements; each occurrence once, an instanced part once per instance.
    std::vector<DOdi::PartV1_0> allAssemblyParts() const;
    std::vector<PartWithId> allAssemblyPartsWithIds() const;
    std::vector<PartWithTransform> allAssemblyPartsWithTransforms() const override;
    // For every derived id, where its occurrence sits (a later occurrence with the same id wins).
    std::map<UUID, ComponentPath> assemblyComponentPathMap() const override;
    // The current part's material and every assembly part's material and world placement, by
    // derived id, read where they are (no part is copied).
    DocumentLook lookOfDocument() const;
    const ObservableProperty<std::shared_ptr<const DocumentLook>>& documentLook() const override {
        return sceneSwitching_.documentLook();
    }

    // ---- Undo checkpoints, modification, geometry cache ----
    // Snapshots what is being edited (the linked part, the part of a part document, or the whole
    // assembly document) and marks the document modified; with nothing to snapshot, nothing.
    void pushUndoCheckpoint() override { undoCheckpoints_.pushUndoCheckpoint(); }
    void pushPartUndoCheckpoint(const DOdi::PartV1_0& part) override { undoCheckpoints_.pushPartUndoCheckpoint(part); }
    void pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0& document) override {
        undoCheckpoints_.pushDocumentUndoCheckpoint(document);
    }
    // Dirty, the save error cleared, the auto-save scheduled; nothing without a primary session.
    void markModified() override;


    // ---- Data source members for the scenes ----
    void updateAssembly(const DOdi::Assembly& assembly, bool notify) override;
    void resolveLinkedEntries(DOdi::Assembly& assembly) const override;
    std::optional<DOdi::PartV1_0> resolvePartForEntry(const UUID& entryId) const override;
    // Throws EditorHubError noDocument or sketchNotFound, changing nothing.
    void updateCurrentSketch(const DOdi::Sketch& sketch) override;

    // ---- Scenes ----
    void setupScenes() { sceneSwitching_.setupScenes(weak_from_this()); }

    // ---- Assembly visibility scope ----
    // `all` outside an assembly and for the empty path; otherwise computeScope from the root.
    AssemblyVisibilityScope assemblyVisibilityScope(const PartPath& path) const;
    // The scope of the path below `assembly`, whose enclosing entries so far are `ancestorIds`: the
    // part at its end (its derived id), the sub-assembly at its end, or `all` for a path that does
    // not fit the tree (past the entries, deeper under a part, into a linked assembly not loaded).
    static AssemblyVisibilityScope computeScope(const PartPath& path, const DOdi::Assembly& assembly,
                                                const LinkedSessions& linkedSessions,
                                                const std::vector<UUID>& ancestorIds);
    // Shows in the scene what the path's scope says.
    void applyAssemblyVisibilityScope(const PartPath& path, DocumentSceneControl& scene) const;

    // ---- Edit and View commands ----
    // Whether the command can run now: the sketch commands while a sketch is viewed (copy, cut and
    // delete with a selection, paste with something to paste), the camera commands once a scene
    // exists, wireframe with the document scene.
    bool canPerformEditAction(const EditAction& action) const;
    // Runs the command in the scene it belongs to; nothing when it cannot run now (asked again
    // here, since what the clipboard holds is not observed).
    void performEditAction(const EditAction& action);
    // A typed constraint value in the units constraint values are stored in: a length suffix
    // converted to the unit system's length unit (given, else the current part's, else
    // millimetres), an angle suffix to degrees, a bare number as it is; nothing when the text is
    // no finite number.
    std::optional<double> constraintValueResult(std::string_view input,
                                                std::optional<DOdi::UnitSystem> unitSystem = std::nullopt) const;

    // What every window of the process shares: the file registry, the live windows, the restore
    // list.
    EditorProcess& process() const { return *process_; }
    // "zpart", "zassembly", "zdrawing", "zintrel".
    static const std::set<std::string>& supportedExtensions();

private:
    EditorHub(std::shared_ptr<EditorProcess> process, std::shared_ptr<SceneFactory> sceneFactory);
    friend struct EditorHubTestAccess;

    // The tree flattened, on one assembly value and the hub's linked sessions.
    std::vector<DOdi::PartV1_0> collectParts(const DOdi::Assembly& assembly) const;
    std::vector<CollectedPart> collectPartsWithIds(const DOdi::Assembly& assembly,
                                                   const DOdi::EntryTransform& parentTransform,
                                                   const std::vector<UUID>& ancestorPath) const;

    // updateAssembly taking the assembly it stores (a command's working copy is moved, not copied).
    void storeAssembly(DOdi::Assembly assembly, bool notify);
    // Stores in the primary session a document the scenes show already (a shown write).
    void storeShownDocument(DOdi::DocumentV1_0 document);

    // What the lock callback's change observer does.
    void onLockTakenOverAssigned();
    // Open while the hub writes: the document scene refreshes at most once, when the outermost
    // batch ends.
    using DocumentRefreshBatch = SceneSwitching::DocumentRefreshBatch;

    // What every window of the application shares; the hub is listed there while it lives.
    const std::shared_ptr<EditorProcess> process_;
    const SketchConstraintBridge constraintBridge_;
    // Its publications reach the main thread through the executor every session runs on.
    const std::shared_ptr<PartEvaluationService> partEvaluations_ = std::make_shared<PartEvaluationService>(
        PartEvaluationService::Settings{{}, PartEvaluationService::defaultCheckpointRecordBudget,
                                        process_->fileRegistry().services().main, nullptr});
    const UUID callbackKey_ = UUID::random();

    ObservableProperty<bool> useTextTestScene_{false};
    ObservableProperty<Callback> onLockTakenOver_{nullptr, NotifyPolicy::onEveryWrite};

    // ---- The sections and what each reaches of the rest ----
    template <class Interface>
    class SessionReadsOfHub;
    class EditedDocumentOfHub;
    class ShownDocumentOfHub;
    class EditedAssemblyOfHub;
    class WindowOfHub;
    const std::unique_ptr<EditedDocumentOfHub> editedDocument_;
    const std::unique_ptr<ShownDocumentOfHub> shownDocument_;
    const std::unique_ptr<EditedAssemblyOfHub> editedAssembly_;
    const std::unique_ptr<WindowOfHub> window_;
    // Made first and let go last: the other sections reach the sessions through the hub until they
    // are gone.
    DocumentSessions documentSessions_;
    UndoCheckpoints undoCheckpoints_;
    SceneSwitching sceneSwitching_;
    WindowDocuments windowDocuments_;
    AssemblyEditing assemblyEditing_;
};

}  // namespace zintrel
