/*
 * Builds the schemas that describe tool arguments, compares them by content, and converts them,
 * the tools and the tool calls to and from keyed records. A schema is a tree of shared constant
 * nodes: the named factories go through `make`, and equality and the codecs recurse through
 * `items` and `properties`. A tool is encoded from the top down, first the tool, then its input
 * schema, then the nodes, and decoded along the same path. Encoder and decoder each spell out the
 * member names, so a renamed member has to change in both.
 */
#include "ZintrelChat/Tool.hpp"

#include <stdexcept>

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

ToolParameter::ToolParameter(std::string type, std::optional<std::string> description,
                             std::optional<std::vector<std::string>> enumValues, ToolParameterNode items,
                             std::optional<ToolParameterMap> properties,
                             std::optional<std::vector<std::string>> required)
    : type_(std::move(type)),
      description_(std::move(description)),
      enum_(std::move(enumValues)),
      items_(std::move(items)),
      properties_(std::move(properties)),
      required_(std::move(required)) {}

// The type text is not checked, so a node can also be built here with a type that has no factory
// of its own.
ToolParameterNode ToolParameter::make(std::string type, std::optional<std::string> description,
                                      std::optional<std::vector<std::string>> enumValues, ToolParameterNode items,
                                      std::optional<ToolParameterMap> properties,
                                      std::optional<std::vector<std::string>> required) {
    return std::make_shared<const ToolParameter>(std::move(type), std::move(description), std::move(enumValues),
                                                 std::move(items), std::move(properties), std::move(required));
}

ToolParameterNode ToolParameter::string(std::optional<std::string> description,
                                        std::optional<std::vector<std::string>> enumValues) {
    return make("string", std::move(description), std::move(enumValues));
}
ToolParameterNode ToolParameter::number(std::optional<std::string> description) {
    return make("number", std::move(description));
}
ToolParameterNode ToolParameter::integer(std::optional<std::string> description) {
    return make("integer", std::move(description));
}
ToolParameterNode ToolParameter::boolean(std::optional<std::string> description) {
    return make("boolean", std::move(description));
}
// A null `items` is accepted; the encoder then leaves the member out.
ToolParameterNode ToolParameter::array(ToolParameterNode items, std::optional<std::string> description) {
    return make("array", std::move(description), std::nullopt, std::move(items));
}
ToolParameterNode ToolParameter::object(ToolParameterMap properties, std::optional<std::vector<std::string>> required,
                                        std::optional<std::string> description) {
    // `required` comes before `description` in this factory but last in `make`. The map is set
    // even when empty, so an object without parameters is encoded with "properties" as {} instead
    // of lacking it.
    return make("object", std::move(description), std::nullopt, nullptr, std::move(properties),
                std::move(required));
}

namespace {
bool equalNodes(const ToolParameterNode& a, const ToolParameterNode& b) {
    // Two nulls are equal, a null and a node are not. Past this line both pointers can be
    // dereferenced.
    if (!a || !b) return !a && !b;
    // A node shared by both trees is equal to itself without a walk; otherwise operator== compares
    // the contents and comes back here for the children.
    return a == b || *a == *b;
}
}  // namespace

// The map's own == would compare the shared pointers by address, so two equal trees built
// separately would count as different.
bool equalParameterMaps(const ToolParameterMap& a, const ToolParameterMap& b) {
    // Keys are unique, so with equal sizes it is enough to find each key of `a` in `b`; no second
    // pass the other way is needed.
    if (a.size() != b.size()) return false;
    for (const auto& [key, node] : a) {
        const auto match = b.find(key);
        if (match == b.end() || !equalNodes(node, match->second)) return false;
    }
    return true;
}

bool operator==(const ToolParameter& a, const ToolParameter& b) {
    if (a.type_ != b.type_ || a.description_ != b.description_ || a.enum_ != b.enum_) return false;
    if (!equalNodes(a.items_, b.items_)) return false;
    // An absent map differs from an empty one. This check also makes it valid to dereference both
    // optionals in the next line.
    if (a.properties_.has_value() != b.properties_.has_value()) return false;
    if (a.properties_ && !equalParameterMaps(*a.properties_, *b.properties_)) return false;
    return a.required_ == b.required_;
}

namespace {
std::string toolCallErrorMessage(const ToolCallError::Case& value) {
    return std::visit(Overloaded{[](const ToolCallError::InvalidArgumentsEncoding&) {
                                     return std::string("ToolCallError.invalidArgumentsEncoding");
                                 },
                                 [](const ToolCallError::DecodingFailed&) {
                                     return std::string("ToolCallError.decodingFailed");
                                 }},
                      value);
}
}  // namespace

