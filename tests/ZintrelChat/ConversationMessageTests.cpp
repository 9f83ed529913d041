/*
 * Pins the stored JSON form of a chat message as exact text and checks what the decoder accepts,
 * drops and refuses. The two helpers set the same date strategy, so text written by one can be
 * read by the other. Some tests start from a filled message, others edit a literal document as a
 * string before decoding it. Encoding what was read and looking at the text again covers fields
 * that are not compared one by one.
 */
#include "ZintrelChat/ConversationMessage.hpp"

#include <gtest/gtest.h>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"

namespace zintrel {
namespace {

using Kind = DecodingError::Kind;

std::string toStoredJSON(const auto& value) {
    JSONEncoder encoder;
    encoder.options.dateStrategy = DateCodingStrategy::iso8601;
    return encoder.encode(value);
}
template <class T>
T fromStoredJSON(std::string_view json) {
    JSONDecoder decoder;
    decoder.options.dateStrategy = DateCodingStrategy::iso8601;
    return decoder.decode<T>(json);
}

// Both parse results are dereferenced unchecked during static initialisation, so the two literals
// must stay parseable.
const UUID fixedID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Date fixedTime = *Date::fromISO8601("2026-12-12T01:50:41Z");

TEST(ConversationMessage, WritesTheStoredFormAndReadsItBack) {
    // The second tool call is caught half way: it has no result yet, and its arguments "{" are not
    // complete JSON, so they must be stored as plain text.
    ConversationMessage message(fixedID, ConversationMessage::Role::assistant, "Moved.",
                                {ImageContent(ImageMediaType::png, "AA==")}, Model(Model::claudeOpus45),
                                {{"t1", "move", R"({"d":1})", "ok", false}, {"t2", "undo", "{", std::nullopt, true}},
                                true, fixedTime);
    const std::string json = toStoredJSON(message);
    // The missing result of t2 leaves no key at all rather than a null.
    EXPECT_EQ(json,
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"assistant","content":"Moved.",)"
              R"("images":[{"type":"image","mediaType":"image/png","data":"AA=="}],"model":"claude-opus-4-5",)"
              R"("toolCalls":[{"id":"t1","name":"move","arguments":"{\"d\":1}","result":"ok","isStreaming":false},)"
              R"({"id":"t2","name":"undo","arguments":"{","isStreaming":true}],"isStreaming":true,)"
              R"("timestamp":"2026-12-12T01:50:41Z"})");
    const auto read = fromStoredJSON<ConversationMessage>(json);
    EXPECT_EQ(read.id(), fixedID);
    EXPECT_EQ(read.model(), Model(Model::claudeOpus45));
    EXPECT_TRUE(read.isStreaming);
    ASSERT_EQ(read.toolCalls.size(), 2U);
    EXPECT_EQ(read.toolCalls[1].result, std::nullopt);
    EXPECT_TRUE(read.toolCalls[1].isStreaming);
    EXPECT_EQ(toStoredJSON(read), json);
}

TEST(ConversationMessage, ModelIsOptionalButMustBeKnown) {
    const std::string withoutModel =
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"user","content":"","images":[],"toolCalls":[],)"
        R"("isStreaming":false,"timestamp":"2026-12-12T01:50:41Z","futureKey":[1]})";
    const auto read = fromStoredJSON<ConversationMessage>(withoutModel);
    EXPECT_EQ(read.model(), std::nullopt);
    EXPECT_EQ(toStoredJSON(read).find("model"), std::string::npos);
    EXPECT_EQ(toStoredJSON(read).find("futureKey"), std::string::npos);

    std::string withNull = withoutModel;
    // Position 1 lies just behind the opening brace, and the inserted text ends in a comma, so the
    // document stays valid JSON.
    withNull.insert(1, R"("model":null,)");
    EXPECT_EQ(fromStoredJSON<ConversationMessage>(withNull).model(), std::nullopt);

    std::string unknown = withoutModel;
    unknown.insert(1, R"("model":"claude-2",)");
    testing::expectDecodingError([&] { fromStoredJSON<ConversationMessage>(unknown); },
                                 {Kind::dataCorrupted, "Cannot initialize Model from invalid String value claude-2",
                                  "model"});
    // Unlike the model, these keys have no fallback, and an absent one must fail the decoding.
    for (const char* key : {"images", "toolCalls", "isStreaming", "timestamp", "content", "role", "id"}) {
        std::string lacking = withoutModel;
        const std::size_t at = lacking.find(std::string("\"") + key + "\"");
        // The cut runs from the key's opening quote through the comma before the next key, for
        // example `"images":[],`. This works because no value here contains a comma followed by a
        // quote, and because futureKey stands last, giving the timestamp a comma to end at.
        const std::size_t end = lacking.find(",\"", at);
        lacking.erase(at, end - at + 1);
        EXPECT_THROW(fromStoredJSON<ConversationMessage>(lacking), DecodingError) << key;
    }
}

TEST(ConversationMessage, ConstructorsFillTheDefaults) {
    const auto first = ConversationMessage::user("hello");
    const auto second = ConversationMessage::user("hello");
    // Equal texts still make two messages, since the id is made anew per call.
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.role(), ConversationMessage::Role::user);
    EXPECT_FALSE(first.isStreaming || first.model() || !first.images.empty() || !first.toolCalls.empty());

    const auto pictures = ConversationMessage::user(std::vector<ImageContent>{ImageContent(ImageMediaType::gif, "R0")});
    EXPECT_EQ(pictures.content, "");
    EXPECT_EQ(pictures.images.size(), 1U);
    const auto reply = ConversationMessage::assistant("", Model(Model::gpt4o), true);
    EXPECT_TRUE(reply.isStreaming);
    EXPECT_EQ(reply.model(), Model(Model::gpt4o));
    EXPECT_EQ(ConversationMessage::system("limit").role(), ConversationMessage::Role::system);
    EXPECT_EQ(rawValueOf(ConversationMessage::Role::system), "system");
}

}  // namespace
}  // namespace zintrel
