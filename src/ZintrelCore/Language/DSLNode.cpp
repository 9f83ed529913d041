// Equality and destruction of syntax trees without recursion.
#include "ZintrelCore/Language/DSLNode.hpp"

#include <tuple>
#include <type_traits>
#include <utility>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {
namespace {

using N = DSLNode;

// The payload fields of each case that are not child nodes, as a tuple of references, and a call
// of f on every child slot (absent children included, as null pointers), in payload order.
auto scalars(const N::Sketch&) { return std::tuple<>(); }
auto scalars(const N::Part&) { return std::tuple<>(); }
auto scalars(const N::Group&) { return std::tuple<>(); }
// The tuple refers into the node, so it must not outlive it.
auto scalars(const N::Point& n) { return std::tie(n.x, n.y); }
auto scalars(const N::Line&) { return std::tuple<>(); }
auto scalars(const N::Arc& n) { return std::tie(n.radius, n.startAngle, n.endAngle); }
auto scalars(const N::Circle& n) { return std::tie(n.radius); }
auto scalars(const N::Chamfer& n) { return std::tie(n.radius); }
auto scalars(const N::Fillet& n) { return std::tie(n.radius); }
auto scalars(const N::Extrude& n) { return std::tie(n.height); }
auto scalars(const N::Hole&) { return std::tuple<>(); }
auto scalars(const N::ModifierChain&) { return std::tuple<>(); }
auto scalars(const N::DodiDocument& n) { return std::tie(n.name); }
auto scalars(const N::DodiSketch& n) { return std::tie(n.name); }
auto scalars(const N::SketchPlanePreset& n) { return std::tie(n.preset); }
auto scalars(const N::SketchPlanePresetOffset& n) { return std::tie(n.preset, n.offset); }
// Origin, normal and x axis are nodes of their own, so forEachChild hands them out and nothing is
// left here.
auto scalars(const N::SketchPlaneCustom&) { return std::tuple<>(); }
auto scalars(const N::SketchPlaneCustomDistance& n) { return std::tie(n.distance); }
auto scalars(const N::DodiLine&) { return std::tuple<>(); }
auto scalars(const N::DodiArc& n) { return std::tie(n.radius, n.direction); }
auto scalars(const N::CircleShape& n) { return std::tie(n.radius); }
auto scalars(const N::RectangleShape& n) { return std::tie(n.width, n.height); }
// Only the plain fields are listed; the draft angle is a node and comes from forEachChild. A field
// named in neither place would be ignored by operator== and left out of description().
auto scalars(const N::DodiExtrude& n) { return std::tie(n.name, n.height, n.operation); }
auto scalars(const N::DodiRevolve& n) { return std::tie(n.name, n.operation); }
auto scalars(const N::Vec2D& n) { return std::tie(n.x, n.y); }
auto scalars(const N::Vec3D& n) { return std::tie(n.x, n.y, n.z); }
auto scalars(const N::Axis&) { return std::tuple<>(); }
auto scalars(const N::AngleDegrees& n) { return std::tie(n.value); }
// Same field as for degrees but a different case, so 180 degrees and the matching radians do not
// compare equal.
auto scalars(const N::AngleRadians& n) { return std::tie(n.value); }
auto scalars(const N::Close&) { return std::tuple<>(); }
// With no scalars and no child slots, any two placeholders compare equal.
auto scalars(const N::ErrorPlaceholder&) { return std::tuple<>(); }

// Child slots; the node type is a template parameter so that the same code serves reading (const)
// and taking the children out (mutable) for destruction.
template <class Node, class F>
void forEachChild(Node& node, F&& f) {
    // A case without a branch below simply makes no call, so a new case with children needs one
    // here; otherwise equality, description and the flat teardown would all miss them. scalars has
    // no such fallback and would fail to compile.
    std::visit(Overloaded{
                   [&](auto& n) {
                       using Case = std::remove_cvref_t<decltype(n)>;
                       // The comma operator runs the calls from left to right. That order matters:
                       // operator== pairs slots by position, and describe prints them in the same
                       // order.
                       if constexpr (std::is_same_v<Case, N::Sketch>) {
                           f(n.boundary), f(n.holes), f(n.modifier);
                       } else if constexpr (std::is_same_v<Case, N::Part>) {
                           f(n.sketch), f(n.operation);
                       } else if constexpr (std::is_same_v<Case, N::Group>) {
                           // A group's slot count varies with its list, and the modifier slot
                           // always comes last, null or not.
                           for (auto& c : n.children) f(c);
                           f(n.modifier);
                       } else if constexpr (std::is_same_v<Case, N::Line> || std::is_same_v<Case, N::DodiLine>) {
                           f(n.to), f(n.modifier);
                       } else if constexpr (std::is_same_v<Case, N::Arc>) {
                           f(n.center);
                       } else if constexpr (std::is_same_v<Case, N::Hole>) {
                           f(n.path);
                       } else if constexpr (std::is_same_v<Case, N::ModifierChain>) {
                           f(n.base), f(n.modifier);
                       } else if constexpr (std::is_same_v<Case, N::DodiDocument>) {
                           for (auto& c : n.features) f(c);
                       } else if constexpr (std::is_same_v<Case, N::DodiSketch>) {
                           f(n.plane);
                           // Profiles first, then holes, all flattened into one sequence; the
                           // borders between lists are lost here and are checked by sameShape
                           // instead.
                           for (auto& list : n.profiles)
                               for (auto& c : list) f(c);
                           for (auto& list : n.holes)
                               for (auto& c : list) f(c);
                           f(n.operation);
                       } else if constexpr (std::is_same_v<Case, N::SketchPlaneCustom>) {
                           f(n.origin), f(n.normal), f(n.xAxis);
                       } else if constexpr (std::is_same_v<Case, N::SketchPlaneCustomDistance>) {
                           f(n.normal), f(n.xAxis);
                       } else if constexpr (std::is_same_v<Case, N::DodiArc>) {
                           f(n.to), f(n.modifier);
                       } else if constexpr (std::is_same_v<Case, N::CircleShape> ||
                                            std::is_same_v<Case, N::RectangleShape>) {
                           f(n.center);
                       } else if constexpr (std::is_same_v<Case, N::DodiExtrude>) {
                           f(n.draftAngle);
                       } else if constexpr (std::is_same_v<Case, N::DodiRevolve>) {
                           f(n.axis), f(n.angle);
                       } else if constexpr (std::is_same_v<Case, N::Axis>) {
                           f(n.origin), f(n.direction);
                       }
                   },
               },
               node);
}

// The list shapes must agree before child slots are paired: the same number of children in each
// list (and of lists), since the slots are otherwise only a flat sequence.
bool sameShape(const N::Value& a, const N::Value& b) {
    if (const auto* g = std::get_if<N::Group>(&a)) return g->children.size() == std::get<N::Group>(b).children.size();
    if (const auto* d = std::get_if<N::DodiDocument>(&a)) {
        return d->features.size() == std::get<N::DodiDocument>(b).features.size();
    }
    if (const auto* s = std::get_if<N::DodiSketch>(&a)) {
        const auto& t = std::get<N::DodiSketch>(b);
        const auto sameLists = [](const std::vector<DSLNodeList>& x, const std::vector<DSLNodeList>& y) {
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                // Comparing totals would not do: profile lists of sizes 2 and 1 give as many slots
                // as lists of sizes 1 and 2, yet they group the nodes differently.
                if (x[i].size() != y[i].size()) return false;
            }
            return true;
        };
        return sameLists(s->profiles, t.profiles) && sameLists(s->holes, t.holes);
    }
    // The remaining cases have a fixed number of slots, so there is nothing to compare.
    return true;
}

