/*
 * Turns sizes and input events into short, exact strings and records calls made on test scenes, so
 * that tests can compare whole sequences as text. Floats pass through one formatter, which the
 * size and event texts share. A recording scene notes a call before acting on it, so a failed
 * attach leaves a trace too. The renderer under test pairs a headless helper with a scene that
 * draws through it, both on the shared device.
 */
#include "ViewerTestSupport.hpp"

#include <charconv>
#include <initializer_list>

#include "ZintrelCore/Base/Overloaded.hpp"

#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

// The Vulkan test fixtures (lavapipe pinned, one shared device) are those of the device-layer tests.
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.cpp"

namespace zintrel::test {

namespace {

// Gives the shortest text that reads back as the same float, whatever the locale: 640.0F becomes
// "640" and 1279.6F becomes "1279.6".
std::string floatText(float value) {
    // The shortest form of a float needs about 15 characters at most, so the error code of
    // to_chars is not looked at.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    // to_chars writes no terminating zero, so the string is built from the range it reports.
    return std::string(buffer, end);
}

}  // namespace

std::string sizeText(float width, float height) { return floatText(width) + " x " + floatText(height); }

// Writes the event's name and its values in brackets: a left drag by 3 and 4 becomes
// "pointerDrag(3, 4, left)".
std::string describe(const InputEvent& event) {
    const auto button = [](PointerButton b) {
        return std::string(b == PointerButton::left ? "left" : b == PointerButton::middle ? "middle" : "right");
    };
    const auto join = [](std::string name, std::initializer_list<std::string> parts) {
        std::string text = std::move(name) + "(";
        bool first = true;
        for (const std::string& part : parts) {
            if (!first) text += ", ";
            text += part;
            first = false;
        }
        return text + ")";
    };
    const auto f = floatText;
    // No catch-all is given, so a new kind of event fails to compile here until it has its own
    // text.
    return std::visit(
        Overloaded{
            [&](const InputEvent::PointerDown& e) {
                return join("pointerDown", {f(e.x), f(e.y), button(e.button), std::to_string(e.modifiers.rawValue),
                                            std::to_string(e.clickCount)});
            },
            [&](const InputEvent::PointerUp& e) { return join("pointerUp", {f(e.x), f(e.y), button(e.button)}); },
            [&](const InputEvent::PointerDrag& e) {
                return join("pointerDrag", {f(e.deltaX), f(e.deltaY), button(e.button)});
            },
            [&](const InputEvent::PointerMove& e) { return join("pointerMove", {f(e.x), f(e.y)}); },
            [&](const InputEvent::Scroll& e) { return join("scroll", {f(e.delta), f(e.x), f(e.y)}); },
            [&](const InputEvent::Pan& e) { return join("pan", {f(e.deltaX), f(e.deltaY)}); },
            [&](const InputEvent::Rotate& e) { return join("rotate", {f(e.angle)}); },
            [&](const InputEvent::KeyDown& e) {
                // Indexed by the key's numeric value, so the names must keep the order of the enum
                // and cover all its values.
                const char* names[] = {"backspace", "delete", "escape", "enter", "unknown"};
                return join("keyDown", {names[static_cast<int>(e.key)], std::to_string(e.modifiers.rawValue)});
            },
        },
        event.value);
}

void RecordingBase::attach(const std::shared_ptr<VulkanScene>& scene) {
    note("attachToScene");
    if (failAttach) throw VulkanError(VulkanError::Custom{name + " cannot attach"});
    // Reached only when the attach succeeds, which lets tests tell an attached scene from one that
    // failed or was never tried.
    attachedTo = scene;
}

void RecordingBase::viewport(float width, float height) const { note("setViewportSize(" + sizeText(width, height) + ")"); }

void RecordingSketchScene::applyConstraintFromMenu(const std::string& rawValue, std::optional<Vec2f> screenPosition) {
    std::string call = "applyConstraintFromMenu(" + rawValue;
    // The position is left out when there is none: "(horizontal)" without it, "(horizontal, 10 x
    // 20)" with it.
    if (screenPosition) call += ", " + sizeText(screenPosition->x, screenPosition->y);
    note(call + ")");
}

// The scene is built from the helper, so the helper member has to be initialized first. Tests wait
// for frames on this same helper.
RendererUnderTest::RendererUnderTest(uint32_t width, uint32_t height)
    : helper(std::make_shared<HeadlessRenderHelper>(sharedDevice(), width, height, MSAAQuality::x4)),
      scene(std::make_shared<VulkanScene>(sharedDevice(), helper)) {}

}  // namespace zintrel::test
