// The instance and device on lavapipe, buffers, command pools, render passes and descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "VulkanTestSupport.hpp"
#include "ZintrelGraphics/Frame/RenderTargets.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Platform/ProcessArgs.hpp"
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDescriptors.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanRenderPass.hpp"

namespace zintrel {
namespace {

using test::sharedDevice;

// Runs the Vulkan wrappers against a real software device and checks their state, their error
// texts and the console lines they write. Tests about start-up build their own instance and device
// under a LogCapture, which has to exist before the objects whose lines it collects; the other
// tests mostly borrow the shared device. contains and position search the captured lines. Refused
// input is expected to throw VulkanError with an exact description and, where a test looks again
// afterwards, to leave the object as it was.
bool contains(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives lines.size() when the line is absent, so a caller has to compare the result with the size
// before trusting it as an index.
std::size_t position(const std::vector<std::string>& lines, std::string_view line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST(VulkanInstanceTest, HeadlessInstanceLinesAndLog) {
    const LogCapture capture;
    const auto instance = std::make_shared<VulkanInstance>();
    EXPECT_NE(instance->instance(), VK_NULL_HANDLE);
    EXPECT_FALSE(instance->validationEnabled());
    EXPECT_FALSE(instance->presentationEnabled());
    EXPECT_EQ(instance->enabledExtensions(), (std::vector<std::string>{"VK_KHR_get_physical_device_properties2"}));
    const std::vector<std::string> lines = capture.consoleLines();
    // Must stop the test on a wrong count, because the checks below index into the list.
    ASSERT_EQ(lines.size(), 5U);
    EXPECT_EQ(lines[0], "[VulkanInstance] Initializing Vulkan instance...");
    EXPECT_EQ(lines[2], "[VulkanInstance] Validation layers: disabled");
    EXPECT_EQ(lines[3], "[VulkanInstance] Checking extension support...");
    EXPECT_EQ(lines[4], "[VulkanInstance] Extension support check passed");
    // Console output and the log are separate channels: the progress lines go to the console, and
    // the log receives only this one entry.
    EXPECT_EQ(capture.logLines(),
              (std::vector<std::string>{"[app.zintrel.Zintrel/VulkanInstance] info: vkCreateInstance succeeded"}));
}

TEST(VulkanInstanceTest, PresentingInstanceTakesThePlatformSurface) {
    const LogCapture quiet;
    const auto offered = offeredInstanceExtensions();
    // Asserted first because an extension that is not offered makes the constructor throw.
    ASSERT_TRUE(offered.contains("VK_KHR_xcb_surface"));
    const VulkanInstance instance({"VK_KHR_xcb_surface"});
    EXPECT_TRUE(instance.presentationEnabled());
    // Only the xcb extension was requested. VK_KHR_xcb_surface depends on VK_KHR_surface, so the
    // instance adds the general one itself and puts it in front.
    EXPECT_EQ(instance.enabledExtensions().front(), "VK_KHR_surface");
    // lavapipe is no layered implementation: nothing to enable beyond what was asked.
    EXPECT_FALSE(offered.contains("VK_EXT_metal_surface"));
}

TEST(VulkanInstanceTest, AnUnofferedSurfaceIsRefusedBeforeAnInstanceExists) {
    const LogCapture capture;
    try {
        const VulkanInstance instance({"VK_EXT_metal_surface"});
        // Reached only when the constructor did not throw.
        FAIL() << "created";
    } catch (const VulkanError& error) {
        EXPECT_EQ(error.description(), "Vulkan extension not supported: VK_EXT_metal_surface");
    }
    // Creating an instance logs a success entry, so an empty log shows that the refusal came
    // before that point.
    EXPECT_TRUE(capture.logLines().empty());
}

TEST(VulkanDeviceTest, LavapipeRunsInSingleQueueMode) {
    const LogCapture capture;
    const auto instance = std::make_shared<VulkanInstance>();
    const auto device = std::make_shared<VulkanDevice>(instance);
    // One family with one queue leaves nothing to set aside for transfers, hence no transfer queue
    // and no dedicated family.
    EXPECT_TRUE(device->singleQueueMode());
    EXPECT_FALSE(device->transferQueue());
    EXPECT_FALSE(device->hasDedicatedTransferFamily());
    EXPECT_EQ(device->graphicsQueueFamily(), 0U);
    EXPECT_NE(device->graphicsQueue(), VK_NULL_HANDLE);
    // This instance does not present, so the device has no need of the swapchain extension.
    EXPECT_TRUE(device->enabledExtensions().empty());
    EXPECT_NE(device->name().find("llvmpipe"), std::string::npos);

    const std::vector<std::string> lines = capture.consoleLines();
    // The instance writes five lines of its own, 0 to 4, so the device's output starts at index 5.
    EXPECT_EQ(lines[5], "[VulkanDevice] Starting device enumeration (Linux)...");
    EXPECT_EQ(lines[6], "[VulkanDevice] Found 1 physical device(s)");
    const std::size_t transfer = position(lines, "[VulkanDevice]   Using graphics family for transfers (needs 2+ queues)");
    const std::size_t single =
        position(lines, "[VulkanDevice] Single-queue mode - transfers will route through render thread");
    // The family choice has to be reported before the queue plan built on it. A missing choice
    // line would get the position lines.size() and fail here; a missing plan line is caught by the
    // next check.
    EXPECT_LT(transfer, single);
    ASSERT_LT(single, lines.size());
    EXPECT_TRUE(contains(lines, "[VulkanDevice]   Graphics family: 0, Transfer family: 0"));
    EXPECT_TRUE(contains(lines, "[VulkanDevice] Selected device"));
    EXPECT_EQ(lines.back(), "[VulkanDevice] Single-queue mode - transfers will route through render thread");
}

TEST(VulkanDeviceTest, ForcingSingleQueueOnADeviceWithoutTransferQueueSaysNothing) {
    const LogCapture capture;
    // The arguments are process-wide state. They are set before the device is built and reset
    // straight after, so that later tests do not run with the flag.
    ProcessArgs::set({"zintrel", "--force-single-queue"});
    const auto device = std::make_shared<VulkanDevice>(std::make_shared<VulkanInstance>());
    ProcessArgs::reset();
    EXPECT_TRUE(device->singleQueueMode());
    // The device has no transfer queue to give up, so the flag changes nothing and no message is
    // due.
    EXPECT_FALSE(contains(capture.consoleLines(),
                          "[VulkanDevice] Forcing single-queue mode via --force-single-queue CLI flag"));
}

TEST(VulkanDeviceTest, ConsoleNumbersIgnoreTheLocale) {
    // A locale with digit grouping must not turn "Found 1" or family numbers into other text.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because the pointer from setlocale may refer to storage that a later setlocale call
    // overwrites.
    const std::string saved = previous != nullptr ? previous : "C";
    // Stops at the first locale the machine has installed. When none of them is, the current
    // locale simply stays in force.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
    const LogCapture capture;
    const auto device = std::make_shared<VulkanDevice>(std::make_shared<VulkanInstance>());
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(contains(capture.consoleLines(), "[VulkanDevice] Found 1 physical device(s)"));
    EXPECT_EQ(VulkanError(VulkanError::PipelineCreationFailed{VK_ERROR_INVALID_SHADER_NV}).description(),
              "Vulkan pipeline creation failed (VkResult: -1000012000)");
}

TEST(VulkanDeviceTest, ObjectsKeepTheirDeviceAndInstanceAlive) {
    // The owner may drop the instance and device first: every object made on the device holds it,
    // and the device holds the instance, so the Vulkan objects still go in the order Vulkan demands
    // (the validation run reports any object left when a device or instance is destroyed).
    const LogCapture quiet;
    auto instance = std::make_shared<VulkanInstance>();
    auto device = std::make_shared<VulkanDevice>(instance);
    auto buffer = std::make_shared<VulkanBuffer>(device, 64, VulkanBufferUsage::uniform,
                                                 VulkanMemoryLocation::hostCoherent);
    auto pool = std::make_shared<VulkanCommandPool>(device);
    // A weak pointer observes the device without adding an owner, so expired() turns true exactly
    // when the last real holder lets go.
    const std::weak_ptr<const VulkanDevice> weakDevice = device;
    instance.reset();
    device.reset();
    ASSERT_FALSE(weakDevice.expired());
    // Both objects are used after their creator's references are gone, which works only because
    // each holds the device itself.
    buffer->write(uint32_t{7});
    pool->allocateCommandBuffer();
    buffer.reset();
    // The buffer is gone but the pool still holds the device. Resetting the pool drops the last
    // reference and takes the device with it.
    EXPECT_FALSE(weakDevice.expired());
    pool.reset();
    EXPECT_TRUE(weakDevice.expired());
}

// Vulkan guarantees a type that is both host visible and coherent, so the full filter finds one. A
// filter of 0 admits no type even when no property is asked for. The last request cannot be met on
// a conforming device, since protected memory may not be host visible.
TEST(VulkanDeviceTest, FindMemoryTypeOnTheDevice) {
    const auto device = sharedDevice();
    EXPECT_TRUE(device->findMemoryType(~0U, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT));
    EXPECT_FALSE(device->findMemoryType(0, 0));
    EXPECT_FALSE(device->findMemoryType(~0U, VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT));
}

// The expected values are written as raw bits to pin what reaches Vulkan. Vertex 0x82 is the
// vertex bit 0x80 plus transfer destination 0x2; index and storage carry the same 0x2, so they can
// be filled by a copy, while uniform does not. Staging is a transfer source only. Coherent memory,
// 0x6, is host visible 0x2 plus coherent 0x4.
TEST(VulkanBufferTest, UsageAndLocationFlags) {
    EXPECT_EQ(vulkanUsageFlags(VulkanBufferUsage::vertex), 0x82U);
    EXPECT_EQ(vulkanUsageFlags(VulkanBufferUsage::index), 0x42U);
    EXPECT_EQ(vulkanUsageFlags(VulkanBufferUsage::uniform), 0x10U);
    EXPECT_EQ(vulkanUsageFlags(VulkanBufferUsage::storage), 0x22U);
    EXPECT_EQ(vulkanUsageFlags(VulkanBufferUsage::staging), 0x1U);
    EXPECT_EQ(vulkanMemoryFlags(VulkanMemoryLocation::deviceLocal), 0x1U);
    EXPECT_EQ(vulkanMemoryFlags(VulkanMemoryLocation::hostVisible), 0x2U);
    EXPECT_EQ(vulkanMemoryFlags(VulkanMemoryLocation::hostCoherent), 0x6U);
}

TEST(VulkanBufferTest, MappingIsKeptUntilUnmapped) {
    VulkanBuffer buffer(sharedDevice(), 256, VulkanBufferUsage::uniform, VulkanMemoryLocation::hostCoherent);
    EXPECT_EQ(buffer.mappedPointer(), nullptr);
    void* first = buffer.map();
    // Vulkan forbids mapping memory that is already mapped, so a second call has to hand back the
    // pointer it kept.
    EXPECT_EQ(buffer.map(), first);
    buffer.unmap();
    EXPECT_EQ(buffer.mappedPointer(), nullptr);
    // Unmapping twice must be harmless, because Vulkan allows the call only on mapped memory.
    buffer.unmap();
    EXPECT_NE(buffer.map(), nullptr);
    // The descriptor covers the whole buffer, from offset 0 to its full size.
    const VkDescriptorBufferInfo info = buffer.descriptorInfo();
    EXPECT_EQ(info.buffer, buffer.buffer());
    EXPECT_EQ(info.offset, 0U);
    EXPECT_EQ(info.range, 256U);
}

TEST(VulkanBufferTest, WritesLandAtTheStartAndOversizedOnesAreRefused) {
    for (const VulkanMemoryLocation location : {VulkanMemoryLocation::hostVisible, VulkanMemoryLocation::hostCoherent}) {
        VulkanBuffer buffer(sharedDevice(), 16, VulkanBufferUsage::storage, location);
        buffer.write(std::vector<uint32_t>{1, 2, 3, 4});
        // A shorter write replaces only the first four bytes, so 2, 3 and 4 from the earlier write
        // remain.
        buffer.write(uint32_t{9});
        std::vector<uint32_t> read(4);
        // No map() call is needed here: write() maps the buffer and leaves it mapped.
        std::memcpy(read.data(), buffer.mappedPointer(), 16);
        EXPECT_EQ(read, (std::vector<uint32_t>{9, 2, 3, 4}));
        try {
            // Five values of 4 bytes make 20, more than the 16 available. The size is checked
            // before any byte is copied, as the unchanged contents below confirm.
            buffer.write(std::vector<uint32_t>(5, 7));
            FAIL() << "a write past the end was accepted";
        } catch (const VulkanError& error) {
            EXPECT_EQ(error.description(), "Write of 20 bytes exceeds the buffer size of 16 bytes");
        }
        std::memcpy(read.data(), buffer.mappedPointer(), 16);
        EXPECT_EQ(read, (std::vector<uint32_t>{9, 2, 3, 4}));
    }
}

TEST(VulkanBufferTest, EmptyAndNegativeSizesAreRefused) {
    for (const int64_t size : {int64_t{0}, int64_t{-1}}) {
        try {
            VulkanBuffer buffer(sharedDevice(), size, VulkanBufferUsage::vertex, VulkanMemoryLocation::hostCoherent);
            FAIL() << size;
        } catch (const VulkanError& error) {
            // Result 0 is VK_SUCCESS: the size itself is refused, with no failing Vulkan call
            // behind the message.
            EXPECT_EQ(error.description(), "Vulkan buffer creation failed (VkResult: 0)");
        }
    }
}

TEST(VulkanBufferTest, FactoriesSizeExactlyForTheirInput) {
    // Three floats take 12 bytes with no padding, so a factory that rounded sizes up to 16 would
    // show at once.
    struct Twelve {
        float x, y, z;
    };
    const auto device = sharedDevice();
    const auto uniform = VulkanBuffer::createUniformBuffer(device, Twelve{1, 2, 3});
    EXPECT_EQ(uniform->size(), 12U);
    EXPECT_EQ(uniform->usage(), VulkanBufferUsage::uniform);
    EXPECT_EQ(uniform->memoryLocation(), VulkanMemoryLocation::hostCoherent);
    const auto vertices = VulkanBuffer::createVertexBuffer(device, std::vector<Twelve>(3));
    // Three elements of 12 bytes give 36; below, five doubles give 40 and six indices 24.
    EXPECT_EQ(vertices->size(), 36U);
    EXPECT_EQ(VulkanBuffer::createStorageBuffer(device, std::vector<double>(5))->size(), 40U);
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3};
    const auto a = VulkanBuffer::createIndexBuffer(device, indices);
    const auto b = VulkanBuffer::createIndexBuffer32(device, indices);
    EXPECT_EQ(a->size(), 24U);
    EXPECT_EQ(b->size(), a->size());
    EXPECT_EQ(b->usage(), VulkanBufferUsage::index);
    // Both index factories must store the same bytes. The pointers are usable directly because the
    // factories leave their buffers mapped.
    EXPECT_EQ(std::memcmp(a->mappedPointer(), b->mappedPointer(), 24), 0);
    // No indices would mean a buffer of size 0, which is refused.
    EXPECT_THROW(VulkanBuffer::createIndexBuffer(device, {}), VulkanError);
}

TEST(VulkanCommandPoolTest, AllocatesDistinctBuffersInOrder) {
    VulkanCommandPool pool(sharedDevice());
    const std::vector<VkCommandBuffer> two = pool.allocateCommandBuffers(2);
    ASSERT_EQ(two.size(), 2U);
    EXPECT_NE(two[0], two[1]);
    EXPECT_NE(pool.allocateCommandBuffer(), VK_NULL_HANDLE);
    // Vulkan does not accept an allocation of zero command buffers, so the pool has to answer with
    // an empty list itself.
    EXPECT_TRUE(pool.allocateCommandBuffers(0).empty());
    VulkanCommandPool onFamily(sharedDevice(), sharedDevice()->graphicsQueueFamily());
    EXPECT_NE(onFamily.commandPool(), VK_NULL_HANDLE);
}

TEST(VulkanCommandPoolTest, SubmitRunsARecordedBuffer) {
    const auto device = sharedDevice();
    VulkanCommandPool pool(device);
    const VulkanCommandRecorder recorder{pool.allocateCommandBuffer()};
    recorder.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    recorder.end();
    // An empty recording is enough to prove the path from pool to queue. The wait matters: a
    // command buffer may not be reset while the queue is still executing it.
    test::submitAndWait(*device, recorder.commandBuffer);
    // Resetting a single buffer is legal only if its pool was created to allow it.
    recorder.reset();
}

// The render passes and the images below share these formats; an attachment whose format differs
// from its pass would not be compatible.
constexpr VkFormat colorFormat = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;

// The caller has to keep the returned image for as long as it uses the view taken from it.
std::unique_ptr<RenderTargetImage> colorImage(VkSampleCountFlagBits samples) {
    return std::make_unique<RenderTargetImage>(sharedDevice(), 8, 8, colorFormat, samples,
                                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
}

// Usage and aspect must both name depth here. The sample count has to match the colour image
// rendered alongside it.
std::unique_ptr<RenderTargetImage> depthImage(VkSampleCountFlagBits samples) {
    return std::make_unique<RenderTargetImage>(sharedDevice(), 8, 8, depthFormat, samples,
                                               VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
}

TEST(VulkanRenderPassTest, SampleCountPicksTheShape) {
    const VulkanRenderPass single(sharedDevice(), colorFormat, depthFormat, VK_SAMPLE_COUNT_1_BIT);
    EXPECT_FALSE(single.msaaEnabled());
    // A new pass has no framebuffers; they come from a separate createFramebuffers call, once
    // image views exist.
    EXPECT_EQ(single.framebufferCount(), 0U);
    const VulkanRenderPass msaa(sharedDevice(), colorFormat, depthFormat, VK_SAMPLE_COUNT_4_BIT);
    EXPECT_TRUE(msaa.msaaEnabled());
    EXPECT_EQ(msaa.sampleCount(), VK_SAMPLE_COUNT_4_BIT);
}

TEST(VulkanRenderPassTest, FramebuffersPerSlotAndMismatchedLists) {
    VulkanRenderPass pass(sharedDevice(), colorFormat, depthFormat, VK_SAMPLE_COUNT_1_BIT);
    const auto c0 = colorImage(VK_SAMPLE_COUNT_1_BIT), c1 = colorImage(VK_SAMPLE_COUNT_1_BIT);
    const auto d0 = depthImage(VK_SAMPLE_COUNT_1_BIT), d1 = depthImage(VK_SAMPLE_COUNT_1_BIT);
    const std::vector<VkImageView> colors = {c0->view(), c1->view()};
    const std::vector<VkImageView> depths = {d0->view(), d1->view()};
    pass.createFramebuffers(colors, depths, 8, 8);
    ASSERT_EQ(pass.framebufferCount(), 2U);
    EXPECT_NE(pass.framebuffer(0), pass.framebuffer(1));
    try {
        // Two colour views against one depth view. The lengths are compared before anything is
        // torn down, so the two framebuffers from the earlier call survive.
        pass.createFramebuffers(colors, std::span(depths).first(1), 8, 8);
        FAIL() << "unequal lists accepted";
    } catch (const VulkanError& error) {
        EXPECT_EQ(error.description(), "Image view count must match depth view count");
    }
    EXPECT_EQ(pass.framebufferCount(), 2U);
    // Empty lists have equal length and are valid: the old framebuffers are replaced by none.
    pass.createFramebuffers(std::vector<VkImageView>{}, std::vector<VkImageView>{}, 8, 8);
    EXPECT_EQ(pass.framebufferCount(), 0U);
}

TEST(VulkanRenderPassTest, MultisampledFramebuffers) {
    VulkanRenderPass pass(sharedDevice(), colorFormat, depthFormat, VK_SAMPLE_COUNT_4_BIT);
    const auto msaa = colorImage(VK_SAMPLE_COUNT_4_BIT);
    // The multisampled image is resolved into this one, which therefore has a single sample, while
    // depth keeps the four samples of the colour image.
    const auto resolve = colorImage(VK_SAMPLE_COUNT_1_BIT);
    const auto depth = depthImage(VK_SAMPLE_COUNT_4_BIT);
    const std::vector<VkImageView> m = {msaa->view()}, r = {resolve->view()}, d = {depth->view()};
    try {
        pass.createFramebuffers(m, r, std::vector<VkImageView>{}, 8, 8);
        FAIL() << "unequal lists accepted";
    } catch (const VulkanError& error) {
        EXPECT_EQ(error.description(), "MSAA, resolve, and depth view counts must match");
    }
    pass.createFramebuffers(m, r, d, 8, 8);
    EXPECT_EQ(pass.framebufferCount(), 1U);
}

TEST(VulkanRenderPassDeathTest, TheWrongFramebufferVariantStopsTheProgram) {
    // The threadsafe style starts the test program afresh for the child process instead of only
    // forking it, which matters once the driver has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Empty lists agree in length, so the count check cannot be what stops the program; only the
    // wrong variant can.
    const std::vector<VkImageView> none;
    // Picking the wrong variant is a programming error, so it ends the process instead of throwing
    // VulkanError as unequal lists do. The expected text is a regular expression, hence the
    // escaped parentheses.
    EXPECT_DEATH(
        {
            VulkanRenderPass pass(sharedDevice(), colorFormat, depthFormat, VK_SAMPLE_COUNT_4_BIT);
            pass.createFramebuffers(none, none, 8, 8);
        },
        "Use createFramebuffers\\(msaaViews:resolveViews:...\\) for MSAA render pass");
    EXPECT_DEATH(
        {
            VulkanRenderPass pass(sharedDevice(), colorFormat, depthFormat, VK_SAMPLE_COUNT_1_BIT);
            pass.createFramebuffers(none, none, none, 8, 8);
        },
        "Use createFramebuffers\\(imageViews:...\\) for non-MSAA render pass");
}

TEST(VulkanDescriptorTest, BindingPresets) {
    using B = VulkanDescriptorBinding;
    // The fields are binding number, type, descriptor count and shader stages. Stage 0x1 is vertex
    // and 0x10 fragment, so 0x11 is both. Storage buffers default to the vertex stage and take
    // other stages as a second argument.
    EXPECT_EQ(B::uniformBuffer(3), (B{3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, 0x11}));
    EXPECT_EQ(B::storageBuffer(2), (B{2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 0x1}));
    EXPECT_EQ(B::storageBuffer(2, 0x11), (B{2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 0x11}));
    EXPECT_EQ(B::imageSampler(1), (B{1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, 0x10}));
}

TEST(VulkanDescriptorTest, LayoutPresets) {
    using L = VulkanDescriptorSetLayout;
    const auto device = sharedDevice();
    // Besides collecting the types, this checks that binding numbers run from 0 without gaps, so a
    // position in the expected lists is also the binding number used in shaders.
    const auto types = [](const std::shared_ptr<L>& layout) {
        std::vector<VkDescriptorType> result;
        for (std::size_t i = 0; i < layout->bindings().size(); ++i) {
            EXPECT_EQ(layout->bindings()[i].binding, i);
            result.push_back(layout->bindings()[i].descriptorType);
        }
        return result;
    };
    constexpr auto U = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    constexpr auto S = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    constexpr auto I = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    EXPECT_EQ(types(L::lineLayout(device)), (std::vector{U, U, S}));
    EXPECT_EQ(types(L::circleLayout(device)), (std::vector{U, U, S}));
    EXPECT_EQ(types(L::polygonLayout(device)), (std::vector{U, S}));
    EXPECT_EQ(types(L::cameraOnlyLayout(device)), (std::vector{U}));
    EXPECT_EQ(types(L::meshPBRLayout(device)), (std::vector{U, I, I, I}));
    EXPECT_EQ(types(L::textLayout(device)), (std::vector{U, I}));
    // A layout with no bindings is valid in Vulkan and still yields a real handle.
    const L empty(device, {});
    EXPECT_NE(empty.layout(), VK_NULL_HANDLE);
}

TEST(VulkanDescriptorTest, PoolResetAndBufferUpdates) {
    const auto device = sharedDevice();
    const auto layout = VulkanDescriptorSetLayout::polygonLayout(device);
    // Room for exactly two sets of the polygon layout, each taking one uniform and one storage
    // buffer.
    const auto pool = std::make_shared<VulkanDescriptorPool>(
        device, 2, std::vector{std::pair{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2U}, std::pair{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2U}});
    auto first = std::make_unique<VulkanDescriptorSet>(pool, layout);
    auto second = std::make_unique<VulkanDescriptorSet>(pool, layout);
    const VulkanBuffer uniform(device, 1024, VulkanBufferUsage::uniform, VulkanMemoryLocation::hostCoherent);
    const VulkanBuffer storage(device, 64, VulkanBufferUsage::storage, VulkanMemoryLocation::hostCoherent);
    // The binding numbers follow the polygon layout: uniform at 0, storage at 1.
    first->updateUniformBuffer(0, uniform);
    first->updateStorageBuffer(1, storage);
    EXPECT_EQ(uniform.descriptorInfo().range, 1024U);

    // Resetting returns all sets to the pool at once, so the handles inside first and second are
    // already stale when those objects are destroyed. Their destruction must cope with that.
    pool->reset();
    first.reset();
    second.reset();
    // The pool was sized for two sets, so this pair has to fit into the room that was given back.
    const VulkanDescriptorSet again1(pool, layout);
    const VulkanDescriptorSet again2(pool, layout);
    EXPECT_EQ(again1.pool(), pool);
    EXPECT_EQ(again1.layout(), layout);
}

}  // namespace
}  // namespace zintrel
