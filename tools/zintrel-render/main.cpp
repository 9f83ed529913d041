// zintrel-render: draws one of the named scenes headless and writes the last frame as a PNG.
//
//   zintrel-render --scene NAME --out FILE.png [--size WxH] [--frames N] [--events TEXT|FILE] [--verbose]
//   zintrel-render --scene assembly:NAME|mates:NAME --out FILE.png [--scope PART] ...
//   zintrel-render --scene sketch:SKETCH.json --out FILE.png [--theme light|dark] [--events TEXT|FILE] ...
//
// The frames go through the renderer scene, the render thread and the readback presenter exactly
// as a view's would (4x multisampling). A sketch scene is the sketch view showing the file's sketch,
// after the events (see RenderEvents.hpp) were replayed into it. The torus and the parts
// ("part:NAME", "faces:NAME" with face selection on) and the assemblies ("assembly:NAME",
// "mates:NAME" picking the faces of a new mate) are
// driven through the viewer controller: brought to rest first (a part refreshes to its standard
// mesh and is framed, an assembly shows every part's and is framed over all of them, then narrowed
// to the part --scope names), then the events replayed. The events are the value of
// --events, or the contents of the file it names. Bad arguments, a sketch file that cannot be read
// or decoded included, print a message and exit with 2; a failure while drawing or writing exits
// with 1.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <iostream>
#include <optional>
#include <string>
#include <filesystem>
#include <thread>
#include <variant>

#include "RenderEvents.hpp"
#include "RenderScenes.hpp"
#include "SketchRenderScene.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Platform/ProcessArgs.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Frame/RenderTargets.hpp"
#include "ZintrelGraphics/Resources/PNGImage.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"

namespace {

using namespace zintrel;

struct Options {
    std::string scene;
    std::string out;
    uint32_t width = 640;
    uint32_t height = 480;
    int64_t frames = 3;
    bool verbose = false;
    // A sketch scene's sketch, theme and input.
    std::optional<DOdi::Sketch> sketch;
    std::optional<std::string> theme;
    std::vector<InputEvent> events;
    bool hasEvents = false;
    // An assembly scene's part to show alone.
    std::optional<std::string> scope;
};

constexpr std::string_view sketchScenePrefix = "sketch:";

constexpr int usageError = 2;
constexpr int renderError = 1;

int fail(int code, const std::string& message) {
    std::cerr << "zintrel-render: " << message << "\n";
    return code;
}

std::string usage() {
    std::string text = "usage: zintrel-render --scene NAME --out FILE.png [--size WxH] [--frames N] [--verbose]\n"
                       "       [--events TEXT|FILE] (sketch, torus, part, faces and assembly scenes)\n"
                       "       [--theme light|dark] (sketch scenes) [--scope PART] (assembly scenes)\n"
                       "scenes:";
    for (const std::string& name : render::sceneNames()) text += " " + name;
    for (const std::string& name : render::partNames()) text += " part:" + name;
    for (const std::string& name : render::partNames()) text += " faces:" + name;
    for (const std::string& name : render::assemblyNames()) text += " assembly:" + name;
    for (const std::string& name : render::assemblyNames()) text += " mates:" + name;
    text += " sketch:SKETCH.json";
    return text;
}

template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Parses the arguments; the message of the first mistake otherwise.
std::variant<Options, std::string> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (i + 1 >= argc) return "missing value after " + std::string(argument);
        const std::string_view value = argv[++i];
        if (argument == "--scene") {
            options.scene = value;
        } else if (argument == "--out") {
            options.out = value;
        } else if (argument == "--size") {
            const std::size_t x = value.find('x');
            const auto width = x == std::string_view::npos ? std::nullopt : parseNumber<uint32_t>(value.substr(0, x));
            const auto height = x == std::string_view::npos ? std::nullopt : parseNumber<uint32_t>(value.substr(x + 1));
            if (!width || !height || *width == 0 || *height == 0) {
                return "invalid size \"" + std::string(value) + "\" (WxH, both at least 1)";
            }
            options.width = *width;
            options.height = *height;
        } else if (argument == "--frames") {
            const auto frames = parseNumber<int64_t>(value);
            if (!frames || *frames < 1 || *frames > 100'000) {
                return "invalid frame count \"" + std::string(value) + "\" (1 to 100000)";
            }
            options.frames = *frames;
        } else if (argument == "--theme") {
            if (!render::themeNamed(value)) return "unknown theme \"" + std::string(value) + "\" (light or dark)";
            options.theme = value;
        } else if (argument == "--scope") {
            options.scope = std::string(value);
        } else if (argument == "--events") {
            // A file's contents when the value names one, else the value itself.
            std::string text(value);
            if (std::error_code ignored; std::filesystem::is_regular_file(text, ignored)) {
                std::ifstream file(text);
                text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            }
            auto events = render::parseEvents(text);
            if (const auto* message = std::get_if<std::string>(&events)) return *message;
            options.events = std::move(std::get<std::vector<InputEvent>>(events));
            options.hasEvents = true;
        } else {
            return "unknown option " + std::string(argument);
        }
    }
    if (options.scene.empty()) return "no scene given (--scene NAME)";
    if (options.out.empty()) return "no output file given (--out FILE.png)";
    if (options.scene.starts_with(sketchScenePrefix)) {
        try {
            options.sketch = render::readSketchFile(options.scene.substr(sketchScenePrefix.size()));
        } catch (const render::SketchFileError& error) {
            return error.description();
        }
        return options;
    }
    if (options.theme) return "--theme applies to sketch scenes only";
    std::vector<std::string> names = render::sceneNames();
    for (const std::string& part : render::partNames()) {
        names.push_back("part:" + part);
        names.push_back("faces:" + part);
    }
    for (const std::string& assembly : render::assemblyNames()) {
        names.push_back("assembly:" + assembly);
        names.push_back("mates:" + assembly);
    }
    if (std::find(names.begin(), names.end(), options.scene) == names.end()) {
        return "unknown scene \"" + options.scene + "\"";
    }
    const std::optional<std::string_view> assembly = render::assemblyOfScene(options.scene);
    const bool driven = options.scene.starts_with("part:") || options.scene.starts_with("faces:") || assembly ||
                        options.scene == "torus";
    if (options.hasEvents && !driven) return "--events applies to sketch, torus, part, faces and assembly scenes only";
    if (options.scope) {
        if (!assembly) return "--scope applies to assembly scenes only";
        std::string known;
        bool found = false;
        for (const std::string& part : render::assemblyPartNames(*assembly)) {
            known += " " + part;
            found = found || render::namesMatch(part, *options.scope);
        }
        if (!found) return "no part \"" + *options.scope + "\" in " + options.scene + " (parts:" + known + ")";
    }
    return options;
}

