#include "SharedUIModel/UIModel/PartPropertiesController.hpp"

#include "ZintrelCore/Base/NumberFormat.hpp"

namespace zintrel {

PartPropertiesController::PartPropertiesController(PartPropertiesArguments arguments) : arguments_(std::move(arguments)) {
    state_.configureFrom(arguments_.properties);
}

const MaterialEntry& PartPropertiesController::selectedMaterial() const {
    const std::vector<MaterialEntry>& catalogue = MaterialDatabase::allMaterials();
    const int index = state_.selectedMaterialIndex;
    if (index >= 0 && static_cast<std::size_t>(index) < catalogue.size()) return catalogue[static_cast<std::size_t>(index)];
    return MaterialDatabase::material(MaterialDatabase::defaultMaterialId);
}

std::string PartPropertiesController::densityText() const {
    return "Density: " + formatFixed(selectedMaterial().density(), 0) + " kg/m\u00b3";
}

std::string PartPropertiesController::strengthText() const {
    return formatFixed(static_cast<double>(state_.tintStrength) * 100, 0) + "%";
}

void PartPropertiesController::report() {
    if (arguments_.onChange) arguments_.onChange(state_.currentProperties());
}

void PartPropertiesController::selectMaterial(int index) {
    if (state_.selectedMaterialIndex == index) return;
    state_.selectedMaterialIndex = index;
    report();
}

void PartPropertiesController::setTintEnabled(bool enabled) {
    if (state_.tintEnabled == enabled) return;
    // Off keeps the colour and strength, so on again brings them back.
    state_.tintEnabled = enabled;
    report();
}

void PartPropertiesController::setTintColor(float red, float green, float blue) {
    state_.tintR = red;
    state_.tintG = green;
    state_.tintB = blue;
    report();
}

void PartPropertiesController::setTintStrength(float strength) {
    if (state_.tintStrength == strength) return;
    state_.tintStrength = strength;
    report();
}

void PartPropertiesController::done() {
    if (arguments_.onDone) arguments_.onDone();
}

void PartPropertiesController::cancel() {
    if (arguments_.onCancel) arguments_.onCancel();
}

}  // namespace zintrel
