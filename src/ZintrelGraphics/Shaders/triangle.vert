#version 450
// A flat-coloured triangle: position and colour per vertex (the mesh vertex layout), the colour
// scaled by a uniform so the descriptor path is exercised end to end.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inColor;

layout(set = 0, binding = 0) uniform TriangleUniforms {
    vec4 colorScale;
} uniforms;

layout(location = 0) out vec3 outColor;

void main() {
    gl_Position = vec4(inPosition, 1.0);
    outColor = inColor * uniforms.colorScale.rgb;
}
