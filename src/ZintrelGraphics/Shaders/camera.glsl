// The camera block every pipeline reads at set 0, binding 0 (148 bytes on the CPU side; the two
// trailing pads are not read).
layout(set = 0, binding = 0) uniform CameraUniforms {
    mat4 view;
    mat4 projection;
    vec3 cameraPosition;
} camera;
