// The application's command-line switches and its process set-up around Qt.
#pragma once

#include <string>
#include <vector>

namespace zintrel {

struct AppOptions {
    // "--test-text-scene": the viewer shows the text test scene.
    bool testTextScene = false;
    // "--native-surface": the viewer presents on a native child window (X11) instead of painting
    // read-back frames.
    bool nativeSurface = false;

    // Unknown arguments are left to Qt and the renderer ("--force-single-queue").
    static AppOptions parse(const std::vector<std::string>& arguments);
};

// QApplication sets the process locale from the environment; numbers in console lines, files and
// JSON must not follow it ("12,50" for 12.5), so the numeric category goes back to "C". Call right
// after the QApplication is built.
void restoreNumericLocale();

}  // namespace zintrel