// The overload is chosen by the field's type, so a scalar of a new type needs its own version
// before describe compiles.
std::string scalarText(double value) { return formatDouble(value); }
std::string scalarText(const std::string& text) { return "\"" + text + "\""; }
std::string scalarText(DOdi::BooleanOperation operation) { return "." + std::string(DOdi::rawValue(operation)); }

// Appends one node's text and recurses for its children. The root has depth 0, and the depth limit
// bounds the recursion however deep the tree is.
void describe(const DSLNode* node, int depth, std::string& text) {
    if (node == nullptr) {
        text += "nil";
        return;
    }
    text += node->caseName();
    // Depths 0 to 2 are written out in full. A node at depth 3 shows just its case name and
    // "(...)", even if it has no fields, and its children are not visited.
    if (depth >= 3) {
        text += "(...)";
        return;
    }
    std::vector<std::string> parts;
    // Unpacks the tuple and adds one text per field in order; an empty tuple adds nothing. Scalars
    // thus come before children in the output, wherever they stand in the payload.
    std::visit([&](const auto& n) { std::apply([&](const auto&... v) { (parts.push_back(scalarText(v)), ...); }, scalars(n)); },
               node->value());
    forEachChild(node->value(), [&](const DSLNodePtr& c) {
        std::string child;
        describe(c.get(), depth + 1, child);
        parts.push_back(std::move(child));
    });
    // A node with neither scalars nor slots prints its bare name. A group with no children still
    // has its modifier slot, so it prints "(nil)" after the name.
    if (parts.empty()) return;
    text += "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += ", ";
        text += parts[i];
    }
    text += ")";
}

}  // namespace

