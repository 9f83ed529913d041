#include "SharedUIModel/UIModel/SketchCreationController.hpp"


namespace zintrel {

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

void SketchCreationController::changed() {
    if (onChange_) onChange_();
}

void SketchCreationController::setSketchName(std::string name) {
    sketchName_ = std::move(name);
    changed();
}

void SketchCreationController::appear() {
    sketchName_ = arguments_.viewModel->generateFeatureName("Sketch");
    if (!watching_ && arguments_.pickedFacePlane.get) {
        // A plane cleared and set again counts as a new pick.
        watching_ = true;
        watchBinding<std::optional<DOdi::SketchPlane>, SketchCreationController>(
            arguments_.pickedFacePlane, weak_from_this(),
            [](SketchCreationController& self, std::optional<DOdi::SketchPlane> plane) { self.pickedFacePlaneChanged(plane); });
    }
    changed();
}

void SketchCreationController::selectPlane(const DOdi::SketchPlane& plane) {
    state_.selectedPlane = plane;
    changed();
}

void SketchCreationController::pickFromViewer() {
    state_.isPickingFromViewer = true;
    changed();
    if (arguments_.onPickFromViewer) arguments_.onPickFromViewer();
}

void SketchCreationController::pickedFacePlaneChanged(const std::optional<DOdi::SketchPlane>& plane) {
    if (!plane) return;
    state_.selectedPlane = *plane;
    state_.isPickingFromViewer = false;
    changed();
}

void SketchCreationController::createSketch() {
    if (!state_.selectedPlane) return;
    // Without a current part the hub makes nothing; the panel closes all the same.
    arguments_.viewModel->createSketch(*state_.selectedPlane, sketchName_);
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
