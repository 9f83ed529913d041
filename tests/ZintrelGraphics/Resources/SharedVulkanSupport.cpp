// The Vulkan test fixtures (lavapipe pinned, one shared device) are those of the device-layer tests;
// this program compiles them in from there.
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.cpp"
