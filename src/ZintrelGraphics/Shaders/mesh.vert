#version 450
// Mesh vertices in world space: the model matrix comes per entity as a push constant.
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"

layout(push_constant) uniform MeshPush { mat4 model; } push;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;

void main() {
    vec4 world = push.model * vec4(position, 1.0);
    worldPosition = world.xyz;
    // The inverse transpose keeps normals perpendicular under non-uniform scale.
    worldNormal = transpose(inverse(mat3(push.model))) * normal;
    gl_Position = camera.projection * camera.view * world;
}
