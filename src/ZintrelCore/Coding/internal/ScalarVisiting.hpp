// Internal to the serialisation core: turning a scalar kind of the value tree back into its C++ type,
// for the writers and readers that handle every kind in one generic lambda. Codecs never need it:
// they name their types.
#pragma once

#include <stdexcept>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Coding/ScalarKind.hpp"

namespace zintrel::detail {

// Calls visit.template operator()<T>() with the C++ type of a Bool or numeric kind.
template <class Visit>
decltype(auto) visitPrimitiveType(ScalarKind kind, Visit&& visit) {
    switch (kind) {
        case ScalarKind::boolean:
            return visit.template operator()<bool>();
        case ScalarKind::uint8:
            return visit.template operator()<std::uint8_t>();
        case ScalarKind::int8:
            return visit.template operator()<std::int8_t>();
        case ScalarKind::uint16:
            return visit.template operator()<std::uint16_t>();
        case ScalarKind::int16:
            return visit.template operator()<std::int16_t>();
        case ScalarKind::uint32:
            return visit.template operator()<std::uint32_t>();
        case ScalarKind::uint64:
            return visit.template operator()<std::uint64_t>();
        case ScalarKind::int32:
            return visit.template operator()<std::int32_t>();
        case ScalarKind::int64:
            return visit.template operator()<std::int64_t>();
        case ScalarKind::float32:
            return visit.template operator()<float>();
        case ScalarKind::float64:
            return visit.template operator()<double>();
        case ScalarKind::string:
        case ScalarKind::bytes:
            break;
    }
    throw std::logic_error("visitPrimitiveType: not a Bool or numeric kind");
}

// Calls visit.template operator()<V>() with Vec2, Vec3 or Vec4 of float (float32) or double.
template <class Visit>
decltype(auto) visitVectorType(ScalarKind kind, int dimension, Visit&& visit) {
    const bool isFloat = kind == ScalarKind::float32;
    switch (dimension) {
        case 2:
            return isFloat ? visit.template operator()<Vec2f>() : visit.template operator()<Vec2d>();
        case 3:
            return isFloat ? visit.template operator()<Vec3f>() : visit.template operator()<Vec3d>();
        case 4:
            return isFloat ? visit.template operator()<Vec4f>() : visit.template operator()<Vec4d>();
    }
    throw std::logic_error("visitVectorType: a dimension other than 2, 3 or 4");
}

}  // namespace zintrel::detail
