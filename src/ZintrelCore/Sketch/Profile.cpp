/*
 * Checks that a chain of line, arc and circle segments forms a closed outline, tells whether a
 * point lies inside it, and encodes and decodes it. The inside test sends a ray from the point
 * towards positive x and adds up the crossings of each segment; arcs first have their centre
 * worked out from end points, radius and direction. A lone circle is a complete outline by itself
 * and bypasses the joint checks. Validation only reports, while repairing radii changes the
 * segments in place.
 */
#include "ZintrelCore/Sketch/Profile.hpp"

#include <cmath>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Sketch/SegmentGeometry.hpp"

namespace zintrel::DOdi {
namespace {

// Applies to the joints in validate() only; isContinuous and isClosed use the tolerance their
// caller passes.
constexpr double validationTolerance = 1e-9;
// Crossings closer than this are one touching crossing; chords shorter than this make no arc.
constexpr double touchingCrossings = 1e-9;
// A crossing this close to an arc's end point is that end point.
constexpr double crossingAtEnd = 1e-9;
// A tangent this close to horizontal leaves the side to the arc's curvature.
constexpr double horizontalTangent = 1e-12;

// The result lies in [0, 2 pi). The second loop also matters for tiny negative angles: adding a
// turn to -1e-17 rounds to exactly 2 pi, which it brings back to 0. The angle must be finite.
double wrapAngle(double angle) {
    while (angle < 0) angle += twoPi;
    while (angle >= twoPi) angle -= twoPi;
    return angle;
}

// All angles must already be wrapped. A counterclockwise arc with a0 > a1 passes through angle 0
// and is tested as two pieces: from 350 to 20 degrees, 10 is on it and 180 is not. Clockwise is
// the mirror image.
bool angleOnArc(double theta, double a0, double a1, ArcDirection direction) {
    if (direction == ArcDirection::counterclockwise) return a0 <= a1 ? (a0 <= theta && theta <= a1) : (theta >= a0 || theta <= a1);
    return a1 <= a0 ? (a1 <= theta && theta <= a0) : (theta <= a0 || theta >= a1);
}

// Whether the arc leaves its end point (where it meets the ray's line) upwards: by the tangent into
// the arc, or, where that is horizontal, by the side of the centre it curves towards.
bool goesAbove(Vec2d into, Vec2d center, double y) {
    if (into.y > horizontalTangent) return true;
    if (into.y < -horizontalTangent) return false;
    return center.y > y;
}

int arcCrossings(Vec2d p, const ProfileSegment& s) {
    const Vec2d a = s.start();
    const Vec2d b = s.end();
    const double m = length(b - a);
    // Without a chord there is no direction to place the centre along, and the division by m below
    // would fail.
    if (m <= touchingCrossings) return 0;
    const double r = s.radius();
    // k is the distance from the chord's midpoint to the centre. From (1,0) to (0,1) with radius
    // 1, k2 = 1 - 0.5 = 0.5, and counterclockwise the centre is (0,0), clockwise (1,1). This
    // always picks the arc of at most half a turn. A radius slightly under half the chord gives k
    // = 0, a half circle.
    const double k2 = r * r - (m / 2) * (m / 2);
    const double k = k2 > 0 ? std::sqrt(k2) : 0.0;
    const Vec2d left = Vec2d{-(b.y - a.y), b.x - a.x} / m;
    const Vec2d c = (a + b) / 2.0 + (s.direction() == ArcDirection::counterclockwise ? k : -k) * left;
    if (!(std::abs(p.y - c.y) <= r)) return 0;
    const double h = std::sqrt(r * r - (p.y - c.y) * (p.y - c.y));
    const double x1 = c.x - h;
    const double x2 = c.x + h;
    const double a0 = wrapAngle(std::atan2(a.y - c.y, a.x - c.x));
    const double a1 = wrapAngle(std::atan2(b.y - c.y, b.x - c.x));
    const double theta1 = wrapAngle(std::atan2(p.y - c.y, -h));
    const double theta2 = wrapAngle(std::atan2(p.y - c.y, h));
    const Vec2d intoFromStart = segmentDirectionAtStart(s);
    const Vec2d intoFromEnd = segmentDirectionAtEnd(s);
    const auto counts = [&](double x, double theta) {
        if (!(p.x <= x)) return 0;
        const Vec2d crossing{x, p.y};
        // An end point on the ray counts like a line's end: only when the arc goes on above.
        if (length(crossing - a) <= crossingAtEnd) return goesAbove(intoFromStart, c, p.y) ? 1 : 0;
        // End points are settled before the angle test, where rounding could put them on either
        // side of the arc's limits. At a joint on the ray, each neighbour counts only if it
        // continues upwards, so passing through counts once and a peak or valley counts an even
        // number of times.
        if (length(crossing - b) <= crossingAtEnd) return goesAbove(intoFromEnd, c, p.y) ? 1 : 0;
        return angleOnArc(theta, a0, a1, s.direction()) ? 1 : 0;
    };
    int count = counts(x1, theta1);
    if (std::abs(x2 - x1) > touchingCrossings) count += counts(x2, theta2);
    return count;
}

}  // namespace

// Returns the first problem found, in the order empty, misplaced circle, arc radius, gap between
// neighbours, open end.
std::optional<ProfileError> Profile::validate() const {
    if (segments.empty()) return ProfileError::empty();
    if (isSingleCircle()) return std::nullopt;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segments[i].isCircle())
            return ProfileError::invalidArc(static_cast<std::int64_t>(i),
                                            "Circle segments cannot be mixed with other segments in a profile");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ProfileSegment& s = segments[i];
        if (!s.isGeometricallyArc()) continue;
        const double half = length(s.end() - s.start()) / 2;
        // An arc must span its chord, so a chord of 10 needs a radius of 5, less a small
        // allowance. arcCrossings treats a radius within that allowance as a half circle.
        if (s.radius() < half - arcRadiusAllowance(half))
            return ProfileError::invalidArc(static_cast<std::int64_t>(i), "Radius " + shortestDecimal(s.radius()) +
                                                                              " is less than minimum required " +
                                                                              shortestDecimal(half));
    }
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const double gap = length(segments[i + 1].start() - segments[i].end());
        // The index names the segment before the gap.
        if (gap > validationTolerance) return ProfileError::notContinuous(static_cast<std::int64_t>(i), gap);
    }
    const double closing = length(segments.front().start() - segments.back().end());
    if (closing > validationTolerance) return ProfileError::notClosed(closing);
    return std::nullopt;
}

