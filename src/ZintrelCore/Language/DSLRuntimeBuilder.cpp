// From older-dialect nodes to path-builder expressions, paths, sketches and parts.
#include "ZintrelCore/Language/DSLRuntimeBuilder.hpp"

#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/internal/Dialects.hpp"
#include "ZintrelCore/Language/internal/NestingGuard.hpp"

namespace zintrel {
namespace {

using N = DSLNode;

// Converts a syntax tree to the path model from the bottom up. The entry points check the node's
// kind, then a fresh Builder turns each boundary or hole into expressions, which PathBuilder
// assembles into a path. Sketches and parts are put together from those paths. Each problem ends
// in a throw through invalid(), so callers get a complete result or an exception. Child pointers
// that a node needs, such as a line's target or a sketch's boundary, are dereferenced without a
// test and must not be null.
[[noreturn]] void invalid(const char* message) { throw DSLParseError::invalidSyntax(message); }

// A null node means no modifier; any node other than chamfer or fillet, extrude included, throws.
std::optional<PathModel::PathModifier> modifierOf(const DSLNodePtr& node) {
    if (!node) return std::nullopt;
    if (const auto* c = node->as<N::Chamfer>()) return PathModel::ChamferModifier{c->radius};
    if (const auto* f = node->as<N::Fillet>()) return PathModel::FilletModifier{f->radius};
    invalid("Expected modifier node");
}

// Holds just the nesting depth, so one instance serves one path and the count starts at 0 for the
// boundary and for each hole.
class Builder {
public:
    PathModel::PathBuilderExpression expression(const N& node) {
        // Groups recurse through expression(), so this stops a deep tree before it exhausts the
        // call stack.
        if (depth_ >= DSLRuntimeBuilder::maximumDepth) invalid("Nesting too deep");
        const detail::NestingGuard guard(depth_);
        if (const auto* p = node.as<N::Point>())
            return PathModel::PathBuilder::buildExpression(PathModel::Point{p->x, p->y});
        if (const auto* l = node.as<N::Line>()) return line(*l->to, l->modifier);
        if (const auto* a = node.as<N::Arc>()) {
            // The parser accepts any expression as center, so its kind is checked here.
            const auto* center = a->center->as<N::Point>();
            if (center == nullptr) invalid("Arc center must be a Point");
            return PathModel::PathBuilder::buildExpression(
                PathModel::Arc{{center->x, center->y}, a->radius, a->startAngle, a->endAngle});
        }
        if (const auto* c = node.as<N::Circle>())
            return PathModel::PathBuilder::buildExpression(PathModel::Circle{c->radius});
        if (node.is<N::Close>()) return PathModel::PathBuilder::buildExpression(PathModel::Close{});
        if (const auto* g = node.as<N::Group>()) return group(g->children, g->modifier);
        if (node.is<N::ModifierChain>()) return chain(node);
        if (const auto* h = node.as<N::Hole>()) {
            // Building the hole first lets an error inside it be thrown in place of the general
            // message that follows.
            path(*h->path);
            invalid("Hole should be processed in Sketch context");
        }
        if (detail::isDocumentDialect(node)) invalid("DOdi nodes should be handled by DSLPRepBuilder");
        if (node.is<N::ErrorPlaceholder>()) invalid("Error placeholder node should not reach runtime builder");
        invalid("This node type should be handled at a higher level");  // sketch, part, chamfer, fillet, extrude
    }

    PathModel::Path path(const N& node) {
        // A hole stands for its path, and a group's children are assembled directly, so the
        // outermost group doesn't end up as a Group element inside the path.
        if (const auto* h = node.as<N::Hole>()) return path(*h->path);
        if (const auto* g = node.as<N::Group>())
            return PathModel::PathBuilder::buildFinalResult(expressions(g->children));
        return PathModel::PathBuilder::buildFinalResult({expression(node)});
    }

private:
    PathModel::PathBuilder::Component expressions(const DSLNodeList& nodes) {
        PathModel::PathBuilder::Component all;
        all.reserve(nodes.size());
        for (const DSLNodePtr& node : nodes) all.push_back(expression(*node));
        return all;
    }

    static PathModel::PathBuilderExpression line(const N& to, const DSLNodePtr& modifier) {
        const auto* target = to.as<N::Point>();
        if (target == nullptr) invalid("Line 'to' argument must be a Point");
        return PathModel::PathBuilder::buildExpression(
            PathModel::Line{{target->x, target->y}, modifierOf(modifier)});
    }

