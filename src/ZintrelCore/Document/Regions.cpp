/*
 * Turns the segments of a sketch into closed regions and answers which region holds a point. The
 * finder's constructor does the graph work in a fixed order: ends merge into nodes, nodes get
 * numbers and positions, each node gets its edge list, and only then do the walks run, since they
 * read all of it. A walk hands its indices and directions to a Region, which builds its profile
 * and box at once; the later queries only read these. Ray counting and box building share the same
 * arc helpers, so both see one centre and one sweep for an arc.
 */
#include "ZintrelCore/Document/Regions.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "ZintrelCore/Base/Numerics.hpp"

namespace zintrel::DOdi {
namespace {

// A length in sketch units, used for joining ends, for refusing arcs with almost no chord and for
// the closing test of a walk. Raising it merges more ends into one node and so changes which
// regions are found.
constexpr double tolerance = 1e-9;

// Brings an atan2 result into the range from 0 to 2π, as arcPasses compares plain numbers: −π/2
// becomes 3π/2, while π/2 stays.
double wrapped(double angle) { return angle < 0 ? angle + twoPi : angle; }

// The centre of an arc or fillet with a chord longer than the tolerance.
Vec2d arcCenter(const ProfileSegment& segment) {
    // The centre lies on the perpendicular through the chord's midpoint, at distance √(r² − h²),
    // to the left of the chord when counterclockwise and to the right when clockwise. From (1, 0)
    // to (0, 1) with radius 1, counterclockwise: the midpoint is (0.5, 0.5), the distance 0.707,
    // the left normal (−0.707, −0.707), so the centre is (0, 0). An arc read this way spans at
    // most half a turn.
    const Vec2d s = segment.start();
    const Vec2d e = segment.end();
    const double r = segment.radius();
    const double chord = length(e - s);
    const double h = chord / 2;
    // A radius no longer than half the chord puts the centre on the midpoint; the test also keeps
    // a slightly negative rounding result out of the square root.
    const double v = r * r - h * h <= 0 ? 0.0 : std::sqrt(r * r - h * h);
    const double sign = segment.direction() == ArcDirection::counterclockwise ? 1.0 : -1.0;
    // Divides by the chord length, which is why callers test the chord against the tolerance
    // first.
    const Vec2d direction = (e - s) / chord;
    return (s + e) / 2.0 + (sign * v) * Vec2d{-direction.y, direction.x};
}

// Tells whether the sweep from a1 to a2 meets the angle theta, ends included; all three must
// already be wrapped. A counterclockwise sweep with a1 greater than a2 runs through angle 0: from
// 3π/2 to π/2 it passes 0 but not π. Clockwise is the same test with the two ends exchanged.
bool arcPasses(const ProfileSegment& segment, double a1, double a2, double theta) {
    if (segment.direction() == ArcDirection::counterclockwise) {
        return a1 <= a2 ? (a1 <= theta && theta <= a2) : (a1 <= theta || theta <= a2);
    }
    return a2 <= a1 ? (a2 <= theta && theta <= a1) : (theta <= a1 || a2 <= theta);
}

// The centre with the wrapped angles of both ends as seen from it, in the form arcPasses takes.
struct ArcAngles {
    Vec2d center;
    double start;
    double end;
};

ArcAngles arcAngles(const ProfileSegment& segment) {
    const Vec2d c = arcCenter(segment);
    const Vec2d s = segment.start();
    const Vec2d e = segment.end();
    return {c, wrapped(std::atan2(s.y - c.y, s.x - c.x)), wrapped(std::atan2(e.y - c.y, e.x - c.x))};
}

// Counts how often the ray from the point towards +x meets one segment. Only the parity of the sum
// over a whole profile matters, as profileContains uses it.
int crossings(Vec2d point, const ProfileSegment& segment) {
    const double px = point.x;
    const double py = point.y;
    if (segment.isGeometricallyLine()) {
        const Vec2d a = segment.start();
        const Vec2d b = segment.end();
        // The y range is half open, so a corner shared by a rising and another rising edge counts
        // once, not twice. It also drops horizontal edges, whose minimum equals their maximum,
        // before the division by b.y − a.y below.
        if (!(std::min(a.y, b.y) <= py && py < std::max(a.y, b.y))) return 0;
        return px < a.x + (b.x - a.x) * (py - a.y) / (b.y - a.y) ? 1 : 0;
    }
    const double r = segment.radius();
    if (segment.isCircle()) {
        const Vec2d c = segment.center();
        if (r < std::abs(py - c.y)) return 0;
        // Half the width of the circle at the height of the point. With centre (0, 0), radius 5
        // and the point (0, 3), w is 4: the crossing at −4 lies behind the point, the one at 4
        // ahead, so the count is 1.
        const double w = std::sqrt(r * r - (py - c.y) * (py - c.y));
        return (px <= c.x - w ? 1 : 0) + (px <= c.x + w && 2 * w > tolerance ? 1 : 0);
    }
    if (!(length(segment.end() - segment.start()) > tolerance)) return 0;
    const ArcAngles arc = arcAngles(segment);
    const Vec2d c = arc.center;
    if (r < std::abs(py - c.y)) return 0;
    const double w = std::sqrt(r * r - (py - c.y) * (py - c.y));
    int count = 0;
    // The full circle meets the ray's line at two x values; each counts only if it lies ahead of
    // the point and its angle falls within the sweep.
    for (const double x : {c.x - w, c.x + w}) {
        if (px < x && arcPasses(segment, arc.start, arc.end, wrapped(std::atan2(py - c.y, x - c.x)))) ++count;
    }
    return count;
}

// A default box, with +∞ minima and −∞ maxima, is the neutral start value: joined with another box
// it gives that box.
BoundingBox2D unite(BoundingBox2D a, const BoundingBox2D& b) {
    return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY)};
}

