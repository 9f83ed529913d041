// The document dialect's text layout and its number rule.
#include "ZintrelCore/Language/DSLPRepStringFormatter.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Language/DSLLexer.hpp"

namespace zintrel {
namespace {

using N = DSLNode;

// A value counts as whole when it lies less than this above a whole number.
constexpr double wholeNumberTolerance = 1e-9;
// Upper bound on the spaces one nesting level may take; indentation() clamps the configured size
// to the range 0 to 64, so a setting of 100 indents by 64 and a negative one by nothing.
constexpr std::int64_t largestIndentSize = 64;

std::string trimmedFixed(double value) {
    std::string text = formatFixed(value, 10);
    const std::size_t first = text.find_first_not_of('0');
    const std::size_t last = text.find_last_not_of('0');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // A fraction that rounds up to a whole number leaves its point bare: 2.99999999999 gives
    // "3.0000000000", stripped to "3.", and ends as "3".
    if (!text.empty() && text.back() == '.') text.pop_back();
    // Stripping also took the zero before the point: 0.5 is ".5" here and gets it back. A negative
    // value keeps its zero, since the minus sign stops the strip from the left.
    if (!text.empty() && text.front() == '.') text.insert(0, "0");
    return text;
}

}  // namespace

// In compact layout a break is a single space, so the same assembly code yields one line, and what
// would be a blank line becomes two spaces.
std::string DSLTextLayout::lineBreak(const EncodingOptions& options) { return options.compact ? " " : "\n"; }

// The leading spaces for a line at the given depth: level 2 with an indent size of 4 gives 8.
// Levels of zero or less return early, which keeps the product below from being negative when it
// is cast to an unsigned size.
std::string DSLTextLayout::indentation(const EncodingOptions& options, std::int64_t level) {
    if (options.compact || level <= 0) return {};
    const std::int64_t size = std::max<std::int64_t>(std::min(options.indentSize, largestIndentSize), 0);
    return std::string(static_cast<std::size_t>(level * size), ' ');
}

std::string DSLTextLayout::quoted(const std::string& name) { return "\"" + escapedStringContent(name) + "\""; }

// Returns the call without its leading dot, which callers add, because the same text is attached
// to lines, arcs, groups and chains.
std::string DSLTextLayout::modifierCall(const DSLNode& modifier) {
    using Formatter = DSLPRepStringFormatter;
    if (const auto* f = modifier.as<N::Fillet>()) return "fillet(" + Formatter::formatNumber(f->radius) + ")";
    // For a chamfer the radius field holds the setback along each edge; the encoder fills it from
    // the detected corner treatment.
    if (const auto* c = modifier.as<N::Chamfer>()) return "chamfer(" + Formatter::formatNumber(c->radius) + ")";
    if (const auto* e = modifier.as<N::Extrude>()) return "extrude(height: " + Formatter::formatNumber(e->height) + ")";
    return {};
}

// Unwinds nested chains into the innermost node and the text of its calls. The outermost chain
// holds the call written last, so the modifiers are gathered outside in and printed in reverse: a
// chain of chamfer 1 around a chain of fillet 2 gives ".fillet(2).chamfer(1)". A node that is no
// chain comes back itself with empty text. The returned pointer refers into the tree passed in and
// must not outlive it.
std::pair<const DSLNode*, std::string> DSLTextLayout::splitModifierChain(const DSLNode& chain) {
    std::vector<const DSLNode*> modifiers;
    const DSLNode* base = &chain;
    while (const auto* c = base->as<N::ModifierChain>()) {
        modifiers.push_back(c->modifier.get());
        base = c->base.get();
    }
    std::string calls;
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) calls += "." + modifierCall(**it);
    return {base, std::move(calls)};
}

std::string DSLPRepStringFormatter::formatNumber(double value) {
    // NaN and the infinities must leave first: their distance to their own floor is NaN, so the
    // whole-number test below would not catch them.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Floor makes the tolerance one-sided: 2.0000000005 prints as 2, while 2.9999999999 has floor
    // 2, lies almost 1 above it and goes on to the ten-decimal path.
    const double whole = std::floor(value);
    if (std::fabs(value - whole) < wholeNumberTolerance) {
        // Within the 64-bit range the integer prints (so -0 reads 0); beyond it the whole double's
        // digits print as they are, never through a conversion that cannot hold them.
        if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
            // The upper bound is strict because 2^63 is one more than the largest 64-bit integer,
            // while the lower bound, -2^63, still fits.
            return std::to_string(static_cast<std::int64_t>(whole));
        }
        return formatFixed(whole, 0);
    }
    return trimmedFixed(value);
}

