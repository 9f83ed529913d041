// The part-properties panel without its widgets: the material picked from the catalogue (its
// swatch colour, name and density), and an optional tint (colour and strength). Every edit reports
// the whole resulting properties once through onChange, so the host can show them at once; opening
// the panel, Done and Cancel report nothing. Keeping or taking back what was reported is the
// host's (one undo step per opening, the old properties back on Cancel).
//
// The state is an observable value: a view reads it, and the answers built on it, under read
// tracking and follows every write, whoever makes it. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "SharedUIModel/UIModel/WizardStates.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Document/Materials.hpp"

namespace zintrel {

struct PartPropertiesArguments {
    std::function<void(const DOdi::PartProperties& properties)> onChange;
    std::function<void()> onDone;
    std::function<void()> onCancel;
    // The properties the panel starts from (the part's, or the default material without a tint).
    DOdi::PartProperties properties;
};

class PartPropertiesController {
public:
    explicit PartPropertiesController(PartPropertiesArguments arguments);
    PartPropertiesController(const PartPropertiesController&) = delete;
    PartPropertiesController& operator=(const PartPropertiesController&) = delete;

    const PartPropertiesState& state() const { return state_.get(); }
    // The entry at the selected position, or the default material's for a position outside the
    // catalogue.
    const MaterialEntry& selectedMaterial() const;
    // "Density: 2700 kg/m³": the density rounded to a whole number.
    std::string densityText() const;
    // "50%": the strength as a whole percentage.
    std::string strengthText() const;

    // The edits, each reported once with the whole properties: a material, the switch or a strength
    // when it changes, a colour whenever one is chosen.
    void selectMaterial(int index);
    void setTintEnabled(bool enabled);
    // Red, green and blue in 0…1; any opacity of the chosen colour is not the panel's.
    void setTintColor(float red, float green, float blue);
    void setTintStrength(float strength);

    // Done (and Return) and Cancel (the close symbol, Escape).
    void done();
    void cancel();

private:
    void report();

    PartPropertiesArguments arguments_;
    // Without ==, every write of the state notifies.
    ObservableProperty<PartPropertiesState> state_;
};

}  // namespace zintrel
