/*
 * Turns received bytes into chat events. `feed` appends a chunk to buffer_ and moves lineStart_
 * past each line feed; `next` takes whole lines from start_ up to lineStart_, has the parser cut
 * out and decode their JSON, and lets `compact` drop what was read. The order start_ <= lineStart_
 * <= buffer_.size() holds between calls. Both methods change the same buffer without a lock, so
 * their calls must not overlap, and a last line without a line feed is read only after `finish`.
 */
#include "ZintrelChat/SSE.hpp"

#include <array>

#include "ZintrelChat/internal/Trimming.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel {

namespace {

std::string sseParserErrorMessage(const SSEParserError::Case& value) {
    // Each case needs its own lambda: a variant case without one does not compile.
    return std::visit(Overloaded{
                          [](const SSEParserError::InvalidJSON&) { return std::string("Invalid JSON in an event"); },
                          [](const SSEParserError::UnknownEventType& e) { return "Unknown event type: " + e.type; },
                          [](const SSEParserError::InvalidEncoding&) {
                              return std::string("An event is not valid UTF-8");
                          },
                          [](const SSEParserError::LineTooLong& e) {
                              return "An event stream line is longer than " + std::to_string(e.limit) + " bytes";
                          },
                      },
                      value);
}

}  // namespace

SSEParserError::SSEParserError(Case value)
    : ZintrelError(sseParserErrorMessage(value)), case_(std::move(value)) {}

std::optional<std::string_view> SSEParser::parseDataLine(std::string_view line) const {
    // Trimming comes first, so a bare "data: " shrinks to "data:" and gives nothing.
    line = detail::trimmed(line, detail::tabAndSpaceSeparators);
    constexpr std::string_view prefix = "data: ";
    if (!line.starts_with(prefix)) return std::nullopt;
    line.remove_prefix(prefix.size());
    // "[DONE]" does not end the stream; lines after it are still read.
    if (line == "[DONE]") return std::nullopt;
    return line;
}

ChatEvent SSEParser::parseEvent(std::string_view json) const { return JSONDecoder().decode<ChatEvent>(json); }

void SSEEventStream::feed(std::string_view bytes) {
    if (finished_ || overflowed_) return;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t lineFeed = bytes.find('\n', pos);
        const std::size_t end = lineFeed == std::string_view::npos ? bytes.size() : lineFeed;
        // Counts the part already held plus the new piece, without the line feed: with a limit of
        // 10 and 8 bytes held, "ab\n" fits and "abc\n" does not.
        if (buffer_.size() - lineStart_ + (end - pos) > maximumLineLength_) {
            overflowed_ = true;
            // Complete lines before lineStart_ stay, for `next` to hand out before it throws.
            buffer_.resize(lineStart_);
            buffer_.shrink_to_fit();
            return;
        }
        if (lineFeed == std::string_view::npos) {
            buffer_.append(bytes.substr(pos));
            return;
        }
        buffer_.append(bytes.substr(pos, lineFeed + 1 - pos));
        lineStart_ = buffer_.size();
        pos = lineFeed + 1;
    }
}

void SSEEventStream::compact() {
    // Dropping the front only once it outweighs what remains keeps the copying linear overall.
    if (start_ == 0 || start_ < buffer_.size() - start_) return;
    // With 100 bytes buffered, 40 read ones would stay, while 60 are erased and the other 40
    // moved.
    buffer_.erase(0, start_);
    lineStart_ -= start_;
    start_ = 0;
}

std::optional<ChatEvent> SSEEventStream::next() {
    std::string repaired;
    while (start_ < lineStart_) {
        const std::size_t lineFeed = buffer_.find('\n', start_);
        std::string_view line(buffer_.data() + start_, lineFeed - start_);
        start_ = lineFeed + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        if (!isValidUTF8(line)) {
            repaired = replacingInvalidUTF8(line);
            line = repaired;
        }
        const std::optional<std::string_view> json = parser_.parseDataLine(line);
        if (!json) continue;
        try {
            ChatEvent event = parser_.parseEvent(*json);
            // `json` may point into buffer_, so compacting has to wait until decoding is done.
            compact();
            return event;
        } catch (const DecodingError&) {
            // A complete line that cannot be read is passed over; the body goes on.
        }
    }
    compact();
    if (overflowed_) throw SSEParserError(SSEParserError::LineTooLong{maximumLineLength_});
    if (!finished_ || lastLineTaken_) return std::nullopt;
    // Set before decoding, which may throw, so that the error comes once and later calls give
    // nothing.
    lastLineTaken_ = true;
    // A copy, because `json` points into it after buffer_ is cleared.
    std::string last = replacingInvalidUTF8(std::string_view(buffer_).substr(start_));
    buffer_.clear();
    start_ = lineStart_ = 0;
    const std::optional<std::string_view> json = parser_.parseDataLine(last);
    if (!json) return std::nullopt;
    return parser_.parseEvent(*json);
}

}  // namespace zintrel
