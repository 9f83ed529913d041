// The mate wizard as a plain value: the chosen kind, the picked faces, the flip and the value (an
// offset in document lengths, or an angle in degrees), whether a mate can be built, the mate it
// builds, and the text that names a picked face.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ZintrelCore/Document/Assembly.hpp"

namespace zintrel {

struct MateWizardState {
    using PartResolver = std::function<std::optional<DOdi::PartV1_0>(const UUID& entryId)>;

    DOdi::MateKind selectedKind = DOdi::MateKind::coincident;
    std::optional<DOdi::GeometricReference> referenceA;
    std::optional<DOdi::GeometricReference> referenceB;
    bool isFlipped = false;
    double mateValue = 0.0;

    // Coincident (an offset) and angle (degrees) take a value.
    bool needsValue() const;
    // A first face, and for every kind but lock a second one on another part occurrence (another
    // path or entry).
    bool isValid() const;
    // The mate (the given id when editing, else a fresh one): a lock without its second face, the
    // value only for coincident (as it is) and angle (in radians), the flip only for coincident.
    // None without a first face.
    std::optional<DOdi::AssemblyMate> buildMate(const std::optional<UUID>& existingMateId) const;
    // "<entry> — <feature> — <face>": the entry's display name (the names along its path joined by
    // "/", "Part" when it is not found), the feature's name ("Feature" when its part or feature is
    // not found) and the face ("Side <n>" from 1, "Top", "Bottom", "Outer", "Inner").
    static std::string resolveDisplayName(const DOdi::GeometricReference& reference, const DOdi::Assembly& assembly,
                                          const PartResolver& partResolver);
};

}  // namespace zintrel
