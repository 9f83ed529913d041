#include "AppOptions.hpp"

#include <clocale>

namespace zintrel {

AppOptions AppOptions::parse(const std::vector<std::string>& arguments) {
    AppOptions options;
    for (const std::string& argument : arguments) {
        if (argument == "--test-text-scene") options.testTextScene = true;
        if (argument == "--native-surface") options.nativeSurface = true;
    }
    return options;
}

void restoreNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace zintrel
