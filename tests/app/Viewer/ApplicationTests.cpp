// The application end to end: its window with the text test scene, frames after resizes, closing
// while rendering, a machine without a Vulkan driver, and the process's numeric locale.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AppTestSupport.hpp"
#include "MainWindow.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Frame/ReadbackTarget.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

// POSIX leaves this declaration to the program. runApplicationUntil copies the variables from here
// into the environment of the child process.
extern char** environ;

namespace zintrel::test {
namespace {

// A main window whose viewer runs on a manual clock.
struct WindowUnderTest {
    MainWindow window;
    // Not owned: the viewer owns the clock, so the pointer is good only as long as the window's
    // viewer keeps it.
    ManualFrameClock* clock = nullptr;

    explicit WindowUnderTest(const AppOptions& options) : window(options) {
        auto manual = std::make_unique<ManualFrameClock>();
        // The pointer is taken before the move, which leaves the unique_ptr empty.
        clock = manual.get();
        window.viewer()->setFrameClock(std::move(manual));
    }
    CADViewerWidget& viewer() { return *window.viewer(); }
    // Ticks until a frame of the viewer's current size has been painted.
    bool framesAtCurrentSize(int ticks) {
        // These ticks run back to back with no event processing between them, so frames are
        // requested faster than they can be painted.
        for (int i = 0; i < ticks; ++i) clock->tick();
        return pumpUntil([&] {
            clock->tick();
            const auto& helper = viewer().renderHelper();
            // There is no helper while the viewer is not rendering; the pump then keeps trying
            // until it gives up.
            if (!helper) return false;
            // The static cast holds only for a viewer that renders into a readback target, so this
            // helper must not be used with the native surface option.
            const auto frame = std::static_pointer_cast<HeadlessRenderHelper>(helper)->readbackTarget()->newestFrame();
            // After a resize the newest frame may still have the old size, and a frame may be
            // published before it is painted. Size and serial together rule out both.
            return frame && static_cast<int>(frame->width) == viewer().width() &&
                   static_cast<int>(frame->height) == viewer().height() &&
                   viewer().lastPaintedSerial() == frame->serial;
        });
    }
};

TEST(Application, ShowsTheTextSceneAndKeepsFramesComingAcrossAResize) {
    const LogCapture capture;
    WindowUnderTest app(AppOptions::parse({"zintrel", "--test-text-scene"}));
    app.window.resize(640, 480);
    app.window.show();
    ASSERT_TRUE(app.viewer().isRendering());
    ASSERT_NE(std::dynamic_pointer_cast<TextTestScene>(app.window.shownScene()), nullptr);
    EXPECT_EQ(app.viewer().objectName(), QString("content.cadViewer"));
    ASSERT_TRUE(app.framesAtCurrentSize(30));

    // The title: white ink across the middle of the top tenth.
    const auto titleBand = [](QSize size) {
        // The band is given in fractions so that it follows the resize. Multiplying before
        // dividing keeps integer precision: 640 × 480 gives x 192, y 43, width 256 and height 28.
        return QRect(size.width() * 3 / 10, size.height() * 9 / 100, size.width() * 4 / 10, size.height() * 6 / 100);
    };
    QImage picture = app.viewer().grab().toImage();
    EXPECT_EQ(picture.size(), QSize(640, 480));
    EXPECT_GT(brightShare(picture, titleBand(picture.size())), 0.05);
    // The strip above the title must stay dark; otherwise a picture that is bright all over would
    // pass the title check.
    EXPECT_LT(brightShare(picture, QRect(0, 0, 640, 30)), 0.001);

    app.window.resize(1024, 768);
    // Read before any further tick, so a larger serial afterwards proves that a new frame was
    // painted.
    const int64_t before = app.viewer().lastPaintedSerial();
    ASSERT_TRUE(app.framesAtCurrentSize(5));
    EXPECT_GT(app.viewer().lastPaintedSerial(), before);
    picture = app.viewer().grab().toImage();
    EXPECT_EQ(picture.size(), QSize(1024, 768));
    EXPECT_GT(brightShare(picture, titleBand(picture.size())), 0.05);
}

TEST(Application, ClosingTheWindowWhileItRendersIsClean) {
    const LogCapture capture;
    // Held by pointer so that the window can be destroyed in mid-test, while the log capture is
    // still alive to receive its last lines.
    auto window = std::make_unique<MainWindow>(AppOptions::parse({"zintrel", "--test-text-scene"}));
    window->resize(400, 300);
    window->show();
    // The real clock: frames are recorded, submitted and published while the window goes.
    ASSERT_TRUE(pumpUntil([&] { return window->viewer()->paintedFrames() >= 3; }));
    window->close();
    window.reset();
    // Delivers events still queued when the window went, so that a late one aimed at the destroyed
    // viewer would show up here.
    QCoreApplication::processEvents();
    const auto lines = capture.consoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[CADViewerWidget] Cleaned up"), lines.end());
}

TEST(Application, TheNativeSurfaceNeedsAnX11DisplayAndItsAbsenceLeavesTheWindowUp) {
    const LogCapture capture;
    MainWindow window(AppOptions::parse({"zintrel", "--test-text-scene", "--native-surface"}));
    window.show();
    const auto lines = capture.consoleLines();
    // Exactly one line: the failed start is neither silent nor repeated.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[CADViewerHost] Failed to initialize Vulkan: custom(message: \"Native surface needs an X11 "
                         "display\")"),
              1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.viewer()->isRendering());
    EXPECT_EQ(window.shownScene(), nullptr);
}