    // Assembles the children into a path first, so an error in them comes before one in the
    // modifier. The resulting Group carries both the elements and a function that returns the
    // whole path.
    PathModel::PathBuilderExpression group(const DSLNodeList& children, const DSLNodePtr& modifier) {
        PathModel::Path built = PathModel::PathBuilder::buildFinalResult(expressions(children));
        std::optional<PathModel::PathModifier> m = modifierOf(modifier);
        // Takes the elements before the next line moves the path into the function, which then
        // owns it and returns a copy on each call.
        PathModel::Group g(built.elements, m);
        g.builder = [built = std::move(built)] { return built; };
        return PathModel::PathBuilder::buildExpression(g);
    }

    // A chain's modifier acts on a line or group written directly before it, or before one inner
    // call (whose own modifier is then dropped); any other statement is built without it. Long
    // chains are followed in a loop.
    PathModel::PathBuilderExpression chain(const N& node) {
        const N* current = &node;
        // Line(...).fillet(1).chamfer(2) skips the inner call and builds the line with chamfer 2.
        // With .fillet(3) added, the first pass reaches only the innermost chain, and the second
        // builds the line with fillet 1.
        while (const auto* c = current->as<N::ModifierChain>()) {
            const N* base = c->base.get();
            if (const auto* inner = base->as<N::ModifierChain>()) base = inner->base.get();
            if (const auto* l = base->as<N::Line>()) return line(*l->to, c->modifier);
            if (const auto* g = base->as<N::Group>()) return group(g->children, c->modifier);
            current = base;
        }
        // Reached when the base is neither line nor group: Circle(radius: 5).fillet(1) builds the
        // plain circle. The chain's length adds nothing to the depth.
        return expression(*current);
    }

    int depth_ = 0;
};

}  // namespace

PathModel::Path DSLRuntimeBuilder::nodeToPath(const DSLNode& node) {
    return Builder().path(node);
}

PathModel::Sketch DSLRuntimeBuilder::nodeToSketch(const DSLNode& node) {
    const auto* sketch = node.as<N::Sketch>();
    if (sketch == nullptr) invalid("Expected sketch node");
    PathModel::Path boundary = nodeToPath(*sketch->boundary);
    std::vector<PathModel::Hole> holes;
    // Null holes and an empty group both give an empty vector.
    if (sketch->holes) {
        const auto* group = sketch->holes->as<N::Group>();
        if (group == nullptr) invalid("Holes should be a group of Hole nodes");
        for (const DSLNodePtr& child : group->children) {
            // Needed because nodeToPath would accept any node that forms a path, not just a Hole.
            if (!child->is<N::Hole>()) invalid("Holes array should contain Hole nodes");
            holes.emplace_back(nodeToPath(*child));
        }
    }
    // Tested last, so errors in the boundary or the holes are thrown first. The callers that make
    // parts have to take the modifier off beforehand.
    if (sketch->modifier) invalid("Sketch modifiers should be handled when creating Part");
    return {std::move(boundary), std::move(holes)};
}

namespace {

// A sketch followed by .fillet(2) parses, but is refused here as a part's operation.
PathModel::PartOperation operationOf(const DSLNode& node) {
    const auto* extrude = node.as<N::Extrude>();
    if (extrude == nullptr) invalid("Part operation must be extrude");
    return PathModel::PartOperation::extrude(extrude->height);
}

}  // namespace

// Expects the operation in the part node and a sketch without a modifier, the form parse() returns
// for Part.
PathModel::Part DSLRuntimeBuilder::nodeToPart(const DSLNode& node) {
    const auto* part = node.as<N::Part>();
    if (part == nullptr) invalid("Expected part node");
    PathModel::Sketch sketch = nodeToSketch(*part->sketch);
    return {std::move(sketch), operationOf(*part->operation)};
}

// Serves a sketch that still carries its own operation, such as parse() returns for Sketch
// {...}.extrude(height: 10).
PathModel::Part DSLRuntimeBuilder::sketchWithModifierToPart(const DSLNode& node) {
    const auto* sketch = node.as<N::Sketch>();
    if (sketch == nullptr) invalid("Expected sketch node with modifier");
    if (!sketch->modifier) invalid("Sketch must have a modifier to create Part");
    // nodeToSketch rejects a modifier, so it gets a new node without one; the node passed in is
    // left unchanged.
    PathModel::Sketch built = nodeToSketch(N(N::Sketch{sketch->boundary, sketch->holes, nullptr}));
    return {std::move(built), operationOf(*sketch->modifier)};
}

}  // namespace zintrel
