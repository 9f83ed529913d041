// The closed table of language models the assistant can answer through, all reached through the one
// chat endpoint of the backend, and their three providers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ZintrelCore/Coding/CodecDeclarations.hpp"

namespace zintrel {

class Model {
public:
    class Provider {
    public:
        enum Case : std::uint8_t { anthropic, openai, google };
        constexpr Provider(Case value) : case_(value) {}
        // "Anthropic", "OpenAI" or "Google" exactly, else nothing.
        static std::optional<Provider> fromRawValue(std::string_view text);
        std::string_view rawValue() const;
        std::string_view displayName() const { return rawValue(); }
        constexpr Case value() const { return case_; }
        static std::span<const Provider> allCases();
        friend constexpr bool operator==(Provider, Provider) = default;

    private:
        Case case_;
    };

    // The table order; it is also the order of every list derived from it.
    enum Case : std::uint8_t {
        claudeOpus46,
        claudeOpus45,
        claudeSonnet45,
        claudeHaiku45,
        claudeSonnet4,
        claude35Sonnet,
        claude35Haiku,
        gpt52,
        gpt52Pro,
        gpt52Codex,
        gpt4o,
        gpt4oMini,
        o1,
        o1Mini,
        gemini25Pro,
        gemini25Flash,
        gemini3ProPreview
    };

    constexpr Model(Case value) : case_(value) {}
    // The case whose id equals the text exactly (with case), or nothing.
    static std::optional<Model> fromRawValue(std::string_view text);

    // The id the backend knows.
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view displayName() const;
    std::string_view description() const;
    Provider provider() const;
    bool supportsTools() const;
    bool supportsVision() const;
    bool isCodeOptimized() const;
    bool isReasoningModel() const;
    // Every model that takes tools also streams.
    bool supportsStreaming() const { return supportsTools(); }
    constexpr Case value() const { return case_; }

    static std::span<const Model> allCases();
    // The models of one provider, in table order.
    static std::vector<Model> models(Provider provider);

    friend constexpr bool operator==(Model, Model) = default;

private:
    Case case_;
};

// A model is written as its id, a single string; an id outside the table fails as corrupted data.
template <>
struct Codec<Model> {
    static void encode(Encoder& encoder, const Model& model);
    static Model decode(const Decoder& decoder);
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::Model> {
    std::size_t operator()(const zintrel::Model& model) const noexcept {
        return std::hash<std::string_view>()(model.rawValue());
    }
};
