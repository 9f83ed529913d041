/*
 * Builds a one-subpass Vulkan render pass and owns the framebuffers made for it. The sample count
 * given to the constructor fixes the attachment order, and each createFramebuffers overload must
 * list its views in that same order: colour, depth for one sample, or colour, resolve, depth for
 * more. Both overloads check their input and then hand the grouped views to buildFramebuffers,
 * which replaces the whole set. Misuse by the caller ends the process through fatal, while unequal
 * view counts and Vulkan failures throw VulkanError.
 */
#include "ZintrelGraphics/Vulkan/VulkanRenderPass.hpp"

#include <cstdio>
#include <cstdlib>

#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// Flushes before aborting because abort need not write out buffered streams. It does not unwind
// the stack, so no destructors run and callers cannot recover.
[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "Fatal error: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

// Starting from UNDEFINED lets the driver discard the image's old contents, which fits the CLEAR
// and DONT_CARE load operations passed below. A load operation of LOAD would have no defined
// pixels to read. The stencil part, if the format has one, is neither loaded nor kept.
VkAttachmentDescription attachment(VkFormat format, VkSampleCountFlagBits samples, VkAttachmentLoadOp load,
                                   VkAttachmentStoreOp store, VkImageLayout finalLayout) {
    VkAttachmentDescription description{};
    description.format = format;
    description.samples = samples;
    description.loadOp = load;
    description.storeOp = store;
    description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    description.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    description.finalLayout = finalLayout;
    return description;
}

}  // namespace

VulkanRenderPass::VulkanRenderPass(std::shared_ptr<const VulkanDevice> device, VkFormat format, VkFormat depthFormat,
                                   VkSampleCountFlagBits sampleCount)
    : device_(std::move(device)), sampleCount_(sampleCount) {
    constexpr VkImageLayout colorLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    constexpr VkImageLayout depthLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    std::vector<VkAttachmentDescription> attachments;
    // The numbers in these references are positions in the attachments vector, so they must change
    // together with the order of the push_back calls. Depth at 1 fits the single-sample case.
    VkAttachmentReference colorReference{0, colorLayout};
    VkAttachmentReference resolveReference{1, colorLayout};
    VkAttachmentReference depthReference{1, depthLayout};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colorReference;
    subpass.pDepthStencilAttachment = &depthReference;
    if (sampleCount == VK_SAMPLE_COUNT_1_BIT) {
        attachments.push_back(attachment(format, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                         VK_ATTACHMENT_STORE_OP_STORE, colorLayout));
        attachments.push_back(attachment(depthFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                         VK_ATTACHMENT_STORE_OP_DONT_CARE, depthLayout));
    } else {
        // The individual samples are needed only until the resolve at the end of the subpass, so
        // they are not stored.
        attachments.push_back(attachment(format, sampleCount, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                         VK_ATTACHMENT_STORE_OP_DONT_CARE, colorLayout));
        // The resolve overwrites this image across the render area, so clearing or loading it
        // first would be wasted work. It is the colour result that outlives the pass.
        attachments.push_back(attachment(format, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                         VK_ATTACHMENT_STORE_OP_STORE, colorLayout));
        attachments.push_back(attachment(depthFormat, sampleCount, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                         VK_ATTACHMENT_STORE_OP_DONT_CARE, depthLayout));
        // With the resolve image at 1, depth moves to 2: the order is 0 colour, 1 resolve, 2
        // depth.
        depthReference.attachment = 2;
        subpass.pResolveAttachments = &resolveReference;
    }

    // Orders this pass after earlier work on the queue: its colour and depth writes, and the
    // layout changes out of UNDEFINED, wait for the colour output and early fragment test stages
    // of earlier commands.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    dependency.dstStageMask = dependency.srcStageMask;
    dependency.srcAccessMask = 0;
    dependency.dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = static_cast<uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    const VkResult result = vkCreateRenderPass(device_->device(), &info, nullptr, &renderPass);
    if (result != VK_SUCCESS || renderPass == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::RenderPassCreationFailed{result});
    }
    // Set only after success. A throw above leaves the constructor unfinished, so the destructor
    // does not run and there is no handle to release.
    renderPass_ = renderPass;
}

