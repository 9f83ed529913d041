// The application's command-line switches and its process set-up around Qt.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zintrel {

struct AppOptions {
    // "--native-surface": the viewer presents on a native child window (X11) instead of painting
    // read-back frames.
    bool nativeSurface = false;
    // The arguments that are no switches (nothing that starts with "-"): documents to open.
    std::vector<std::filesystem::path> documents;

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
