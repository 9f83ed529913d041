// The application's window: for now the 3D viewer filling it, showing the scene the command line
// chose (the text test scene for "--test-text-scene", nothing otherwise). Later the document
// window grows around it.
#pragma once

#include <memory>

#include <QMainWindow>

#include "AppOptions.hpp"
#include "Viewer/CADViewerHost.hpp"

namespace zintrel {

class MainWindow final : public QMainWindow {
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 800;

    explicit MainWindow(const AppOptions& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    CADViewerWidget* viewer() const { return coordinator_.cadView.data(); }
    // The scene the window asked the viewer to show (none before the viewer started).
    const std::shared_ptr<Scene>& shownScene() const noexcept { return shownScene_; }

private:
    CADViewerHost host_;
    CADViewerHost::Coordinator coordinator_;
    std::shared_ptr<Scene> shownScene_;
};

}  // namespace zintrel
