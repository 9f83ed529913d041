// The scene section of a window's hub: the two scenes, made and wired once the viewer is ready, the
// version counters whose changes refresh them, the primary session's writes followed, the choice of
// the active one after every selection, the rebuild after the document was replaced, the refreshes
// of one write of the hub made as one, and the small view commands (the sketch tool, wireframe, UV
// preview, face picking).
//
// It owns the scenes and everything the views learn of them; what the window shows (the sketch
// viewed, the selected part, the primary session) is reached through `ShownDocument`, which the
// hub hands it when it is made. Every callback it installs holds the hub and the scenes weakly: a
// window released while a scene callback, a cache poll or a camera request is still on its way
// finds nothing and does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SharedUIModel/EditorHub/DocumentContext.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel {

class SceneControl;
class DocumentSceneControl;
class SketchSceneControl;
class SceneFactory;
class UndoCheckpoints;

class SceneSwitching {
public:
    using Callback = std::function<void()>;
    // The removable constraints, the removable fillets and chamfers, and the view position.
    using SketchContextMenuCallback =
        std::function<void(const std::vector<EditorAction::ConstraintEntry>& constraints,
                           const std::vector<EditorAction::ConstraintEntry>& filletChamfers, float x, float y)>;
    // A dimensional constraint's index, current value, kind, whether it flips, and the view position.
    using ConstraintValueInputCallback =
        std::function<void(std::int64_t index, double value, DOdi::UnitKind kind, bool flippable, float x, float y)>;

    // What the scenes show of the window's document. Reads are tracked.
    class ShownDocument {
    public:
        virtual const std::shared_ptr<OpenFileSession>& primarySession() const = 0;
        // The sketch of the selected feature; null when none is viewed.
        virtual const DOdi::Sketch* viewedSketch() const = 0;
        virtual PartPath selectedPartPath() const = 0;
        virtual bool isAssembly() const = 0;
        // Shows in the scene what the path's assembly visibility scope says.
        virtual void applyVisibilityScope(const PartPath& path, DocumentSceneControl& scene) const = 0;
        // The current part's material and every assembly part's material and placement.
        virtual DocumentLook look() const = 0;

    protected:
        ~ShownDocument() = default;
    };

    // Open while the hub writes: the document scene's refreshes asked for meanwhile become one, made
    // when the outermost batch ends (what that refresh throws reaches the writer, as before). Left
    // by an exception, it refreshes nothing: the write failed.
    class DocumentRefreshBatch {
    public:
        explicit DocumentRefreshBatch(SceneSwitching& scenes);
        ~DocumentRefreshBatch() noexcept(false);
        DocumentRefreshBatch(const DocumentRefreshBatch&) = delete;
        DocumentRefreshBatch& operator=(const DocumentRefreshBatch&) = delete;

    private:
        SceneSwitching& scenes_;
        int uncaughtAtStart_;
    };

    // Open while the hub stores in the primary session what the scenes show already (an assembly a
    // scene changed, placements an undo step puts back, which the scene moves itself): the rebuilds
    // the session's writes ask for meanwhile are dropped, as a batch drops its refresh when its
    // write fails. Refreshes asked for otherwise are made as before.
    class ShownWrite {
    public:
        explicit ShownWrite(SceneSwitching& scenes) : scenes_(scenes) { ++scenes_.shownWrites_; }
        ~ShownWrite() { --scenes_.shownWrites_; }
        ShownWrite(const ShownWrite&) = delete;
        ShownWrite& operator=(const ShownWrite&) = delete;

    private:
        SceneSwitching& scenes_;
    };

    // The undo section hears of the refresh its steps need once the scenes exist.
    SceneSwitching(std::shared_ptr<SceneFactory> sceneFactory, ShownDocument& document,
                   UndoCheckpoints& undoCheckpoints);
    ~SceneSwitching();
    SceneSwitching(const SceneSwitching&) = delete;
    SceneSwitching& operator=(const SceneSwitching&) = delete;

    // ---- Counters whose changes refresh the scenes ----
    // Assembly content (invalidateScene), the document (every current-value write, undo, redo,
    // invalidateScene) and mates (only moves the parts). Observable: whatever keeps something made
    // from the document (the assistant's printed part) follows documentVersion, told after each
    // write of the document. Only this section sets them; the other sections move them one step.
    std::int64_t assemblyContentVersion() const { return assemblyContentVersion_.get(); }
    std::int64_t documentVersion() const { return documentVersion_.get(); }
    std::int64_t mateVersion() const { return mateVersion_.get(); }
    // What the document scene shows the parts with (their materials and placements): published
    // whenever a write of the document changes it, from the first primary session on; null before.
    const ObservableProperty<std::shared_ptr<const DocumentLook>>& documentLook() const { return documentLook_; }
    // Bumped (wrapping) on every selection change the sketch scene reports.
    std::uint64_t selectionVersion() const { return selectionVersion_.get(); }
    // One more, observers included.
    void bumpDocumentVersion() { setDocumentVersion(documentVersion_.untracked() + 1); }
    void bumpMateVersion() { setMateVersion(mateVersion_.untracked() + 1); }

