// Queue-family choice, device ranking, device extensions, queue plans and memory types, over
// made-up property tables.
#include <gtest/gtest.h>

#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"

namespace zintrel {
namespace {

// Feeds hand-built tables to the functions that decide how a Vulkan device is set up, and compares
// the decisions with the expected values and, for most of them, the exact console text.
// chooseQueueFamilies picks the families, planQueues turns such a choice into queue requests,
// checkDeviceExtensions settles the extensions, and selectPhysicalDevice ranks whole candidates.
// findMemoryType stands apart and works on a memory table. Results come back as plain values that
// carry their own console lines, so the tests need no instance and no log capture, and share no
// state.
constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT;
constexpr VkQueueFlags C = VK_QUEUE_COMPUTE_BIT;
constexpr VkQueueFlags T = VK_QUEUE_TRANSFER_BIT;

// Value initialisation zeroes the fields not set here, so a case differs from another only in its
// flags and queue count.
VkQueueFamilyProperties family(VkQueueFlags flags, uint32_t count) {
    VkQueueFamilyProperties properties{};
    properties.queueFlags = flags;
    properties.queueCount = count;
    return properties;
}

// The graphics family is the one with the most queues, the lower index winning a tie. For
// transfers, a family with the transfer bit but no graphics bit comes first, then another graphics
// family that has the transfer bit, and last the graphics family itself.
TEST(QueueFamilyChoiceTest, FamilyLayouts) {
    // The three numbers are the graphics family, the transfer family and the queue count of the
    // graphics family. In "dedicated before separate", family 0 wins graphics with 16 queues;
    // family 1 could take transfers, but family 2 has no graphics bit and so is preferred, and it
    // comes before family 3, which gives 0, 2, 16.
    const struct {
        const char* layout;
        std::vector<VkQueueFamilyProperties> families;
        uint32_t graphics, transfer, count;
        const char* line;
    } cases[] = {
        {"one family, one queue", {family(G | C | T, 1)}, 0, 0, 1,
         "[VulkanDevice]   Using graphics family for transfers (needs 2+ queues)"},
        {"one family, four queues", {family(G | C | T, 4)}, 0, 0, 4,
         "[VulkanDevice]   Using graphics family for transfers (needs 2+ queues)"},
        {"separate transfer family", {family(G | T, 1), family(T, 1)}, 0, 1, 1,
         "[VulkanDevice]   Found dedicated transfer family: 1"},
        {"two graphics+transfer families", {family(G | T, 1), family(G | T, 1)}, 0, 1, 1,
         "[VulkanDevice]   Using separate queue family 1 for transfers (Apple GPU style)"},
        {"more queues win", {family(G, 1), family(G, 4)}, 1, 1, 4,
         "[VulkanDevice]   Using graphics family for transfers (needs 2+ queues)"},
        {"equal counts keep the lower index", {family(G | T, 2), family(G | T, 2)}, 0, 1, 2,
         "[VulkanDevice]   Using separate queue family 1 for transfers (Apple GPU style)"},
        {"dedicated before separate", {family(G | T, 16), family(G | T, 1), family(C | T, 2), family(T, 1)}, 0, 2, 16,
         "[VulkanDevice]   Found dedicated transfer family: 2"},
        {"implicit transfer does not count", {family(G, 1), family(G | C, 1)}, 0, 0, 1,
         "[VulkanDevice]   Using graphics family for transfers (needs 2+ queues)"},
        {"graphics family after the transfer family", {family(T, 1), family(G | T, 2)}, 1, 0, 2,
         "[VulkanDevice]   Found dedicated transfer family: 0"},
    };
    for (const auto& c : cases) {
        const std::optional<QueueFamilyChoice> choice = chooseQueueFamilies(c.families);
        // The assertion ends the test on an empty result, since the lines below dereference the
        // optional.
        ASSERT_TRUE(choice) << c.layout;
        EXPECT_EQ(choice->graphicsFamily, c.graphics) << c.layout;
        EXPECT_EQ(choice->transferFamily, c.transfer) << c.layout;
        EXPECT_EQ(choice->graphicsQueueCount, c.count) << c.layout;
        // The fallback text is the same for one queue and for four: the choice looks at families
        // only, and whether a second queue can be used is settled later by planQueues.
        EXPECT_EQ(choice->consoleLine, c.line) << c.layout;
    }
}

// A graphics family is mandatory. Four compute and transfer queues do not make up for it, and an
// empty table gives the same empty result.
TEST(QueueFamilyChoiceTest, NoGraphicsFamilyFails) {
    EXPECT_FALSE(chooseQueueFamilies(std::vector<VkQueueFamilyProperties>{}));
    EXPECT_FALSE(chooseQueueFamilies(std::vector{family(C | T, 4), family(T, 1)}));
}

TEST(QueuePlanTest, QueuesAndTransferSource) {
    using Transfer = QueuePlan::Transfer;
    // Each entry in queues is a family index with the number of queues to request, graphics first.
    // Vulkan wants a family named once per device, so sharing family 0 gives the single entry {0,
    // 2}, not two entries. With separate families one queue each is enough: 2, 0, 16 becomes {2,
    // 1}, {0, 1}, although 16 are on offer.
    const struct {
        uint32_t graphics, transfer, count;
        std::vector<std::pair<uint32_t, uint32_t>> queues;
        Transfer source;
        const char* line;
    } cases[] = {
        {0, 0, 1, {{0, 1}}, Transfer::none,
         "[VulkanDevice] Single-queue mode - transfers will route through render thread"},
        {0, 0, 4, {{0, 2}}, Transfer::secondGraphicsQueue,
         "[VulkanDevice] Using second queue from graphics family for transfers"},
        {0, 1, 1, {{0, 1}, {1, 1}}, Transfer::separateFamily, "[VulkanDevice] Using dedicated transfer queue family 1"},
        {2, 0, 16, {{2, 1}, {0, 1}}, Transfer::separateFamily,
         "[VulkanDevice] Using dedicated transfer queue family 0"},
    };
    for (const auto& c : cases) {
        const QueuePlan plan = planQueues(c.graphics, c.transfer, c.count);
        EXPECT_EQ(plan.queues, c.queues) << c.line;
        EXPECT_EQ(plan.transfer, c.source) << c.line;
        EXPECT_EQ(plan.consoleLine, c.line);
    }
}

TEST(DeviceExtensionsTest, SwapchainOnlyWhenPresentingPortabilityWhereOffered) {
    // The second argument says whether the device must present. A headless device requires
    // nothing, so even an empty set of offered extensions is supported.
    const DeviceExtensionCheck headless = checkDeviceExtensions({}, false);
    EXPECT_TRUE(headless.supported);
    EXPECT_TRUE(headless.enabled.empty());

    // The portability extension on offer does not stand in for the swapchain, and the result names
    // the extension that was not found.
    const DeviceExtensionCheck missing = checkDeviceExtensions({"VK_KHR_portability_subset"}, true);
    EXPECT_FALSE(missing.supported);
    EXPECT_EQ(missing.missing, "VK_KHR_swapchain");

    // An offered extension that nobody needs, here maintenance1, stays out of the enabled list.
    const DeviceExtensionCheck linux = checkDeviceExtensions({"VK_KHR_swapchain", "VK_KHR_maintenance1"}, true);
    EXPECT_TRUE(linux.supported);
    EXPECT_EQ(linux.enabled, (std::vector<std::string>{"VK_KHR_swapchain"}));

    // Vulkan requires VK_KHR_portability_subset to be enabled on a device that offers it, so it
    // joins the list behind the swapchain.
    const DeviceExtensionCheck layered = checkDeviceExtensions({"VK_KHR_swapchain", "VK_KHR_portability_subset"}, true);
    EXPECT_EQ(layered.enabled, (std::vector<std::string>{"VK_KHR_swapchain", "VK_KHR_portability_subset"}));
}

// The defaults describe a device that passes each check when presenting: it has the swapchain and
// one family that does everything. A test overrides just the part it wants to fail.
PhysicalDeviceCandidate gpu(std::string name, VkPhysicalDeviceType type,
                            std::set<std::string> extensions = {"VK_KHR_swapchain"},
                            std::vector<VkQueueFamilyProperties> families = {family(G | C | T, 1)}) {
    return {std::move(name), type, std::move(extensions), std::move(families)};
}

// Matches by prefix because many lines end in an index or a name. The blanks after the bracket
// belong to the prefix and must be given exactly.
std::size_t countLines(const DeviceSelection& selection, std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(selection.consoleLines.begin(), selection.consoleLines.end(),
                                                  [&](const std::string& line) { return line.starts_with(prefix); }));
}

TEST(DeviceSelectionTest, DiscreteGpusWinAndEndTheWalk) {
    constexpr auto integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    constexpr auto discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    // The integrated device at index 0 is suitable but only provisional; the discrete one at index
    // 1 replaces it.
    const std::vector<PhysicalDeviceCandidate> integratedFirst = {gpu("igpu", integrated), gpu("dgpu", discrete)};
    const DeviceSelection a = selectPhysicalDevice(integratedFirst, true);
    EXPECT_EQ(a.selected, 1U);
    EXPECT_EQ(a.consoleLines.back(), "[VulkanDevice]   Discrete GPU, using this one");

    // Between equals the first one stays. Both devices are checked, yet the graphics family line
    // appears once, for the device that is kept.
    const std::vector<PhysicalDeviceCandidate> twoIntegrated = {gpu("first", integrated), gpu("second", integrated)};
    const DeviceSelection b = selectPhysicalDevice(twoIntegrated, true);
    EXPECT_EQ(b.selected, 0U);
    EXPECT_EQ(countLines(b, "[VulkanDevice] Checking device "), 2U);
    EXPECT_EQ(countLines(b, "[VulkanDevice]   Graphics family: "), 1U);
    EXPECT_EQ(b.consoleLines[1], "[VulkanDevice]   Name: first");

    // A suitable discrete device ends the search at once, so device 1 is not even announced.
    const std::vector<PhysicalDeviceCandidate> discreteFirst = {gpu("dgpu", discrete), gpu("later", discrete)};
    const DeviceSelection c = selectPhysicalDevice(discreteFirst, true);
    EXPECT_EQ(c.selected, 0U);
    EXPECT_EQ(countLines(c, "[VulkanDevice] Checking device 1"), 0U);
}

TEST(DeviceSelectionTest, ConsoleLinesOfOneSuitableDevice) {
    // A CPU device ranks low but is taken when nothing better exists. It offers no extensions,
    // which passes because presentation is off.
    const std::vector<PhysicalDeviceCandidate> one = {gpu("llvmpipe", VK_PHYSICAL_DEVICE_TYPE_CPU, {})};
    const DeviceSelection selection = selectPhysicalDevice(one, false);
    EXPECT_EQ(selection.selected, 0U);
    EXPECT_EQ(selection.consoleLines, (std::vector<std::string>{
                                          "[VulkanDevice] Checking device 0...",
                                          "[VulkanDevice]   Name: llvmpipe",
                                          "[VulkanDevice]   Checking extensions...",
                                          "[VulkanDevice]   Extensions OK",
                                          "[VulkanDevice]   Finding queue families...",
                                          "[VulkanDevice]   Using graphics family for transfers (needs 2+ queues)",
                                          "[VulkanDevice]   Graphics family: 0, Transfer family: 0",
                                      }));
}

TEST(DeviceSelectionTest, UnsuitableDevicesAreSkipped) {
    // The first two candidates are discrete and would outrank the third, but one lacks the
    // swapchain and the other a graphics family. Suitability therefore has to be tested before
    // rank.
    const std::vector<PhysicalDeviceCandidate> candidates = {
        gpu("no swapchain", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {}),
        gpu("compute only", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {"VK_KHR_swapchain"}, {family(C | T, 2)}),
        gpu("usable", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, {"VK_KHR_swapchain", "VK_KHR_portability_subset"},
            {family(G | T, 1), family(T, 1)}),
    };
    const DeviceSelection selection = selectPhysicalDevice(candidates, true);
    // The result is an index into the list as passed in; skipped devices still count.
    EXPECT_EQ(selection.selected, 2U);
    EXPECT_EQ(selection.families.transferFamily, 1U);
    EXPECT_EQ(selection.extensions, (std::vector<std::string>{"VK_KHR_swapchain", "VK_KHR_portability_subset"}));
    EXPECT_EQ(countLines(selection, "[VulkanDevice] Missing extension: VK_KHR_swapchain"), 1U);
    EXPECT_EQ(countLines(selection, "[VulkanDevice]   Extensions not supported, skipping"), 1U);

    // With the usable device cut off, the selection stays empty, as it does for an empty list.
    EXPECT_FALSE(selectPhysicalDevice(std::span(candidates).first(2), true).selected);
    EXPECT_FALSE(selectPhysicalDevice({}, true).selected);
}

TEST(FindMemoryTypeTest, FilterAndProperties) {
    VkPhysicalDeviceMemoryProperties memory{};
    memory.memoryTypeCount = 3;
    memory.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    memory.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    memory.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // A type past memoryTypeCount never matches, whatever its flags.
    memory.memoryTypes[3].propertyFlags = VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
    // Bit i of the filter admits type i, and the lowest admitted type holding all requested
    // properties wins; extra properties do no harm. Filter 0x5 admits types 0 and 2: type 0 is not
    // host visible, type 1 is barred, so the answer is 2. Requesting no properties matches the
    // first admitted type, but a filter of 0 admits none.
    const struct {
        uint32_t filter;
        VkMemoryPropertyFlags properties;
        std::optional<uint32_t> type;
    } cases[] = {
        {0x7, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0},
        {0x7, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 1},
        {0x7, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 2},
        {0x5, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 2},
        {0x1, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, std::nullopt},
        {0x0, 0, std::nullopt},
        {0x7, 0, 0},
        {0xFFFFFFFF, VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findMemoryType(memory, c.filter, c.properties), c.type) << c.filter << " " << c.properties;
    }
}

}  // namespace
}  // namespace zintrel
