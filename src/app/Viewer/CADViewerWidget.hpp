// The widget the 3D viewer draws in, one per viewer. It owns its viewer's whole Vulkan stack (the
// instance, the device, the render helper with its presenter, the renderer scene) and its
// CADViewerController. It asks its host to start that stack lazily, once it is shown with a
// non-zero size (onViewReady); drives frames from its frame clock (one controller.update() per tick
// while rendering, recording a frame only when something drawn changed); follows size changes at
// the next tick, the newest size only; turns Qt's pointer,
// wheel and gesture events into InputEvent values for the controller; shows the sketch context
// menu; and tears the stack down when it is destroyed.
//
// Presentation: by default frames come back as CPU images (the readback presenter) and are painted
// into the widget, scaled to its size, so child widgets can be drawn over the view and grab() sees
// it. With `nativeSurface` the frames go to a swapchain on a native child window instead (an X11
// server is needed; input still arrives here).
//
// Sizes: the renderer draws one pixel per widget point; a size above the device's image limit is
// clamped and the image scaled up. A resize that fails is logged, the frames stop, and the next
// resize that succeeds restarts the render thread while rendering.
//
// Console lines start with "[CADViewerWidget] "; platform-log lines use the category
// "CADViewerWidget". Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMenu>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "ZintrelGraphics/Viewer/CADViewerController.hpp"
#include "ZintrelGraphics/Viewer/InputTranslator.hpp"
#include "ZintrelGraphics/Viewer/SketchContextMenuModel.hpp"
#include "app/Viewer/FrameClock.hpp"

class QAction;

namespace zintrel {

class HeadlessRenderHelper;
class NativeViewerSurface;
class PlatformRenderHelper;
class VulkanDevice;
class VulkanInstance;
class VulkanScene;

// "(x, y, width, height)", as the log lines show a rectangle.
std::string rectangleText(const QRect& rectangle);

struct CADViewerWidgetOptions {
    bool nativeSurface = false;  // present on a native child window instead of painting read-back frames
};

class CADViewerWidget : public QWidget {
public:
    using Options = CADViewerWidgetOptions;

    explicit CADViewerWidget(QWidget* parent = nullptr, Options options = {});
    // Stops rendering, then releases the controller's references, the renderer scene, the render
    // helper, the device and the instance, in that order.
    ~CADViewerWidget() override;
    CADViewerWidget(const CADViewerWidget&) = delete;
    CADViewerWidget& operator=(const CADViewerWidget&) = delete;

    // Builds the Vulkan stack at the widget's size; the host's start sequence calls it. Throws
    // VulkanError: Custom "View has invalid size: ..." without a size, or the failing step's error
    // (printed as "[CADViewerWidget] ERROR: Failed to create <what>: ..."); what earlier steps made
    // stays.
    void initializeVulkan();
    // Starts the render thread and the frame clock; prints "[CADViewerWidget] Already rendering"
    // when running. Throws VulkanError Custom "Scene not initialized" before initializeVulkan, or
    // what starting the render thread throws.
    void startRendering();
    // Stops the clock, then the render thread; harmless when not rendering.
    void stopRendering();

    // The crosshair for drawing modes, the arrow otherwise; changes the cursor only when it differs.
    void setCursorMode(bool isDrawingMode);
    // Builds the sketch context menu from the request and the active sketch scene and pops it up
    // at (x, y) (view points, top-left origin). Nothing unless a sketch scene with an editor is
    // active and some item would be enabled.
    void showSketchContextMenu(const std::vector<SketchContextMenuModel::RemovableEntry>& removableConstraints,
                               const std::vector<SketchContextMenuModel::RemovableEntry>& removableFilletChamfers,
                               float x, float y);

    // Replaces the frame clock (a QtFrameClock at the screen's rate by default); not while rendering.
    void setFrameClock(std::unique_ptr<FrameClock> clock);

    // Called when the widget is shown with a size and Vulkan is not up yet: the host starts it.
    std::function<void()> onViewReady;
    // Called on a left press, after the widget took keyboard focus.
    std::function<void()> onFocusRequested;

