#version 450
layout(push_constant) uniform WireframeColor { layout(offset = 64) vec4 color; } push;
layout(location = 0) out vec4 fragColor;

void main() {
    fragColor = push.color;
}
