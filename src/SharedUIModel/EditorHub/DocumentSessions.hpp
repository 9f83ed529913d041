// The sessions section of a window's hub: the session of the window's own document and those of
// the files its assembly links to, the selection, and what is derived from them: the current
// document, assembly and part (a part of a part document, or the part the selection lies in,
// inline, shared by instances or in a linked file), the selected feature and the sketch viewed, the
// path of the selected part through the tree and the window's document context. It writes the
// current part and document back where they are read from, says where a linked file lies and why
// an edit of its part is refused, and runs the feature commands on the current part (editing,
// deleting and naming features, a new sketch, the sketch palette's constraints, how Save proceeds).
//
// It owns the sessions, the selection, the refusal shown to the window and the callback run after
// every write; it is handed the undo section (the checkpoints its commands take) and the scene
// section (one refresh per write, the document counter, the sketch scene a palette constraint goes
// to, the scene chosen again after every selection and every new primary session).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SharedUIModel/EditorHub/DocumentContext.hpp"
#include "SharedUIModel/EditorHub/DocumentOperations.hpp"
#include "SharedUIModel/EditorHub/LinkedSessions.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "SharedUIModel/FileSessions/SaveStatus.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel {

class SceneSwitching;
class UndoCheckpoints;

class DocumentSessions {
public:
    using Callback = std::function<void()>;

    DocumentSessions(UndoCheckpoints& undoCheckpoints, SceneSwitching& scenes);
    DocumentSessions(const DocumentSessions&) = delete;
    DocumentSessions& operator=(const DocumentSessions&) = delete;

    // ---- Stored fields ----
    // Assigning one hands it the scene's camera, applies a waiting camera and refreshes the document
    // scene (or asks for a refresh once the scenes exist); its later writes are followed.
    const std::shared_ptr<OpenFileSession>& primarySession() const { return primarySession_.get(); }
    void setPrimarySession(std::shared_ptr<OpenFileSession> session) { primarySession_.set(std::move(session)); }
    const LinkedSessions& linkedSessions() const { return linkedSessions_.get(); }
    void setLinkedSessions(LinkedSessions sessions) { linkedSessions_.set(std::move(sessions)); }
    template <class Change>
    void modifyLinkedSessions(Change&& change) {
        linkedSessions_.modify(std::forward<Change>(change));
    }
    // The selected item of the feature tree: a feature id (plain, or namespaced through linked
    // sub-assemblies and part instances), an entry id or a part id. Every assignment, equal or not,
    // chooses the active scene again.
    const std::optional<UUID>& selectedFeatureID() const { return selectedFeatureID_.get(); }
    void setSelectedFeatureID(std::optional<UUID> id) { selectedFeatureID_.set(std::move(id)); }
    // The feature just created, for the feature tree to reveal.
    const std::optional<UUID>& newlyCreatedFeatureID() const { return newlyCreatedFeatureID_.get(); }
    void setNewlyCreatedFeatureID(std::optional<UUID> id) { newlyCreatedFeatureID_.set(std::move(id)); }
    // Why the window's last edit was not made: the part lives in a linked file that another live
    // process is editing. The window shows it and clears it.
    const std::optional<std::string>& lastEditRefusal() const { return lastEditRefusal_.get(); }
    void setLastEditRefusal(std::optional<std::string> text) { lastEditRefusal_.set(std::move(text)); }

    // ---- Current values ----
    // Without copies: pointers into the sessions' storage, valid until the next write of a session
    // or of the hub; null without a document, an assembly, a current part, a selected feature or a
    // sketch viewed. Reads are tracked like the copies'.
    const DOdi::DocumentV1_0* documentOfPrimary() const;
    const DOdi::Assembly* assemblyOfPrimary() const;
    const DOdi::PartV1_0* currentPartValue() const;
    const DOdi::Feature* selectedFeatureValue() const;
    const DOdi::Sketch* viewedSketch() const;

    // The primary session's document.
    std::optional<DOdi::DocumentV1_0> currentDocument() const;
    // Stores the document into the primary session (when there is one) and bumps documentVersion.
    void setCurrentDocument(std::optional<DOdi::DocumentV1_0> document);
    // Lets `change` edit a copy of the current document and writes it back as above; nothing
    // without a document.
    template <class Change>
    void modifyCurrentDocument(Change&& change) {
        std::optional<DOdi::DocumentV1_0> document = currentDocument();
        if (!document) return;
        std::forward<Change>(change)(*document);
        setCurrentDocument(std::move(document));
    }
    std::optional<DOdi::Assembly> currentAssembly() const;
    bool isAssemblyDocument() const { return assemblyOfPrimary() != nullptr; }
    // In a part document the session's part; in an assembly the part the selection lies in (inline,
    // shared by instances, or the part of a linked file), none when nothing is selected.
    std::optional<DOdi::PartV1_0> currentPart() const;
    // Writes the part where currentPart reads it from: the session's part (and the part inside its
    // document), the inline or shared part inside the assembly, or the linked file's session (made
    // dirty, its auto-save scheduled). Then bumps documentVersion, except in an assembly with no
    // part selected, where nothing at all happens. Whether the part landed anywhere: false for
    // none, without a session, with nothing selected, and for a linked file whose session is
    // missing. The document scene is refreshed once when the write is done, however many of its
    // steps ask for it (the session's part, its document, documentVersion).
    bool setCurrentPart(std::optional<DOdi::PartV1_0> part);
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
    std::optional<DOdi::Feature> selectedFeature() const;
    // The selected feature when it is a sketch.
    std::optional<DOdi::Sketch> currentlyViewingSketch() const;
    // Bumps documentVersion (observer included), which tells the document's followers.
    void documentWritten();

