/*
 * Holds one QApplication for the process in two file-level variables, the object and a stack of
 * release functions. The first request prepares the environment and builds the object; ending
 * unwinds the stack and then deletes it. The event functions work on that application's events, so
 * they come between the two.
 */
#include "Support/OffscreenApplication.hpp"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/Shell/Logic/AppOptions.hpp"
#include "Support/VulkanDriverHold.hpp"

namespace zintrel::bench {

namespace {
QApplication* application = nullptr;
std::vector<std::function<void()>> releases;
}  // namespace

QApplication& offscreenApplication(const char* name) {
    // QApplication keeps references to its arguments for its whole life.
    static std::string program = name;
    static int argc = 1;
    static char* argv[] = {program.data(), nullptr};
    // Both variables must be set before the constructor below, which picks Qt's platform as it
    // runs; the final 0 keeps a value already present.
    if (application == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        test::holdVulkanDriversLoaded();
        application = new QApplication(argc, argv);
        restoreNumericLocale();
    }
    return *application;
}

void onApplicationEnd(std::function<void()> release) { releases.push_back(std::move(release)); }

void endOffscreenApplication() {
    while (!releases.empty()) {
        // Taken off the stack before it runs, so a release may itself register another, which the
        // loop then runs next.
        const std::function<void()> release = std::move(releases.back());
        releases.pop_back();
        release();
    }
    delete application;
    application = nullptr;
}

void runEventsFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

void sleepInEventsFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace zintrel::bench
