// Building parts from syntax trees: planes, the walk over profile statements with its current and
// start points, corner treatments, holes, coincidences and operations.
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/internal/ArcGeometry.hpp"
#include "ZintrelCore/Language/internal/NestingGuard.hpp"

namespace zintrel {
namespace {

using N = DSLNode;
using DOdi::ProfileSegment;
using Endpoint = DOdi::EndpointRef::Endpoint;
using detail::arcCenter;

// Two points closer than this count as the same point. Close, the corner pass and the coincidence
// constraints all measure with it, so a gap that Close leaves unfilled is not then taken for an
// open corner.
constexpr double pointTolerance = 1e-9;

// Being noreturn, this can end a function that must return a value: the extract functions try each
// case they accept and fall through to it for the rest.
[[noreturn]] void buildError(std::string message) { throw DSLError(DSLError::BuildError{std::move(message)}); }

// Numbers reach geometry only when finite; the parser never yields others, a tree made in code may.
double finite(double value) {
    if (!std::isfinite(value)) buildError("Expected a finite number, got " + formatDouble(value));
    return value;
}

// Takes either two-coordinate case, so a tree may give a position as Vec2D or as Point. As a
// statement of a profile, though, only Vec2D moves the current point; see ProfileWalker::process.
Vec2d extractVec2D(const N& node) {
    if (const auto* v = node.as<N::Vec2D>()) return {finite(v->x), finite(v->y)};
    if (const auto* p = node.as<N::Point>()) return {finite(p->x), finite(p->y)};
    buildError("Expected vec2D node, got " + node.description());
}

Vec3d extractVec3D(const N& node) {
    if (const auto* v = node.as<N::Vec3D>()) return {finite(v->x), finite(v->y), finite(v->z)};
    buildError("Expected vec3D node, got " + node.description());
}

// The node's case decides the unit: a value of 90 in AngleDegrees is a quarter turn, while the
// same number in AngleRadians is over fourteen turns.
Angle extractAngle(const N& node) {
    if (const auto* a = node.as<N::AngleRadians>()) return Angle::rad(finite(a->value));
    if (const auto* a = node.as<N::AngleDegrees>()) return Angle::deg(finite(a->value));
    buildError("Expected angle node, got " + node.description());
}

Axis extractAxis(const N& node) {
    if (const auto* a = node.as<N::Axis>()) return {extractVec3D(*a->origin), extractVec3D(*a->direction)};
    buildError("Expected axis node, got " + node.description());
}

// ---- corner treatments ----

struct SegmentWithModifier {
    // Holds a copy, so the corner pass can trim its own segments while the items keep the original
    // endpoints.
    ProfileSegment segment;
    // Borrowed from the syntax tree, or from the caller's modifier, which must outlive the item.
    const N* modifier = nullptr;  // the fillet or chamfer node that applies, if any
};

struct Treatment {
    bool fillet = false;
    double distance = 0;  // fillet radius, or the chamfer's cut-back along each neighbour
};

// Turns a modifier node into a cut, or into nothing when the corner stays sharp: no node, another
// case, or a radius that is not above 1e-9. A fillet of 0 therefore counts as no treatment rather
// than as an error.
std::optional<Treatment> effective(const N* modifier) {
    if (modifier == nullptr) return std::nullopt;
    if (const auto* f = modifier->as<N::Fillet>(); f && f->radius > 1e-9) return Treatment{true, f->radius};
    if (const auto* c = modifier->as<N::Chamfer>(); c && c->radius > 1e-9) return Treatment{false, c->radius};
    return std::nullopt;
}

// A vector of no length gives (0, 0) instead of a division by zero, whose NaN would spread into
// the cut points.
Vec2d normalizedOrZero(Vec2d v) {
    const double l = length(v);
    return l > 0 ? v / l : Vec2d{0, 0};
}

// A unit vector at one end of a segment, pointing into the segment.
Vec2d segmentDirection(const ProfileSegment& s, Endpoint at) {
    Vec2d t{1, 0};
    // A circle has no ends to leave from, so it gets a fixed direction.
    if (s.isCircle()) return t;
    if (s.isGeometricallyLine()) {
        t = normalizedOrZero(s.end() - s.start());
    } else {
        const Vec2d c = arcCenter(s.start(), s.end(), s.radius(), s.direction());
        // The unit radius at the chosen end, turned a quarter turn towards the arc's direction,
        // gives the tangent along the path. For a counterclockwise arc at the point right of its
        // centre, (1, 0) becomes (0, 1), which is upwards.
        const Vec2d r = normalizedOrZero((at == Endpoint::start ? s.start() : s.end()) - c);
        t = s.direction() == ArcDirection::counterclockwise ? Vec2d{-r.y, r.x} : Vec2d{r.y, -r.x};
    }
    // Up to here t follows the path. At the end of a segment, looking into it means looking back,
    // hence the flip: a line from (0, 0) to (10, 0) gives (1, 0) at its start and (-1, 0) at its
    // end.
    return at == Endpoint::start ? t : Vec2d{-t.x, -t.y};
}

double segmentLength(const ProfileSegment& s) {
    if (s.isCircle()) return twoPi * s.radius();
    if (s.isGeometricallyLine()) return length(s.end() - s.start());
    const Vec2d c = arcCenter(s.start(), s.end(), s.radius(), s.direction());
    const double a1 = std::atan2(s.start().y - c.y, s.start().x - c.x);
    const double a2 = std::atan2(s.end().y - c.y, s.end().x - c.x);
    double sweep = a2 - a1;
    // atan2 jumps at 180 degrees, so the raw difference can have the wrong sign for the direction.
    // A counterclockwise arc from 170 to -170 degrees gives -340, and adding a full turn makes it
    // the true 20. A difference of zero becomes a full turn either way.
    if (s.direction() == ArcDirection::counterclockwise) {
        if (sweep <= 0) sweep += twoPi;
    } else if (sweep >= 0) {
        sweep -= twoPi;
    }
    return s.radius() * std::fabs(sweep);
}

// Trims P at its end and N at its start by the treatment's distance and makes the corner segment
// between them, unless either is too short for it. A cut too small for the corner's coordinates to
// show (a cut point that rounds to the corner itself, far from the origin), or one at a corner where
// the path turns straight back (both cut points the same), leaves it sharp too, rather than making
// a corner segment of no length.
std::optional<ProfileSegment> treatCorner(ProfileSegment& p, ProfileSegment& n, Treatment treatment) {
    const double d = treatment.distance;
    // The margin makes sure that some length is left on both neighbours. A side exactly as long as
    // the cut is too short, and p and n are returned untouched, as in the other refusal below.
    if (segmentLength(p) - 1e-9 < d || segmentLength(n) - 1e-9 < d) return std::nullopt;
    const Vec2d q = p.end();
    const Vec2d r = segmentDirection(p, Endpoint::end);
    const Vec2d s = segmentDirection(n, Endpoint::start);
    // Both cut points are measured from the corner q. With q = (10, 0), a path that comes from (0,
    // 0) and goes on to (10, 10), and a distance of 2, dp is (8, 0) and ep is (10, 2).
    const Vec2d dp = q + d * r;
    const Vec2d ep = q + d * s;
    if (dp == q || ep == q || dp == ep) return std::nullopt;
    // Assigned only after every refusal has been passed, so the caller can put p and n back
    // whether or not a corner was made.
    p = p.withEnd(dp);
    n = n.withStart(ep);
    if (!treatment.fillet) return ProfileSegment::chamfer(dp, ep);
    // Compares the two products of the cross product of r and s to find the side the path turns
    // to. For a left turn from rightwards to upwards, r is (-1, 0) and s is (0, 1): 0 > -1 holds,
    // so the fillet runs counterclockwise like the path.
    const ArcDirection direction = r.y * s.x > r.x * s.y ? ArcDirection::counterclockwise : ArcDirection::clockwise;
    return ProfileSegment::fillet(dp, ep, d, direction);
}

// The corner pass over segments in order; `choose(before, after)` names the modifier of the corner
// between two items (after == 0 for the closing corner). Corners are decided in order on the
// segments as trimmed so far.
template <class Choose>
std::vector<ProfileSegment> cornerPass(const std::vector<SegmentWithModifier>& items, Choose&& choose) {
    std::vector<ProfileSegment> out;
    if (items.empty()) return out;
    out.push_back(items[0].segment);
    const std::size_t n = items.size();
    for (std::size_t k = 1; k < n; ++k) {
        const auto treatment = effective(choose(k - 1, k));
        if (!treatment) {
            out.push_back(items[k].segment);
            continue;
        }
        // The segment before is taken off, trimmed and put back, followed by the corner segment,
        // if there is one, and the next segment. The result so stays in path order, and the next
        // round finds the already trimmed segment at the back.
        ProfileSegment p = out.back();
        out.pop_back();
        ProfileSegment next = items[k].segment;
        const auto corner = treatCorner(p, next, *treatment);
        out.push_back(p);
        if (corner) out.push_back(*corner);
        out.push_back(next);
    }
    // The original endpoints can be compared here because no earlier corner moves the end of the
    // last segment or the start of the first. With fewer than three segments the closing corner is
    // left as it is, even when the path closes.
    if (n >= 3 && length(items[n - 1].segment.end() - items[0].segment.start()) < pointTolerance) {
        if (const auto treatment = effective(choose(n - 1, 0))) {
            ProfileSegment p = out.back();
            out.pop_back();
            ProfileSegment first = out.front();
            const auto corner = treatCorner(p, first, *treatment);
            out.push_back(p);
            if (corner) out.push_back(*corner);
            // The first segment is replaced in place, while the closing corner segment goes to the
            // end of the list. A square with all four corners cut thus gives eight segments,
            // starting with a side and ending with a corner.
            out.front() = first;
        }
    }
    return out;
}

// The group form: the modifier of the segment before the corner when it has one, else the one after.
std::vector<ProfileSegment> applyModifiersAtCorners(const std::vector<SegmentWithModifier>& items) {
    return cornerPass(items, [&](std::size_t before, std::size_t after) {
        return items[before].modifier != nullptr ? items[before].modifier : items[after].modifier;
    });
}

// The rectangle form: one modifier for every corner.
std::vector<ProfileSegment> applyModifierToSegments(const std::vector<ProfileSegment>& segments, const N& modifier) {
    // A modifier without effect returns the sides unchanged and skips the pass.
    if (!effective(&modifier)) return segments;
    std::vector<SegmentWithModifier> items;
    for (const ProfileSegment& s : segments) items.push_back({s, &modifier});
    return cornerPass(items, [&](std::size_t, std::size_t) { return &modifier; });
}

// ---- profiles ----

struct ProfileNodeResult {
    // What one statement adds to the path, in path order. Empty is valid: a bare point draws
    // nothing, and neither does a Close on a path that already ends at its start.
    std::vector<ProfileSegment> segments;
    // Set when the statement gives the path a starting point. Callers apply it before they look at
    // the segments, so that the end of the last segment, if there is one, becomes the current
    // point.
    std::optional<Vec2d> point;
};

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

class ProfileWalker {
public:
    explicit ProfileWalker(const std::string& sketchName) : sketchName_(sketchName) {}

