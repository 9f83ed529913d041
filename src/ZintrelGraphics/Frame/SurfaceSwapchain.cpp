/*
 * Owns the window's Vulkan surface, the swapchain on it, the semaphore pairs for acquiring and
 * presenting, and the per-slot render targets. Construction and resize() both run
 * createSwapchain() first, because it settles the final size and image count that the targets and
 * semaphores are built from. For a frame, the caller takes an image with acquireNextImage(), has
 * its work signal renderFinishedSemaphore(), and hands that to present(). semaphoreIndex_ ties
 * these three calls together: it stays put from the acquisition until present() advances it.
 */
#include "ZintrelGraphics/Frame/SurfaceSwapchain.hpp"

#include <charconv>
#include <cmath>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"

namespace zintrel {

namespace {

constexpr std::string_view logCategory = "SurfaceSwapchain";

void info(std::string_view text) { PlatformLog::log(logCategory, LogLevel::info, text); }
void error(std::string_view text) { PlatformLog::log(logCategory, LogLevel::error, text); }

// Six decimals without an exponent: 1280.5 becomes "1280.500000".
std::string fixedText(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6).ptr;
    return std::string(buffer, end);
}

// A drawable dimension in whole pixels, truncated; zero for anything that is no size.
uint32_t pixels(double size) {
    // The range is checked first because converting an out-of-range double to uint32_t is
    // undefined. The limit is 2 to the power 32. So 1919.9 gives 1919, while 0.4, -3 and NaN give
    // 0, which the constructor rejects.
    if (!std::isfinite(size) || size < 0 || size >= 4294967296.0) return 0;
    return static_cast<uint32_t>(size);
}

std::string sizeText(uint32_t width, uint32_t height) { return decimalText(width) + "x" + decimalText(height); }

}  // namespace

uint32_t swapchainImageCount(const VkSurfaceCapabilitiesKHR& capabilities) {
    uint32_t count = capabilities.minImageCount + 1;
    // A maxImageCount of zero means no limit. With a minimum of 2, a maximum of 0 gives 3, a
    // maximum of 8 gives 3, and a maximum of 2 gives 2.
    if (capabilities.maxImageCount > 0 && capabilities.maxImageCount < count) count = capabilities.maxImageCount;
    return count;
}

SurfaceSwapchain::SurfaceSwapchain(std::shared_ptr<const VulkanInstance> instance,
                                   std::shared_ptr<const VulkanDevice> device, std::weak_ptr<PresentSurface> surface,
                                   int64_t framesInFlight, MSAAQuality msaa)
    : instance_(std::move(instance)), device_(std::move(device)), window_(std::move(surface)),
      framesInFlight_(framesInFlight), sampleCount_(sampleCountOf(msaa)) {
    // The destructor does not run for a constructor that throws, so the handler calls release()
    // itself. That works from any step because handles not yet made are null, and the Vulkan
    // destroy calls ignore null.
    try {
        const std::shared_ptr<PresentSurface> window = window_.lock();
        if (!window) {
            error("ERROR: Present surface is gone");
            throw VulkanError(VulkanError::Custom{"Present surface is gone"});
        }
        const auto [drawableWidth, drawableHeight] = window->drawableSize();
        width_ = pixels(drawableWidth);
        height_ = pixels(drawableHeight);
        info("Init: drawableSize = " + fixedText(drawableWidth) + "x" + fixedText(drawableHeight) +
             ", bounds = " + window->describe());
        if (width_ == 0 || height_ == 0) {
            error("ERROR: Invalid layer size: " + sizeText(width_, height_));
            throw VulkanError(VulkanError::Custom{"Invalid layer size: " + sizeText(width_, height_)});
        }

        info("createSurface: starting");
        const VkResult created = window->createSurface(instance_->instance(), &surface_);
        if (created != VK_SUCCESS || surface_ == VK_NULL_HANDLE) {
            // A failed call may have left something in the handle; null keeps release() from
            // destroying it.
            surface_ = VK_NULL_HANDLE;
            error("ERROR: surface creation failed with result: " + decimalText(created));
            throw VulkanError(VulkanError::SurfaceCreationFailed{created});
        }
        info("createSurface: success");
        // Starts as false, so a query that fails without writing an answer counts as unsupported.
        // The graphics queue is the one asked about because present() uses it.
        VkBool32 supported = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(device_->physicalDevice(), device_->graphicsQueueFamily(), surface_,
                                             &supported);
        if (supported != VK_TRUE) throw VulkanError(VulkanError::Custom{"Surface not supported by the graphics queue"});

        createSwapchain();
        // Must follow createSwapchain(), which may replace width_ and height_ with the surface's
        // own extent.
        targets_ = std::make_unique<FrameTargets>(device_, framesInFlight_, width_, height_, format(), depthFormat(),
                                                  sampleCount_);
        // Comes after createSwapchain() because one pair is made for each entry of
        // swapchainImages_.
        createSemaphores();
    } catch (...) {
        release();
        throw;
    }
    PlatformLog::console("[SurfaceSwapchain] Created " + decimalText(imageCount()) + " images at " +
                         sizeText(width_, height_) + ", MSAA: " + (msaaEnabled() ? "4x" : "off"));
}

