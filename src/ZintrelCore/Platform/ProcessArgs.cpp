/*
 * Answers argument queries from a stored list when one has been set, and otherwise by parsing
 * /proc/self/cmdline anew on each call. The stored list is shared by all threads and is reached
 * only under argsMutex(); get() hands out copies, so callers hold no reference into it.
 */
#include "ZintrelCore/Platform/ProcessArgs.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace zintrel {

namespace {

std::mutex& argsMutex() {
    static std::mutex mutex;
    return mutex;
}

// The optional tells "never set" from "set to an empty list"; only the former makes get() ask the
// system. Callers must hold argsMutex().
std::optional<std::vector<std::string>>& storedArguments() {
    static std::optional<std::vector<std::string>> arguments;
    return arguments;
}

// /proc/self/cmdline holds the arguments NUL-terminated one after another.
std::vector<std::string> systemArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    if (!file) return {};
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        // Text after the last NUL still counts as an argument. For "a\0\0b" the loop yields "a",
        // "" and "b", so empty arguments keep their position.
        if (end == std::string::npos) end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}  // namespace

void ProcessArgs::set(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // A null entry becomes an empty string, since a std::string may not be built from a null
    // pointer.
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    set(std::move(arguments));
}

void ProcessArgs::set(std::vector<std::string> arguments) {
    std::lock_guard lock(argsMutex());
    storedArguments() = std::move(arguments);
}

void ProcessArgs::reset() {
    std::lock_guard lock(argsMutex());
    storedArguments().reset();
}

std::vector<std::string> ProcessArgs::get() {
    {
        // The inner scope releases the lock before the slower file read below.
        std::lock_guard lock(argsMutex());
        if (storedArguments()) return *storedArguments();
    }
    return systemArguments();
}

bool ProcessArgs::contains(std::string_view argument) {
    // The search needs one named copy, because two get() calls would give iterators into different
    // vectors.
    const std::vector<std::string> arguments = get();
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

}  // namespace zintrel
