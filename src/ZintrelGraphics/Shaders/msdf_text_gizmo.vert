#version 450
// Screen-space text: the axis gizmo's labels. Each glyph's centre is placed by the gizmo's corner
// mapping (so a label sits beyond its arrow's tip) and the glyph itself stays upright on screen.
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"
#include "gizmo_corner.glsl"
#include "text_quad.glsl"

layout(location = 0) in vec3 quadPosition;
layout(location = 1) in vec2 quadSize;
layout(location = 2) in vec4 uvBounds;
layout(location = 3) in vec4 color;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 glyphColor;

void main() {
    vec2 corner = quadCorner();
    vec3 center = quadPosition + vec3(quadSize * 0.5, 0.0);
    vec3 placed = gizmoClip(center);
    gl_Position = vec4(placed.xy + gizmoOffset((corner - 0.5) * quadSize), placed.z, 1.0);
    uv = mix(uvBounds.xy, uvBounds.zw, corner);
    glyphColor = color;
}
