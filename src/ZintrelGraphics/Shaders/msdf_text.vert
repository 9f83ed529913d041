#version 450
// World text: one instance per glyph quad, placed in the scene by the camera.
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"
#include "text_quad.glsl"

layout(location = 0) in vec3 quadPosition;  // bottom-left corner
layout(location = 1) in vec2 quadSize;
layout(location = 2) in vec4 uvBounds;      // uv of the bottom-left corner, then of the top-right
layout(location = 3) in vec4 color;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 glyphColor;

void main() {
    vec2 corner = quadCorner();
    vec3 position = quadPosition + vec3(corner * quadSize, 0.0);
    gl_Position = camera.projection * camera.view * vec4(position, 1.0);
    uv = mix(uvBounds.xy, uvBounds.zw, corner);
    glyphColor = color;
}
