// The path-builder model's statements, and the assembly of statements into a path with its corner
// caps.
#include "ZintrelCore/Language/PathBuilder.hpp"

#include <cmath>
#include <set>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel::PathModel {
namespace {

// Drawing statements become expressions, and a walk over these yields the lines and arcs of a
// path, each end with its corner cap. A statement fills just the expression fields it needs, the
// list functions keep the expressions in order, and one Assembly per path carries the current and
// start points from one statement to the next. A group's block yields a path that is already
// assembled, so modifiers inside it take effect before the group's own.
EndCap& startCapOf(PathElement& element) {
    return std::visit([](auto& e) -> EndCap& { return e.startCap; }, element);
}
EndCap& endCapOf(PathElement& element) {
    return std::visit([](auto& e) -> EndCap& { return e.endCap; }, element);
}

// The walk over a list of expressions.
class Assembly {
public:
    Path result() && { return Path{std::move(elements_)}; }

    // The first filled field decides the branch, so an expression acts as one statement. A group
    // with a block also carries elements, which is why the block is tested before the plain
    // elements.
    void add(const PathBuilderExpression& e) {
        if (e.updatesCurrentPoint) {
            current_ = *e.updatesCurrentPoint;
            // Only the first point sets the start. After Point(0,0), Line to (1,0) and Point(5,5),
            // a Close draws from (5,5) back to (0,0).
            if (!start_) start_ = current_;
        } else if (e.shouldClose) {
            // Without a start point (or a current point) there is nothing to return to; the start
            // point stays, so every later Close returns to the same place.
            if (current_ && start_ && !PathBuilder::coincide(*current_, *start_)) {
                elements_.push_back(LineElement{*current_, *start_, EndCap::none(), EndCap::none()});
                current_ = start_;
            }
        } else if (e.lineTo) {
            const EndCap cap = EndCap::of(e.modifier);
            elements_.push_back(LineElement{current_.value_or(Vec2d{0, 0}), *e.lineTo, cap, cap});
            current_ = *e.lineTo;
        } else if (e.circleRadius) {
            const Vec2d center = current_.value_or(Vec2d{0, 0});
            const EndCap cap = EndCap::of(e.modifier);
            elements_.push_back(ArcElement{center, *e.circleRadius, 0, twoPi, cap, cap});
            // The current point is left as it was, so two circles in a row share a centre.
            if (!start_) start_ = center;
        } else if (e.groupBuilder) {
            // The block's fresh result is spliced in; the elements stored when the group was made
            // go unused here.
            splice(e.groupBuilder().elements, e.modifier);
        } else {
            splice(e.elements, e.modifier);
        }
    }

private:
    // A group's or an arc's elements. With a modifier, every inner cap that is none takes the
    // modifier's cap, and so do both inner caps of an element whose explicit cap disagrees with its
    // neighbour's at a shared corner; the group's two outer ends get no cap.
    void splice(std::vector<PathElement> elements, const std::optional<PathModifier>& modifier) {
        const std::size_t n = elements.size();
        if (n == 0) return;
        if (modifier) {
            const EndCap cap = EndCap::of(modifier);
            // Conflicts are gathered before any cap changes, because the loop below overwrites the
            // caps being compared. They are kept by element, not by corner, so one conflict resets
            // both inner caps of the two elements that meet there.
            std::set<std::size_t> conflicts;
            for (std::size_t j = 1; j < n; ++j) {
                const EndCap& a = endCap(elements[j - 1]);
                const EndCap& b = startCap(elements[j]);
                if (a.isExplicit() && b.isExplicit() && a != b) conflicts.insert({j - 1, j});
            }
            for (std::size_t i = 0; i < n; ++i) {
                const bool conflicting = conflicts.count(i) != 0;
                EndCap& s = startCapOf(elements[i]);
                EndCap& e = endCapOf(elements[i]);
                // Three lines capped fillet 1, fillet 2 and none, under a fillet 3: the first two
                // conflict, so every inner cap becomes fillet 3, even the second line's far end.
                // The outer ends become none, and a single element loses both caps.
                s = i == 0 ? EndCap::none() : (conflicting || !s.isExplicit() ? cap : s);
                e = i == n - 1 ? EndCap::none() : (conflicting || !e.isExplicit() ? cap : e);
            }
        }
        // The group was assembled without knowing the outer path, so its leading line is moved to
        // begin at the current point. A leading arc stays put, as its start follows from its
        // centre and angle.
        if (auto* line = std::get_if<LineElement>(&elements.front()); line && current_) line->from = *current_;
        for (PathElement& element : elements) elements_.push_back(std::move(element));
        // The early return for an empty list guarantees a last element here. A group ending in a
        // circle leaves the current point on the rim, unlike a plain circle statement.
        current_ = endPoint(elements_.back());
    }

