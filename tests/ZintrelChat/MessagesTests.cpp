/*
 * Pins the JSON form of chat messages, content blocks, images and system content. Values go out
 * through toJSON and come back through fromJSON, and results are compared as exact text, so key
 * order and the lack of spaces are part of what is checked. Input that must fail goes through
 * expectDecodingError with the expected kind, text and key, or through EXPECT_THROW where the
 * exception type is enough. The tests share only two constant images, so they can run in any
 * order.
 */
#include "ZintrelChat/Messages.hpp"

#include <gtest/gtest.h>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"

namespace zintrel {
namespace {

using Kind = DecodingError::Kind;
using testing::expectDecodingError;

std::string toJSON(const auto& value) { return JSONEncoder().encode(value); }
// T appears only in the return type, so it can't be deduced and callers have to name it.
template <class T>
T fromJSON(std::string_view json) {
    return JSONDecoder().decode<T>(json);
}

const ImageContent pngImage(ImageMediaType::png, "iVBORw0KGgo=");
const ImageContent gifImage(ImageMediaType::gif, "R0lGOA==");

TEST(ChatMessage, ConstructorsWriteTheWireForm) {
    struct Case {
        ChatMessage message;
        const char* json;
    };
    // Content has two written forms, a plain string or an array of blocks, and passing a list
    // selects the array even when that list is empty. Empty text is treated differently by role:
    // user("", {}) writes [], while assistant(std::string(), {}) writes one empty text block and
    // needs std::nullopt to write []. Tool arguments are JSON text inside a JSON string, hence the
    // escaped quotes. A tool result travels under the user role.
    const Case cases[] = {
        {ChatMessage::user("hi"), R"({"role":"user","content":"hi"})"},
        {ChatMessage::assistant(""), R"({"role":"assistant","content":""})"},
        {ChatMessage::system("be brief"), R"({"role":"system","content":"be brief"})"},
        {ChatMessage::user("", {}), R"({"role":"user","content":[]})"},
        {ChatMessage::user("look", {pngImage, gifImage}),
         R"({"role":"user","content":[{"type":"text","text":"look"},)"
         R"({"type":"image","mediaType":"image/png","data":"iVBORw0KGgo="},)"
         R"({"type":"image","mediaType":"image/gif","data":"R0lGOA=="}]})"},
        {ChatMessage::user(std::vector<ImageContent>{gifImage}),
         R"({"role":"user","content":[{"type":"image","mediaType":"image/gif","data":"R0lGOA=="}]})"},
        {ChatMessage::assistant(std::nullopt, {}), R"({"role":"assistant","content":[]})"},
        {ChatMessage::assistant(std::string(), {}), R"({"role":"assistant","content":[{"type":"text","text":""}]})"},
        {ChatMessage::assistant("ok", {{"t1", "move", R"({"d":1})"}, {"t2", "undo", "{}"}}),
         R"({"role":"assistant","content":[{"type":"text","text":"ok"},)"
         R"({"type":"tool_use","id":"t1","name":"move","arguments":"{\"d\":1}"},)"
         R"({"type":"tool_use","id":"t2","name":"undo","arguments":"{}"}]})"},
        {ChatMessage::toolResult("t1", "done"),
         R"({"role":"user","content":[{"type":"tool_result","toolUseId":"t1","content":"done"}]})"},
        {ChatMessage(MessageRole::tool, "raw"), R"({"role":"tool","content":"raw"})"},
    };
    // Each row is used in both directions, so its text must be exactly what the encoder writes; a
    // reordered key would still decode but fail the first comparison.
    for (const Case& c : cases) {
        EXPECT_EQ(toJSON(c.message), c.json);
        EXPECT_EQ(fromJSON<ChatMessage>(c.json), c.message) << c.json;
    }
    // The two forms stay distinct in memory: a plain string is not equal to an array with one text
    // block of the same words.
    EXPECT_FALSE(ChatMessage::user("hi") == ChatMessage(MessageRole::user, {MessageContent(TextContent("hi"))}));
}

TEST(ChatMessage, ReadsKeysInAnyOrderAndDropsUnknownOnes) {
    // The unknown members isError and n are dropped on reading, so writing the message again loses
    // them and puts the remaining keys back in their fixed order.
    const auto message = fromJSON<ChatMessage>(
        R"({"content":[{"content":"x","isError":true,"toolUseId":"t","type":"tool_result"}],"role":"user","n":1})");
    EXPECT_EQ(message, ChatMessage::toolResult("t", "x"));
    EXPECT_EQ(toJSON(message), R"({"role":"user","content":[{"type":"tool_result","toolUseId":"t","content":"x"}]})");
}

TEST(ChatMessage, BadContentFailsAsOneTypeMismatch) {
    // These values are neither a string nor a fully readable array of blocks. One bad block spoils
    // the whole array, and the error then names content rather than the block: the "thinking" row
    // reports a type mismatch here, although decoding that block by itself reports an unknown
    // content type.
    const char* contents[] = {
        "3",
        "{}",
        "true",
        "null",
        R"([{"type":"thinking","text":"hmm"}])",
        R"([{"type":"Text","text":"hi"}])",
        R"([{"type":"tool_use","id":"1","name":"n","arguments":{}}])",
        R"([{"type":"image","mediaType":"image/bmp","data":""}])",
        R"([{"text":"no type"}])",
    };
    for (const char* content : contents) {
        // The fragment is spliced in as the value of content, so "3" becomes
        // {"role":"user","content":3}.
        expectDecodingError(
            [&] { fromJSON<ChatMessage>(std::string(R"({"role":"user","content":)") + content + "}"); },
            {Kind::typeMismatch, "Expected String or [MessageContent]", "content"});
    }
    // An absent key is told apart from a null one: null is in the list above and gives
    // typeMismatch, while leaving content out gives keyNotFound.
    expectDecodingError([] { fromJSON<ChatMessage>(R"({"role":"user"})"); },
                        {Kind::keyNotFound, "Missing value for key", "content"});
    // The content is valid here, so the failure can only come from the role, which keeps its own
    // kind and text.
    expectDecodingError([] { fromJSON<ChatMessage>(R"({"role":"bot","content":""})"); },
                        {Kind::dataCorrupted, "Cannot initialize MessageRole from invalid String value bot", "role"});
}

TEST(MessageContent, DispatchesOnTheExactTypeString) {
    expectDecodingError([] { fromJSON<MessageContent>(R"({"type":"thinking","text":"hmm"})"); },
                        {Kind::dataCorrupted, "Unknown content type: thinking", "type"});
    // Type names are compared with case, so TEXT is as unknown as thinking.
    expectDecodingError([] { fromJSON<MessageContent>(R"({"type":"TEXT","text":"hmm"})"); },
                        {Kind::dataCorrupted, "Unknown content type: TEXT", "type"});
    expectDecodingError([] { fromJSON<MessageContent>(R"({"text":"hmm"})"); },
                        {Kind::keyNotFound, "Missing value for key", "type"});
    const auto block = fromJSON<MessageContent>(R"({"type":"image","mediaType":"image/webp","data":"AA=="})");
    EXPECT_EQ(block, MessageContent(ImageContent(ImageMediaType::webp, "AA==")));
    // Here the type is known but a member does not fit: image/bmp is not an accepted media type,
    // and arguments must be a string, not an object.
    EXPECT_THROW(fromJSON<MessageContent>(R"({"type":"image","mediaType":"image/bmp","data":"AA=="})"),
                 DecodingError);
    EXPECT_THROW(fromJSON<MessageContent>(R"({"type":"tool_use","id":"1","name":"n","arguments":{}})"),
                 DecodingError);
}

TEST(ImageContent, StoresRawBytesAsBase64) {
    // Six bytes make eight base64 characters with no padding: 89 50 4E gives iVBO and 47 00 FF
    // gives RwD/. The zero byte shows that data is not cut at a NUL, and the slash pins the
    // standard alphabet rather than the URL one.
    const std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0, 0xFF};
    const ImageContent image = ImageContent::fromImageData(bytes, ImageMediaType::png);
    EXPECT_EQ(image.data, "iVBORwD/");
    EXPECT_EQ(image.type, "image");
    EXPECT_EQ(ImageContent::fromImageData({}, ImageMediaType::jpeg).data, "");
    for (auto [mediaType, raw] : {std::pair{ImageMediaType::jpeg, "image/jpeg"}, {ImageMediaType::png, "image/png"},
                                  {ImageMediaType::gif, "image/gif"}, {ImageMediaType::webp, "image/webp"}}) {
        // The raw value is also the JSON form, with only the quotes added.
        EXPECT_EQ(rawValueOf(mediaType), raw);
        EXPECT_EQ(toJSON(mediaType), "\"" + std::string(raw) + "\"");
    }
}

