// The application end to end: a document window with the text test scene or a test part drawn in
// its viewer, frames after resizes, closing while rendering, a machine without a Vulkan driver, and
// the process's numeric locale.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QWheelEvent>

#include "AppTestSupport.hpp"
#include "app/Scenes/AppSceneFactory.hpp"
#include "app/Workspace/CADContentView.hpp"
#include "app/Workspace/WorkspaceViews.hpp"
#include "ShellTestSupport.hpp"
#include "Support/BuildPaths.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Frame/ReadbackTarget.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

extern char** environ;

namespace zintrel::test {
namespace {

using namespace shelltest;

// Document windows with the viewer, its clock ticked by the test.
class ApplicationTest : public ShellFixture {
protected:
    std::vector<ManualFrameClock*> clocks;

    // A window of a run with these switches, its viewer on a manual clock, shown at the given size.
    RootWindow& window(std::vector<std::string> arguments, QSize size = QSize(1000, 700)) {
        start(std::move(arguments), workspaceViews());
        RootWindow* made = windows->makeDocumentWindow();
        auto manual = std::make_unique<ManualFrameClock>();
        clocks.push_back(manual.get());
        viewerOf(*made).setFrameClock(std::move(manual));
        made->resize(size);
        made->show();
        return *made;
    }
    static CADViewerWidget& viewerOf(RootWindow& window) {
        return *static_cast<CADContentView*>(window.content())->viewer();
    }
    // Ticks until a frame recorded after this call has been painted.
    bool frameAfterNow(RootWindow& window) { return paintedFrameAfterNow(viewerOf(window), *clocks.back()); }
    // Ticks until a frame of the viewer's current size has been published, then waits for its paint.
    // Ticking on while waiting for the paint kept publishing newer frames, so on a loaded machine
    // the newest frame was seldom the one just painted and the wait ran out.
    bool framesAtCurrentSize(RootWindow& window, int ticks) {
        CADViewerWidget& viewer = viewerOf(window);
        ManualFrameClock* clock = clocks.back();
        for (int i = 0; i < ticks; ++i) clock->tick();
        return pumpUntil([&] {
            const auto& helper = viewer.renderHelper();
            const auto frame =
                helper ? std::static_pointer_cast<HeadlessRenderHelper>(helper)->readbackTarget()->newestFrame() : nullptr;
            const bool sized = frame && static_cast<int>(frame->width) == viewer.width() &&
                               static_cast<int>(frame->height) == viewer.height();
            if (!sized) {
                clock->tick();
                return false;
            }
            return viewer.lastPaintedSerial() == frame->serial;
        });
    }
};

TEST_F(ApplicationTest, ShowsTheTextSceneAndKeepsFramesComingAcrossAResize) {
    RootWindow& app = window({"--test-text-scene"});
    CADViewerWidget& viewer = viewerOf(app);
    ASSERT_TRUE(viewer.isRendering());
    EXPECT_NE(std::dynamic_pointer_cast<TextTestScene>(viewer.controller().appScene()), nullptr);
    EXPECT_EQ(viewer.objectName(), QString("content.cadViewer"));
    EXPECT_EQ(consoleLines("[CADContentView]"),
              std::vector<std::string>{"[CADContentView] Attached TextTestScene for --test-text-scene mode"});
    EXPECT_EQ(scenes->log->calls, std::vector<std::string>{});  // no editor scenes
    ASSERT_TRUE(framesAtCurrentSize(app, 30));

    // The title: white ink across the middle of the top tenth.
    const auto titleBand = [](QSize size) {
        return QRect(size.width() * 3 / 10, size.height() * 9 / 100, size.width() * 4 / 10, size.height() * 6 / 100);
    };
    QImage picture = viewer.grab().toImage();
    EXPECT_EQ(picture.size(), viewer.size());
    EXPECT_GT(brightShare(picture, titleBand(picture.size())), 0.05);
    EXPECT_LT(brightShare(picture, QRect(0, 0, picture.width(), 30)), 0.001);

    app.resize(1300, 900);
    const int64_t before = viewer.lastPaintedSerial();
    ASSERT_TRUE(framesAtCurrentSize(app, 5));
    EXPECT_GT(viewer.lastPaintedSerial(), before);
    picture = viewer.grab().toImage();
    EXPECT_EQ(picture.size(), viewer.size());
    EXPECT_GT(brightShare(picture, titleBand(picture.size())), 0.05);
}

TEST_F(ApplicationTest, ATestPartIsDrawnThroughTheHubsScenes) {
    // The application's scene factory, not the recording one.
    start({"--test-simple-bool"}, workspaceViews(), std::make_shared<AppSceneFactory>());
    RootWindow* app = windows->makeDocumentWindow();
    auto manual = std::make_unique<ManualFrameClock>();
    clocks.push_back(manual.get());
    viewerOf(*app).setFrameClock(std::move(manual));
    app->show();
    const auto document =
        std::dynamic_pointer_cast<DocumentSceneAdapter>(app->hub()->sceneSwitching().documentScene());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(viewerOf(*app).controller().appScene(), document->scene());
    // The part's mesh is in the renderer scene's entity.
    ASSERT_TRUE(pumpUntil([&] {
        clocks.back()->tick();
        return document->scene()->cachedMesh() != nullptr &&
               !app->hub()->sceneSwitching().isSceneProcessing();
    }));
    // Framed as "Reset Camera" frames it: a new part starts with the camera far out.
    app->hub()->performEditAction(EditAction::resetCamera());
    ASSERT_TRUE(frameAfterNow(*app));
    // Part pixels: lighter than the background across the middle of the view.
    const QImage picture = viewerOf(*app).grab().toImage();
    const QRect middle(picture.width() * 2 / 5, picture.height() * 2 / 5, picture.width() / 5, picture.height() / 5);
    EXPECT_GT(brightShare(picture, middle, 90), 0.2);
    const auto task = document->scene()->refreshTask();
    app->close();
    settle();
    if (task) task->wait();
}

TEST_F(ApplicationTest, ClosingTheWindowWhileItRendersIsClean) {
    start({"--test-text-scene"}, workspaceViews());
    RootWindow* app = windows->makeDocumentWindow();
    app->show();
    // The real clock: frames are recorded, submitted and published while the window goes. The view
    // draws only changes, so the wheel keeps zooming it.
    CADViewerWidget& viewer = viewerOf(*app);
    const auto zoom = [&] {
        QWheelEvent wheel(QPointF(100, 100), viewer.mapToGlobal(QPointF(100, 100)), QPoint(0, 4), QPoint(0, 12),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&viewer, &wheel);
    };
    ASSERT_TRUE(pumpUntil([&] {
        zoom();
        return viewer.paintedFrames() >= 3;
    }));
    zoom();
    app->close();
    settle();
    EXPECT_TRUE(openWindows().empty());
    const auto lines = consoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[CADViewerWidget] Cleaned up"), lines.end());
}

TEST_F(ApplicationTest, TheNativeSurfaceNeedsAnX11DisplayAndItsAbsenceLeavesTheWindowUp) {
    start({"--test-text-scene"}, workspaceViews({true}));
    RootWindow* app = windows->makeDocumentWindow();
    app->show();
    const auto lines = consoleLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[CADViewerHost] Failed to initialize Vulkan: custom(message: \"Native surface needs an X11 "
                         "display\")"),
              1);
    EXPECT_TRUE(app->isVisible());
    EXPECT_FALSE(viewerOf(*app).isRendering());
    EXPECT_EQ(viewerOf(*app).controller().appScene(), nullptr);
}

// Runs the application with `environment` added, reading its standard output until `line` (a
// prefix) appears; then waits a moment and reports whether it still runs, and stops it.
struct ChildRun {
    std::string output;
    bool sawLine = false;
    bool stillRunning = false;
};
ChildRun runApplicationUntil(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                             const std::string& line) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // The process's environment with the given variables replacing their namesakes.
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& given) {
            return given.starts_with(name) && given.size() > name.size() && given[name.size()] == '=';
        });
        if (!replaced) env.emplace_back(entry);
    }
    std::vector<char*> envp, argv{const_cast<char*>(buildpaths::application)};
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, buildpaths::application, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    ChildRun run;
    if (spawned != 0) {
        close(pipeEnds[0]);
        return run;
    }
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto readSome = [&] {
        char buffer[4096];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    };
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        readSome();
        if (run.output.find(line) != std::string::npos) {
            run.sawLine = true;
            break;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            child = 0;
            break;
        }
        usleep(20'000);
    }
    if (child != 0) {
        usleep(500'000);
        readSome();
        run.stillRunning = waitpid(child, &status, WNOHANG) == 0;
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    readSome();
    close(pipeEnds[0]);
    return run;
}

TEST(Application, WithoutAVulkanDriverTheStartFailsWithOneLineAndTheWindowStaysUp) {
    const std::string failure = "[CADViewerHost] Failed to initialize Vulkan: ";
    // The user's own data and settings stay out of it.
    const filestest::TempFolder home;
    const ChildRun run = runApplicationUntil({"--test-text-scene"},
                                             {"VK_DRIVER_FILES=/nonexistent/zintrel-no-driver.json",
                                              "VK_ICD_FILENAMES=/nonexistent/zintrel-no-driver.json",
                                              "QT_QPA_PLATFORM=offscreen", "XDG_DATA_HOME=" + (home / "data").string(),
                                              "XDG_CONFIG_HOME=" + (home / "config").string()},
                                             failure);
    ASSERT_TRUE(run.sawLine) << run.output;
    EXPECT_TRUE(run.stillRunning) << run.output;
    std::size_t count = 0;
    for (std::size_t at = run.output.find(failure); at != std::string::npos; at = run.output.find(failure, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1U) << run.output;
}

TEST(Application, NumbersStayInTheCLocaleUnderAGermanEnvironment) {
    // The test runs with LC_ALL=de_DE.UTF-8, which QApplication applied to every category; the
    // locale must exist on this machine, or the check below proves nothing.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    ASSERT_NE(messages, nullptr);
    ASSERT_EQ(std::string(messages), "de_DE.UTF-8") << "the de_DE.UTF-8 locale is missing (scripts/install-deps)";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 12.5);
    EXPECT_STREQ(text, "12.50");
}

}  // namespace
}  // namespace zintrel::test