// The base is initialised before case_, so the message is built while `value` still holds its
// case.
ToolCallError::ToolCallError(Case value)
    : ZintrelError(toolCallErrorMessage(value)), case_(std::move(value)) {}

// `parseArguments` calls this before the JSON decoder, so wrong bytes are reported as a
// ToolCallError and not as a decoding error.
void ToolCall::throwIfArgumentsAreNotUTF8() const {
    if (!isValidUTF8(arguments)) throw ToolCallError(ToolCallError::InvalidArgumentsEncoding{});
}

void Codec<ToolParameterNode>::encode(Encoder& encoder, const ToolParameterNode& node) {
    // Absent `items` are skipped below and never get here, so this means a null value in a
    // `properties` map or a null passed in as the root.
    if (!node) throw std::logic_error("a tool parameter schema holds a null node");
    KeyedEncoder record = encoder.keyed();
    record.encode("type", node->type());
    record.encodeIfPresent("description", node->description());
    record.encodeIfPresent("enum", node->enumValues());
    // `items` is a plain pointer, not an optional, so its absence is tested by hand.
    if (node->items()) record.encode("items", node->items());
    record.encodeIfPresent("properties", node->properties());
    record.encodeIfPresent("required", node->required());
}

ToolParameterNode Codec<ToolParameterNode>::decode(const Decoder& decoder) {
    // The decoder's nesting limit bounds how deep a tree read from JSON can be, and so the recursion
    // of equality and encoding over it.
    const KeyedDecoder record = decoder.keyed();
    // Only the type is mandatory; its text is kept whatever it says.
    auto type = record.decode<std::string>("type");
    auto description = record.decodeIfPresent<std::string>("description");
    auto enumValues = record.decodeIfPresent<std::vector<std::string>>("enum");
    std::optional<ToolParameterNode> items = record.decodeIfPresent<ToolParameterNode>("items");
    auto properties = record.decodeIfPresent<ToolParameterMap>("properties");
    auto required = record.decodeIfPresent<std::vector<std::string>>("required");
    // An absent "items" becomes the null pointer that stands for "no items" in a node.
    return ToolParameter::make(std::move(type), std::move(description), std::move(enumValues),
                               items ? std::move(*items) : nullptr, std::move(properties), std::move(required));
}

void Codec<ToolInputSchema>::encode(Encoder& encoder, const ToolInputSchema& schema) {
    KeyedEncoder record = encoder.keyed();
    record.encode("type", schema.type);
    record.encode("properties", schema.properties);
    // An empty list that is set is still written; only an unset one is left out.
    record.encodeIfPresent("required", schema.required);
}

ToolInputSchema Codec<ToolInputSchema>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto type = record.decode<std::string>("type");
    ToolInputSchema schema(record.decode<ToolParameterMap>("properties"),
                           record.decodeIfPresent<std::vector<std::string>>("required"));
    // The constructor takes no type and leaves "object" there, so the decoded text has to be put
    // in afterwards.
    schema.type = std::move(type);
    return schema;
}

void Codec<Tool>::encode(Encoder& encoder, const Tool& tool) {
    KeyedEncoder record = encoder.keyed();
    record.encode("name", tool.name);
    record.encode("description", tool.description);
    record.encode("inputSchema", tool.inputSchema);
}

Tool Codec<Tool>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    // Name and description are read in statements of their own, so when both are missing the error
    // is about the name.
    auto name = record.decode<std::string>("name");
    auto description = record.decode<std::string>("description");
    return Tool(std::move(name), std::move(description), record.decode<ToolInputSchema>("inputSchema"));
}

void Codec<ToolCall>::encode(Encoder& encoder, const ToolCall& call) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", call.id);
    record.encode("name", call.name);
    // Written as a string, not as a nested object: arguments {"x":1} become
    // "arguments":"{\"x\":1}".
    record.encode("arguments", call.arguments);
}

ToolCall Codec<ToolCall>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    ToolCall call;
    call.id = record.decode<std::string>("id");
    call.name = record.decode<std::string>("name");
    // The text is not parsed here, so malformed arguments show up only when `parseArguments` is
    // called.
    call.arguments = record.decode<std::string>("arguments");
    return call;
}

}  // namespace zintrel
