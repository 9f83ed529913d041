// The vocabulary in which a conversation travels to the chat endpoint, and in which conversation
// files keep its history: messages whose content is one text or a list of blocks (text, image, tool
// use, tool result), and the system instruction blocks with their caching hint.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Coding/CodecDeclarations.hpp"

namespace zintrel {

// `tool` survives a round trip, but no constructor makes it: tool results travel in user messages.
enum class MessageRole : std::uint8_t { system, user, assistant, tool };

enum class ImageMediaType : std::uint8_t { jpeg, png, gif, webp };

// "image/jpeg", "image/png", "image/gif", "image/webp".
std::string_view rawValueOf(ImageMediaType mediaType);
std::string_view rawValueOf(MessageRole role);

// Every block stores its "type" string rather than deriving it from the case, and writes back
// exactly the string it was built or read with.
struct TextContent {
    std::string type = "text";
    std::string text;

    TextContent() = default;
    explicit TextContent(std::string text_) : text(std::move(text_)) {}
    friend bool operator==(const TextContent&, const TextContent&) = default;
};

// The model's request to run a tool, as the history keeps it; `arguments` is the tool input's JSON
// text as it was streamed, written as a JSON string.
struct ToolUseContent {
    std::string type = "tool_use";
    std::string id;
    std::string name;
    std::string arguments;

    ToolUseContent() = default;
    ToolUseContent(std::string id_, std::string name_, std::string arguments_)
        : id(std::move(id_)), name(std::move(name_)), arguments(std::move(arguments_)) {}
    friend bool operator==(const ToolUseContent&, const ToolUseContent&) = default;
};

// The answer to one tool-use block; a failed tool says so in its text.
struct ToolResultContent {
    std::string type = "tool_result";
    std::string toolUseId;
    std::string content;

    ToolResultContent() = default;
    ToolResultContent(std::string toolUseId_, std::string content_)
        : toolUseId(std::move(toolUseId_)), content(std::move(content_)) {}
    friend bool operator==(const ToolResultContent&, const ToolResultContent&) = default;
};

struct ImageContent {
    std::string type = "image";
    ImageMediaType mediaType = ImageMediaType::png;
    std::string data;  // the image file's bytes as standard base64 with padding, no line breaks

    ImageContent() = default;
    // `base64Data` is already base64 text.
    ImageContent(ImageMediaType mediaType_, std::string base64Data) : mediaType(mediaType_), data(std::move(base64Data)) {}
    // From the raw bytes of an image file.
    static ImageContent fromImageData(std::span<const std::uint8_t> bytes, ImageMediaType mediaType);
    // The image's identity in the chat views' lists and sheets (not part of the JSON): the first 50
    // characters of `data` (all of it when shorter) followed by the media type's raw value. Two
    // images agreeing in both share it.
    std::string id() const;
    friend bool operator==(const ImageContent&, const ImageContent&) = default;
};

// A prompt-caching hint the backend passes on to the model provider; the system sets "ephemeral".
struct CacheControl {
    std::string type;

    explicit CacheControl(std::string type_ = "ephemeral") : type(std::move(type_)) {}
    friend bool operator==(const CacheControl&, const CacheControl&) = default;
};

// One block of the system instructions.
struct SystemContent {
    std::string type = "text";
    std::string text;
    std::optional<CacheControl> cacheControl;  // "cache_control", left out when absent

    SystemContent() = default;
    explicit SystemContent(std::string text_, std::optional<CacheControl> cacheControl_ = std::nullopt)
        : text(std::move(text_)), cacheControl(std::move(cacheControl_)) {}
    friend bool operator==(const SystemContent&, const SystemContent&) = default;
};

// One content block. In JSON it is its payload's own flat object; the "type" string tells the case.
struct MessageContent {
    using Value = std::variant<TextContent, ImageContent, ToolUseContent, ToolResultContent>;
    Value value;