bool Profile::isContinuous(double tolerance) const {
    if (segments.empty()) return false;
    // Written as a negated <= so that a distance that is not a number counts as a gap. A single
    // segment has no joints and passes.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        if (!(length(segments[i + 1].start() - segments[i].end()) <= tolerance)) return false;
    return true;
}

bool Profile::isClosed(double tolerance) const {
    if (segments.empty()) return false;
    if (isSingleCircle()) return true;
    return isContinuous(tolerance) && length(segments.front().start() - segments.back().end()) <= tolerance;
}

int Profile::countRayIntersections(Vec2d p, const ProfileSegment& s) {
    switch (s.kind()) {
        case ProfileSegment::Kind::line:
        case ProfileSegment::Kind::chamfer: {
            const Vec2d a = s.start();
            const Vec2d b = s.end();
            // The lower end belongs to the line and the upper end does not, so a vertex shared by
            // edges over 0 to 2 and 2 to 5 counts once at height 2. Horizontal lines never pass,
            // which also keeps the division below from being by zero.
            if (!(std::min(a.y, b.y) <= p.y && p.y < std::max(a.y, b.y))) return 0;
            const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
            return p.x < x ? 1 : 0;
        }
        case ProfileSegment::Kind::circle: {
            const Vec2d c = s.center();
            const double r = s.radius();
            if (!(std::abs(p.y - c.y) <= r)) return 0;
            const double h = std::sqrt(r * r - (p.y - c.y) * (p.y - c.y));
            int count = p.x <= c.x - h ? 1 : 0;
            if (std::abs(2 * h) > touchingCrossings && p.x <= c.x + h) ++count;
            return count;
        }
        case ProfileSegment::Kind::arc:
        case ProfileSegment::Kind::fillet:
            break;
    }
    return arcCrossings(p, s);
}

// An odd number of crossings means inside, so an empty profile contains nothing. The answer has
// meaning only for a closed outline, which is not checked here.
bool Profile::contains(Vec2d point) const {
    int crossings = 0;
    for (const ProfileSegment& s : segments) crossings += countRayIntersections(point, s);
    return crossings % 2 == 1;
}

void Profile::repairArcRadii() {
    for (ProfileSegment& s : segments) {
        if (!s.isGeometricallyArc()) continue;
        const double half = length(s.end() - s.start()) / 2;
        // Raises the radius to exactly half the chord and never lowers one: chord 10 with radius
        // 4.9 becomes 5. Unlike validate(), it leaves no allowance.
        if (s.radius() < half) s = s.withRadius(half);
    }
}

Profile Profile::rectangle(Vec2d c, double w, double h) {
    // The corners run counterclockwise from the upper right: centre (0,0), width 4 and height 2
    // give (2,1), (-2,1), (-2,-1), (2,-1). Neighbouring lines share the same corner values, so the
    // joints have no gap.
    const Vec2d a{c.x + w / 2, c.y + h / 2};
    const Vec2d b{c.x - w / 2, c.y + h / 2};
    const Vec2d d{c.x - w / 2, c.y - h / 2};
    const Vec2d e{c.x + w / 2, c.y - h / 2};
    return {{ProfileSegment::line(a, b), ProfileSegment::line(b, d), ProfileSegment::line(d, e),
             ProfileSegment::line(e, a)},
            std::nullopt};
}

Profile Profile::circle(Vec2d center, double radius) { return {{ProfileSegment::circle(center, radius)}, std::nullopt}; }

}  // namespace zintrel::DOdi

namespace zintrel {
void Codec<DOdi::Profile>::encode(Encoder& encoder, const DOdi::Profile& profile) {
    KeyedEncoder record = encoder.keyed();
    record.encode("segments", profile.segments);
    record.encodeIfPresent("sourceSegmentIndices", profile.sourceSegmentIndices);
}

DOdi::Profile Codec<DOdi::Profile>::decode(const Decoder& decoder) {
    // Does not call validate(), so a decoded profile may be empty or open until the caller checks
    // it.
    const KeyedDecoder record = decoder.keyed();
    DOdi::Profile profile;
    profile.segments = record.decode<std::vector<DOdi::ProfileSegment>>("segments");
    profile.sourceSegmentIndices = record.decodeIfPresent<std::vector<std::int64_t>>("sourceSegmentIndices");
    return profile;
}
}  // namespace zintrel
