#include "ZintrelCore/Document/EvaluationError.hpp"

#include <utility>

namespace zintrel::DOdi {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string describe(EvaluationError::Kind kind, const UUID& sketchId, const std::optional<SketchError>& error,
                     const std::string& featureName, const std::string& reason) {
    using Kind = EvaluationError::Kind;
    switch (kind) {
        case Kind::sketchNotFound:
            return "Sketch not found: " + sketchId.uuidString();
        case Kind::invalidSketch:
            return "Invalid sketch " + sketchId.uuidString() + ": " + (error ? error->description() : std::string());
        case Kind::profileConversionFailed:
            return "Profile conversion failed for " + quoted(featureName) + ": " + reason;
        case Kind::extrudeFailed:
            return "Extrude " + quoted(featureName) + " failed: " + reason;
        case Kind::revolveFailed:
            return "Revolve " + quoted(featureName) + " failed: " + reason;
        case Kind::booleanFailed:
            return "Boolean operation failed for " + quoted(featureName) + ": " + reason;
        case Kind::noBodyFeatures:
            break;
    }
    return "Document has no body-producing features (extrude, revolve, etc.)";
}

}  // namespace

EvaluationError::EvaluationError(Kind kind, UUID sketchId, std::optional<SketchError> error, std::string featureName,
                                 std::string reason)
    : ZintrelError(describe(kind, sketchId, error, featureName, reason)),
      kind_(kind),
      sketchId_(sketchId),
      error_(std::move(error)),
      featureName_(std::move(featureName)),
      reason_(std::move(reason)) {}

EvaluationError EvaluationError::sketchNotFound(UUID sketchId) {
    return {Kind::sketchNotFound, sketchId, std::nullopt, {}, {}};
}
EvaluationError EvaluationError::invalidSketch(UUID sketchId, SketchError error) {
    return {Kind::invalidSketch, sketchId, std::move(error), {}, {}};
}
EvaluationError EvaluationError::profileConversionFailed(std::string featureName, std::string reason) {
    return {Kind::profileConversionFailed, UUID(), std::nullopt, std::move(featureName), std::move(reason)};
}
EvaluationError EvaluationError::extrudeFailed(std::string featureName, std::string reason) {
    return {Kind::extrudeFailed, UUID(), std::nullopt, std::move(featureName), std::move(reason)};
}
EvaluationError EvaluationError::revolveFailed(std::string featureName, std::string reason) {
    return {Kind::revolveFailed, UUID(), std::nullopt, std::move(featureName), std::move(reason)};
}
EvaluationError EvaluationError::booleanFailed(std::string featureName, std::string reason) {
    return {Kind::booleanFailed, UUID(), std::nullopt, std::move(featureName), std::move(reason)};
}
EvaluationError EvaluationError::noBodyFeatures() { return {Kind::noBodyFeatures, UUID(), std::nullopt, {}, {}}; }

}  // namespace zintrel::DOdi
