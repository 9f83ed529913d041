// The application's start-up before its first window appears: the console and platform-log lines
// that mark it, sign-in configured (unless the run is a UI test), the stored "restoredFilePaths"
// shown, and the documents open at the last quit taken from the restore list, which the first
// window then opens. No toolkit: the caller hands in what it reads and configures.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel {

class EditorProcess;
class Settings;

struct StartupEnvironment {
    // The process's arguments, the program's name first; switches match whole arguments.
    std::vector<std::string> arguments;
    // Where "restoredFilePaths" is read from.
    const Settings* settings = nullptr;
    // Configures sign-in with the build's publishable key and backend; returns at once.
    std::function<void()> configureSignIn;
    // What the application's windows share; the pending restore and recovery URLs go there.
    EditorProcess* process = nullptr;
};

class AppStartup {
public:
    // The platform-log category of the application's own lines.
    static constexpr std::string_view logCategory = "ZintrelApp";
    static constexpr std::string_view uiTestingSwitch = "--ui-testing";
    static constexpr std::string_view restoredFilePathsKey = "restoredFilePaths";

    // Prints and logs the start-up lines, configures sign-in unless "--ui-testing" is one of the
    // arguments, prints the stored "restoredFilePaths" (shown only, never written), loads the
    // restore list into the process's pending restore URLs and the auto-saves of parts never saved
    // that no running program holds into its pending recovery URLs. A UI-testing run leaves the
    // user's session alone (EditorProcess::setRemembersSession(false)): it neither reads, writes
    // nor removes the restore list, offers no auto-save back and keeps none at quit.
    static void run(const StartupEnvironment& environment);

    static bool isUITesting(const std::vector<std::string>& arguments);
};

}  // namespace zintrel
