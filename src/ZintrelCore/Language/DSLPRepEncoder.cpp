// Parts to syntax trees: the feature walk, plane presets, circles, rectangles and corner treatments.
#include "ZintrelCore/Language/DSLPRepEncoder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Language/DSLPRepStringFormatter.hpp"
#include "ZintrelCore/Language/internal/ArcGeometry.hpp"

namespace zintrel {
namespace {

using N = DSLNode;
using DOdi::ProfileSegment;

// Points, vectors and planes agree when their distance is below this.
constexpr double tolerance = 1e-9;
// A recognised fillet's or chamfer's ends lie at its setback from the corner to within this.
constexpr double cornerDistanceTolerance = 1e-8;
// A line between two lines counts as a chamfer only when shorter than this many setbacks.
constexpr double chamferLengthFactor = 3;

bool near(Vec2d a, Vec2d b) { return length(a - b) < tolerance; }
bool near(Vec3d a, Vec3d b) { return length(a - b) < tolerance; }

Vec2d unitOrZero(Vec2d v) {
    const double l = length(v);
    return l > 0 ? v / l : Vec2d{0, 0};
}

// The direction of a segment's chord; zero for a circle or a segment of no length.
Vec2d chordDirection(const ProfileSegment& s) { return s.isCircle() ? Vec2d{0, 0} : unitOrZero(s.end() - s.start()); }

DSLNodePtr vec2(Vec2d v) { return N::make(N::Vec2D{v.x, v.y}); }
DSLNodePtr vec3(Vec3d v) { return N::make(N::Vec3D{v.x, v.y, v.z}); }

std::string directionText(ArcDirection direction) {
    return direction == ArcDirection::clockwise ? "clockwise" : "counterclockwise";
}

// ---- planes ----

struct Preset {
    const char* name;
    const DOdi::SketchPlane& plane;
};
const std::array<Preset, 3>& presets() {
    static const std::array<Preset, 3> all{
        {{"xy", DOdi::SketchPlane::xy}, {"xz", DOdi::SketchPlane::xz}, {"yz", DOdi::SketchPlane::yz}}};
    return all;
}

bool isEqual(const DOdi::SketchPlane& a, const DOdi::SketchPlane& b) {
    return near(a.origin, b.origin) && near(a.normal, b.normal) && near(a.xAxis, b.xAxis);
}

// A preset moved along its own normal: its name and the signed offset along that normal.
std::optional<std::pair<std::string, double>> detectPresetWithOffset(const DOdi::SketchPlane& plane) {
    for (const Preset& preset : presets()) {
        if (!near(plane.normal, preset.plane.normal) || !near(plane.xAxis, preset.plane.xAxis)) continue;
        const double c = dot(preset.plane.normal, plane.origin);
        if (near(plane.origin, c * preset.plane.normal)) return std::pair<std::string, double>(preset.name, c);
    }
    return std::nullopt;
}

// A plane whose origin lies on its normal through the world origin: the distance along the normal.
std::optional<double> detectDistanceFromOrigin(const DOdi::SketchPlane& plane) {
    const double l = length(plane.normal);
    const Vec3d unit = l > 0 ? plane.normal / l : Vec3d{0, 0, 0};
    const double d = dot(plane.origin, unit);
    if (near(plane.origin, d * unit)) return d;
    return std::nullopt;
}

DSLNodePtr sketchPlaneToNode(const DOdi::SketchPlane& plane) {
    for (const Preset& preset : presets()) {
        if (isEqual(plane, preset.plane)) return N::make(N::SketchPlanePreset{preset.name});
    }
    if (const auto offset = detectPresetWithOffset(plane)) {
        if (std::fabs(offset->second) < tolerance) return N::make(N::SketchPlanePreset{offset->first});
        return N::make(N::SketchPlanePresetOffset{offset->first, offset->second});
    }
    if (const auto distance = detectDistanceFromOrigin(plane)) {
        return N::make(N::SketchPlaneCustomDistance{vec3(plane.normal), vec3(plane.xAxis), *distance});
    }
    return N::make(N::SketchPlaneCustom{vec3(plane.origin), vec3(plane.normal), vec3(plane.xAxis)});
}

// ---- circles and rectangles ----

struct DetectedCircle {
    Vec2d center;
    double radius;
};

// One circle segment, or two arcs of one sense that are exactly the two halves of a circle.
std::optional<DetectedCircle> detectCircle(const std::vector<ProfileSegment>& s) {
    if (s.size() == 1 && s[0].isCircle()) return DetectedCircle{s[0].center(), s[0].radius()};
    if (s.size() != 2 || s[0].kind() != ProfileSegment::Kind::arc || s[1].kind() != ProfileSegment::Kind::arc) {
        return std::nullopt;
    }
    const double r = s[0].radius();
    if (!(std::fabs(r - s[1].radius()) < tolerance) || !near(s[0].end(), s[1].start()) ||
        !near(s[1].end(), s[0].start()) || s[0].direction() != s[1].direction() ||
        !(std::fabs(length(s[0].end() - s[0].start()) - 2 * r) < tolerance)) {
        return std::nullopt;
    }
    return DetectedCircle{(s[0].start() + s[0].end()) * 0.5, r};
}

struct DetectedRectangle {
    Vec2d center;
    double width, height;
};

// Exactly the four lines Rectangle(...) builds: counterclockwise from the corner of largest
// coordinates, each end within tolerance of the rebuilt rectangle's, so that printing it as a
// rectangle changes neither its shape nor the order of its edges.
std::optional<DetectedRectangle> detectRectangle(const std::vector<ProfileSegment>& s) {
    if (s.size() != 4) return std::nullopt;
    for (const ProfileSegment& segment : s) {
        if (segment.kind() != ProfileSegment::Kind::line) return std::nullopt;
    }
    const double right = s[0].start().x, top = s[0].start().y;
    const double left = s[1].start().x, bottom = s[2].start().y;
    const DetectedRectangle rectangle{{(right + left) * 0.5, (top + bottom) * 0.5}, right - left, top - bottom};
    const auto rebuilt = DOdi::Profile::rectangle(rectangle.center, rectangle.width, rectangle.height).segments;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!near(s[i].start(), rebuilt[i].start()) || !near(s[i].end(), rebuilt[i].end())) return std::nullopt;
    }
    return rectangle;
}

