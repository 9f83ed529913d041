// The xcb headers come first: Vulkan's xcb surface header needs their types.
#include <xcb/xcb.h>
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_xcb.h>

#include "app/Viewer/NativeViewerSurface.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "app/Viewer/CADViewerWidget.hpp"

namespace zintrel {

namespace {

// Null before the application object exists and also on a platform other than xcb, so callers have
// one test for both cases.
xcb_connection_t* xcbConnection() {
    const auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 == nullptr ? nullptr : x11->connection();
}

// The window hands every event to its owner widget, which translates the input ones.
class ForwardingWindow final : public QWindow {
public:
    explicit ForwardingWindow(QWidget* owner) : owner_(owner) {}

protected:
    // sendEvent() runs the owner's handler before it returns, and the owner's answer becomes the
    // window's own. Once the owner is destroyed the QPointer is null and input counts as
    // unhandled.
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::NativeGesture:
                if (owner_) return QCoreApplication::sendEvent(owner_, event);
                return false;
            case QEvent::Expose:
                // The window shows what it was last given only while the server keeps it: an
                // uncovered window is drawn again, although the scene has not changed.
                if (auto* viewer = dynamic_cast<CADViewerWidget*>(owner_.data())) viewer->requestFrame();
                return QWindow::event(event);
            default: return QWindow::event(event);
        }
    }

private:
    QPointer<QWidget> owner_;
};

}  // namespace

std::vector<std::string> NativeViewerSurface::instanceExtensions() { return {"VK_KHR_xcb_surface"}; }

// The display check comes before anything is allocated, so a throw leaves no window behind. The
// container takes ownership of the window and is itself a child of owner, which is why the
// destructor deletes neither. create() makes the native window even while the container is not
// visible yet.
NativeViewerSurface::NativeViewerSurface(QWidget* owner) {
    if (xcbConnection() == nullptr) throw VulkanError(VulkanError::Custom{"Native surface needs an X11 display"});
    window_ = new ForwardingWindow(owner);
    container_ = QWidget::createWindowContainer(window_, owner);
    container_->setGeometry(owner->rect());
    container_->show();
    window_->create();
}

NativeViewerSurface::~NativeViewerSurface() = default;

// Qt sizes windows in device-independent pixels: 800 by 600 at a ratio of 1.5 gives 1200 by 900.
// Zero by zero once the window is gone.
std::pair<double, double> NativeViewerSurface::drawableSize() const {
    if (!window_) return {0, 0};
    const qreal ratio = window_->devicePixelRatio();
    return {window_->width() * ratio, window_->height() * ratio};
}

std::string NativeViewerSurface::describe() const {
    if (!window_) return "(no window)";
    return rectangleText(window_->geometry());
}

// The instance must have the instanceExtensions() enabled. A lost connection or window comes back
// as an error code, not a throw. The caller must destroy the new surface, since nothing here keeps
// it.
VkResult NativeViewerSurface::createSurface(VkInstance instance, VkSurfaceKHR* surface) {
    xcb_connection_t* connection = xcbConnection();
    if (connection == nullptr || !window_) return VK_ERROR_INITIALIZATION_FAILED;
    VkXcbSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
    info.connection = connection;
    info.window = static_cast<xcb_window_t>(window_->winId());
    return vkCreateXcbSurfaceKHR(instance, &info, nullptr, surface);
}

}  // namespace zintrel
