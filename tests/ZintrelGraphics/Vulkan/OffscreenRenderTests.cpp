// A triangle drawn through a real pipeline into offscreen targets, single-sample and 4x
// multisampled with resolve, and read back to host memory.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "VulkanTestSupport.hpp"
#include "ZintrelGraphics/Frame/RenderTargets.hpp"
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDescriptors.hpp"
#include "ZintrelGraphics/Vulkan/VulkanPipeline.hpp"
#include "ZintrelGraphics/Vulkan/VulkanRenderPass.hpp"

namespace zintrel::offscreenrendertests {
namespace {

// Draws one flat-coloured triangle into a 64 by 64 offscreen image through the library's pass,
// descriptor and pipeline classes, then compares pixels read back on the CPU. Three tests share
// one helper that builds its resources anew, records the draw, copies the result through a second
// image into a host-visible buffer, submits and waits. They vary the sample count and the stage
// declared for the vertex shader. The last test builds its pass from raw Vulkan calls and draws
// nothing, so its pixels come from the clear alone. Mapped memory may be read only once the
// submission has finished.
constexpr uint32_t size = 64;
constexpr VkFormat colorFormat = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;
using Pixel = std::array<uint8_t, 4>;

struct Vertex {
    float position[3];
    float color[3];
};
// The stride must equal the 24 bytes of the mesh() vertex input, with the position at offset 0 and
// the colour at offset 12; padding here would shift what the shader reads.
static_assert(sizeof(Vertex) == 24);

struct Uniforms {
    float colorScale[4];
};

// Copies 64 * 64 * 4 = 16384 bytes out of the mapping, so the buffer must hold at least that many.
// Both callers allocate it as host-coherent memory, which needs no cache invalidation before the
// read, and call this only after waiting for the GPU.
std::vector<Pixel> pixelsOf(VulkanBuffer& readback) {
    std::vector<Pixel> pixels(std::size_t{size} * size);
    std::memcpy(pixels.data(), readback.map(), pixels.size() * sizeof(Pixel));
    return pixels;
}

// Renders the triangle and returns the image's pixels, row by row.
std::vector<Pixel> renderTriangle(VkSampleCountFlagBits samples, VkShaderStageFlagBits declaredVertexStage) {
    const auto device = test::sharedDevice();
    const bool msaa = samples != VK_SAMPLE_COUNT_1_BIT;
    VulkanRenderPass pass(device, colorFormat, depthFormat, samples);

    constexpr VkImageUsageFlags colorUse = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    // The target stays single-sample in both modes: it is drawn to directly without multisampling
    // and is the resolve destination with it. A multisampled image could not be copied to a
    // buffer, hence the separate image further down.
    const RenderTargetImage target(device, size, size, colorFormat, VK_SAMPLE_COUNT_1_BIT, colorUse,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
    // Depth is tested per sample, so this image takes the sample count of the drawn colour image
    // and not that of the resolve target.
    const RenderTargetImage depth(device, size, size, depthFormat, samples,
                                  VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
    // Declared outside the branch because the framebuffer refers to this image's view: the image
    // has to live until the submitted commands are done, not just to the end of the if block.
    std::unique_ptr<RenderTargetImage> multisampled;
    const std::vector<VkImageView> targetViews = {target.view()}, depthViews = {depth.view()};
    if (msaa) {
        multisampled = std::make_unique<RenderTargetImage>(
            device, size, size, colorFormat, samples, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        const std::vector<VkImageView> msaaViews = {multisampled->view()};
        pass.createFramebuffers(msaaViews, targetViews, depthViews, size, size);
    } else {
        pass.createFramebuffers(targetViews, depthViews, size, size);
    }
    // The copy the render thread makes of the intermediate image, into a second image.
    const RenderTargetImage copy(device, size, size, colorFormat, VK_SAMPLE_COUNT_1_BIT,
                                 VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                 VK_IMAGE_ASPECT_COLOR_BIT);

    const auto layout = VulkanDescriptorSetLayout::cameraOnlyLayout(device);
    const auto pool =
        std::make_shared<VulkanDescriptorPool>(device, 1, std::vector{std::pair{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1U}});
    VulkanDescriptorSet set(pool, layout);
    // The buffer is held in a local until the function returns, since the descriptor set refers to
    // it while the GPU executes the draw.
    const auto uniforms = VulkanBuffer::createUniformBuffer(device, Uniforms{{1.0F, 1.0F, 1.0F, 1.0F}});
    // Binding 0 has to be written before the set is bound for the draw.
    set.updateUniformBuffer(0, *uniforms);

    // The sample count must match that of the pass, or the pipeline is not compatible with it.
    // With culling off the winding of the vertices does not matter, and the ONE/ZERO factors let
    // the source colour replace the clear colour. Viewport and scissor are dynamic, so both must
    // be recorded before the draw.
    const VulkanPipeline pipeline(
        device, VulkanPipelineConfig(
                    VulkanShader::fromResource(device, "triangle_vert", declaredVertexStage),
                    VulkanShader::fromResource(device, "triangle_frag", VK_SHADER_STAGE_FRAGMENT_BIT),
                    VulkanVertexInputDescription::mesh(), layout, pass.renderPass(), 0,
                    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_POLYGON_MODE_FILL, VK_CULL_MODE_NONE,
                    VK_FRONT_FACE_COUNTER_CLOCKWISE, 1.0F, samples, true, true, VK_COMPARE_OP_LESS, false, false,
                    VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO,
                    {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}, {}));

    // All three vertices have the same colour, so interpolation cannot change it and one exact
    // value can be expected inside. At depth 0.5 the triangle passes the LESS comparison against
    // the cleared 1.0.
    const std::vector<Vertex> vertices = {{{-0.8F, -0.8F, 0.5F}, {1.0F, 0.2F, 0.6F}},
                                          {{0.8F, -0.8F, 0.5F}, {1.0F, 0.2F, 0.6F}},
                                          {{0.0F, 0.8F, 0.5F}, {1.0F, 0.2F, 0.6F}}};
    const auto vertexBuffer = VulkanBuffer::createVertexBuffer(device, vertices);
    // Storage buffers take transfers in, which a read-back needs.
    VulkanBuffer readback(device, int64_t{size} * size * 4, VulkanBufferUsage::storage,
                          VulkanMemoryLocation::hostCoherent);

    VulkanCommandPool commandPool(device);
    const VulkanCommandRecorder recorder{commandPool.allocateCommandBuffer()};
    const VkCommandBuffer cb = recorder.commandBuffer;
    recorder.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    // The pass clears its depth attachment too, so it needs a clear value per attachment.
    std::array<VkClearValue, 3> clears{};
    clears[0].color = {{100.0F / 255.0F, 149.0F / 255.0F, 237.0F / 255.0F, 1.0F}};
    // Clear values are matched to attachments by index. With multisampling the depth attachment
    // comes third, after the drawn and the resolve image, so its value goes to slot 2 and slot 1
    // stays zeroed; without it depth is in slot 1.
    clears[msaa ? 2 : 1].depthStencil = {1.0F, 0};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass.renderPass();
    begin.framebuffer = pass.framebuffer(0);
    begin.renderArea = {{0, 0}, {size, size}};
    begin.clearValueCount = msaa ? 3 : 2;
    begin.pClearValues = clears.data();
    vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // Maps -1..1 onto 0..64 in both directions, so x = -0.8 lands at (−0.8 + 1) / 2 * 64 = 6.4 and
    // x = 0.8 at 57.6. That leaves the corner pixels outside the triangle.
    const VkViewport viewport{0.0F, 0.0F, float{size}, float{size}, 0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, {size, size}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    pipeline.bind(cb);
    pipeline.bindDescriptorSet(cb, set);
    const VkBuffer vb = vertexBuffer->buffer();
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &vb, &offset);
    vkCmdDraw(cb, 3, 1, 0, 0);
    recorder.endRenderPass();

    // The old layout has to be the one the pass leaves the image in. The barrier also makes the
    // colour writes, including those of a resolve, visible to the transfer that reads them next.
    recorder.transitionImageLayout(target.image(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                   VK_ACCESS_TRANSFER_READ_BIT);
    // Starting from UNDEFINED discards the old contents, which is fine as the copy overwrites the
    // whole image. No earlier work touches it, so there is no access to wait for.
    recorder.transitionImageLayout(copy.image(), VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                                   VK_ACCESS_TRANSFER_WRITE_BIT);
    recorder.copyImage(target.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy.image(),
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, size, size);
    // The second image has just been written and is now read by another transfer, so the two
    // copies need a barrier between them even though they run in the same stage.
    recorder.transitionImageLayout(copy.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                                   VK_ACCESS_TRANSFER_READ_BIT);
    recorder.copyImageToHostBuffer(copy.image(), readback.buffer(), size, size);
    recorder.end();

    // Has to come before the read-back, and also before the locals go out of scope, because the
    // recorded commands still use them.
    test::submitAndWait(*device, cb);
    return pixelsOf(readback);
}

// Rows are tightly packed, so pixel (63, 63) is element 63 * 64 + 63 = 4095, the last one.
// Coordinates must be below size.
Pixel at(const std::vector<Pixel>& pixels, uint32_t x, uint32_t y) { return pixels[std::size_t{y} * size + x]; }

// The vertex colour in 8-bit steps: 1.0 * 255 = 255, 0.2 * 255 = 51 and 0.6 * 255 = 153. The clear
// colour below is likewise passed to the pass as n / 255, so it comes back exactly.
constexpr Pixel triangleColor = {255, 51, 153, 255};
constexpr Pixel clearColor = {100, 149, 237, 255};

TEST(OffscreenRenderTest, SingleSampleTriangle) {
    const std::vector<Pixel> pixels = renderTriangle(VK_SAMPLE_COUNT_1_BIT, VK_SHADER_STAGE_VERTEX_BIT);
    EXPECT_EQ(at(pixels, size / 2, size / 2), triangleColor);
    for (const auto& [x, y] : {std::pair{0U, 0U}, {size - 1, 0U}, {0U, size - 1}, {size - 1, size - 1}}) {
        EXPECT_EQ(at(pixels, x, y), clearColor) << x << "," << y;
    }
}

// The centre and the corners lie wholly inside or outside the triangle, where their samples agree,
// so resolving must leave these colours exact.
TEST(OffscreenRenderTest, MultisampledTriangleIsResolved) {
    const std::vector<Pixel> pixels = renderTriangle(VK_SAMPLE_COUNT_4_BIT, VK_SHADER_STAGE_VERTEX_BIT);
    EXPECT_EQ(at(pixels, size / 2, size / 2), triangleColor);
    EXPECT_EQ(at(pixels, 0, 0), clearColor);
    EXPECT_EQ(at(pixels, size - 1, size - 1), clearColor);
    // Along the slanted edges some pixels are partly covered: the resolve mixes the two colours.
    std::size_t mixed = 0;
    // Averaging two covered and two clear samples gives a green of (51 + 149) / 2 = 100, which
    // matches neither constant. Without multisampling each pixel would be one colour or the other
    // and the count would stay 0.
    for (const Pixel& p : pixels) mixed += (p != triangleColor && p != clearColor) ? 1 : 0;
    EXPECT_GT(mixed, 0U);
}

// The vertex module is declared with the fragment stage here. The triangle can appear at the
// centre only if the pipeline uses the module by its place in the config and not by its declared
// stage.
TEST(OffscreenRenderTest, AShaderDeclaredForAnotherStageStillServesAsVertexStage) {
    const std::vector<Pixel> pixels = renderTriangle(VK_SAMPLE_COUNT_1_BIT, VK_SHADER_STAGE_FRAGMENT_BIT);
    EXPECT_EQ(at(pixels, size / 2, size / 2), triangleColor);
}

TEST(OffscreenRenderTest, RecorderBeginsAPassWithItsOneClearColour) {
    // A pass with a single cleared colour attachment: the one clear value the recorder passes is all
    // it needs.
    const auto device = test::sharedDevice();
    const RenderTargetImage image(device, size, size, colorFormat, VK_SAMPLE_COUNT_1_BIT,
                                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                  VK_IMAGE_ASPECT_COLOR_BIT);
    VkAttachmentDescription attachment{};
    attachment.format = colorFormat;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The pass itself moves the image to the transfer source layout at its end, so no separate
    // transition is recorded before the copy to the buffer.
    attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    // Orders the clear's colour writes and the final layout change before the transfer read. The
    // implicit dependency at the end of a pass makes nothing visible to later transfers, so the
    // copy could otherwise read too early.
    VkSubpassDependency toTransfer{};
    toTransfer.srcSubpass = 0;
    toTransfer.dstSubpass = VK_SUBPASS_EXTERNAL;
    toTransfer.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    toTransfer.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    toTransfer.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    toTransfer.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo passInfo{};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = 1;
    passInfo.pAttachments = &attachment;
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    passInfo.dependencyCount = 1;
    passInfo.pDependencies = &toTransfer;
    VkRenderPass pass = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateRenderPass(device->device(), &passInfo, nullptr, &pass), VK_SUCCESS);
    const VkImageView view = image.view();
    VkFramebufferCreateInfo framebufferInfo{};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = pass;
    framebufferInfo.attachmentCount = 1;
    framebufferInfo.pAttachments = &view;
    framebufferInfo.width = size;
    framebufferInfo.height = size;
    framebufferInfo.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateFramebuffer(device->device(), &framebufferInfo, nullptr, &framebuffer), VK_SUCCESS);

    VulkanBuffer readback(device, int64_t{size} * size * 4, VulkanBufferUsage::storage,
                          VulkanMemoryLocation::hostCoherent);
    VulkanCommandPool commandPool(device);
    const VulkanCommandRecorder recorder{commandPool.allocateCommandBuffer()};
    recorder.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    const float clear[4] = {100.0F / 255.0F, 149.0F / 255.0F, 237.0F / 255.0F, 1.0F};
    recorder.beginRenderPass(pass, framebuffer, {{0, 0}, {size, size}}, clear);
    recorder.endRenderPass();
    recorder.copyImageToHostBuffer(image.image(), readback.buffer(), size, size);
    recorder.end();
    test::submitAndWait(*device, recorder.commandBuffer);
    const std::vector<Pixel> pixels = pixelsOf(readback);
    // No draw was recorded, so all 4096 pixels must hold the clear colour.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), clearColor), static_cast<std::ptrdiff_t>(pixels.size()));

    // These two raw handles have no owning wrapper and are destroyed by hand, which is allowed
    // only because the wait above has ended their use by the GPU.
    vkDestroyFramebuffer(device->device(), framebuffer, nullptr);
    vkDestroyRenderPass(device->device(), pass, nullptr);
}

}  // namespace
}  // namespace zintrel::offscreenrendertests
