// Constraint glyphs as the editor places them (letters, dimension lines, equal marks, anchors),
// picking them under the pointer, the context menu's descriptions and the coincidence markers.
// Every number is printed locale-free.
#include <algorithm>
#include <cmath>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelGraphics/Model/TextEntity.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "ZintrelGraphics/SketchEditor/internal/SegmentDistance.hpp"

namespace zintrel {
namespace {

using DOdi::EndpointRef;
using DOdi::GeometryRef;
using DOdi::ProfileSegment;
using DOdi::SketchConstraint;
using Indicator = SketchEditor::ConstraintIndicator;

// Segment ends closer than this meet.
constexpr double joinedEnds = 1e-6;
// Squared direction lengths below this give no line to project onto.
constexpr double degenerateSquaredLength = 1e-24;
// A dimension line shorter than this has no direction; its glyph is picked at its start.
constexpr double degenerateDimension = 1e-6;
// Glyph boxes in units of the hit threshold: a label's character is 0.833 × 0.6 wide and 0.833
// high, raised 0.6 above its anchor; a dimension's value characters are 0.42 square, on a line
// offset 2 × 0.4 from the measured points with the text a further 1.2 × 0.4 out.
constexpr double labelHeight = 0.833;
// A factor on labelHeight, not on the threshold: at a threshold of 1, three characters are 0.833 ×
// 0.6 × 3, about 1.5, wide.
constexpr double labelCharacterWidth = 0.6;
constexpr double labelRaise = 0.6;
constexpr double valueCharacter = 0.42;
constexpr double dimensionOffset = 0.4;

// The middle of the chord, so for an arc the point lies off the curve.
Vec2d midpoint(const ProfileSegment& s) { return (s.start() + s.end()) / 2.0; }

// The final index is the constraint's place in the sketch's list; picking uses it to get from a
// glyph back to its constraint. Labels, anchors and equal marks fill the position and leave the
// two line ends at zero.
Indicator label(std::string text, Vec2d at, std::int64_t i) {
    return {Indicator::Kind::label, std::move(text), at, {}, {}, i};
}
Indicator anchor(Vec2d at, std::int64_t i) { return {Indicator::Kind::anchor, {}, at, {}, {}, i}; }
Indicator equalMark(Vec2d at, std::int64_t i) { return {Indicator::Kind::equalMark, {}, at, {}, {}, i}; }
// The reverse of the others: the ends are filled and the position stays zero, so code reading an
// indicator must look at its kind first.
Indicator dimensionLine(Vec2d from, Vec2d to, std::string value, std::int64_t i) {
    return {Indicator::Kind::dimensionLine, std::move(value), {}, from, to, i};
}

// Inside the angle between two segments at their nearest ends, a fifth of the shorter segment out
// along the bisector; at the corner itself when a direction vanishes (always for circles).
Vec2d perpendicularCorner(const ProfileSegment& a, const ProfileSegment& b) {
    // Row k of the second table holds the far ends for the near ends in row k of the first. The
    // two must stay in step, or the directions below point the wrong way.
    const Vec2d pairs[4][2] = {{a.start(), b.start()}, {a.start(), b.end()}, {a.end(), b.start()}, {a.end(), b.end()}};
    const Vec2d others[4][2] = {{a.end(), b.end()}, {a.end(), b.start()}, {a.start(), b.end()}, {a.start(), b.start()}};
    Vec2d corner = (a.start() + a.end() + b.start() + b.end()) / 4.0;
    Vec2d directionA;
    Vec2d directionB;
    double nearest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 4; ++k) {
        const double d = length(pairs[k][0] - pairs[k][1]);
        // Ties keep the earlier pair; a NaN distance is skipped as well.
        if (!(d < nearest)) continue;
        nearest = d;
        corner = (pairs[k][0] + pairs[k][1]) / 2.0;
        // Directions run from the corner towards each segment's far end, whichever way the segment
        // was drawn.
        directionA = others[k][0] - pairs[k][0];
        directionB = others[k][1] - pairs[k][1];
    }
    const double lengthA = length(directionA);
    const double lengthB = length(directionB);
    if (lengthA > 1e-6 && lengthB > 1e-6) {
        // The sum of two unit vectors halves the angle between them. For arms from (0,0) to (10,0)
        // and (0,5) it points along (1,1), and a fifth of the shorter arm, 1, places the glyph
        // near (0.71, 0.71).
        const Vec2d bisector = directionA / lengthA + directionB / lengthB;
        // Arms in exactly opposite directions cancel out and leave no bisector to normalize.
        if (length(bisector) > 1e-6) return corner + normalize(bisector) * std::min(lengthA, lengthB) * 0.2;
    }
    return corner;
}

// Empty text still gets a box one character wide, so its label can be picked.
double characterCountAtLeastOne(const std::string& text) {
    return static_cast<double>(std::max<std::int64_t>(characterCount(text), 1));
}

}  // namespace

