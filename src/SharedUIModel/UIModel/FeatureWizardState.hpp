// The extrude and revolve wizards as plain values: the state a wizard panel keeps while it is open
// (page, chosen regions and axis, parameters in the units the panel shows: document lengths and
// degrees), and the orchestrator of one wizard run, which tracks its pages and preview feature and
// assembles the finished feature (angles back in radians).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Features.hpp"
#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

enum class FeatureWizardMode { extrude, revolve };

// What the panel does with the preview feature when the page changes.
enum class WizardPageAction { showPreview, hidePreview, none };

// What Cancel does: remove the preview feature just created, or only close the panel.
class WizardCancelAction {
public:
    static WizardCancelAction removeFeature(const UUID& id) { return WizardCancelAction(id); }
    static WizardCancelAction closeOnly() { return WizardCancelAction(std::nullopt); }

    // The feature to remove; none for closeOnly.
    const std::optional<UUID>& featureToRemove() const { return id_; }
    bool operator==(const WizardCancelAction&) const = default;

private:
    explicit WizardCancelAction(std::optional<UUID> id) : id_(id) {}
    std::optional<UUID> id_;
};

struct FeatureWizardState {
    explicit FeatureWizardState(FeatureWizardMode wizardMode) : mode(wizardMode) {}

    FeatureWizardMode mode;
    int currentPage = 0;  // 0 region selection, 1 parameters
    bool hasBoundary = false;
    bool hasAxis = false;
    int holeCount = 0;
    std::vector<DOdi::Profile> boundaryProfiles;
    std::vector<DOdi::Profile> holeProfiles;
    double extrudeHeight = 5.0;  // document length units
    double draftAngle = 0.0;     // degrees
    double revolveAngle = 360.0;  // degrees
    DOdi::BooleanOperation booleanOperation = DOdi::BooleanOperation::none;
    std::optional<Axis> selectedAxis;
    bool isEditMode = false;

    // Past the first page always; from it, in edit mode or with a boundary (and, for a revolve, an axis).
    bool canProceedToNextPage() const;
    // "[Edit ]Extrude - Select Region" for page 0, "… - Set Parameters" for any other page.
    std::string pageTitle(int page) const;
    // Edit mode, and an extrude's or a revolve's parameters loaded (its angles in degrees); the
    // chosen profiles stay as they are.
    void configureForEdit(const DOdi::Feature& feature);

    // The ranges the panel's controls show; a NaN gives the upper bound. The fields stay unclamped.
    static double clampHeight(double value);
    static double clampDraftAngle(double value);
    static double clampRevolveAngle(double value);
    // Equal segments in order; the source indices are not compared.
    static bool profilesMatch(const DOdi::Profile& a, const DOdi::Profile& b);
    // The first line of the sketch parallel or antiparallel to the axis (within a cosine of 0.999,
    // the axis taken in 3D, the line in the plane); none without an axis or for a zero-length one.
    static std::optional<std::int64_t> findAxisSegmentIndex(const std::optional<Axis>& axis, const DOdi::Sketch& sketch);
};

class FeatureWizardOrchestrator {
public:
    FeatureWizardOrchestrator(FeatureWizardMode mode, const UUID& sketchId) : mode_(mode), sketchId_(sketchId) {}

    FeatureWizardMode mode() const { return mode_; }
    const UUID& sketchId() const { return sketchId_; }
    int currentPage() const { return currentPage_; }
    const std::optional<UUID>& previewFeatureId() const { return previewFeatureId_; }
    // The preview feature the panel inserted into the part for a new feature.
    void setPreviewFeatureId(std::optional<UUID> id) { previewFeatureId_ = id; }
    bool isEditMode() const { return isEditMode_; }
    const std::optional<DOdi::Feature>& editingFeature() const { return editingFeature_; }

    // Edit mode for the feature; an extrude or revolve is its own preview.
    void configureForEdit(const DOdi::Feature& feature);
    // Page 0 to 1 shows the preview, 1 to 0 hides it; every other change does nothing.
    WizardPageAction onPageChanged(int page);
    // A preview made for a new feature is removed; an edited feature stays.
    WizardCancelAction cancelAction() const;
    // A new "Extrude" or "Revolve" (fresh id, also in edit mode) on the orchestrator's sketch with
    // the state's parameters, angles in radians; none without a boundary, or a revolve without an
    // axis. The orchestrator's mode decides the kind.
    std::optional<DOdi::Feature> assembleFeature(const FeatureWizardState& state) const;

private:
    FeatureWizardMode mode_;
    UUID sketchId_;
    int currentPage_ = 0;
    std::optional<UUID> previewFeatureId_;
    bool isEditMode_ = false;
    std::optional<DOdi::Feature> editingFeature_;
};

}  // namespace zintrel
