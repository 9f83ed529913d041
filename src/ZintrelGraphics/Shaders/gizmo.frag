#version 450
layout(push_constant) uniform GizmoColor { vec4 color; } push;
layout(location = 0) in float light;
layout(location = 0) out vec4 fragColor;

void main() {
    fragColor = vec4(push.color.rgb * light, push.color.a);
}
