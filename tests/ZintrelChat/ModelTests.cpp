/*
 * Holds the model table to fixed expectations: how ids are read, the order of the entries, their
 * providers and their capabilities. Several tests walk Model::allCases() and compare counts,
 * positions or whole lists, so adding, removing or moving a model means updating the numbers here
 * as well. An unknown id gives std::nullopt from fromRawValue but an exception from JSONDecoder.
 */
#include "ZintrelChat/Model.hpp"

#include <gtest/gtest.h>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"

namespace zintrel {
namespace {

using testing::ExpectedDecodingError;
using Kind = DecodingError::Kind;

TEST(Model, IdsMatchExactlyWithCase) {
    EXPECT_EQ(Model::fromRawValue("claude-opus-4-5"), Model(Model::claudeOpus45));
    EXPECT_EQ(Model(Model::claudeOpus45).id(), "claude-opus-4-5");
    // No near match is accepted: a dot for a dash, other capitals, empty text, and a space before
    // or after all give no model.
    for (const char* text : {"claude-opus-4.5", "GPT-4o", "", " gpt-4o", "gpt-4o "})
        EXPECT_EQ(Model::fromRawValue(text), std::nullopt) << text;
    EXPECT_EQ(Model::fromRawValue("gpt-4o"), Model(Model::gpt4o));
    EXPECT_EQ(Model(Model::o1).displayName(), "o1");
    EXPECT_EQ(Model(Model::o1).id(), "o1");
}

TEST(Model, EveryCaseReadsBackFromItsIdAndJSON) {
    // ASSERT rather than EXPECT, because front() on an empty table would be undefined behaviour.
    ASSERT_EQ(Model::allCases().size(), 17U);
    EXPECT_EQ(Model::allCases().front(), Model(Model::claudeOpus46));
    for (std::size_t i = 0; i < Model::allCases().size(); ++i) {
        const Model model = Model::allCases()[i];
        // A model's numeric value is its position in the table, so the enumerators and the table
        // must be reordered together.
        EXPECT_EQ(static_cast<std::size_t>(model.value()), i);
        EXPECT_EQ(Model::fromRawValue(model.rawValue()), model);
        const std::string json = JSONEncoder().encode(model);
        EXPECT_EQ(json, "\"" + std::string(model.rawValue()) + "\"");
        EXPECT_EQ(JSONDecoder().decode<Model>(json), model);
        // The hash is that of the id text, not of the numeric value.
        EXPECT_EQ(std::hash<Model>()(model), std::hash<std::string_view>()(model.rawValue()));
    }
}

TEST(Model, ReadingAnUnknownIdFailsWithoutFallback) {
    // The expected key is empty because the model is the whole JSON document, not a member of an
    // object.
    testing::expectDecodingError([] { JSONDecoder().decode<Model>("\"claude-opus-4.5\""); },
                                 ExpectedDecodingError{Kind::dataCorrupted,
                                                       "Cannot initialize Model from invalid String value "
                                                       "claude-opus-4.5",
                                                       ""});
    EXPECT_THROW(JSONDecoder().decode<Model>("17"), DecodingError);
}

TEST(Model, ProvidersGroupTheTableInOrder) {
    using P = Model::Provider;
    // The groups add up to the table: 7 + 7 + 3 = 17. A new model changes its provider's count and
    // the total checked above.
    EXPECT_EQ(Model::models(P::anthropic).size(), 7U);
    EXPECT_EQ(Model::models(P::openai).size(), 7U);
    EXPECT_EQ(Model::models(P::google),
              (std::vector<Model>{Model::gemini25Pro, Model::gemini25Flash, Model::gemini3ProPreview}));
    // The loop below indexes three entries, so a shorter list has to stop the test here.
    ASSERT_EQ(P::allCases().size(), 3U);
    const std::array<std::string_view, 3> names{"Anthropic", "OpenAI", "Google"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(P::allCases()[i].rawValue(), names[i]);
        EXPECT_EQ(P::allCases()[i].displayName(), names[i]);
        EXPECT_EQ(P::fromRawValue(names[i]), P::allCases()[i]);
    }
    // Provider names are matched with case too: OpenAI reads back, openai does not.
    EXPECT_EQ(P::fromRawValue("openai"), std::nullopt);
}

TEST(Model, FlagsSingleOutTheSpecialModels) {
    // Models are collected in table order, so the expected lists below must follow that order.
    std::vector<Model> withoutTools, withoutVision, codeOptimized, reasoning;
    for (Model model : Model::allCases()) {
        // Streaming and tool support go together for every model in the table, so a model with
        // just one of them fails here.
        EXPECT_EQ(model.supportsStreaming(), model.supportsTools());
        if (!model.supportsTools()) withoutTools.push_back(model);
        if (!model.supportsVision()) withoutVision.push_back(model);
        if (model.isCodeOptimized()) codeOptimized.push_back(model);
        if (model.isReasoningModel()) reasoning.push_back(model);
    }
    EXPECT_EQ(withoutTools, (std::vector<Model>{Model::o1, Model::o1Mini}));
    // The reasoning models are exactly those without tools. Lacking vision is a separate matter:
    // claude35Haiku and gpt52Codex lack it yet support tools.
    EXPECT_EQ(reasoning, withoutTools);
    EXPECT_EQ(withoutVision, (std::vector<Model>{Model::claude35Haiku, Model::gpt52Codex, Model::o1, Model::o1Mini}));
    EXPECT_EQ(codeOptimized, (std::vector<Model>{Model::gpt52Codex}));
    EXPECT_EQ(Model(Model::gemini3ProPreview).description(), "Latest frontier model with native thinking");
    EXPECT_EQ(Model(Model::gpt4o).displayName(), "GPT-4o");
}

}  // namespace
}  // namespace zintrel
