// An entity of any kind, for code that handles all six alike; the scene's tables do not use it.
#pragma once

#include <variant>

#include "ZintrelGraphics/Model/SceneEntities.hpp"
#include "ZintrelGraphics/Model/TextEntity.hpp"

namespace zintrel {

struct EntityType {
    using Case = std::variant<LineEntityData, CircleEntityData, PolygonEntityData, MeshEntityData, GizmoEntityData,
                              TextEntityData>;
    Case value;

    const EntityState& state() const {
        return std::visit([](const auto& record) -> const EntityState& { return record.state; }, value);
    }
    bool isVisible() const { return state().isVisible; }
};

}  // namespace zintrel
