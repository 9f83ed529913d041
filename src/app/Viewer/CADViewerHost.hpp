// How a window hosts the 3D viewer: a value of eight callbacks from which the window makes the
// viewer widget (makeWidget), refreshes it when its callbacks change (updateWidget) and takes it
// down when it leaves the screen (dismantleWidget). The host also runs the viewer's start sequence
// once the widget reports that it is shown with a size: Vulkan start, controller set-up, hand-over
// of the set-scene and context-menu functions, the widget and the renderer scene to the window, and
// the start of rendering. A failure prints one line, "[CADViewerHost] Failed to initialize Vulkan:
// ...", and the window stays up without a picture.
//
// The functions handed out hold the widget weakly: once it is gone they do nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "app/Viewer/CADViewerWidget.hpp"

namespace zintrel {

class CADViewerHost {
public:
    // Switches the viewer's scene (CADViewerController::setScene); throws what attaching throws.
    using SetSceneFunction = std::function<void(std::shared_ptr<Scene>)>;
    // Opens the sketch context menu (CADViewerWidget::showSketchContextMenu).
    using ShowMenuFunction = std::function<void(const std::vector<SketchContextMenuModel::RemovableEntry>& constraints,
                                                const std::vector<SketchContextMenuModel::RemovableEntry>& filletChamfers,
                                                float x, float y)>;

    // The viewer widget's accessibility identifier, its object name.
    static constexpr const char* objectName = "content.cadViewer";

    std::function<void(const std::shared_ptr<VulkanScene>&)> onSceneReady;
    std::function<void(double width, double height)> onResize;
    std::function<void(const InputEvent&)> onInputEvent;
    std::shared_ptr<Scene> activeScene;  // carried for the window; the host does not read it
    std::function<void(SetSceneFunction)> onSetScene;
    std::function<void(ShowMenuFunction)> onShowSketchContextMenu;
    std::function<void()> onFocusRequested;
    std::function<void(CADViewerWidget*)> onCADViewReady;
    // The start failed, with what the console line says after its prefix; the window can show it.
    std::function<void(const std::string& detail)> onStartFailed;

    // What the window keeps per widget.
    struct Coordinator {
        QPointer<CADViewerWidget> cadView;
    };
    static Coordinator makeCoordinator() { return {}; }

    // An 800 x 600 widget named "content.cadViewer" whose start sequence uses the callbacks as they
    // are now; onFocusRequested is installed as they are now, and only then.
    CADViewerWidget* makeWidget(Coordinator& coordinator, QWidget* parent = nullptr,
                                CADViewerWidget::Options options = {}) const;
    // Installs the current onResize and onInputEvent on the widget's controller; nothing else.
    void updateWidget(CADViewerWidget& widget) const;
    // Stops rendering; the Vulkan stack goes with the widget.
    static void dismantleWidget(CADViewerWidget& widget, Coordinator& coordinator);
};

}  // namespace zintrel