bool profileContains(const Profile& profile, const BoundingBox2D& box, Vec2d point) {
    // The box is a cheap refusal before any segment is looked at. The untouched infinite box of a
    // region without segments refuses every finite point here.
    if (point.x < box.minX || point.x > box.maxX || point.y < box.minY || point.y > box.maxY) return false;
    if (profile.segments.empty()) return false;
    int total = 0;
    for (const auto& segment : profile.segments) total += crossings(point, segment);
    return total % 2 == 1;
}

double area(const BoundingBox2D& box) { return (box.maxX - box.minX) * (box.maxY - box.minY); }

}  // namespace

ProfileSegment reversed(const ProfileSegment& segment) {
    // A lambda, so that the direction is read only for arcs and fillets. The flip has to go with
    // the swapped ends: swapping alone would turn the chord's normal round in arcCenter and put
    // the centre on the other side.
    const auto flipped = [&] {
        return segment.direction() == ArcDirection::counterclockwise ? ArcDirection::clockwise
                                                                     : ArcDirection::counterclockwise;
    };
    switch (segment.kind()) {
        case ProfileSegment::Kind::line:
            return ProfileSegment::line(segment.end(), segment.start());
        case ProfileSegment::Kind::chamfer:
            return ProfileSegment::chamfer(segment.end(), segment.start());
        case ProfileSegment::Kind::arc:
            return ProfileSegment::arc(segment.end(), segment.start(), segment.radius(), flipped());
        case ProfileSegment::Kind::fillet:
            return ProfileSegment::fillet(segment.end(), segment.start(), segment.radius(), flipped());
        case ProfileSegment::Kind::circle:
            break;
    }
    return segment;
}

// Builds the profile in walking order, so each segment's end leads to the next one's start: a
// segment walked backwards is stored reversed. The box is then taken from the finished profile.
Region::Region(std::vector<std::int64_t> segmentIndices, std::vector<bool> segmentDirections,
               const std::vector<ProfileSegment>& segments)
    : segmentIndices_(std::move(segmentIndices)), segmentDirections_(std::move(segmentDirections)) {
    // Reads the members, as the parameters of nearly the same name have been moved from.
    for (std::size_t i = 0; i < segmentIndices_.size(); ++i) {
        const std::int64_t index = segmentIndices_[i];
        if (index < 0 || index >= static_cast<std::int64_t>(segments.size())) continue;
        const ProfileSegment& segment = segments[static_cast<std::size_t>(index)];
        // Directions missing at the end of a shorter list count as forward.
        const bool forward = i < segmentDirections_.size() ? segmentDirections_[i] : true;
        profile_.segments.push_back(forward || segment.isCircle() ? segment : reversed(segment));
    }
    // Keeps the complete index list, skipped indices included, so its positions match the
    // profile's segments only when every index was in range.
    profile_.sourceSegmentIndices = segmentIndices_;
    for (const auto& segment : profile_.segments) boundingBox_ = unite(boundingBox_, boundingBox(segment));
}