// ---- Measures --------------------------------------------------------------------------------------

bool SketchEditor::linesConnectedEndToStart(std::int64_t i, std::int64_t j) const {
    const std::optional<ProfileSegment> a = sketch.segment(i);
    const std::optional<ProfileSegment> b = sketch.segment(j);
    if (!a || !b) return false;
    // Only head-to-tail contact counts; two segments meeting start to start or end to end are not
    // connected in this sense.
    return length(a->end() - b->start()) < joinedEnds || length(a->start() - b->end()) < joinedEnds;
}

// For head-to-tail lines the angle between their directions is the supplement of the one seen at
// the corner, so that is shown instead: a stored π/3 reads 120 when they are connected and 60
// otherwise.
double SketchEditor::displayedAngleDegrees(std::int64_t i, std::int64_t j, double storedRadians) const {
    const double shown = linesConnectedEndToStart(i, j) ? pi - storedRadians : storedRadians;
    return shown * 180 / pi;
}

// A point stands for itself and a line for its midpoint; a segment that cannot be found yields the
// origin.
Vec2d SketchEditor::displayPosition(const GeometryRef& ref) const {
    if (ref.kind == GeometryRef::Kind::point) return sketch.position(ref.pointRef);
    const std::optional<ProfileSegment> s = sketch.segment(ref.lineSegment);
    return s ? midpoint(*s) : Vec2d{0, 0};
}

// The point always comes first; against a line, the second end is the foot of the perpendicular
// on the line's infinite extension.
std::pair<Vec2d, Vec2d> SketchEditor::distanceIndicatorEndpoints(const GeometryRef& a, const GeometryRef& b) const {
    const bool aIsPoint = a.kind == GeometryRef::Kind::point;
    const bool bIsPoint = b.kind == GeometryRef::Kind::point;
    // Two points or two lines keep the given order, with lines measured from midpoint to midpoint.
    if (aIsPoint == bIsPoint) return {displayPosition(a), displayPosition(b)};
    const GeometryRef& point = aIsPoint ? a : b;
    const GeometryRef& line = aIsPoint ? b : a;
    const Vec2d p = sketch.position(point.pointRef);
    const std::optional<ProfileSegment> s = sketch.segment(line.lineSegment);
    if (!s) return {p, {0, 0}};
    const Vec2d d = s->end() - s->start();
    const double dd = dot(d, d);
    // A line with almost no length has no direction, and dividing by dd would blow up; its start
    // serves as the foot.
    if (!(dd > degenerateSquaredLength)) return {p, s->start()};
    // The parameter is not clamped, unlike in distanceToLineSegment: for the line (0,0) to (10,0)
    // and the point (15,4) the foot is (15,0), past the line's end.
    return {p, s->start() + d * (dot(p - s->start(), d) / dd)};
}

// ---- Glyphs ----------------------------------------------------------------------------------------

