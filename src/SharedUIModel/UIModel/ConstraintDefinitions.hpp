// The constraint palette: the eighteen of the sketch editor's twenty-two constraint kinds that the
// toolbar's Constraints menu offers, each with its label, icon and optional one-letter shortcut,
// in two groups: geometric (no value) and dimensional (a distance, length, radius, diameter or
// angle). Coincident with origin, symmetric, midpoint and perpendicular distance are not offered.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SharedUIModel/UIModel/PlatformIcon.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel {

struct ConstraintDefinition {
    // isDimensional follows the kind.
    ConstraintDefinition(SketchEditorConstraintKind kind, std::string label, PlatformIcon icon,
                         std::optional<std::string> shortcutKey);

    SketchEditorConstraintKind kind;
    std::string label;
    PlatformIcon icon;
    std::optional<std::string> shortcutKey;
    bool isDimensional;

    bool operator==(const ConstraintDefinition&) const = default;
};

// Each table is made once, on first use (safely from any thread), and returned by reference.
struct ConstraintDefinitions {
    static const std::vector<ConstraintDefinition>& geometric();
    static const std::vector<ConstraintDefinition>& dimensional();
    // geometric, then dimensional.
    static const std::vector<ConstraintDefinition>& all();
    // The row of the kind; none for the four kinds the palette leaves out.
    static std::optional<ConstraintDefinition> definition(SketchEditorConstraintKind kind);
};

}  // namespace zintrel
