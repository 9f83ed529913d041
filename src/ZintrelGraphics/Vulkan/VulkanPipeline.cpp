/*
 * Checks and loads SPIR-V shaders, lists the vertex layouts, and builds graphics pipelines from
 * them. A shader's bytes pass checkSPIRV before they reach the driver, whether they come from
 * memory, a file or a named resource. A pipeline takes its two shaders, vertex layout and fixed
 * state from a VulkanPipelineConfig, creates its layout first and then the pipeline, plus a
 * single-sample twin when the config calls for one. Both pipelines share that layout, so bind can
 * choose either one while bindDescriptorSet stays the same.
 */
#include "ZintrelGraphics/Vulkan/VulkanPipeline.hpp"

#include <cstring>

#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDescriptors.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// Compared in the machine's own byte order: a module stored in the opposite order reads as
// 0x03022307 and is refused.
constexpr uint32_t spirvMagic = 0x07230203U;
// Magic number, version, generator, id bound and a reserved word; the instructions start right
// after them.
constexpr std::size_t spirvHeaderWords = 5;
constexpr uint32_t opFunctionEnd = 56;

[[noreturn]] void invalid(const char* what) {
    throw VulkanError(VulkanError::Custom{std::string("Invalid SPIR-V data: ") + what});
}

// The index counts words, not bytes, and must lie inside the data. Copying avoids reading through
// a misaligned pointer, since a byte span promises no alignment.
uint32_t wordAt(std::span<const std::byte> data, std::size_t index) {
    uint32_t word = 0;
    std::memcpy(&word, data.data() + index * 4, 4);
    return word;
}

}  // namespace

// Walks the instruction stream by its lengths without interpreting the instructions. A word of
// 0x00010038 means length 1 and opcode 56, the function end expected last.
void checkSPIRV(std::span<const std::byte> spirvData) {
    if (spirvData.size() % 4 != 0) invalid("must be 4-byte aligned");
    const std::size_t words = spirvData.size() / 4;
    // The size test comes first so that word 0 is read only when it exists.
    if (words < spirvHeaderWords || wordAt(spirvData, 0) != spirvMagic) invalid("not a SPIR-V module");
    // Each instruction's first word holds its length in words (high half) and its opcode; the
    // stream must end exactly where the last instruction does, and a stage's module ends with the
    // end of its last function.
    std::size_t at = spirvHeaderWords;
    // Stays 0 for a module that has a header and no instructions, so the final test refuses it as
    // well.
    uint32_t lastOpcode = 0;
    while (at < words) {
        const uint32_t first = wordAt(spirvData, at);
        const uint32_t length = first >> 16U;
        // A zero length would keep the loop in place forever. The subtraction cannot wrap because
        // at is below words here: with 10 words and at 8, a length of 3 exceeds the 2 left and is
        // refused.
        if (length == 0 || length > words - at) invalid("truncated module");
        lastOpcode = first & 0xFFFFU;
        at += length;
    }
    if (lastOpcode != opFunctionEnd) invalid("truncated module");
}

VulkanShader::VulkanShader(std::shared_ptr<const VulkanDevice> device, std::span<const std::byte> spirvData,
                           VkShaderStageFlagBits stage)
    : device_(std::move(device)), stage_(stage) {
    // Must precede the copy: it guarantees a whole number of words, so the division below loses no
    // bytes.
    checkSPIRV(spirvData);
    // Vulkan reads the code as 32-bit words; a copy guarantees their alignment.
    std::vector<uint32_t> code(spirvData.size() / 4);
    std::memcpy(code.data(), spirvData.data(), spirvData.size());
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants this size in bytes, although pCode points to words.
    info.codeSize = spirvData.size();
    info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    const VkResult result = vkCreateShaderModule(device_->device(), &info, nullptr, &module);
    if (result != VK_SUCCESS || module == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::Custom{"Failed to create shader module: " + vkResultText(result)});
    }
    module_ = module;
}