bool Region::contains(Vec2d point) const { return profileContains(profile_, boundingBox_, point); }

BoundingBox2D Region::boundingBox(const ProfileSegment& segment) {
    const double r = segment.radius();
    if (segment.isCircle()) {
        const Vec2d c = segment.center();
        return {c.x - r, c.y - r, c.x + r, c.y + r};
    }
    const Vec2d s = segment.start();
    const Vec2d e = segment.end();
    // Starts from the box of the two ends, which is exact for a line. An arc can bulge past it
    // only at angles 0, π/2, π and 3π/2, so each of these inside the sweep pushes one side out to
    // the centre plus or minus r. The half circle of radius 5 from (0, −5) counterclockwise to (0,
    // 5) passes 0, which moves maxX from 0 to 5; it misses π, so minX stays 0.
    BoundingBox2D box{std::min(s.x, e.x), std::min(s.y, e.y), std::max(s.x, e.x), std::max(s.y, e.y)};
    if (segment.isGeometricallyLine() || !(length(e - s) > tolerance)) return box;
    const ArcAngles arc = arcAngles(segment);
    const Vec2d c = arc.center;
    if (arcPasses(segment, arc.start, arc.end, 0)) box.maxX = std::max(box.maxX, c.x + r);
    if (arcPasses(segment, arc.start, arc.end, pi / 2)) box.maxY = std::max(box.maxY, c.y + r);
    if (arcPasses(segment, arc.start, arc.end, pi)) box.minX = std::min(box.minX, c.x - r);
    if (arcPasses(segment, arc.start, arc.end, 3 * pi / 2)) box.minY = std::min(box.minY, c.y - r);
    return box;
}

