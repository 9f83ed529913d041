// The placement helpers the mate solve shares with the resolution of mate references.
#pragma once

#include <map>
#include <optional>

#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"

namespace zintrel::mategeometry {

// v rotated by the quaternion (x, y, z, w): v + 2·(w·t + s), t = u × v, s = u × t.
Vec3d applyQuaternion(const Vec4d& q, Vec3d v);

// The top-level entry a reference lies in: its path's first entry, or its entry.
const UUID& topLevelEntry(const DOdi::GeometricReference& reference);

// The referenced component's placement in its top-level entry's frame: the identity for an entry
// of the assembly itself, nothing when the path's first entry is not an inline sub-assembly or the
// path does not resolve.
std::optional<DOdi::EntryTransform> internalTransform(const DOdi::GeometricReference& reference,
                                                      const DOdi::Assembly& assembly);

// The referenced component's placement in the assembly: its top-level entry's current placement
// (the identity when the map has none) composed with the internal one.
DOdi::EntryTransform worldTransformForRef(const DOdi::GeometricReference& reference, const DOdi::Assembly& assembly,
                                          const std::map<UUID, DOdi::EntryTransform>& currentTransforms);

}  // namespace zintrel::mategeometry