SurfaceSwapchain::~SurfaceSwapchain() { release(); }

const FrameTargets& SurfaceSwapchain::frameTargets() const {
    // The targets are missing while a resize is under way and after one that threw. width(),
    // height(), framesInFlight() and the per-slot views pass through here, so they throw too until
    // a resize succeeds.
    if (!targets_) throw VulkanError(VulkanError::Custom{"Render targets not available"});
    return *targets_;
}

void SurfaceSwapchain::release() noexcept {
    // The GPU may still be using the targets, semaphores or images, so nothing is destroyed before
    // it is idle. The swapchain then goes before the surface, as Vulkan requires.
    device_->waitIdle();
    targets_.reset();
    destroySemaphores();
    vkDestroySwapchainKHR(device_->device(), swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
    // The images belong to the swapchain and went with it, so only the handles are dropped.
    swapchainImages_.clear();
    vkDestroySurfaceKHR(instance_->instance(), surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
}

void SurfaceSwapchain::createSwapchain() {
    info("createSwapchain: starting");
    if (surface_ == VK_NULL_HANDLE) {
        error("ERROR: Surface not created");
        throw VulkanError(VulkanError::Custom{"Surface not created"});
    }
    VkSurfaceCapabilitiesKHR capabilities{};
    const VkResult queried =
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->physicalDevice(), surface_, &capabilities);
    info("createSwapchain: vkGetPhysicalDeviceSurfaceCapabilitiesKHR result=" + decimalText(queried));
    info("createSwapchain: capabilities - minImageCount=" + decimalText(capabilities.minImageCount) +
         ", maxImageCount=" + decimalText(capabilities.maxImageCount) + ", currentExtent=" +
         sizeText(capabilities.currentExtent.width, capabilities.currentExtent.height) + ", minExtent=" +
         sizeText(capabilities.minImageExtent.width, capabilities.minImageExtent.height) + ", maxExtent=" +
         sizeText(capabilities.maxImageExtent.width, capabilities.maxImageExtent.height));
    // A surface whose size follows the swapchain reports 0xFFFFFFFF: the size asked for holds.
    if (capabilities.currentExtent.width != 0xFFFFFFFFU) {
        // For example, 800x600 asked for on a surface fixed at 1024x768 makes both members
        // 1024x768, and the render targets follow.
        width_ = capabilities.currentExtent.width;
        height_ = capabilities.currentExtent.height;
    }
    const uint32_t count = swapchainImageCount(capabilities);
    info("createSwapchain: using extent " + sizeText(width_, height_) + ", imageCount=" + decimalText(count));

    VkSwapchainCreateInfoKHR createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = surface_;
    createInfo.minImageCount = count;
    // The same format as format(), which the intermediate images are built with, so the render
    // thread can copy between them without conversion.
    createInfo.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
    createInfo.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    createInfo.imageExtent = {width_, height_};
    createInfo.imageArrayLayers = 1;
    // The render thread fills these images by a copy, or by a clear when it abandons a frame; both
    // need the transfer destination usage.
    createInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = capabilities.currentTransform;
    createInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // FIFO is the one present mode that every Vulkan surface must support, so no query is needed.
    createInfo.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    createInfo.clipped = VK_TRUE;
    // Null on first creation; during a resize it is the swapchain being replaced, which resize()
    // leaves in place for this.
    createInfo.oldSwapchain = swapchain_;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(device_->device(), &createInfo, nullptr, &swapchain);
    info("createSwapchain: vkCreateSwapchainKHR result=" + decimalText(result));
    // The old swapchain goes whatever the result: a later resize then starts without one.
    vkDestroySwapchainKHR(device_->device(), swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
    swapchainImages_.clear();
    if (result != VK_SUCCESS || swapchain == VK_NULL_HANDLE) {
        error("ERROR: vkCreateSwapchainKHR failed with result: " + decimalText(result));
        throw VulkanError(VulkanError::SwapchainCreationFailed{result});
    }
    swapchain_ = swapchain;
    // The count asked for was only a minimum, so the real one is queried first, then the handles
    // are fetched into a vector of that size.
    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device_->device(), swapchain_, &imageCount, nullptr);
    swapchainImages_.resize(imageCount);
    vkGetSwapchainImagesKHR(device_->device(), swapchain_, &imageCount, swapchainImages_.data());
    swapchainImages_.resize(imageCount);
    // Set only on success, so the copy size the render thread reads describes a swapchain that was
    // really made.
    extent_ = {width_, height_};
    PlatformLog::console("[SurfaceSwapchain] Created swapchain with " + decimalText(imageCount) + " images");
}

void SurfaceSwapchain::createSemaphores() {
    destroySemaphores();
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // The pairs are used in turn, not looked up by the acquired image index. Both vectors grow
    // together, so one index serves both.
    for (std::size_t i = 0; i < swapchainImages_.size(); ++i) {
        VkSemaphore available = VK_NULL_HANDLE, finished = VK_NULL_HANDLE;
        if (vkCreateSemaphore(device_->device(), &info, nullptr, &available) != VK_SUCCESS) {
            throw VulkanError(VulkanError::Custom{"Failed to create image available semaphore"});
        }
        if (vkCreateSemaphore(device_->device(), &info, nullptr, &finished) != VK_SUCCESS) {
            // This semaphore is in no vector yet, so destroySemaphores() would miss it; pairs
            // pushed earlier stay there for it.
            vkDestroySemaphore(device_->device(), available, nullptr);
            throw VulkanError(VulkanError::Custom{"Failed to create render finished semaphore"});
        }
        imageAvailableSemaphores_.push_back(available);
        renderFinishedSemaphores_.push_back(finished);
    }
    // An old index could lie past the end of a shorter list, such as 3 after going from four pairs
    // to two.
    semaphoreIndex_ = 0;
}

void SurfaceSwapchain::destroySemaphores() noexcept {
    for (VkSemaphore semaphore : imageAvailableSemaphores_) vkDestroySemaphore(device_->device(), semaphore, nullptr);
    for (VkSemaphore semaphore : renderFinishedSemaphores_) vkDestroySemaphore(device_->device(), semaphore, nullptr);
    imageAvailableSemaphores_.clear();
    renderFinishedSemaphores_.clear();
}

void SurfaceSwapchain::resize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return;
    // The targets and the old swapchain may still be in use by queued work.
    device_->waitIdle();
    width_ = width;
    height_ = height;
    // Done before createSwapchain() reads the surface's capabilities. If the window is gone, this
    // step is skipped and the rebuild goes on.
    if (const std::shared_ptr<PresentSurface> window = window_.lock()) window->setDrawableSize(width, height);
    // Dropped before the rebuild, so if createSwapchain() throws, frameTargets() reports them
    // missing instead of returning targets of the old size.
    targets_.reset();
    swapchainImages_.clear();
    createSwapchain();
    targets_ = std::make_unique<FrameTargets>(device_, framesInFlight_, width_, height_, format(), depthFormat(),
                                              sampleCount_);
    // One semaphore pair per image: a new image count needs new pairs, or the index would wrap at
    // the wrong count.
    if (imageAvailableSemaphores_.size() != swapchainImages_.size()) createSemaphores();
    PlatformLog::console("[SurfaceSwapchain] Resized to " + sizeText(width_, height_));
}