    // Evaluates one statement against the path so far without keeping any path state itself: the
    // caller holds the current and start points and updates them from the result. `segmentIndex`
    // serves error messages only, and it counts statements, not segments made.
    ProfileNodeResult process(const N& node, std::optional<Vec2d> current, std::optional<Vec2d> start,
                              std::int64_t segmentIndex) {
        if (const auto* v = node.as<N::Vec2D>()) return {{}, Vec2d{finite(v->x), finite(v->y)}};
        if (const auto* l = node.as<N::DodiLine>()) {
            if (!current) missingStart("Line at segment ", segmentIndex);
            return {{ProfileSegment::line(*current, extractVec2D(*l->to))}, std::nullopt};
        }
        if (const auto* a = node.as<N::DodiArc>()) {
            if (!current) missingStart("Arc at segment ", segmentIndex);
            const Vec2d to = extractVec2D(*a->to);
            const double radius = finite(a->radius);
            // Any direction text other than exactly "clockwise" means counterclockwise.
            const ArcDirection direction =
                a->direction == "clockwise" ? ArcDirection::clockwise : ArcDirection::counterclockwise;
            const double chord = length(to - *current);
            // An arc can only span a chord of up to twice its radius. From (0, 0) to (10, 0) the
            // chord is 10, so a radius of 4 is rejected with 5 reported as the minimum; the
            // allowance lets a half circle pass whose radius falls just short through rounding.
            if (radius < chord / 2 - arcRadiusAllowance(chord / 2)) {
                throw DSLError(DSLError::InvalidArcRadius{sketchName_, segmentIndex, radius, chord / 2, chord});
            }
            return {{ProfileSegment::arc(*current, to, radius, direction)}, std::nullopt};
        }
        if (const auto* c = node.as<N::CircleShape>()) {
            return {{ProfileSegment::circle(extractVec2D(*c->center), finite(c->radius))}, std::nullopt};
        }
        if (const auto* r = node.as<N::RectangleShape>()) return {rectangle(*r), std::nullopt};
        if (node.is<N::Close>()) {
            if (!current || !start) {
                buildError("Close() at segment " + std::to_string(segmentIndex) + " in sketch " + quoted(sketchName_) +
                           " requires a starting point.");
            }
            // Draws the closing line only when there is a gap to bridge. On a path that is back at
            // its start, another line would be a segment of practically no length.
            if (length(*current - *start) > pointTolerance) {
                return {{ProfileSegment::line(*current, *start)}, std::nullopt};
            }
            return {};
        }
        if (const auto* g = node.as<N::Group>()) return group(g->children, current, start, segmentIndex, nullptr);
        if (node.is<N::ModifierChain>()) {
            // Only the innermost chain can act on a rectangle or group; outer calls have no effect.
            const N::ModifierChain* chain = node.as<N::ModifierChain>();
            while (const auto* inner = chain->base->as<N::ModifierChain>()) chain = inner;
            if (const auto* r = chain->base->as<N::RectangleShape>()) {
                return {applyModifierToSegments(rectangle(*r), *chain->modifier), std::nullopt};
            }
            if (const auto* g = chain->base->as<N::Group>()) {
                return group(g->children, current, start, segmentIndex, chain->modifier.get());
            }
            // The modifiers around any other base are dropped at this point. For a top-level Line,
            // Arc or Close, buildProfile picks them up separately through endCornerModifier,
            // because their corner needs a neighbour that this call cannot see.
            return process(*chain->base, current, start, segmentIndex);
        }
        buildError("Unexpected profile node type: " + node.description());
    }

private:
    [[noreturn]] void missingStart(const char* what, std::int64_t segmentIndex) const {
        buildError(what + std::to_string(segmentIndex) + " in sketch " + quoted(sketchName_) +
                   " has no starting point. Use Point(x: N, y: N) to set the starting position.");
    }

