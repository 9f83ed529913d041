// The small wizard panels as plain values: STL export (format and the quality slider's mapping to
// the tessellation error), part properties (material and tint, with the one-undo-step-per-opening
// rule), and the new-sketch panel's plane. WizardRequest, which feature wizard opens to edit a
// feature, is the hub's answer and lives with it.
#pragma once

#include <optional>
#include <string>

#include "SharedUIModel/EditorHub/DocumentOperations.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Sketch/SketchRecords.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"

namespace zintrel {

struct ExportWizardState {
    ExportFormat selectedFormat = ExportFormat::stl;
    double detailLevel = 0.01;  // the largest tessellation error, in document lengths

    // Slider 0 (coarse) to 100 (fine): 0.1 × 0.01^(s / 100), so 0.1, 0.01 and 0.001; not clamped.
    static double sliderValueToDetailLevel(double sliderValue);
    // The inverse, 0 for 0.1 and above (and NaN), 100 for 0.001 and below.
    static double detailLevelToSliderValue(double detailLevel);
    // Four decimals, whatever the locale: "0.0100".
    static std::string formatDetailLevel(double detailLevel);
};

struct PartPropertiesState {
    int selectedMaterialIndex = 0;  // into the material catalogue
    bool tintEnabled = false;
    float tintR = 1.0f;
    float tintG = 0.0f;
    float tintB = 0.0f;
    float tintStrength = 0.5f;

    // The catalogue entry at the index (the default material for an index outside it) and the
    // tint when enabled.
    DOdi::PartProperties currentProperties() const;
    // The first catalogue entry with the id (the first entry for an unknown id) and the tint, or
    // the tint fields back at their start without one.
    void configureFrom(const DOdi::PartProperties& properties);
};

// One opening of the part-properties panel: one undo step for all its changes, and the
// properties to go back to on Cancel.
class PartPropertiesOrchestrator {
public:
    explicit PartPropertiesOrchestrator(DOdi::PartProperties properties) : beforeEditSnapshot_(std::move(properties)) {}

    const DOdi::PartProperties& beforeEditSnapshot() const { return beforeEditSnapshot_; }
    bool checkpointPushed() const { return checkpointPushed_; }
    int changeCount() const { return changeCount_; }

    // Asked before each change is applied: true only the first time.
    bool shouldPushCheckpoint();
    const DOdi::PartProperties& snapshotForCancel() const { return beforeEditSnapshot_; }

private:
    DOdi::PartProperties beforeEditSnapshot_;
    bool checkpointPushed_ = false;
    int changeCount_ = 0;
};

struct SketchCreationState {
    std::optional<DOdi::SketchPlane> selectedPlane;
    bool isPickingFromViewer = false;

    bool canCreate() const { return selectedPlane.has_value(); }
    // Exactly one of the xy, xz and yz presets.
    static bool isStandardPlane(const DOdi::SketchPlane& plane);
};

}  // namespace zintrel