    CADViewerController& controller() noexcept { return controller_; }
    const std::shared_ptr<VulkanInstance>& vulkanInstance() const noexcept { return vulkanInstance_; }
    const std::shared_ptr<VulkanDevice>& vulkanDevice() const noexcept { return vulkanDevice_; }
    const std::shared_ptr<PlatformRenderHelper>& renderHelper() const noexcept { return renderHelper_; }
    const std::shared_ptr<VulkanScene>& scene() const noexcept { return scene_; }
    bool isRendering() const noexcept { return isRendering_; }
    bool usesNativeSurface() const noexcept { return options_.nativeSurface; }

    // The size frames are drawn at (the widget's, clamped to the device's limit), after the last
    // applied resize; empty before Vulkan is up.
    QSize renderSize() const noexcept { return renderSize_; }
    // Frames painted so far, each counted once, and the serial of the newest painted frame.
    int64_t paintedFrames() const noexcept { return paintedFrames_; }
    // Seconds spent in painting so far (the paint path's own cost, for measurements).
    double paintSeconds() const noexcept { return paintSeconds_; }
    int64_t lastPaintedSerial() const noexcept { return lastPaintedSerial_; }
    // Scene rebuilds for a size change so far, and whether the widget's size awaits the next tick.
    int64_t appliedResizes() const noexcept { return appliedResizes_; }
    bool hasPendingResize() const noexcept { return size() != appliedSize_ && width() > 0 && height() > 0; }
    // Asks for one frame although the scene did not change (the native surface lost its picture).
    void requestFrame();
    // The menu shown last (null before the first, or once it is gone).
    QMenu* contextMenu() const { return contextMenu_; }
    std::optional<Vec2f> lastMenuScreenPosition() const noexcept { return lastMenuScreenPosition_; }

    // One frame-clock tick: the newest size (when it changed), then controller.update(). Dropped
    // unless rendering with a scene.
    void frameTick();

protected:
    // The renderer's part of a resize (the scene's targets and renderers); tests put failures here.
    virtual void resizeRenderer(uint32_t width, uint32_t height);

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Pointer, wheel and gesture events become InputEvent values; the rest goes to QWidget.
    bool event(QEvent* event) override;

private:
    friend class NativeViewerSurface;

    void triggerViewReady();
    void checkPendingVulkanInit();
    void applyPendingResize();
    void createRenderHelper(uint32_t width, uint32_t height);
    void cleanup();
    void deliver(const RawInputEvent& raw);
    void menuItemChosen(const QAction* action);
    void framePublished();
    QSize clampedRenderSize(QSize size) const;

    Options options_;
    std::shared_ptr<VulkanInstance> vulkanInstance_;
    std::shared_ptr<VulkanDevice> vulkanDevice_;
    std::shared_ptr<PlatformRenderHelper> renderHelper_;
    std::shared_ptr<HeadlessRenderHelper> readbackHelper_;  // the same helper when presenting by readback
    std::shared_ptr<VulkanScene> scene_;
    std::unique_ptr<FrameClock> frameClock_;
    bool isRendering_ = false;
    CADViewerController controller_;
    bool pendingVulkanInit_ = false;
    InputTranslator input_;
    Qt::CursorShape currentCursor_ = Qt::ArrowCursor;
    std::optional<Vec2f> lastMenuScreenPosition_;
    QPointer<QMenu> contextMenu_;
    std::shared_ptr<NativeViewerSurface> nativeSurface_;
    uint32_t maxImageDimension_ = 0;

    QSize appliedSize_;  // the widget size the scene and controller last got
    QSize renderSize_;
    std::shared_ptr<std::atomic<bool>> paintPending_ = std::make_shared<std::atomic<bool>>(false);
    int64_t paintedFrames_ = 0;
    double paintSeconds_ = 0;
    int64_t lastPaintedSerial_ = 0;
    int64_t appliedResizes_ = 0;
};

}  // namespace zintrel