int draw(const Options& options) {
    std::optional<LogCapture> quiet;
    if (!options.verbose) quiet.emplace();
    auto device = std::make_shared<VulkanDevice>(std::make_shared<VulkanInstance>());
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device->physicalDevice(), &properties);
    const uint32_t limit = properties.limits.maxImageDimension2D;
    if (options.width > limit || options.height > limit) {
        return fail(usageError, "size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                                    " exceeds the device's image limit of " + std::to_string(limit));
    }
    auto helper = std::make_shared<HeadlessRenderHelper>(device, options.width, options.height, MSAAQuality::x4);
    std::shared_ptr<const ReadbackFrame> frame;
    if (!options.sketch) {
        // Every other scene goes through the viewer controller.
        auto drawn = render::renderNamedScene(device, helper, options.scene, options.width, options.height,
                                              options.events, options.frames, options.scope);
        if (const auto* message = std::get_if<std::string>(&drawn)) return fail(renderError, *message);
        frame = std::get<std::shared_ptr<const ReadbackFrame>>(std::move(drawn));
    } else {
        const auto scene = std::make_shared<VulkanScene>(device, helper);
        std::optional<render::SketchRenderScene> sketchScene;
        sketchScene.emplace(*options.sketch, *render::themeNamed(options.theme.value_or("dark")));
        sketchScene->attach(scene, options.width, options.height);
        sketchScene->replay(options.events, *scene);
        scene->startRenderThread();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 + options.frames);
        while (scene->currentFrame() < options.frames && std::chrono::steady_clock::now() < deadline) {
            if (sketchScene) sketchScene->frame(*scene);
            if (!scene->update()) helper->waitForFrame(scene->currentFrame(), std::chrono::milliseconds(5));
            scene->signalFrame();
        }
        // Keep the render thread turning until the last frame is out.
        while (!frame && std::chrono::steady_clock::now() < deadline) {
            scene->signalFrame();
            frame = helper->waitForFrame(options.frames, std::chrono::milliseconds(20));
        }
        scene->cleanup();
    }
    if (!frame) return fail(renderError, "frame " + std::to_string(options.frames) + " did not complete");
    const std::vector<std::byte> png = encodePNG(RGBAImage{frame->width, frame->height, frame->rgbaPixels()});
    std::ofstream file(options.out, std::ios::binary | std::ios::trunc);
    if (png.empty() || !file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()))) {
        return fail(renderError, "failed to write \"" + options.out + "\"");
    }
    return 0;
}

// Refuses an output nobody can write before any drawing (by creating it), and leaves no empty file
// behind when the drawing fails.
int run(const Options& options) {
    const bool existed = std::filesystem::exists(options.out);
    {
        std::ofstream probe(options.out, std::ios::binary | std::ios::app);
        if (!probe) return fail(usageError, "cannot write \"" + options.out + "\"");
    }
    int result = renderError;
    try {
        result = draw(options);
    } catch (const VulkanError& error) {
        result = fail(renderError, error.description());
    }
    if (result != 0 && !existed) {
        std::error_code ignored;
        std::filesystem::remove(options.out, ignored);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    ProcessArgs::set(argc, argv);
    const auto parsed = parse(argc, argv);
    if (const auto* message = std::get_if<std::string>(&parsed)) return fail(usageError, *message + "\n" + usage());
    return run(std::get<Options>(parsed));
}