// Uses the non-throwing file test, so a missing path, a directory and a failed lookup all end in
// the same Custom error.
std::shared_ptr<VulkanShader> VulkanShader::fromFile(std::shared_ptr<const VulkanDevice> device,
                                                     const std::filesystem::path& spirvPath,
                                                     VkShaderStageFlagBits stage) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(spirvPath, error)) {
        throw VulkanError(VulkanError::Custom{"Failed to read file: " + spirvPath.string()});
    }
    const std::vector<std::byte> data = ResourceLocator::readFile(spirvPath);
    return std::make_shared<VulkanShader>(std::move(device), data, stage);
}

std::shared_ptr<VulkanShader> VulkanShader::fromResource(std::shared_ptr<const VulkanDevice> device,
                                                         std::string_view resourceName, VkShaderStageFlagBits stage) {
    return fromFile(std::move(device), ResourceLocator::locate(resourceName, "spv", "Shaders/spirv"), stage);
}

// Vulkan lets a module go once the pipelines using it are created, so a shader need not outlive
// them.
VulkanShader::~VulkanShader() { vkDestroyShaderModule(device_->device(), module_, nullptr); }

// Each module must therefore have an entry point called main. The returned struct borrows the
// module handle and is usable only while this shader lives.
VkPipelineShaderStageCreateInfo VulkanShader::stageCreateInfo() const noexcept {
    VkPipelineShaderStageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage = stage_;
    info.module = module_;
    info.pName = "main";
    return info;
}

// One binding of two 4-byte floats, hence the stride of 8.
VulkanVertexInputDescription VulkanVertexInputDescription::unitQuad() {
    return {{{0, 8, VK_VERTEX_INPUT_RATE_VERTEX}}, {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0}}};
}

// Two floats fill bytes 0 to 7 and a 32-bit unsigned integer follows at 8, giving 12 bytes per
// vertex. The shader input at location 1 must be an unsigned integer to match.
VulkanVertexInputDescription VulkanVertexInputDescription::polygon() {
    return {{{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}},
            {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32_UINT, 8}}};
}

// Two vectors of three floats, at 0 and 12, make 24 bytes per vertex.
VulkanVertexInputDescription VulkanVertexInputDescription::mesh() {
    return {{{0, 24, VK_VERTEX_INPUT_RATE_VERTEX}},
            {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12}}};
}