// ---- corner treatments ----

struct CornerTreatment {
    std::int64_t cornerIndex;  // the segment that ends at the treated corner
    double radius;             // fillet radius, or the chamfer's setback along each edge
    bool isFillet;
    Vec2d originalCorner;  // the sharp corner the treatment replaces
};

// Where the lines through a (direction da) and b (direction db) meet; none when nearly parallel.
std::optional<Vec2d> lineIntersection(Vec2d a, Vec2d da, Vec2d b, Vec2d db) {
    const double cross = da.y * db.x - da.x * db.y;
    if (!(std::fabs(cross) > tolerance)) return std::nullopt;
    const double t = (db.x * (b.y - a.y) - db.y * (b.x - a.x)) / cross;
    return a + da * t;
}

// The sharp corner a fillet segment rounds. The builder cuts a corner at equal distance d from it
// along both tangents and gives the fillet the radius d, so the corner lies d beyond the fillet's
// start along a straight neighbour before it (or d before its end along one after it). Reading it
// off a neighbour's direction stays exact however sharp the corner, where intersecting two nearly
// parallel lines would not. With two straight neighbours both readings must agree, else the fillet
// was not cut by the builder and the lines' intersection is its corner. Between arcs the corner is
// the fillet's centre mirrored through its chord.
std::optional<Vec2d> filletCorner(const ProfileSegment& before, const ProfileSegment& fillet,
                                  const ProfileSegment& after) {
    const double d = fillet.radius();
    const bool lineBefore = before.isGeometricallyLine() && length(before.end() - before.start()) > 0;
    const bool lineAfter = after.isGeometricallyLine() && length(after.end() - after.start()) > 0;
    const Vec2d fromBefore = fillet.start() + d * chordDirection(before);
    const Vec2d fromAfter = fillet.end() - d * chordDirection(after);
    if (lineBefore && lineAfter) {
        const double agreement = cornerDistanceTolerance + 1e-12 * length(fromBefore);
        if (!(length(fromBefore - fromAfter) < agreement)) return std::nullopt;
        return length(before.end() - before.start()) >= length(after.end() - after.start()) ? fromBefore : fromAfter;
    }
    if (lineBefore) return fromBefore;
    if (lineAfter) return fromAfter;
    const Vec2d center = detail::arcCenter(fillet.start(), fillet.end(), d, fillet.direction());
    return (fillet.start() + fillet.end()) - center;
}

