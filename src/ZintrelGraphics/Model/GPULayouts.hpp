// The records the renderers copy byte for byte into GPU buffers and push constants, and the three
// client records through which scenes describe lines, circles and filled polygons. The shaders are
// compiled against these layouts: every field is a little-endian 32-bit value at a fixed offset,
// the only padding is the named `_pad` fields (always written as 0), and the sizes are checked at
// compile time below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Values/Color.hpp"
#include "ZintrelGraphics/Model/RenderMath.hpp"

namespace zintrel {

// One straight segment of a line entity, drawn `widthPixels` wide whatever the zoom.
struct VulkanLineSegment {
    Vec2f start;
    Vec2f end;
    float z;
    float widthPixels;
    Color color;

    VulkanLineSegment(Vec2f start_, Vec2f end_, float z_, float widthPixels_, Color color_)
        : start(start_), end(end_), z(z_), widthPixels(widthPixels_), color(color_) {}
    bool operator==(const VulkanLineSegment&) const = default;
};

// A disc of a fixed pixel radius with an outline ring.
struct VulkanCircle {
    Vec2f center;
    float z;
    float radiusPixels;
    Color fillColor;
    Color outlineColor;
    float outlineWidthPixels;

    VulkanCircle(Vec2f center_, float z_, float radiusPixels_, Color fillColor_, Color outlineColor_,
                 float outlineWidthPixels_)
        : center(center_), z(z_), radiusPixels(radiusPixels_), fillColor(fillColor_),
          outlineColor(outlineColor_), outlineWidthPixels(outlineWidthPixels_) {}
    bool operator==(const VulkanCircle&) const = default;
};

// A filled area with holes; boundaries in either orientation, closed or not (the polygon renderer
// normalises them).
struct VulkanPolygon {
    std::vector<Vec2f> vertices;
    std::vector<std::vector<Vec2f>> holes;
    float z;
    Color color;

    VulkanPolygon(std::vector<Vec2f> vertices_, std::vector<std::vector<Vec2f>> holes_, float z_, Color color_)
        : vertices(std::move(vertices_)), holes(std::move(holes_)), z(z_), color(color_) {}
    bool operator==(const VulkanPolygon&) const = default;
};

struct LineInstanceGPU {
    float startX = 0, startY = 0, endX = 0, endY = 0;
    float z = 0;
    float widthPixels = 0;
    float colorR = 0, colorG = 0, colorB = 0, colorA = 0;
    float _pad0 = 0, _pad1 = 0;

    LineInstanceGPU() = default;
    LineInstanceGPU(Vec2f start, Vec2f end, float z_, float widthPixels_, Vec4f color)
        : startX(start.x), startY(start.y), endX(end.x), endY(end.y), z(z_), widthPixels(widthPixels_),
          colorR(color.x), colorG(color.y), colorB(color.z), colorA(color.w) {}
};

struct CircleInstanceGPU {
    float centerX = 0, centerY = 0;
    float z = 0;
    float radiusPixels = 0;
    float fillR = 0, fillG = 0, fillB = 0, fillA = 0;
    float outlineR = 0, outlineG = 0, outlineB = 0, outlineA = 0;
    float outlineWidthPixels = 0;
    float _pad0 = 0, _pad1 = 0, _pad2 = 0;

    CircleInstanceGPU() = default;
    CircleInstanceGPU(Vec2f center, float z_, float radiusPixels_, Vec4f fill, Vec4f outline,
                      float outlineWidthPixels_)
        : centerX(center.x), centerY(center.y), z(z_), radiusPixels(radiusPixels_), fillR(fill.x),
          fillG(fill.y), fillB(fill.z), fillA(fill.w), outlineR(outline.x), outlineG(outline.y),
          outlineB(outline.z), outlineA(outline.w), outlineWidthPixels(outlineWidthPixels_) {}
};

// One triangle corner of a triangulated polygon; the index selects its PolygonInstanceGPU.
struct PolygonVertexGPU {
    float x = 0, y = 0;
    uint32_t instanceIndex = 0;

    PolygonVertexGPU() = default;
    PolygonVertexGPU(Vec2f position, uint32_t instanceIndex_)
        : x(position.x), y(position.y), instanceIndex(instanceIndex_) {}
};

struct PolygonInstanceGPU {
    float colorR = 0, colorG = 0, colorB = 0, colorA = 0;
    float z = 0;
    float _pad0 = 0, _pad1 = 0, _pad2 = 0;

    PolygonInstanceGPU() = default;
    PolygonInstanceGPU(Vec4f color, float z_)
        : colorR(color.x), colorG(color.y), colorB(color.z), colorA(color.w), z(z_) {}
};

struct MeshVertexGPU {
    float posX = 0, posY = 0, posZ = 0;
    float normX = 0, normY = 0, normZ = 0;

