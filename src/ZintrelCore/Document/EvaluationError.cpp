/*
 * Builds the errors that end a part's evaluation and turns them into stored records and back. The
 * named factories are the way in: each one picks a kind and fills the fields that belong to it,
 * and the private constructor words the message from those same fields. Encoding branches on the
 * kind to write just the fields it uses. Decoding reads them back and calls the same factories, so
 * the message is never stored but worded again from the payload.
 */
#include "ZintrelCore/Document/EvaluationError.hpp"

#include <utility>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel::DOdi {
namespace {

// Adds the marks and escapes nothing, so a name that holds a quote mark appears in the message as
// it stands.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Reads only the arguments that belong to the kind; the factories leave the others empty. An
// extrude named Boss with the reason "open loop" gives: Extrude "Boss" failed: open loop.
std::string evaluationErrorMessage(EvaluationError::Kind kind, const UUID& sketchId,
                                   const std::optional<SketchError>& error, const std::string& featureName,
                                   const std::string& reason) {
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
        // Leaves the switch for the return below it, which also gives the function a result on
        // every path.
        case Kind::noBodyFeatures:
            break;
    }
    return "Document has no body-producing features (extrude, revolve, etc.)";
}

}  // namespace

// The message is made in the base initialiser, which runs before any member is initialised. That
// order matters: error, featureName and reason are read there by reference and only afterwards
// moved into the members.
EvaluationError::EvaluationError(Kind kind, UUID sketchId, std::optional<SketchError> error,
                                 std::string featureName, std::string reason)
    : ZintrelError(evaluationErrorMessage(kind, sketchId, error, featureName, reason)),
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

namespace zintrel {

void Codec<DOdi::EvaluationError>::encode(Encoder& encoder, const DOdi::EvaluationError& error) {
    using Kind = DOdi::EvaluationError::Kind;
    const auto kind = error.kind();
    // The kind's number is the index into caseNames, so the enum and the name list must keep the
    // same order: extrudeFailed is 3 and finds the name at index 3.
    encodeCase(encoder, DOdi::EvaluationError::caseNames.at(static_cast<std::size_t>(kind)),
               [&](KeyedEncoder& payload) {
                   if (kind == Kind::sketchNotFound || kind == Kind::invalidSketch) {
                       payload.encode("sketchId", error.sketchId());
                       // The optional can be dereferenced here because the invalidSketch factory,
                       // the one source of this kind, always fills it.
                       if (kind == Kind::invalidSketch) payload.encode("error", *error.sketchError());
                   } else if (kind != Kind::noBodyFeatures) {
                       payload.encode("featureName", error.featureName());
                       payload.encode("reason", error.reason());
                   }
               });
}

DOdi::EvaluationError Codec<DOdi::EvaluationError>::decode(const Decoder& decoder) {
    using Error = DOdi::EvaluationError;
    const DecodedCase decoded = decodeCase(decoder, Error::caseNames);
    const KeyedDecoder& payload = decoded.payload;
    // Shared by the four kinds that carry a name and a reason; make is the factory to call. The
    // name goes into a local first, so featureName is read before reason whatever order the
    // compiler evaluates arguments in.
    const auto named = [&](auto make) {
        auto featureName = payload.decode<std::string>("featureName");
        return make(std::move(featureName), payload.decode<std::string>("reason"));
    };
    // The index counts along caseNames, so the cast back to Kind relies on the same shared order
    // as encoding.
    switch (static_cast<Error::Kind>(decoded.index)) {
        case Error::Kind::sketchNotFound:
            return Error::sketchNotFound(payload.decode<UUID>("sketchId"));
        case Error::Kind::invalidSketch: {
            const UUID sketchId = payload.decode<UUID>("sketchId");
            return Error::invalidSketch(sketchId, payload.decode<DOdi::SketchError>("error"));
        }
        case Error::Kind::profileConversionFailed:
            return named(Error::profileConversionFailed);
        case Error::Kind::extrudeFailed:
            return named(Error::extrudeFailed);
        case Error::Kind::revolveFailed:
            return named(Error::revolveFailed);
        case Error::Kind::booleanFailed:
            return named(Error::booleanFailed);
        case Error::Kind::noBodyFeatures:
            break;
    }
    return Error::noBodyFeatures();
}

}  // namespace zintrel
