// Path-builder values to older-dialect syntax trees and text.
#include "ZintrelCore/Language/DSLEncoder.hpp"

#include <cmath>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Language/DSLPathAnalyzer.hpp"
#include "ZintrelCore/Language/DSLStringFormatter.hpp"

namespace zintrel {
namespace {

using N = DSLNode;
using PathModel::EndCap;
using PathModel::PathBuilder::coincide;

// Angles this close to a full turn apart, or to each other, make a whole circle.
constexpr double angleTolerance = 1e-9;

// A fresh node is made on each call, so no two statements of the tree share a point node.
DSLNodePtr point(Vec2d p) { return N::make(N::Point{p.x, p.y}); }

// The fillet or chamfer node of a treatment; none for no treatment.
DSLNodePtr capNode(const EndCap& cap) {
    // Both kinds hand over the same radius field; for a chamfer it becomes the size of the cut. A
    // null result is the signal on which withEndCap, groupModifier and pathToNodes leave out the
    // wrapping.
    if (cap.kind == EndCap::Kind::fillet) return N::make(N::Fillet{cap.radius});
    if (cap.kind == EndCap::Kind::chamfer) return N::make(N::Chamfer{cap.radius});
    return nullptr;
}

// Takes ownership of the node and returns it unchanged when the cap has no treatment, so callers
// can pass every line or arc through here. Otherwise the element becomes the base of a modifier
// chain.
DSLNodePtr withEndCap(DSLNodePtr node, const EndCap& cap) {
    DSLNodePtr modifier = capNode(cap);
    if (!modifier) return node;
    return N::make(N::ModifierChain{std::move(node), std::move(modifier)});
}

// Appends the statements of one element and moves current to where the path then stands. An empty
// current means that nothing has been written yet, which is not the same as standing at the
// origin.
void elementToNodes(const PathModel::PathElement& element, std::optional<Vec2d>& current, bool minimizePoints,
                    DSLNodeList& nodes) {
    if (const auto* line = std::get_if<PathModel::LineElement>(&element)) {
        // A first line from (0, 0) to (10, 0) yields just the Line when points are minimised,
        // otherwise a Point and the Line. Once current is set, minimizePoints no longer matters
        // and the start is compared with current.
        const bool joined = current ? coincide(*current, line->from) : minimizePoints && coincide(line->from, {0, 0});
        if (!joined) nodes.push_back(point(line->from));
        nodes.push_back(withEndCap(N::make(N::Line{point(line->to), nullptr}), line->endCap));
        current = line->to;
        return;
    }
    const auto& arc = std::get<PathModel::ArcElement>(element);
    // An arc is introduced by its centre, not its start, so an arc that follows a line normally
    // gets a Point of its own. minimizePoints has no part in this.
    if (!(current && coincide(*current, arc.center))) nodes.push_back(point(arc.center));
    // Angles are in radians, and the absolute value makes both turning directions count alike: 0
    // to 2π and 2π to 0 each give a full circle, as do equal start and end angles.
    const double sweep = std::fabs(arc.endAngle - arc.startAngle);
    if (std::fabs(sweep - twoPi) < angleTolerance || sweep < angleTolerance) {
        // The Circle node holds just a radius, so its position comes from the centre point before
        // it. For that reason current stays at the centre, and a second concentric circle needs no
        // new Point.
        nodes.push_back(N::make(N::Circle{arc.radius}));
        current = arc.center;
        return;
    }
    nodes.push_back(withEndCap(N::make(N::Arc{point(arc.center), arc.radius, arc.startAngle, arc.endAngle}), arc.endCap));
    current = PathModel::endPoint(element);
}

// current is shared by reference across the runs of a path, so a run that begins where the last
// one ended writes no Point. The runs must therefore be converted in path order.
DSLNodeList segmentNodes(const PathSegment& segment, std::optional<Vec2d>& current, bool minimizePoints) {
    DSLNodeList nodes;
    for (const PathModel::PathElement& element : segment.elements) elementToNodes(element, current, minimizePoints, nodes);
    return nodes;
}

// Null means that the run is written without a modifier: it is not to be grouped, has no
// treatment, or has one that capNode maps to nothing.
DSLNodePtr groupModifier(const PathSegment& segment) {
    return segment.shouldGroup && segment.modifier ? capNode(*segment.modifier) : nullptr;
}

// Two neighbouring runs with treatments of their own that meet at a corner treated alike, but
// differently from either run: the treatment of that corner.
std::optional<EndCap> connectingCorner(const std::vector<PathSegment>& segments) {
    // Writing the bound as j + 1 < size keeps it correct for an empty list, where size - 1 would
    // wrap around.
    for (std::size_t j = 0; j + 1 < segments.size(); ++j) {
        const PathSegment& a = segments[j];
        const PathSegment& b = segments[j + 1];
        // The check for empty runs must come before back() and front() below, which are undefined
        // on an empty list.
        if (a.elements.empty() || b.elements.empty() || !a.modifier || !b.modifier) continue;
        const EndCap& end = PathModel::endCap(a.elements.back());
        const EndCap& start = PathModel::startCap(b.elements.front());
        // Runs with fillets of 2 and 3 that meet at a corner chamfered by 1 on both sides return
        // that chamfer. The first such corner in path order wins.
        if (end.isExplicit() && end == start && *a.modifier != end && *b.modifier != end) return end;
    }
    return std::nullopt;
}

// A single node stands for itself, other lists become a group.
DSLNodePtr asOneNode(DSLNodeList nodes) {
    // An empty list also ends up as a group, one without children, so the result is never null.
    if (nodes.size() == 1) return nodes.front();
    return N::make(N::Group{std::move(nodes), nullptr});
}

}  // namespace

DSLNodeList DSLEncoderAST::pathToNodes(const PathModel::Path& path, bool minimizePoints) {
    const PathAnalysis analysis = DSLPathAnalyzer::analyze(path);
    std::optional<Vec2d> current;
    DSLNodeList nodes;
    // With a connecting corner, each run gets its own group, even one without a modifier, and an
    // outer group around them all carries the corner's treatment.
    if (const auto corner = analysis.segments.size() >= 2 ? connectingCorner(analysis.segments) : std::nullopt) {
        DSLNodeList groups;
        for (const PathSegment& segment : analysis.segments) {
            groups.push_back(N::make(N::Group{segmentNodes(segment, current, minimizePoints), groupModifier(segment)}));
        }
        nodes.push_back(N::make(N::Group{std::move(groups), capNode(*corner)}));
    } else {
        for (const PathSegment& segment : analysis.segments) {
            DSLNodeList run = segmentNodes(segment, current, minimizePoints);
            if (DSLNodePtr modifier = groupModifier(segment)) {
                nodes.push_back(N::make(N::Group{std::move(run), std::move(modifier)}));
            } else {
                // A run without a modifier is spliced in flat, so its statements stand beside the
                // groups of its neighbours.
                nodes.insert(nodes.end(), run.begin(), run.end());
            }
        }
    }
    // Close is added after the runs and stays outside their groups, as it belongs to the whole
    // path.
    if (analysis.isClosed) nodes.push_back(N::make(N::Close{}));
    return nodes;
}

DSLNode DSLEncoderAST::sketchToNode(const PathModel::Sketch& sketch, bool minimizePoints) {
    // The boundary and each hole are converted by separate calls, so each starts with no current
    // point and states its own start.
    DSLNodePtr boundary = asOneNode(pathToNodes(sketch.boundary, minimizePoints));
    DSLNodePtr holes;
    // Without holes the pointer stays null, which keeps "no holes" distinct from an empty group.
    if (!sketch.holes.empty()) {
        DSLNodeList holeNodes;
        for (const PathModel::Hole& hole : sketch.holes) {
            holeNodes.push_back(N::make(N::Hole{asOneNode(pathToNodes(hole.path, minimizePoints))}));
        }
        holes = N::make(N::Group{std::move(holeNodes), nullptr});
    }
    return N::Sketch{std::move(boundary), std::move(holes), nullptr};
}

// minimizePoints acts while the tree is built; the formatter receives the complete options for the
// printing.
std::string DSLEncoder::encode(const PathModel::Sketch& sketch, const EncodingOptions& options) {
    DSLStringFormatter formatter(options);
    return formatter.formatNode(DSLEncoderAST::sketchToNode(sketch, options.minimizePoints), false);
}

std::string DSLEncoder::encode(const PathModel::Part& part, const EncodingOptions& options) {
    // The sketch becomes the part's first child and the operation is reduced to its height.
    const N node = N::Part{N::make(DSLEncoderAST::sketchToNode(part.sketch, options.minimizePoints)),
                           N::make(N::Extrude{part.operation.height})};
    DSLStringFormatter formatter(options);
    return formatter.formatNode(node, false);
}

std::string DSLEncoder::encode(const PathModel::Path& path, const EncodingOptions& options) {
    // One formatter prints all top-level statements of the path in turn, and the separator goes
    // between them, so the text neither starts nor ends with one.
    DSLStringFormatter formatter(options);
    std::string text;
    const DSLNodeList nodes = DSLEncoderAST::pathToNodes(path, options.minimizePoints);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) text += options.compact ? " " : "\n";
        text += formatter.formatNode(*nodes[i], false);
    }
    return text;
}

}  // namespace zintrel