// The sharp corner a chamfer segment next to an arc cuts, and its setback: the corner lies on the
// line through a straight neighbour, at equal distance from both ends of the chamfer. None without
// a straight neighbour.
std::optional<std::pair<Vec2d, double>> chamferCornerBesideArc(const ProfileSegment& before,
                                                               const ProfileSegment& chamfer,
                                                               const ProfileSegment& after) {
    const Vec2d d = chamfer.start(), e = chamfer.end();
    if (before.isGeometricallyLine()) {
        const Vec2d w = d - e;
        const double denominator = 2 * dot(w, chordDirection(before));
        if (!(std::fabs(denominator) > tolerance)) return std::nullopt;
        const double setback = -dot(w, w) / denominator;
        return std::pair{d + setback * chordDirection(before), setback};
    }
    if (after.isGeometricallyLine()) {
        const Vec2d w = e - d;
        const double denominator = 2 * dot(w, chordDirection(after));
        if (!(std::fabs(denominator) > tolerance)) return std::nullopt;
        const double setback = dot(w, w) / denominator;
        return std::pair{e - setback * chordDirection(after), setback};
    }
    return std::nullopt;
}

// The sharp corner a chamfer segment between two lines cuts, and its setback. The builder cuts at
// the same distance d along both lines, so the chamfer spans d·(p + n) for the lines' directions p
// and n: d follows from that, exactly also where the lines run straight on and an intersection
// would not exist. None when the chamfer does not span such a cut: it was not made by the builder,
// and the lines' intersection is its corner.
std::optional<std::pair<Vec2d, double>> chamferCornerBetweenLines(const ProfileSegment& before,
                                                                  const ProfileSegment& chamfer,
                                                                  const ProfileSegment& after) {
    const Vec2d p = chordDirection(before), n = chordDirection(after);
    const Vec2d span = chamfer.end() - chamfer.start();
    const Vec2d sum = p + n;
    if (!(dot(sum, sum) > tolerance)) return std::nullopt;
    const double setback = dot(span, sum) / dot(sum, sum);
    const double agreement = cornerDistanceTolerance + 1e-12 * length(chamfer.start());
    if (!(setback > 0) || !(length(span - setback * sum) < agreement)) return std::nullopt;
    const bool longerBefore = length(before.end() - before.start()) >= length(after.end() - after.start());
    return std::pair{longerBefore ? chamfer.start() + setback * p : chamfer.end() - setback * n, setback};
}

// A fillet or chamfer segment at i, written out as the treatment of the corner between its
// neighbours.
CornerTreatment explicitTreatment(const std::vector<ProfileSegment>& s, std::size_t i) {
    const std::size_t n = s.size();
    const std::size_t p = (i + n - 1) % n, q = (i + 1) % n;
    const auto cornerIndex = static_cast<std::int64_t>(p);
    if (s[i].isFillet()) {
        if (const auto corner = filletCorner(s[p], s[i], s[q])) return {cornerIndex, s[i].radius(), true, *corner};
    } else {
        const bool besideArc = s[p].isGeometricallyArc() || s[q].isGeometricallyArc();
        const auto corner = besideArc ? chamferCornerBesideArc(s[p], s[i], s[q])
                                      : chamferCornerBetweenLines(s[p], s[i], s[q]);
        if (corner) return {cornerIndex, corner->second, false, corner->first};
    }
    const Vec2d corner = lineIntersection(s[p].end(), chordDirection(s[p]), s[q].start(), chordDirection(s[q]))
                             .value_or(s[i].start());
    const double value = s[i].isFillet() ? s[i].radius() : length(corner - s[i].start());
    return {cornerIndex, value, s[i].isFillet(), corner};
}

// The corner two lines would meet at had the segment between them not cut it off: ahead of the
// first line's end and behind the second line's start, as the builder cuts corners. Three edges of
// a triangle, say, do not make a cut corner: their lines meet behind the first line's end.
std::optional<Vec2d> cutCorner(const ProfileSegment& seg1, const ProfileSegment& seg3) {
    const Vec2d d1 = chordDirection(seg1), d3 = chordDirection(seg3);
    const auto corner = lineIntersection(seg1.end(), d1, seg3.start(), d3);
    if (!corner || !(dot(*corner - seg1.end(), d1) > 0) || !(dot(seg3.start() - *corner, d3) > 0)) return std::nullopt;
    return corner;
}

// Three lines, the middle one cutting the corner of the outer two at equal setbacks.
std::optional<CornerTreatment> detectChamfer(const ProfileSegment& seg1, const ProfileSegment& seg2,
                                             const ProfileSegment& seg3, std::int64_t cornerIndex) {
    using Kind = ProfileSegment::Kind;
    if (seg1.kind() != Kind::line || seg2.kind() != Kind::line || seg3.kind() != Kind::line) return std::nullopt;
    if (!near(seg1.end(), seg2.start()) || !near(seg2.end(), seg3.start())) return std::nullopt;
    const auto corner = cutCorner(seg1, seg3);
    if (!corner) return std::nullopt;
    const double a = length(*corner - seg1.end());
    const double b = length(*corner - seg3.start());
    const double chamferLength = length(seg2.end() - seg2.start());
    if (!(std::fabs(a - b) < cornerDistanceTolerance) || !(chamferLength > tolerance) ||
        !(chamferLength < chamferLengthFactor * (a + b) * 0.5)) {
        return std::nullopt;
    }
    return CornerTreatment{cornerIndex, (a + b) * 0.5, false, *corner};
}