std::vector<Indicator> SketchEditor::getConstraintIndicators() const {
    using Kind = SketchConstraint::Kind;
    // One constraint may yield no glyph, one or two, so positions in this list do not match
    // constraint indices; use the index each glyph carries.
    std::vector<Indicator> indicators;
    const auto& constraints = sketch.constraints();
    const auto length2 = [&](double value) { return formatFixed(value, 2) + lengthUnitSuffix; };
    for (std::size_t k = 0; k < constraints.size(); ++k) {
        const SketchConstraint& c = constraints[k];
        const auto i = static_cast<std::int64_t>(k);
        // Looked up for every kind, though not every kind uses them. Cases that need a segment
        // test it first and draw nothing if it is absent.
        const std::optional<ProfileSegment> first = sketch.segment(c.segment1);
        const std::optional<ProfileSegment> second = sketch.segment(c.segment2);
        switch (c.kind) {
            // Has no glyph here; getCoincidentIndicatorPositions supplies its marker and
            // hitTestConstraints tests its point separately.
            case Kind::coincident: break;
            case Kind::horizontal:
            case Kind::vertical:
                if (first) indicators.push_back(label(c.kind == Kind::horizontal ? "H" : "V", midpoint(*first), i));
                break;
            case Kind::distance: {
                const auto [from, to] = distanceIndicatorEndpoints(c.geometry1, c.geometry2);
                // One line among the two references is enough for the perpendicular sign.
                const bool toLine =
                    c.geometry1.kind == GeometryRef::Kind::line || c.geometry2.kind == GeometryRef::Kind::line;
                indicators.push_back(dimensionLine(from, to, (toLine ? "⊥ " : "") + length2(c.value), i));
                break;
            }
            case Kind::horizontalDistance:
            case Kind::verticalDistance: {
                const Vec2d p1 = displayPosition(c.geometry1);
                const Vec2d p2 = displayPosition(c.geometry2);
                if (c.kind == Kind::horizontalDistance) {
                    // The dimension runs level at the mean height of both points: (0,0) and (6,4)
                    // give a line from (0,2) to (6,2). The vertical case uses the mean x instead,
                    // from (3,0) to (3,4).
                    const double y = (p1.y + p2.y) / 2;
                    indicators.push_back(dimensionLine({p1.x, y}, {p2.x, y}, "H " + length2(c.value), i));
                } else {
                    const double x = (p1.x + p2.x) / 2;
                    indicators.push_back(dimensionLine({x, p1.y}, {x, p2.y}, "V " + length2(c.value), i));
                }
                break;
            }
            case Kind::lineLength:
                if (first) indicators.push_back(dimensionLine(first->start(), first->end(), length2(c.value), i));
                break;
            case Kind::radius:
            case Kind::diameter:
                // The text sits at the middle of the chord, not on the rim or at the centre.
                if (first)
                    indicators.push_back(label((c.kind == Kind::radius ? "R" : "D") + length2(c.value), midpoint(*first), i));
                break;
            case Kind::angle:
                // Both segments are needed for the label's place, midway between their midpoints,
                // and the stored radians go through displayedAngleDegrees to match the visible
                // corner.
                if (first && second)
                    indicators.push_back(label(formatFixed(displayedAngleDegrees(c.segment1, c.segment2, c.value), 1) + "deg",
                                               (midpoint(*first) + midpoint(*second)) / 2.0, i));
                break;
            case Kind::parallel:
                // Each segment gets its own mark, both with the same constraint index, so clicking
                // either finds the one constraint.
                if (first && second) {
                    indicators.push_back(label("||", midpoint(*first), i));
                    indicators.push_back(label("||", midpoint(*second), i));
                }
                break;
            case Kind::perpendicular:
                if (first && second) indicators.push_back(label("_|_", perpendicularCorner(*first, *second), i));
                break;
            case Kind::tangent:
                if (first && second) indicators.push_back(label("T", (midpoint(*first) + midpoint(*second)) / 2.0, i));
                break;
            case Kind::equalLength:
            case Kind::equalRadius:
                if (first && second) {
                    indicators.push_back(equalMark(midpoint(*first), i));
                    indicators.push_back(equalMark(midpoint(*second), i));
                }
                break;
            case Kind::pointOnLine:
            case Kind::pointOnCircle: indicators.push_back(label("*", sketch.position(c.point1), i)); break;
            case Kind::symmetric:
                // Placed halfway between the two mirrored points; the axis plays no part.
                indicators.push_back(label("S", (sketch.position(c.point1) + sketch.position(c.point2)) / 2.0, i));
                break;
            case Kind::midpoint:
                // Drawn at the point, yet still dropped when the segment is absent.
                if (first) indicators.push_back(label("M", sketch.position(c.point1), i));
                break;
            case Kind::fixed: indicators.push_back(anchor(sketch.position(c.point1), i)); break;
        }
    }
    return indicators;
}

