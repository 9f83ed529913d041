// The render tool's "sketch:FILE" scene: a sketch in its JSON form, shown by the sketch view in a
// document of one part that holds it, edited by replayed input as a user would edit it (every edit
// lands in that document, and the view takes the sketch back from it, as in the application).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

namespace zintrel::render {

// Why a sketch file could not be read: the file system's or the decoder's message.
class SketchFileError : public ZintrelError {
public:
    explicit SketchFileError(std::string message) : ZintrelError(std::move(message)) {}
};

// The sketch the file holds in its JSON form. Throws SketchFileError.
DOdi::Sketch readSketchFile(const std::string& path);

// "light" or "dark"; nothing for any other name.
std::optional<SketchThemeColors> themeNamed(std::string_view name);

class SketchRenderScene {
public:
    SketchRenderScene(DOdi::Sketch sketch, const SketchThemeColors& theme);
    ~SketchRenderScene();
    SketchRenderScene(const SketchRenderScene&) = delete;
    SketchRenderScene& operator=(const SketchRenderScene&) = delete;

    // As the viewer makes the view active: the renderer scene emptied, the size, the attach; then
    // one frame step.
    void attach(const std::shared_ptr<VulkanScene>& scene, uint32_t width, uint32_t height);
    // Each event, then a frame step, as a view receives them between frames.
    void replay(const std::vector<InputEvent>& events, VulkanScene& scene);
    // The view's frame step and its camera for the next frame.
    void frame(VulkanScene& scene);

    VulkanSketchScene& view() { return *view_; }
    const VulkanSketchScene& view() const { return *view_; }
    // The sketch as the document holds it now.
    const DOdi::Sketch& documentSketch() const;

private:
    class Document;
    std::shared_ptr<Document> document_;
    std::shared_ptr<VulkanSketchScene> view_;
};

}  // namespace zintrel::render
