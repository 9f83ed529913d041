// Where the axis gizmo sits: a corner of the screen, turned with the view but not moved or zoomed
// by it. Only the view's rotation is used, and the viewport's aspect ratio is read back from the
// projection (the ratio of its y and x scales), so the gizmo stays round on any view.
const float gizmoScale = 0.18;          // one gizmo unit in vertical clip units
const vec2 gizmoCenter = vec2(-1.0, 1.0);  // the bottom-left corner (clip y runs down)
const float gizmoMargin = 1.6;          // gizmo units from the corner to its centre

float gizmoAspect() {
    return abs(camera.projection[1][1] / camera.projection[0][0]);
}

// Clip-space x and y of a point given in gizmo units, and its depth (nearer the viewer: smaller).
vec3 gizmoClip(vec3 point) {
    vec3 turned = mat3(camera.view) * point;
    float aspect = gizmoAspect();
    vec2 center = gizmoCenter + vec2(gizmoMargin * gizmoScale / aspect, -gizmoMargin * gizmoScale);
    vec2 xy = center + vec2(turned.x * gizmoScale / aspect, -turned.y * gizmoScale);
    // Always in front of the scene; arrows still hide each other correctly.
    float depth = 0.05 - turned.z * 0.02;
    return vec3(xy, depth);
}

// A screen-aligned offset of the given size in gizmo units.
vec2 gizmoOffset(vec2 offset) {
    return vec2(offset.x * gizmoScale / gizmoAspect(), -offset.y * gizmoScale);
}