// Collects every constraint under the pointer, not only the nearest, as ascending indices without
// repeats.
std::vector<std::int64_t> SketchEditor::hitTestConstraints(Vec2d p) const {
    // The full threshold, where hitTest uses half of it for geometry.
    const double t = hitThreshold;
    std::set<std::int64_t> hits;
    for (const Indicator& indicator : getConstraintIndicators()) {
        bool hit = false;
        switch (indicator.kind) {
            case Indicator::Kind::label: {
                const double c = characterCountAtLeastOne(indicator.text);
                // For "H" at t = 1 the box reaches about 0.25 to each side and 0.42 up and down
                // from its centre, which is 0.6 above the anchor point.
                hit = std::abs(p.x - indicator.position.x) < t * labelHeight * labelCharacterWidth * c * 0.5 &&
                      std::abs(p.y - (indicator.position.y + labelRaise * t)) < t * labelHeight * 0.5;
                break;
            }
            case Indicator::Kind::anchor: hit = length(p - indicator.position) < t; break;
            case Indicator::Kind::equalMark:
                hit = length(p - Vec2d{indicator.position.x, indicator.position.y + labelRaise * t}) < t;
                break;
            case Indicator::Kind::dimensionLine: {
                const Vec2d span = indicator.to - indicator.from;
                const double spanLength = length(span);
                // The ends nearly coincide, so u below would be a division by about zero; a disc
                // round the start replaces the line and text tests.
                if (!(spanLength > degenerateDimension)) {
                    hit = length(p - indicator.from) < t;
                    break;
                }
                const Vec2d u = span / spanLength;
                // u turned a quarter counterclockwise. The dimension is therefore drawn left of
                // from-to, and swapping the ends moves it to the other side.
                const Vec2d m{-u.y, u.x};
                const double o = dimensionOffset * t;
                const Vec2d lineFrom = indicator.from + 2 * o * m;
                const Vec2d lineTo = indicator.to + 2 * o * m;
                // At t = 1 the line lies 0.8 from the measured points and the text centre another
                // 0.48 out, 1.28 in all.
                const Vec2d center = (lineFrom + lineTo) / 2.0 + 1.2 * o * m;
                const double c = static_cast<double>(characterCount(indicator.text));
                // Either the offset line or its text counts. The text box is measured along u and
                // m, so it turns with the dimension.
                hit = sketcheditor::distanceToLineSegment(p, lineFrom, lineTo) < t ||
                      (std::abs(dot(p - center, u)) < t * valueCharacter * c * 0.5 &&
                       std::abs(dot(p - center, m)) < t * valueCharacter);
                break;
            }
        }
        if (hit) hits.insert(indicator.constraintIndex);
    }
    // Coincident constraints produce no indicator and would otherwise be impossible to pick; their
    // first point is tested directly.
    const auto& constraints = sketch.constraints();
    for (std::size_t k = 0; k < constraints.size(); ++k)
        if (constraints[k].kind == SketchConstraint::Kind::coincident &&
            length(p - sketch.position(constraints[k].point1)) < t)
            hits.insert(static_cast<std::int64_t>(k));
    return {hits.begin(), hits.end()};
}

// The box by which a click finds the glyph; none for a dimension of no length.
std::optional<SketchEditor::ConstraintHitRect> SketchEditor::hitRectOf(const ConstraintIndicator& indicator) const {
    // The same threshold as in hitTestConstraints, so boxes grow and shrink with the picking
    // reach.
    const double t = hitThreshold;
    switch (indicator.kind) {
        case Indicator::Kind::label: {
            const double c = characterCountAtLeastOne(indicator.text);
            // Rects hold a centre and half extents, not corners or full sizes.
            return ConstraintHitRect{{indicator.position.x, indicator.position.y + labelRaise * t},
                                     t * labelHeight * labelCharacterWidth * c * 0.5,
                                     t * labelHeight * 0.5};
        }
        // Picking uses a disc of radius t for anchors and equal marks; this is the square around
        // it, so its corners reach beyond the disc.
        case Indicator::Kind::anchor: return ConstraintHitRect{indicator.position, t, t};
        case Indicator::Kind::equalMark:
            return ConstraintHitRect{{indicator.position.x, indicator.position.y + labelRaise * t}, t, t};
        case Indicator::Kind::dimensionLine: {
            const Vec2d span = indicator.to - indicator.from;
            const double spanLength = length(span);
            if (!(spanLength > degenerateDimension)) return std::nullopt;
            const Vec2d u = span / spanLength;
            const Vec2d m{-u.y, u.x};
            // Only the text is boxed, not the dimension line, although a click on the line also
            // finds the constraint. The first extent runs along the line, the second across it.
            const double c = static_cast<double>(characterCount(indicator.text));
            return ConstraintHitRect{(indicator.from + indicator.to) / 2.0 + 3.3 * dimensionOffset * t * m,
                                     t * valueCharacter * c * 0.5, t * valueCharacter};
        }
    }
    return std::nullopt;
}

