// The surface mode's native window: an X11 child window that covers the viewer widget (through
// Qt's window container) and on which the swapchain presenter makes its Vulkan surface. Its pointer
// events are handed to the widget, whose coordinates they share. Only on an X11 display (xcb).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWindow>

#include "ZintrelGraphics/Frame/SurfaceSwapchain.hpp"

class QWidget;

namespace zintrel {

class NativeViewerSurface final : public PresentSurface {
public:
    // The instance extensions the surface needs.
    static std::vector<std::string> instanceExtensions();

    // Makes the window inside `owner`, filling it; its input events go to `owner`. Throws
    // VulkanError Custom "Native surface needs an X11 display" on any other display.
    explicit NativeViewerSurface(QWidget* owner);
    ~NativeViewerSurface() override;

    QWidget* container() const { return container_; }

    // The window's size in device pixels.
    std::pair<double, double> drawableSize() const override;
    // The window follows its container; the swapchain takes the size it has.
    void setDrawableSize(uint32_t, uint32_t) override {}
    std::string describe() const override;
    VkResult createSurface(VkInstance instance, VkSurfaceKHR* surface) override;

private:
    QPointer<QWindow> window_;
    QPointer<QWidget> container_;
};

}  // namespace zintrel
