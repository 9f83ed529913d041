/*
 * Translates chat events and their token usage to and from keyed records, where a "type" string
 * decides which other keys are written or read. Encoding picks the tag from the variant's current
 * alternative, and decoding compares the tag text to pick the alternative. Both directions spell
 * out the same tags and keys by hand, so a change to one needs the same change in the other.
 */
#include "ZintrelChat/ChatEvent.hpp"

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

void Codec<Usage>::encode(Encoder& encoder, const Usage& usage) {
    KeyedEncoder record = encoder.keyed();
    record.encode("inputTokens", usage.inputTokens);
    record.encode("outputTokens", usage.outputTokens);
}

// Both counts are read as required 64-bit values, so a record lacking either one fails instead of
// counting as zero.
Usage Codec<Usage>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    Usage usage;
    usage.inputTokens = record.decode<std::int64_t>("inputTokens");
    usage.outputTokens = record.decode<std::int64_t>("outputTokens");
    return usage;
}

// The visitor has no catch-all branch, so a new event alternative does not compile until it gets a
// case here. Nothing forces the matching branch in decode, which would then reject the new tag at
// run time.
void Codec<ChatEvent>::encode(Encoder& encoder, const ChatEvent& event) {
    KeyedEncoder record = encoder.keyed();
    std::visit(Overloaded{
                   [&record](const ChatEvent::MessageStart& e) {
                       record.encode("type", std::string("message_start"));
                       record.encode("id", e.id);
                       record.encode("model", e.model);
                   },
                   [&record](const ChatEvent::ContentDelta& e) {
                       record.encode("type", std::string("content_delta"));
                       record.encode("text", e.text);
                   },
                   [&record](const ChatEvent::ToolCallStart& e) {
                       record.encode("type", std::string("tool_call_start"));
                       record.encode("id", e.id);
                       record.encode("name", e.name);
                   },
                   [&record](const ChatEvent::ToolCallDelta& e) {
                       record.encode("type", std::string("tool_call_delta"));
                       record.encode("id", e.id);
                       record.encode("arguments", e.arguments);
                   },
                   [&record](const ChatEvent::ToolCallEnd& e) {
                       record.encode("type", std::string("tool_call_end"));
                       record.encode("id", e.id);
                   },
                   [&record](const ChatEvent::MessageEnd& e) {
                       record.encode("type", std::string("message_end"));
                       record.encode("usage", e.usage);
                   },
                   [&record](const ChatEvent::Error& e) {
                       // The word "error" serves twice, as the tag and as the key of the message:
                       // {"type":"error","error":"busy"}.
                       record.encode("type", std::string("error"));
                       record.encode("error", e.message);
                   },
               },
               event.value);
}

// The tag is read first and matched exactly, case included. {"type":"content_delta","text":"Hi"}
// gives a ContentDelta holding "Hi".
ChatEvent Codec<ChatEvent>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    const std::string type = record.decode<std::string>("type");
    const auto text = [&record](std::string_view key) { return record.decode<std::string>(key); };
    if (type == "message_start") {
        std::string id = text("id");
        return ChatEvent::MessageStart{std::move(id), text("model")};
    }
    if (type == "content_delta") return ChatEvent::ContentDelta{text("text")};
    if (type == "tool_call_start") {
        std::string id = text("id");
        return ChatEvent::ToolCallStart{std::move(id), text("name")};
    }
    if (type == "tool_call_delta") {
        std::string id = text("id");
        return ChatEvent::ToolCallDelta{std::move(id), text("arguments")};
    }
    if (type == "tool_call_end") return ChatEvent::ToolCallEnd{text("id")};
    // The nested record goes through the Usage codec above, so a bad count fails the whole event.
    if (type == "message_end") return ChatEvent::MessageEnd{record.decode<Usage>("usage")};
    if (type == "error") return ChatEvent::Error{text("error")};
    // An unknown tag is an error, not a skipped event. The path is extended by "type" so that the
    // error points at the offending value, not just its record.
    CodingPath path = record.codingPath();
    path.push_back(CodingPathElement::stringKey("type"));
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::move(path), "Unknown event type: " + type);
}

}  // namespace zintrel