std::string DSLNode::description() const {
    std::string text;
    describe(this, 0, text);
    return text;
}

// Walks both trees together with an explicit stack of node pairs still to compare, so depth costs
// heap memory and not call stack. The first difference ends the walk. Plain pointers are enough,
// because the two roots keep their subtrees alive meanwhile.
bool operator==(const DSLNode& a, const DSLNode& b) {
    std::vector<std::pair<const DSLNode*, const DSLNode*>> pending{{&a, &b}};
    // Declared outside the loop so that their storage is reused from node to node.
    std::vector<const DSLNode*> left, right;
    while (!pending.empty()) {
        const DSLNode* x = pending.back().first;
        const DSLNode* y = pending.back().second;
        pending.pop_back();
        // Has to come first: the std::get calls below and in sameShape rely on both sides holding
        // the same case.
        if (x->value_.index() != y->value_.index()) return false;
        const bool scalarsEqual = std::visit(
            [&](const auto& n) {
                using Case = std::remove_cvref_t<decltype(n)>;
                // Fields are compared exactly, without a tolerance for numbers.
                return scalars(n) == scalars(std::get<Case>(y->value_));
            },
            x->value_);
        // Once the shapes agree, left and right have the same length, which the loop below needs,
        // as it indexes right by the size of left.
        if (!scalarsEqual || !sameShape(x->value_, y->value_)) return false;
        left.clear();
        right.clear();
        forEachChild(x->value_, [&](const DSLNodePtr& c) { left.push_back(c.get()); });
        forEachChild(y->value_, [&](const DSLNodePtr& c) { right.push_back(c.get()); });
        for (std::size_t i = 0; i < left.size(); ++i) {
            // A child present on one side only is a difference; two absent children match and add
            // no pair.
            if ((left[i] == nullptr) != (right[i] == nullptr)) return false;
            if (left[i] != nullptr) pending.emplace_back(left[i], right[i]);
        }
    }
    return true;
}

DSLNode::~DSLNode() {
    // Children that only this node owns are taken out before they die, so that dropping a deep
    // tree frees one level at a time instead of recursing through nested destructors. Nodes are
    // created non-const (make_shared<DSLNode>), so emptying a sole owner's node is well defined; a
    // use count of one cannot change under us, as no other owner exists to copy the pointer.
    std::vector<DSLNodePtr> doomed;
    forEachChild(value_, [&](DSLNodePtr& c) {
        // A child with other owners stays in its slot and merely loses one reference when this
        // node's members are destroyed. Moving a pointer out leaves the slot null.
        if (c && c.use_count() == 1) doomed.push_back(std::move(c));
    });
    while (!doomed.empty()) {
        // Holding the node in a local lets it die at the end of this round, after its children
        // have moved to doomed. In a chain A, B, C, destroying A takes out B; B's round takes out
        // C, and B's own destructor then finds an empty slot, so the nesting does not grow with
        // the chain.
        DSLNodePtr node = std::move(doomed.back());
        doomed.pop_back();
        if (node.use_count() == 1) {
            // The pointer type gives const access only, hence the cast; being the sole owner means
            // nobody else can see the node being emptied.
            forEachChild(const_cast<DSLNode&>(*node).value_, [&](DSLNodePtr& c) {
                if (c && c.use_count() == 1) doomed.push_back(std::move(c));
            });
        }
    }
}

}  // namespace zintrel