    static std::vector<ProfileSegment> rectangle(const N::RectangleShape& r) {
        return DOdi::Profile::rectangle(extractVec2D(*r.center), finite(r.width), finite(r.height)).segments;
    }

    // Runs the children in order as one path, starting from the caller's points, then cuts the
    // corners between the collected segments. It and process call each other for nested groups, so
    // the depth test turns an overly deep tree into an error before the stack runs out.
    ProfileNodeResult group(const DSLNodeList& children, std::optional<Vec2d> current, std::optional<Vec2d> start,
                            std::int64_t segmentIndex, const N* groupModifier) {
        if (depth_ >= DSLPRepBuilder::maximumGroupDepth) buildError("Nesting too deep");
        const detail::NestingGuard guard(depth_);
        // Taken before the loop, since the loop may set `start` and the end of the method must
        // know whether the group brought its own.
        const bool hadStart = start.has_value();
        std::vector<SegmentWithModifier> items;
        for (std::size_t k = 0; k < children.size(); ++k) {
            const N& child = *children[k];
            const N* node = &child;
            // The modifier of the group is the default, and a child's own replaces it for that
            // child's segments. For a chain, the outermost modifier is taken and only the base is
            // evaluated, so a rectangle with a single fillet comes back uncut and is treated once,
            // by the corner pass below.
            const N* modifier = groupModifier;
            if (const auto* l = child.as<N::DodiLine>(); l && l->modifier) modifier = l->modifier.get();
            if (const auto* a = child.as<N::DodiArc>(); a && a->modifier) modifier = a->modifier.get();
            if (const auto* chain = child.as<N::ModifierChain>()) {
                node = chain->base.get();
                modifier = chain->modifier.get();
            }
            ProfileNodeResult result = process(*node, current, start, segmentIndex + static_cast<std::int64_t>(k));
            if (result.point) {
                current = result.point;
                // Within a group the first point stays the start, so a later point moves the
                // current position but not the place Close returns to. At the top level,
                // buildProfile moves both.
                if (!start) start = result.point;
            }
            for (const ProfileSegment& s : result.segments) items.push_back({s, modifier});
            if (!result.segments.empty()) current = result.segments.back().end();
        }
        ProfileNodeResult result;
        if (!items.empty()) result.segments = applyModifiersAtCorners(items);
        // Hands the start up only if the group established it, so that a Close after the group
        // knows where to go. A caller that already had a start keeps it.
        if (!hadStart && start) result.point = start;
        return result;
    }

