#version 450
// The axis gizmo's arrows, drawn in a screen corner (see gizmo_corner.glsl).
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"
#include "gizmo_corner.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) out float light;

void main() {
    gl_Position = vec4(gizmoClip(position), 1.0);
    // A little shading from the view direction, so the arrows read as solids.
    vec3 n = normalize(mat3(camera.view) * normal);
    light = 0.75 + 0.25 * abs(n.z);
}