// Runs the application with `environment` added, reading its standard output until `line` (a
// prefix) appears; then waits a moment and reports whether it still runs, and stops it.
struct ChildRun {
    std::string output;
    // Stays false if the pipe or the spawn fails, if the child exits first, or if the deadline
    // passes.
    bool sawLine = false;
    bool stillRunning = false;
};
ChildRun runApplicationUntil(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                             const std::string& line) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Applied in the child: its standard output becomes the write end of the pipe, and the read
    // end, which only the parent uses, is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // The process's environment with the given variables replacing their namesakes.
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        // Comparing the prefix and then the '=' matches whole names only, so a given PATHS=x does
        // not displace PATH. Inherited namesakes are dropped because with duplicates it would be
        // open which value the child sees.
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& given) {
            return given.starts_with(name) && given.size() > name.size() && given[name.size()] == '=';
        });
        if (!replaced) env.emplace_back(entry);
    }
    // By convention the first argument is the program itself. The cast only satisfies the
    // signature.
    std::vector<char*> envp, argv{const_cast<char*>(ZINTREL_APP_PROGRAM)};
    // The pointers lead into the strings of env, which must not grow or change from here until the
    // spawn.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns the error number itself instead of setting errno.
    const int spawned = posix_spawn(&child, ZINTREL_APP_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write end, or the pipe would never report its end.
    close(pipeEnds[1]);
    ChildRun run;
    if (spawned != 0) {
        close(pipeEnds[0]);
        return run;
    }
    // Without this, a read on a quiet child would block, and neither its exit nor the deadline
    // would be noticed.
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto readSome = [&] {
        char buffer[4096];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        // Nothing available yet (−1) and end of output (0) are treated alike: nothing is added.
        if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    };
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        readSome();
        // Searching all the output so far also finds a line that arrived split over two reads.
        if (run.output.find(line) != std::string::npos) {
            run.sawLine = true;
            break;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            // Zero marks the child as already reaped and skips the block below; its process id may
            // be reused, and kill with 0 would signal the test's own process group.
            child = 0;
            break;
        }
        usleep(20'000);
    }
    if (child != 0) {
        // Half a second gives a crash just after the line time to happen, and a repeated message
        // time to arrive.
        usleep(500'000);
        readSome();
        // With WNOHANG a result of 0 means the child has not changed state, so it is still
        // running.
        run.stillRunning = waitpid(child, &status, WNOHANG) == 0;
        kill(child, SIGKILL);
        // Waits for the killed child so that no zombie is left.
        waitpid(child, &status, 0);
    }
    readSome();
    close(pipeEnds[0]);
    return run;
}

TEST(Application, WithoutAVulkanDriverTheStartFailsWithOneLineAndTheWindowStaysUp) {
    const std::string failure = "[CADViewerHost] Failed to initialize Vulkan: ";
    // Both variables name a driver file that does not exist, since Vulkan loaders differ in which
    // of the two they read. The offscreen platform spares the child a display.
    const ChildRun run = runApplicationUntil({"--test-text-scene"},
                                             {"VK_DRIVER_FILES=/nonexistent/zintrel-no-driver.json",
                                              "VK_ICD_FILENAMES=/nonexistent/zintrel-no-driver.json",
                                              "QT_QPA_PLATFORM=offscreen"},
                                             failure);
    ASSERT_TRUE(run.sawLine) << run.output;
    EXPECT_TRUE(run.stillRunning) << run.output;
    std::size_t count = 0;
    // Resuming one character past each hit moves the search on; starting again at the hit would
    // loop forever.
    for (std::size_t at = run.output.find(failure); at != std::string::npos; at = run.output.find(failure, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1U) << run.output;
}

TEST(Application, NumbersStayInTheCLocaleUnderAGermanEnvironment) {
    // The test runs with LC_ALL=de_DE.UTF-8, which QApplication applied to every category; the
    // locale must exist on this machine, or the check below proves nothing.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    // A null locale argument only queries. The message category serves as the witness because the
    // numeric one is expected to differ from the environment.
    ASSERT_NE(messages, nullptr);
    ASSERT_EQ(std::string(messages), "de_DE.UTF-8") << "the de_DE.UTF-8 locale is missing (scripts/install-deps)";
    char text[32];
    // A German numeric locale would print "12,50" here.
    std::snprintf(text, sizeof text, "%.2f", 12.5);
    EXPECT_STREQ(text, "12.50");
}

}  // namespace
}  // namespace zintrel::test