    MeshVertexGPU() = default;
    MeshVertexGPU(Vec3f position, Vec3f normal)
        : posX(position.x), posY(position.y), posZ(position.z), normX(normal.x), normY(normal.y),
          normZ(normal.z) {}
};

// The material half of the mesh renderer's fragment push constants. baseColorW 1 marks a fixed
// colour, 0 a physically based material.
struct MaterialUniformsGPU {
    float baseColorR = 0, baseColorG = 0, baseColorB = 0, baseColorW = 0;
    float metallic = 0;
    float roughness = 0;
    float ghostClipEnabled = 0;
    float _pad1 = 0;

    MaterialUniformsGPU() = default;
    MaterialUniformsGPU(float baseColorR_, float baseColorG_, float baseColorB_, float baseColorW_,
                        float metallic_, float roughness_, float ghostClipEnabled_, float pad1)
        : baseColorR(baseColorR_), baseColorG(baseColorG_), baseColorB(baseColorB_), baseColorW(baseColorW_),
          metallic(metallic_), roughness(roughness_), ghostClipEnabled(ghostClipEnabled_), _pad1(pad1) {}
};

// The camera block of every pipeline (binding 0). 148 bytes are written: the two matrices, the eye
// position with the shader's vector padding at 140, and a trailing float.
struct CameraUniforms {
    Mat4f view;
    Mat4f projection;
    Vec3f cameraPosition;
    float _vecPad = 0;  // the std140 padding of the three-component vector; not read
    float _posPad = 0;  // not read

    CameraUniforms() = default;
    CameraUniforms(const Mat4f& view_, const Mat4f& projection_, Vec3f cameraPosition_)
        : view(view_), projection(projection_), cameraPosition(cameraPosition_) {}
};

// The drawable's size in pixels (binding 1 of the line and circle pipelines).
struct ViewportUniforms {
    float width = 0, height = 0;
    float _pad0 = 0, _pad1 = 0;

    ViewportUniforms() = default;
    ViewportUniforms(float width_, float height_) : width(width_), height(height_) {}
};

// The only per-vertex input of the line and circle pipelines: two triangles over the unit square.
inline constexpr std::array<Vec2f, 6> unitQuadVertices{
    Vec2f{0, 0}, Vec2f{1, 0}, Vec2f{1, 1}, Vec2f{0, 0}, Vec2f{1, 1}, Vec2f{0, 1}};

static_assert(sizeof(float) == 4 && sizeof(Vec2f) == 8 && sizeof(Vec3f) == 12 && sizeof(Mat4f) == 64);
static_assert(std::is_standard_layout_v<LineInstanceGPU> && sizeof(LineInstanceGPU) == 48);
static_assert(offsetof(LineInstanceGPU, z) == 16 && offsetof(LineInstanceGPU, colorR) == 24 &&
              offsetof(LineInstanceGPU, _pad1) == 44);
static_assert(std::is_standard_layout_v<CircleInstanceGPU> && sizeof(CircleInstanceGPU) == 64);
static_assert(offsetof(CircleInstanceGPU, fillR) == 16 && offsetof(CircleInstanceGPU, outlineR) == 32 &&
              offsetof(CircleInstanceGPU, outlineWidthPixels) == 48 && offsetof(CircleInstanceGPU, _pad2) == 60);
static_assert(std::is_standard_layout_v<PolygonVertexGPU> && sizeof(PolygonVertexGPU) == 12 &&
              offsetof(PolygonVertexGPU, instanceIndex) == 8);
static_assert(std::is_standard_layout_v<PolygonInstanceGPU> && sizeof(PolygonInstanceGPU) == 32 &&
              offsetof(PolygonInstanceGPU, z) == 16);
static_assert(std::is_standard_layout_v<MeshVertexGPU> && sizeof(MeshVertexGPU) == 24 &&
              offsetof(MeshVertexGPU, normX) == 12);
static_assert(std::is_standard_layout_v<MaterialUniformsGPU> && sizeof(MaterialUniformsGPU) == 32 &&
              offsetof(MaterialUniformsGPU, metallic) == 16 && offsetof(MaterialUniformsGPU, ghostClipEnabled) == 24);
static_assert(std::is_standard_layout_v<CameraUniforms> && sizeof(CameraUniforms) == 148 &&
              offsetof(CameraUniforms, projection) == 64 && offsetof(CameraUniforms, cameraPosition) == 128 &&
              offsetof(CameraUniforms, _posPad) == 144);
static_assert(std::is_standard_layout_v<ViewportUniforms> && sizeof(ViewportUniforms) == 16);
static_assert(sizeof(unitQuadVertices) == 48);

}  // namespace zintrel