    // ---- The scenes and what the views learn of them ----
    // Absent until setupScenes.
    const std::shared_ptr<DocumentSceneControl>& documentScene() const { return documentScene_.get(); }
    const std::shared_ptr<SketchSceneControl>& sketchScene() const { return sketchScene_.get(); }
    // The document scene's rebuild is running (its observable value; false without a scene).
    bool isSceneProcessing() const;
    // The description of the last error a scene reported; the window takes it and clears it.
    const std::optional<std::string>& lastSceneError() const { return lastSceneError_.get(); }
    void setLastSceneError(std::optional<std::string> text) { lastSceneError_.set(std::move(text)); }
    // The sketch tool of this window, kept equal to the sketch scene's.
    const SketchEditorMode& currentEditorMode() const { return currentEditorMode_.get(); }
    void setCurrentEditorMode(SketchEditorMode mode) { currentEditorMode_.set(mode); }
    // The sketch editor has at least one selected point or segment.
    bool hasSketchSelection() const { return hasSketchSelection_.get(); }
    void setHasSketchSelection(bool value) { hasSketchSelection_.set(value); }
    // The scene the last switch made active, which the window's viewer shows: an observable value
    // its followers are told of at every switch (a sketch viewed after another included), on the
    // main thread. None before the first switch: the viewer shows the document scene from the
    // moment the scenes are made.
    const std::shared_ptr<SceneControl>& activeScene() const { return activeScene_.get(); }
    // Opens the sketch context menu.
    const SketchContextMenuCallback& onShowSketchContextMenu() const { return onShowSketchContextMenu_.get(); }
    void setOnShowSketchContextMenu(SketchContextMenuCallback callback) {
        onShowSketchContextMenu_.set(std::move(callback));
    }
    // Opens the value field of a dimensional constraint.
    const ConstraintValueInputCallback& onRequestConstraintValueInput() const {
        return onRequestConstraintValueInput_.get();
    }
    void setOnRequestConstraintValueInput(ConstraintValueInputCallback callback) {
        onRequestConstraintValueInput_.set(std::move(callback));
    }
    // The camera of a document being opened, until the document scene takes it.
    void setPendingCameraState(std::optional<DOdi::CameraState> camera) { pendingCameraState_.set(std::move(camera)); }

    // ---- Making, wiring, switching and refreshing ----
    // Makes both scenes reading `dataSource`; nothing without a factory.
    void setupScenes(const std::weak_ptr<CADDocumentDataSource>& dataSource);
    // Follows the window's part evaluation from now on: each result it publishes with its mesh,
    // made from what the open part is (its features and chosen profiles), is stored in the part's
    // cache, which a save writes and the sketch view's ghost and references read. The one way the
    // evaluated geometry reaches the document: the scenes write nothing back. A shown write (the
    // scenes show their own refresh's result, or will); the sketch view hears of it at its next
    // frame.
    void followPublishedGeometry(std::shared_ptr<PartEvaluator> evaluations);
    void switchScene();
    // Both counters move for their outside observers; the active scene rebuilds once.
    void invalidateScene();
    // What a new primary session sets off: its camera wired, a waiting camera applied, the document
    // scene refreshed (or a refresh asked for once the scenes exist); from the first one on, every
    // primary session's writes are followed.
    void primarySessionAssigned();
    // The document scene rebuilds, when there is one: at once, or while a write of the hub runs,
    // once at its end. Each rebuild restarts the part's evaluation; one write asks through several
    // of its steps (a part document's session moves its content version for the part and again for
    // the document, then documentVersion moves, an undo step asks once more), and only the last
    // would be seen.
    void refreshDocumentScene();
    // A write of the hub is running (a refresh batch is open).
    bool isWriting() const { return documentRefreshBatches_ > 0; }

    // ---- View commands ----
    // Passes the tool to the sketch scene (when there is one), then makes it the window's.
    void setEditorMode(const SketchEditorMode& mode);
    void toggleWireframe();
    void toggleUVPreview();
    bool faceSelectionActive() const;
    void startFaceSelection(std::function<void(const DOdi::SketchPlane& plane)> onFacePicked = nullptr);
    void stopFaceSelection();

private:
    friend struct EditorHubTestAccess;
    // The hub wires the section once it is made, and nothing else does.
    friend class EditorHub;

    // What the callbacks it installs hold: a pointer sharing the ownership of the hub it belongs to,
    // so that a callback on its way keeps the window alive while it runs and finds nothing after.
    void holdWeakly(std::weak_ptr<SceneSwitching> self) { self_ = std::move(self); }
    void setDocumentScene(std::shared_ptr<DocumentSceneControl> scene) { documentScene_.set(std::move(scene)); }
    void setSketchScene(std::shared_ptr<SketchSceneControl> scene) { sketchScene_.set(std::move(scene)); }
    // Hands the primary session the document scene's camera, which a save writes.
    void wireSessionSceneCallbacks();

