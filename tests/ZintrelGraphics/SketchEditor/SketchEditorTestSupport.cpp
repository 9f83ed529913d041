/*
 * Turns a stored constraint into one number, 0 when it holds, by measuring the sketch's current
 * positions without asking the solver. constraintError picks a formula by the constraint's kind,
 * and the small vector helpers supply centres, distances and angles. The unit follows the kind:
 * sketch units for lengths and offsets, radians for angles, and a sine or cosine for parallel and
 * perpendicular. A tolerance applied to the largest error of a sketch therefore spans all of
 * these.
 */
#include "SketchEditorTestSupport.hpp"

#include <numbers>

namespace zintrel::sketcheditortest {
namespace {


double cross(Vec2d a, Vec2d b) { return a.x * b.y - a.y * b.x; }

// A circle hands over its own centre. Anything else is treated as an arc, with the centre worked
// out from its ends, radius and direction, so a line must not be passed in.
Vec2d centerOf(const ProfileSegment& s) {
    if (s.isCircle()) return s.center();
    return SketchEditor::calculateArcCenter(s.start(), s.end(), s.radius(), s.direction());
}

// Measures to the endless line through both ends, not to the segment: (20, 5) is 5 away from the
// line (0, 0)–(10, 0). The line needs some length, since that is the divisor.
double pointToLine(Vec2d p, const ProfileSegment& line) {
    const Vec2d d = line.end() - line.start();
    return std::abs(cross(d, p - line.start())) / length(d);
}

// The undirected angle between two directions, in [0, pi).
double lineAngle(Vec2d a, Vec2d b) {
    // atan2 gives a negative angle when b lies clockwise of a. Adding pi turns b round, which is
    // the same line: from (1, 0) to (−1, −1) is −3pi/4 and becomes pi/4, just as for (1, 1).
    double angle = std::atan2(cross(a, b), dot(a, b));
    if (angle < 0) angle += pi;
    return angle;
}

}  // namespace

// Each kind measured on the geometry as a user would check it with a ruler; tangency and fixed
// points are checked by the tests that make them.
double constraintError(const Sketch& sketch, const SketchConstraint& c) {
    using StoredKind = SketchConstraint::Kind;
    const auto point = [&](EndpointRef r) { return sketch.position(r); };
    // Dereferenced unchecked, so the constraint must name a segment the sketch has.
    const auto seg = [&](std::int64_t i) { return *sketch.segment(i); };
    const auto geometryPoint = [&](const GeometryRef& g) { return point(g.pointRef); };
    switch (c.kind) {
        case StoredKind::coincident: return length(point(c.point1) - point(c.point2));
        case StoredKind::horizontal: return std::abs(seg(c.segment1).end().y - seg(c.segment1).start().y);
        case StoredKind::vertical: return std::abs(seg(c.segment1).end().x - seg(c.segment1).start().x);
        case StoredKind::distance: {
            const bool firstIsLine = c.geometry1.kind == GeometryRef::Kind::line;
            const bool secondIsLine = c.geometry2.kind == GeometryRef::Kind::line;
            if (firstIsLine && secondIsLine) return 0;
            if (firstIsLine) return std::abs(pointToLine(geometryPoint(c.geometry2), seg(c.geometry1.lineSegment)) - c.value);
            if (secondIsLine) return std::abs(pointToLine(geometryPoint(c.geometry1), seg(c.geometry2.lineSegment)) - c.value);
            return std::abs(length(geometryPoint(c.geometry1) - geometryPoint(c.geometry2)) - c.value);
        }
        case StoredKind::horizontalDistance:
            // Absolute values on both sides make the order of the points and the sign of the value
            // irrelevant: x 2 and 12 with a value of −10 give 0.
            return std::abs(std::abs(geometryPoint(c.geometry2).x - geometryPoint(c.geometry1).x) - std::abs(c.value));
        case StoredKind::verticalDistance:
            return std::abs(std::abs(geometryPoint(c.geometry2).y - geometryPoint(c.geometry1).y) - std::abs(c.value));
        case StoredKind::lineLength: return std::abs(length(seg(c.segment1).end() - seg(c.segment1).start()) - c.value);
        case StoredKind::radius: return std::abs(seg(c.segment1).radius() - c.value);
        case StoredKind::diameter: return std::abs(2 * seg(c.segment1).radius() - c.value);
        case StoredKind::angle: {
            const double measured = lineAngle(seg(c.segment1).end() - seg(c.segment1).start(),
                                              seg(c.segment2).end() - seg(c.segment2).start());
            // fmod keeps the sign of its first argument, so pi is added and the remainder taken
            // again: −pi/4 becomes 3pi/4.
            const double wanted = std::fmod(std::fmod(c.value, pi) + pi, pi);
            const double gap = std::abs(measured - wanted);
            // Angles wrap at pi: 179° measured against 1° wanted is a gap of 178°, but the lines
            // are only 2° apart.
            return std::min(gap, pi - gap);
        }
        case StoredKind::parallel:
        case StoredKind::perpendicular: {
            // With unit vectors the cross product is the sine of the angle between the lines and
            // the dot product its cosine, so long lines do not enlarge the error.
            const Vec2d a = normalize(seg(c.segment1).end() - seg(c.segment1).start());
            const Vec2d b = normalize(seg(c.segment2).end() - seg(c.segment2).start());
            return c.kind == StoredKind::parallel ? std::abs(cross(a, b)) : std::abs(dot(a, b));
        }
        case StoredKind::equalLength:
            return std::abs(length(seg(c.segment1).end() - seg(c.segment1).start()) -
                            length(seg(c.segment2).end() - seg(c.segment2).start()));
        case StoredKind::equalRadius: return std::abs(seg(c.segment1).radius() - seg(c.segment2).radius());
        case StoredKind::pointOnLine: return pointToLine(point(c.point1), seg(c.segment1));
        // Only the distance from the centre counts, so a point on an arc's full circle but beyond
        // its ends also gives 0.
        case StoredKind::pointOnCircle:
            return std::abs(length(point(c.point1) - centerOf(seg(c.segment1))) - seg(c.segment1).radius());
        case StoredKind::midpoint: {
            const ProfileSegment s = seg(c.segment1);
            return length(point(c.point1) - (s.start() + s.end()) / 2.0);
        }
        case StoredKind::symmetric: {
            const ProfileSegment axis = seg(c.segment1);
            const Vec2d a = point(c.point1);
            const Vec2d b = point(c.point2);
            const Vec2d d = normalize(axis.end() - axis.start());
            // Both parts are needed. With the x axis as axis, (0, 3) and (4, −3) have their
            // midpoint on it, yet they are shifted 4 along it, and the second term reports that.
            return std::max(pointToLine((a + b) / 2.0, axis), std::abs(dot(b - a, d)));
        }
        case StoredKind::tangent:
        case StoredKind::fixed: return 0;
    }
    // Each case above returns, so this is reached only by a kind that matches none of them.
    return 0;
}

}  // namespace zintrel::sketcheditortest
