/*
 * Sends each finished line either to a standard stream or to the newest live LogCapture, choosing
 * under a single mutex. Captures form a linked list through previous_, headed by activeCapture;
 * constructing one pushes it and destroying one unlinks it. The same mutex guards that list and
 * the captured lines, so a capture can be read or cleared while other threads are logging.
 */
#include "ZintrelCore/Platform/PlatformLog.hpp"

#include <cstdio>
#include <mutex>

namespace zintrel {

namespace {

// A function-local static is built on first use, so logging works even during the initialization
// of other static objects.
std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

LogCapture* activeCapture = nullptr;  // guarded by logMutex()

// One write call per line, so lines of different threads never interleave within a line.
void writeLine(std::FILE* stream, std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    // A redirected stdout is usually fully buffered; flushing makes each line appear at once.
    std::fflush(stream);
}

}  // namespace

void PlatformLog::console(std::string_view line) {
    std::lock_guard lock(logMutex());
    if (activeCapture != nullptr) {
        activeCapture->console_.emplace_back(line);
        return;
    }
    writeLine(stdout, line);
}

std::string PlatformLog::formatLogLine(std::string_view category, LogLevel level, std::string_view text) {
    std::string line = "[";
    line += subsystem;
    line += '/';
    line += category;
    line += "] ";
    line += level == LogLevel::error ? "error" : "info";
    line += ": ";
    line += text;
    return line;
}

void PlatformLog::log(std::string_view category, LogLevel level, std::string_view text) {
    // Formatting touches no shared state, so it is done before taking the lock.
    std::string line = formatLogLine(category, level, text);
    std::lock_guard lock(logMutex());
    if (activeCapture != nullptr) {
        activeCapture->log_.push_back(std::move(line));
        return;
    }
    writeLine(stderr, line);
}

std::string PlatformLog::loggable(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            result += "\\u{";
            if (byte >= 0x10) result += hex[byte >> 4];
            result += hex[byte & 0x0F];
            result += '}';
        } else {
            // Bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8 intact. Backslashes
            // pass too, so a literal backslash followed by n reads the same as an escaped line
            // feed.
            result += c;
        }
    }
    return result;
}

std::string PlatformLog::quotedList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"';
        // Escaping runs on loggable's output, so the backslashes it adds are doubled as well: a
        // line feed inside an item appears as two backslashes and an n.
        for (const char c : loggable(items[i])) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "]";
}

LogCapture::LogCapture() {
    std::lock_guard lock(logMutex());
    previous_ = activeCapture;
    activeCapture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(logMutex());
    // Captures end in reverse order of their start; one that ends out of order still unhooks
    // itself without dropping a newer one.
    if (activeCapture == this) {
        activeCapture = previous_;
        return;
    }
    // With captures A, B, C started in that order, ending B finds C, whose previous_ is B, and
    // points it at A. C stays active, and no pointer to the destroyed B remains.
    for (LogCapture* capture = activeCapture; capture != nullptr; capture = capture->previous_) {
        if (capture->previous_ == this) {
            capture->previous_ = previous_;
            return;
        }
    }
}

std::vector<std::string> LogCapture::consoleLines() const {
    // The lines are copied while the lock is held, so the caller's list is unaffected by later
    // logging.
    std::lock_guard lock(logMutex());
    return console_;
}

std::vector<std::string> LogCapture::logLines() const {
    std::lock_guard lock(logMutex());
    return log_;
}

void LogCapture::clear() {
    std::lock_guard lock(logMutex());
    console_.clear();
    log_.clear();
}

}  // namespace zintrel