// A line, an arc whose ends lie at its radius from the lines' corner, and a line.
std::optional<CornerTreatment> detectFillet(const ProfileSegment& seg1, const ProfileSegment& seg2,
                                            const ProfileSegment& seg3, std::int64_t cornerIndex) {
    using Kind = ProfileSegment::Kind;
    if (seg2.kind() != Kind::arc || seg1.kind() != Kind::line || seg3.kind() != Kind::line) return std::nullopt;
    if (!near(seg1.end(), seg2.start()) || !near(seg2.end(), seg3.start())) return std::nullopt;
    const auto corner = cutCorner(seg1, seg3);
    if (!corner) return std::nullopt;
    const double r = seg2.radius();
    if (!(std::fabs(length(*corner - seg2.start()) - r) < cornerDistanceTolerance) ||
        !(std::fabs(length(*corner - seg2.end()) - r) < cornerDistanceTolerance)) {
        return std::nullopt;
    }
    return CornerTreatment{cornerIndex, r, true, *corner};
}

std::vector<CornerTreatment> detectCornerTreatments(const std::vector<ProfileSegment>& s) {
    std::vector<CornerTreatment> treatments;
    const std::size_t n = s.size();
    if (n < 3) return treatments;
    std::vector<bool> consumed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (consumed[i]) continue;
        if (s[i].isFillet() || s[i].isChamfer()) {
            treatments.push_back(explicitTreatment(s, i));
            consumed[i] = true;
            continue;
        }
        const std::size_t j = (i + 1) % n;
        if (consumed[j]) continue;
        const std::size_t k = (i + 2) % n;
        const auto index = static_cast<std::int64_t>(i);
        auto found = detectChamfer(s[i], s[j], s[k], index);
        if (!found) found = detectFillet(s[i], s[j], s[k], index);
        if (found) {
            treatments.push_back(*found);
            consumed[j] = true;
        }
    }
    std::stable_sort(treatments.begin(), treatments.end(),
                     [](const CornerTreatment& a, const CornerTreatment& b) { return a.cornerIndex < b.cornerIndex; });
    return treatments;
}

DSLNodePtr treated(DSLNodePtr node, const CornerTreatment* treatment) {
    if (treatment == nullptr) return node;
    DSLNodePtr modifier = treatment->isFillet ? N::make(N::Fillet{treatment->radius}) : N::make(N::Chamfer{treatment->radius});
    return N::make(N::ModifierChain{std::move(node), std::move(modifier)});
}

// ---- profiles ----

// A profile as a path: a start point, then one statement per segment to its end, each treated
// corner written as its sharp corner with the treatment on the statement that ends there, and a
// final line back to the start as Close().
//
// A treatment at the corner where segment 0 begins (the closing corner of a rounded closed
// profile, or segment 0 being the fillet itself) makes the path start at that sharp corner: the
// builder rounds a closing corner only when the path returns exactly to its start point.
DSLNodeList pathToNodes(const std::vector<ProfileSegment>& s) {
    const std::size_t n = s.size();
    std::map<std::size_t, CornerTreatment> treatmentAt;
    std::set<std::size_t> skipped;
    std::optional<Vec2d> start;
    for (const CornerTreatment& t : detectCornerTreatments(s)) {
        const auto corner = static_cast<std::size_t>(t.cornerIndex);
        treatmentAt.insert_or_assign(corner, t);
        const std::size_t cornerSegment = (corner + 1) % n;
        skipped.insert(cornerSegment);
        const bool closesOntoSegment0 = cornerSegment == n - 1 && near(s[n - 1].end(), s[0].start());
        const bool isSegment0 = cornerSegment == 0 && near(s[n - 1].end(), s[0].start());
        if (!start && (closesOntoSegment0 || isSegment0)) start = t.originalCorner;
    }
    const Vec2d p = start.value_or(s[0].start());
    DSLNodeList nodes{N::make(N::Point{p.x, p.y})};
    struct Last {
        std::size_t nodeIndex;
        Vec2d end;
        const CornerTreatment* treatment;
    };
    std::optional<Last> lastLine;  // the last statement when it is a line
    for (std::size_t i = 0; i < n; ++i) {
        if (skipped.count(i) != 0 || s[i].isFillet() || s[i].isChamfer()) continue;
        const auto found = treatmentAt.find(i);
        const CornerTreatment* treatment = found == treatmentAt.end() ? nullptr : &found->second;
        const Vec2d end = treatment ? treatment->originalCorner : s[i].end();
        lastLine.reset();
        if (s[i].isCircle()) {
            nodes.push_back(N::make(N::CircleShape{vec2(s[i].center()), s[i].radius()}));
        } else if (s[i].kind() == ProfileSegment::Kind::arc) {
            nodes.push_back(treated(N::make(N::DodiArc{vec2(end), s[i].radius(), directionText(s[i].direction()), nullptr}),
                                    treatment));
        } else {
            lastLine = Last{nodes.size(), end, treatment};
            nodes.push_back(treated(N::make(N::DodiLine{vec2(end), nullptr}), treatment));
        }
    }
    if (lastLine && near(lastLine->end, p)) nodes[lastLine->nodeIndex] = treated(N::make(N::Close{}), lastLine->treatment);
    return nodes;
}