TEST(ImageContent, IdentityIsTheFirstFiftyCharactersAndTheMediaType) {
    // Eighty characters, thirty more than an identity keeps.
    const std::string long64(80, 'Q');
    EXPECT_EQ(ImageContent(ImageMediaType::jpeg, long64).id(), std::string(50, 'Q') + "image/jpeg");
    EXPECT_EQ(ImageContent(ImageMediaType::png, "AA==").id(), "AA==image/png");
    // With no data the identity is the media type alone, so all empty images of one type share it.
    EXPECT_EQ(ImageContent(ImageMediaType::gif, "").id(), "image/gif");
    // Data agreeing in its first 50 characters gives one identity; another media type another.
    EXPECT_EQ(ImageContent(ImageMediaType::webp, long64 + "A").id(), ImageContent(ImageMediaType::webp, long64 + "B").id());
    EXPECT_NE(ImageContent(ImageMediaType::webp, long64).id(), ImageContent(ImageMediaType::png, long64).id());
    // Text that is no base64 is cut between characters, never inside one.
    std::string accents;
    // This character takes two bytes in UTF-8, so the text is 60 characters but 120 bytes. Keeping
    // 50 characters leaves 100 bytes, plus 9 for image/png, 109 in all; a cut counted in bytes
    // would give 59.
    for (int i = 0; i < 60; ++i) accents += "\u00e9";
    const std::string identity = ImageContent(ImageMediaType::png, accents).id();
    EXPECT_EQ(identity.size(), 100 + std::string_view("image/png").size());
}

TEST(SystemContent, WritesCacheControlOnlyWhenSet) {
    EXPECT_EQ(toJSON(SystemContent("rules")), R"({"type":"text","text":"rules"})");
    const SystemContent cached("rules", CacheControl("ephemeral"));
    const std::string json = toJSON(cached);
    EXPECT_EQ(json, R"({"type":"text","text":"rules","cache_control":{"type":"ephemeral"}})");
    EXPECT_EQ(fromJSON<SystemContent>(json), cached);
    // An explicit null reads the same as a missing cache_control, whereas an empty object is an
    // error and not a way to leave it unset.
    EXPECT_EQ(fromJSON<SystemContent>(R"({"type":"text","text":"r","cache_control":null})"), SystemContent("r"));
    EXPECT_THROW(fromJSON<SystemContent>(R"({"type":"text","text":"r","cache_control":{}})"), DecodingError);
}

}  // namespace
}  // namespace zintrel
