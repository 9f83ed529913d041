// Why a part could not be evaluated into solids. Each case carries what a diagnostic needs and has a
// fixed English description.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Coding/CodecDeclarations.hpp"
#include "ZintrelCore/Sketch/SketchErrors.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel::DOdi {

class EvaluationError : public ZintrelError {
public:
    enum class Kind : std::uint8_t {
        sketchNotFound,
        invalidSketch,
        profileConversionFailed,
        extrudeFailed,
        revolveFailed,
        booleanFailed,
        noBodyFeatures
    };
    static constexpr std::array<std::string_view, 7> caseNames{
        "sketchNotFound", "invalidSketch", "profileConversionFailed", "extrudeFailed",
        "revolveFailed",  "booleanFailed", "noBodyFeatures"};

    static EvaluationError sketchNotFound(UUID sketchId);
    static EvaluationError invalidSketch(UUID sketchId, SketchError error);
    static EvaluationError profileConversionFailed(std::string featureName, std::string reason);
    static EvaluationError extrudeFailed(std::string featureName, std::string reason);
    static EvaluationError revolveFailed(std::string featureName, std::string reason);
    static EvaluationError booleanFailed(std::string featureName, std::string reason);
    static EvaluationError noBodyFeatures();

    Kind kind() const { return kind_; }
    const UUID& sketchId() const { return sketchId_; }                       // the sketch cases
    const std::optional<SketchError>& sketchError() const { return error_; }  // invalidSketch
    const std::string& featureName() const { return featureName_; }         // the failure cases
    const std::string& reason() const { return reason_; }

    bool operator==(const EvaluationError& other) const {
        return kind_ == other.kind_ && sketchId_ == other.sketchId_ && error_ == other.error_ &&
               featureName_ == other.featureName_ && reason_ == other.reason_;
    }

private:
    EvaluationError(Kind kind, UUID sketchId, std::optional<SketchError> error, std::string featureName,
                    std::string reason);

    Kind kind_;
    UUID sketchId_;
    std::optional<SketchError> error_;
    std::string featureName_;
    std::string reason_;
};

}  // namespace zintrel::DOdi

namespace zintrel {
// {case: payload} with the payload under "sketchId"; "sketchId" and "error"; "featureName" and
// "reason"; an empty record for noBodyFeatures. Exactly one case key is read.
template <>
struct Codec<DOdi::EvaluationError> {
    static void encode(Encoder& encoder, const DOdi::EvaluationError& error);
    static DOdi::EvaluationError decode(const Decoder& decoder);
};
}  // namespace zintrel
