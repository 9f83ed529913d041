// What the document scene's picking is made of, as pure functions: the ray under a pointer through
// the orbit camera (the projection the renderer draws with), a ray against one triangle and against
// a mesh and the tinted overlay that marks a face. No Vulkan, no scene state.
#pragma once

#include <optional>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Tessellation/HitTesting.hpp"
#include "ZintrelGraphics/Model/OrbitCamera.hpp"

namespace zintrel {

// The general inverse of a 4x4 matrix in single precision (cofactors over the determinant); a
// singular matrix gives non-finite entries.
Mat4f invertMatrix(const Mat4f& m);

// The world ray under the pointer at (x, y) of a view of viewWidth x viewHeight (origin top left,
// y down): the points at depth 0 and 1 of the camera's projection taken back through the inverse
// projection and view in single precision, widened; origin at the near point, unit direction
// towards the far one.
HitTesting::Ray screenToWorldRay(const OrbitCamera& camera, float viewWidth, float viewHeight, float x, float y);

// Möller–Trumbore: the ray parameter of the hit, both sides hit alike; nothing for a ray parallel to
// the triangle (|det| <= 1e-10), a hit outside it or one at t <= 1e-10.
std::optional<double> rayTriangleIntersection(const HitTesting::Ray& ray, Vec3d v0, Vec3d v1, Vec3d v2);

// The nearest hit over the mesh's whole triangles; a trailing group of fewer than three indices is
// ignored, and so is a triangle naming a vertex the mesh does not have.
std::optional<double> rayMeshIntersection(const HitTesting::Ray& ray, const Mesh& mesh);

// The overlay of a face: the face itself, triangulated alone by the tessellator at the part view's
// standard settings (its trimmed region only, holes left open, a pole one vertex), so its outline
// is the outline the view draws the face with and the tint covers that face and nothing beside it.
// Each vertex is moved normalOffset along the face's outward unit normal there and keeps that
// normal; triangles run as the part's own mesh runs them. The face is the one the snapshot holds
// under face.id. Nothing when a record it needs is missing (the face, its surface, a loop, coedge,
// pcurve, edge or curve), the face has no area or cannot be triangulated, or a vertex or normal is
// not a finite number.
std::optional<Mesh> buildFaceOverlayMesh(const Face& face, const BRepDataProvider& snapshot, double normalOffset);

}  // namespace zintrel