    void setAssemblyContentVersion(std::int64_t value) { assemblyContentVersion_.set(value); }
    void setDocumentVersion(std::int64_t value) { documentVersion_.set(value); }
    void setMateVersion(std::int64_t value) { mateVersion_.set(value); }
    void setSelectionVersion(std::uint64_t value) { selectionVersion_.set(value); }

    // What the version counters' change observers do.
    void documentVersionAssigned();
    void assemblyContentVersionAssigned();
    void mateVersionAssigned();
    // The visible scene rebuilds: the sketch scene while a sketch is viewed, else the document scene.
    void refreshActiveScene();
    // One observable value of the sketch scene the hub follows: `read` reads it (with tracking),
    // `told` runs after each notification of it by the scene followed, on the main thread.
    struct SketchSceneFollower {
        std::function<void(const SketchSceneControl& scene)> read;
        std::function<void(SceneSwitching& self, const SketchSceneControl& scene)> told;
        const SketchSceneControl* scene = nullptr;  // the scene read last; identity only
    };
    // Reads the value with tracking and follows it on, through a change of sketch scene too; a
    // scene newly made tells nothing, only its later writes do.
    void followSketchScene(const std::shared_ptr<SketchSceneFollower>& follower);
    // Reads the primary session's content version with tracking and follows it on, through a change
    // of primary session too: a session made primary tells nothing (its assignment refreshes the
    // scene itself), each later write of it rebuilds the document scene, unless it is a shown write.
    void followPrimarySession();
    // Reads the document's look with tracking (the primary session, its document and the linked
    // parts' sessions) and follows it on, publishing it when it differs from the one published.
    void followDocumentLook();
    // Reads the published result with tracking and follows it on, storing each in the open part's
    // cache when it belongs there.
    void followPublished();
    void storePublished(const PartEvaluation& evaluation);

    const std::shared_ptr<SceneFactory> sceneFactory_;
    ShownDocument& document_;
    UndoCheckpoints& undoCheckpoints_;
    std::weak_ptr<SceneSwitching> self_;

    ObservableProperty<std::optional<DOdi::CameraState>> pendingCameraState_;
    // A refresh was asked for before the scenes existed; setupScenes performs it.
    ObservableProperty<bool> needsRefreshOnSceneReady_{false};
    // While set, the version counters' observers do nothing (invalidateScene refreshes once itself).
    ObservableProperty<bool> suppressDidSetRefresh_{false};
    // The batches open (nested writes) and whether one of their steps asked for a refresh.
    int documentRefreshBatches_ = 0;
    bool documentRefreshWanted_ = false;
    // Shown writes open.
    int shownWrites_ = 0;
    // The primary session followed and its content version as last read; followed from the first
    // primary session on.
    bool followingPrimarySession_ = false;
    std::weak_ptr<OpenFileSession> followedSession_;
    std::uint64_t followedContentVersion_ = 0;
    ObservableProperty<std::int64_t> assemblyContentVersion_{0};
    ObservableProperty<std::int64_t> documentVersion_{0};
    ObservableProperty<std::int64_t> mateVersion_{0};
    ObservableProperty<std::shared_ptr<const DocumentLook>> documentLook_;
    ObservableProperty<std::shared_ptr<DocumentSceneControl>> documentScene_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<std::shared_ptr<SketchSceneControl>> sketchScene_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<std::optional<std::string>> lastSceneError_;
    ObservableProperty<SketchEditorMode> currentEditorMode_{SketchEditorMode::select()};
    ObservableProperty<bool> hasSketchSelection_{false};
    ObservableProperty<std::uint64_t> selectionVersion_{0};
    // Written by switchScene alone, on every switch: a sketch viewed after another sketch makes the
    // sketch scene active again, and the viewer shows it again.
    ObservableProperty<std::shared_ptr<SceneControl>> activeScene_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<SketchContextMenuCallback> onShowSketchContextMenu_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<ConstraintValueInputCallback> onRequestConstraintValueInput_{nullptr, NotifyPolicy::onEveryWrite};
    // Whether the sketch scene's values are followed yet (from the first scenes made on).
    bool followingSketchScene_ = false;
    // The window's part evaluation, whose published results are followed; none before it is set.
    std::shared_ptr<PartEvaluator> evaluations_;
    // Geometry was stored in the part's cache since the sketch view last asked.
    bool geometryStoredSincePoll_ = false;
    // The sketch loaded into the sketch scene; absent while the document scene is active.
    ObservableProperty<std::optional<UUID>> loadedSketchID_;
    // The selected part path the document scene was last refreshed or scoped for.
    ObservableProperty<std::optional<PartPath>> lastRenderedPartPath_;
};

}  // namespace zintrel
