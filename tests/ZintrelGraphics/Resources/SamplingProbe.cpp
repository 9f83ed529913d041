/*
 * Reads back what a shader gets when it samples a texture or a cube map. The constructor builds
 * everything a draw needs once: a render pass on a 1 x 1 float target, a pipeline, a descriptor
 * set with one binding for each kind of image, and a host-visible buffer. Both sample() overloads
 * pack their arguments into six floats and hand them to draw(), which fills the single pixel,
 * copies it to the buffer and returns its four channels. Draws share the target, set and buffer,
 * so each one waits for the GPU before it returns, and calls must not overlap.
 */
#include "SamplingProbe.hpp"

#include <cstring>
#include <vector>

#include "ZintrelGraphics/Frame/RenderTargets.hpp"
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDescriptors.hpp"
#include "ZintrelGraphics/Vulkan/VulkanPipeline.hpp"
#include "ZintrelGraphics/Vulkan/VulkanRenderPass.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

namespace zintrel::test {

namespace {

// Four 32-bit floats keep sampled values above 1 and small differences that an 8-bit target would
// clamp or round. One pixel is 16 bytes, the size of the readback buffer and of the returned
// array.
constexpr VkFormat targetFormat = VK_FORMAT_R32G32B32A32_SFLOAT;
constexpr VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;

}  // namespace

// Members are destroyed in reverse order of declaration, so the device reference comes first in
// order to be released last.
struct SamplingProbe::State {
    std::shared_ptr<const VulkanDevice> device;
    std::unique_ptr<VulkanRenderPass> pass;
    std::unique_ptr<RenderTargetImage> target;
    std::unique_ptr<RenderTargetImage> depth;
    std::shared_ptr<VulkanDescriptorSetLayout> layout;
    std::shared_ptr<VulkanDescriptorPool> pool;
    std::unique_ptr<VulkanDescriptorSet> set;
    std::unique_ptr<VulkanPipeline> pipeline;
    std::unique_ptr<VulkanBuffer> readback;
    std::unique_ptr<VulkanCommandPool> commandPool;
    // Stand-ins for the binding a probe does not read: both must hold valid descriptors.
    std::shared_ptr<VulkanTexture> white;
    std::unique_ptr<VulkanCubemap> blackCube;
};

// The order follows the dependencies: the framebuffer needs the pass and both image views, the set
// needs its pool and layout, and the pipeline needs the layout and the pass.
SamplingProbe::SamplingProbe(std::shared_ptr<const VulkanDevice> device) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.device = device;
    s.pass = std::make_unique<VulkanRenderPass>(device, targetFormat, depthFormat, VK_SAMPLE_COUNT_1_BIT);
    // The transfer source usage is required because draw() copies this image to the buffer.
    s.target = std::make_unique<RenderTargetImage>(
        device, 1, 1, targetFormat, VK_SAMPLE_COUNT_1_BIT,
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
    s.depth = std::make_unique<RenderTargetImage>(device, 1, 1, depthFormat, VK_SAMPLE_COUNT_1_BIT,
                                                  VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                                  VK_IMAGE_ASPECT_DEPTH_BIT);
    const std::vector<VkImageView> targets = {s.target->view()}, depths = {s.depth->view()};
    s.pass->createFramebuffers(targets, depths, 1, 1);
    s.layout = std::make_shared<VulkanDescriptorSetLayout>(
        device, std::vector{VulkanDescriptorBinding::imageSampler(0), VulkanDescriptorBinding::imageSampler(1)});
    // Room for exactly one set with its two image samplers; the same set is rewritten for each
    // draw.
    s.pool = std::make_shared<VulkanDescriptorPool>(
        device, 1, std::vector{std::pair{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2U}});
    s.set = std::make_unique<VulkanDescriptorSet>(s.pool, s.layout);
    // The 24 bytes are the six floats of the probe. This range, the push in draw() and the
    // shader's block must agree.
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 24};
    // There is no vertex input, so the vertex shader has to make its positions itself. The blend
    // factors one and zero leave the shader's output unchanged, and viewport and scissor are
    // dynamic, so draw() must set them before drawing.
    s.pipeline = std::make_unique<VulkanPipeline>(
        device, VulkanPipelineConfig(
                    VulkanShader::fromResource(device, "resource_probe_vert", VK_SHADER_STAGE_VERTEX_BIT),
                    VulkanShader::fromResource(device, "resource_probe_frag", VK_SHADER_STAGE_FRAGMENT_BIT),
                    VulkanVertexInputDescription{}, s.layout, s.pass->renderPass(), 0,
                    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_POLYGON_MODE_FILL, VK_CULL_MODE_NONE,
                    VK_FRONT_FACE_COUNTER_CLOCKWISE, 1.0F, VK_SAMPLE_COUNT_1_BIT, false, false, VK_COMPARE_OP_ALWAYS,
                    false, false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE,
                    VK_BLEND_FACTOR_ZERO, {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}, {range}));
    // Host-coherent memory lets the CPU read the copied pixel without invalidating the mapped
    // range first.
    s.readback = std::make_unique<VulkanBuffer>(device, 16, VulkanBufferUsage::storage,
                                                VulkanMemoryLocation::hostCoherent);
    s.commandPool = std::make_unique<VulkanCommandPool>(device);
    s.white = VulkanTexture::createWhiteTexture(device);
    CubemapFaceData black;
    // Each face gets one level with one texel of four half floats, 8 bytes, all zero by value
    // initialisation.
    for (auto& face : black) face.push_back(std::vector<std::byte>(8));
    s.blackCube = std::make_unique<VulkanCubemap>(device, 1, 1, VK_FORMAT_R16G16B16A16_SFLOAT, black);
}

