// The feature-level commands the window, its context menus and wizards run on the current part:
// opening a feature for editing, deleting it, naming new features, creating a sketch, deciding how
// Save proceeds, and adding palette constraints to the sketch being edited.
#include <set>

#include "SharedUIModel/EditorHub/DocumentSessions.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "SharedUIModel/EditorHub/SceneSwitching.hpp"
#include "SharedUIModel/EditorHub/UndoCheckpoints.hpp"

namespace zintrel {

bool DocumentSessions::isWritable() const {
    const std::shared_ptr<OpenFileSession>& session = primarySession();
    return !session || !session->isReadOnly();
}

std::optional<WizardRequest> DocumentSessions::startEditingFeature(const DOdi::Feature& feature) {
    if (!isWritable()) return std::nullopt;
    const DOdi::Extrude* extrude = feature.extrude();
    const DOdi::Revolve* revolve = feature.revolve();
    if (extrude == nullptr && revolve == nullptr) return std::nullopt;
    const UUID& sketchId = extrude != nullptr ? extrude->sketchId : revolve->sketchId;
    if (const DOdi::PartV1_0* part = currentPartValue()) {
        // The profile sketch is shown while the wizard edits the feature.
        if (const DOdi::Sketch* sketch = part->sketch(sketchId)) setSelectedFeatureID(sketch->id());
    }
    return extrude != nullptr ? WizardRequest::extrude : WizardRequest::revolve;
}

void DocumentSessions::deleteFeature(const DOdi::Feature& feature) {
    if (!isWritable()) return;
    std::optional<DOdi::PartV1_0> part = currentPart();
    if (!part) return;
    undoCheckpoints_.pushUndoCheckpoint();
    const UUID id = feature.id();
    // Features that use a deleted sketch stay as they are.
    std::erase_if(part->features, [&id](const DOdi::Feature& candidate) { return candidate.id() == id; });
    if (selectedFeatureID() == id) setSelectedFeatureID(std::nullopt);
    setCurrentPart(std::move(part));
}

SaveFlowResult DocumentSessions::saveFlow() const {
    const std::shared_ptr<OpenFileSession>& session = primarySession();
    if (!session || session->isReadOnly() || !session->filePath()) return SaveFlowResult::needsSaveAs;
    return SaveFlowResult::save;
}

std::string DocumentSessions::generateFeatureName(const std::string& baseName) const {
    std::set<std::string> names;
    if (const DOdi::PartV1_0* part = currentPartValue()) {
        for (const DOdi::Feature& feature : part->features) names.insert(feature.name());
    }
    // At most one candidate per name is taken, so this ends by the count of features + 1.
    for (std::size_t n = 1;; ++n) {
        std::string candidate = baseName + " " + std::to_string(n);
        if (!names.contains(candidate)) return candidate;
    }
}

std::optional<DOdi::Sketch> DocumentSessions::createSketch(const DOdi::SketchPlane& plane, const std::string& name) {
    std::optional<DOdi::PartV1_0> part = currentPart();
    if (!part) return std::nullopt;
    undoCheckpoints_.pushUndoCheckpoint();
    DOdi::Sketch sketch(UUID::random(), name, plane, {}, {}, {}, {});
    part->features.emplace_back(sketch);
    setCurrentPart(std::move(part));
    setSelectedFeatureID(sketch.id());
    setNewlyCreatedFeatureID(sketch.id());
    return sketch;
}

bool DocumentSessions::applyConstraint(SketchEditorConstraintKind kind) {
    const std::shared_ptr<SketchSceneControl> scene = scenes_.sketchScene();
    SketchEditor* editor = scene ? scene->editor() : nullptr;
    if (editor == nullptr) return false;
    const std::vector<DOdi::SketchConstraint> constraints = editor->constraintsForSelection(kind);
    if (constraints.empty()) return false;
    if (constraints.size() == 1 && constraints.front().kind == DOdi::SketchConstraint::Kind::coincident) {
        // The first point goes onto the second before the solve ties them.
        const DOdi::SketchConstraint& coincidence = constraints.front();
        const Vec2d offset = editor->sketch.position(coincidence.point2) - editor->sketch.position(coincidence.point1);
        editor->sketch.moveEndpoint(coincidence.point1, offset);
    }
    if (editor->applyConstraints(constraints).kind == EditorAction::Kind::none) return false;
    try {
        scene->updateSketch(editor->sketch);
    } catch (const std::exception&) {
        // The editor holds the constrained sketch all the same.
    }
    scene->clearEditorSelection();
    return true;
}

}  // namespace zintrel
