// The editor state of one document window: the open file session of the window's document and the
// sessions of the files its assembly links to, the current document, part and assembly derived
// from them, the selection, the undo history, the version counters whose changes refresh the
// scenes, the two scenes themselves and the callbacks through which the window's views hear of
// changes. The only implementation of the document data source the scenes read through.
//
// One hub per window, shared by std::shared_ptr and used on the main thread only. Its stored fields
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
    // The removable constraints, the removable fillets and chamfers, and the view position.
    using SketchContextMenuCallback = SceneSwitching::SketchContextMenuCallback;
    // A dimensional constraint's index, current value, kind, whether it flips, and the view position.
    using ConstraintValueInputCallback = SceneSwitching::ConstraintValueInputCallback;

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
    // The session of the window's own document. Assigning one hands it the scene's camera, applies a
    // waiting camera and refreshes the document scene (or asks for a refresh once the scenes exist);
    // its later writes are followed, each rebuilding the document scene.
    const std::shared_ptr<OpenFileSession>& primarySession() const { return documentSessions_.primarySession(); }
    void setPrimarySession(std::shared_ptr<OpenFileSession> session) {
        documentSessions_.setPrimarySession(std::move(session));
    }

    const LinkedSessions& linkedSessions() const { return documentSessions_.linkedSessions(); }
    void setLinkedSessions(LinkedSessions sessions) { documentSessions_.setLinkedSessions(std::move(sessions)); }
    template <class Change>
    void modifyLinkedSessions(Change&& change) {
        documentSessions_.modifyLinkedSessions(std::forward<Change>(change));
    }

    // Counters whose changes refresh the scenes: assembly content (invalidateScene), the document
    // (every current-value write, undo, redo, invalidateScene) and mates (only moves the parts).
    // Only the hub moves them. Observable: whatever keeps something made from the document (the
    // assistant's printed part) follows documentVersion, told after each write of the document.
    std::int64_t assemblyContentVersion() const { return sceneSwitching_.assemblyContentVersion(); }
    std::int64_t documentVersion() const { return sceneSwitching_.documentVersion(); }
    std::int64_t mateVersion() const { return sceneSwitching_.mateVersion(); }

    // The selected item of the feature tree: a feature id (plain, or namespaced through linked
    // sub-assemblies and part instances), an entry id or a part id. Every assignment, equal or not,
    // chooses the active scene again (switchScene).
    const std::optional<UUID>& selectedFeatureID() const { return documentSessions_.selectedFeatureID(); }
    void setSelectedFeatureID(std::optional<UUID> id) { documentSessions_.setSelectedFeatureID(std::move(id)); }
    // The feature just created, for the feature tree to reveal.
    const std::optional<UUID>& newlyCreatedFeatureID() const { return documentSessions_.newlyCreatedFeatureID(); }
    void setNewlyCreatedFeatureID(std::optional<UUID> id) { documentSessions_.setNewlyCreatedFeatureID(std::move(id)); }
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

    // Absent until setupScenes.
    const std::shared_ptr<DocumentSceneControl>& documentScene() const { return sceneSwitching_.documentScene(); }
    void setDocumentScene(std::shared_ptr<DocumentSceneControl> scene) { sceneSwitching_.setDocumentScene(std::move(scene)); }
    const std::shared_ptr<SketchSceneControl>& sketchScene() const { return sceneSwitching_.sketchScene(); }
    void setSketchScene(std::shared_ptr<SketchSceneControl> scene) { sceneSwitching_.setSketchScene(std::move(scene)); }
    // Why the window's last edit was not made: the part lives in a linked file that another live
    // process is editing. The window shows it and clears it.
    const std::optional<std::string>& lastEditRefusal() const { return documentSessions_.lastEditRefusal(); }
    void setLastEditRefusal(std::optional<std::string> text) { documentSessions_.setLastEditRefusal(std::move(text)); }
    // The refusal an edit of the part being edited would meet now (its linked file is held by
    // another live process); none when it can be edited here.
    std::optional<std::string> editedLinkedFileRefusal() const { return documentSessions_.editedLinkedFileRefusal(); }

    // A document scene rebuild is running: the scene's observable value, read with tracking.
    bool isSceneProcessing() const { return sceneSwitching_.isSceneProcessing(); }
    // The description of the last error a scene reported; the window takes it and clears it.
    const std::optional<std::string>& lastSceneError() const { return sceneSwitching_.lastSceneError(); }
    void setLastSceneError(std::optional<std::string> text) { sceneSwitching_.setLastSceneError(std::move(text)); }

    // The sketch tool of this window, kept equal to the sketch scene's.
    const SketchEditorMode& currentEditorMode() const { return sceneSwitching_.currentEditorMode(); }
    void setCurrentEditorMode(SketchEditorMode mode) { sceneSwitching_.setCurrentEditorMode(std::move(mode)); }
    // The sketch editor has at least one selected point or segment.
    bool hasSketchSelection() const { return sceneSwitching_.hasSketchSelection(); }
    void setHasSketchSelection(bool value) { sceneSwitching_.setHasSketchSelection(value); }
    // Bumped (wrapping) on every selection change the sketch scene reports.
    std::uint64_t selectionVersion() const { return sceneSwitching_.selectionVersion(); }

    // The scene the last switch made active, which the window's viewer shows: an observable value
    // its followers are told of at every switch (a sketch viewed after another included), on the
    // main thread. None before the first switch: the viewer shows the document scene from the
    // moment the scenes are made.
    const std::shared_ptr<SceneControl>& activeScene() const { return sceneSwitching_.activeScene(); }
    // Opens the sketch context menu.
    const SketchContextMenuCallback& onShowSketchContextMenu() const { return sceneSwitching_.onShowSketchContextMenu(); }
    void setOnShowSketchContextMenu(SketchContextMenuCallback callback) {
        sceneSwitching_.setOnShowSketchContextMenu(std::move(callback));
    }
    // Opens the value field of a dimensional constraint.
    const ConstraintValueInputCallback& onRequestConstraintValueInput() const {
        return sceneSwitching_.onRequestConstraintValueInput();
    }
    void setOnRequestConstraintValueInput(ConstraintValueInputCallback callback) {
        sceneSwitching_.setOnRequestConstraintValueInput(std::move(callback));
    }
    // This window's key in the callback maps of every session it subscribes to.
    const UUID& callbackKey() const { return callbackKey_; }
    // Run when another process takes over the primary session's lock. Assigning registers it with
    // the session that is primary at that moment (none: registers nothing; an empty callback
    // removes this window's entry).
    const Callback& onLockTakenOver() const { return onLockTakenOver_.get(); }
    void setOnLockTakenOver(Callback callback) { onLockTakenOver_.set(std::move(callback)); }

    // Relative paths of linked files that were not found when the document was opened.
    const std::vector<std::string>& unresolvedReferences() const { return windowDocuments_.unresolvedReferences(); }
    void setUnresolvedReferences(std::vector<std::string> paths) {
        windowDocuments_.setUnresolvedReferences(std::move(paths));
    }
    template <class Change>
    void modifyUnresolvedReferences(Change&& change) {
        windowDocuments_.modifyUnresolvedReferences(std::forward<Change>(change));
    }
    // Linked files whose part id differs from the id their link expects.
    const std::vector<FileIOActor::PartIDMismatchWarning>& partIdMismatchWarnings() const {
        return windowDocuments_.partIdMismatchWarnings();
    }
    void setPartIdMismatchWarnings(std::vector<FileIOActor::PartIDMismatchWarning> warnings) {
        windowDocuments_.setPartIdMismatchWarnings(std::move(warnings));
    }
    template <class Change>
    void modifyPartIdMismatchWarnings(Change&& change) {
        windowDocuments_.modifyPartIdMismatchWarnings(std::forward<Change>(change));
    }

    // ---- The primary session's save state ----
    // False, none, `saved` without a session; writes without a session are dropped. Read with
    // tracking: a view follows the primary session's values, through a change of session too.
    bool hasUnsavedChanges() const;
    void setHasUnsavedChanges(bool value);
    // Read with tracking, as the dirty flag.
    bool isReadOnly() const;
    void setIsReadOnly(bool value);
    std::optional<std::string> lastSaveError() const;
    void setLastSaveError(std::optional<std::string> text);
    SaveStatus saveStatus() const;
    std::optional<std::filesystem::path> currentFileURL() const;
    // The document's name (else the current part's, else "Untitled") and the save state:
    // " - Zintrel CAD", " * - Zintrel CAD", " [Read Only] - Zintrel CAD" or
    // " [Save Error] - Zintrel CAD".
    std::string windowTitle() const;

    // ---- Current document, part and assembly ----
    // The primary session's document.
    std::optional<DOdi::DocumentV1_0> currentDocument() const override { return documentSessions_.currentDocument(); }
    // Stores the document into the primary session (when there is one) and bumps documentVersion.
    void setCurrentDocument(std::optional<DOdi::DocumentV1_0> document) {
        documentSessions_.setCurrentDocument(std::move(document));
    }
    // Lets `change` edit a copy of the current document and writes it back as above; nothing
    // without a document.
    template <class Change>
    void modifyCurrentDocument(Change&& change) {
        std::optional<DOdi::DocumentV1_0> document = currentDocument();
        if (!document) return;
        std::forward<Change>(change)(*document);
        setCurrentDocument(std::move(document));
    }
    std::optional<DOdi::Assembly> currentAssembly() const override { return documentSessions_.currentAssembly(); }
    bool isAssemblyDocument() const override { return documentSessions_.isAssemblyDocument(); }
    // In a part document the session's part; in an assembly the part the selection lies in (inline,
    // shared by instances, or the part of a linked file), none when nothing is selected.
    std::optional<DOdi::PartV1_0> currentPart() const override { return documentSessions_.currentPart(); }
    // Writes the part where currentPart reads it from: the session's part (and the part inside its
    // document), the inline or shared part inside the assembly, or the linked file's session (made
    // dirty, its auto-save scheduled). Then bumps documentVersion, except in an assembly with no part selected, where nothing at all happens. Whether the part
    // landed anywhere: false for none, without a session, with nothing selected, and for a linked
    // file whose session is missing. The document scene is refreshed once when the write is done,
    // however many of its steps ask for it (the session's part, its document, documentVersion).
    bool setCurrentPart(std::optional<DOdi::PartV1_0> part) { return documentSessions_.setCurrentPart(std::move(part)); }
    // Lets `change` edit a copy of the current part and writes it back as above; false, doing
    // nothing, without a current part.
    template <class Change>
    bool modifyCurrentPart(Change&& change) {
        std::optional<DOdi::PartV1_0> part = currentPart();
        if (!part) return false;
        std::forward<Change>(change)(*part);
        return setCurrentPart(std::move(part));
    }
    // The feature of the current part with the selected id, plain or namespaced.
    std::optional<DOdi::Feature> selectedFeature() const { return documentSessions_.selectedFeature(); }
    // The selected feature when it is a sketch.
    std::optional<DOdi::Sketch> currentlyViewingSketch() const override { return documentSessions_.currentlyViewingSketch(); }

    // ---- Paths through the assembly tree ----
    DocumentContext documentContext() const { return documentSessions_.documentContext(); }
    // The path of the part holding the selected id; empty outside an assembly or when nothing matches.
    PartPath selectedPartPath() const { return documentSessions_.selectedPartPath(); }
    // Every part of the current assembly in tree order (depth first, entries in order), with
    // derived ids, with world placements; each occurrence once, an instanced part once per instance.
    std::vector<DOdi::PartV1_0> allAssemblyParts() const;
    std::vector<PartWithId> allAssemblyPartsWithIds() const;
    std::vector<PartWithTransform> allAssemblyPartsWithTransforms() const override;
    // For every derived id, where its occurrence sits (a later occurrence with the same id wins).
    std::map<UUID, ComponentPath> assemblyComponentPathMap() const override;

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

    // Writes the geometry and its hash into the primary session's part cache, one change each
    // (the document scene refreshed once for the three), and logs the result; without a session it
    // only logs.
    void updateGeometryCache(std::shared_ptr<const BRepSnapshot> brep, std::shared_ptr<const Mesh> mesh,
                             const std::optional<DOdi::FeatureHash>& featureHash) override;

    // ---- Data source members for the scenes ----
    void updateAssembly(const DOdi::Assembly& assembly, bool notify) override;
    void resolveLinkedEntries(DOdi::Assembly& assembly) const override;
    std::optional<DOdi::PartV1_0> resolvePartForEntry(const UUID& entryId) const override;
    // Throws EditorHubError noDocument or sketchNotFound, changing nothing.
    void updateCurrentSketch(const DOdi::Sketch& sketch) override;

    // ---- Scenes ----
    void setupScenes() { sceneSwitching_.setupScenes(weak_from_this()); }
    void wireSessionSceneCallbacks() { sceneSwitching_.wireSessionSceneCallbacks(); }
    void switchScene() { sceneSwitching_.switchScene(); }
    void invalidateScene() { sceneSwitching_.invalidateScene(); }
    // Passes the tool to the sketch scene (when there is one), then makes it the window's.
    void setEditorMode(const SketchEditorMode& mode) { sceneSwitching_.setEditorMode(mode); }
    void toggleWireframe() { sceneSwitching_.toggleWireframe(); }
    void toggleUVPreview() { sceneSwitching_.toggleUVPreview(); }
    bool faceSelectionActive() const { return sceneSwitching_.faceSelectionActive(); }
    void startFaceSelection(std::function<void(const DOdi::SketchPlane& plane)> onFacePicked = nullptr) {
        sceneSwitching_.startFaceSelection(std::move(onFacePicked));
    }
    void stopFaceSelection() { sceneSwitching_.stopFaceSelection(); }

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

    // ---- The window's document: new, open, save, close ----
    // Replaces the window's document by a new unsaved one: a part named "Part 1" (filed among the
    // registry's never-saved sessions), or an assembly named "Assembly 1" (a session of the
    // window's own); a drawing is not offered and starts as a part. The previous sessions are
    // closed, the undo history emptied, nothing selected.
    void newDocument(DocumentType type) { windowDocuments_.newDocument(type); }
    // Opens the file in this window. The document is read first, and the window changes only once
    // it is in hand: on any failure (the file actor's error, FileRegistryError from the registry,
    // EditorHubError unsupportedDocumentType for a drawing) the window keeps its document, its
    // linked sessions and its undo history. A part is opened through the file registry; an
    // assembly gets its absolute links made relative and its mates moved to the sub-assemblies
    // they belong to (then it is dirty and auto-saves, unless read-only), its lock checked, and one
    // linked session per linked file, loaded one by one after this completes. A load overtaken by
    // a later new, load or close of this window gives back what it opened and completes without
    // changing anything. Completes on the main thread.
    void loadDocument(const std::filesystem::path& url, VoidCompletion done) {
        windowDocuments_.loadDocument(url, std::move(done));
    }
    // Saves the primary session to `url` (EditorHubError noDocument without one), files it in
    // the registry under that path when it is new there, then writes every dirty linked session
    // with a path to its own file, in key order; the first error ends the save and is reported.
    void saveDocument(const std::filesystem::path& url, VoidCompletion done) {
        windowDocuments_.saveDocument(url, std::move(done));
    }
    // Lets go of the window's files (its callbacks removed first) and rewrites the restore list,
    // unless the application is quitting. The undo history stays.
    void closeSession() { windowDocuments_.closeSession(); }

    // ---- Linked files ----
    // The file behind an external part entry of the current assembly (by entry id or part id, also
    // inside inline sub-assemblies), resolved against the primary file's folder; none without a
    // saved primary file or a current assembly. Existence is not tested.
    std::optional<std::filesystem::path> linkedFileURL(const UUID& id) const { return documentSessions_.linkedFileURL(id); }
    static std::optional<std::filesystem::path> findLinkedURL(const DOdi::Assembly& assembly, const UUID& id,
                                                              const std::filesystem::path& baseDir) {
        return DocumentSessions::findLinkedURL(assembly, id, baseDir);
    }
    // The save state of the linked session under the part id; saved when there is none.
    SaveStatus saveStatus(const UUID& linkedPartId) const { return documentSessions_.saveStatus(linkedPartId); }

    // ---- Restore list, window locks, auto-save recovery ----
    // (The list itself is written and read by the process's EditorProcess.)
    // "<data home>/Zintrel/restore-state.json".
    static std::filesystem::path stateRestoreFileURL() { return WindowDocuments::stateRestoreFileURL(); }
    // A read-only primary session takes a free or stale lock and becomes editable; then it is filed
    // in the registry under its path. Whether it did.
    bool tryAcquireLock() { return windowDocuments_.tryAcquireLock(); }
    // Takes the primary session's lock whoever holds it and files the session in the registry;
    // throws the lock write's error, changing nothing then.
    void forceOverrideLock() { windowDocuments_.forceOverrideLock(); }
    // The auto-saves of never-saved parts: "zpart" files directly in the auto-save folder, hidden
    // ones skipped; none when the folder cannot be listed.
    static std::vector<std::filesystem::path> checkForRecoverableFiles() {
        return WindowDocuments::checkForRecoverableFiles();
    }
    // Opens an auto-save as a never-saved document with unsaved changes (a part, or an assembly
    // never saved), replacing the window's document (closed, undo history emptied) once the file
    // has been read. The session takes the file as its own auto-save: it goes on writing there, and
    // the file goes when the document is saved to a path or closed. The file actor's error,
    // EditorHubError unsupportedDocumentType for a drawing, or FileLockError
    // FileLockedByAnotherProcess when a running program holds the file changes nothing.
    void recoverAutoSave(const std::filesystem::path& url, VoidCompletion done) {
        windowDocuments_.recoverAutoSave(url, std::move(done));
    }
    // Removes every "zpart" file of the auto-save folder; failures are ignored.
    static void clearAutoSaveDirectory() { WindowDocuments::clearAutoSaveDirectory(); }
    static std::filesystem::path autoSaveDirectory() { return WindowDocuments::autoSaveDirectory(); }

    // ---- Mates ----
    // Stores a new mate in the deepest inline assembly holding both referenced parts (its paths
    // shortened by what they share) as one undo step, solves every level and bumps mateVersion;
    // logs "[addMate] kind=… refA.entry=… refB.entry=… commonPrefix=…". Refused with an
    // "[addMate] FAIL" line, nothing changed and no undo step, without a current assembly or when
    // the shared path does not run through inline sub-assemblies (both parts inside one linked
    // sub-assembly, whose mates belong to its own file).
    void addMate(const DOdi::AssemblyMate& mate) { assemblyEditing_.addMate(mate); }
    // Replace, flip (each solved again) or delete the mate with the id wherever it is stored in
    // the primary assembly and its inline sub-assemblies: one undo step each, mateVersion bumped;
    // nothing without a current assembly. Deleting moves no entry.
    // `undoStep` none leaves the history alone: a panel changing one mate live puts one
    // checkpoint of its own before its first change.
    using MateUndoStep = AssemblyEditing::MateUndoStep;
    void updateMate(const DOdi::AssemblyMate& mate, MateUndoStep undoStep = MateUndoStep::take) {
        assemblyEditing_.updateMate(mate, undoStep);
    }
    void flipMate(const UUID& id) { assemblyEditing_.flipMate(id); }
    void removeMate(const UUID& id) { assemblyEditing_.removeMate(id); }

    // ---- Assembly editing (on the primary document's top-level assembly) ----
    // A new empty inline part "Part <n>" or sub-assembly "Sub-Assembly <n>", n the entry count + 1,
    // appended as one undo step and revealed (newlyCreatedFeatureID).
    void addInlinePart() { assemblyEditing_.addInlinePart(); }
    void addInlineSubAssembly() { assemblyEditing_.addInlineSubAssembly(); }
    // Links the file as a new external entry of the assembly as it is when the file has been
    // read (edits made meanwhile are kept), by its path relative to the document's file (its name
    // for a document never saved), with a linked session of its own. The undo step is taken
    // first; the file actor's error, or EditorHubError unsupportedDocumentType for another kind
    // of document, reaches `done` and changes nothing else. A linked assembly's own unresolved
    // links and id mismatches are added to the window's lists. Nothing without an assembly, or when
    // the window's document was replaced while the file was read.
    void linkExternalPart(const std::filesystem::path& url, VoidCompletion done) {
        assemblyEditing_.linkExternalFile(url, false, std::move(done));
    }
    void linkExternalAssembly(const std::filesystem::path& url, VoidCompletion done) {
        assemblyEditing_.linkExternalFile(url, true, std::move(done));
    }
    // A new assembly document holding the current part as its one inline entry ("Assembly 1" for a
    // part named "Part 1", else the part's name); none with an assembly open or no part. Changes
    // nothing.
    std::optional<DOdi::DocumentV1_0> convertToAssembly() const { return assemblyEditing_.convertToAssembly(); }
    // Removes every entry with the id at every depth (a last part instance turns its shared part
    // back into an inline part; a link's session is closed when no other top-level entry links
    // the same reference) and clears a selection of it. One undo step, also when nothing matched.
    void removeAssemblyEntry(const UUID& id) { assemblyEditing_.removeAssemblyEntry(id); }
    // Renames an entry (its part, sub-assembly, link display name or instance display name).
    void renameAssemblyEntry(const UUID& id, const std::string& newName) {
        assemblyEditing_.renameAssemblyEntry(id, newName);
    }
    // Renames the document, its part or assembly, and the session's part of a part document.
    void renameDocument(const std::string& newName) { assemblyEditing_.renameDocument(newName); }
    // Duplicates a top-level entry right after it: an inline part becomes a shared part shown by
    // two instances; an inline sub-assembly is copied with fresh entry ids at every depth (its mates
    // follow them) and its shared parts; links and instances are repeated. Nothing for an id that
    // is no top-level entry.
    void duplicateAssemblyEntry(const UUID& id) { assemblyEditing_.duplicateAssemblyEntry(id); }
    // The id behind an entry of the current assembly: the part's, the sub-assembly's, the link's
    // partId, the instance's partId.
    std::optional<UUID> partId(const UUID& entryId) const { return assemblyEditing_.partId(entryId); }
    // Drops every occurrence of oldPath from unresolvedReferences.
    void resolveFileReference(const std::string& oldPath, const std::string& /*newPath*/) {
        windowDocuments_.resolveFileReference(oldPath);
    }
    // The first entry with the id, in order, searching inline sub-assemblies right after their entry.
    static std::optional<DOdi::AssemblyEntry> findEntry(const DOdi::Assembly& assembly, const UUID& id) {
        return AssemblyEditing::findEntry(assembly, id);
    }
    // Every entry with the id, at every depth of inline sub-assemblies.
    static void removeEntry(DOdi::Assembly& assembly, const UUID& id) { AssemblyEditing::removeEntry(assembly, id); }

    // ---- Document operations ----
    // The wizard that edits an extrude or a revolve (its sketch is selected when the current part
    // has it); none for a sketch or a read-only document.
    std::optional<WizardRequest> startEditingFeature(const DOdi::Feature& feature) {
        return documentSessions_.startEditingFeature(feature);
    }
    // Removes the feature (every feature with its id) from the current part as one undo step and
    // clears a selection of it; nothing in a read-only document.
    void deleteFeature(const DOdi::Feature& feature) { documentSessions_.deleteFeature(feature); }
    SaveFlowResult saveFlow() const { return documentSessions_.saveFlow(); }
    // "<base> <n>" with the smallest n from 1 that no feature of the current part is named.
    std::string generateFeatureName(const std::string& baseName) const {
        return documentSessions_.generateFeatureName(baseName);
    }
    std::string generateSketchName() const { return documentSessions_.generateSketchName(); }
    // Appends a new empty sketch to the current part as one undo step, selects and reveals it.
    std::optional<DOdi::Sketch> createSketch(const DOdi::SketchPlane& plane, const std::string& name) {
        return documentSessions_.createSketch(plane, name);
    }
    // Adds the constraints of the kind that the sketch editor's selection supports (a single
    // coincidence first moves the first point onto the second), writes the sketch back and clears
    // the selection; whether anything was added.
    bool applyConstraint(SketchEditorConstraintKind kind) { return documentSessions_.applyConstraint(kind); }

    // (What every window of the process shares is the process's EditorProcess.)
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
    const std::shared_ptr<PartEvaluationService> partEvaluations_ = std::make_shared<PartEvaluationService>();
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