// device_ is a member and is released only after this body, so the VkDevice handle is still there
// for both destroy steps.
VulkanRenderPass::~VulkanRenderPass() {
    destroyFramebuffers();
    vkDestroyRenderPass(device_->device(), renderPass_, nullptr);
}

// Vulkan requires that no submitted commands still use a framebuffer when it is destroyed, so
// callers must wait for the GPU first. Clearing the list keeps a second call from destroying the
// same handles twice.
void VulkanRenderPass::destroyFramebuffers() noexcept {
    for (VkFramebuffer framebuffer : framebuffers_) vkDestroyFramebuffer(device_->device(), framebuffer, nullptr);
    framebuffers_.clear();
}

// The old framebuffers go first, so none remain if a creation below fails. An empty list simply
// leaves the count at zero.
void VulkanRenderPass::buildFramebuffers(std::span<const std::vector<VkImageView>> attachments, uint32_t width,
                                         uint32_t height) {
    destroyFramebuffers();
    std::vector<VkFramebuffer> made;
    for (const std::vector<VkImageView>& views : attachments) {
        VkFramebufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        info.renderPass = renderPass_;
        info.attachmentCount = static_cast<uint32_t>(views.size());
        info.pAttachments = views.data();
        info.width = width;
        info.height = height;
        info.layers = 1;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        const VkResult result = vkCreateFramebuffer(device_->device(), &info, nullptr, &framebuffer);
        if (result != VK_SUCCESS || framebuffer == VK_NULL_HANDLE) {
            // New handles stay in the local list until all succeed. If the third of three fails,
            // the first two are destroyed here and framebuffers_ stays empty.
            for (VkFramebuffer done : made) vkDestroyFramebuffer(device_->device(), done, nullptr);
            throw VulkanError(
                VulkanError::FramebufferCreationFailed{result});
        }
        made.push_back(framebuffer);
    }
    framebuffers_ = std::move(made);
}

void VulkanRenderPass::createFramebuffers(std::span<const VkImageView> imageViews,
                                          std::span<const VkImageView> depthViews, uint32_t width, uint32_t height) {
    if (msaaEnabled()) fatal("Use createFramebuffers(msaaViews:resolveViews:...) for MSAA render pass");
    if (imageViews.size() != depthViews.size()) {
        throw VulkanError(VulkanError::Custom{"Image view count must match depth view count"});
    }
    std::vector<std::vector<VkImageView>> attachments;
    // Colour at 0 and depth at 1, as in the constructor's single-sample branch.
    for (std::size_t i = 0; i < imageViews.size(); ++i) attachments.push_back({imageViews[i], depthViews[i]});
    buildFramebuffers(attachments, width, height);
}

void VulkanRenderPass::createFramebuffers(std::span<const VkImageView> msaaViews,
                                          std::span<const VkImageView> resolveViews,
                                          std::span<const VkImageView> depthViews, uint32_t width, uint32_t height) {
    if (!msaaEnabled()) fatal("Use createFramebuffers(imageViews:...) for non-MSAA render pass");
    if (msaaViews.size() != resolveViews.size() || msaaViews.size() != depthViews.size()) {
        throw VulkanError(VulkanError::Custom{"MSAA, resolve, and depth view counts must match"});
    }
    std::vector<std::vector<VkImageView>> attachments;
    for (std::size_t i = 0; i < msaaViews.size(); ++i) {
        // Entry i combines the i-th view of each list, so three views per list give three
        // framebuffers of three attachments each.
        attachments.push_back({msaaViews[i], resolveViews[i], depthViews[i]});
    }
    buildFramebuffers(attachments, width, height);
}

// The pass keeps ownership of the returned handle, which becomes invalid at the next
// createFramebuffers call that gets past its checks.
VkFramebuffer VulkanRenderPass::framebuffer(std::size_t index) const {
    if (index >= framebuffers_.size()) fatal("Framebuffer index out of range");
    return framebuffers_[index];
}

}  // namespace zintrel