std::optional<std::pair<uint32_t, VkSemaphore>> SurfaceSwapchain::acquireNextImage(uint64_t timeout) {
    // A failed resize leaves the swapchain null, and frames are then refused here.
    if (swapchain_ == VK_NULL_HANDLE || imageAvailableSemaphores_.empty()) return std::nullopt;
    const VkSemaphore semaphore = imageAvailableSemaphores_[semaphoreIndex_];
    uint32_t index = 0;
    const VkResult result =
        vkAcquireNextImageKHR(device_->device(), swapchain_, timeout, semaphore, VK_NULL_HANDLE, &index);
    // A suboptimal result still delivers an image and signals the semaphore, so it has to be used
    // like a success.
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) return std::pair{index, semaphore};
    if (result != VK_ERROR_OUT_OF_DATE_KHR) {
        PlatformLog::console("[SurfaceSwapchain] Failed to acquire image: " + decimalText(result));
    }
    // The index has not moved, so the next attempt uses the same semaphore, which an acquisition
    // without an image leaves unsignalled.
    return std::nullopt;
}

bool SurfaceSwapchain::present(uint32_t imageIndex, VkSemaphore waitSemaphore) {
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = waitSemaphore == VK_NULL_HANDLE ? 0 : 1;
    info.pWaitSemaphores = &waitSemaphore;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain_;
    info.pImageIndices = &imageIndex;
    const VkResult result = vkQueuePresentKHR(device_->graphicsQueue(), &info);
    // Advances whatever the result, so with three pairs the index runs 0, 1, 2, 0. The list must
    // not be empty, which a preceding successful acquisition guarantees.
    semaphoreIndex_ = (semaphoreIndex_ + 1) % imageAvailableSemaphores_.size();
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) return true;
    if (result != VK_ERROR_OUT_OF_DATE_KHR) {
        PlatformLog::console("[SurfaceSwapchain] Present failed: " + decimalText(result));
    }
    return false;
}

}  // namespace zintrel
