/*
 * Puts the viewer widget into the main window and takes it down again in the right order.
 */
#include "MainWindow.hpp"

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"

namespace zintrel {

MainWindow::MainWindow(const AppOptions& options, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Zintrel");
    resize(defaultWidth, defaultHeight);
    if (options.testTextScene) {
        // Set before makeWidget(), so the host already has the callback when it creates the
        // widget.
        host_.onSetScene = [this](const CADViewerHost::SetSceneFunction& setScene) {
            shownScene_ = std::make_shared<TextTestScene>();
            try {
                setScene(shownScene_);
            } catch (const std::exception& failure) {
                PlatformLog::console(std::string("[MainWindow] Failed to show the text test scene: ") + failure.what());
            }
        };
    }
    setCentralWidget(host_.makeWidget(coordinator_, this, CADViewerWidget::Options{options.nativeSurface}));
}

MainWindow::~MainWindow() {
    // The base class deletes the central widget only after this class's members are gone, so it is
    // dismantled here, while coordinator_ still exists.
    if (CADViewerWidget* widget = coordinator_.cadView.data()) CADViewerHost::dismantleWidget(*widget, coordinator_);
}

}  // namespace zintrel
