#include "ZintrelChat/SSE.hpp"

#include <gtest/gtest.h>

#include "Support/StandInBackend.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel::ssetests {
namespace {

using Events = std::vector<ChatEvent>;

// What a body gives when it arrives in pieces of `chunkSize` bytes (0: all at once): the events, and
// the description of the error that ended it, if any.
struct Outcome {
    Events events;
    std::optional<std::string> error;
};

Outcome readBody(std::string_view body, std::size_t chunkSize = 0,
                 std::size_t maximumLineLength = SSEEventStream::defaultMaximumLineLength) {
    SSEEventStream stream(maximumLineLength);
    Outcome outcome;
    try {
        const std::size_t step = chunkSize == 0 ? std::max<std::size_t>(body.size(), 1) : chunkSize;
        for (std::size_t at = 0; at < body.size(); at += step) {
            stream.feed(body.substr(at, step));
            while (std::optional<ChatEvent> event = stream.next()) outcome.events.push_back(std::move(*event));
        }
        stream.finish();
        while (std::optional<ChatEvent> event = stream.next()) outcome.events.push_back(std::move(*event));
    } catch (const ZintrelError& error) {
        outcome.error = error.description();
    }
    return outcome;
}

const Events& sampleEvents = standin::sampleReplyEvents();

std::string dataLine(const ChatEvent& event) { return "data: " + JSONEncoder().encode(event); }

TEST(SSEEventStream, TheSameEventsHoweverTheBodyIsCutAndDressed) {
    std::string plain, crlf, withNoise;
    for (const ChatEvent& event : sampleEvents) {
        plain += dataLine(event) + "\n\n";
        crlf += dataLine(event) + "\r\n\r\n";
        withNoise += ": keep-alive comment\nevent: delta\nid: 4\nretry: 100\ndata: [DONE]\n" + dataLine(event) + "\n";
    }
    for (const std::string& body : {plain, crlf, withNoise}) {
        for (std::size_t chunkSize : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
            const Outcome outcome = readBody(body, chunkSize);
            EXPECT_EQ(outcome.events, sampleEvents) << "chunk size " << chunkSize;
            EXPECT_EQ(outcome.error, std::nullopt);
        }
    }
}

TEST(SSEEventStream, LinesAsTheParserReadsThem) {
    const std::string delta = R"({"type":"content_delta","text":"x"})";
    struct Case {
        std::string line;
        bool delivered;
    };
    const Case cases[] = {
        {"data: " + delta, true},
        {" \t data: " + delta + " \t", true},
        {"\u00A0\u3000data: " + delta + "\u2003", true},  // Unicode space separators are trimmed too
        {"data:  " + delta, true},                       // the JSON text may begin with a space
        {"data:" + delta, false},                        // the space after the colon is required
        {"DATA: " + delta, false},
        {"\vdata: " + delta, false},  // only space separators and the tab are trimmed
        {"data: [DONE]", false},
        {R"(data: {"type":"content_delta","text":"x","index":3,"id":7})", true},  // extra members ignored
        {R"(data: {"type":"message_start","id":"m"})", false},                   // "model" missing
        {R"(data: {"type":"message_start","id":"m","model":null})", false},
        {R"(data: {"type":"content_delta","text":5})", false},
        {R"(data: {"type":"message_end","usage":{"inputTokens":1}})", false},
        {R"(data: {"type":"message_end","usage":{"inputTokens":1E400,"outputTokens":1}})", false},
        {R"(data: {"type":"message_end","usage":{"inputTokens":1.5,"outputTokens":1}})", false},
        {R"(data: {"type":"message_end","usage":{"inputTokens":9223372036854775808,"outputTokens":1}})", false},
        {R"(data: {"type":"ping"})", false},
        {R"(data: {"type":"Content_Delta","text":"x"})", false},
        {R"(data: ["type","content_delta"])", false},
        {"data: {", false},
    };
    for (const Case& c : cases) {
        // As a complete line between two events, then as the last line of the body.
        const Outcome middle = readBody(dataLine(sampleEvents[0]) + "\n" + c.line + "\n" + dataLine(sampleEvents[7]));
        EXPECT_EQ(middle.error, std::nullopt) << c.line;
        EXPECT_EQ(middle.events.size(), c.delivered ? 3u : 2u) << c.line;
        const Outcome last = readBody(dataLine(sampleEvents[0]) + "\n" + c.line);
        EXPECT_EQ(last.events.size(), c.delivered ? 2u : 1u) << c.line;
        // A data line that does not read fails the last line with the reader's own typed error.
        const bool isDataLine = SSEParser().parseDataLine(c.line).has_value();
        EXPECT_EQ(last.error.has_value(), isDataLine && !c.delivered) << c.line;
    }
}

TEST(SSEEventStream, TheLastLineWithoutLineFeedIsDeliveredOrThrows) {
    EXPECT_EQ(readBody("").events, Events{});
    EXPECT_EQ(readBody(dataLine(sampleEvents[1])).events, Events{sampleEvents[1]});
    EXPECT_EQ(readBody(dataLine(sampleEvents[1]) + "\r").events, Events{sampleEvents[1]});

    const Outcome ping = readBody(dataLine(sampleEvents[1]) + "\n" + R"(data: {"type":"ping"})", 3);
    EXPECT_EQ(ping.events, Events{sampleEvents[1]});
    ASSERT_TRUE(ping.error);
    EXPECT_NE(ping.error->find("Unknown event type: ping"), std::string::npos) << *ping.error;

    EXPECT_TRUE(readBody(R"(data: {"type":"message_start","id":"m"})").error);
    EXPECT_TRUE(readBody("data: {\"type\":").error);
    // A last line that is no data line ends the body quietly.
    EXPECT_EQ(readBody(": comment").error, std::nullopt);
    EXPECT_EQ(readBody("data: [DONE]").error, std::nullopt);
}

TEST(SSEEventStream, BytesThatAreNotUTF8ReadAsReplacementCharacters) {
    const std::string body = "data: {\"type\":\"content_delta\",\"text\":\"a\xFF\xC3" "b\"}\n";
    EXPECT_EQ(readBody(body, 1).events, Events{ChatEvent::ContentDelta{"a\uFFFD\uFFFDb"}});
    // A character cut between two chunks is joined again, not replaced.
    EXPECT_EQ(readBody(dataLine(ChatEvent::ContentDelta{"€✓"}), 1).events, Events{ChatEvent::ContentDelta{"€✓"}});
}

TEST(SSEEventStream, OneLineIsCappedSoMemoryStaysBounded) {
    // The cap is scaled down here; the same code guards the 16 MiB default.
    constexpr std::size_t cap = 4096;
    const std::string fits = dataLine(ChatEvent::ContentDelta{std::string(cap - 60, 'a')});
    ASSERT_LE(fits.size(), cap);
    Outcome outcome = readBody(fits + "\n" + fits, 100, cap);
    EXPECT_EQ(outcome.events.size(), 2u);
    EXPECT_EQ(outcome.error, std::nullopt);

    // Events before the long line are still handed out, then the stream fails.
    const std::string tooLong = "data: " + std::string(cap, 'x');
    for (const std::string& ending : {std::string(), std::string("\n") + fits + "\n"}) {
        outcome = readBody(fits + "\n" + tooLong + ending, 100, cap);
        EXPECT_EQ(outcome.events.size(), 1u);
        EXPECT_EQ(outcome.error, "An event stream line is longer than 4096 bytes");
    }

    SSEEventStream stream(cap);
    std::string chunk(1000, 'y');
    for (int i = 0; i < 1000; ++i) {
        stream.feed(chunk);
        EXPECT_LE(stream.bufferedByteCount(), cap);
    }
    EXPECT_THROW(stream.next(), SSEParserError);
    EXPECT_THROW(stream.next(), SSEParserError);
}

// The full-size limit with real megabytes: a 20 MiB line without a line feed fails within the
// limit's memory; a 5 MiB event arrives whole.
TEST(SSEEventStreamLongRun, SixteenMebibyteLimit) {
    SSEEventStream stream;
    const std::string chunk(64 * 1024, 'z');
    stream.feed("data: ");
    for (int i = 0; i < 20 * 16; ++i) {
        stream.feed(chunk);
        EXPECT_LE(stream.bufferedByteCount(), SSEEventStream::defaultMaximumLineLength);
    }
    try {
        stream.next();
        ADD_FAILURE() << "no error";
    } catch (const SSEParserError& error) {
        EXPECT_TRUE(std::holds_alternative<SSEParserError::LineTooLong>(error.value()));
    }

    const ChatEvent big = ChatEvent::ToolCallDelta{"c", std::string(5 * 1024 * 1024, 'q')};
    EXPECT_EQ(readBody(dataLine(big) + "\n", 16 * 1024).events, Events{big});
}

TEST(ChatEvent, JSONFormOfEveryCase) {
    const std::pair<ChatEvent, const char*> cases[] = {
        {ChatEvent::MessageStart{"m", "gpt-4o"}, R"({"type":"message_start","id":"m","model":"gpt-4o"})"},
        {ChatEvent::ContentDelta{"t"}, R"({"type":"content_delta","text":"t"})"},
        {ChatEvent::ToolCallStart{"c", "n"}, R"({"type":"tool_call_start","id":"c","name":"n"})"},
        {ChatEvent::ToolCallDelta{"c", "{"}, R"({"type":"tool_call_delta","id":"c","arguments":"{"})"},
        {ChatEvent::ToolCallEnd{"c"}, R"({"type":"tool_call_end","id":"c"})"},
        {ChatEvent::MessageEnd{{-1, 9223372036854775807}},
         R"({"type":"message_end","usage":{"inputTokens":-1,"outputTokens":9223372036854775807}})"},
        {ChatEvent::Error{"boom"}, R"({"type":"error","error":"boom"})"},
    };
    for (const auto& [event, json] : cases) {
        EXPECT_EQ(JSONEncoder().encode(event), json);
        EXPECT_EQ(JSONDecoder().decode<ChatEvent>(json), event);
    }
    EXPECT_EQ((Usage{3, 4}).totalTokens(), 7);
    EXPECT_FALSE(ChatEvent(ChatEvent::ToolCallEnd{"a"}) == ChatEvent(ChatEvent::ToolCallEnd{"b"}));
    EXPECT_TRUE(ChatEvent(ChatEvent::Error{""}).endsReply());
    EXPECT_FALSE(ChatEvent(ChatEvent::ToolCallEnd{""}).endsReply());
}

}  // namespace
}  // namespace zintrel::ssetests
