// What the benchmarks of whole document windows share: a running application on Qt's offscreen
// platform with the application's scenes on lavapipe (one window open and painted before the first
// measurement), its user data and settings in a scratch folder of the program's own.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>

#include "BenchmarkDocuments.hpp"
#include "Support/OffscreenApplication.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "app/Scenes/AppSceneFactory.hpp"
#include "app/Shell/QtFileDialogs.hpp"
#include "app/Shell/QtMainExecutor.hpp"
#include "app/Shell/QtSettings.hpp"
#include "app/Shell/QtWindowManager.hpp"
#include "app/Workspace/CADContentView.hpp"
#include "app/Workspace/WorkspaceViews.hpp"

namespace zintrel::bench {

// The program's scratch folder, made on the first call.
inline const std::filesystem::path& windowsScratch(const char* program) {
    static const std::filesystem::path folder = benchmarks::scratchFolder(std::string(program) + "-scratch");
    return folder;
}

// The application, its user data in the scratch folder.
inline QApplication& windowsApplication(const char* program) {
    static QApplication& app = [program]() -> QApplication& {
        setenv("XDG_DATA_HOME", (windowsScratch(program) / "data").c_str(), 1);
        return offscreenApplication(program);
    }();
    return app;
}

inline CADViewerWidget& viewerOf(RootWindow& window) { return *static_cast<CADContentView*>(window.content())->viewer(); }

// Windows of a run with the given switches; one is open and has painted before the first measurement.
struct RunningApplication {
    LogCapture quiet;
    std::shared_ptr<QtWindowManager> windows;

    RunningApplication(const char* program, std::vector<std::string> arguments,
                       std::shared_ptr<SceneFactory> sceneFactory = std::make_shared<AppSceneFactory>()) {
        windowsApplication(program);
        ShellServices services;
        services.arguments = {"zintrel"};
        services.arguments.insert(services.arguments.end(), arguments.begin(), arguments.end());
        services.fileDialogs = std::make_shared<QtFileDialogs>();
        services.autoAccept = std::make_shared<AutoAcceptSetting>(std::make_shared<QtSettings>(
            QString::fromStdString((windowsScratch(program) / "settings.ini").string())));
        services.sceneFactory = std::move(sceneFactory);
        // The file sessions' main-thread work runs on the application's event loop.
        services.process =
            std::make_shared<EditorProcess>(FileRegistry::Configuration{std::make_shared<QtMainExecutor>()});
        windows = QtWindowManager::create(std::move(services), workspaceViews());
        RootWindow* first = windows->makeDocumentWindow();
        first->show();
        waitForFirstFrame(*first);
    }
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;
    ~RunningApplication() {
        for (RootWindow* window : windows->windows()) window->close();
        runEventsFor(std::chrono::milliseconds(200));
    }
    static bool waitForFirstFrame(RootWindow& window) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (viewerOf(window).paintedFrames() == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    }
};

}  // namespace zintrel::bench
