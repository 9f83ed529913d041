/*
 * Turns sketch geometry, held in double precision, into single-precision straight pieces for the
 * renderer. Arcs and circles are first flattened to point lists. The stroke functions join
 * neighbouring points into line segments appended to the caller's vector, while the region
 * function strings the same points into one vertex ring. Since both take their curves from the
 * same two flatteners, a region's ring and its outline follow the same chords. Nothing is kept
 * between calls, and existing entries of the caller's vector stay in place.
 */
#include "ZintrelGraphics/SketchView/SketchStrokes.hpp"

#include <cmath>

#include "ZintrelCore/Base/Numerics.hpp"

namespace zintrel {
namespace {

using DOdi::ProfileSegment;

// The kernel's full turn, in the floats the strokes are drawn in.
constexpr float fullTurn = static_cast<float>(twoPi);
// Chords shorter than this have no direction to put a centre beside.
constexpr float degenerateChord = 1e-4F;
// About one piece per this many radians of sweep.
constexpr float sweepPerPiece = 0.1F;
// Keeps a short arc visibly bent: a sweep of 0.25 would truncate to 2 pieces and is raised to 3.
constexpr int leastArcPieces = 3;
constexpr float regionOutlineWidth = 2.5F;

Vec2f single(Vec2d p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

// Yields at least two points even for a degenerate arc, so callers may drop the last one
// unchecked.
std::vector<Vec2f> flattened(const ProfileSegment& segment) {
    return tessellateArcToPoints(single(segment.start()), single(segment.end()), static_cast<float>(segment.radius()),
                                 segment.direction() == ArcDirection::clockwise);
}

// Joins n points with n - 1 lines. Counting from 1 avoids the unsigned wrap of size() - 1, so an
// empty list or a lone point adds nothing.
void appendPolyline(const std::vector<Vec2f>& points, float z, float width, Color color,
                    std::vector<VulkanLineSegment>& lines) {
    for (std::size_t k = 1; k < points.size(); ++k) lines.emplace_back(points[k - 1], points[k], z, width, color);
}

}  // namespace

std::vector<Vec2f> tessellateArcToPoints(Vec2f start, Vec2f end, float radius, bool clockwise) {
    const Vec2f chord = end - start;
    const float chordLength = length(chord);
    // Written as a negated condition so that a NaN, which fails every comparison, also takes the
    // straight piece. Past this test the root below has no negative argument.
    if (!(chordLength > degenerateChord && chordLength / 2 <= radius)) return {start, end};
    const Vec2f mid = (start + end) / 2.0F;
    const Vec2f u = chord / chordLength;
    // Distance from the chord's middle to the centre, by Pythagoras. From (0, 0) to (6, 0) with
    // radius 5 it is 4, so the centre is (3, 4) counter-clockwise and (3, -4) clockwise. The sweep
    // is therefore at most a half turn.
    const float h = std::sqrt(radius * radius - (chordLength / 2) * (chordLength / 2));
    const Vec2f left{-u.y, u.x};
    const Vec2f center = clockwise ? mid - left * h : mid + left * h;
    if (!std::isfinite(center.x) || !std::isfinite(center.y)) return {start, end};
    const float a0 = std::atan2(start.y - center.y, start.x - center.x);
    float a1 = std::atan2(end.y - center.y, end.x - center.x);
    // atan2 jumps by a full turn at ±π, so the end angle is shifted to lie on the travel side of
    // the start. Counter-clockwise from 3 to -3 becomes 3 to about 3.283, a short sweep instead of
    // nearly a full turn backwards.
    if (clockwise) {
        if (a0 < a1) a1 -= fullTurn;
    } else if (a1 < a0) {
        a1 += fullTurn;
    }
    const int pieces = std::max(leastArcPieces, static_cast<int>(std::abs(a1 - a0) / sweepPerPiece));
    std::vector<Vec2f> points;
    points.reserve(static_cast<std::size_t>(pieces) + 1);
    points.push_back(start);
    for (int k = 1; k <= pieces; ++k) {
        // Computed from k rather than by adding steps, so rounding does not build up along the
        // arc.
        const float theta = a0 + (a1 - a0) * static_cast<float>(k) / static_cast<float>(pieces);
        points.push_back(center + Vec2f{std::cos(theta), std::sin(theta)} * radius);
    }
    return points;
}

std::vector<Vec2f> circleChordPoints(Vec2f center, float radius) {
    std::vector<Vec2f> points;
    points.reserve(sketchCircleChordCount + 1);
    for (int j = 0; j <= sketchCircleChordCount; ++j) {
        const float theta = static_cast<float>(j) * fullTurn / static_cast<float>(sketchCircleChordCount);
        points.push_back(center + Vec2f{std::cos(theta), std::sin(theta)} * radius);
    }
    return points;
}

void strokeSegment(const ProfileSegment& segment, float z, float width, Color color,
                   std::vector<VulkanLineSegment>& lines) {
    switch (segment.kind()) {
        case ProfileSegment::Kind::line:
        case ProfileSegment::Kind::chamfer:
            lines.emplace_back(single(segment.start()), single(segment.end()), z, width, color);
            return;
        case ProfileSegment::Kind::circle:
            appendPolyline(circleChordPoints(single(segment.center()), static_cast<float>(segment.radius())), z, width,
                           color, lines);
            return;
        case ProfileSegment::Kind::arc:
        case ProfileSegment::Kind::fillet:
            appendPolyline(flattened(segment), z, width, color, lines);
            return;
    }
}

void strokeDashedLine(Vec2d start, Vec2d end, float z, float width, Color color, std::vector<VulkanLineSegment>& lines) {
    const Vec2d d = end - start;
    const double total = length(d);
    // Also rejects NaN, and keeps the divisions by total below defined.
    if (!(total > 0) || !std::isfinite(total)) return;
    double dash = total / 10;
    double gap = dash / 2;
    if (total / 10 <= 0.5) {
        dash = 0.5;
        gap = 0.25;
    }
    for (double p = 0; p < total;) {
        // Cuts a dash that would overrun the line. At length 1 the dashes are 0 to 0.5 and 0.75 to
        // 1; at length 20 there are seven, the last from 18 to 20.
        const double pieceEnd = std::min(total, p + dash);
        lines.emplace_back(single(start + d * (p / total)), single(start + d * (pieceEnd / total)), z, width, color);
        p = pieceEnd + gap;
    }
}

// Relies on the segments running head to tail: each leaves out its end point because the next one
// starts there, so four lines give four vertices.
std::vector<Vec2f> tessellateRegionToVertices(const DOdi::Region& region) {
    std::vector<Vec2f> ring;
    for (const ProfileSegment& segment : region.profile().segments) {
        switch (segment.kind()) {
            case ProfileSegment::Kind::line:
            case ProfileSegment::Kind::chamfer:
                ring.push_back(single(segment.start()));
                break;
            case ProfileSegment::Kind::arc:
            case ProfileSegment::Kind::fillet: {
                const std::vector<Vec2f> points = flattened(segment);
                ring.insert(ring.end(), points.begin(), points.end() - 1);
                break;
            }
            case ProfileSegment::Kind::circle: {
                const std::vector<Vec2f> points = circleChordPoints(single(segment.center()),
                                                                    static_cast<float>(segment.radius()));
                ring.insert(ring.end(), points.begin(), points.end() - 1);
                break;
            }
        }
    }
    return ring;
}

void buildRegionOutline(const DOdi::Region& region, std::vector<VulkanLineSegment>& lines, float z, Color color) {
    for (const ProfileSegment& segment : region.profile().segments)
        strokeSegment(segment, z, regionOutlineWidth, color, lines);
}

}  // namespace zintrel
