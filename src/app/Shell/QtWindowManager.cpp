/*
 * Makes document windows on one shared set of services and tracks them through guarded pointers,
 * which turn null when a closed window is deleted.
 */
#include "app/Shell/QtWindowManager.hpp"

namespace zintrel {

std::shared_ptr<QtWindowManager> QtWindowManager::create(ShellServices services, WindowViews views) {
    std::shared_ptr<QtWindowManager> manager(new QtWindowManager(std::move(services), std::move(views)));
    // This needs the finished shared pointer, so the constructor can't do it; it precedes any
    // window because each one gets a copy of the services.
    manager->services_.windowManager = manager;
    return manager;
}

QtWindowManager::QtWindowManager(ShellServices services, WindowViews views)
    : services_(std::move(services)), views_(std::move(views)) {}

RootWindow* QtWindowManager::makeDocumentWindow() {
    auto* window = new RootWindow(services_, views_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Dropping the entries of deleted windows here keeps the list from growing with each window
    // opened.
    std::erase_if(windows_, [](const QPointer<RootWindow>& w) { return w.isNull(); });
    windows_.emplace_back(window);
    if (onWindowMade) onWindowMade(*window);
    return window;
}

void QtWindowManager::openDocumentWindow() { makeDocumentWindow()->show(); }

std::vector<RootWindow*> QtWindowManager::windows() const {
    std::vector<RootWindow*> live;
    for (const QPointer<RootWindow>& window : windows_) {
        if (!window.isNull()) live.push_back(window.data());
    }
    return live;
}

}  // namespace zintrel
