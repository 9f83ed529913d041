// The application's command-line switches and its process set-up around Qt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel {

struct AppOptions {
    // "--native-surface": the viewer presents on a native child window (X11) instead of painting
    // read-back frames.
    bool nativeSurface = false;
    // "--automation-socket=PATH": a local socket where a test drives the running application.
    std::optional<std::filesystem::path> automationSocket;
    // The arguments that are no switches (nothing that starts with "-"): documents to open.
    std::vector<std::filesystem::path> documents;
    // Arguments that start with "-" but are no switch of the program; start-up names and ignores them.
    std::vector<std::string> unknownSwitches;

    // Every switch the program or its windows read, each a whole argument ("--automation-socket="
    // takes its value in the same argument).
    static const std::vector<std::string_view>& knownSwitches();
    static constexpr std::string_view automationSocketPrefix = "--automation-socket=";

    // The process's arguments, the program's name first. The document windows read their own
    // switches from them ("--test-scene", "--ui-testing", ...), the renderer its own
    // ("--force-single-queue"); Qt's are taken out before.
    static AppOptions parse(const std::vector<std::string>& arguments);
};

// QApplication sets the process locale from the environment; numbers in console lines, files and
// JSON must not follow it ("12,50" for 12.5), so the numeric category goes back to "C". Call right
// after the QApplication is built.
void restoreNumericLocale();

}  // namespace zintrel
