// What the editor hub's benchmarks share: scenes that do nothing, so that the hub's own work is
// what is timed, and the parts they fill documents with.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel::benchmarks {

// Scenes that do nothing, so the hub's own work is what is timed; their observable state changes only
// when a benchmark writes it.
class IdleDocumentScene final : public DocumentSceneControl {
public:
    // The only query here whose answer can change: it reads the public property below, so a
    // benchmark that writes `processing` changes this result as well. The other getters return
    // constants.
    bool isProcessing() const override { return processing.get(); }
    ObservableProperty<bool> processing{false};
    // Callbacks passed to these setters are dropped when the call returns. Nothing they captured
    // is kept alive by the scene, and the scene never calls them.
    void setOnError(std::function<void(const std::exception&)>) override {}
    void setOnPlanarFaceClicked(std::function<void(const DOdi::SketchPlane&)>) override {}
    void setOnNoFaceClicked(std::function<void()>) override {}
    void refresh() override {}
    void refreshAssemblyTransforms() override {}
    void refreshMaterial() override {}
    void endRefreshWhileHidden() override {}
    bool showWireframe() const override { return false; }
    // The value is discarded, so the getter still answers false after a call with true. Code under
    // a benchmark must not depend on reading back what it set.
    void setShowWireframe(bool) override {}
    bool debugUVPreview() const override { return false; }
    void setDebugUVPreview(bool) override {}
    bool faceSelectionEnabled() const override { return false; }
    void setFaceSelectionEnabled(bool) override {}
    void clearFaceSelection() override {}
    void setPartVisibility(std::optional<UUID>) override {}
    void setScopedVisibility(const UUID&) override {}
    std::optional<UUID> selectedAssemblyEntryId() const override { return std::nullopt; }
    // A default-constructed state every time, whatever applyCameraState was given.
    DOdi::CameraState getCameraState() const override { return {}; }
    void applyCameraState(const DOdi::CameraState&) override {}
    void resetCamera() override {}
    void focusOnSelection() override {}
    void handleInput(const InputEvent&) override {}
    void startSurfacePicking(const std::optional<DOdi::MateKind>&) override {}
    void stopSurfacePicking() override {}
    void updateMateKind(DOdi::MateKind) override {}
    void clearPickedReference(SurfacePickingSlot) override {}
    void showOverlaysForReferences(const std::optional<DOdi::GeometricReference>&,
                                   const std::optional<DOdi::GeometricReference>&) override {}
    void setOnSurfacePicked(std::function<void(const DOdi::GeometricReference&, SurfacePickingSlot)>) override {}
};

class IdleSketchScene final : public SketchSceneControl {
public:
    // Null in both overloads, since no editor stands behind this scene; a caller has to check
    // before reaching through it.
    SketchEditor* editor() override { return nullptr; }
    const SketchEditor* editor() const override { return nullptr; }
    void setEditorMode(const SketchEditorMode&) override {}
    // Stays at select even after setEditorMode, which ignores its argument.
    SketchEditorMode editorMode() const override { return SketchEditorMode::select(); }
    std::set<SketchSelection> selection() const override { return {}; }
    void setOnShowSketchContextMenu(
        std::function<void(const std::vector<EditorAction::ConstraintEntry>&, const std::vector<EditorAction::ConstraintEntry>&,
                           float, float)>) override {}
    void setOnRequestConstraintValueInput(std::function<void(std::int64_t, double, DOdi::UnitKind, bool, float, float)>) override {}
    // The poll function is discarded, so this scene never asks whether the document cache has
    // changed.
    void setPollDocumentCache(std::function<bool()>) override {}
    void refreshFromDocument() override {}
    void updateSketch(const DOdi::Sketch&) override {}
    // Agrees with the empty set from selection(); the two must change together if this scene is
    // ever given a selection.
    bool hasSelection() const override { return false; }
    bool canCopy() const override { return false; }
    bool canPaste() const override { return false; }
    void copySelection() override {}
    void cutSelection() override {}
    void deleteSelection() override {}
    void exitTool() override {}
    void pasteClipboard() override {}
    void pasteClipboardGeometryOnly() override {}
    void clearEditorSelection() override {}
    void commitConstraintValue(std::int64_t, double) override {}
    void flipConstraint(std::int64_t) override {}
    void handleInput(const InputEvent&) override {}
    void resetCamera() override {}
    void centerOnSelection() override {}
    void enterRegionSelectionMode(bool) override {}
    void exitRegionSelectionMode() override {}
    std::optional<SelectedProfiles> getSelectedProfiles() const override { return std::nullopt; }
    std::optional<Axis> getSelectedAxis() const override { return std::nullopt; }
    void setOnRegionSelected(std::function<void(const DOdi::Region&, bool)>) override {}
    void setOnRegionDeselected(std::function<void(const DOdi::Region&, bool)>) override {}
    void setOnAxisSelected(std::function<void(std::int64_t)>) override {}
};

