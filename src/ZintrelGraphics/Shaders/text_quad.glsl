// The corner of a glyph quad that vertex gl_VertexIndex (0 to 5) of an instance draws: two triangles
// over the unit square, (0, 0) at the quad's bottom-left.
vec2 quadCorner() {
    const vec2 corners[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 1.0),
                                   vec2(0.0, 1.0));
    return corners[gl_VertexIndex % 6];
}
