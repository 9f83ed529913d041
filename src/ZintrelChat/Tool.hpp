// The tools offered to the language model: each described by a name, prose and a JSON-schema
// description of its arguments, and the model's requests to run one.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

class ToolParameter;
// Schema nodes are shared by reference and never change once built, so one tool list can be encoded
// on the request thread while the main thread holds it.
using ToolParameterNode = std::shared_ptr<const ToolParameter>;
using ToolParameterMap = std::map<std::string, ToolParameterNode>;

// One node of a parameter's schema; nests through `items` and `properties`. No constructor validates
// its input: a required name need not be a property, and empty maps and lists are kept as given.
class ToolParameter {
public:
    ToolParameter(std::string type, std::optional<std::string> description = std::nullopt,
                  std::optional<std::vector<std::string>> enumValues = std::nullopt,
                  ToolParameterNode items = nullptr, std::optional<ToolParameterMap> properties = std::nullopt,
                  std::optional<std::vector<std::string>> required = std::nullopt);

    static ToolParameterNode make(std::string type, std::optional<std::string> description = std::nullopt,
                                  std::optional<std::vector<std::string>> enumValues = std::nullopt,
                                  ToolParameterNode items = nullptr,
                                  std::optional<ToolParameterMap> properties = std::nullopt,
                                  std::optional<std::vector<std::string>> required = std::nullopt);
    static ToolParameterNode string(std::optional<std::string> description = std::nullopt,
                                    std::optional<std::vector<std::string>> enumValues = std::nullopt);
    static ToolParameterNode number(std::optional<std::string> description = std::nullopt);
    static ToolParameterNode integer(std::optional<std::string> description = std::nullopt);
    static ToolParameterNode boolean(std::optional<std::string> description = std::nullopt);
    static ToolParameterNode array(ToolParameterNode items, std::optional<std::string> description = std::nullopt);
    static ToolParameterNode object(ToolParameterMap properties,
                                    std::optional<std::vector<std::string>> required = std::nullopt,
                                    std::optional<std::string> description = std::nullopt);

    const std::string& type() const { return type_; }
    const std::optional<std::string>& description() const { return description_; }
    const std::optional<std::vector<std::string>>& enumValues() const { return enum_; }
    // Null when absent.
    const ToolParameterNode& items() const { return items_; }
    const std::optional<ToolParameterMap>& properties() const { return properties_; }
    const std::optional<std::vector<std::string>>& required() const { return required_; }

    // Deep: nodes are compared by content, maps without regard to order, lists in order.
    friend bool operator==(const ToolParameter& a, const ToolParameter& b);

private:
    std::string type_;
    std::optional<std::string> description_;
    std::optional<std::vector<std::string>> enum_;
    ToolParameterNode items_;
    std::optional<ToolParameterMap> properties_;
    std::optional<std::vector<std::string>> required_;
};

// Content equality of two maps of shared nodes.
bool equalParameterMaps(const ToolParameterMap& a, const ToolParameterMap& b);

// The top-level schema of one tool's arguments.
struct ToolInputSchema {
    // "object" for every schema built here; decoding keeps whatever it reads.
    std::string type = "object";
    ToolParameterMap properties;  // always written, {} when empty
    std::optional<std::vector<std::string>> required;

    ToolInputSchema(ToolParameterMap properties_ = {},
                    std::optional<std::vector<std::string>> required_ = std::nullopt)
        : properties(std::move(properties_)), required(std::move(required_)) {}

    friend bool operator==(const ToolInputSchema& a, const ToolInputSchema& b) {
        return a.type == b.type && equalParameterMaps(a.properties, b.properties) && a.required == b.required;
    }
};

struct Tool {
    std::string name;
    std::string description;
    ToolInputSchema inputSchema;

    Tool(std::string name_, std::string description_, ToolInputSchema inputSchema_)
        : name(std::move(name_)), description(std::move(description_)), inputSchema(std::move(inputSchema_)) {}
    Tool(std::string name_, std::string description_, ToolParameterMap properties,
         std::optional<std::vector<std::string>> required)
        : Tool(std::move(name_), std::move(description_), ToolInputSchema(std::move(properties), std::move(required))) {}

    friend bool operator==(const Tool&, const Tool&) = default;
};

// A failure of reading a tool call's arguments.
class ToolCallError : public ZintrelError {
public:
    struct InvalidArgumentsEncoding {};  // the arguments text is not UTF-8
    // A decoding failure wrapped with its cause, for callers that want one; nothing here raises it.
    struct DecodingFailed {
        std::exception_ptr underlying;
    };
    using Case = std::variant<InvalidArgumentsEncoding, DecodingFailed>;

    explicit ToolCallError(Case value);
    const Case& value() const { return case_; }

private:
    Case case_;
};

// One tool run requested by the model; the arguments stay the unparsed JSON text of an object.
struct ToolCall {
    std::string id;
    std::string name;
    std::string arguments;

    // Decodes the arguments as T. Text that is not UTF-8 is ToolCallError.invalidArgumentsEncoding;
    // malformed JSON or a value of the wrong shape is the JSON decoder's own DecodingError, unwrapped.
    template <class T>
    T parseArguments() const {
        throwIfArgumentsAreNotUTF8();
        return JSONDecoder().decode<T>(arguments);
    }

    friend bool operator==(const ToolCall&, const ToolCall&) = default;

private:
    void throwIfArgumentsAreNotUTF8() const;
};

template <>
struct Codec<ToolParameterNode> {
    static void encode(Encoder& encoder, const ToolParameterNode& node);
    static ToolParameterNode decode(const Decoder& decoder);
};
template <>
struct Codec<ToolInputSchema> {
    static void encode(Encoder& encoder, const ToolInputSchema& schema);
    static ToolInputSchema decode(const Decoder& decoder);
};
template <>
struct Codec<Tool> {
    static void encode(Encoder& encoder, const Tool& tool);
    static Tool decode(const Decoder& decoder);
};
template <>
struct Codec<ToolCall> {
    static void encode(Encoder& encoder, const ToolCall& call);
    static ToolCall decode(const Decoder& decoder);
};

}  // namespace zintrel
