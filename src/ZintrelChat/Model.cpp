/*
 * Answers every question about a model or provider from constant tables, using the enum value as
 * the index. Turning text into a model goes the other way, by a search through the list of all
 * models that compares ids. The codec joins the two: it writes a model's id and reads it back
 * through that search. A new model therefore needs its enum case, its table row and its place in
 * the list, all at the same position.
 */
#include "ZintrelChat/Model.hpp"

#include <string>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

namespace {

// The four flags are filled by position in the table, so their order here gives each true or false
// its meaning.
struct ModelEntry {
    std::string_view id;
    std::string_view displayName;
    std::string_view description;
    Model::Provider::Case provider;
    bool tools;
    bool vision;
    bool code;
    bool reasoning;
};

using P = Model::Provider;
// Rows follow Model::Case: gpt4o has the value 10 and reads the eleventh row. A missing row would
// still compile, leaving an empty entry at the end and shifting the models after the gap onto
// their neighbours' data.
constexpr std::array<ModelEntry, 17> modelTable{{
    {"claude-opus-4.6", "Claude Opus 4.6", "Most capable Claude model", P::anthropic, true, true, false, false},
    // Hyphens, unlike its neighbours: requests and saved conversations carry exactly this id.
    {"claude-opus-4-5", "Claude Opus 4.5", "Highly capable Claude model", P::anthropic, true, true, false, false},
    {"claude-sonnet-4.5", "Claude Sonnet 4.5", "Best balance of speed and intelligence", P::anthropic, true, true,
     false, false},
    {"claude-haiku-4.5", "Claude Haiku 4.5", "Fastest with near-frontier intelligence", P::anthropic, true, true,
     false, false},
    {"claude-sonnet-4", "Claude Sonnet 4", "Balanced performance", P::anthropic, true, true, false, false},
    {"claude-3.5-sonnet", "Claude 3.5 Sonnet", "Fast and capable", P::anthropic, true, true, false, false},
    {"claude-3.5-haiku", "Claude 3.5 Haiku", "Fast and lightweight", P::anthropic, true, false, false, false},
    {"gpt-5.2", "GPT-5.2", "Latest GPT model", P::openai, true, true, false, false},
    {"gpt-5.2-pro", "GPT-5.2 Pro", "Enhanced GPT-5.2", P::openai, true, true, false, false},
    {"gpt-5.2-codex", "GPT-5.2 Codex", "Optimized for code generation", P::openai, true, false, true, false},
    {"gpt-4o", "GPT-4o", "OpenAI's multimodal flagship", P::openai, true, true, false, false},
    {"gpt-4o-mini", "GPT-4o Mini", "Fast and affordable", P::openai, true, true, false, false},
    {"o1", "o1", "Advanced reasoning model", P::openai, false, false, false, true},
    {"o1-mini", "o1 Mini", "Fast reasoning model", P::openai, false, false, false, true},
    {"gemini-2.5-pro", "Gemini 2.5 Pro", "State-of-the-art reasoning, 1M context", P::google, true, true, false,
     false},
    {"gemini-2.5-flash", "Gemini 2.5 Flash", "Fast with 1M context", P::google, true, true, false, false},
    {"gemini-3-pro-preview", "Gemini 3 Pro Preview", "Latest frontier model with native thinking", P::google, true,
     true, false, false},
}};

// Indexed by Provider::Case, so the order is anthropic, openai, google.
constexpr std::array<std::string_view, 3> providerNames{"Anthropic", "OpenAI", "Google"};

// Sets the order of allCases() and models(). Model has no default constructor, so fewer than 17
// entries do not compile.
constexpr std::array<Model, 17> allModels{
    Model::claudeOpus46,  Model::claudeOpus45, Model::claudeSonnet45, Model::claudeHaiku45, Model::claudeSonnet4,
    Model::claude35Sonnet, Model::claude35Haiku, Model::gpt52,         Model::gpt52Pro,      Model::gpt52Codex,
    Model::gpt4o,         Model::gpt4oMini,    Model::o1,             Model::o1Mini,        Model::gemini25Pro,
    Model::gemini25Flash, Model::gemini3ProPreview};

constexpr std::array<Model::Provider, 3> allProviders{P::anthropic, P::openai, P::google};

// The index is not bounds-checked; it relies on each Case having its row.
const ModelEntry& entryOf(Model model) { return modelTable[model.value()]; }

}  // namespace

std::optional<Model::Provider> Model::Provider::fromRawValue(std::string_view text) {
    for (Provider provider : allProviders)
        if (provider.rawValue() == text) return provider;
    return std::nullopt;
}

std::string_view Model::Provider::rawValue() const { return providerNames[case_]; }

std::span<const Model::Provider> Model::Provider::allCases() { return allProviders; }

// Exact comparison, so "claude-opus-4.5" finds nothing: that model's id is written
// "claude-opus-4-5".
std::optional<Model> Model::fromRawValue(std::string_view text) {
    for (Model model : allModels)
        if (model.rawValue() == text) return model;
    return std::nullopt;
}

std::string_view Model::rawValue() const { return entryOf(*this).id; }
std::string_view Model::displayName() const { return entryOf(*this).displayName; }
std::string_view Model::description() const { return entryOf(*this).description; }
Model::Provider Model::provider() const { return entryOf(*this).provider; }
// supportsStreaming() follows this flag too, so clearing it for a model also turns streaming off;
// o1 and o1-mini have neither.
bool Model::supportsTools() const { return entryOf(*this).tools; }
bool Model::supportsVision() const { return entryOf(*this).vision; }
bool Model::isCodeOptimized() const { return entryOf(*this).code; }
bool Model::isReasoningModel() const { return entryOf(*this).reasoning; }

std::span<const Model> Model::allCases() { return allModels; }

// Filters the full list, which keeps its order: google gives gemini-2.5-pro, gemini-2.5-flash and
// gemini-3-pro-preview.
std::vector<Model> Model::models(Provider provider) {
    std::vector<Model> result;
    for (Model model : allModels)
        if (model.provider() == provider) result.push_back(model);
    return result;
}

void Codec<Model>::encode(Encoder& encoder, const Model& model) {
    encoder.single().encode(std::string(model.rawValue()));
}

Model Codec<Model>::decode(const Decoder& decoder) {
    const SingleValueDecoder single = decoder.single();
    const std::string raw = single.decode<std::string>();
    if (std::optional<Model> model = Model::fromRawValue(raw)) return *model;
    // This call has to throw, since no return follows it; it is given the rejected text for the
    // error.
    detail::failInvalidRawValue(single.decoder(), "Model", "String", raw);
}

}  // namespace zintrel
