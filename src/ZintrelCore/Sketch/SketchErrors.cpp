/*
 * Turns sketch failures into English text, and into stored records and back. Each error is a kind
 * plus a few payload fields: its description picks a sentence by kind, and its codec writes the
 * kind as a case name with the fields that kind uses. A SketchError wraps a ProfileError, so its
 * message and its record both go through the ProfileError's own description and codec. The kind's
 * number is the position in caseNames in both directions, so enumerators and names must stay in
 * the same order.
 */
#include "ZintrelCore/Sketch/SketchErrors.hpp"

#include <charconv>
#include <cmath>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel::DOdi {
namespace {

// Plain decimal below this magnitude (and from 1e-4 up), an exponent beyond: the double's own text.
constexpr double largestPlainDecimal = 9007199254740992.0;  // 2^53
// The bound is inclusive: 0.0001 prints as "0.0001", while 0.00001 goes to the scientific form as
// "1e-05".
constexpr double smallestPlainDecimal = 1e-4;

// A negative precision picks the to_chars overload without one, which gives the fewest digits that
// read back as the same double. Any other value rounds to that many decimals. Neither form depends
// on the locale.
std::string toChars(double value, std::chars_format format, int precision = -1) {
    // The longest text asked for here is a fixed one with four decimals: a sign, 309 integer
    // digits, the point and four digits, 315 characters in all. A caller wanting far more decimals
    // would need a larger buffer.
    std::array<char, 400> buffer{};
    const auto result = precision < 0 ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format)
                                      : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format,
                                                      precision);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string fixedFourDecimals(double value) {
    // Non-finite values are spelled out here because to_chars may write a NaN with its sign; this
    // way every NaN reads "nan".
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    // Rounding can hide a tiny distance: 0.00004 comes out as "0.0000".
    return toChars(value, std::chars_format::fixed, 4);
}

std::string shortestDecimal(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    const double magnitude = std::abs(value);
    // Zero needs its own test because it lies below the lower bound and would otherwise print as
    // "0e+00". The upper bound is exclusive, so 2^53 itself takes the scientific form.
    const bool plain = magnitude == 0 || (magnitude >= smallestPlainDecimal && magnitude < largestPlainDecimal);
    std::string text = toChars(value, plain ? std::chars_format::fixed : std::chars_format::scientific);
    // Only whole numbers in plain form lack both characters: "2" becomes "2.0", while "0.5" and
    // "1e-10" stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string ProfileError::description() const {
    switch (kind) {
        case Kind::empty:
            return "Profile has no segments";
        case Kind::notContinuous:
            return "Profile is not continuous: gap of " + fixedFourDecimals(distance) + " at segment " +
                   std::to_string(index);
        case Kind::notClosed:
            return "Profile is not closed: gap of " + fixedFourDecimals(distance) + " between last and first segment";
        // Leaving the switch leads to the last return, so the function has a result on every path
        // without a default label. A compiler that checks switches over enums can then still point
        // out a new kind that is not handled.
        case Kind::invalidArc:
            break;
    }
    return "Invalid arc at segment " + std::to_string(index) + ": " + reason;
}

std::string ConstraintError::description() const {
    // Built before the switch because four of the six kinds put it in their text; the other two
    // ignore index.
    const std::string segment = std::to_string(index);
    switch (kind) {
        case Kind::invalidSegmentIndex:
            return "Invalid segment index: " + segment;
        case Kind::alreadyCoincident:
            // Reads like "segment 2.end and segment 3.start". The indices come from the two
            // endpoint references, not from index, which is 0 for this kind.
            return "Endpoints are already coincident: segment " + std::to_string(first.segmentIndex) + "." +
                   std::string(endpointText(first.endpoint)) + " and segment " +
                   std::to_string(second.segmentIndex) + "." + std::string(endpointText(second.endpoint));
        case Kind::notALineSegment:
            return "Segment " + segment + " is not a line segment (constraint only valid for lines)";
        case Kind::notAnArcSegment:
            return "Segment " + segment + " is not an arc segment (constraint only valid for arcs)";
        case Kind::notACircleSegment:
            return "Segment " + segment + " is not a circle segment (constraint only valid for circles)";
        case Kind::duplicateConstraint:
            break;
    }
    return "Duplicate constraint: this constraint already exists";
}

namespace {
// A free function, because the text is needed to construct the base class, before any member of
// SketchError exists. The index appears only in the hole's text.
std::string describe(SketchError::Kind kind, std::int64_t index, const ProfileError& error) {
    switch (kind) {
        case SketchError::Kind::invalidBoundary:
            return "Invalid boundary profile: " + error.description();
        case SketchError::Kind::invalidHole:
            return "Invalid hole profile at index " + std::to_string(index) + ": " + error.description();
        case SketchError::Kind::noProfile:
            break;
    }
    return "No profile resolved for sketch \u2014 select a region first";
}
}  // namespace

// The base is initialised before the members, so describe reads the error while it is still whole;
// only afterwards is it moved into error_. The message is fixed from then on.
SketchError::SketchError(Kind kind, std::int64_t index, ProfileError error)
    : ZintrelError(describe(kind, index, error)), kind_(kind), index_(index), error_(std::move(error)) {}

}  // namespace zintrel::DOdi

