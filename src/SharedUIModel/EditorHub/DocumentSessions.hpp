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
    // Every assignment, equal or not, chooses the active scene again.
    const std::optional<UUID>& selectedFeatureID() const { return selectedFeatureID_.get(); }
    void setSelectedFeatureID(std::optional<UUID> id) { selectedFeatureID_.set(std::move(id)); }
    const std::optional<UUID>& newlyCreatedFeatureID() const { return newlyCreatedFeatureID_.get(); }
    void setNewlyCreatedFeatureID(std::optional<UUID> id) { newlyCreatedFeatureID_.set(std::move(id)); }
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

    std::optional<DOdi::DocumentV1_0> currentDocument() const;
    void setCurrentDocument(std::optional<DOdi::DocumentV1_0> document);
    std::optional<DOdi::Assembly> currentAssembly() const;
    bool isAssemblyDocument() const { return assemblyOfPrimary() != nullptr; }
    std::optional<DOdi::PartV1_0> currentPart() const;
    bool setCurrentPart(std::optional<DOdi::PartV1_0> part);
    std::optional<DOdi::Feature> selectedFeature() const;
    std::optional<DOdi::Sketch> currentlyViewingSketch() const;
    // Bumps documentVersion (observer included), which tells the document's followers.
    void documentWritten();

    // ---- The selection in the tree ----
    DocumentContext documentContext() const;
    PartPath selectedPartPath() const;
    // The part id of the linked file the selected part lives in, when the selected path runs
    // through inline sub-assemblies to a linked part; its checkpoints snapshot that part.
    std::optional<UUID> editingLinkedPartId() const;

    // ---- Linked files ----
    std::optional<std::filesystem::path> linkedFileURL(const UUID& id) const;
    static std::optional<std::filesystem::path> findLinkedURL(const DOdi::Assembly& assembly, const UUID& id,
                                                              const std::filesystem::path& baseDir);
    SaveStatus saveStatus(const UUID& linkedPartId) const;
    // Shows the refusal of an edit of the linked file's part (lastEditRefusal).
    void refuseEditOf(const OpenFileSession& session);
    std::optional<std::string> editedLinkedFileRefusal() const;

    // ---- Feature commands ----
    std::optional<WizardRequest> startEditingFeature(const DOdi::Feature& feature);
    void deleteFeature(const DOdi::Feature& feature);
    SaveFlowResult saveFlow() const;
    std::string generateFeatureName(const std::string& baseName) const;
    std::string generateSketchName() const { return generateFeatureName("Sketch"); }
    std::optional<DOdi::Sketch> createSketch(const DOdi::SketchPlane& plane, const std::string& name);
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
