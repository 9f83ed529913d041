/*
 * Gathers a name and a plane and hands both to the hub's document sessions. appear sets the name
 * and starts the watch on the host's picked plane; the plane then comes from selectPlane or from
 * that watch, and createSketch uses whichever was written last. The panel closes by writing false
 * into the host's isPresented binding.
 */
#include "SharedUIModel/UIModel/SketchCreationController.hpp"


namespace zintrel {

// The constructor is private, so std::make_shared cannot reach it. A shared owner is needed
// because appear calls weak_from_this.
std::shared_ptr<SketchCreationController> SketchCreationController::create(SketchCreationArguments arguments) {
    return std::shared_ptr<SketchCreationController>(new SketchCreationController(std::move(arguments)));
}

SketchCreationController::SketchCreationController(SketchCreationArguments arguments) : arguments_(std::move(arguments)) {}

std::string SketchCreationController::planeName(const DOdi::SketchPlane& plane) {
    if (plane == DOdi::SketchPlane::xy) return "XY Plane";
    if (plane == DOdi::SketchPlane::xz) return "XZ Plane";
    if (plane == DOdi::SketchPlane::yz) return "YZ Plane";
    return "Custom Plane";
}

void SketchCreationController::setSketchName(std::string name) {
    sketchName_.set(std::move(name));
}

void SketchCreationController::appear() {
    // Runs at each appearance and replaces a name typed earlier; only the watch below is limited
    // to once, since a second one would handle every pick twice.
    sketchName_.set(arguments_.hub->documentSessions().generateFeatureName("Sketch"));
    if (!watching_ && arguments_.pickedFacePlane.get) {
        // A plane cleared and set again counts as a new pick.
        watching_ = true;
        // The watch holds a weak pointer, so it does not keep the controller alive.
        watchBinding<std::optional<DOdi::SketchPlane>, SketchCreationController>(
            arguments_.pickedFacePlane, weak_from_this(),
            [](SketchCreationController& self, std::optional<DOdi::SketchPlane> plane) { self.pickedFacePlaneChanged(plane); });
    }
}

void SketchCreationController::selectPlane(const DOdi::SketchPlane& plane) {
    state_.modify([&](SketchCreationState& state) { state.selectedPlane = plane; });
}

void SketchCreationController::pickFromViewer() {
    // The flag is set before the host is called: a host that writes a plane during the callback
    // then clears it again, whereas the other order would leave picking on.
    state_.modify([](SketchCreationState& state) { state.isPickingFromViewer = true; });
    if (arguments_.onPickFromViewer) arguments_.onPickFromViewer();
}

void SketchCreationController::pickedFacePlaneChanged(const std::optional<DOdi::SketchPlane>& plane) {
    // The host clears its value before a new pick; that must neither drop the chosen plane nor end
    // picking.
    if (!plane) return;
    state_.modify([&](SketchCreationState& state) {
        state.selectedPlane = *plane;
        state.isPickingFromViewer = false;
    });
}

void SketchCreationController::createSketch() {
    // Only the plane is checked here. The rule that the name is not empty sits in canCreate, which
    // handleReturn asks first.
    const std::optional<DOdi::SketchPlane> plane = state_.untracked().selectedPlane;
    if (!plane) return;
    // Without a current part the hub makes nothing; the panel closes all the same.
    arguments_.hub->documentSessions().createSketch(*plane, sketchName_.untracked());
    if (arguments_.isPresented.set) arguments_.isPresented.set(false);
}

bool SketchCreationController::handleReturn() {
    if (!canCreate()) return false;
    createSketch();
    return true;
}

void SketchCreationController::cancel() {
    if (arguments_.isPresented.set) arguments_.isPresented.set(false);
}

}  // namespace zintrel