// Defined here because State is a complete type only in this source file, and destroying it needs
// the complete type.
SamplingProbe::~SamplingProbe() = default;

// The fifth float is 0 here and 1 in the cube overload, which tells the shader which binding to
// read. The black cube fills the binding that is not read.
std::array<float, 4> SamplingProbe::sample(const VulkanTexture& texture, float u, float v) {
    return draw(texture, *state_->blackCube, {u, v, 0, 0, 0, 0});
}

// The direction takes the first three floats and the level of detail the last; the fourth is
// unused padding.
std::array<float, 4> SamplingProbe::sample(const VulkanCubemap& cubemap, std::array<float, 3> direction, float lod) {
    return draw(*state_->white, cubemap, {direction[0], direction[1], direction[2], 0, 1, lod});
}

std::array<float, 4> SamplingProbe::draw(const VulkanTexture& texture, const VulkanCubemap& cubemap,
                                         const std::array<float, 6>& probe) {
    State& s = *state_;
    // Rewriting the set is allowed only while no submitted command buffer uses it, which holds
    // because the previous draw waited for completion.
    s.set->updateImageSampler(0, texture.view(), texture.sampler());
    s.set->updateCubemapSampler(1, cubemap.view(), cubemap.sampler());

    const VulkanCommandRecorder recorder{s.commandPool->allocateCommandBuffer()};
    const VkCommandBuffer cb = recorder.commandBuffer;
    recorder.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    // The entries follow the attachment order, colour and then depth. The colour clears to zero,
    // and the depth to 1, the far end.
    std::array<VkClearValue, 2> clears{};
    clears[1].depthStencil = {1.0F, 0};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = s.pass->renderPass();
    begin.framebuffer = s.pass->framebuffer(0);
    begin.renderArea = {{0, 0}, {1, 1}};
    begin.clearValueCount = 2;
    begin.pClearValues = clears.data();
    vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport{0.0F, 0.0F, 1.0F, 1.0F, 0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, {1, 1}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    s.pipeline->bind(cb);
    s.pipeline->bindDescriptorSet(cb, *s.set);
    vkCmdPushConstants(cb, s.pipeline->layout(), VK_SHADER_STAGE_FRAGMENT_BIT, 0, 24, probe.data());
    // Three vertices without a vertex buffer; the triangle has to cover the only pixel.
    vkCmdDraw(cb, 3, 1, 0, 0);
    recorder.endRenderPass();
    // Both the layout change and the copy must stand outside the render pass. The barrier makes
    // the copy wait for the colour write, and its old layout has to match the one the pass leaves
    // the image in.
    recorder.transitionImageLayout(s.target->image(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                   VK_ACCESS_TRANSFER_READ_BIT);
    recorder.copyImageToHostBuffer(s.target->image(), s.readback->buffer(), 1, 1);
    recorder.end();
    // The buffer holds the pixel only once the GPU has finished, so the wait has to come before
    // the mapping is read.
    submitAndWait(*s.device, cb);
    std::array<float, 4> result{};
    std::memcpy(result.data(), s.readback->map(), sizeof result);
    return result;
}

}  // namespace zintrel::test
