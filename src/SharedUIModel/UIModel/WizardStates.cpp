/*
 * Holds the conversions and rules behind the wizard states. The export functions map a slider
 * position to a detail level and back, and PartPropertiesState translates between document
 * properties and panel fields, looking materials up by position in the catalogue.
 */
#include "SharedUIModel/UIModel/WizardStates.hpp"

#include <cmath>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Document/Materials.hpp"

namespace zintrel {

// The scale is logarithmic, so equal slider steps multiply the level by equal factors: 0 gives
// 0.1, 50 gives 0.01 and 100 gives 0.001. The slider value is not clamped.
double ExportWizardState::sliderValueToDetailLevel(double sliderValue) { return 0.1 * std::pow(0.01, sliderValue / 100); }

double ExportWizardState::detailLevelToSliderValue(double detailLevel) {
    constexpr double logOfHundredth = -4.605170185988091;
    // Limits the level to 0.001…0.1 before the logarithm, which has no finite value at zero: 0.2
    // gives ratio 1 and slider 0, 0.01 gives 0.1 and 50, and 0 is raised to 0.001 and gives 100.
    const double ratio = detailLevel < 0.1 ? std::fmax(detailLevel, 0.001) / 0.1 : 1.0;
    return std::log(ratio) / logOfHundredth * 100;
}

std::string ExportWizardState::formatDetailLevel(double detailLevel) { return formatFixed(detailLevel, 4); }

DOdi::PartProperties PartPropertiesState::currentProperties() const {
    const std::vector<MaterialEntry>& catalogue = MaterialDatabase::allMaterials();
    DOdi::PartProperties properties;
    properties.materialId = selectedMaterialIndex >= 0 && static_cast<std::size_t>(selectedMaterialIndex) < catalogue.size()
                                ? catalogue[static_cast<std::size_t>(selectedMaterialIndex)].id()
                                : std::string(MaterialDatabase::defaultMaterialId);
    // With the switch off no tint is written, though the fields keep their values.
    if (tintEnabled) properties.materialTint = Vec4f{tintR, tintG, tintB, tintStrength};
    return properties;
}

void PartPropertiesState::configureFrom(const DOdi::PartProperties& properties) {
    const std::vector<MaterialEntry>& catalogue = MaterialDatabase::allMaterials();
    // Stays 0, the first entry, when no identifier matches.
    selectedMaterialIndex = 0;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].id() == properties.materialId) {
            selectedMaterialIndex = static_cast<int>(i);
            break;
        }
    }
    // Strength travels in the fourth component, as in currentProperties. Without a tint, all
    // fields but the material index go back to their defaults, so no earlier tint remains.
    if (const std::optional<Vec4f>& tint = properties.materialTint) {
        tintEnabled = true;
        tintR = tint->x;
        tintG = tint->y;
        tintB = tint->z;
        tintStrength = tint->w;
    } else {
        *this = PartPropertiesState{selectedMaterialIndex};
    }
}

// Counts every call but answers true only on the first: three calls give true, false, false.
bool PartPropertiesOrchestrator::shouldPushCheckpoint() {
    ++changeCount_;
    if (checkpointPushed_) return false;
    checkpointPushed_ = true;
    return true;
}

bool SketchCreationState::isStandardPlane(const DOdi::SketchPlane& plane) {
    return plane == DOdi::SketchPlane::xy || plane == DOdi::SketchPlane::xz || plane == DOdi::SketchPlane::yz;
}

}  // namespace zintrel