    // A reference, so the name must outlive the walker; buildProfile meets this by making the
    // walker local to the call that receives the name.
    const std::string& sketchName_;
    // The number of groups being evaluated right now, not of those seen: groups side by side do
    // not add up.
    int depth_ = 0;
};

// The modifier a top-level Line, Arc or Close carries for the corner at its end: the outermost call
// of its chain.
const N* endCornerModifier(const N& node) {
    const auto* chain = node.as<N::ModifierChain>();
    if (chain == nullptr) return nullptr;
    const N* base = chain->base.get();
    while (const auto* inner = base->as<N::ModifierChain>()) base = inner->base.get();
    if (base->is<N::DodiLine>() || base->is<N::DodiArc>() || base->is<N::Close>()) return chain->modifier.get();
    return nullptr;
}

struct BuiltProfile {
    std::vector<ProfileSegment> segments;
    DOdi::Profile profile;
};

// One profile; `firstIndex` is the sketch index of its first segment.
BuiltProfile buildProfile(const DSLNodeList& nodes, const std::string& sketchName, std::int64_t firstIndex) {
    if (nodes.empty()) throw DSLError(DSLError::EmptyProfile{sketchName});
    ProfileWalker walker(sketchName);
    std::optional<Vec2d> current, start;
    std::vector<SegmentWithModifier> items;  // each segment with the modifier of the corner at its end
    bool anyEndModifier = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const ProfileNodeResult result = walker.process(*nodes[i], current, start, static_cast<std::int64_t>(i));
        if (result.point) {
            current = result.point;
            // Each top-level point starts a new stretch: a later Close returns to the latest
            // point, not to the first.
            start = result.point;
        }
        for (const ProfileSegment& s : result.segments) items.push_back({s, nullptr});
        if (!result.segments.empty()) current = result.segments.back().end();
        // The modifier goes to the last segment made so far. When a Close adds no line because the
        // path is already closed, that is the segment before it, so a fillet on the Close still
        // reaches the closing corner.
        if (const N* modifier = endCornerModifier(*nodes[i]); modifier != nullptr && !items.empty()) {
            items.back().modifier = modifier;
            anyEndModifier = true;
        }
    }
    if (items.empty()) throw DSLError(DSLError::EmptyProfile{sketchName});
    std::vector<ProfileSegment> segments;
    if (anyEndModifier) {
        // Only corners whose two segments meet are treated; the closing corner when the path closes.
        segments = cornerPass(items, [&](std::size_t before, std::size_t after) -> const N* {
            // A new point between two segments leaves a gap, and cutting there would invent a
            // corner where the path has none. The closing corner needs no test here, as cornerPass
            // asks for it only when the path closes.
            if (after != 0 && length(items[before].segment.end() - items[after].segment.start()) >= pointTolerance) {
                return nullptr;
            }
            return items[before].modifier;
        });
    } else {
        for (const SegmentWithModifier& item : items) segments.push_back(item.segment);
    }
    // Numbered after the corner pass, so that corner segments have indices too. If the earlier
    // profiles hold 8 segments and this one has 4, it gets 8 to 11.
    std::vector<std::int64_t> indices(segments.size());
    for (std::size_t k = 0; k < indices.size(); ++k) indices[k] = firstIndex + static_cast<std::int64_t>(k);
    DOdi::Profile profile{segments, std::move(indices)};
    return {std::move(segments), std::move(profile)};
}

// Hole profiles name no sketch segments: their segments live only in the profile.
DOdi::Profile buildHoleProfile(const DSLNodeList& nodes, std::size_t holeIndex, const std::string& sketchName) {
    if (nodes.empty()) buildError("Empty hole profile at index " + std::to_string(holeIndex));
    const N& first = *nodes.front();
    if (const auto* r = first.as<N::RectangleShape>()) {
        return DOdi::Profile::rectangle(extractVec2D(*r->center), finite(r->width), finite(r->height));
    }
    if (const auto* c = first.as<N::CircleShape>()) {
        return DOdi::Profile{{ProfileSegment::circle(extractVec2D(*c->center), finite(c->radius))}, std::nullopt};
    }
    DOdi::Profile profile = buildProfile(nodes, sketchName + " hole " + std::to_string(holeIndex), 0).profile;
    // buildProfile numbered these from 0, which would point at the first segments of the sketch
    // itself.
    profile.sourceSegmentIndices.reset();
    return profile;
}

// Ties the end of each segment to the start of the next where they meet, then the last to the
// first. Four sides of a closed square give four constraints; an open path of three lines gives
// two. A single segment gives none, so a circle is not tied to itself.
std::vector<DOdi::SketchConstraint> generateCoincidentConstraints(const std::vector<ProfileSegment>& s) {
    std::vector<DOdi::SketchConstraint> constraints;
    const std::size_t n = s.size();
    if (n < 2) return constraints;
    for (std::size_t i = 1; i < n; ++i) {
        if (length(s[i - 1].end() - s[i].start()) < pointTolerance) {
            constraints.push_back(DOdi::SketchConstraint::coincident(DOdi::EndpointRef::end(static_cast<std::int64_t>(i - 1)),
                                                                     DOdi::EndpointRef::start(static_cast<std::int64_t>(i))));
        }
    }
    if (length(s[n - 1].end() - s[0].start()) < pointTolerance) {
        constraints.push_back(DOdi::SketchConstraint::coincident(DOdi::EndpointRef::end(static_cast<std::int64_t>(n - 1)),
                                                                 DOdi::EndpointRef::start(0)));
    }
    return constraints;
}

// Matches the lower-case names exactly; any other text, "XY" included, is an error that lists the
// valid ones.
const DOdi::SketchPlane& presetPlane(const std::string& name) {
    if (name == "xy") return DOdi::SketchPlane::xy;
    if (name == "xz") return DOdi::SketchPlane::xz;
    if (name == "yz") return DOdi::SketchPlane::yz;
    throw DSLError(DSLError::InvalidPlanePreset{name, {"xy", "xz", "yz"}});
}

DOdi::SketchPlane buildSketchPlane(const N& node) {
    if (const auto* p = node.as<N::SketchPlanePreset>()) return presetPlane(p->preset);
    if (const auto* p = node.as<N::SketchPlanePresetOffset>()) {
        // A copy, so that moving the origin does not touch the shared preset. The origin is set
        // anew from the normal, which makes a negative offset lie on the opposite side.
        DOdi::SketchPlane plane = presetPlane(p->preset);
        plane.origin = plane.normal * finite(p->offset);
        return plane;
    }
    if (const auto* p = node.as<N::SketchPlaneCustom>()) {
        return {extractVec3D(*p->origin), extractVec3D(*p->normal), extractVec3D(*p->xAxis)};
    }
    if (const auto* p = node.as<N::SketchPlaneCustomDistance>()) {
        const Vec3d normal = extractVec3D(*p->normal);
        const Vec3d xAxis = extractVec3D(*p->xAxis);
        const double distance = finite(p->distance);
        const double l = length(normal);
        // The normal is scaled to length 1 first so that its length does not stretch the distance:
        // normal (0, 0, 2) with distance 5 puts the origin at (0, 0, 5). The plane itself keeps
        // the normal as given, and a zero normal places the origin at zero.
        const Vec3d origin = l > 0 ? normal / l * distance : Vec3d{0, 0, 0};
        return {origin, normal, xAxis};
    }
    buildError("Expected sketch plane node, got " + node.description());
}

// The sketch's identifier is what ties the operation to its sketch. An absent draft angle means
// none, and an absent revolve angle means a full turn.
DOdi::Feature buildOperation(const N& node, const UUID& sketchId) {
    if (const auto* e = node.as<N::DodiExtrude>()) {
        const Angle draft = e->draftAngle ? extractAngle(*e->draftAngle) : Angle::zero();
        return DOdi::Extrude(UUID::random(), e->name, sketchId, finite(e->height), draft, e->operation);
    }
    if (const auto* r = node.as<N::DodiRevolve>()) {
        const Axis axis = extractAxis(*r->axis);
        const Angle angle = r->angle ? extractAngle(*r->angle) : Angle::fullRotation();
        return DOdi::Revolve(UUID::random(), r->name, sketchId, axis, angle, r->operation);
    }
    buildError("Expected extrude or revolve node, got " + node.description());
}

struct SketchBuildResult {
    DOdi::Sketch sketch;
    std::optional<DOdi::Feature> operation;
    std::vector<DOdi::Profile> boundaryProfiles;
    std::vector<DOdi::Profile> holeProfiles;
};

// Builds everything one statement stands for before anything reaches the part, so a failure in its
// plane, profiles, holes or operation leaves no half-built sketch behind.
SketchBuildResult buildSketchWithOperation(const N& node) {
    const auto* s = node.as<N::DodiSketch>();
    if (s == nullptr) buildError("Expected dodiSketch node, got " + node.description());
    const UUID sketchId = UUID::random();
    const DOdi::SketchPlane plane = buildSketchPlane(*s->plane);
    std::vector<ProfileSegment> segments;
    std::vector<DOdi::Profile> boundaries;
    for (const DSLNodeList& nodes : s->profiles) {
        // The count before insertion is the sketch index of this profile's first segment, so each
        // profile must be appended before the next one is built.
        BuiltProfile built = buildProfile(nodes, s->name, static_cast<std::int64_t>(segments.size()));
        segments.insert(segments.end(), built.segments.begin(), built.segments.end());
        boundaries.push_back(std::move(built.profile));
    }
    std::vector<DOdi::Profile> holes;
    for (std::size_t i = 0; i < s->holes.size(); ++i) {
        // Empty holes are skipped, but i still counts them: in a list of an empty hole and a
        // circle, messages name the circle's hole as index 1.
        if (s->holes[i].empty()) continue;
        holes.push_back(buildHoleProfile(s->holes[i], i, s->name));
    }
    // Must come before the segments are moved into the sketch below.
    std::vector<DOdi::SketchConstraint> constraints = generateCoincidentConstraints(segments);
    DOdi::Sketch sketch(sketchId, s->name, plane, std::move(segments), std::move(constraints), {}, {});
    std::optional<DOdi::Feature> operation;
    if (s->operation) operation = buildOperation(*s->operation, sketchId);
    return {std::move(sketch), std::move(operation), std::move(boundaries), std::move(holes)};
}

}  // namespace