DSLNodeList profileToNodes(const DOdi::Profile& profile) {
    const auto& s = profile.segments;
    if (s.empty()) return {};
    if (const auto circle = detectCircle(s)) return {N::make(N::CircleShape{vec2(circle->center), circle->radius})};
    if (const auto rectangle = detectRectangle(s)) {
        return {N::make(N::RectangleShape{vec2(rectangle->center), rectangle->width, rectangle->height})};
    }
    return pathToNodes(s);
}

// ---- features ----

DSLNodePtr angleNode(Angle angle) { return N::make(N::AngleDegrees{angle.radians() * 180 / pi}); }

// join is written as none: evaluation treats both alike and the language has no word for join.
DOdi::BooleanOperation writtenOperation(DOdi::BooleanOperation operation) {
    return operation == DOdi::BooleanOperation::join ? DOdi::BooleanOperation::none : operation;
}

DSLNodePtr extrudeToNode(const DOdi::Extrude& e) {
    DSLNodePtr draft = e.draftAngle.radians() == 0 ? nullptr : angleNode(e.draftAngle);
    return N::make(N::DodiExtrude{e.name, e.height, std::move(draft), writtenOperation(e.booleanOperation)});
}

DSLNodePtr revolveToNode(const DOdi::Revolve& r) {
    DSLNodePtr axis = N::make(N::Axis{vec3(r.axis.origin), vec3(r.axis.direction)});
    DSLNodePtr angle = r.angle.radians() == twoPi ? nullptr : angleNode(r.angle);
    return N::make(N::DodiRevolve{r.name, std::move(axis), std::move(angle), writtenOperation(r.booleanOperation)});
}

}  // namespace

DSLNode DSLPRepEncoderAST::documentToNode(const DOdi::PartV1_0& part) {
    DSLNodeList sketches;
    const auto& features = part.features;
    for (std::size_t i = 0; i < features.size();) {
        const DOdi::Sketch* sketch = features[i].sketch();
        if (sketch == nullptr) {
            ++i;
            continue;
        }
        DSLNodePtr operation;
        const DOdi::Feature* operationFeature = nullptr;
        if (i + 1 < features.size()) {
            const DOdi::Feature& next = features[i + 1];
            if (const auto* e = next.extrude(); e && e->sketchId == sketch->id()) {
                operation = extrudeToNode(*e);
                operationFeature = &next;
            } else if (const auto* r = next.revolve(); r && r->sketchId == sketch->id()) {
                operation = revolveToNode(*r);
                operationFeature = &next;
            }
        }
        std::vector<DSLNodeList> profiles, holes;
        if (operationFeature != nullptr) {
            if (const auto* cached = part.cache.profile(operationFeature->id())) {
                for (const DOdi::Profile& profile : cached->boundaryProfiles) profiles.push_back(profileToNodes(profile));
                for (const DOdi::Profile& hole : cached->holeProfiles) holes.push_back(profileToNodes(hole));
            }
        }
        sketches.push_back(N::make(N::DodiSketch{sketch->name, sketchPlaneToNode(sketch->plane), std::move(profiles),
                                                 std::move(holes), std::move(operation)}));
        i += operationFeature != nullptr ? 2 : 1;
    }
    return N::DodiDocument{part.name, std::move(sketches)};
}

std::string DSLPRepEncoder::encode(const DOdi::PartV1_0& part, const EncodingOptions& options) {
    DSLPRepStringFormatter formatter(options);
    return formatter.formatNode(DSLPRepEncoderAST::documentToNode(part));
}

}  // namespace zintrel
