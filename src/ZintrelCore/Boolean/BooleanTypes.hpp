// The values the boolean's stages pass between one another: the operation, where a sub-face lies
// relative to the other solid, which operand a sub-face comes from, the boolean's error, and the
// per-face tables of intersection curves and extra cut points. Tables are keyed by the face's index
// in its operand's face list and iterate in ascending index order, which decides the order in which
// later stages see the faces. Plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"

namespace zintrel {

// `union_`: the name the language reserves, with a trailing underscore.
enum class BooleanOp : uint8_t { union_, subtraction, intersection };

// Where a sub-face of one operand lies relative to the other solid.
struct FaceClassification {
    // On a face of the other solid; sameSense when both outward normals point the same way.
    struct OnBoundary {
        bool sameSense;
        bool operator==(const OnBoundary&) const = default;
    };
    struct Outside {
        bool operator==(const Outside&) const = default;
    };
    struct Inside {
        bool operator==(const Inside&) const = default;
    };
    using Case = std::variant<OnBoundary, Outside, Inside>;

    Case value;

    static FaceClassification onBoundary(bool sameSense) { return {OnBoundary{sameSense}}; }
    static FaceClassification outside() { return {Outside{}}; }
    static FaceClassification inside() { return {Inside{}}; }
    bool isOutside() const { return std::holds_alternative<Outside>(value); }
    bool isInside() const { return std::holds_alternative<Inside>(value); }
    std::optional<bool> onBoundarySense() const {
        if (const auto* on = std::get_if<OnBoundary>(&value)) return on->sameSense;
        return std::nullopt;
    }
    bool operator==(const FaceClassification&) const = default;
};

// The operand a sub-face comes from: a, the body, or b, the tool.
enum class FaceSource : uint8_t { a, b };

// The boolean's error: one case per stage, each with its message, described as the case's prefix
// followed by the message, for example "Empty shape: Shape A has no faces".
class BooleanError : public ZintrelError {
public:
    struct EmptyDocument {  // "Empty document: "
        std::string message;
        bool operator==(const EmptyDocument&) const = default;
    };
    struct EmptyShape {  // "Empty shape: "
        std::string message;
        bool operator==(const EmptyShape&) const = default;
    };
    struct SSIFailure {  // "SSI failure: "
        std::string message;
        bool operator==(const SSIFailure&) const = default;
    };
    struct ClassificationFailure {  // "Classification failure: "
        std::string message;
        bool operator==(const ClassificationFailure&) const = default;
    };
    struct SplittingFailure {  // "Splitting failure: "
        std::string message;
        bool operator==(const SplittingFailure&) const = default;
    };
    struct ReconstructionFailure {  // "Reconstruction failure: "
        std::string message;
        bool operator==(const ReconstructionFailure&) const = default;
    };
    struct OperationFailed {  // "Boolean operation failed: "
        std::string message;
        bool operator==(const OperationFailed&) const = default;
    };
    using Case = std::variant<EmptyDocument, EmptyShape, SSIFailure, ClassificationFailure, SplittingFailure,
                              ReconstructionFailure, OperationFailed>;

    explicit BooleanError(Case value);
    const Case& value() const { return value_; }
    bool operator==(const BooleanError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// A point as the boolean's messages write it: "(x, y, z)", six significant digits.
std::string pointText(Vec3d point);

// Stage timings and counts of one operation (milliseconds), for reports.
struct BooleanTimingInfo {
    double ssiMs = 0;
    double trimMs = 0;
    double splitMs = 0;
    double classifyMs = 0;
    double buildMs = 0;
    int64_t facePairs = 0;
    int64_t subFaces = 0;
};

// The intersection curves filed under one face, one entry per curve in filing order in each list.
// A pcurve and its 3D curve share their parameter. pairedFaceIndices: the face of the other operand
// that produced the curve, −1 for a boundary projected across coplanar faces; pairedPcurves: the
// curve on that face (for a projected boundary, the pcurve again); alongPairedBoundary: whether the
// curve runs along that face's boundary (an edge of the other solid lying across this face, or a
// projected boundary), which may be shorter than the others, a missing entry meaning no.
struct FaceSSIData {
    std::vector<NURBSCurve2D> pcurves;
    std::vector<NURBSCurve> curves3D;
    std::vector<std::optional<CurveElementType>> curveHints;
    std::vector<int64_t> pairedFaceIndices;
    std::vector<NURBSCurve2D> pairedPcurves;
    std::vector<bool> alongPairedBoundary;

    bool runsAlongPairedBoundary(size_t curve) const {
        return curve < alongPairedBoundary.size() && alongPairedBoundary[curve];
    }
    // Records that the curve last filed runs along the paired face's boundary, or nothing: most
    // faces have no such curve, and their list stays empty.
    void fileAlongPairedBoundary(bool along) {
        if (!along || curves3D.empty()) return;
        alongPairedBoundary.resize(curves3D.size(), false);
        alongPairedBoundary.back() = true;
    }
};

// An extra cut point on curve curveIdx of a face's FaceSSIData, at parameter param.
struct TriplePointSplit {
    int64_t curveIdx = 0;
    double param = 0;
    Vec2d uvPos;
    Vec3d pos3D;
    bool operator==(const TriplePointSplit&) const = default;
};

// Per operand, by face index (ascending). A face without curves (or cut points) has no entry.
using SSITable = std::map<int64_t, FaceSSIData>;
using SplitTable = std::map<int64_t, std::vector<TriplePointSplit>>;

}  // namespace zintrel
