// A part written in the part-description language, placed elsewhere by rewriting its text: every
// sketch plane becomes the custom plane it turns into under a rigid motion (turned about an axis
// through the world origin, then moved), and every revolve axis moves with it. The text is read by
// the language's own parser and printed by its own formatter, so the placed part is what a user
// would write for the part standing there; what the part makes does not change, and a test
// compares its volume and faces with the unmoved part's. The same way, a part is made larger or
// smaller: every length of its text multiplied by one factor.
#pragma once

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/DSLNode.hpp"
#include "ZintrelCore/Language/DSLPRepStringFormatter.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/Diagnostics.hpp"
#include "ZintrelCore/Sketch/SketchRecords.hpp"

namespace zintrel::placementtest {

// p ↦ R p + offset, R the turn by `angle` radians about the unit axis through the world origin.
struct Placement {
    const char* name;
    Vec3d axis;  // need not be of unit length
    double angle;
    Vec3d offset;

    Vec3d turned(Vec3d v) const {
        const Vec3d k = axis / length(axis);
        const double c = std::cos(angle), s = std::sin(angle);
        return v * c + cross(k, v) * s + k * (dot(k, v) * (1 - c));
    }
    Vec3d moved(Vec3d p) const { return turned(p) + offset; }
};

// The plane a sketch statement's plane node stands for, by the builder's rules: the presets, a
// preset moved along its normal by the offset, a custom plane as written, and a custom plane at a
// distance from the origin along its normal.
inline DOdi::SketchPlane planeOfNode(const DSLNode& node) {
    const auto preset = [](const std::string& name) {
        if (name == "xy") return DOdi::SketchPlane::xy;
        if (name == "xz") return DOdi::SketchPlane::xz;
        if (name == "yz") return DOdi::SketchPlane::yz;
        throw std::invalid_argument("no plane preset " + name);
    };
    const auto vec = [](const DSLNodePtr& v) {
        const auto* xyz = v->as<DSLNode::Vec3D>();
        if (xyz == nullptr) throw std::invalid_argument("not a vector: " + v->description());
        return Vec3d{xyz->x, xyz->y, xyz->z};
    };
    if (const auto* p = node.as<DSLNode::SketchPlanePreset>()) return preset(p->preset);
    if (const auto* p = node.as<DSLNode::SketchPlanePresetOffset>()) {
        DOdi::SketchPlane plane = preset(p->preset);
        plane.origin = plane.normal * p->offset;
        return plane;
    }
    if (const auto* p = node.as<DSLNode::SketchPlaneCustom>()) return {vec(p->origin), vec(p->normal), vec(p->xAxis)};
    if (const auto* p = node.as<DSLNode::SketchPlaneCustomDistance>()) {
        const Vec3d normal = vec(p->normal);
        const double size = length(normal);
        return {size > 0 ? normal / size * p->distance : Vec3d{0, 0, 0}, normal, vec(p->xAxis)};
    }
    throw std::invalid_argument("not a sketch plane: " + node.description());
}

inline DSLNodePtr vectorNode(Vec3d v) { return DSLNode::make(DSLNode::Vec3D{v.x, v.y, v.z}); }

// The document tree of the text (which must parse without a single diagnostic).
inline DSLNode parsedDocument(const std::string& text) {
    auto collector = std::make_shared<DiagnosticCollector>();
    DSLLexer::LocatedTokens tokens = DSLLexer(text).tokenizeLocated();
    DSLParser parser(std::move(tokens.tokens), collector, text);
    DSLNode document = parser.parseDodiDocument();
    if (!collector->allDiagnostics().empty())
        throw std::invalid_argument("the text does not parse: " + collector->allDiagnostics().front().message);
    return document;
}

// A profile's statements as the formatter prints them: the parser reads `Point(x:, y:)` as the
// position it sets (a vec2D node), which the formatter writes as a point statement only when it is
// a point node.
inline DSLNodeList printableStatements(const DSLNodeList& statements) {
    DSLNodeList printable;
    for (const DSLNodePtr& node : statements) {
        if (const auto* at = node->as<DSLNode::Vec2D>()) {
            printable.push_back(DSLNode::make(DSLNode::Point{at->x, at->y}));
        } else if (const auto* group = node->as<DSLNode::Group>()) {
            printable.push_back(DSLNode::make(DSLNode::Group{printableStatements(group->children), group->modifier}));
        } else {
            printable.push_back(node);
        }
    }
    return printable;
}

// The text of the same part under the placement: each plane written as the custom plane it turns
// into, each revolve axis moved, everything else as it was.
inline std::string placedText(const std::string& text, const Placement& placement) {
    const DSLNode document = parsedDocument(text);
    const auto* root = document.as<DSLNode::DodiDocument>();
    if (root == nullptr) throw std::invalid_argument("not a document");
    DSLNode::DodiDocument placed{root->name, {}};
    for (const DSLNodePtr& feature : root->features) {
        const auto* sketch = feature->as<DSLNode::DodiSketch>();
        if (sketch == nullptr) throw std::invalid_argument("not a sketch: " + feature->description());
        DSLNode::DodiSketch moved = *sketch;
        for (DSLNodeList& profile : moved.profiles) profile = printableStatements(profile);
        for (DSLNodeList& hole : moved.holes) hole = printableStatements(hole);
        const DOdi::SketchPlane plane = planeOfNode(*sketch->plane);
        moved.plane = DSLNode::make(DSLNode::SketchPlaneCustom{vectorNode(placement.moved(plane.origin)),
                                                               vectorNode(placement.turned(plane.normal)),
                                                               vectorNode(placement.turned(plane.xAxis))});
        if (sketch->operation != nullptr) {
            if (const auto* revolve = sketch->operation->as<DSLNode::DodiRevolve>()) {
                const auto* axis = revolve->axis->as<DSLNode::Axis>();
                const auto* origin = axis->origin->as<DSLNode::Vec3D>();
                const auto* direction = axis->direction->as<DSLNode::Vec3D>();
                DSLNode::DodiRevolve turned = *revolve;
                turned.axis = DSLNode::make(DSLNode::Axis{
                    vectorNode(placement.moved({origin->x, origin->y, origin->z})),
                    vectorNode(placement.turned({direction->x, direction->y, direction->z}))});
                moved.operation = DSLNode::make(turned);
            }
        }
        placed.features.push_back(DSLNode::make(moved));
    }
    return DSLPRepStringFormatter(EncodingOptions::defaultOptions()).formatNode(DSLNode(placed));
}

// The node with every length it holds multiplied by s: points, radii, widths and heights, corner
// treatments, extrude heights, plane offsets and origins, axis origins. Directions, angles and
// whatever is no length (a name, an arc's direction, a Boolean operation) stay as they are. A node
// of the older dialect, which a document never holds, is refused.
inline DSLNodePtr scaledNode(const DSLNodePtr& node, double s) {
    if (node == nullptr) return nullptr;
    using N = DSLNode;
    const auto list = [s](const DSLNodeList& nodes) {
        DSLNodeList scaled;
        for (const DSLNodePtr& child : nodes) scaled.push_back(scaledNode(child, s));
        return scaled;
    };
    const N& n = *node;
    if (const auto* v = n.as<N::Vec2D>()) return N::make(N::Vec2D{v->x * s, v->y * s});
    if (const auto* p = n.as<N::Point>()) return N::make(N::Point{p->x * s, p->y * s});
    if (const auto* l = n.as<N::DodiLine>())
        return N::make(N::DodiLine{scaledNode(l->to, s), scaledNode(l->modifier, s)});
    if (const auto* a = n.as<N::DodiArc>())
        return N::make(
            N::DodiArc{scaledNode(a->to, s), a->radius * s, a->direction, scaledNode(a->modifier, s)});
    if (const auto* c = n.as<N::CircleShape>())
        return N::make(N::CircleShape{scaledNode(c->center, s), c->radius * s});
    if (const auto* r = n.as<N::RectangleShape>())
        return N::make(N::RectangleShape{scaledNode(r->center, s), r->width * s, r->height * s});
    if (const auto* g = n.as<N::Group>())
        return N::make(N::Group{list(g->children), scaledNode(g->modifier, s)});
    if (const auto* m = n.as<N::ModifierChain>())
        return N::make(N::ModifierChain{scaledNode(m->base, s), scaledNode(m->modifier, s)});
    if (const auto* f = n.as<N::Fillet>()) return N::make(N::Fillet{f->radius * s});
    if (const auto* c = n.as<N::Chamfer>()) return N::make(N::Chamfer{c->radius * s});
    if (n.is<N::Close>()) return node;
    if (n.is<N::SketchPlanePreset>()) return node;
    if (const auto* p = n.as<N::SketchPlanePresetOffset>())
        return N::make(N::SketchPlanePresetOffset{p->preset, p->offset * s});
    if (const auto* p = n.as<N::SketchPlaneCustom>())
        return N::make(N::SketchPlaneCustom{scaledNode(p->origin, s), p->normal, p->xAxis});
    if (const auto* p = n.as<N::SketchPlaneCustomDistance>())
        return N::make(N::SketchPlaneCustomDistance{p->normal, p->xAxis, p->distance * s});
    if (const auto* v = n.as<N::Vec3D>()) return N::make(N::Vec3D{v->x * s, v->y * s, v->z * s});
    if (const auto* e = n.as<N::DodiExtrude>())
        return N::make(N::DodiExtrude{e->name, e->height * s, e->draftAngle, e->operation});
    if (const auto* r = n.as<N::DodiRevolve>()) {
        const auto* axis = r->axis->as<N::Axis>();
        if (axis == nullptr) throw std::invalid_argument("not an axis: " + r->axis->description());
        return N::make(N::DodiRevolve{r->name, N::make(N::Axis{scaledNode(axis->origin, s), axis->direction}),
                                      r->angle, r->operation});
    }
    if (const auto* sketch = n.as<N::DodiSketch>()) {
        N::DodiSketch scaled{
            sketch->name, scaledNode(sketch->plane, s), {}, {}, scaledNode(sketch->operation, s)};
        for (const DSLNodeList& profile : sketch->profiles)
            scaled.profiles.push_back(list(printableStatements(profile)));
        for (const DSLNodeList& hole : sketch->holes) scaled.holes.push_back(list(printableStatements(hole)));
        return N::make(scaled);
    }
    throw std::invalid_argument("no lengths known in " + n.description());
}

// The text of the same part made s times larger, as the language's formatter prints it.
inline std::string scaledText(const std::string& text, double s) {
    const DSLNode document = parsedDocument(text);
    const auto* root = document.as<DSLNode::DodiDocument>();
    if (root == nullptr) throw std::invalid_argument("not a document");
    DSLNode::DodiDocument scaled{root->name, {}};
    for (const DSLNodePtr& feature : root->features) scaled.features.push_back(scaledNode(feature, s));
    return DSLPRepStringFormatter(EncodingOptions::defaultOptions()).formatNode(DSLNode(scaled));
}

}  // namespace zintrel::placementtest
