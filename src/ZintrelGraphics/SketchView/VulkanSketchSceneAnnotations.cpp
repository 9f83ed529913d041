// Region picking, constraint glyphs, reference geometry and the ghost body: not drawn yet.
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

namespace zintrel {


// The region and axis members keep no state. Input passed to them leaves the scene as it was and
// requests no rebuild.
void VulkanSketchScene::handleRegionSelectionInput(const InputEvent&) {}
void VulkanSketchScene::updateHoveredRegion(Vec2d) {}
void VulkanSketchScene::selectCurrentRegion(bool) {}
void VulkanSketchScene::selectAxis(std::int64_t) {}
// Answers "no segment" for whatever position is given, so a caller has to handle the empty result.
std::optional<std::int64_t> VulkanSketchScene::hitTestLineSegment(Vec2d) const { return std::nullopt; }
void VulkanSketchScene::enterRegionSelectionMode(bool) {}
void VulkanSketchScene::exitRegionSelectionMode() {}
void VulkanSketchScene::restoreSelections(const std::vector<DOdi::Profile>&, const std::vector<DOdi::Profile>&,
                                          std::optional<std::int64_t>) {}
// An empty optional, not a SelectedProfiles with nothing in it, so callers must test the result
// before reading it.
std::optional<VulkanSketchScene::SelectedProfiles> VulkanSketchScene::getSelectedProfiles() const {
    return std::nullopt;
}
std::optional<Axis> VulkanSketchScene::getSelectedAxis() const { return std::nullopt; }
bool VulkanSketchScene::hasGeometryBeforeCurrentSketch() const { return false; }
void VulkanSketchScene::extractAndPopulateReferenceGeometry() {}
void VulkanSketchScene::setupGhostMesh() {}
void VulkanSketchScene::buildConstraintIndicators(Drawing&) {}
// rebuildGeometry calls this only while isRegionSelectionMode_ is set; the drawing comes back with
// its lists unchanged.
void VulkanSketchScene::buildRegionSelectionVisuals(Drawing&) const {}

}  // namespace zintrel
