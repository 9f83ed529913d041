#include "Support/OffscreenApplication.hpp"

#include <cstdlib>
#include <string>

#include <QApplication>

#include "AppOptions.hpp"

namespace zintrel::bench {

QApplication& offscreenApplication(const char* name) {
    // QApplication keeps references to its arguments for its whole life.
    static std::string program = name;
    static int argc = 1;
    static char* argv[] = {program.data(), nullptr};
    static QApplication* const application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        auto* made = new QApplication(argc, argv);
        restoreNumericLocale();
        return made;
    }();
    return *application;
}

void runEventsFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

}  // namespace zintrel::bench
