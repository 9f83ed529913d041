/*
 * Sorts the command line into documents, the switches stored here and unknown ones; a known switch
 * read elsewhere leaves no trace in the result.
 */
#include "app/Shell/Logic/AppOptions.hpp"

#include <algorithm>
#include <clocale>

namespace zintrel {

const std::vector<std::string_view>& AppOptions::knownSwitches() {
    static const std::vector<std::string_view> switches{
        "--native-surface",     "--force-single-queue", "--ui-testing",       "--assembly-wheel-axle",
        "--assembly-document",  "--test-simple-bool",   "--test-boolean-scene", "--test-scene",
        "--test-text-scene",
    };
    return switches;
}

AppOptions AppOptions::parse(const std::vector<std::string>& arguments) {
    AppOptions options;
    const std::vector<std::string_view>& known = knownSwitches();
    // Index 0 is the program's name; an empty list simply gives the defaults.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.empty()) continue;
        if (argument.front() != '-') {
            options.documents.emplace_back(argument);
        } else if (argument == "--native-surface") {
            options.nativeSurface = true;
        } else if (argument.starts_with(automationSocketPrefix) && argument.size() > automationSocketPrefix.size()) {
            // The last one given wins. With nothing after the "=", the size test fails and the
            // argument lands among the unknown switches, because the known list does not hold the
            // prefix.
            options.automationSocket = argument.substr(automationSocketPrefix.size());
        } else if (std::find(known.begin(), known.end(), argument) == known.end()) {
            options.unknownSwitches.push_back(argument);
        }
    }
    return options;
}

void restoreNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace zintrel