// Merges ends with a union-find over end point references, then derives the graph from the roots.
// The local `segments` refers to the member, since the parameter has been moved from.
RegionFinder::RegionFinder(Sketch sketch) : sketch_(std::move(sketch)) {
    const auto& segments = sketch_.segments();
    const auto count = static_cast<std::int64_t>(segments.size());
    // The range test comes first, so the sketch is asked only about indices that exist;
    // constraints may carry others.
    const auto isPart = [&](std::int64_t index) {
        return index >= 0 && index < count && !sketch_.isConstruction(index);
    };
    // End point references as flat slots: 2·index for the start, 2·index + 1 for the end.
    const auto slot = [](EndpointRef ref) {
        return static_cast<std::size_t>(2 * ref.segmentIndex + (ref.endpoint == EndpointRef::Endpoint::end ? 1 : 0));
    };
    const auto position = [&](EndpointRef ref) {
        const auto& segment = segments[static_cast<std::size_t>(ref.segmentIndex)];
        return ref.endpoint == EndpointRef::Endpoint::start ? segment.start() : segment.end();
    };
    // Each end starts as its own root. A parent entry names another end of the same group, and
    // following the entries leads to the root.
    std::vector<EndpointRef> parent(static_cast<std::size_t>(2 * count));
    for (std::int64_t i = 0; i < count; ++i) {
        parent[slot(EndpointRef::start(i))] = EndpointRef::start(i);
        parent[slot(EndpointRef::end(i))] = EndpointRef::end(i);
    }
    const auto find = [&](EndpointRef ref) {
        while (!(parent[slot(ref)] == ref)) ref = parent[slot(ref)];
        return ref;
    };
    // A coincident constraint joins two ends however far apart they lie. Both must belong to
    // participating segments, or an end without edges could enter a group.
    for (const auto& constraint : sketch_.constraints()) {
        if (constraint.kind != SketchConstraint::Kind::coincident) continue;
        const EndpointRef a = constraint.point1;
        const EndpointRef b = constraint.point2;
        if (!isPart(a.segmentIndex) || !isPart(b.segmentIndex)) continue;
        const EndpointRef ra = find(a);
        const EndpointRef rb = find(b);
        // Only roots are linked, and only when they differ; this keeps the parent chains free of
        // cycles, on which the loop in find relies to stop.
        if (!(ra == rb)) parent[slot(ra)] = rb;
    }
    std::vector<std::int64_t> members;
    for (std::int64_t i = 0; i < count; ++i) {
        if (isPart(i)) members.push_back(i);
    }
    constexpr std::array<EndpointRef::Endpoint, 2> ends{EndpointRef::Endpoint::start, EndpointRef::Endpoint::end};
    // Compares the four end pairings of every two segments, so the work grows with the square of
    // the segment count. The two ends of a single segment are never compared with each other here.
    for (std::size_t j = 0; j < members.size(); ++j) {
        for (std::size_t k = j + 1; k < members.size(); ++k) {
            for (const auto endJ : ends) {
                for (const auto endK : ends) {
                    const EndpointRef refJ{members[j], endJ};
                    const EndpointRef refK{members[k], endK};
                    if (!(length(position(refJ) - position(refK)) < tolerance)) continue;
                    const EndpointRef rj = find(refJ);
                    const EndpointRef rk = find(refK);
                    if (!(rj == rk)) parent[slot(rj)] = rk;
                }
            }
        }
    }
    std::map<EndpointRef, std::int64_t> nodeOfRoot;
    for (const std::int64_t i : members) {
        for (const auto end : ends) {
            const EndpointRef ref{i, end};
            const EndpointRef root = find(ref);
            // The number is the count of positions so far, taken before the new one is added, so
            // numbers have no gaps and index groupPositions_ directly.
            auto [it, inserted] = nodeOfRoot.try_emplace(root, static_cast<std::int64_t>(groupPositions_.size()));
            // The root's position stands for the whole node, including ends joined by constraint
            // from elsewhere.
            if (inserted) groupPositions_.push_back(position(root));
            endpointGroups_[ref] = it->second;
        }
    }
    // Every segment gives two directed edges, one in each end's list, so it can be walked from
    // either side. A triangle gives three nodes with two edges each.
    adjacency_.assign(groupPositions_.size(), {});
    for (const std::int64_t i : members) {
        const std::int64_t s = endpointGroups_[EndpointRef::start(i)];
        const std::int64_t e = endpointGroups_[EndpointRef::end(i)];
        adjacency_[static_cast<std::size_t>(s)].push_back({e, i, true});
        adjacency_[static_cast<std::size_t>(e)].push_back({s, i, false});
    }
    regions_ = walkRegions();
}

// Picks the edge that turns furthest right from the direction of arrival, or none at a dead end.
// Directions run straight from node to node, so an arc is judged by its chord.
std::optional<RegionFinder::Edge> RegionFinder::findNextEdgeRightHand(std::int64_t currentGroup,
                                                                      std::int64_t previousGroup,
                                                                      std::int64_t incomingSegment) const {
    const auto& edges = adjacency_[static_cast<std::size_t>(currentGroup)];
    if (edges.empty()) return std::nullopt;
    const auto angleOf = [](Vec2d from, Vec2d to) {
        const Vec2d d = to - from;
        return length(d) <= tolerance ? 0.0 : std::atan2(d.y, d.x);
    };
    const Vec2d here = groupPositions_[static_cast<std::size_t>(currentGroup)];
    const double alpha = angleOf(groupPositions_[static_cast<std::size_t>(previousGroup)], here);
    std::optional<Edge> best;
    double bestScore = 0;
    for (const Edge& edge : edges) {
        if (edge.segmentIndex == incomingSegment) continue;
        // At a branching node, edges leading straight back to the previous node are left out. With
        // only two edges they stay allowed, which lets a line and an arc between the same two
        // nodes close a region.
        if (edges.size() >= 3 && edge.neighbor == previousGroup) continue;
        double turn = angleOf(here, groupPositions_[static_cast<std::size_t>(edge.neighbor)]) - alpha;
        // Both angles come from atan2, so one step brings the turn into (−π, π].
        if (turn > pi) turn -= twoPi;
        if (turn <= -pi) turn += twoPi;
        // The score runs from just above 0 for the sharpest right turn up to 2π for a full
        // reversal. Arriving along +x, edges going down, ahead and up score π/2, π and 3π/2, and
        // down wins. The strict comparison keeps the earlier edge on a tie.
        const double score = turn + pi;
        if (!best || score < bestScore) {
            best = edge;
            bestScore = score;
        }
    }
    return best;
}