// Each call makes a new scene and ignores the data source. The factory keeps no pointer to what it
// made, so the caller's shared pointer alone decides how long a scene lives.
class IdleSceneFactory final : public SceneFactory {
public:
    std::shared_ptr<DocumentSceneControl> makeDocumentScene(std::weak_ptr<CADDocumentDataSource>) override {
        return std::make_shared<IdleDocumentScene>();
    }
    std::shared_ptr<SketchSceneControl> makeSketchScene(std::weak_ptr<CADDocumentDataSource>) override {
        return std::make_shared<IdleSketchScene>();
    }
};

// A window's hub whose scenes do nothing, of a process of its own whose file registry runs on `main`.
inline std::shared_ptr<EditorHub> idleWindow(std::shared_ptr<MainExecutor> main) {
    // Every call makes its own EditorProcess, so two windows from here share no file registry;
    // hubs that should share one must be created from the same process instead. The caller keeps
    // its own pointer to `main` to run the work queued there.
    return EditorHub::create(std::make_shared<EditorProcess>(FileRegistry::Configuration{std::move(main)}),
                             std::make_shared<IdleSceneFactory>());
}

inline DOdi::Sketch square(double size) {
    using DOdi::ProfileSegment;
    // Each segment starts where the one before it ended and the last returns to the origin, which
    // closes the outline. Size 3 gives (0,0), (3,0), (3,3), (0,3) and back, counter-clockwise.
    return DOdi::Sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy,
                        {ProfileSegment::line({0, 0}, {size, 0}), ProfileSegment::line({size, 0}, {size, size}),
                         ProfileSegment::line({size, size}, {0, size}), ProfileSegment::line({0, size}, {0, 0})},
                        {}, {}, {});
}

// Refers to its sketch by id alone, so the sketch has to be put in the same part.
inline DOdi::Extrude extrusion(const UUID& sketchId) {
    return DOdi::Extrude(UUID::random(), "Extrude", sketchId, 5, Angle::zero(), DOdi::BooleanOperation::none);
}

// 25 squares, each extruded.
inline DOdi::PartV1_0 fiftyFeaturePart() {
    std::vector<DOdi::Feature> features;
    for (int i = 0; i < 25; ++i) {
        const DOdi::Sketch sketch = square(1 + i);
        // The sketch goes in before its extrude, so pair i sits at indices 2i and 2i + 1. The mate
        // benchmarks find extrudes by that odd index: extrude 2 is features[5].
        features.emplace_back(sketch);
        features.emplace_back(extrusion(sketch.id()));
    }
    return DOdi::PartV1_0(UUID::random(), "Part", std::move(features), {}, DOdi::UnitSystem::mmgs, {});
}

// About 10 MB: 280,000 vertices with normals and as many triangles' worth of indices.
inline std::shared_ptr<const Mesh> tenMegabyteMesh() {
    auto mesh = std::make_shared<Mesh>();
    constexpr std::uint32_t count = 280000;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Rows of 500 vertices: i = 1234 lands at x = 234, y = 2. The division is done on
        // integers, before the cast, so y is a whole row number.
        mesh->vertices.push_back({static_cast<float>(i % 500), static_cast<float>(i / 500), 0});
        mesh->normals.push_back({0, 0, 1});
    }
    // A sliding window over the vertices: the last triangle starts at 279,997, giving 279,998
    // triangles and 839,994 indices, none out of range. Three successive vertices within a row lie
    // on one line, so the mesh provides bulk, not a meaningful surface.
    for (std::uint32_t i = 0; i + 2 < count; ++i) mesh->indices.insert(mesh->indices.end(), {i, i + 1, i + 2});
    return mesh;
}

}  // namespace zintrel::benchmarks
