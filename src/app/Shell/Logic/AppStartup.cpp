#include "app/Shell/Logic/AppStartup.hpp"

#include <algorithm>

#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "app/Shell/Logic/Settings.hpp"

namespace zintrel {
namespace {

// A console line under the application's name and its platform-log twin.
void announce(std::string_view text) {
    PlatformLog::console("[ZintrelApp] " + std::string(text));
    PlatformLog::log(AppStartup::logCategory, LogLevel::info, text);
}

}  // namespace

bool AppStartup::isUITesting(const std::vector<std::string>& arguments) {
    // The program's own name is no switch.
    return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), uiTestingSwitch) != arguments.end();
}

void AppStartup::run(const StartupEnvironment& environment) {
    PlatformLog::console("[ZintrelApp] init() starting...");
    PlatformLog::log(logCategory, LogLevel::info, "ZintrelApp init() starting...");
    const bool uiTesting = isUITesting(environment.arguments);
    if (!uiTesting) {
        announce("Configuring Clerk...");
        if (environment.configureSignIn) environment.configureSignIn();
        announce("Clerk configured");
    }
    PlatformLog::console("[ZintrelApp] init() complete");
    PlatformLog::log(logCategory, LogLevel::info, "ZintrelApp init() complete");

    PlatformLog::console(">>>>>>>>>> STATE RESTORE: checking UserDefaults <<<<<<<<<<");
    const std::vector<std::string> stored =
        environment.settings ? environment.settings->stringListValue(restoredFilePathsKey) : std::vector<std::string>{};
    PlatformLog::console(">>>>>>>>>> STATE RESTORE: found = " + PlatformLog::quotedList(stored) + " <<<<<<<<<<");

    // Neither now nor at quit does a UI test touch the user's session: its windows are not the user's.
    EditorProcess& process = *environment.process;
    process.setRemembersSession(!uiTesting);
    if (uiTesting) {
        PlatformLog::console("[StateRestore] UI testing: the restore list is left as it is");
        return;
    }
    process.loadPersistedFileURLs();
    process.loadRecoverableAutoSaves();
}

}  // namespace zintrel
