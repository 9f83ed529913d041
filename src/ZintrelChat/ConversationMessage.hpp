// What the chat panel shows, one value per bubble, and what conversation files keep under
// "messages": role, text, pictures, the model that wrote it, its tool calls and whether it is still
// streaming. Separate from the wire history; the two lists are saved side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelChat/Messages.hpp"
#include "ZintrelChat/Model.hpp"
#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

// One tool call shown inside the assistant message that made it. No equality: lists tell calls
// apart by `id`.
struct ConversationToolCall {
    std::string id;
    std::string name;
    std::string arguments;              // grows while the call streams
    std::optional<std::string> result;  // none until the tool has run; left out of the JSON while none
    bool isStreaming = false;           // true while the arguments are still arriving
};

// No equality: lists tell messages apart by `id`. `id`, `role`, `model` and `timestamp` never change
// after construction; the owner edits the other fields in place.
class ConversationMessage {
public:
    enum class Role : std::uint8_t { user, assistant, system };

    ConversationMessage(UUID id, Role role, std::string content, std::vector<ImageContent> images,
                        std::optional<Model> model, std::vector<ConversationToolCall> toolCalls, bool isStreaming,
                        Date timestamp);

    // Each of these takes a new random id and the current time.
    static ConversationMessage user(std::string text, std::vector<ImageContent> images = {});
    static ConversationMessage user(std::vector<ImageContent> images);
    static ConversationMessage assistant(std::string content, std::optional<Model> model, bool isStreaming);
    static ConversationMessage system(std::string text);

    const UUID& id() const { return id_; }
    Role role() const { return role_; }
    const std::optional<Model>& model() const { return model_; }
    const Date& timestamp() const { return timestamp_; }

    std::string content;
    std::vector<ImageContent> images;
    std::vector<ConversationToolCall> toolCalls;
    bool isStreaming = false;

private:
    UUID id_;
    Role role_;
    std::optional<Model> model_;
    Date timestamp_;
};

std::string_view rawValueOf(ConversationMessage::Role role);

template <>
struct Codec<ConversationToolCall> {
    static void encode(Encoder& encoder, const ConversationToolCall& call);
    static ConversationToolCall decode(const Decoder& decoder);
};
// Every key is required except "model" (missing or null: no model); an id outside the model table
// fails the message.
template <>
struct Codec<ConversationMessage> {
    static void encode(Encoder& encoder, const ConversationMessage& message);
    static ConversationMessage decode(const Decoder& decoder);
};
template <>
struct Codec<ConversationMessage::Role> {
    static void encode(Encoder& encoder, const ConversationMessage::Role& role);
    static ConversationMessage::Role decode(const Decoder& decoder);
};

}  // namespace zintrel
