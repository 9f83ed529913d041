#version 450
// Triangle corners of filled polygons; colour and z come once per polygon from its instance.
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"

struct PolygonInstance {
    float colorR, colorG, colorB, colorA;
    float z;
    float pad0, pad1, pad2;
};
layout(std430, set = 0, binding = 1) readonly buffer PolygonInstances { PolygonInstance polygons[]; };

layout(location = 0) in vec2 position;
layout(location = 1) in uint instanceIndex;
layout(location = 0) out vec4 color;

void main() {
    PolygonInstance polygon = polygons[instanceIndex];
    gl_Position = camera.projection * camera.view * vec4(position, polygon.z, 1.0);
    color = vec4(polygon.colorR, polygon.colorG, polygon.colorB, polygon.colorA);
}
