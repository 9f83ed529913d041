#version 450
// One instance per segment: the unit quad is stretched from start to end and widened to
// widthPixels on screen, with square ends (half a width past each end), whatever the zoom; a
// horizontal or vertical line of a whole pixel width is kept on whole pixels.
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"

layout(set = 0, binding = 1) uniform ViewportUniforms { vec2 size; } viewport;

struct LineInstance {
    float startX, startY, endX, endY;
    float z;
    float widthPixels;
    float colorR, colorG, colorB, colorA;
    float pad0, pad1;
};
layout(std430, set = 0, binding = 2) readonly buffer LineInstances { LineInstance lines[]; };

layout(location = 0) in vec2 corner;  // x: 0 at start, 1 at end; y: across the segment
layout(location = 0) out vec4 color;

void main() {
    LineInstance line = lines[gl_InstanceIndex];
    mat4 viewProjection = camera.projection * camera.view;
    vec4 start = viewProjection * vec4(line.startX, line.startY, line.z, 1.0);
    vec4 end = viewProjection * vec4(line.endX, line.endY, line.z, 1.0);
    // Screen offsets in pixels from the viewport centre.
    vec2 halfSize = viewport.size * 0.5;
    vec2 delta = end.xy / end.w * halfSize - start.xy / start.w * halfSize;
    float len = length(delta);
    vec2 along = len > 0.0 ? delta / len : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    float width = line.widthPixels;
    vec4 position = corner.x < 0.5 ? start : end;
    vec2 offset = along * (corner.x - 0.5) * width + across * (corner.y - 0.5) * width;
    // A line along a pixel row or column, a whole number of pixels wide, has its long edges moved
    // to pixel boundaries: a one-pixel line then covers the centres of one row or column. Where
    // the camera puts it elsewhere (a grid line at a whole unit falls on a boundary at many zooms),
    // it would cover two rows or columns at half strength, soft and dim.
    float wholeWidth = floor(width + 0.5);
    if (wholeWidth >= 1.0 && abs(width - wholeWidth) < 1e-3) {
        vec2 startPixels = (start.xy / start.w + 1.0) * halfSize;  // from the viewport's corner
        vec2 firstEdge = startPixels - 0.5 * wholeWidth;
        vec2 toBoundary = floor(firstEdge + 0.5) - firstEdge;
        if (abs(along.x) < 1e-4) {
            offset.x += toBoundary.x;
        } else if (abs(along.y) < 1e-4) {
            offset.y += toBoundary.y;
        }
    }
    position.xy += offset / halfSize * position.w;
    gl_Position = position;
    color = vec4(line.colorR, line.colorG, line.colorB, line.colorA);
}
