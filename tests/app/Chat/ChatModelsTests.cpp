// The chat sidebar's toolkit-free logic: the tool-call card's tables, the sidebar's choices, the
// banner's update rule and the message box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Chat/Logic/ChatInputModel.hpp"
#include "app/Chat/Logic/ChatSidebarModel.hpp"
#include "app/Chat/Logic/ToolCallCardModel.hpp"

namespace zintrel {
namespace {

// Feeds plain values to the chat sidebar's logic and checks the values it gives back, without
// building a widget. The card tests make a tool call with the helper below, hand it to
// ToolCallCardModel::of with the approval flags and compare the resulting label, colour and mark.
// The sidebar tests are input and output pairs. The message box tests differ in that one
// ChatInputModel carries state from line to line: reserving, filling, sending and finishing build
// on each other, so their statements can't be reordered freely.
ConversationToolCall call(std::string name, std::optional<std::string> result, bool streaming = false) {
    return ConversationToolCall{"call_1", std::move(name), "{}", std::move(result), streaming};
}

TEST(ToolCallCard, EveryToolInEveryState) {
    struct Tool {
        const char* name;
        const char* icon;
        ToolCallColor color;
        const char* running;
        const char* succeededResult;
        const char* succeeded;
        const char* failed;
    };
    // The succeeded text in a row is tied to its label, because some labels are picked from the
    // wording. "Validation passed. No errors found." gives "Validation passed", while other text
    // for validate can give "Validation issues"; likewise apply answers "Done." with "Apply
    // complete". Change both columns together.
    const std::vector<Tool> tools{
        {"read_file", "doc.text", ToolCallColor::blue, "Reading file...", "1 | a", "Read file",
         "Error occurred"},
        {"write_file", "square.and.pencil", ToolCallColor::orange, "Writing workspace...", "1 | a",
         "Wrote workspace", "Error occurred"},
        {"edit_file", "pencil.line", ToolCallColor::orange, "Editing workspace...", "1 | a",
         "Edited workspace", "Error occurred"},
        {"search_file", "magnifyingglass", ToolCallColor::blue, "Searching...", "> 1 | a", "Search complete",
         "Error occurred"},
        {"validate", "checkmark.shield", ToolCallColor::purple, "Validating...",
         "Validation passed. No errors found.", "Validation passed", "Validation errors found"},
        {"apply", "arrow.right.doc.on.clipboard", ToolCallColor::green, "Applying...",
         "Document applied successfully.", "Applied to document", "Apply failed"},
        {"get_context", "wrench.fill", ToolCallColor::gray, "get_context...", "Mode: Part", "Completed",
         "Error occurred"},
    };
    for (const Tool& tool : tools) {
        // The expectations below are shared by all rows, so the trace is what tells which tool a
        // failure belongs to.
        SCOPED_TRACE(tool.name);
        // The parked-part flag is deliberately true here. For the apply row this makes the
        // approval check meaningful: the buttons stay away because the call is still streaming,
        // not because nothing is parked.
        const ToolCallCardModel streaming =
            ToolCallCardModel::of(call(tool.name, std::nullopt, true), true, true);
        EXPECT_EQ(streaming.state, ToolCallState::streaming);
        EXPECT_EQ(streaming.icon, tool.icon);
        EXPECT_EQ(streaming.color, tool.color);
        EXPECT_EQ(streaming.label, tool.running);
        EXPECT_EQ(streaming.mark, ToolCallMark::spinner);
        EXPECT_FALSE(streaming.showsApproval);

        // No result and no streaming flag means the call is complete but its outcome is still to
        // come. The label stays the same as while streaming; the spinner is what goes.
        const ToolCallCardModel running = ToolCallCardModel::of(call(tool.name, std::nullopt), true, false);
        EXPECT_EQ(running.state, ToolCallState::running);
        EXPECT_EQ(running.label, tool.running);
        EXPECT_EQ(running.mark, ToolCallMark::none);

        const ToolCallCardModel succeeded =
            ToolCallCardModel::of(call(tool.name, tool.succeededResult), true, false);
        EXPECT_EQ(succeeded.state, ToolCallState::succeeded);
        EXPECT_EQ(succeeded.color, tool.color);
        EXPECT_EQ(succeeded.label, tool.succeeded);
        EXPECT_EQ(succeeded.mark, ToolCallMark::success);

        // A result starting with "Error:" fails whichever tool it came from. The icon still
        // identifies the tool, but orange replaces its own colour, for example blue for read_file.
        const ToolCallCardModel failed = ToolCallCardModel::of(call(tool.name, "Error: broken"), true, false);
        EXPECT_EQ(failed.state, ToolCallState::failed);
        EXPECT_EQ(failed.icon, tool.icon);
        EXPECT_EQ(failed.color, ToolCallColor::orange);
        EXPECT_EQ(failed.label, tool.failed);
        EXPECT_EQ(failed.mark, ToolCallMark::failure);
        EXPECT_FALSE(failed.showsApproval);
    }
}

TEST(ToolCallCard, LabelsFollowTheResultText) {
    struct Case {
        const char* name;
        const char* result;
        const char* label;
        ToolCallState state;
    };
    const std::vector<Case> cases{
        {"apply", "Document validated. Awaiting user approval.", "Awaiting approval",
         ToolCallState::succeeded},
        {"apply", "Done.", "Apply complete", ToolCallState::succeeded},
        {"apply", "DSL validation failed:\nline 2", "Apply failed", ToolCallState::failed},
        {"validate", "Line 3: unknown feature", "Validation issues", ToolCallState::succeeded},
        {"validate", "validation failed", "Validation errors found", ToolCallState::failed},
        // Both tests are case-sensitive.
        {"read_file", "error: lower case", "Read file", ToolCallState::succeeded},
        {"validate", "Validation failed with a capital", "Validation issues", ToolCallState::succeeded},
    };
    for (const Case& c : cases) {
        // Traced by result, since tool names repeat in the table and would not single out a row.
        SCOPED_TRACE(c.result);
        const ToolCallCardModel card = ToolCallCardModel::of(call(c.name, c.result), true, false);
        EXPECT_EQ(card.label, c.label);
        EXPECT_EQ(card.state, c.state);
    }
}

// Once the user decided on the parked part, the card tells the outcome instead of the tool's
// "Awaiting approval", which the result text keeps saying (the card read "Awaiting approval" with a
// green tick after Apply). A failed apply, or another tool, is not changed by a decision.
TEST(ToolCallCard, TheUsersDecisionOnAParkedPartIsTheCardsOutcome) {
    // The first three rows share this text, so their differing labels and marks can come only from
    // the pending flag and the decision.
    const char* awaiting = "Document validated. Awaiting user approval.";
    struct Case {
        const char* name;
        // This member hides the helper of the same name only inside Case; the initialisers below
        // still call the function.
        ConversationToolCall call;
        bool pending;
        // Empty while the user has not decided yet.
        std::optional<PendingPartDecision> decision;
        const char* label;
        ToolCallColor color;
        ToolCallMark mark;
        bool approval;
    };
    const std::vector<Case> cases{
        {"waiting", call("apply", awaiting), true, std::nullopt, "Awaiting approval", ToolCallColor::green,
         ToolCallMark::success, true},
        {"applied", call("apply", awaiting), false, PendingPartDecision::accepted, "Applied to document",
         ToolCallColor::green, ToolCallMark::success, false},
        {"rejected", call("apply", awaiting), false, PendingPartDecision::rejected, "Rejected", ToolCallColor::gray,
         ToolCallMark::dismissed, false},
        {"a failed apply", call("apply", "Error: No document is currently open."), false,
         PendingPartDecision::rejected, "Apply failed", ToolCallColor::orange, ToolCallMark::failure, false},
        {"another tool", call("validate", "Validation passed. No errors found."), false, PendingPartDecision::rejected,
         "Validation passed", ToolCallColor::purple, ToolCallMark::success, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolCallCardModel card = ToolCallCardModel::of(c.call, true, c.pending, c.decision);
        EXPECT_EQ(card.label, c.label);
        EXPECT_EQ(card.color, c.color);
        EXPECT_EQ(card.mark, c.mark);
        EXPECT_EQ(card.showsApproval, c.approval);
    }
}

// The first expectation is the passing combination: an apply call, both view models present and a
// part parked. The lines after it take conditions away to show which ones count.
TEST(ToolCallCard, ApprovalOnlyForAParkedFinishedApplyWithBothViewModels) {
    const auto approval = [](ConversationToolCall c, bool models, bool pending) {
        return ToolCallCardModel::of(c, models, pending).showsApproval;
    };
    const char* awaiting = "Document validated. Awaiting user approval.";
    EXPECT_TRUE(approval(call("apply", awaiting), true, true));
    EXPECT_FALSE(approval(call("apply", awaiting), true, false));           // accepted or rejected: gone
    EXPECT_FALSE(approval(call("apply", awaiting), false, true));           // no chat view model or hub
    // Read this with the next line: neither call has a result, so the streaming flag alone is what
    // withholds approval.
    EXPECT_FALSE(approval(call("apply", std::nullopt, true), true, true));  // still streaming
    EXPECT_TRUE(approval(call("apply", std::nullopt), true, true));         // depends on the parked part only
    EXPECT_FALSE(approval(call("validate", awaiting), true, true));
}

// Sign-in is decided before the window's values: both flags are true in the first two lines and
// still don't lead to the chat. Once signed in, one missing value is enough to keep the sidebar
// waiting.
TEST(ChatSidebar, ContentFollowsSignInAndTheWindowsValues) {
    EXPECT_EQ(chatSidebarContent(ClerkViewContent::progress, true, true), ChatSidebarContent::signInProgress);
    EXPECT_EQ(chatSidebarContent(ClerkViewContent::signedOut, true, true), ChatSidebarContent::signedOut);
    EXPECT_EQ(chatSidebarContent(ClerkViewContent::signedIn, false, true),
              ChatSidebarContent::waitingForWindow);
    EXPECT_EQ(chatSidebarContent(ClerkViewContent::signedIn, true, false),
              ChatSidebarContent::waitingForWindow);
    EXPECT_EQ(chatSidebarContent(ClerkViewContent::signedIn, true, true), ChatSidebarContent::chat);
    EXPECT_EQ(chatArea(true, false), ChatArea::initializationError);
    // An initialization error wins even when the second flag would otherwise show the
    // conversation.
    EXPECT_EQ(chatArea(true, true), ChatArea::initializationError);
    EXPECT_EQ(chatArea(false, true), ChatArea::conversation);
    EXPECT_EQ(chatArea(false, false), ChatArea::progress);
}

// The wording may stand anywhere in the description and in any case. "update" is not the sole
// trigger: the version, "no longer supported" and "Outdated" examples don't contain it.
TEST(ChatSidebar, UpdateRuleReadsTheLowerCasedDescription) {
    EXPECT_TRUE(isUpdateRequired("Client error: Update required"));
    EXPECT_TRUE(isUpdateRequired("Client error: UPDATE NOW"));
    EXPECT_TRUE(isUpdateRequired("Your Version is too old"));
    EXPECT_TRUE(isUpdateRequired("This client is no longer supported"));
    EXPECT_TRUE(isUpdateRequired("Outdated"));
    EXPECT_FALSE(isUpdateRequired("Server error: timeout"));
    EXPECT_FALSE(isUpdateRequired(""));
    EXPECT_EQ(queuedBadgeText(1), "1 queued");
    EXPECT_EQ(queuedBadgeText(12), "12 queued");
}

TEST(ChatSidebar, HistoryListsEntriesOrSaysThereAreNone) {
    // An empty history still yields one entry, so the list has something to show. Its missing id
    // sets it apart from a real conversation, and code that opens an entry has to allow for that.
    EXPECT_EQ(historyEntries({}), (std::vector<HistoryEntry>{{std::nullopt, "No saved conversations"}}));
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    const std::vector<ConversationMetadata> listed{{a, "Bracket", Date(2), Date(3), 4, std::nullopt},
                                                   {b, "Plate", Date(1), Date(2), 2, "doc"}};
    // Entries keep the order of the metadata and are expected to carry just the id and title.
    EXPECT_EQ(historyEntries(listed), (std::vector<HistoryEntry>{{a, "Bracket"}, {b, "Plate"}}));
}

TEST(ChatInput, CannotSendBlanksWhileSendingOrWhileAnImageConverts) {
    ChatInputModel box;
    EXPECT_TRUE(box.cannotSend(""));
    // The last three bytes form one character outside ASCII that must count as blank too, so
    // testing single bytes for ASCII whitespace would not be enough.
    EXPECT_TRUE(box.cannotSend(" \n\t \xE3\x80\x80"));
    EXPECT_FALSE(box.cannotSend(" hi "));
    EXPECT_TRUE(ChatInputModel(true).cannotSend("hi"));
    // Reserving returns an id before the image data exists. Until that id is filled, the box
    // refuses to send, so a message can't leave without its image.
    const UUID image = box.reserveImage();
    EXPECT_TRUE(box.cannotSend(""));  // still converting: held
    box.fillImage(image, ImageContent(ImageMediaType::jpeg, "AA=="));
    // A converted image is enough to send; the text may be empty.
    EXPECT_FALSE(box.cannotSend(""));

    std::string text = "  make a cube \n";
    // A successful send trims the outgoing copy, "  make a cube \n" becoming "make a cube", hands
    // over the images, empties the caller's text and the pending list, and marks the box as
    // sending.
    const std::optional<ChatInputModel::Outgoing> sent = box.send(text);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->text, "make a cube");
    ASSERT_EQ(sent->images.size(), 1u);
    EXPECT_EQ(sent->images[0].data, "AA==");
    EXPECT_EQ(text, "");
    EXPECT_TRUE(box.pendingImages().empty());
    EXPECT_TRUE(box.isSending());
    text = "next";
    EXPECT_TRUE(box.cannotSend(text));
    EXPECT_FALSE(box.send(text).has_value());
    EXPECT_EQ(text, "next");  // a refused send changes nothing
    // The box stays locked until this call. The text kept from the refused send can then go out.
    box.finishSending();
    EXPECT_FALSE(box.cannotSend(text));
}

TEST(ChatInput, ReturnSendsShiftReturnBreaksTheLineAtTheCaret) {
    ChatInputModel box;
    std::string text = "   ";
    std::size_t caret = 3;
    // Blank text can't be sent, so Return is left to the caller instead of being consumed.
    EXPECT_EQ(box.handleReturn(text, caret, false), ChatInputModel::ReturnKey::notHandled);
    text = "make a cube";
    // Offset 6 lies just after "make a". The break goes in there, the following space stays, and
    // the caret moves past the break to 7.
    caret = 6;
    EXPECT_EQ(box.handleReturn(text, caret, true), ChatInputModel::ReturnKey::insertedLineBreak);
    EXPECT_EQ(text, "make a\n cube");
    EXPECT_EQ(caret, 7u);
    // The result only tells the caller to send; the text is still there for the separate send call
    // below.
    EXPECT_EQ(box.handleReturn(text, caret, false), ChatInputModel::ReturnKey::send);
    ASSERT_TRUE(box.send(text).has_value());
    text = "typed while the answer streams";
    caret = text.size();
    // finishSending has not been called, so the box is still sending and Return is not handled
    // even though the text isn't blank.
    EXPECT_EQ(box.handleReturn(text, caret, false), ChatInputModel::ReturnKey::notHandled);
}

TEST(ChatInput, ImagesKeepTheOrderTheyWereAddedIn) {
    ChatInputModel box;
    // The place in the row is fixed at reservation, not when a conversion finishes, so the ids are
    // taken in the order the user would see.
    const UUID first = box.reserveImage();
    const UUID failing = box.reserveImage();
    const UUID third = box.reserveImage();
    // Conversions finish out of order; one fails.
    box.fillImage(third, ImageContent(ImageMediaType::jpeg, "Mw=="));
    // Filling with no image gives the reserved place up, which leaves two of the three and lets
    // the failed one stop holding back a send.
    box.fillImage(failing, std::nullopt);
    box.fillImage(first, ImageContent(ImageMediaType::jpeg, "MQ=="));
    ASSERT_EQ(box.pendingImages().size(), 2u);
    EXPECT_EQ(box.pendingImages()[0].id, first);
    EXPECT_EQ(box.pendingImages()[1].id, third);
    box.removeImage(first);
    box.fillImage(first, ImageContent(ImageMediaType::jpeg, "MQ=="));  // removed: not brought back
    ASSERT_EQ(box.pendingImages().size(), 1u);
    EXPECT_EQ(box.pendingImages()[0].id, third);
}

}  // namespace
}  // namespace zintrel
