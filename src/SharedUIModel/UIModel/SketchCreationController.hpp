// The new-sketch panel without its widgets: the sketch's name (the first free "Sketch n" when the
// panel comes on screen), the chosen plane (a standard plane, or the plane of a face the host's
// face picking hands back), and Create, which appends the sketch to the current part as one undo
// step and closes the panel, also when there is no part to add it to.
//
// The picked plane: each value the host writes into its binding after the panel came on screen
// selects that plane and ends the panel's picking state; an absent value is ignored, and the value
// found when the panel appears does not count.
//
// The state and the name are observable values: a view reads them (and the answers built on them)
// under read tracking and follows every write, whoever makes it. Main thread only; make it with
// create().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/UIModel/WizardBinding.hpp"
#include "SharedUIModel/UIModel/WizardStates.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {

struct SketchCreationArguments {
    std::shared_ptr<EditorHub> hub;
    WizardBinding<bool> isPresented;
    // Starts face picking in the viewer (the host clears pickedFacePlane first).
    std::function<void()> onPickFromViewer;
    // The plane of the face last picked; the host's value, observed when it is an observable one.
    WizardBinding<std::optional<DOdi::SketchPlane>> pickedFacePlane;
};

class SketchCreationController : public std::enable_shared_from_this<SketchCreationController> {
public:
    static std::shared_ptr<SketchCreationController> create(SketchCreationArguments arguments);
    SketchCreationController(const SketchCreationController&) = delete;
    SketchCreationController& operator=(const SketchCreationController&) = delete;

    const SketchCreationState& state() const { return state_.get(); }
    const std::string& sketchName() const { return sketchName_.get(); }
    // The name as typed: spaces count, nothing is trimmed.
    void setSketchName(std::string name);

    // "XY Plane", "XZ Plane", "YZ Plane" for the presets exactly, else "Custom Plane".
    static std::string planeName(const DOdi::SketchPlane& plane);
    // A plane is chosen and the name is not empty.
    bool canCreate() const { return state().canCreate() && !sketchName().empty(); }
    // The chosen plane is exactly this one.
    bool isSelected(const DOdi::SketchPlane& plane) const { return state().selectedPlane == plane; }

    // The panel came on screen: the default name, and the picked plane watched from now on.
    void appear();
    // A standard plane's button; picking, when under way, goes on.
    void selectPlane(const DOdi::SketchPlane& plane);
    // The pick button: picking starts and the host is asked to pick.
    void pickFromViewer();
    // A new value of the host's picked plane.
    void pickedFacePlaneChanged(const std::optional<DOdi::SketchPlane>& plane);
    // Create (or a Return that is taken): nothing without a plane; otherwise the sketch, then closed.
    void createSketch();
    // Return: taken, creating, exactly when Create is enabled.
    bool handleReturn();
    // Cancel, the close symbol, Escape.
    void cancel();

private:
    explicit SketchCreationController(SketchCreationArguments arguments);

    SketchCreationArguments arguments_;
    ObservableProperty<SketchCreationState> state_;
    ObservableProperty<std::string> sketchName_;
    bool watching_ = false;
};

}  // namespace zintrel