// Advances once per instance, so every vertex of a glyph sees the same record and the vertex
// shader has to tell the corners apart by other means. The last attribute ends at 36 + 16 = 52;
// the remaining 8 bytes of the 60-byte stride are not fed to the shader.
VulkanVertexInputDescription VulkanVertexInputDescription::textGlyph() {
    return {{{0, 60, VK_VERTEX_INPUT_RATE_INSTANCE}},
            {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
             {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
             {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 20},
             {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 36}}};
}

// singleSampleRenderPass is not among the parameters; a caller that wants the twin pipeline sets
// it on the finished object.
VulkanPipelineConfig::VulkanPipelineConfig(
    std::shared_ptr<VulkanShader> vertexShader_, std::shared_ptr<VulkanShader> fragmentShader_,
    VulkanVertexInputDescription vertexInput_, std::shared_ptr<VulkanDescriptorSetLayout> descriptorSetLayout_,
    VkRenderPass renderPass_, uint32_t subpass_, VkPrimitiveTopology topology_, VkPolygonMode polygonMode_,
    VkCullModeFlags cullMode_, VkFrontFace frontFace_, float lineWidth_, VkSampleCountFlagBits sampleCount_,
    bool depthTestEnable_, bool depthWriteEnable_, VkCompareOp depthCompareOp_, bool depthBiasEnable_,
    bool blendEnable_, VkBlendFactor srcColorBlend_, VkBlendFactor dstColorBlend_, VkBlendFactor srcAlphaBlend_,
    VkBlendFactor dstAlphaBlend_, std::vector<VkDynamicState> dynamicStates_,
    std::vector<VkPushConstantRange> pushConstantRanges_)
    : vertexShader(std::move(vertexShader_)), fragmentShader(std::move(fragmentShader_)),
      vertexInput(std::move(vertexInput_)), descriptorSetLayout(std::move(descriptorSetLayout_)),
      renderPass(renderPass_), subpass(subpass_), topology(topology_), polygonMode(polygonMode_), cullMode(cullMode_),
      frontFace(frontFace_), lineWidth(lineWidth_), sampleCount(sampleCount_), depthTestEnable(depthTestEnable_),
      depthWriteEnable(depthWriteEnable_), depthCompareOp(depthCompareOp_), depthBiasEnable(depthBiasEnable_),
      blendEnable(blendEnable_), srcColorBlend(srcColorBlend_), dstColorBlend(dstColorBlend_),
      srcAlphaBlend(srcAlphaBlend_), dstAlphaBlend(dstAlphaBlend_), dynamicStates(std::move(dynamicStates_)),
      pushConstantRanges(std::move(pushConstantRanges_)) {}

// Both shaders and the descriptor set layout must be non-null, as they are dereferenced unchecked.
// Of the config only the set layout is kept; the state structs below are locals that need to last
// just until the create calls return.
VulkanPipeline::VulkanPipeline(std::shared_ptr<const VulkanDevice> device, const VulkanPipelineConfig& config)
    : device_(std::move(device)), setLayout_(config.descriptorSetLayout) {
    const VkDevice vkDevice = device_->device();
    // The stages come from the config's roles; the shaders' own declared stages are not consulted.
    VkPipelineShaderStageCreateInfo stages[2] = {config.vertexShader->stageCreateInfo(),
                                                 config.fragmentShader->stageCreateInfo()};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;

    std::vector<VkVertexInputBindingDescription> bindings;
    for (const auto& b : config.vertexInput.bindings) bindings.push_back({b.binding, b.stride, b.inputRate});
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (const auto& a : config.vertexInput.attributes) attributes.push_back({a.location, a.binding, a.format, a.offset});
    VkPipelineVertexInputStateCreateInfo vertexInput{};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.empty() ? nullptr : bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.empty() ? nullptr : attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = config.topology;
    inputAssembly.primitiveRestartEnable = VK_FALSE;

    // Only the counts are given, with no rectangles, so the config's dynamicStates must include
    // viewport and scissor, and both must be set on the command buffer before drawing.
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo rasterization{};
    rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rasterization.polygonMode = config.polygonMode;
    rasterization.cullMode = config.cullMode;
    rasterization.frontFace = config.frontFace;
    // The bias factors stay zero here, so enabling this shifts depth only if depth bias is also a
    // dynamic state and is set while recording.
    rasterization.depthBiasEnable = config.depthBiasEnable ? VK_TRUE : VK_FALSE;
    rasterization.lineWidth = config.lineWidth;

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // Has to agree with the sample count of the render pass's attachments; the twin below changes
    // it for its own pass.
    multisample.rasterizationSamples = config.sampleCount;

    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = config.depthTestEnable ? VK_TRUE : VK_FALSE;
    depth.depthWriteEnable = config.depthWriteEnable ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = config.depthCompareOp;

    // Colour and alpha each become source times its factor plus destination times its factor. With
    // source-alpha and one-minus-source-alpha factors, a source of 0.8 at alpha 0.25 over 0.4
    // gives 0.2 + 0.3 = 0.5.
    VkPipelineColorBlendAttachmentState blendAttachment{};
    blendAttachment.blendEnable = config.blendEnable ? VK_TRUE : VK_FALSE;
    blendAttachment.srcColorBlendFactor = config.srcColorBlend;
    blendAttachment.dstColorBlendFactor = config.dstColorBlend;
    blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
    blendAttachment.srcAlphaBlendFactor = config.srcAlphaBlend;
    blendAttachment.dstAlphaBlendFactor = config.dstAlphaBlend;
    blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
    blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                     VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    // The subpass must therefore have exactly one colour attachment.
    blend.attachmentCount = 1;
    blend.pAttachments = &blendAttachment;

    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<uint32_t>(config.dynamicStates.size());
    dynamic.pDynamicStates = config.dynamicStates.empty() ? nullptr : config.dynamicStates.data();

    const VkDescriptorSetLayout setLayout = setLayout_->layout();
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    // The single layout is set number 0, the same number bindDescriptorSet binds to.
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    layoutInfo.pushConstantRangeCount = static_cast<uint32_t>(config.pushConstantRanges.size());
    layoutInfo.pPushConstantRanges = config.pushConstantRanges.empty() ? nullptr : config.pushConstantRanges.data();
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkResult result = vkCreatePipelineLayout(vkDevice, &layoutInfo, nullptr, &layout);
    if (result != VK_SUCCESS || layout == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::PipelineCreationFailed{result});
    }

    // Holds addresses of the state structs above, not copies, which lets the twin reuse it after
    // small edits.
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &rasterization;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = config.renderPass;
    info.subpass = config.subpass;
    info.basePipelineHandle = VK_NULL_HANDLE;
    info.basePipelineIndex = -1;
    VkPipeline pipeline = VK_NULL_HANDLE;
    result = vkCreateGraphicsPipelines(vkDevice, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    if (result != VK_SUCCESS || pipeline == VK_NULL_HANDLE) {
        // The destructor does not run when a constructor throws, so each failure from here on
        // releases by hand what was already created.
        vkDestroyPipelineLayout(vkDevice, layout, nullptr);
        throw VulkanError(VulkanError::PipelineCreationFailed{result});
    }
    VkPipeline twin = VK_NULL_HANDLE;
    // The twin is built only for a multisampled config that names a single-sample pass. With a
    // sample count of 1 the main pipeline already fits, so none is needed.
    if (config.singleSampleRenderPass != VK_NULL_HANDLE && config.sampleCount != VK_SAMPLE_COUNT_1_BIT) {
        // Reaches the second create call through info.pMultisampleState. Apart from the render
        // pass, everything else is shared, so the subpass index must be valid in both passes.
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        info.renderPass = config.singleSampleRenderPass;
        result = vkCreateGraphicsPipelines(vkDevice, VK_NULL_HANDLE, 1, &info, nullptr, &twin);
        if (result != VK_SUCCESS || twin == VK_NULL_HANDLE) {
            vkDestroyPipeline(vkDevice, pipeline, nullptr);
            vkDestroyPipelineLayout(vkDevice, layout, nullptr);
            throw VulkanError(VulkanError::PipelineCreationFailed{result});
        }
    }
    // The members are set only after every creation has succeeded, so the object never holds a
    // partial set.
    layout_ = layout;
    pipeline_ = pipeline;
    singleSamplePipeline_ = twin;
}

// The GPU must have finished with every command buffer that uses these pipelines. The device and
// set layout are still held here, because members are released after this body.
VulkanPipeline::~VulkanPipeline() {
    if (singleSamplePipeline_ != VK_NULL_HANDLE)
        vkDestroyPipeline(device_->device(), singleSamplePipeline_, nullptr);
    vkDestroyPipeline(device_->device(), pipeline_, nullptr);
    vkDestroyPipelineLayout(device_->device(), layout_, nullptr);
}

// Asking for single-sample without a twin falls back to the main pipeline, which fits a
// single-sample pass only if the config's own sample count was 1.
void VulkanPipeline::bind(VkCommandBuffer commandBuffer, bool singleSample) const {
    const VkPipeline chosen =
        singleSample && singleSamplePipeline_ != VK_NULL_HANDLE ? singleSamplePipeline_ : pipeline_;
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, chosen);
}

// Binds one set at number 0 with no dynamic offsets; it must come from a layout compatible with
// the config's. As both pipelines use layout_, the binding stays valid when switching between
// them.
void VulkanPipeline::bindDescriptorSet(VkCommandBuffer commandBuffer, const VulkanDescriptorSet& descriptorSet) const {
    const VkDescriptorSet set = descriptorSet.set();
    vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1, &set, 0, nullptr);
}

}  // namespace zintrel
