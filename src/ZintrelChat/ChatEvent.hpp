// The events of a streamed reply: its start, pieces of visible text, tool calls piece by piece, its
// end with the tokens it used, and the backend's own failure report.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "ZintrelCore/Coding/CodecDeclarations.hpp"

namespace zintrel {

struct Usage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;

    // Wraps around rather than overflowing for counts no reply reaches.
    std::int64_t totalTokens() const {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(inputTokens) +
                                         static_cast<std::uint64_t>(outputTokens));
    }
    friend bool operator==(const Usage&, const Usage&) = default;
};

struct ChatEvent {
    struct MessageStart {
        std::string id;
        std::string model;
        friend bool operator==(const MessageStart&, const MessageStart&) = default;
    };
    struct ContentDelta {
        std::string text;
        friend bool operator==(const ContentDelta&, const ContentDelta&) = default;
    };
    struct ToolCallStart {
        std::string id;
        std::string name;
        friend bool operator==(const ToolCallStart&, const ToolCallStart&) = default;
    };
    // The next piece of the call's arguments; the pieces together form one JSON text.
    struct ToolCallDelta {
        std::string id;
        std::string arguments;
        friend bool operator==(const ToolCallDelta&, const ToolCallDelta&) = default;
    };
    struct ToolCallEnd {
        std::string id;
        friend bool operator==(const ToolCallEnd&, const ToolCallEnd&) = default;
    };
    struct MessageEnd {
        Usage usage;
        friend bool operator==(const MessageEnd&, const MessageEnd&) = default;
    };
    // The backend's report of a failure, with its message.
    struct Error {
        std::string message;
        friend bool operator==(const Error&, const Error&) = default;
    };
    using Value = std::variant<MessageStart, ContentDelta, ToolCallStart, ToolCallDelta, ToolCallEnd, MessageEnd, Error>;
    Value value;

    template <class Case>
    requires std::is_constructible_v<Value, Case> ChatEvent(Case event) : value(std::move(event)) {}

    // The events after which a reply has nothing more to say.
    bool endsReply() const {
        return std::holds_alternative<MessageEnd>(value) || std::holds_alternative<Error>(value);
    }
    template <class Case>
    const Case* get() const {
        return std::get_if<Case>(&value);
    }
    friend bool operator==(const ChatEvent&, const ChatEvent&) = default;
};

template <>
struct Codec<Usage> {
    static void encode(Encoder& encoder, const Usage& usage);
    static Usage decode(const Decoder& decoder);
};

// One JSON object whose "type" ("message_start", "content_delta", "tool_call_start",
// "tool_call_delta", "tool_call_end", "message_end", "error") names the case, beside the case's
// members; members the case does not use are ignored. Another type fails as corrupted data at
// "type": "Unknown event type: <type>".
template <>
struct Codec<ChatEvent> {
    static void encode(Encoder& encoder, const ChatEvent& event);
    static ChatEvent decode(const Decoder& decoder);
};

}  // namespace zintrel
