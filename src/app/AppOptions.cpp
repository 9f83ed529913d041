/*
 * Reads the options in one pass over the arguments, passing over the program's name and unknown
 * switches, and puts the numeric locale back to "C".
 */
#include "AppOptions.hpp"

#include <clocale>

namespace zintrel {

AppOptions AppOptions::parse(const std::vector<std::string>& arguments) {
    AppOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--native-surface") options.nativeSurface = true;
        if (!argument.empty() && argument.front() != '-') options.documents.emplace_back(argument);
    }
    return options;
}

void restoreNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace zintrel
