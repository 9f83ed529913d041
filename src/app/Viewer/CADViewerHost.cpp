/*
 * Creates the viewer widget and wires the sequence that starts it. Nothing starts inside
 * makeWidget: the sequence is stored as the widget's onViewReady and runs when the widget calls
 * it. It then starts Vulkan, sets up the controller, calls the window's callbacks and begins
 * rendering, in that order. Because a callback may delete the widget, the sequence checks a weak
 * pointer between these steps.
 */
#include "app/Viewer/CADViewerHost.hpp"

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// Both start phases report here, so a failure of startRendering prints the same line as one of
// initializeVulkan.
void startFailed(const std::string& detail, const std::function<void(const std::string&)>& onStartFailed) {
    PlatformLog::console("[CADViewerHost] Failed to initialize Vulkan: " + detail);
    if (onStartFailed) onStartFailed(detail);
}

}  // namespace

CADViewerWidget* CADViewerHost::makeWidget(Coordinator& coordinator, QWidget* parent,
                                           CADViewerWidget::Options options) const {
    auto* widget = new CADViewerWidget(parent, options);
    widget->setGeometry(0, 0, 800, 600);
    widget->setObjectName(objectName);
    coordinator.cadView = widget;
    const QPointer<CADViewerWidget> weakWidget(widget);
    // The callbacks are captured by value, so the host may be a temporary and changes to it after
    // this call do not reach the sequence.
    widget->onViewReady = [weakWidget, onResize = onResize, onInputEvent = onInputEvent, onSetScene = onSetScene,
                           onShowSketchContextMenu = onShowSketchContextMenu, onCADViewReady = onCADViewReady,
                           onSceneReady = onSceneReady, onStartFailed = onStartFailed] {
        CADViewerWidget* view = weakWidget.data();
        if (view == nullptr) return;
        try {
            view->initializeVulkan();
        } catch (const VulkanError& failure) {
            startFailed(failure.debugDescription(), onStartFailed);
            // The window's callbacks are not called after a failed start, apart from
            // onStartFailed.
            return;
        } catch (const std::exception& failure) {
            startFailed(failure.what(), onStartFailed);
            return;
        }
        if (!view->scene()) return;
        // The controller gets the widget's own size, not the pixel size of the render target.
        view->controller().initialize(view->scene(), static_cast<float>(view->width()),
                                      static_cast<float>(view->height()));
        view->controller().onResize = onResize;
        view->controller().onInputEvent = onInputEvent;
        if (onSetScene) {
            // The window may keep this function longer than the widget lives, so it looks the
            // widget up at each call.
            onSetScene([weakWidget](std::shared_ptr<Scene> scene) {
                if (CADViewerWidget* target = weakWidget.data()) target->controller().setScene(std::move(scene));
            });
        }
        if (onShowSketchContextMenu) {
            onShowSketchContextMenu([weakWidget](const auto& constraints, const auto& filletChamfers, float x, float y) {
                if (CADViewerWidget* target = weakWidget.data()) {
                    target->showSketchContextMenu(constraints, filletChamfers, x, y);
                }
            });
        }
        // The callbacks above may have closed the window.
        if (weakWidget.isNull()) return;
        if (onCADViewReady) onCADViewReady(view);
        // onCADViewReady may delete the widget too, so the pointer is tested before view is used
        // again.
        if (onSceneReady && !weakWidget.isNull()) onSceneReady(view->scene());
        if (weakWidget.isNull()) return;
        try {
            view->startRendering();
        } catch (const VulkanError& failure) {
            startFailed(failure.debugDescription(), onStartFailed);
        } catch (const std::exception& failure) {
            startFailed(failure.what(), onStartFailed);
        }
    };
    widget->onFocusRequested = onFocusRequested;
    return widget;
}

// Sets the two callbacks directly on the controller. If the start sequence runs afterwards, it
// replaces them with the copies taken in makeWidget.
void CADViewerHost::updateWidget(CADViewerWidget& widget) const {
    widget.controller().onResize = onResize;
    widget.controller().onInputEvent = onInputEvent;
}

void CADViewerHost::dismantleWidget(CADViewerWidget& widget, Coordinator&) { widget.stopRendering(); }

}  // namespace zintrel
