// The application's document windows: each new one is a RootWindow on the shared services, deleted
// when it closes, shown at once.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QPointer>

#include "app/Shell/Logic/WindowManager.hpp"
#include "app/Shell/RootWindow.hpp"

namespace zintrel {

class QtWindowManager final : public WindowManager, public std::enable_shared_from_this<QtWindowManager> {
public:
    // The manager becomes the services' window manager.
    static std::shared_ptr<QtWindowManager> create(ShellServices services, WindowViews views);

    void openDocumentWindow() override;
    // Makes a window without showing it.
    RootWindow* makeDocumentWindow();
    // The live windows in the order they were made.
    std::vector<RootWindow*> windows() const;

    // Called with every window made, before it is shown (tests install frame clocks here).
    std::function<void(RootWindow& window)> onWindowMade;

private:
    QtWindowManager(ShellServices services, WindowViews views);

    ShellServices services_;
    WindowViews views_;
    std::vector<QPointer<RootWindow>> windows_;
};

}  // namespace zintrel