std::string DSLPRepStringFormatter::lineBreak() const { return DSLTextLayout::lineBreak(options_); }

std::string DSLPRepStringFormatter::indentation(std::int64_t level) const {
    return DSLTextLayout::indentation(options_, level);
}

// Dispatches on the node's kind and recurses into its children. The text comes back without
// indentation before its first line or a break after its last; the enclosing document, sketch or
// group adds those. The visit needs a case for each kind of node, and all cases must return
// std::string, which is why plain literals are wrapped.
std::string DSLPRepStringFormatter::formatNode(const DSLNode& node) {
    const auto number = [](double v) { return formatNumber(v); };
    // A missing child prints as nothing instead of being dereferenced.
    const auto child = [this](const DSLNodePtr& n) { return n ? formatNode(*n) : std::string(); };
    return std::visit(
        Overloaded{
            [&](const N::DodiDocument& d) { return formatDocument(d); },
            [&](const N::DodiSketch& s) { return formatSketch(s); },
            [&](const N::SketchPlanePreset& p) { return "." + p.preset; },
            [&](const N::SketchPlanePresetOffset& p) {
                return "." + p.preset + ".offset(by: " + number(p.offset) + ")";
            },
            [&](const N::SketchPlaneCustom& p) {
                return "(origin: " + child(p.origin) + ", normal: " + child(p.normal) + ", xAxis: " + child(p.xAxis) +
                       ")";
            },
            [&](const N::SketchPlaneCustomDistance& p) {
                return "(normal: " + child(p.normal) + ", xAxis: " + child(p.xAxis) + ", distance: " +
                       number(p.distance) + ")";
            },
            [&](const N::Point& p) { return "Point(x: " + number(p.x) + ", y: " + number(p.y) + ")"; },
            [&](const N::DodiLine& l) {
                std::string text = "Line(to: " + child(l.to) + ")";
                // A modifier may sit in the node itself or in a ModifierChain around it; the
                // encoder uses the chain and leaves this null. Both print alike, as in "Line(to:
                // (1, 2)).fillet(3)".
                if (l.modifier) text += "." + DSLTextLayout::modifierCall(*l.modifier);
                return text;
            },
            [&](const N::DodiArc& a) {
                std::string text = "Arc(to: " + child(a.to) + ", radius: " + number(a.radius) + ", direction: ." +
                                   a.direction + ")";
                if (a.modifier) text += "." + DSLTextLayout::modifierCall(*a.modifier);
                return text;
            },
            [&](const N::CircleShape& c) {
                return "Circle(center: " + child(c.center) + ", radius: " + number(c.radius) + ")";
            },
            [&](const N::RectangleShape& r) {
                return "Rectangle(center: " + child(r.center) + ", width: " + number(r.width) +
                       ", height: " + number(r.height) + ")";
            },
            [&](const N::Close&) { return std::string("Close()"); },
            [&](const N::ErrorPlaceholder&) { return std::string("/* error */"); },
            [&](const N::ModifierChain&) {
                const auto [base, calls] = DSLTextLayout::splitModifierChain(node);
                // The base is never itself a chain, so this recursion does not come back to this
                // case.
                return formatNode(*base) + calls;
            },
            [&](const N::Fillet&) { return DSLTextLayout::modifierCall(node); },
            [&](const N::Chamfer&) { return DSLTextLayout::modifierCall(node); },
            [&](const N::DodiExtrude&) { return formatOperation(node); },
            [&](const N::DodiRevolve&) { return formatOperation(node); },
            [&](const N::Vec2D& v) { return "(" + number(v.x) + ", " + number(v.y) + ")"; },
            [&](const N::Vec3D& v) { return "(" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ")"; },
            [&](const N::Axis& a) { return "(" + child(a.origin) + ", " + child(a.direction) + ")"; },
            [&](const N::AngleDegrees& a) { return ".deg(" + number(a.value) + ")"; },
            [&](const N::AngleRadians& a) { return ".rad(" + number(a.value) + ")"; },
            [&](const N::Group& g) { return formatGroup(g); },
            [&](const N::Line& l) { return "Line(to: " + child(l.to) + ")"; },
            [&](const N::Arc& a) {
                return "Arc(center: " + child(a.center) + ", radius: " + number(a.radius) +
                       ", startAngle: " + number(a.startAngle) + ", endAngle: " + number(a.endAngle) + ")";
            },
            [&](const N::Circle& c) { return "Circle(radius: " + number(c.radius) + ")"; },
            [&](const N::Extrude&) { return DSLTextLayout::modifierCall(node); },
            [&](const N::Sketch&) { return std::string("/* legacy node */"); },
            [&](const N::Part&) { return std::string("/* legacy node */"); },
            [&](const N::Hole&) { return std::string("/* legacy node */"); },
        },
        node.value());
}

