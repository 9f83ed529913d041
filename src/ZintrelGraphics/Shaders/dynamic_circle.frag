#version 450
// A disc with an outline ring just inside its radius. Edges fade over one pixel; what lies wholly
// outside is discarded, so it neither colours nor hides anything.
layout(location = 0) in vec2 local;
layout(location = 1) flat in float radius;
layout(location = 2) flat in float outlineWidth;
layout(location = 3) flat in vec4 fillColor;
layout(location = 4) flat in vec4 outlineColor;
layout(location = 0) out vec4 fragColor;

void main() {
    float distance = length(local);
    float coverage = clamp(radius - distance + 0.5, 0.0, 1.0);
    if (coverage <= 0.0) discard;
    float ring = outlineWidth > 0.0 ? clamp(distance - (radius - outlineWidth) + 0.5, 0.0, 1.0) : 0.0;
    vec4 color = mix(fillColor, outlineColor, ring);
    fragColor = vec4(color.rgb, color.a * coverage);
}
