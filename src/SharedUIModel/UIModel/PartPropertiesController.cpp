/*
 * Keeps the panel's state and passes its edits on to the host. The constructor fills the state
 * from the given properties; after that an edit writes the state through modify and then calls
 * report, which builds the properties from what was just written. The edits and report read the
 * state untracked, so making an edit does not subscribe the caller to it.
 */
#include "SharedUIModel/UIModel/PartPropertiesController.hpp"

#include "ZintrelCore/Base/NumberFormat.hpp"

namespace zintrel {

PartPropertiesController::PartPropertiesController(PartPropertiesArguments arguments) : arguments_(std::move(arguments)) {
    state_.modify([this](PartPropertiesState& state) { state.configureFrom(arguments_.properties); });
}

const MaterialEntry& PartPropertiesController::selectedMaterial() const {
    const std::vector<MaterialEntry>& catalogue = MaterialDatabase::allMaterials();
    const int index = state().selectedMaterialIndex;
    // selectMaterial stores its index unchecked, so the range is tested here before the catalogue
    // is read: with 5 entries, -1 and 5 both give the default material.
    if (index >= 0 && static_cast<std::size_t>(index) < catalogue.size()) return catalogue[static_cast<std::size_t>(index)];
    return MaterialDatabase::material(MaterialDatabase::defaultMaterialId);
}

std::string PartPropertiesController::densityText() const {
    return "Density: " + formatFixed(selectedMaterial().density(), 0) + " kg/m\u00b3";
}

std::string PartPropertiesController::strengthText() const {
    return formatFixed(static_cast<double>(state().tintStrength) * 100, 0) + "%";
}

void PartPropertiesController::report() {
    if (arguments_.onChange) arguments_.onChange(state_.untracked().currentProperties());
}

void PartPropertiesController::selectMaterial(int index) {
    if (state_.untracked().selectedMaterialIndex == index) return;
    state_.modify([index](PartPropertiesState& state) { state.selectedMaterialIndex = index; });
    report();
}

void PartPropertiesController::setTintEnabled(bool enabled) {
    if (state_.untracked().tintEnabled == enabled) return;
    // Off keeps the colour and strength, so on again brings them back.
    state_.modify([enabled](PartPropertiesState& state) { state.tintEnabled = enabled; });
    report();
}

// The three channels go in with one modify, so a view is not notified of a half-changed colour.
// With the tint off they are still stored, but the report carries no tint.
void PartPropertiesController::setTintColor(float red, float green, float blue) {
    state_.modify([&](PartPropertiesState& state) {
        state.tintR = red;
        state.tintG = green;
        state.tintB = blue;
    });
    report();
}

void PartPropertiesController::setTintStrength(float strength) {
    if (state_.untracked().tintStrength == strength) return;
    state_.modify([strength](PartPropertiesState& state) { state.tintStrength = strength; });
    report();
}

void PartPropertiesController::done() {
    // Calling an empty std::function throws, so the callback is tested first.
    if (arguments_.onDone) arguments_.onDone();
}

void PartPropertiesController::cancel() {
    if (arguments_.onCancel) arguments_.onCancel();
}

}  // namespace zintrel
