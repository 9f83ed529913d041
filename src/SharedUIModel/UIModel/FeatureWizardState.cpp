/*
 * Holds the rules of the extrude and revolve wizards as plain value code, with no scene or
 * document access. FeatureWizardState answers when page 0 may be left, loads an existing feature
 * for editing and supplies the limits for the controls. FeatureWizardOrchestrator follows the page
 * changes and builds a feature from such a state. Angles are degrees in the state and radians when
 * read from or assembled into a feature, so both directions go through the two helpers below.
 */
#include "SharedUIModel/UIModel/FeatureWizardState.hpp"

#include <cmath>
#include <numbers>

namespace zintrel {

namespace {

// The conversions the wizards have always used: multiplied first, divided second.
double degreesOf(double radians) { return radians * 180 / Angle::pi; }
double radiansOf(double degrees) { return degrees * Angle::pi / 180; }

// minNum/maxNum: a NaN loses to the number, so NaN comes out as the upper bound.
double clamped(double value, double lower, double upper) { return std::fmax(std::fmin(value, upper), lower); }

}  // namespace

bool FeatureWizardState::canProceedToNextPage() const {
    // On page 0 the flags are tested, not the profile lists or the axis, so whoever changes those
    // must keep the flags in step.
    if (currentPage != 0 || isEditMode) return true;
    return mode == FeatureWizardMode::extrude ? hasBoundary : hasBoundary && hasAxis;
}

std::string FeatureWizardState::pageTitle(int page) const {
    std::string title = isEditMode ? "Edit " : "";
    title += mode == FeatureWizardMode::extrude ? "Extrude" : "Revolve";
    title += page == 0 ? " - Select Region" : " - Set Parameters";
    return title;
}

// A sketch switches edit mode on but loads nothing.
void FeatureWizardState::configureForEdit(const DOdi::Feature& feature) {
    isEditMode = true;
    if (const DOdi::Extrude* extrude = feature.extrude()) {
        extrudeHeight = extrude->height;
        draftAngle = degreesOf(extrude->draftAngle.radians());
        booleanOperation = extrude->booleanOperation;
        hasBoundary = true;
    } else if (const DOdi::Revolve* revolve = feature.revolve()) {
        revolveAngle = degreesOf(revolve->angle.radians());
        selectedAxis = revolve->axis;
        booleanOperation = revolve->booleanOperation;
        hasBoundary = true;
        hasAxis = true;
    }
}

// 72 is cut to 50 by the fmin and kept by the fmax; -80 passes the fmin and is raised to -50.
double FeatureWizardState::clampHeight(double value) { return clamped(value, -50, 50); }
double FeatureWizardState::clampDraftAngle(double value) { return clamped(value, -45, 45); }
// The lower limit is 1, so 0 and negative angles come out as 1.
double FeatureWizardState::clampRevolveAngle(double value) { return clamped(value, 1, 360); }

bool FeatureWizardState::profilesMatch(const DOdi::Profile& a, const DOdi::Profile& b) { return a.segments == b.segments; }

std::optional<std::int64_t> FeatureWizardState::findAxisSegmentIndex(const std::optional<Axis>& axis, const DOdi::Sketch& sketch) {
    if (!axis) return std::nullopt;
    const Vec3d d = axis->direction;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const std::vector<DOdi::ProfileSegment>& segments = sketch.segments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const DOdi::ProfileSegment& segment = segments[i];
        if (segment.kind() != DOdi::ProfileSegment::Kind::line) continue;  // chamfers are not offered as axes
        const Vec2d e = segment.end() - segment.start();
        const double f = std::sqrt(e.x * e.x + e.y * e.y);
        // Written as negated comparisons so that a NaN length is skipped too, along with lines too
        // short to divide by.
        if (!(f > 1e-12) || !(length > 1e-12)) continue;
        // Only directions are compared, not positions, so the first of several parallel lines
        // wins. A line along (3, 4) and an axis along (0.6, 0.8, 0) give 0.36 + 0.64 = 1, a match;
        // an axis along z gives 0 for every line.
        const double cosine = (d.x / length) * (e.x / f) + (d.y / length) * (e.y / f) + (d.z / length) * 0;
        if (std::abs(cosine) > 0.999) return static_cast<std::int64_t>(i);
    }
    return std::nullopt;
}

void FeatureWizardOrchestrator::configureForEdit(const DOdi::Feature& feature) {
    isEditMode_ = true;
    editingFeature_ = feature;
    if (!feature.isSketch()) previewFeatureId_ = feature.id();
}

WizardPageAction FeatureWizardOrchestrator::onPageChanged(int page) {
    // The old page must be read before it is overwritten, since the answer depends on the pair.
    const int previous = currentPage_;
    currentPage_ = page;
    if (previous == 0 && page == 1) return WizardPageAction::showPreview;
    if (previous == 1 && page == 0) return WizardPageAction::hidePreview;
    return WizardPageAction::none;
}

WizardCancelAction FeatureWizardOrchestrator::cancelAction() const {
    if (!previewFeatureId_ || isEditMode_) return WizardCancelAction::closeOnly();
    return WizardCancelAction::removeFeature(*previewFeatureId_);
}

std::optional<DOdi::Feature> FeatureWizardOrchestrator::assembleFeature(const FeatureWizardState& state) const {
    // The flag alone decides here; the state's profiles do not go into the feature, so the caller
    // has to store them separately.
    if (!state.hasBoundary) return std::nullopt;
    if (mode_ == FeatureWizardMode::extrude) {
        return DOdi::Feature(DOdi::Extrude(UUID::random(), "Extrude", sketchId_, state.extrudeHeight,
                                           Angle::rad(radiansOf(state.draftAngle)), state.booleanOperation));
    }
    if (!state.selectedAxis) return std::nullopt;
    return DOdi::Feature(DOdi::Revolve(UUID::random(), "Revolve", sketchId_, *state.selectedAxis,
                                       Angle::rad(radiansOf(state.revolveAngle)), state.booleanOperation));
}

}  // namespace zintrel
