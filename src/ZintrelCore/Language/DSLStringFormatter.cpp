// The older dialect's text layout.
#include "ZintrelCore/Language/DSLStringFormatter.hpp"

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Language/DSLPRepStringFormatter.hpp"
#include "ZintrelCore/Language/internal/Dialects.hpp"

namespace zintrel {
namespace {

using N = DSLNode;

}  // namespace

// Prints a tree by visiting each node and joining the text of its children. Points, lines, arcs
// and circles come out on one line, while sketches, groups and holes open a brace block and print
// their children one level deeper. indentLevel_ is the shared state: a block raises it around its
// children and puts it back before writing its closing brace. A node's text starts without
// indentation, because the enclosing block has already written it.
std::string DSLStringFormatter::formatNode(const DSLNode& node, bool isNested) {
    if (detail::isDocumentDialect(node)) return DSLPRepStringFormatter(options_).formatNode(node);
    const auto number = [](double v) { return DSLPRepStringFormatter::formatNumber(v); };
    // A null child prints as nothing instead of being dereferenced.
    const auto child = [&](const DSLNodePtr& n) { return n ? formatNode(*n, true) : std::string(); };
    // The overloads that name a type win over the const auto& one, so a node type added without
    // its own overload would be printed by modifierCall.
    return std::visit(
        Overloaded{
            [&](const N::Sketch& s) { return formatSketch(s); },
            [&](const N::Part& p) {
                return child(p.sketch) + "." + (p.operation ? DSLTextLayout::modifierCall(*p.operation) : "");
            },
            [&](const N::Group& g) { return formatGroup(g); },
            [&](const N::Point& p) { return "Point(x: " + number(p.x) + ", y: " + number(p.y) + ")"; },
            [&](const N::Line& l) { return "Line(to: " + child(l.to) + ")"; },
            [&](const N::Arc& a) {
                return "Arc(center: " + child(a.center) + ", radius: " + number(a.radius) +
                       ", startAngle: " + number(a.startAngle) + ", endAngle: " + number(a.endAngle) + ")";
            },
            [&](const N::Circle& c) { return "Circle(radius: " + number(c.radius) + ")"; },
            [&](const N::Hole& h) { return formatHole(h); },
            [&](const N::ModifierChain&) {
                const auto [base, calls] = DSLTextLayout::splitModifierChain(node);
                // The calls are appended to the base's text, so a modifier on a group follows its
                // closing brace on the same line.
                return formatNode(*base, isNested) + calls;
            },
            [&](const N::Close&) { return std::string("Close()"); },
            [&](const N::ErrorPlaceholder&) { return std::string("/* error */"); },
            [&](const auto&) { return DSLTextLayout::modifierCall(node); },  // chamfer, fillet, extrude
        },
        node.value());
}

// A keyword and "{", the children one per line a level deeper, and the closing "}".
std::string DSLStringFormatter::formatBlock(const std::string& opening, const DSLNodeList& children) {
    const std::string nl = DSLTextLayout::lineBreak(options_);
    // Kept in a local because indentLevel_ changes below. For a block at level 1 the children are
    // indented to level 2 and the closing brace to level 1.
    const std::int64_t level = indentLevel_;
    std::string text = opening + " {" + nl;
    indentLevel_ = level + 1;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i > 0) text += nl;
        text += DSLTextLayout::indentation(options_, level + 1) + formatNode(*children[i], true);
    }
    indentLevel_ = level;
    return text + nl + DSLTextLayout::indentation(options_, level) + "}";
}

// Doesn't use formatBlock, because the brace that closes the boundary shares its line with the
// opening of the holes block.
std::string DSLStringFormatter::formatSketch(const N::Sketch& sketch) {
    const std::string nl = DSLTextLayout::lineBreak(options_);
    const std::int64_t level = indentLevel_;
    std::string text = "Sketch {" + nl;
    indentLevel_ = level + 1;
    if (sketch.boundary) text += DSLTextLayout::indentation(options_, level + 1) + formatNode(*sketch.boundary, true);
    indentLevel_ = level;
    if (sketch.holes) {
        // Holes are a group of Hole nodes; any other node is printed as the block's one entry.
        const auto* group = sketch.holes->as<N::Group>();
        const DSLNodeList holes = group ? group->children : DSLNodeList{sketch.holes};
        // From here the open block is the holes one, so the single closing brace written at the
        // end fits both forms.
        text += nl + DSLTextLayout::indentation(options_, level) + "} holes: {" + nl;
        indentLevel_ = level + 1;
        for (std::size_t i = 0; i < holes.size(); ++i) {
            if (i > 0) text += nl;
            text += DSLTextLayout::indentation(options_, level + 1) + formatNode(*holes[i], true);
        }
        indentLevel_ = level;
    }
    text += nl + DSLTextLayout::indentation(options_, level) + "}";
    if (sketch.modifier) text += "." + DSLTextLayout::modifierCall(*sketch.modifier);
    return text;
}

std::string DSLStringFormatter::formatGroup(const N::Group& group) {
    std::string text = formatBlock("Group", group.children);
    if (group.modifier) text += "." + DSLTextLayout::modifierCall(*group.modifier);
    return text;
}

// The path is the block's one entry. The parser always makes it a Group, so a parsed hole prints
// as Hole around Group; a null path gives a block without entries.
std::string DSLStringFormatter::formatHole(const N::Hole& hole) {
    return formatBlock("Hole", hole.path ? DSLNodeList{hole.path} : DSLNodeList{});
}

}  // namespace zintrel
