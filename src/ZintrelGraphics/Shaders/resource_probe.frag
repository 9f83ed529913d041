#version 450
// Writes one sample of a 2D texture (kind 0, at coord.xy) or of a cube map (kind 1, in direction
// coord.xyz at level lod) into a float target, for the resource checks to read back.

layout(set = 0, binding = 0) uniform sampler2D flatTexture;
layout(set = 0, binding = 1) uniform samplerCube cubeTexture;

layout(push_constant) uniform Probe {
    vec4 coord;
    float kind;
    float lod;
} probe;

layout(location = 0) out vec4 outColor;

void main() {
    if (probe.kind < 0.5) {
        outColor = textureLod(flatTexture, probe.coord.xy, 0.0);
    } else {
        outColor = textureLod(cubeTexture, probe.coord.xyz, probe.lod);
    }
}
