// The event-stream body of a successful chat reply cut into events: lines end at line feeds, each
// line "data: <JSON object>" carries one event, and every other line is passed over.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ZintrelChat/ChatEvent.hpp"
#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

class SSEParserError : public ZintrelError {
public:
    struct InvalidJSON {
        std::exception_ptr underlying;
    };
    struct UnknownEventType {
        std::string type;
    };
    struct InvalidEncoding {};
    // One line ran past the limit without a line feed; the rest of the body is not read.
    struct LineTooLong {
        std::size_t limit;
    };
    using Case = std::variant<InvalidJSON, UnknownEventType, InvalidEncoding, LineTooLong>;

    explicit SSEParserError(Case value);
    const Case& value() const { return case_; }

private:
    Case case_;
};

class SSEParser {
public:
    // The event's JSON text of a data line: the line without the spaces (Unicode space separators)
    // and tabs at its ends must begin "data: " (one space), and what follows is not "[DONE]".
    // Anything else (other fields, comments, "data:" without its space) gives nothing.
    std::optional<std::string_view> parseDataLine(std::string_view line) const;
    // Decodes one event; the JSON reader's errors ("Unknown event type: ..." included) pass through.
    ChatEvent parseEvent(std::string_view json) const;
};

// Fed the body chunk by chunk as it arrives, hands out its events one at a time. A line that
// cannot be read (malformed JSON, a missing member, an unknown type) is passed over, except the
// last line of the body when it has no line feed: its error is thrown. A carriage return before a
// line feed is dropped; bytes that are not UTF-8 read as U+FFFD.
class SSEEventStream {
public:
    // Long enough for an event carrying a large tool input, short enough that a body without line
    // feeds cannot exhaust memory.
    static constexpr std::size_t defaultMaximumLineLength = std::size_t{16} * 1024 * 1024;

    explicit SSEEventStream(std::size_t maximumLineLength = defaultMaximumLineLength)
        : maximumLineLength_(maximumLineLength) {}

    // Adds received bytes. A line that grows past the limit is dropped at once and ends the
    // stream: later bytes are ignored and `next` throws `LineTooLong` after the events before it.
    void feed(std::string_view bytes);
    // The body has ended.
    void finish() { finished_ = true; }

    // The next event of the lines received so far; nothing when more bytes are needed or, after
    // `finish`, when the body has no more events.
    std::optional<ChatEvent> next();

    // Bytes held for lines not yet taken out.
    std::size_t bufferedByteCount() const { return buffer_.size() - start_; }

private:
    void compact();

    SSEParser parser_;
    std::size_t maximumLineLength_;
    std::string buffer_;
    std::size_t start_ = 0;      // where the first line not yet taken out begins
    std::size_t lineStart_ = 0;  // where the line without its line feed yet begins
    bool finished_ = false;
    bool lastLineTaken_ = false;
    bool overflowed_ = false;
};

}  // namespace zintrel
