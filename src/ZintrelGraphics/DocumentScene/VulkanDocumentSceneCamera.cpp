// The document scene's camera from outside: framing, reset, saved views and the viewport size.
#include <algorithm>
#include <cmath>

#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"

namespace zintrel {

std::optional<VulkanDocumentScene::Bounds> VulkanDocumentScene::computeSingleMeshBounds(const Mesh& mesh) {
    if (mesh.vertices.empty()) return std::nullopt;
    Vec3f low = mesh.vertices.front(), high = mesh.vertices.front();
    for (const Vec3f& v : mesh.vertices) {
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
        high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
    const Vec3f size = high - low;
    return Bounds{(low + high) * 0.5F, std::max(std::max(size.x, size.y), size.z)};
}

void VulkanDocumentScene::frame(const Bounds& bounds) {
    orbitCamera_.target = bounds.center;
    orbitCamera_.distance = framingFactor * bounds.maxExtent;
}

void VulkanDocumentScene::resetCamera() {
    std::optional<Bounds> bounds = computeAllAssemblyBounds();
    if (!bounds && cachedMesh_) bounds = computeSingleMeshBounds(*cachedMesh_);
    if (bounds) {
        frame(*bounds);
    } else {
        orbitCamera_.target = {0, 0, 0};
        orbitCamera_.distance = emptyFramingDistance;
    }
    orbitCamera_.rotation = Quatf::identity();
    uploadCamera();
}

void VulkanDocumentScene::resetCamera(Vec3f target, float distance) {
    orbitCamera_.target = target;
    orbitCamera_.distance = distance;
    orbitCamera_.rotation = Quatf::identity();
    uploadCamera();
}

// The selected assembly entry (every part that moves with its top-level entry), else everything
// shown; the rotation stays.
void VulkanDocumentScene::focusOnSelection() {
    if (selectedAssemblyEntryId_) {
        const std::vector<UUID> moving = entityIdsForDragTarget(resolveTopLevelEntryId(*selectedAssemblyEntryId_));
        std::set<UUID> keys(moving.begin(), moving.end());
        if (keys.empty()) keys.insert(*selectedAssemblyEntryId_);
        if (const std::optional<Bounds> bounds = computeAssemblyBounds(keys)) {
            frame(*bounds);
            uploadCamera();
            return;
        }
    }
    std::optional<Bounds> bounds = computeAllAssemblyBounds();
    if (!bounds && cachedMesh_) bounds = computeSingleMeshBounds(*cachedMesh_);
    if (!bounds) return;
    frame(*bounds);
    uploadCamera();
}

DOdi::CameraState VulkanDocumentScene::getCameraState() const { return orbitCamera_.getCameraState(); }

void VulkanDocumentScene::applyCameraState(const DOdi::CameraState& state) {
    // A restored view is not replaced by the assembly's automatic framing.
    hasAutoFitAssemblyCamera_ = true;
    orbitCamera_.applyCameraState(state);
    uploadCamera();
}

void VulkanDocumentScene::setViewportSize(float width, float height) {
    // A view without area (or a size that is not a number) has no aspect ratio: keep the last one.
    const bool usable = std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
    if (usable) {
        viewWidth_ = width;
        viewHeight_ = height;
        orbitCamera_.aspectRatio = width / height;
    }
    uploadCamera();
}

}  // namespace zintrel