std::string DSLPRepStringFormatter::formatDocument(const N::DodiDocument& document) {
    const std::string nl = lineBreak();
    const std::int64_t level = indentLevel_;
    std::string text = "Document(" + DSLTextLayout::quoted(document.name) + ") {" + nl;
    // Nested nodes learn their depth from indentLevel_, since formatNode takes no level. It is
    // raised while the children print and then put back, so that the closing brace and later
    // siblings line up.
    indentLevel_ = level + 1;
    for (std::size_t i = 0; i < document.features.size(); ++i) {
        if (i > 0) text += nl + nl;
        text += indentation(level + 1) + formatNode(*document.features[i]);
    }
    indentLevel_ = level;
    return text + nl + indentation(level) + "}";
}

std::string DSLPRepStringFormatter::formatSketch(const N::DodiSketch& sketch) {
    const std::string nl = lineBreak();
    const std::int64_t level = indentLevel_;
    const std::string inner = indentation(level + 1);
    // The first break ends the last statement, the second leaves an empty line, and the same
    // follows the dashes.
    const std::string separator = nl + nl + inner + "---" + nl + nl;
    // The nodes of several lists, one per line, with the separator line between two non-empty lists.
    const auto lists = [&](const std::vector<DSLNodeList>& nodeLists, bool skipEmpty) {
        std::string text;
        bool first = true;
        for (const DSLNodeList& nodes : nodeLists) {
            // Profiles pass false and holes pass true. Lists of 2, 0 and 1 nodes thus print two
            // separators as profiles, but one as holes.
            if (skipEmpty && nodes.empty()) continue;
            if (!first) text += separator;
            first = false;
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                if (i > 0) text += nl;
                text += inner + formatNode(*nodes[i]);
            }
        }
        return text;
    };
    std::string text = "Sketch(" + DSLTextLayout::quoted(sketch.name) +
                       ", plane: " + (sketch.plane ? formatNode(*sketch.plane) : std::string()) + ") {" + nl;
    indentLevel_ = level + 1;
    text += lists(sketch.profiles, false);
    indentLevel_ = level;
    if (!sketch.holes.empty()) {
        // One line closes the profile block and opens the hole block, at the sketch's own level.
        text += nl + indentation(level) + "} holes: {" + nl;
        indentLevel_ = level + 1;
        text += lists(sketch.holes, true);
        indentLevel_ = level;
    }
    text += nl + indentation(level) + "}";
    // The operation goes on its own line under the closing brace; formatOperation leaves the dot
    // to this line.
    if (sketch.operation) text += nl + indentation(level) + "." + formatOperation(*sketch.operation);
    return text;
}

std::string DSLPRepStringFormatter::formatGroup(const N::Group& group) {
    const std::string nl = lineBreak();
    const std::int64_t level = indentLevel_;
    std::string text = "Group {" + nl;
    indentLevel_ = level + 1;
    for (std::size_t i = 0; i < group.children.size(); ++i) {
        if (i > 0) text += nl;
        text += indentation(level + 1) + formatNode(*group.children[i]);
    }
    indentLevel_ = level;
    text += nl + indentation(level) + "}";
    // Unlike a sketch's operation, a group's modifier follows the brace on the same line.
    if (group.modifier) text += "." + DSLTextLayout::modifierCall(*group.modifier);
    return text;
}

// Writes optional arguments only when they are present. The encoder leaves the draft angle null
// when it is zero and the revolve angle null for a full turn, so those print in the short form.
std::string DSLPRepStringFormatter::formatOperation(const DSLNode& operation) {
    if (const auto* e = operation.as<N::DodiExtrude>()) {
        std::string text = "extrude(" + DSLTextLayout::quoted(e->name) + ", height: " + formatNumber(e->height);
        if (e->draftAngle) text += ", draftAngle: " + formatNode(*e->draftAngle);
        // Subtract is the one operation spelled out; the encoder has already turned join into
        // none, which prints nothing.
        if (e->operation == DOdi::BooleanOperation::subtract) text += ", operation: .subtract";
        return text + ")";
    }
    if (const auto* r = operation.as<N::DodiRevolve>()) {
        std::string text = "revolve(" + DSLTextLayout::quoted(r->name) + ", axis: " +
                           (r->axis ? formatNode(*r->axis) : std::string());
        if (r->angle) text += ", angle: " + formatNode(*r->angle);
        if (r->operation == DOdi::BooleanOperation::subtract) text += ", operation: .subtract";
        return text + ")";
    }
    // This cannot loop: formatNode calls back here only for the two kinds handled above.
    return formatNode(operation);
}

}  // namespace zintrel
