// Shader modules, vertex input descriptions and graphics pipelines.
// Shaders are SPIR-V files of the resource folder "Shaders/spirv", one per stage. A module is
// checked before Vulkan sees it: 4-byte words, the SPIR-V magic number and a whole instruction
// stream, so a missing, empty or truncated file is a typed error instead of a driver crash.
// Pipelines take every setting from a VulkanPipelineConfig, whose constructor names all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanDevice;
class VulkanDescriptorSetLayout;
class VulkanDescriptorSet;

class VulkanShader {
public:
    // Throws Custom "Invalid SPIR-V data: must be 4-byte aligned" for a length that is not a multiple
    // of 4, "Invalid SPIR-V data: not a SPIR-V module" for an empty buffer or a wrong header,
    // "Invalid SPIR-V data: truncated module" for a broken instruction stream, and
    // "Failed to create shader module: VkResult(rawValue: N)" when Vulkan refuses it.
    VulkanShader(std::shared_ptr<const VulkanDevice> device, std::span<const std::byte> spirvData,
                 VkShaderStageFlagBits stage);
    // Reads the whole file first; an unreadable file throws Custom "Failed to read file: <path>".
    static std::shared_ptr<VulkanShader> fromFile(std::shared_ptr<const VulkanDevice> device,
                                                  const std::filesystem::path& spirvPath, VkShaderStageFlagBits stage);
    // Finds "<resourceName>.spv" in "Shaders/spirv" through the resource locator (its error passes
    // on unchanged), then reads it.
    static std::shared_ptr<VulkanShader> fromResource(std::shared_ptr<const VulkanDevice> device,
                                                      std::string_view resourceName, VkShaderStageFlagBits stage);
    ~VulkanShader();
    VulkanShader(const VulkanShader&) = delete;
    VulkanShader& operator=(const VulkanShader&) = delete;

    VkShaderModule module() const noexcept { return module_; }
    VkShaderStageFlagBits stage() const noexcept { return stage_; }
    // This shader as a pipeline stage with entry point "main" (a static text: nothing to free).
    VkPipelineShaderStageCreateInfo stageCreateInfo() const noexcept;

private:
    std::shared_ptr<const VulkanDevice> device_;
    VkShaderModule module_ = VK_NULL_HANDLE;
    VkShaderStageFlagBits stage_;
};

// Checks the structure of a SPIR-V module as VulkanShader does; throws its Custom errors.
void checkSPIRV(std::span<const std::byte> spirvData);

struct VulkanVertexInputDescription {
    struct Binding {
        uint32_t binding = 0;
        uint32_t stride = 0;
        VkVertexInputRate inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
        bool operator==(const Binding&) const = default;
    };
    struct Attribute {
        uint32_t location = 0;
        uint32_t binding = 0;
        VkFormat format = VK_FORMAT_UNDEFINED;
        uint32_t offset = 0;
        bool operator==(const Attribute&) const = default;
    };
    std::vector<Binding> bindings;
    std::vector<Attribute> attributes;
    bool operator==(const VulkanVertexInputDescription&) const = default;

    // Binding 0 each: a 2D unit quad corner (8 bytes); a polygon vertex, 2D position and a 32-bit
    // index (12); a mesh vertex, position and normal (24); a text glyph per instance (60, of which
    // the attributes read the first 52).
    static VulkanVertexInputDescription unitQuad();
    static VulkanVertexInputDescription polygon();
    static VulkanVertexInputDescription mesh();
    static VulkanVertexInputDescription textGlyph();
};

// Every setting of one graphics pipeline; the constructor takes all of them, in this order.
struct VulkanPipelineConfig {
    std::shared_ptr<VulkanShader> vertexShader;
    std::shared_ptr<VulkanShader> fragmentShader;
    VulkanVertexInputDescription vertexInput;
    std::shared_ptr<VulkanDescriptorSetLayout> descriptorSetLayout;
    VkRenderPass renderPass;
    uint32_t subpass;
    VkPrimitiveTopology topology;
    VkPolygonMode polygonMode;
    VkCullModeFlags cullMode;
    VkFrontFace frontFace;
    float lineWidth;
    VkSampleCountFlagBits sampleCount;
    bool depthTestEnable;
    bool depthWriteEnable;
    VkCompareOp depthCompareOp;
    bool depthBiasEnable;
    bool blendEnable;
    VkBlendFactor srcColorBlend;
    VkBlendFactor dstColorBlend;
    VkBlendFactor srcAlphaBlend;
    VkBlendFactor dstAlphaBlend;
    std::vector<VkDynamicState> dynamicStates;
    std::vector<VkPushConstantRange> pushConstantRanges;
    // A single-sample render pass of the same attachments' formats: a multisampled pipeline gets a
    // single-sample twin for it (frames drawn there while the camera moves). None when null.
    VkRenderPass singleSampleRenderPass = VK_NULL_HANDLE;

    VulkanPipelineConfig(std::shared_ptr<VulkanShader> vertexShader, std::shared_ptr<VulkanShader> fragmentShader,
                         VulkanVertexInputDescription vertexInput,
                         std::shared_ptr<VulkanDescriptorSetLayout> descriptorSetLayout, VkRenderPass renderPass,
                         uint32_t subpass, VkPrimitiveTopology topology, VkPolygonMode polygonMode,
                         VkCullModeFlags cullMode, VkFrontFace frontFace, float lineWidth,
                         VkSampleCountFlagBits sampleCount, bool depthTestEnable, bool depthWriteEnable,
                         VkCompareOp depthCompareOp, bool depthBiasEnable, bool blendEnable,
                         VkBlendFactor srcColorBlend, VkBlendFactor dstColorBlend, VkBlendFactor srcAlphaBlend,
                         VkBlendFactor dstAlphaBlend, std::vector<VkDynamicState> dynamicStates,
                         std::vector<VkPushConstantRange> pushConstantRanges);
};

class VulkanPipeline {
public:
    // The pipeline layout (the config's set layout and push constant ranges) and the pipeline.
    // Viewport and scissor are dynamic. Throws PipelineCreationFailed.
    VulkanPipeline(std::shared_ptr<const VulkanDevice> device, const VulkanPipelineConfig& config);
    ~VulkanPipeline();
    VulkanPipeline(const VulkanPipeline&) = delete;
    VulkanPipeline& operator=(const VulkanPipeline&) = delete;

    VkPipeline pipeline() const noexcept { return pipeline_; }
    // The single-sample twin, or null without one.
    VkPipeline singleSamplePipeline() const noexcept { return singleSamplePipeline_; }
    VkPipelineLayout layout() const noexcept { return layout_; }
    const std::shared_ptr<VulkanDescriptorSetLayout>& descriptorSetLayout() const noexcept { return setLayout_; }

    // Binds the pipeline, or its single-sample twin (when it has one) for a single-sample pass.
    void bind(VkCommandBuffer commandBuffer, bool singleSample = false) const;
    // Binds the set as set 0 with this pipeline's layout.
    void bindDescriptorSet(VkCommandBuffer commandBuffer, const VulkanDescriptorSet& descriptorSet) const;

private:
    std::shared_ptr<const VulkanDevice> device_;
    std::shared_ptr<VulkanDescriptorSetLayout> setLayout_;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkPipeline singleSamplePipeline_ = VK_NULL_HANDLE;
};

}  // namespace zintrel