    std::vector<PathElement> elements_;
    std::optional<Vec2d> current_;
    std::optional<Vec2d> start_;
};

}  // namespace

EndCap EndCap::of(const std::optional<PathModifier>& modifier) {
    if (!modifier) return none();
    return modifier->modifierType == PathModifierType::chamfer ? chamfer(modifier->radius) : fillet(modifier->radius);
}

Vec2d startPoint(const PathElement& element) {
    return std::visit(Overloaded{[](const LineElement& l) { return l.from; },
                                 [](const ArcElement& a) {
                                     return a.center + a.radius * Vec2d{std::cos(a.startAngle), std::sin(a.startAngle)};
                                 }},
                      element);
}

Vec2d endPoint(const PathElement& element) {
    return std::visit(Overloaded{[](const LineElement& l) { return l.to; },
                                 [](const ArcElement& a) {
                                     return a.center + a.radius * Vec2d{std::cos(a.endAngle), std::sin(a.endAngle)};
                                 }},
                      element);
}

const EndCap& startCap(const PathElement& element) {
    return std::visit([](const auto& e) -> const EndCap& { return e.startCap; }, element);
}

const EndCap& endCap(const PathElement& element) {
    return std::visit([](const auto& e) -> const EndCap& { return e.endCap; }, element);
}

// The member builder is declared before elements, so it already holds the block when the second
// initialiser calls it; the parameter has been moved from by then. An empty block throws
// std::bad_function_call.
Group::Group(PathBlock block) : builder(std::move(block)), elements(builder().elements) {}

// The modifier is replaced, not added to: chamfer(1) followed by fillet(2) leaves only the fillet,
// and the original group is unchanged.
Group Group::modified(PathModifier by) const {
    Group copy = *this;
    copy.modifier = by;
    return copy;
}

Sketch::Sketch(const PathBlock& boundaryBlock, const std::function<std::vector<Hole>()>& holesBlock)
    : boundary(boundaryBlock()), holes(holesBlock()) {}

PathBuilderExpression PathBuilder::buildExpression(const Point& point) {
    PathBuilderExpression e;
    e.updatesCurrentPoint = point.vec2();
    return e;
}

PathBuilderExpression PathBuilder::buildExpression(const Line& line) {
    PathBuilderExpression e;
    e.lineTo = line.to.vec2();
    e.modifier = line.modifier;
    return e;
}

// A circle has no centre of its own; the assembly supplies the current point.
PathBuilderExpression PathBuilder::buildExpression(const Circle& circle) {
    PathBuilderExpression e;
    e.circleRadius = circle.radius;
    return e;
}

PathBuilderExpression PathBuilder::buildExpression(const Close&) {
    PathBuilderExpression e;
    e.shouldClose = true;
    return e;
}

// An arc is a finished element with its own centre, so it passes through as a list of one, without
// a modifier, and is spliced in as it stands.
PathBuilderExpression PathBuilder::buildExpression(const Arc& arc) {
    PathBuilderExpression e;
    e.elements = {ArcElement{arc.center.vec2(), arc.radius, arc.startAngle, arc.endAngle, EndCap::none(), EndCap::none()}};
    return e;
}

// A group made from ready elements has an empty builder, and the assembly then falls back to these
// elements.
PathBuilderExpression PathBuilder::buildExpression(const Group& group) {
    PathBuilderExpression e;
    e.elements = group.elements;
    e.modifier = group.modifier;
    e.groupBuilder = group.builder;
    return e;
}

PathBuilder::Component PathBuilder::buildIf(std::optional<PathBuilderExpression> expression) {
    if (!expression) return {};
    return {std::move(*expression)};
}

PathBuilder::Component PathBuilder::buildArray(const std::vector<Component>& components) {
    Component all;
    for (const Component& c : components) all.insert(all.end(), c.begin(), c.end());
    return all;
}

// A new Assembly for each call keeps a nested group's current and start points apart from those of
// the path around it.
Path PathBuilder::buildFinalResult(const Component& expressions) {
    Assembly assembly;
    for (const PathBuilderExpression& e : expressions) assembly.add(e);
    return std::move(assembly).result();
}

// Holes already contain finished paths, so joining the lists in order is enough and no assembly
// follows.
HoleBuilder::Component HoleBuilder::buildArray(const std::vector<Component>& lists) {
    Component all;
    for (const Component& list : lists) all.insert(all.end(), list.begin(), list.end());
    return all;
}

}  // namespace zintrel::PathModel
