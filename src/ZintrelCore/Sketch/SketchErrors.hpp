// The failures of a sketch: a profile that is no usable closed chain, a constraint that cannot be
// added, and profiles that cannot become a solid. Each has a locale-free English description.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Sketch/SketchRecords.hpp"

namespace zintrel::DOdi {

// Returned by profile validation.
struct ProfileError {
    enum class Kind : std::uint8_t { empty, notContinuous, notClosed, invalidArc };
    static constexpr std::array<std::string_view, 4> caseNames{"empty", "notContinuous", "notClosed", "invalidArc"};

    static ProfileError empty() { return {}; }
    static ProfileError notContinuous(std::int64_t gapAt, double distance) {
        return {Kind::notContinuous, gapAt, distance, {}};
    }
    static ProfileError notClosed(double distance) { return {Kind::notClosed, 0, distance, {}}; }
    static ProfileError invalidArc(std::int64_t segmentIndex, std::string reason) {
        return {Kind::invalidArc, segmentIndex, 0, std::move(reason)};
    }

    Kind kind = Kind::empty;
    std::int64_t index = 0;  // gapAt, or the arc's segmentIndex
    double distance = 0;
    std::string reason;

    std::string description() const;
    bool operator==(const ProfileError&) const = default;
};

// Returned by adding a constraint; nothing is thrown.
struct ConstraintError {
    enum class Kind : std::uint8_t {
        invalidSegmentIndex,
        alreadyCoincident,
        notALineSegment,
        notAnArcSegment,
        notACircleSegment,
        duplicateConstraint
    };
    static constexpr std::array<std::string_view, 6> caseNames{"invalidSegmentIndex", "alreadyCoincident",
                                                               "notALineSegment",     "notAnArcSegment",
                                                               "notACircleSegment",   "duplicateConstraint"};

    static ConstraintError invalidSegmentIndex(std::int64_t index) { return {Kind::invalidSegmentIndex, index, {}, {}}; }
    static ConstraintError alreadyCoincident(EndpointRef a, EndpointRef b) { return {Kind::alreadyCoincident, 0, a, b}; }
    static ConstraintError notALineSegment(std::int64_t s) { return {Kind::notALineSegment, s, {}, {}}; }
    static ConstraintError notAnArcSegment(std::int64_t s) { return {Kind::notAnArcSegment, s, {}, {}}; }
    static ConstraintError notACircleSegment(std::int64_t s) { return {Kind::notACircleSegment, s, {}, {}}; }
    static ConstraintError duplicateConstraint() { return {Kind::duplicateConstraint, 0, {}, {}}; }

    Kind kind = Kind::duplicateConstraint;
    std::int64_t index = 0;  // the index, or segmentIndex
    EndpointRef first;
    EndpointRef second;

    std::string description() const;
    bool operator==(const ConstraintError&) const = default;
};

// Thrown by part evaluation when a feature's profiles cannot be turned into curves.
class SketchError : public ZintrelError {
public:
    enum class Kind : std::uint8_t { invalidBoundary, invalidHole, noProfile };
    static constexpr std::array<std::string_view, 3> caseNames{"invalidBoundary", "invalidHole", "noProfile"};

    static SketchError invalidBoundary(ProfileError error) { return SketchError(Kind::invalidBoundary, 0, std::move(error)); }
    static SketchError invalidHole(std::int64_t index, ProfileError error) {
        return SketchError(Kind::invalidHole, index, std::move(error));
    }
    static SketchError noProfile() { return SketchError(Kind::noProfile, 0, {}); }

    Kind kind() const { return kind_; }
    std::int64_t index() const { return index_; }
    const ProfileError& profileError() const { return error_; }
    bool operator==(const SketchError& other) const {
        return kind_ == other.kind_ && index_ == other.index_ && error_ == other.error_;
    }

private:
    SketchError(Kind kind, std::int64_t index, ProfileError error);
    Kind kind_;
    std::int64_t index_;
    ProfileError error_;
};

// A distance as "%.4f" prints it in the C locale.
std::string fixedFourDecimals(double value);
// The shortest text that reads back as the same double, always with a fractional part or an
// exponent: "2.0", "0.5", "1e-10".
std::string shortestDecimal(double value);

}  // namespace zintrel::DOdi

namespace zintrel {
template <>
struct Codec<DOdi::ProfileError> {
    static void encode(Encoder& encoder, const DOdi::ProfileError& error);
    static DOdi::ProfileError decode(const Decoder& decoder);
};
template <>
struct Codec<DOdi::ConstraintError> {
    static void encode(Encoder& encoder, const DOdi::ConstraintError& error);
    static DOdi::ConstraintError decode(const Decoder& decoder);
};
template <>
struct Codec<DOdi::SketchError> {
    static void encode(Encoder& encoder, const DOdi::SketchError& error);
    static DOdi::SketchError decode(const Decoder& decoder);
};
}  // namespace zintrel
