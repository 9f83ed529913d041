/*
 * Builds one arrow mesh per coordinate axis and places it in a scene with a text label past its
 * tip. The mesh is made once along +y from rings of points and then rotated onto the wanted
 * direction, so the vertex layout and indices are the same for each axis. Attaching stores the
 * identifiers the scene hands out, and removal uses them to take the same entities out again.
 */
#include "ZintrelGraphics/Scene/AxisGizmo.hpp"

#include <cmath>

#include "ZintrelGraphics/Model/RenderMath.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

namespace {

// The index arithmetic below has the offsets 24, 36, 48 and 61 written out for twelve points, so
// changing this count means changing them too.
constexpr int ringPoints = 12;
constexpr float shaftRadius = 0.06F, coneRadius = 0.14F, coneBase = 0.65F, tipHeight = 1.0F;
// The unit normal of a cone of radius 0.14 and height 0.35: (0.35, 0.14) / |(0.35, 0.14)|.
constexpr float coneNormalRadial = 0.9284767F, coneNormalUp = 0.3713907F;

struct AxisRow {
    Vec3f direction;
    Color tint;
    const char* label;
};
constexpr AxisRow axes[3] = {{{1, 0, 0}, Color(1.0F, 0.2F, 0.2F, 1.0F), "X"},
                             {{0, 1, 0}, Color(0.2F, 1.0F, 0.2F, 1.0F), "Y"},
                             {{0, 0, 1}, Color(0.3F, 0.5F, 1.0F, 1.0F), "Z"}};

// One step is 30 degrees; a fractional step gives an angle between two ring points, as the cone
// tips need.
float ringAngle(float step) { return step / static_cast<float>(ringPoints) * (2.0F * renderPi); }

// The turn from +y onto the unit direction d, by Rodrigues' formula; the two near-parallel cases
// are exact.
Mat3f turnFromUp(Vec3f d) {
    const float c = d.y;
    // Close to the y axis the cross product below shrinks towards zero and gives no dependable
    // axis to normalise.
    if (c > 0.999F) return Mat3f{};
    // A half turn about x rather than a mirror, so triangles keep their winding.
    if (c < -0.999F) return Mat3f{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    // For d = (1, 0, 0) the axis is (0, 0, -1) with s = 1 and k = 1; the second column becomes (1,
    // 0, 0), which is where +y lands.
    const Vec3f a = unitVector(cross(Vec3f{0, 1, 0}, d));
    const float s = std::sqrt(1.0F - c * c);
    const float k = 1.0F - c;
    // Columns of c I + (1 - c) a a^T + s [a]x.
    return Mat3f{{{c + k * a.x * a.x, k * a.y * a.x + s * a.z, k * a.z * a.x - s * a.y},
                  {k * a.x * a.y - s * a.z, c + k * a.y * a.y, k * a.z * a.y + s * a.x},
                  {k * a.x * a.z + s * a.y, k * a.y * a.z - s * a.x, c + k * a.z * a.z}}};
}

Vec3f turned(const Mat3f& m, Vec3f v) { return m.columns[0] * v.x + m.columns[1] * v.y + m.columns[2] * v.z; }

}  // namespace

// Vertices lie in blocks: 0-23 shaft pairs (bottom, top), 24-35 cone base ring, 36-47 tips, 48-60
// shaft cap, 61-73 cone cap. Positions repeat between blocks because each surface needs its own
// normals.
Mesh axisArrowMesh(Vec3f direction) {
    Mesh mesh;
    const auto add = [&](Vec3f vertex, Vec3f normal) {
        mesh.vertices.push_back(vertex);
        mesh.normals.push_back(normal);
    };
    for (int i = 0; i < ringPoints; ++i) {
        const float t = ringAngle(static_cast<float>(i));
        const Vec3f radial{std::cos(t), 0, std::sin(t)};
        add({shaftRadius * radial.x, 0, shaftRadius * radial.z}, radial);
        add({shaftRadius * radial.x, coneBase, shaftRadius * radial.z}, radial);
    }
    const auto coneNormal = [](float t) {
        return Vec3f{coneNormalRadial * std::cos(t), coneNormalUp, coneNormalRadial * std::sin(t)};
    };
    for (int i = 0; i < ringPoints; ++i) {
        const float t = ringAngle(static_cast<float>(i));
        add({coneRadius * std::cos(t), coneBase, coneRadius * std::sin(t)}, coneNormal(t));
    }
    // The tip is stored once per side face, with the normal halfway along that face: face 0 spans
    // 0 to 30 degrees and its tip normal points to 15.
    for (int i = 0; i < ringPoints; ++i) add({0, tipHeight, 0}, coneNormal(ringAngle(static_cast<float>(i) + 0.5F)));
    const Vec3f down{0, -1, 0};
    const auto cap = [&](float height, float radius) {
        add({0, height, 0}, down);
        for (int i = 0; i < ringPoints; ++i) {
            const float t = ringAngle(static_cast<float>(i));
            add({radius * std::cos(t), height, radius * std::sin(t)}, down);
        }
    };
    cap(0, shaftRadius);
    cap(coneBase, coneRadius);

    const auto triangle = [&](int a, int b, int c) {
        mesh.indices.insert(mesh.indices.end(), {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c)});
    };
    // The modulo closes the ring: after i = 11 comes n = 0. For i = 0 the quad is split into (0,
    // 2, 1) and (1, 2, 3).
    for (int i = 0; i < ringPoints; ++i) {
        const int n = (i + 1) % ringPoints;
        triangle(2 * i, 2 * n, 2 * i + 1);
        triangle(2 * i + 1, 2 * n, 2 * n + 1);
    }
    for (int i = 0; i < ringPoints; ++i) triangle(24 + i, 24 + (i + 1) % ringPoints, 36 + i);
    // The next ring point comes before the current one, so the caps wind the same way as the sides
    // when seen from outside.
    for (int i = 0; i < ringPoints; ++i) triangle(48, 49 + (i + 1) % ringPoints, 49 + i);
    for (int i = 0; i < ringPoints; ++i) triangle(61, 62 + (i + 1) % ringPoints, 62 + i);

