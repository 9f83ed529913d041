#version 450
// Mesh edges as lines, placed like the mesh.
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"

layout(push_constant) uniform WireframePush { mat4 model; } push;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;

void main() {
    gl_Position = camera.projection * camera.view * push.model * vec4(position, 1.0);
}
