#version 450
// Signed-distance text: the median of red, green and blue is the distance (0.5 on the outline),
// turned into coverage over the glyph's size on screen, so edges stay one pixel soft at any zoom.
// A single-channel atlas (red = green = blue) decodes the same way.
layout(set = 0, binding = 1) uniform sampler2D atlas;
layout(push_constant) uniform AtlasPush {
    float pxRange;  // the distance range in atlas pixels
    float unused;
    float atlasWidth;
    float atlasHeight;
} push;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 glyphColor;
layout(location = 0) out vec4 fragColor;

float median(float r, float g, float b) {
    return max(min(r, g), min(max(r, g), b));
}

void main() {
    vec3 texel = texture(atlas, uv).rgb;
    float distance = median(texel.r, texel.g, texel.b) - 0.5;
    vec2 unitRange = vec2(push.pxRange) / vec2(push.atlasWidth, push.atlasHeight);
    vec2 screenTexSize = vec2(1.0) / max(fwidth(uv), vec2(1e-8));
    float screenPxRange = max(0.5 * dot(unitRange, screenTexSize), 1.0);
    float coverage = clamp(screenPxRange * distance + 0.5, 0.0, 1.0);
    if (coverage <= 0.0) discard;
    fragColor = vec4(glyphColor.rgb, glyphColor.a * coverage);
}