namespace zintrel {
using DOdi::ConstraintError;
using DOdi::EndpointRef;
using DOdi::ProfileError;
using DOdi::SketchError;

// The lookup with at() throws for a kind outside the table instead of writing a wrong name. The
// empty kind writes its name with no payload keys.
void Codec<ProfileError>::encode(Encoder& encoder, const ProfileError& e) {
    encodeCase(encoder, ProfileError::caseNames.at(static_cast<std::size_t>(e.kind)), [&](KeyedEncoder& payload) {
        switch (e.kind) {
            case ProfileError::Kind::empty:
                return;
            case ProfileError::Kind::notContinuous:
                // The one index field is stored as "gapAt" here and as "segmentIndex" for a bad
                // arc. The keys belong to the stored form, so renaming the member must not change
                // them.
                payload.encode("gapAt", e.index);
                payload.encode("distance", e.distance);
                return;
            case ProfileError::Kind::notClosed:
                payload.encode("distance", e.distance);
                return;
            case ProfileError::Kind::invalidArc:
                payload.encode("segmentIndex", e.index);
                payload.encode("reason", e.reason);
                return;
        }
    });
}

// Goes back through the factory functions, which set the fields a kind does not use to their
// defaults. A decoded error therefore compares equal to one freshly made from the same values.
ProfileError Codec<ProfileError>::decode(const Decoder& decoder) {
    const DecodedCase found = decodeCase(decoder, ProfileError::caseNames);
    const KeyedDecoder& p = found.payload;
    switch (static_cast<ProfileError::Kind>(found.index)) {
        case ProfileError::Kind::empty:
            return ProfileError::empty();
        case ProfileError::Kind::notContinuous: {
            // Read into a local first because C++ leaves the evaluation order of function
            // arguments open; this keeps "gapAt" read before "distance".
            const auto gapAt = p.decode<std::int64_t>("gapAt");
            return ProfileError::notContinuous(gapAt, p.decode<double>("distance"));
        }
        case ProfileError::Kind::notClosed:
            return ProfileError::notClosed(p.decode<double>("distance"));
        case ProfileError::Kind::invalidArc:
            break;
    }
    const auto segmentIndex = p.decode<std::int64_t>("segmentIndex");
    return ProfileError::invalidArc(segmentIndex, p.decode<std::string>("reason"));
}

void Codec<ConstraintError>::encode(Encoder& encoder, const ConstraintError& e) {
    encodeCase(encoder, ConstraintError::caseNames.at(static_cast<std::size_t>(e.kind)), [&](KeyedEncoder& payload) {
        switch (e.kind) {
            case ConstraintError::Kind::invalidSegmentIndex:
                payload.encode("_0", e.index);
                return;
            case ConstraintError::Kind::alreadyCoincident:
                payload.encode("_0", e.first);
                payload.encode("_1", e.second);
                return;
            case ConstraintError::Kind::notALineSegment:
            case ConstraintError::Kind::notAnArcSegment:
            case ConstraintError::Kind::notACircleSegment:
                // The three wrong-type kinds have the same payload, so only the case name tells
                // them apart in a record.
                payload.encode("segmentIndex", e.index);
                return;
            case ConstraintError::Kind::duplicateConstraint:
                return;
        }
    });
}

ConstraintError Codec<ConstraintError>::decode(const Decoder& decoder) {
    const DecodedCase found = decodeCase(decoder, ConstraintError::caseNames);
    const KeyedDecoder& p = found.payload;
    const auto kind = static_cast<ConstraintError::Kind>(found.index);
    switch (kind) {
        case ConstraintError::Kind::invalidSegmentIndex:
            return ConstraintError::invalidSegmentIndex(p.decode<std::int64_t>("_0"));
        case ConstraintError::Kind::alreadyCoincident: {
            const auto a = p.decode<EndpointRef>("_0");
            return ConstraintError::alreadyCoincident(a, p.decode<EndpointRef>("_1"));
        }
        case ConstraintError::Kind::notALineSegment:
        case ConstraintError::Kind::notAnArcSegment:
        case ConstraintError::Kind::notACircleSegment: {
            // The factories of these three kinds fill the same fields and differ only in kind, so
            // one of them builds the value and the kind that was read then replaces its own.
            ConstraintError e = ConstraintError::notALineSegment(p.decode<std::int64_t>("segmentIndex"));
            e.kind = kind;
            return e;
        }
        case ConstraintError::Kind::duplicateConstraint:
            break;
    }
    return ConstraintError::duplicateConstraint();
}

void Codec<SketchError>::encode(Encoder& encoder, const SketchError& e) {
    encodeCase(encoder, SketchError::caseNames.at(static_cast<std::size_t>(e.kind())), [&](KeyedEncoder& payload) {
        switch (e.kind()) {
            case SketchError::Kind::invalidBoundary:
                payload.encode("_0", e.profileError());
                return;
            case SketchError::Kind::invalidHole:
                payload.encode("index", e.index());
                payload.encode("error", e.profileError());
                return;
            case SketchError::Kind::noProfile:
                return;
        }
    });
}

// The constructor is private, so the error is rebuilt through its factories. The message is not
// stored but worked out again from the kind, index and nested error.
SketchError Codec<SketchError>::decode(const Decoder& decoder) {
    const DecodedCase found = decodeCase(decoder, SketchError::caseNames);
    const KeyedDecoder& p = found.payload;
    switch (static_cast<SketchError::Kind>(found.index)) {
        case SketchError::Kind::invalidBoundary:
            return SketchError::invalidBoundary(p.decode<ProfileError>("_0"));
        case SketchError::Kind::invalidHole: {
            const auto index = p.decode<std::int64_t>("index");
            return SketchError::invalidHole(index, p.decode<ProfileError>("error"));
        }
        case SketchError::Kind::noProfile:
            break;
    }
    return SketchError::noProfile();
}

}  // namespace zintrel