    // ---- The selection in the tree ----
    DocumentContext documentContext() const;
    // The path of the part holding the selected id; empty outside an assembly or when nothing matches.
    PartPath selectedPartPath() const;
    // The part id of the linked file the selected part lives in, when the selected path runs
    // through inline sub-assemblies to a linked part; its checkpoints snapshot that part.
    std::optional<UUID> editingLinkedPartId() const;

    // ---- Linked files ----
    // The file behind an external part entry of the current assembly (by entry id or part id, also
    // inside inline sub-assemblies), resolved against the primary file's folder; none without a
    // saved primary file or a current assembly. Existence is not tested.
    std::optional<std::filesystem::path> linkedFileURL(const UUID& id) const;
    static std::optional<std::filesystem::path> findLinkedURL(const DOdi::Assembly& assembly, const UUID& id,
                                                              const std::filesystem::path& baseDir);
    // The save state of the linked session under the part id; saved when there is none.
    SaveStatus saveStatus(const UUID& linkedPartId) const;
    // Shows the refusal of an edit of the linked file's part (lastEditRefusal).
    void refuseEditOf(const OpenFileSession& session);
    // The refusal an edit of the part being edited would meet now (its linked file is held by
    // another live process); none when it can be edited here.
    std::optional<std::string> editedLinkedFileRefusal() const;

    // ---- Feature commands ----
    // The wizard that edits an extrude or a revolve (its sketch is selected when the current part
    // has it); none for a sketch or a read-only document.
    std::optional<WizardRequest> startEditingFeature(const DOdi::Feature& feature);
    // Removes the feature (every feature with its id) from the current part as one undo step and
    // clears a selection of it; nothing in a read-only document.
    void deleteFeature(const DOdi::Feature& feature);
    SaveFlowResult saveFlow() const;
    // "<base> <n>" with the smallest n from 1 that no feature of the current part is named.
    std::string generateFeatureName(const std::string& baseName) const;
    std::string generateSketchName() const { return generateFeatureName("Sketch"); }
    // Appends a new empty sketch to the current part as one undo step, selects and reveals it.
    std::optional<DOdi::Sketch> createSketch(const DOdi::SketchPlane& plane, const std::string& name);
    // Adds the constraints of the kind that the sketch editor's selection supports (a single
    // coincidence first moves the first point onto the second), writes the sketch back and clears
    // the selection; whether anything was added.
    bool applyConstraint(SketchEditorConstraintKind kind);

private:
    friend struct EditorHubTestAccess;

    // Writable: no primary session, or one that is not read-only.
    bool isWritable() const;
    // The local id of a feature the tree names through linked sub-assemblies and part instances on
    // the path (each such entry's id xored out again).
    static UUID unnamespaceFeatureID(const UUID& id, const PartPath& path, const DOdi::Assembly& assembly,
                                     const LinkedSessions& linkedSessions);

    // The tree walks, on one assembly value and the given (or the section's) linked sessions.
    static PartPath findPartPath(const DOdi::Assembly& assembly, const UUID& target, const LinkedSessions& linkedSessions);
    static std::optional<PartPath> findPartPathIfPresent(const DOdi::Assembly& assembly, const UUID& target,
                                                         const LinkedSessions& linkedSessions);
    std::optional<DOdi::PartV1_0> resolvePartRecursive(const DOdi::Assembly& assembly, const PartPath& path) const;
    // Writes the part at the path; true exactly when `assembly` itself changed (an inline or shared
    // part), which the caller must then store. Parts of linked files go to their sessions.
    bool updatePartAtPath(const PartPath& path, DOdi::Assembly& assembly, const DOdi::PartV1_0& part);

    // The path of the selection as last found, and the observed reads it was found from (the
    // session, its document, the linked sessions and their contents, the selected id). Finding it
    // walks every feature of the tree, which every view, scene switch and write asks for; it is
    // found again only after one of those reads has changed.
    struct SelectedPathCache {
        using Watch = std::pair<std::shared_ptr<observation::Registrar>, std::shared_ptr<observation::Tracking>>;
        bool valid = false;
        PartPath path;
        // Each read the path was found from, with the tracking that forgets the path when it changes.
        std::vector<Watch> watches;
        // While the section writes the selected inline part in place knowing the path holds: one
        // notification of this read (the primary session's document) keeps the path.
        const observation::Registrar* pinned = nullptr;

        void forget();
        static void watch(const std::shared_ptr<SelectedPathCache>& cache, std::shared_ptr<observation::Registrar> source);
    };
    PartPath findSelectedPartPath() const;
    bool stillSelects(const DOdi::Assembly& assembly, const PartPath& path, const DOdi::PartV1_0& part) const;

    UndoCheckpoints& undoCheckpoints_;
    SceneSwitching& scenes_;
    const std::shared_ptr<SelectedPathCache> selectedPathCache_ = std::make_shared<SelectedPathCache>();

    ObservableProperty<std::shared_ptr<OpenFileSession>> primarySession_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<LinkedSessions> linkedSessions_{{}, NotifyPolicy::onEveryWrite};
    ObservableProperty<std::optional<UUID>> selectedFeatureID_;
    ObservableProperty<std::optional<UUID>> newlyCreatedFeatureID_;
    ObservableProperty<std::optional<std::string>> lastEditRefusal_;
};

}  // namespace zintrel