    // The turn is about the origin, so the foot of the shaft stays there and only the direction
    // changes.
    const Mat3f turn = turnFromUp(direction);
    for (Vec3f& v : mesh.vertices) v = turned(turn, v);
    for (Vec3f& n : mesh.normals) n = turned(turn, n);
    return mesh;
}

void AxisGizmo::attachToScene(const std::shared_ptr<VulkanScene>& scene) {
    scene_ = scene;
    std::optional<EntityId>* gizmoSlots[3] = {&gizmos_.x, &gizmos_.y, &gizmos_.z};
    std::optional<EntityId>* labelSlots[3] = {&labels_.x, &labels_.y, &labels_.z};
    for (int i = 0; i < 3; ++i) {
        const AxisRow& row = axes[i];
        *gizmoSlots[i] = scene->createGizmoEntity(axisArrowMesh(row.direction), row.tint);
        const EntityId label = scene->createScreenSpaceTextEntity(row.label, labelFontSize, row.tint, TextAnchor::center);
        // At 1.3 times the unit direction, the X label is centred on (1.3, 0, 0), clear of the tip
        // at 1.
        scene->setTextPosition(label, row.direction * labelDistance);
        *labelSlots[i] = label;
    }
}

// The entities are taken out before the identifiers are cleared, as those are what the scene finds
// them by. If the scene is gone, the early return leaves the identifiers as they were.
void AxisGizmo::removeFromScene() {
    const std::shared_ptr<VulkanScene> scene = scene_.lock();
    if (!scene) return;
    for (const std::optional<EntityId>* id : {&gizmos_.x, &gizmos_.y, &gizmos_.z}) {
        if (*id) scene->removeGizmoEntity(**id);
    }
    for (const std::optional<EntityId>* id : {&labels_.x, &labels_.y, &labels_.z}) {
        if (*id) scene->removeTextEntity(**id);
    }
    gizmos_ = {};
    labels_ = {};
    scene_.reset();
}

}  // namespace zintrel