// Starts a walk from every directed edge that no earlier walk has used. Two squares sharing a side
// give three regions: each square and the outline round both.
std::vector<Region> RegionFinder::walkRegions() const {
    using DirectedEdge = std::tuple<std::int64_t, std::int64_t, std::int64_t, bool>;
    std::set<DirectedEdge> visited;
    std::vector<Region> regions;
    std::vector<std::set<std::int64_t>> segmentSets;
    const auto& segments = sketch_.segments();
    // Bounds a walk that falls into a loop which misses its start node. Four segments give 19, and
    // the walk ends after 18 edges at the latest.
    const auto budgetStart = 2 * static_cast<std::int64_t>(segments.size()) + 11;
    for (std::int64_t g = 0; g < static_cast<std::int64_t>(adjacency_.size()); ++g) {
        for (const Edge& first : adjacency_[static_cast<std::size_t>(g)]) {
            if (visited.contains({g, first.neighbor, first.segmentIndex, first.forward})) continue;
            std::vector<std::int64_t> indices;
            std::vector<bool> directions;
            std::int64_t from = g;
            Edge current = first;
            std::int64_t budget = budgetStart;
            bool closed = false;
            while (true) {
                indices.push_back(current.segmentIndex);
                directions.push_back(current.forward);
                // Marked even if the walk fails to close, so its edges do not start further walks.
                visited.insert({from, current.neighbor, current.segmentIndex, current.forward});
                // Closes on the first return to the start node. Two edges are required, so a
                // segment with both ends in one node does not close by itself.
                if (current.neighbor == g && indices.size() >= 2) {
                    closed = true;
                    break;
                }
                const auto next = findNextEdgeRightHand(current.neighbor, from, current.segmentIndex);
                if (!next) break;
                if (--budget <= 1) break;
                from = current.neighbor;
                current = *next;
            }
            if (!closed) continue;
            Region region(indices, directions, segments);
            if (!region.profile().isClosed(tolerance)) continue;
            // The same loop walked the other way has the same set of indices and is dropped: a
            // lone square with sides 0 to 3 yields {0, 1, 2, 3} twice and one region.
            std::set<std::int64_t> segmentSet(indices.begin(), indices.end());
            if (std::find(segmentSets.begin(), segmentSets.end(), segmentSet) != segmentSets.end()) continue;
            segmentSets.push_back(std::move(segmentSet));
            regions.push_back(std::move(region));
        }
    }
    // A circle is a region on its own and skips both the walk and the closing test.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(segments.size()); ++i) {
        if (segments[static_cast<std::size_t>(i)].isCircle() && !sketch_.isConstruction(i)) {
            regions.emplace_back(std::vector<std::int64_t>{i}, std::vector<bool>{true}, segments);
        }
    }
    return regions;
}

std::optional<Region> RegionFinder::regionContaining(Vec2d point) const {
    const Region* best = nullptr;
    for (const Region& region : regions_) {
        if (!region.contains(point)) continue;
        // Nested or overlapping regions may all contain the point; the smallest box picks the
        // inner one. For two squares side by side, the square wins over the outline round both.
        if (!best || area(region.boundingBox()) < area(best->boundingBox())) best = &region;
    }
    if (!best) return std::nullopt;
    return *best;
}

ClassifiedRegions RegionFinder::classifyRegions(const std::vector<Region>& regions) {
    ClassifiedRegions result;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const BoundingBox2D& box = regions[i].boundingBox();
        const Vec2d center{(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
        bool hole = false;
        // Stops at the first enclosing region. The box comparison precedes the ray count, which is
        // the costlier test. A circle of radius 2 in the middle of a square of side 10 fits its
        // box and has its centre inside, so it becomes a hole and the square a boundary.
        for (std::size_t j = 0; j < regions.size() && !hole; ++j) {
            if (j == i) continue;
            const BoundingBox2D& outer = regions[j].boundingBox();
            hole = outer.minX <= box.minX && outer.minY <= box.minY && box.maxX <= outer.maxX &&
                   box.maxY <= outer.maxY && regions[j].contains(center);
        }
        (hole ? result.holes : result.boundaries).push_back(regions[i]);
    }
    return result;
}

}  // namespace zintrel::DOdi
