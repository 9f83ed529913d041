#version 450
// One triangle covering the whole target, without vertex input: the resource checks sample a
// texture or cube map once per pixel of a tiny target.

void main() {
    const vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexIndex], 0.5, 1.0);
}