DOdi::PartV1_0 DSLPRepBuilder::buildDocument(const DSLNode& root, DiagnosticCollector* collector) const {
    const auto* document = root.as<N::DodiDocument>();
    if (document == nullptr) buildError("Expected dodiDocument node, got " + root.description());
    std::vector<DOdi::Feature> features;
    DOdi::DocCache cache;
    for (const DSLNodePtr& node : document->features) {
        // A placeholder has nothing to build, and treating it as a sketch would raise an error
        // about the wrong node type.
        if (node->is<N::ErrorPlaceholder>()) continue;
        std::optional<SketchBuildResult> built;
        try {
            built = buildSketchWithOperation(*node);
        } catch (const ZintrelError& error) {
            // Without a collector the first failure ends the build. With one, the loop goes on,
            // and the caller must check the collector, since the returned part then lacks the
            // failed statements.
            if (collector == nullptr) throw;
            collector->emitError(std::nullopt, error.description());
            continue;
        }
        // The sketch goes in before its operation, so a feature's sketch stands ahead of it in the
        // list.
        features.emplace_back(std::move(built->sketch));
        if (built->operation) {
            // Read before the operation is moved from. The cache is keyed by the operation, so a
            // sketch without one leaves no profiles there.
            const UUID operationId = built->operation->id();
            features.push_back(std::move(*built->operation));
            if (!built->boundaryProfiles.empty()) {
                cache.setProfile(operationId, std::move(built->boundaryProfiles), std::move(built->holeProfiles));
            }
        }
    }
    return DOdi::PartV1_0(UUID::random(), document->name, std::move(features), std::move(cache), DOdi::UnitSystem{},
                          DOdi::PartProperties{});
}

DOdi::PartV1_0 DSLPRepParser::parseDocument(std::string_view source) {
    auto collector = std::make_shared<DiagnosticCollector>();
    DSLLexer::LocatedTokens located = DSLLexer(std::string(source)).tokenizeLocated();
    DSLParser parser(std::move(located.tokens), collector, std::move(located.source));
    // Optional because a node cannot be made without a payload, and the tree has to outlive the
    // try block.
    std::optional<DSLNode> root;
    try {
        root = parser.parseDodiDocument();
    } catch (const DSLParseError& error) {
        // An error that escapes the parser leaves no tree to build from, so it joins the
        // diagnostics gathered so far and all are thrown together.
        collector->emitError(parser.currentSpan(), error.description());
        throw DSLDiagnosticError(collector->allDiagnostics(), source);
    }
    // Runs even when the parser has recorded errors, so that one call reports parse and build
    // problems together; the check afterwards keeps an incomplete part from being returned.
    DOdi::PartV1_0 part = DSLPRepBuilder().buildDocument(*root, collector.get());
    if (collector->hasErrors()) throw DSLDiagnosticError(collector->allDiagnostics(), source);
    return part;
}

}  // namespace zintrel