    MessageContent(TextContent block) : value(std::move(block)) {}
    MessageContent(ImageContent block) : value(std::move(block)) {}
    MessageContent(ToolUseContent block) : value(std::move(block)) {}
    MessageContent(ToolResultContent block) : value(std::move(block)) {}
    friend bool operator==(const MessageContent&, const MessageContent&) = default;
};

// A bare JSON string or a JSON array of blocks, with no tag. A text is never equal to a list holding
// one text block.
using ChatMessageContent = std::variant<std::string, std::vector<MessageContent>>;

struct ChatMessage {
    MessageRole role = MessageRole::user;
    ChatMessageContent content;

    ChatMessage(MessageRole role_, std::string text) : role(role_), content(std::move(text)) {}
    ChatMessage(MessageRole role_, std::vector<MessageContent> blocks) : role(role_), content(std::move(blocks)) {}

    static ChatMessage user(std::string text) { return {MessageRole::user, std::move(text)}; }
    static ChatMessage assistant(std::string text) { return {MessageRole::assistant, std::move(text)}; }
    static ChatMessage system(std::string text) { return {MessageRole::system, std::move(text)}; }
    // A text block first unless the text is empty, then one image block per image.
    static ChatMessage user(const std::string& text, const std::vector<ImageContent>& images);
    static ChatMessage user(const std::vector<ImageContent>& images);
    // A text block first whenever a text is given, even an empty one, then one block per call.
    static ChatMessage assistant(const std::optional<std::string>& text, const std::vector<ToolUseContent>& toolCalls);
    // A user message holding exactly one tool-result block.
    static ChatMessage toolResult(std::string toolUseId, std::string content);

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

template <>
struct Codec<MessageRole> {
    static void encode(Encoder& encoder, const MessageRole& role);
    static MessageRole decode(const Decoder& decoder);
};
template <>
struct Codec<ImageMediaType> {
    static void encode(Encoder& encoder, const ImageMediaType& mediaType);
    static ImageMediaType decode(const Decoder& decoder);
};
template <>
struct Codec<TextContent> {
    static void encode(Encoder& encoder, const TextContent& block);
    static TextContent decode(const Decoder& decoder);
};
template <>
struct Codec<ImageContent> {
    static void encode(Encoder& encoder, const ImageContent& block);
    static ImageContent decode(const Decoder& decoder);
};
template <>
struct Codec<ToolUseContent> {
    static void encode(Encoder& encoder, const ToolUseContent& block);
    static ToolUseContent decode(const Decoder& decoder);
};
template <>
struct Codec<ToolResultContent> {
    static void encode(Encoder& encoder, const ToolResultContent& block);
    static ToolResultContent decode(const Decoder& decoder);
};
template <>
struct Codec<CacheControl> {
    static void encode(Encoder& encoder, const CacheControl& cacheControl);
    static CacheControl decode(const Decoder& decoder);
};
template <>
struct Codec<SystemContent> {
    static void encode(Encoder& encoder, const SystemContent& block);
    static SystemContent decode(const Decoder& decoder);
};
// A "type" outside "text", "image", "tool_use" and "tool_result" (compared with case) fails as
// corrupted data at that key: "Unknown content type: <type>".
template <>
struct Codec<MessageContent> {
    static void encode(Encoder& encoder, const MessageContent& block);
    static MessageContent decode(const Decoder& decoder);
};
// A value that is neither a string nor an array of valid blocks fails as a type mismatch,
// "Expected String or [MessageContent]", at the content's own path.
template <>
struct Codec<ChatMessageContent> {
    static void encode(Encoder& encoder, const ChatMessageContent& content);
    static ChatMessageContent decode(const Decoder& decoder);
};
template <>
struct Codec<ChatMessage> {
    static void encode(Encoder& encoder, const ChatMessage& message);
    static ChatMessage decode(const Decoder& decoder);
};

}  // namespace zintrel
