/*
 * Builds messages from text, images, tool calls and tool results, and carries them to and from
 * coded records. Encoding goes inwards: a message hands its role and content to their codecs, a
 * content is either one string or a list of blocks, and each block is written by the codec of the
 * payload it holds. Decoding takes the same path back, finding the content's form by trial and a
 * block's kind by its "type" string. The two enum tables serve the codecs and the raw value
 * lookups alike, so both use one spelling.
 */
#include "ZintrelChat/Messages.hpp"

#include <array>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel {

namespace {

// Rows stand in the enum's order, because rawValueIn takes the enumerator's number as the index:
// assistant is 2 and finds the third row. A row out of place would give another role's text
// without an error.
constexpr std::array<RawValueCase<MessageRole, std::string_view>, 4> messageRoleTable{{
    {MessageRole::system, "system"},
    {MessageRole::user, "user"},
    {MessageRole::assistant, "assistant"},
    {MessageRole::tool, "tool"},
}};

// The same order rule holds here. These strings also end every ImageContent::id(), so changing one
// changes the ids of all images of that type.
constexpr std::array<RawValueCase<ImageMediaType, std::string_view>, 4> mediaTypeTable{{
    {ImageMediaType::jpeg, "image/jpeg"},
    {ImageMediaType::png, "image/png"},
    {ImageMediaType::gif, "image/gif"},
    {ImageMediaType::webp, "image/webp"},
}};

// Goes by position and never compares the row's own enum value. An enum value past the table, such
// as 4 with four rows, makes at() throw std::out_of_range.
template <class E, std::size_t N>
std::string_view rawValueIn(const std::array<RawValueCase<E, std::string_view>, N>& table, E value) {
    return table.at(static_cast<std::size_t>(value)).raw;
}

}  // namespace

std::string_view rawValueOf(ImageMediaType mediaType) { return rawValueIn(mediaTypeTable, mediaType); }
std::string_view rawValueOf(MessageRole role) {
    return rawValueIn(messageRoleTable, role);
}

// The media type is taken on the caller's word; the bytes are not inspected to confirm it.
ImageContent ImageContent::fromImageData(std::span<const std::uint8_t> bytes, ImageMediaType mediaType) {
    return {mediaType, base64Encoded(bytes)};
}

std::string ImageContent::id() const {
    // Base64 is ASCII; for other text the cut falls between code points, never inside one.
    constexpr std::size_t identityLength = 50;
    // `end` counts bytes while `characters` counts code points. Each round takes one lead byte and
    // then its continuation bytes (10xxxxxx), so a two-byte "é" moves `end` by 2 but uses up one
    // of the 50. Plain base64 of 80 characters stops at 50, one of 10 characters at 10.
    std::size_t end = 0;
    for (std::size_t characters = 0; end < data.size() && characters < identityLength; ++characters) {
        ++end;
        while (end < data.size() && (static_cast<unsigned char>(data[end]) & 0xC0) == 0x80) ++end;
    }
    // Empty data leaves `end` at 0, and the id is then the media type alone, such as "image/png".
    std::string identity = data.substr(0, end);
    identity += rawValueOf(mediaType);
    return identity;
}

// The content is a list even for text alone, so the result never equals the message
// user(std::string) makes from the same text. With no text and no images the list is empty.
ChatMessage ChatMessage::user(const std::string& text, const std::vector<ImageContent>& images) {
    std::vector<MessageContent> blocks;
    if (!text.empty()) blocks.emplace_back(TextContent(text));
    for (const ImageContent& image : images) blocks.emplace_back(image);
    return {MessageRole::user, std::move(blocks)};
}

ChatMessage ChatMessage::user(const std::vector<ImageContent>& images) { return user(std::string(), images); }

ChatMessage ChatMessage::assistant(const std::optional<std::string>& text,
                                   const std::vector<ToolUseContent>& toolCalls) {
    std::vector<MessageContent> blocks;
    // Tests presence, not emptiness, unlike user(): an empty string still gives a text block, and
    // only nullopt leaves it out.
    if (text) blocks.emplace_back(TextContent(*text));
    for (const ToolUseContent& call : toolCalls) blocks.emplace_back(call);
    return {MessageRole::assistant, std::move(blocks)};
}

ChatMessage ChatMessage::toolResult(std::string toolUseId, std::string content) {
    return {MessageRole::user, std::vector<MessageContent>{ToolResultContent(std::move(toolUseId), std::move(content))}};
}

void Codec<MessageRole>::encode(Encoder& encoder, const MessageRole& role) {
    encodeRawValue(encoder, role, messageRoleTable);
}
MessageRole Codec<MessageRole>::decode(const Decoder& decoder) {
    return decodeRawValue(decoder, "MessageRole", messageRoleTable);
}

void Codec<ImageMediaType>::encode(Encoder& encoder, const ImageMediaType& mediaType) {
    encodeRawValue(encoder, mediaType, mediaTypeTable);
}
ImageMediaType Codec<ImageMediaType>::decode(const Decoder& decoder) {
    return decodeRawValue(decoder, "ImageMediaType", mediaTypeTable);
}

void Codec<TextContent>::encode(Encoder& encoder, const TextContent& block) {
    KeyedEncoder record = encoder.keyed();
    record.encode("type", block.type);
    record.encode("text", block.text);
}
// The type is kept as read and not compared with "text"; telling the kinds apart is left to
// Codec<MessageContent>::decode, which runs before this for blocks in a message.
TextContent Codec<TextContent>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    TextContent block;
    block.type = record.decode<std::string>("type");
    block.text = record.decode<std::string>("text");
    return block;
}

