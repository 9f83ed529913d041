// The chat module's views as tables, without widgets: when the conversation view scrolls, what a
// message bubble and a tool-call card show, and what the two model pickers offer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Chat/Logic/ConversationScrollRule.hpp"
#include "app/Chat/Logic/MessageBubbleLayout.hpp"
#include "app/Chat/Logic/ModelPickerOptions.hpp"

namespace zintrel::test {
namespace {

using Role = ConversationMessage::Role;

// One rule object is carried through the whole sequence. It is handed only the new list each time,
// so every answer depends on what it kept from the constructor or the previous call. Moving,
// adding or dropping a step changes what the later expectations compare against.
TEST(ConversationScrollRule, FollowsNewMessagesAndStreamedTextButNotFinishedEditsOrEmptying) {
    std::vector<ConversationMessage> messages{ConversationMessage::user("Hi")};
    // A view opened on messages starts at the top; a change that alters nothing scrolls nothing.
    ConversationScrollRule rule(messages);
    EXPECT_FALSE(rule.scrollsAfterChange(messages));

    // The new message has no text yet, so it is the count going from 1 to 2 that scrolls here, not
    // any text.
    messages.push_back(ConversationMessage::assistant("", Model::claudeSonnet45, true));
    EXPECT_TRUE(rule.scrollsAfterChange(messages));
    // Streamed deltas into the last message keep following it.
    messages.back().content = "Sure";
    // The count stays at 2. Only the text differs, and the last message is still streaming, which
    // is what makes the difference count.
    EXPECT_TRUE(rule.scrollsAfterChange(messages));
    messages.back().content += ", here";
    EXPECT_TRUE(rule.scrollsAfterChange(messages));
    // A tool call arriving without text moves nothing.
    messages.back().toolCalls.push_back({"call_1", "read_file", "{}", std::nullopt, true});
    // Count and text ("Sure, here") are both as they were at the previous call, so the added tool
    // call is the only change.
    EXPECT_FALSE(rule.scrollsAfterChange(messages));
    // Finished: an edit of its text stays put, and so does an edit of an earlier message.
    messages.back().isStreaming = false;
    // Clearing the flag is checked by itself first, so that the next step tests an edit on a
    // message already known to be finished.
    EXPECT_FALSE(rule.scrollsAfterChange(messages));
    messages.back().content = "Edited";
    // The same kind of change as the streamed deltas above, a new text in the last message, but
    // without the streaming flag it must not scroll.
    EXPECT_FALSE(rule.scrollsAfterChange(messages));
    messages.front().content = "Hello";
    EXPECT_FALSE(rule.scrollsAfterChange(messages));
    // A removal that leaves messages follows the new last one; emptying the list does not scroll.
    messages.pop_back();
    // The count falls from 2 to 1, leaving the user message "Hello" last. It is not streaming, so
    // the changed count alone decides.
    EXPECT_TRUE(rule.scrollsAfterChange(messages));
    messages.clear();
    EXPECT_FALSE(rule.scrollsAfterChange(messages));

    // An empty conversation shows nothing and its first message scrolls.
    ConversationScrollRule fromEmpty({});
    EXPECT_FALSE(fromEmpty.scrollsAfterChange({}));
    // From 0 to 1 messages, with a system notice to show that the scroll is not tied to user or
    // assistant messages.
    EXPECT_TRUE(fromEmpty.scrollsAfterChange({ConversationMessage::system("Stopped after 10 iterations")}));
}

TEST(ConversationScrollRule, AReplacedStreamingLastMessageFollowsOnlyWhenItsTextDiffers) {
    std::vector<ConversationMessage> messages{ConversationMessage::assistant("Same", Model::gpt4o, true)};
    ConversationScrollRule rule(messages);
    // The whole message object is replaced by one with equal text, so a rule that treated any
    // replacement as a change would fail here.
    messages.back() = ConversationMessage::assistant("Same", Model::gpt4o, true);
    EXPECT_FALSE(rule.scrollsAfterChange(messages));
    messages.back() = ConversationMessage::assistant("Other", Model::gpt4o, true);
    EXPECT_TRUE(rule.scrollsAfterChange(messages));
}

TEST(MessageBubble, StylesByRole) {
    EXPECT_EQ(messageBubbleStyle(Role::user),
              (MessageBubbleStyle{true, {ChatColor::blue, 1}, ChatColor::white}));
    // Assistant and system differ only in the tint's colour. The leading flag is true for the user
    // alone, and only the user's fill is at full strength, 1 against 0.1.
    EXPECT_EQ(messageBubbleStyle(Role::assistant),
              (MessageBubbleStyle{false, {ChatColor::secondary, 0.1}, ChatColor::primary}));
    EXPECT_EQ(messageBubbleStyle(Role::system),
              (MessageBubbleStyle{false, {ChatColor::orange, 0.1}, ChatColor::primary}));
}

TEST(MessageBubble, PartsOfAMessage) {
    const ImageContent image(ImageMediaType::png, "iVBORw0KGgo=");
    const ConversationToolCall call{"call_1", "validate", "", std::nullopt, true};
    struct Case {
        const char* what;
        ConversationMessage message;
        // In order: the model name if one shows, whether images show, whether text shows, the
        // number of tool-call cards, and whether the thinking placeholder shows.
        MessageBubbleParts parts;
    };
    // Takes the message by value, so a case can pass a fresh one and get it back with the call
    // added.
    auto withToolCall = [&](ConversationMessage message) {
        message.toolCalls.push_back(call);
        return message;
    };
    auto withImage = [&](ConversationMessage message) {
        message.images.push_back(image);
        return message;
    };
    // Thinking needs an assistant message that is streaming, has no text and has no tool call. The
    // rows break these conditions one at a time: a call gives one card, "Hm" gives text, and a
    // finished empty reply leaves just the model name.
    const Case cases[] = {
        {"user text with an image",
         ConversationMessage::user("Look", {image}),
         {std::nullopt, true, true, 0, false}},
        {"user image alone",
         ConversationMessage::user(std::vector<ImageContent>{image}),
         {std::nullopt, true, false, 0, false}},
        {"assistant thinking",
         ConversationMessage::assistant("", Model::claudeOpus46, true),
         {"Claude Opus 4.6", false, false, 0, true}},
        {"assistant thinking without a model",
         ConversationMessage::assistant("", std::nullopt, true),
         {std::nullopt, false, false, 0, true}},
        {"a tool call replaces thinking",
         withToolCall(ConversationMessage::assistant("", Model::gpt52, true)),
         {"GPT-5.2", false, false, 1, false}},
        {"streamed text replaces thinking",
         ConversationMessage::assistant("Hm", Model::gpt52, true),
         {"GPT-5.2", false, true, 0, false}},
        {"assistant with nothing, finished",
         ConversationMessage::assistant("", Model::o1, false),
         {"o1", false, false, 0, false}},
        {"assistant with images",
         withImage(ConversationMessage::assistant("x", std::nullopt, false)),
         {std::nullopt, true, true, 0, false}},
        {"system notice",
         ConversationMessage::system("Reached the limit"),
         {std::nullopt, false, true, 0, false}},
        {"user message that is empty", ConversationMessage::user(""), {std::nullopt, false, false, 0, false}},
    };
    // The description is streamed into the failure message, since the loop shares one expectation
    // between all rows.
    for (const Case& c : cases) EXPECT_EQ(messageBubbleParts(c.message), c.parts) << c.what;
}

TEST(ToolCallView, ArgumentsWhenThereAreAnyAndAResultWheneverOneIsPresent) {
    struct Case {
        ConversationToolCall call;
        // In order: progress, arguments, result. Progress follows the call's last field, its
        // streaming flag.
        ToolCallCardParts parts;
    };
    // Arguments are judged by whether the string is empty, so "{}" in row d counts as arguments. A
    // result is judged by its presence, so the empty string in row d counts too, while
    // std::nullopt does not.
    const Case cases[] = {
        {{"a", "read_file", "", std::nullopt, false}, {false, false, false}},
        {{"b", "read_file", "", std::nullopt, true}, {true, false, false}},
        {{"c", "edit_file", "{\"path\": \"document.dsl\"}", std::nullopt, true}, {true, true, false}},
        {{"d", "validate", "{}", std::string(), false}, {false, true, true}},
        {{"e", "validate", "", std::string("OK"), false}, {false, false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(toolCallCardParts(c.call), c.parts) << c.call.id;
}

TEST(ModelPicker, ProviderSectionsOfSevenSevenAndThreeOrSeventeenFlatRowsWithTheirSymbols) {
    const std::vector<ModelPickerSection> sections = ModelPickerOptions::sections(true);
    // Fatal on a mismatch, because the loop below indexes three sections.
    ASSERT_EQ(sections.size(), 3U);
    const char* headers[] = {"Anthropic", "OpenAI", "Google"};
    const std::size_t counts[] = {7, 7, 3};
    std::vector<std::string> sectionedTitles;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sections[i].header, headers[i]);
        EXPECT_EQ(sections[i].rows.size(), counts[i]);
        // Titles are gathered in display order across the sections, 7 + 7 + 3 = 17 of them, for
        // comparison with the flat list.
        for (const ModelPickerRow& row : sections[i].rows) sectionedTitles.emplace_back(row.title);
    }

    const std::vector<ModelPickerSection> flat = ModelPickerOptions::sections(false);
    ASSERT_EQ(flat.size(), 1U);
    EXPECT_FALSE(flat[0].header);
    ASSERT_EQ(flat[0].rows.size(), 17U);
    std::vector<std::string> flatTitles;
    for (const ModelPickerRow& row : flat[0].rows) flatTitles.emplace_back(row.title);
    // Compares order as well as content: grouping may add headers but must not move, drop or
    // repeat a row.
    EXPECT_EQ(flatTitles, sectionedTitles);
    EXPECT_EQ(flatTitles.front(), "Claude Opus 4.6");
    EXPECT_EQ(flatTitles.back(), "Gemini 3 Pro Preview");

    // The two rows lacking tool support carry the wrench and no eye; two more carry no symbol.
    for (const ModelPickerRow& row : flat[0].rows) {
        const std::string title(row.title);
        const bool lacking = title == "o1" || title == "o1 Mini";
        // Every row without tool support also lacks the eye, so 4 of the 17 rows are blind and the
        // other 13 must see images.
        const bool blind = lacking || title == "Claude 3.5 Haiku" || title == "GPT-5.2 Codex";
        EXPECT_EQ(row.lacksTools, lacking) << title;
        EXPECT_EQ(row.seesImages, !blind) << title;
    }
}

TEST(CompactModelPicker, ExactlyOneCheckMarkOnTheCurrentModelAndItsNameAsTheLabel) {
    // Each model takes a turn as the current one, with both counters starting again from zero.
    for (const Model current : Model::allCases()) {
        int checks = 0;
        std::size_t entries = 0;
        for (const CompactModelMenuSection& section : CompactModelMenu::sections(current)) {
            for (const CompactModelMenuEntry& entry : section.entries) {
                ++entries;
                checks += entry.checked ? 1 : 0;
                // This catches a mark on the wrong entry, but would still pass if the current
                // model were absent from the menu or listed twice. The count of exactly one check
                // mark after the loops covers those cases.
                EXPECT_EQ(entry.checked, entry.model == current);
            }
        }
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(entries, 17U);
        EXPECT_EQ(CompactModelMenu::label(current), current.displayName());
    }
    const auto sections = CompactModelMenu::sections(Model::gemini25Flash);
    // Must hold before sections[2] is read.
    ASSERT_EQ(sections.size(), 3U);
    EXPECT_EQ(sections[2].header, "Google");
    // Pins the position as well as the mark: Gemini 2.5 Flash is the second entry of the third
    // section.
    EXPECT_TRUE(sections[2].entries[1].checked);
}

}  // namespace
}  // namespace zintrel::test
