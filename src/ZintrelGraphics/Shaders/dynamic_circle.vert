#version 450
// One instance per circle: a square of the radius (plus a pixel for the soft edge) around the
// centre, sized in pixels whatever the zoom.
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"

layout(set = 0, binding = 1) uniform ViewportUniforms { vec2 size; } viewport;

struct CircleInstance {
    float centerX, centerY;
    float z;
    float radiusPixels;
    float fillR, fillG, fillB, fillA;
    float outlineR, outlineG, outlineB, outlineA;
    float outlineWidthPixels;
    float pad0, pad1, pad2;
};
layout(std430, set = 0, binding = 2) readonly buffer CircleInstances { CircleInstance circles[]; };

layout(location = 0) in vec2 corner;
layout(location = 0) out vec2 local;  // pixels from the centre
layout(location = 1) flat out float radius;
layout(location = 2) flat out float outlineWidth;
layout(location = 3) flat out vec4 fillColor;
layout(location = 4) flat out vec4 outlineColor;

void main() {
    CircleInstance circle = circles[gl_InstanceIndex];
    vec4 center = camera.projection * camera.view * vec4(circle.centerX, circle.centerY, circle.z, 1.0);
    float extent = circle.radiusPixels + 1.0;
    local = (corner * 2.0 - 1.0) * extent;
    center.xy += local / (viewport.size * 0.5) * center.w;
    gl_Position = center;
    radius = circle.radiusPixels;
    outlineWidth = circle.outlineWidthPixels;
    fillColor = vec4(circle.fillR, circle.fillG, circle.fillB, circle.fillA);
    outlineColor = vec4(circle.outlineR, circle.outlineG, circle.outlineB, circle.outlineA);
}
