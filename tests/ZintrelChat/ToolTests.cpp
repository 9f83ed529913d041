/*
 * Checks how tools, their parameter schemas and tool calls are written as JSON and read back.
 * Schemas are trees of ToolParameterNode made by the ToolParameter builders, and comparisons
 * dereference the nodes to reach their contents. A ToolCall carries its arguments as text, which
 * parseArguments turns into a type of the caller's choice through that type's Codec; MoveArguments
 * plays that part here.
 */
#include "ZintrelChat/Tool.hpp"

#include <gtest/gtest.h>

#include "ZintrelCore/Support/SerializationTestSupport.hpp"

namespace zintrel {
namespace tooltests {

namespace {
// Both members are optional, so the arguments text {} is still a valid value.
struct MoveArguments {
    std::optional<std::string> path;
    std::optional<double> distance;
};
}  // namespace

}  // namespace tooltests

// A specialization has to stand in a namespace that encloses its template and be declared before
// the first use that needs it. That is why tooltests is closed above and opened again below.
template <>
struct Codec<tooltests::MoveArguments> {
    static void encode(Encoder& encoder, const tooltests::MoveArguments& value) {
        KeyedEncoder record = encoder.keyed();
        record.encodeIfPresent("path", value.path);
        record.encodeIfPresent("distance", value.distance);
    }
    static tooltests::MoveArguments decode(const Decoder& decoder) {
        const KeyedDecoder record = decoder.keyed();
        // The braces fill the struct by position, so this order must follow the member order in
        // MoveArguments.
        return {record.decodeIfPresent<std::string>("path"), record.decodeIfPresent<double>("distance")};
    }
};

namespace tooltests {

namespace {

using Kind = DecodingError::Kind;
using P = ToolParameter;

std::string toJSON(const auto& value) { return JSONEncoder().encode(value); }

TEST(Tool, WritesTheSchemaOfItsWorkedExample) {
    // The tool is given only its properties and required names; the "type":"object" around them in
    // the output comes from the input schema itself.
    const Tool tool("read_file", "Reads a file.",
                    {{"path", P::string(std::nullopt, std::vector<std::string>{"document.dsl", "workspace.dsl"})}},
                    std::vector<std::string>{"path"});
    const std::string json = toJSON(tool);
    EXPECT_EQ(json,
              R"({"name":"read_file","description":"Reads a file.","inputSchema":{"type":"object","properties":)"
              R"({"path":{"type":"string","enum":["document.dsl","workspace.dsl"]}},"required":["path"]}})");
    EXPECT_EQ(JSONDecoder().decode<Tool>(json), tool);

    // Absent and empty differ for required: std::nullopt leaves the key out, an empty list writes
    // []. Properties are written even when empty.
    const Tool bare("undo", "Undoes.", ToolParameterMap{}, std::nullopt);
    EXPECT_EQ(toJSON(bare.inputSchema), R"({"type":"object","properties":{}})");
    EXPECT_EQ(toJSON(ToolInputSchema({}, std::vector<std::string>{})),
              R"({"type":"object","properties":{},"required":[]})");
}

TEST(ToolParameter, WritesOnlyThePresentMembersAtEveryLevel) {
    struct Case {
        ToolParameterNode node;
        const char* json;
    };
    // Optional members appear in a fixed order when present: description, enum, items, properties,
    // required. In the last row nullptr and std::nullopt leave items and properties out, while the
    // two empty vectors are written as [].
    const Case cases[] = {
        {P::number(), R"({"type":"number"})"},
        {P::integer("count"), R"({"type":"integer","description":"count"})"},
        {P::boolean(), R"({"type":"boolean"})"},
        {P::object({}), R"({"type":"object","properties":{}})"},
        {P::array(P::object({{"x", P::number()}}, std::vector<std::string>{"x"}), "points"),
         R"({"type":"array","description":"points","items":{"type":"object","properties":{"x":{"type":"number"}},)"
         R"("required":["x"]}})"},
        {P::make("string", std::nullopt, std::vector<std::string>{}, nullptr, std::nullopt, std::vector<std::string>{}),
         R"({"type":"string","enum":[],"required":[]})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toJSON(c.node), c.json);
        const auto read = JSONDecoder().decode<ToolParameterNode>(c.json);
        // Both sides are dereferenced because the decoded node is a separate object, and the
        // contents are what must agree. Encoding it again afterwards would also show a difference
        // that the comparison overlooked.
        EXPECT_EQ(*read, *c.node) << c.json;
        EXPECT_EQ(toJSON(read), c.json);
    }
}

TEST(ToolParameter, DecodingRequiresTypeAndKeepsWhatItReads) {
    testing::expectDecodingError([] { JSONDecoder().decode<ToolParameterNode>(R"({"description":"d"})"); },
                                 {Kind::keyNotFound, "Missing value for key", "type"});
    // The type is required but its text is not checked against a list, so "x" is kept as it
    // stands, while the unknown member is dropped.
    const auto only = JSONDecoder().decode<ToolParameterNode>(R"({"type":"x","extra":1})");
    EXPECT_EQ(*only, ToolParameter("x"));
    EXPECT_FALSE(only->description() || only->enumValues() || only->items() || only->properties() ||
                 only->required());
    // The schema keeps the type it reads instead of forcing "object", but unlike a single
    // parameter it can't be read without properties.
    const auto schema = JSONDecoder().decode<ToolInputSchema>(R"({"type":"array","properties":{}})");
    EXPECT_EQ(schema.type, "array");
    EXPECT_THROW(JSONDecoder().decode<ToolInputSchema>(R"({"type":"object"})"), DecodingError);
    EXPECT_THROW(JSONDecoder().decode<ToolCall>(R"({"id":"1","name":"n","arguments":{}})"), DecodingError);
}

TEST(ToolParameter, DeeplyNestedSchemasFromJSONAreRefused) {
    std::string json;
    // The text is well-formed, with 100000 opening levels matched by as many closing braces, so
    // only its depth can be the reason for refusal. It must end in a DecodingError and not exhaust
    // the stack.
    for (int i = 0; i < 100000; ++i) json += R"({"type":"array","items":)";
    json += R"({"type":"number"})";
    for (int i = 0; i < 100000; ++i) json += "}";
    EXPECT_THROW(JSONDecoder().decode<ToolParameterNode>(json), DecodingError);
}

TEST(ToolParameter, EqualityIsDeepAndIgnoresMapOrderOnly) {
    // Builds the same tree on each call except in two places: the enum values of b, and the
    // description of inner, which lies one level deeper.
    const auto build = [](std::vector<std::string> values, std::string nested) {
        ToolParameterMap members;
        members.emplace("b", P::string("b", std::move(values)));
        members.emplace("a", P::object({{"inner", P::string(std::move(nested))}}));
        return P::object(std::move(members), std::vector<std::string>{"a"});
    };
    EXPECT_EQ(*build({"x", "y"}, "n"), *build({"x", "y"}, "n"));
    // The order of enum values counts, so x, y is not equal to y, x.
    EXPECT_FALSE(*build({"x", "y"}, "n") == *build({"y", "x"}, "n"));
    EXPECT_FALSE(*build({"x", "y"}, "n") == *build({"x", "y"}, "m"));
    // Empty and absent differ in comparisons as they do in the JSON, for properties here and for
    // required on the next line.
    EXPECT_FALSE(*P::object({}) == *P::make("object"));
    EXPECT_FALSE(*P::object({}, std::vector<std::string>{}) == *P::object({}));
    EXPECT_FALSE(*P::array(P::number()) == *P::array(P::integer()));
}

TEST(ToolCall, KeepsArgumentsAsTextAndParsesThemOnRequest) {
    const ToolCall call{"call_1", "move", R"({"path":"a.dsl","distance":2.5})"};
    const std::string json = toJSON(call);
    // The arguments are escaped into a JSON string, not nested as an object, so their text comes
    // back character for character.
    EXPECT_EQ(json, R"({"id":"call_1","name":"move","arguments":"{\"path\":\"a.dsl\",\"distance\":2.5}"})");
    EXPECT_EQ(JSONDecoder().decode<ToolCall>(json), call);

    const auto parsed = call.parseArguments<MoveArguments>();
    EXPECT_EQ(parsed.path, "a.dsl");
    EXPECT_EQ(parsed.distance, 2.5);
    const auto empty = ToolCall{"2", "move", "{}"}.parseArguments<MoveArguments>();
    EXPECT_FALSE(empty.path || empty.distance);

    // Empty text is valid UTF-8, so it fails as JSON, not as an encoding error.
    EXPECT_THROW(ToolCall({"3", "move", ""}).parseArguments<MoveArguments>(), DecodingError);
    // Text is not converted to a number, so a string for distance fails.
    EXPECT_THROW(ToolCall({"4", "move", R"({"distance":"far"})"}).parseArguments<MoveArguments>(), DecodingError);
    try {
        // The byte C3 opens a two-byte UTF-8 character, but 28 is a plain parenthesis and can't
        // continue it. The text is therefore refused for its encoding, with a ToolCallError
        // instead of the DecodingError that bad JSON gives; the try block is there so that the
        // error's case can be inspected.
        ToolCall{"5", "move", "{\"path\":\"\xC3\x28\"}"}.parseArguments<MoveArguments>();
        ADD_FAILURE() << "no error";
    } catch (const ToolCallError& error) {
        EXPECT_TRUE(std::holds_alternative<ToolCallError::InvalidArgumentsEncoding>(error.value()));
    }
}

}  // namespace
}  // namespace tooltests
}  // namespace zintrel