// Rects carry no constraint index, and skipped glyphs leave no gap, so an entry cannot be traced
// back to its constraint by its place in the list.
std::vector<SketchEditor::ConstraintHitRect> SketchEditor::getConstraintHitRects() const {
    std::vector<ConstraintHitRect> rects;
    for (const Indicator& indicator : getConstraintIndicators()) {
        if (const std::optional<ConstraintHitRect> rect = hitRectOf(indicator)) rects.push_back(*rect);
    }
    return rects;
}

// Returns the first glyph that has a box; for parallel or equal constraints that is the one on the
// first segment. Empty for coincident constraints, for those whose segments are absent and for
// dimensions without length.
std::optional<Vec2d> SketchEditor::constraintGlyphCentre(std::int64_t index) const {
    for (const Indicator& indicator : getConstraintIndicators()) {
        if (indicator.constraintIndex != index) continue;
        if (const std::optional<ConstraintHitRect> rect = hitRectOf(indicator)) return rect->center;
    }
    return std::nullopt;
}

std::string SketchEditor::constraintDescription(std::int64_t index) const {
    using Kind = SketchConstraint::Kind;
    const auto& constraints = sketch.constraints();
    // The range is checked while the index is still signed; a negative one would turn into a huge
    // number in the cast below.
    if (index < 0 || index >= static_cast<std::int64_t>(constraints.size())) return "Unknown";
    const SketchConstraint& c = constraints[static_cast<std::size_t>(index)];
    // Formatted before the kind is known and ignored by kinds without a value. No unit is
    // appended, unlike in the glyphs.
    const std::string value = formatFixed(c.value, 2);
    switch (c.kind) {
        case Kind::coincident:
            // The origin may be on either side of the pair, so both points are checked.
            return c.point1.isOrigin() || c.point2.isOrigin() ? "Coincident with Origin" : "Coincident";
        case Kind::horizontal: return "Horizontal";
        case Kind::vertical: return "Vertical";
        case Kind::distance:
            if (c.geometry1.kind == GeometryRef::Kind::line || c.geometry2.kind == GeometryRef::Kind::line)
                return "⊥ Distance: " + value;
            return "Distance: " + value;
        case Kind::horizontalDistance: return "H Distance: " + value;
        case Kind::verticalDistance: return "V Distance: " + value;
        case Kind::lineLength: return "Line Length: " + value;
        case Kind::radius: return "Radius: " + value;
        case Kind::diameter: return "Diameter: " + value;
        case Kind::angle:
            // Uses the same conversion as the glyph, so the menu and the label show the same
            // angle.
            return "Angle: " + formatFixed(displayedAngleDegrees(c.segment1, c.segment2, c.value), 1) + "°";
        case Kind::parallel: return "Parallel";
        case Kind::perpendicular: return "Perpendicular";
        case Kind::tangent: return "Tangent";
        case Kind::equalLength: return "Equal Length";
        case Kind::equalRadius: return "Equal Radius";
        case Kind::pointOnLine: return "Point on Line";
        case Kind::pointOnCircle: return "Point on Circle";
        case Kind::symmetric: return "Symmetric";
        case Kind::midpoint: return "Midpoint";
        case Kind::fixed: return "Fixed";
    }
    return "Unknown";
}

// Positions are told apart by their shortest round-trip text, so one marker stands for points that
// print the same.
std::vector<Vec2d> SketchEditor::getCoincidentIndicatorPositions() const {
    std::vector<Vec2d> positions;
    std::set<std::pair<std::string, std::string>> printed;
    for (const SketchConstraint& c : sketch.constraints()) {
        if (c.kind != SketchConstraint::Kind::coincident) continue;
        // Either point would do for a satisfied constraint; the first is used, as in
        // hitTestConstraints.
        const Vec2d p = sketch.position(c.point1);
        // The insertion succeeds only for a pair of texts not seen before, so three constraints on
        // one corner give one marker, and markers keep the order of the constraints.
        if (printed.emplace(formatDouble(p.x), formatDouble(p.y)).second) positions.push_back(p);
    }
    return positions;
}

}  // namespace zintrel