void Codec<ImageContent>::encode(Encoder& encoder, const ImageContent& block) {
    KeyedEncoder record = encoder.keyed();
    record.encode("type", block.type);
    record.encode("mediaType", block.mediaType);
    record.encode("data", block.data);
}
ImageContent Codec<ImageContent>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    ImageContent block;
    block.type = record.decode<std::string>("type");
    block.mediaType = record.decode<ImageMediaType>("mediaType");
    // Taken as plain text, without a check that it is valid base64.
    block.data = record.decode<std::string>("data");
    return block;
}

void Codec<ToolUseContent>::encode(Encoder& encoder, const ToolUseContent& block) {
    KeyedEncoder record = encoder.keyed();
    record.encode("type", block.type);
    record.encode("id", block.id);
    record.encode("name", block.name);
    record.encode("arguments", block.arguments);
}
ToolUseContent Codec<ToolUseContent>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    ToolUseContent block;
    block.type = record.decode<std::string>("type");
    block.id = record.decode<std::string>("id");
    block.name = record.decode<std::string>("name");
    // The tool input stays unparsed text, so malformed JSON inside it does not fail here.
    block.arguments = record.decode<std::string>("arguments");
    return block;
}

void Codec<ToolResultContent>::encode(Encoder& encoder, const ToolResultContent& block) {
    KeyedEncoder record = encoder.keyed();
    record.encode("type", block.type);
    record.encode("toolUseId", block.toolUseId);
    record.encode("content", block.content);
}
ToolResultContent Codec<ToolResultContent>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    ToolResultContent block;
    block.type = record.decode<std::string>("type");
    block.toolUseId = record.decode<std::string>("toolUseId");
    block.content = record.decode<std::string>("content");
    return block;
}

void Codec<CacheControl>::encode(Encoder& encoder, const CacheControl& cacheControl) {
    encoder.keyed().encode("type", cacheControl.type);
}
CacheControl Codec<CacheControl>::decode(const Decoder& decoder) {
    // The type read is passed on explicitly, so the constructor's "ephemeral" default plays no
    // part in decoding.
    return CacheControl(decoder.keyed().decode<std::string>("type"));
}

void Codec<SystemContent>::encode(Encoder& encoder, const SystemContent& block) {
    KeyedEncoder record = encoder.keyed();
    record.encode("type", block.type);
    record.encode("text", block.text);
    record.encodeIfPresent("cache_control", block.cacheControl);
}
SystemContent Codec<SystemContent>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    SystemContent block;
    block.type = record.decode<std::string>("type");
    block.text = record.decode<std::string>("text");
    block.cacheControl = record.decodeIfPresent<CacheControl>("cache_control");
    return block;
}

void Codec<MessageContent>::encode(Encoder& encoder, const MessageContent& block) {
    // The payload gets the block's own encoder, with no wrapper around it, which keeps the object
    // flat. decay_t strips the const reference so that the payload type's Codec is the one chosen.
    std::visit([&encoder](const auto& payload) { Codec<std::decay_t<decltype(payload)>>::encode(encoder, payload); },
               block.value);
}

MessageContent Codec<MessageContent>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    // Only peeks at the kind; the chosen payload is then decoded from the same decoder and reads
    // "type" again along with its other keys.
    const std::string type = record.decode<std::string>("type");
    if (type == "text") return decoder.decode<TextContent>();
    if (type == "image") return decoder.decode<ImageContent>();
    if (type == "tool_use") return decoder.decode<ToolUseContent>();
    if (type == "tool_result") return decoder.decode<ToolResultContent>();
    // The path is extended by the key so that the error points at "type" and not at the whole
    // block.
    CodingPath path = record.codingPath();
    path.push_back(CodingPathElement::stringKey("type"));
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::move(path), "Unknown content type: " + type);
}

void Codec<ChatMessageContent>::encode(Encoder& encoder, const ChatMessageContent& content) {
    SingleValueEncoder single = encoder.single();
    std::visit([&single](const auto& value) { single.encode(value); }, content);
}

ChatMessageContent Codec<ChatMessageContent>::decode(const Decoder& decoder) {
    // A text first, then a list of blocks; the errors of both attempts are dropped for one that
    // names what was expected.
    try {
        return decoder.single().decode<std::string>();
    } catch (const DecodingError&) {
    }
    // One bad block fails the whole list: an array holding a block of type "audio" raises "Unknown
    // content type: audio" inside, which is dropped here, and the caller sees the type mismatch
    // below. Exceptions other than DecodingError pass through.
    try {
        return decoder.single().decode<std::vector<MessageContent>>();
    } catch (const DecodingError&) {
    }
    throw DecodingError(DecodingError::Kind::typeMismatch, decoder.codingPath(), "Expected String or [MessageContent]");
}

void Codec<ChatMessage>::encode(Encoder& encoder, const ChatMessage& message) {
    KeyedEncoder record = encoder.keyed();
    record.encode("role", message.role);
    record.encode("content", message.content);
}

ChatMessage Codec<ChatMessage>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    const MessageRole role = record.decode<MessageRole>("role");
    ChatMessageContent content = record.decode<ChatMessageContent>("content");
    // Keeps the form that was read: a string stays a string and is not turned into a list of one
    // text block. Past this line the variant can only hold the list, so std::get finds it.
    if (auto* text = std::get_if<std::string>(&content)) return {role, std::move(*text)};
    return {role, std::move(std::get<std::vector<MessageContent>>(content))};
}

}  // namespace zintrel
