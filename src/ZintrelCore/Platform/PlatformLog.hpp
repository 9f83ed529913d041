// The process's two text outlets: console lines and platform-log lines.
// Console lines are the diagnostics the program prints as it works ("[VulkanDevice] Selected
// device"); they go to standard output, one line each. Platform-log lines are the leveled records a
// system log would keep ("vkCreateInstance succeeded" under category "VulkanInstance"); they go to
// standard error as "[subsystem/Category] level: text". A LogCapture collects both instead, so tests
// can read what a step printed without touching the streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zintrel {

enum class LogLevel { info, error };

class PlatformLog {
public:
    // The application's reverse-DNS identifier, the subsystem of every platform-log line.
    static constexpr std::string_view subsystem = "app.zintrel.Zintrel";

    // One console line; the newline is added here.
    static void console(std::string_view line);

    // One platform-log line under the given category ("VulkanInstance", ...).
    static void log(std::string_view category, LogLevel level, std::string_view text);

    // The text a platform-log line reads as on standard error, without the newline.
    static std::string formatLogLine(std::string_view category, LogLevel level, std::string_view text);

    // Text for a line: line feeds, tabs and other control characters escaped ("\n", "\u{1b}"),
    // so that one event stays one line whatever a path or name holds.
    static std::string loggable(std::string_view text);
    // ["a", "b"]: a list of texts as lines print it, each made loggable, its quotation marks and
    // backslashes escaped; "[]" for none.
    static std::string quotedList(const std::vector<std::string>& items);
};

// While alive, every console and platform-log line of the process goes here instead of to the
// streams. Captures nest: the newest one receives the lines and the one before it resumes when it
// ends. Lines from any thread are collected in the order they were written.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> consoleLines() const;
    // Each as formatLogLine writes it.
    std::vector<std::string> logLines() const;
    void clear();

private:
    friend class PlatformLog;
    LogCapture* previous_ = nullptr;
    std::vector<std::string> console_;
    std::vector<std::string> log_;
};

}  // namespace zintrel
