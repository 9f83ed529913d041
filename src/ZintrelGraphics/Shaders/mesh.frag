#version 450
// Physically based shading under image-based lighting (split-sum: irradiance for the diffuse
// part, the prefiltered environment and the BRDF table for the specular part), or the unlit base
// colour for fixed-colour materials. A tint (fourth component 1) blends over the result; a lit
// ghost fades towards a light grey, while a fixed-colour ghost keeps the colour its owner chose to
// sit behind what is drawn over it (the sketch view's ghost body).
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"

layout(set = 0, binding = 1) uniform samplerCube irradianceMap;
layout(set = 0, binding = 2) uniform samplerCube prefilteredMap;
layout(set = 0, binding = 3) uniform sampler2D brdfTable;

layout(push_constant) uniform MaterialPush {
    layout(offset = 64) vec4 tint;
    vec4 baseColor;  // w = 1: a fixed colour, drawn as it is
    float metallic;
    float roughness;
    float ghostClipEnabled;
    float pad;
} push;

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 0) out vec4 fragColor;

// The roughest level of the prefiltered map (levels 0 to 7).
const float maxPrefilteredLevel = 7.0;
const float exposure = 1.5;
const float tintStrength = 0.5;
const vec3 ghostGrey = vec3(0.85);
const float ghostFade = 0.6;

vec3 fresnelSchlickRoughness(float cosTheta, vec3 f0, float roughness) {
    return f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);
}

vec3 shade() {
    vec3 base = push.baseColor.rgb;
    if (push.baseColor.w == 1.0) return base;
    vec3 n = normalize(worldNormal);
    vec3 v = normalize(camera.cameraPosition - worldPosition);
    // A face seen from behind is lit as its front would be.
    if (dot(n, v) < 0.0) n = -n;
    float nDotV = max(dot(n, v), 1e-4);
    float roughness = clamp(push.roughness, 0.04, 1.0);
    vec3 f0 = mix(vec3(0.04), base, push.metallic);
    vec3 f = fresnelSchlickRoughness(nDotV, f0, roughness);
    // The irradiance map and the BRDF table have one level each: read it directly, with no
    // derivative-based level selection (a noticeable saving on a CPU driver).
    vec3 diffuse = (1.0 - f) * (1.0 - push.metallic) * textureLod(irradianceMap, n, 0.0).rgb * base;
    // The nearest prefiltered level: one bilinear fetch instead of blending two levels, which on a
    // CPU driver costs a good part of the frame; roughness is per material, so no banding shows.
    float level = floor(roughness * maxPrefilteredLevel + 0.5);
    vec3 prefiltered = textureLod(prefilteredMap, reflect(-v, n), level).rgb;
    vec2 brdf = textureLod(brdfTable, vec2(nDotV, roughness), 0.0).rg;
    vec3 specular = prefiltered * (f * brdf.x + brdf.y);
    // Exposure with a soft shoulder for the sun's highlights, then the display's gamma.
    vec3 color = vec3(1.0) - exp(-(diffuse + specular) * exposure);
    return pow(color, vec3(1.0 / 2.2));
}

void main() {
    vec3 color = shade();
    if (push.tint.w == 1.0) color = mix(color, push.tint.rgb, tintStrength);
    if (push.ghostClipEnabled == 1.0 && push.baseColor.w != 1.0) color = mix(color, ghostGrey, ghostFade);
    fragColor = vec4(color, 1.0);
}
