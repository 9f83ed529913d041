// What the application does beside its document windows, free of the toolkit: it owns the About
// window and the two NURBS test windows (each made on its first request and shown again on later
// ones), opens new document windows for the commands that need no window ("New Part", "New
// Assembly", the Open fallback), and runs the quit sequence, which remembers the open documents
// and saves the changed ones before the process ends. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "SharedUIModel/UIModel/FileDialogs.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"

namespace zintrel {

class EditorProcess;
class WindowManager;

// A window the application keeps once made: shown again, in front and active, on each request.
class AuxiliaryWindow {
public:
    virtual ~AuxiliaryWindow() = default;
    virtual void showInFront() = 0;
};

// Makes the auxiliary windows. The About window gets the two actions that open the test windows.
struct AuxiliaryWindowMakers {
    std::function<std::unique_ptr<AuxiliaryWindow>(std::function<void()> onOpenNURBSMaker,
                                                   std::function<void()> onOpenNURBSSurface)>
        makeAbout;
    std::function<std::unique_ptr<AuxiliaryWindow>()> makeNURBSMaker;
    std::function<std::unique_ptr<AuxiliaryWindow>()> makeNURBSSurface;
};

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // `process` is what the application's windows share (the one their hubs were made with).
    static std::shared_ptr<AppDelegate> create(std::weak_ptr<WindowManager> windows,
                                               std::shared_ptr<FileDialogs> fileDialogs,
                                               AuxiliaryWindowMakers makers, std::shared_ptr<EditorProcess> process);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void showAboutPanel();
    void showNURBSMakerTestView();
    void showNURBSSurfaceTestView();
    // The windows made so far (null before their first request).
    AuxiliaryWindow* aboutWindow() const { return about_.get(); }
    AuxiliaryWindow* nurbsMakerWindow() const { return nurbsMaker_.get(); }
    AuxiliaryWindow* nurbsSurfaceWindow() const { return nurbsSurface_.get(); }

    // A new document window that creates a new document of the kind.
    void openNewDocumentWindow(DocumentType type);
    // "Open..." without a document window: a file chosen among the document files opens in a new
    // window; a cancelled dialog does nothing.
    void openIntoNewWindow();

    // The quit sequence, synchronous: from now on closing windows leaves the restore list alone;
    // the restore list is written with every window's file (or removed when none has one); then
    // every window's document that has unsaved changes, a file and is not read-only is written to
    // its file, in window order, and after them the changed, writable files its assembly links
    // to, unless another live process holds a file's lock. A document never saved that has
    // changes writes its auto-save, which is kept for the next start to offer back. A failed save
    // is dropped without a message and the others go on. Each save that succeeded leaves its
    // session clean. Runs once; later calls do nothing.
    void applicationShouldTerminate();
    bool isTerminating() const { return terminated_; }

private:
    AppDelegate(std::weak_ptr<WindowManager> windows, std::shared_ptr<FileDialogs> fileDialogs,
                AuxiliaryWindowMakers makers, std::shared_ptr<EditorProcess> process);

    std::weak_ptr<WindowManager> windows_;
    std::shared_ptr<FileDialogs> fileDialogs_;
    AuxiliaryWindowMakers makers_;
    std::shared_ptr<EditorProcess> process_;
    std::unique_ptr<AuxiliaryWindow> about_;
    std::unique_ptr<AuxiliaryWindow> nurbsMaker_;
    std::unique_ptr<AuxiliaryWindow> nurbsSurface_;
    bool terminated_ = false;
};

}  // namespace zintrel
