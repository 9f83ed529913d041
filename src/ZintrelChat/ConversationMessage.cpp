/*
 * Builds chat messages and converts them to and from their saved keyed form. The factories fill in
 * the id, time and empty lists, then hand everything to the one constructor, which decoding also
 * uses, so a loaded message keeps its saved id and timestamp. The message codec nests the codecs
 * for roles and tool calls, and one table supplies the role names in both directions.
 */
#include "ZintrelChat/ConversationMessage.hpp"

#include <array>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

namespace {
// Rows must stay in the order of the Role enumerators, because rawValueOf uses the enumerator's
// number as the row index. The strings end up in saved conversations, so changing one affects
// reading those already written.
constexpr std::array<RawValueCase<ConversationMessage::Role, std::string_view>, 3> conversationRoleTable{{
    {ConversationMessage::Role::user, "user"},
    {ConversationMessage::Role::assistant, "assistant"},
    {ConversationMessage::Role::system, "system"},
}};
}  // namespace

std::string_view rawValueOf(ConversationMessage::Role role) {
    // Role::system has the value 2 and so reads the third row, "system". A role without a row
    // makes at() throw std::out_of_range instead of reading past the table.
    return conversationRoleTable.at(static_cast<std::size_t>(role)).raw;
}

ConversationMessage::ConversationMessage(UUID id, Role role, std::string content_, std::vector<ImageContent> images_,
                                         std::optional<Model> model, std::vector<ConversationToolCall> toolCalls_,
                                         bool isStreaming_, Date timestamp)
    : content(std::move(content_)),
      images(std::move(images_)),
      toolCalls(std::move(toolCalls_)),
      isStreaming(isStreaming_),
      id_(id),
      role_(role),
      model_(model),
      timestamp_(timestamp) {}

ConversationMessage ConversationMessage::user(std::string text, std::vector<ImageContent> images) {
    return {UUID::random(), Role::user, std::move(text), std::move(images), std::nullopt, {}, false, Date::now()};
}

// Goes through the text overload with an empty string, so a message with only pictures still has a
// "content" key when saved.
ConversationMessage ConversationMessage::user(std::vector<ImageContent> images) {
    return user(std::string(), std::move(images));
}

ConversationMessage ConversationMessage::assistant(std::string content, std::optional<Model> model, bool isStreaming) {
    return {UUID::random(), Role::assistant, std::move(content), {}, model, {}, isStreaming, Date::now()};
}

ConversationMessage ConversationMessage::system(std::string text) {
    return {UUID::random(), Role::system, std::move(text), {}, std::nullopt, {}, false, Date::now()};
}

void Codec<ConversationMessage::Role>::encode(Encoder& encoder, const ConversationMessage::Role& role) {
    encodeRawValue(encoder, role, conversationRoleTable);
}
ConversationMessage::Role Codec<ConversationMessage::Role>::decode(const Decoder& decoder) {
    return decodeRawValue(decoder, "Role", conversationRoleTable);
}

void Codec<ConversationToolCall>::encode(Encoder& encoder, const ConversationToolCall& call) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", call.id);
    record.encode("name", call.name);
    record.encode("arguments", call.arguments);
    // The key's absence means the tool has not returned; an empty result is still a result and is
    // written as "".
    record.encodeIfPresent("result", call.result);
    record.encode("isStreaming", call.isStreaming);
}

ConversationToolCall Codec<ConversationToolCall>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    ConversationToolCall call;
    call.id = record.decode<std::string>("id");
    call.name = record.decode<std::string>("name");
    call.arguments = record.decode<std::string>("arguments");
    call.result = record.decodeIfPresent<std::string>("result");
    call.isStreaming = record.decode<bool>("isStreaming");
    return call;
}

void Codec<ConversationMessage>::encode(Encoder& encoder, const ConversationMessage& message) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", message.id());
    record.encode("role", message.role());
    record.encode("content", message.content);
    record.encode("images", message.images);
    record.encodeIfPresent("model", message.model());
    record.encode("toolCalls", message.toolCalls);
    record.encode("isStreaming", message.isStreaming);
    record.encode("timestamp", message.timestamp());
}

// Reads into locals first, because id, role, model and timestamp can only be set through the
// constructor. The streaming flag is restored as saved, so a message stored in mid-stream comes
// back with it true. A key added here with plain decode would make conversations saved without it
// fail to load.
ConversationMessage Codec<ConversationMessage>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto id = record.decode<UUID>("id");
    auto role = record.decode<ConversationMessage::Role>("role");
    auto content = record.decode<std::string>("content");
    auto images = record.decode<std::vector<ImageContent>>("images");
    auto model = record.decodeIfPresent<Model>("model");
    auto toolCalls = record.decode<std::vector<ConversationToolCall>>("toolCalls");
    const bool isStreaming = record.decode<bool>("isStreaming");
    const Date timestamp = record.decode<Date>("timestamp");
    return {id, role, std::move(content), std::move(images), model, std::move(toolCalls), isStreaming, timestamp};
}

}  // namespace zintrel
