#include "ZintrelChat/Conversation.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "Support/ProcessResources.hpp"
#include "Support/StandInBackend.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using standin::ScriptedModel;
using standin::ScriptedReply;
using Json = nlohmann::json;
using Role = ConversationMessage::Role;

// Every wait for a turn is bounded by this.
constexpr auto turnLimit = 20s;
// A turn that streams the client's whole reply limit (16 MiB, every byte lexed as JSON) takes 7 s of
// processor time alone under the sanitizers; on a loaded runner that is several times as long on
// the clock. The bound is there to catch a turn that never ends, not a slow one.
constexpr auto fullReplyTurnLimit = 180s;

// The number is part of the text, so this fits a conversation whose maxIterations is 2.
const std::string iterationNotice2 =
    "Agent iteration limit reached (2 iterations). Stopping automatic tool execution.";

// Makes a turn fail for want of a token, a failure that does not come from the server's reply.
class ThrowingTokenProvider final : public TokenProvider {
public:
    std::string getToken() override { throw TokenError(TokenError::NoToken{}); }
};

// The test's tool handler: answers at once with "result of <id>", or holds the replies for the
// test to answer; `during` runs inside each call first.
struct ToolDesk {
    // Calls and tokens grow together, so one index names the same call in both, while held grows
    // only when replies are being held. There is no lock: the handler has to run on the thread
    // that reads these lists.
    std::vector<ToolCall> calls;
    std::vector<ToolCallReply> held;
    std::vector<CancellationToken> tokens;
    bool hold = false;
    std::function<void(const ToolCall&)> during;

    Conversation::ToolCallHandler handler() {
        return [this](const ToolCall& call, CancellationToken cancellation, ToolCallReply reply) {
            calls.push_back(call);
            tokens.push_back(cancellation);
            // Running this before the reply lets a test act while the call is still open, for
            // example stop the conversation before the result is given.
            if (during) during(call);
            if (hold) {
                // The turn stays inside this tool call until the test invokes the stored reply.
                held.push_back(reply);
            } else {
                reply("result of " + call.id);
            }
        };
    }
};

// Counts what the owner hears.
struct Ears {
    int turnsCompleted = 0;
    std::vector<ChatError> errors;
    std::vector<std::string> deltas;
    int messageStarts = 0;

    // The callbacks capture this object, so it must outlive the conversation. Attaching it to a
    // second conversation keeps the earlier counts, and a test that makes two conversations sees
    // the sum.
    void attach(Conversation& conversation) {
        conversation.onTurnComplete = [this] { ++turnsCompleted; };
        conversation.onError = [this](const ChatError& error) { errors.push_back(error); };
        conversation.onStreamingDelta = [this](const std::string& piece) { deltas.push_back(piece); };
        conversation.onMessageStart = [this](const ConversationMessage& message) {
            // The start is announced with the blank streaming message, ahead of any of its text.
            EXPECT_TRUE(message.isStreaming);
            EXPECT_EQ(message.content, "");
            ++messageStarts;
        };
    }
};

// An executor that is only a way into the test's main loop, as the application's executor is a way
// into the toolkit's event loop: the loop goes on running work posted through it after it is gone.
class LoopDoor final : public MainExecutor {
public:
    // The flag is held by reference and written in the destructor, so it must outlive the last
    // owner of the door.
    LoopDoor(ManualExecutor& loop, bool& gone) : loop_(loop), gone_(gone) {}
    LoopDoor(const LoopDoor&) = delete;
    LoopDoor& operator=(const LoopDoor&) = delete;
    ~LoopDoor() override { gone_ = true; }
    void post(Task task) override { loop_.post(std::move(task)); }
    TaskHandle postAfter(Duration delay, Task task) override { return loop_.postAfter(delay, std::move(task)); }

private:
    ManualExecutor& loop_;
    bool& gone_;
};

std::string contentKind(const ChatMessage& message) {
    return std::holds_alternative<std::string>(message.content) ? "string" : "array";
}

class ConversationTest : public ::testing::Test {
protected:
    // A test that left through a failed ASSERT may still have a held reply or a running turn. The
    // model is released first so that a held reply can go on, then the stop ends the turn, and
    // settle pumps the loop until the turn has dropped its reference. The callbacks point into
    // members of this fixture, so this has to happen before those are destroyed.
    ~ConversationTest() override {
        if (model_) model_->release();
        if (conversation) {
            conversation->stop();
            settle();
        }
    }

    // Replaces the model and the conversation, while backend, desk and ears stay and keep
    // counting. A test that calls it again settles first, so that no turn of the previous
    // conversation is still running.
    std::shared_ptr<Conversation> make(ScriptedModel::Mode mode, std::shared_ptr<TokenProvider> tokens = nullptr,
                                       int toolCallsPerReply = 1) {
        attachModel(mode, toolCallsPerReply);
        if (!tokens) tokens = std::make_shared<StaticTokenProvider>("tok-1");
        ZintrelChatClient client(URL::parse(backend.baseURL()), "1.4.2", std::move(tokens), std::make_shared<HTTPSession>());
        conversation = Conversation::create(mainLoop, std::move(client), Model::gpt4o, std::nullopt, std::nullopt,
                                            desk.handler());
        ears.attach(*conversation);
        return conversation;
    }

    // A new scripted model answers from now on; the old one is let go after it stopped answering.
    void attachModel(ScriptedModel::Mode mode, int toolCallsPerReply, std::chrono::milliseconds eventDelay = 0ms) {
        auto model = std::make_unique<ScriptedModel>(mode);
        model->setToolCallsPerReply(toolCallsPerReply);
        model->setEventDelay(eventDelay);
        model->attach(backend);
        model_ = std::move(model);
    }

    // A fatal assertion in a helper returns from the helper, not from the test. After a timeout
    // the test is marked as failed but goes on, so code behind a wait can't take its condition for
    // granted.
    void waitFor(const CompletionSignal& done, std::chrono::milliseconds limit = turnLimit) {
        ASSERT_TRUE(main.runUntil([&] { return done.isDone(); }, limit)) << "the operation did not end";
    }
    void waitUntil(const std::function<bool()>& condition) {
        ASSERT_TRUE(main.runUntil(condition, turnLimit)) << "the condition did not come true";
    }
    // Runs the main thread until no turn runs and every turn thread has handed back its references.
    void settle() {
        // A use count of 1 means that the fixture's own pointer is the last one. A test that keeps
        // another shared pointer to the conversation would make this run into its limit.
        EXPECT_TRUE(main.runUntil([&] { return !conversation->hasStreamingTask() && conversation.use_count() == 1; },
                                  turnLimit));
    }

    std::vector<Json> requestBodies() const {
        std::vector<Json> bodies;
        for (const auto& request : backend.requests()) bodies.push_back(Json::parse(request.body));
        return bodies;
    }
    const std::vector<ConversationMessage>& messages() const { return conversation->messages.get(); }
    const std::vector<ChatMessage>& history() const { return conversation->conversationHistory.get(); }

    // The test's main loop; conversations hold it.
    const std::shared_ptr<ManualExecutor> mainLoop = std::make_shared<ManualExecutor>();
    // Bound to the object behind mainLoop, so it has to be declared after it: members are
    // initialised in order of declaration.
    ManualExecutor& main = *mainLoop;
    // Declared before the backend, so that it outlives the backend's serving threads (joined when the
    // backend goes), which answer through it until then.
    std::unique_ptr<ScriptedModel> model_;
    standin::StandInBackend backend;
    ToolDesk desk;
    Ears ears;
    // Declared last and therefore destroyed first, while the desk and the ears that its callbacks
    // point to still exist.
    std::shared_ptr<Conversation> conversation;
};

TEST_F(ConversationTest, AToolCallAndItsResultThenTheFinalText) {
    make(ScriptedModel::Mode::toolCallThenText);
    // The spaces and the line break around the text are there to be trimmed, both from the display
    // and from what is sent.
    waitFor(conversation->send("  make a box \n"));
    settle();

    // Three messages are shown but four are in the history. The tool result is a user message of
    // its own for the model, whereas the display puts it into the result field of the call it
    // belongs to.
    ASSERT_EQ(messages().size(), 3u);
    EXPECT_EQ(messages()[0].role(), Role::user);
    EXPECT_EQ(messages()[0].content, "make a box");
    EXPECT_EQ(messages()[1].role(), Role::assistant);
    EXPECT_EQ(messages()[1].content, ScriptedModel::toolCallText);
    EXPECT_EQ(messages()[1].model(), Model::gpt4o);
    EXPECT_FALSE(messages()[1].isStreaming);
    ASSERT_EQ(messages()[1].toolCalls.size(), 1u);
    const ConversationToolCall& shown = messages()[1].toolCalls[0];
    EXPECT_EQ(shown.id, "call_1");
    EXPECT_EQ(shown.name, "create_box");
    EXPECT_EQ(shown.arguments, R"({"size":1})");
    EXPECT_EQ(shown.result, "result of call_1");
    EXPECT_FALSE(shown.isStreaming);
    EXPECT_EQ(messages()[2].content, ScriptedModel::finalText);

    std::vector<std::pair<MessageRole, std::string>> shape;
    for (const ChatMessage& message : history()) shape.emplace_back(message.role, contentKind(message));
    // Plain text travels as a string, while a message with a tool call or a tool result needs an
    // array of blocks.
    EXPECT_EQ(shape, (std::vector<std::pair<MessageRole, std::string>>{{MessageRole::user, "string"},
                                                                        {MessageRole::assistant, "array"},
                                                                        {MessageRole::user, "array"},
                                                                        {MessageRole::assistant, "string"}}));
    EXPECT_EQ(history()[0], ChatMessage::user("make a box"));
    EXPECT_EQ(history()[1], ChatMessage::assistant(std::string(ScriptedModel::toolCallText),
                                                   {ToolUseContent("call_1", "create_box", R"({"size":1})")}));
    EXPECT_EQ(history()[2], ChatMessage::toolResult("call_1", "result of call_1"));
    EXPECT_EQ(ears.turnsCompleted, 1);
    // One start per reply: the turn made two requests, one answered with the tool call and one
    // with the final text, yet it completes once.
    EXPECT_EQ(ears.messageStarts, 2);
    EXPECT_TRUE(ears.errors.empty());
    EXPECT_EQ(ears.deltas, (std::vector<std::string>{std::string(ScriptedModel::toolCallText), std::string(ScriptedModel::finalText)}));
    EXPECT_FALSE(conversation->isStreaming.get());
    EXPECT_EQ(backend.requestCount(), 2u);
    EXPECT_EQ(requestBodies()[1]["model"], "gpt-4o");
}

TEST_F(ConversationTest, TwoCallsInOneReplyAreAnsweredInStartOrder) {
    make(ScriptedModel::Mode::toolCallThenText, nullptr, 2);
    waitFor(conversation->send("two things"));
    // The question, the assistant message with both calls, one result message for each call, and
    // the final text make five.
    ASSERT_EQ(history().size(), 5u);
    EXPECT_EQ(history()[2], ChatMessage::toolResult("call_1", "result of call_1"));
    EXPECT_EQ(history()[3], ChatMessage::toolResult("call_1_2", "result of call_1_2"));
    ASSERT_EQ(desk.calls.size(), 2u);
    EXPECT_EQ(desk.calls[1].id, "call_1_2");
    EXPECT_EQ(messages()[1].toolCalls[1].result, "result of call_1_2");
    // The scripted model counts the histories it refuses, so zero shows that both calls were
    // answered before the next request.
    EXPECT_EQ(model_->refusedCount(), 0);
}

TEST_F(ConversationTest, TheIterationLimitEndsTheTurnWithANotice) {
    make(ScriptedModel::Mode::alwaysToolCall);
    conversation->maxIterations = 2;
    // Each of the two allowed iterations is a request, its tool call and the result. The limit is
    // looked at after the second result, so no third request goes out. Shown are the question, two
    // replies and the notice, four in all; the history has the question and two pairs of call and
    // result, five in all.
    waitFor(conversation->send("loop"));
    EXPECT_EQ(backend.requestCount(), 2u);
    EXPECT_EQ(desk.calls.size(), 2u) << "the second reply's tool call still runs";
    ASSERT_EQ(messages().size(), 4u);
    EXPECT_EQ(messages()[3].role(), Role::system);
    EXPECT_EQ(messages()[3].content, iterationNotice2);
    EXPECT_EQ(history().size(), 5u) << "the notice is not sent";
    // Reaching the limit counts as a completed turn, unlike a stop or an error.
    EXPECT_EQ(ears.turnsCompleted, 1);
}

TEST_F(ConversationTest, AStopDuringAToolCallLetsItFinishAndTheNextSendAnswersTheRest) {
    make(ScriptedModel::Mode::toolCallThenText, nullptr, 2);
    // The stop arrives while the first of two calls is open. That call keeps its result, and the
    // turn ends before the second is handed to the desk.
    desk.during = [this](const ToolCall&) { conversation->stop(); };
    const CompletionSignal first = conversation->send("two things");
    // The flag is already on when send returns, before the loop has been pumped. That is why the
    // next send goes into the queue instead of starting a second turn.
    EXPECT_TRUE(conversation->isStreaming.get());
    conversation->send("queued one");
    waitFor(first);
    settle();
    EXPECT_EQ(desk.calls.size(), 1u) << "the second call never runs";
    EXPECT_EQ(backend.requestCount(), 1u);
    EXPECT_FALSE(conversation->isStreaming.get());
    ASSERT_EQ(conversation->queuedMessages.get().size(), 1u);
    EXPECT_EQ(conversation->queuedMessages.get()[0].text, "queued one");
    EXPECT_EQ(messages()[1].toolCalls[0].result, "result of call_1");
    EXPECT_EQ(messages()[1].toolCalls[1].result, std::nullopt);
    // The question, the reply with two calls and one result: call_1_2 is still unanswered here,
    // which the next turn has to make good before its own message.
    ASSERT_EQ(history().size(), 3u);
    EXPECT_EQ(history()[2], ChatMessage::toolResult("call_1", "result of call_1"));
    EXPECT_EQ(ears.turnsCompleted, 0);
    EXPECT_TRUE(ears.errors.empty());

    desk.during = nullptr;
    // The conversation is idle, so this message starts at once and overtakes the older one in the
    // queue, which follows when this turn completes.
    waitFor(conversation->send("go on"));
    settle();
    EXPECT_EQ(model_->refusedCount(), 0);
    const Json second = requestBodies()[1];
    ASSERT_EQ(second["messages"].size(), 5u);
    EXPECT_EQ(second["messages"][3]["content"][0]["toolUseId"], "call_1_2");
    EXPECT_EQ(second["messages"][3]["content"][0]["content"], Conversation::cancelledToolResult);
    EXPECT_EQ(second["messages"][4]["content"], "go on");
    EXPECT_TRUE(ears.errors.empty());
    EXPECT_TRUE(conversation->queuedMessages.get().empty()) << "the queued message ran after that turn";
    EXPECT_EQ(ears.turnsCompleted, 2);
}

TEST_F(ConversationTest, ToolCallsWithoutAHandlerCompleteTheTurnAndAreAnsweredByTheNext) {
    make(ScriptedModel::Mode::toolCallThenText);
    // With nobody to run the tool, the turn completes after one reply and leaves the call open.
    // The following send then answers it for the model, which the refusal count below confirms.
    conversation->onToolCall = nullptr;
    waitFor(conversation->send("make a box"));
    EXPECT_EQ(ears.turnsCompleted, 1);
    EXPECT_EQ(messages()[1].toolCalls[0].result, std::nullopt);
    waitFor(conversation->send("and another"));
    settle();
    EXPECT_EQ(ears.turnsCompleted, 2);
    EXPECT_EQ(model_->refusedCount(), 0);
    EXPECT_TRUE(ears.errors.empty());
    // The display list never shows the answers given for the model.
    EXPECT_EQ(messages().size(), 4u);
}

// Pieces and ends go to the first call of their id, shown and sent alike; pieces of an id no call
// has go nowhere.
TEST_F(ConversationTest, PiecesOfAToolCallGoToTheFirstCallOfItsId) {
    make(ScriptedModel::Mode::toolCallThenText);
    conversation->onToolCall = nullptr;
    // Two calls share the id "dup", and the pieces are interleaved. The first "dup" collects
    // `{"x":` and `1}` although the second one has started in between, and the second stays empty.
    // "other" gets its `{}` although it is no longer the latest call. The piece and the end for
    // "ghost" match no call and are dropped.
    const std::vector<ChatEvent> events = {
        ChatEvent::MessageStart{"m", "gpt-4o"},       ChatEvent::ToolCallStart{"other", "a"},
        ChatEvent::ToolCallStart{"dup", "b"},         ChatEvent::ToolCallDelta{"dup", "{\"x\":"},
        ChatEvent::ToolCallStart{"dup", "c"},         ChatEvent::ToolCallDelta{"ghost", "lost"},
        ChatEvent::ToolCallDelta{"dup", "1}"},        ChatEvent::ToolCallDelta{"other", "{}"},
        ChatEvent::ToolCallEnd{"dup"},                ChatEvent::ToolCallEnd{"ghost"},
        ChatEvent::MessageEnd{Usage{1, 1}},
    };
    std::string body;
    for (const ChatEvent& event : events) body += standin::eventLine(event);
    // A queued reply is served ahead of the attached model, which answers again once the queue is
    // used up.
    backend.enqueue(ScriptedReply::eventStream(body));
    waitFor(conversation->send("go"));
    const auto& shown = messages()[1].toolCalls;
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].arguments, "{}");
    // Only an end event of its own id marks a call as finished. "other" had none, and the one for
    // "dup" went to the first call of that id, so these two are still marked as streaming after
    // the turn.
    EXPECT_TRUE(shown[0].isStreaming);
    EXPECT_EQ(shown[1].arguments, "{\"x\":1}");
    EXPECT_FALSE(shown[1].isStreaming);
    EXPECT_EQ(shown[2].arguments, "");
    EXPECT_TRUE(shown[2].isStreaming);
    // The history is built with the same matching as the display, down to the empty arguments of
    // the second "dup".
    const auto sent = std::get<std::vector<MessageContent>>(history()[1].content);
    ASSERT_EQ(sent.size(), 3u);
    const std::string arguments[] = {"{}", "{\"x\":1}", ""};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(std::get<ToolUseContent>(sent[i].value).arguments, arguments[i]) << i;
}

TEST_F(ConversationTest, AStopWhileTextStreamsKeepsThePartialTextInTheDisplayOnly) {
    make(ScriptedModel::Mode::heldText);
    const CompletionSignal done = conversation->send("think");
    // Waiting for the first half of the text makes sure that the stop falls into the middle of a
    // reply, not before it.
    waitUntil([&] { return messages().size() == 2 && messages()[1].content == ScriptedModel::heldFirstText; });
    conversation->stop();
    // Released after the stop, so the second half can be sent; the content check below shows that
    // it is not added.
    model_->release();
    waitFor(done);
    settle();
    EXPECT_EQ(messages()[1].content, ScriptedModel::heldFirstText);
    EXPECT_FALSE(messages()[1].isStreaming);
    EXPECT_EQ(history(), std::vector<ChatMessage>{ChatMessage::user("think")});
    EXPECT_EQ(ears.turnsCompleted, 0);
    EXPECT_TRUE(ears.errors.empty());
    // The request to stop outlasts the turn it ended. A later send takes it back.
    EXPECT_TRUE(conversation->isStopRequested());
}

// The owner lets go of the conversation and of its executor while a reply streams (the window's chat
// goes when the application quits); the turn still reaches the main thread through the executor
// until it ends, and then lets go of both.
TEST_F(ConversationTest, ATurnKeepsItsExecutorAfterTheOwnerLetsGoOfIt) {
    // Only the model is attached here: the conversation gets its own executor and is held by a
    // local pointer, so the fixture's conversation stays null and its destructor has nothing to
    // settle.
    attachModel(ScriptedModel::Mode::heldText, 1);
    bool doorGone = false;
    auto door = std::make_shared<LoopDoor>(main, doorGone);
    ZintrelChatClient client(URL::parse(backend.baseURL()), "1.4.2", std::make_shared<StaticTokenProvider>("t"),
                             std::make_shared<HTTPSession>());
    auto owned = Conversation::create(door, std::move(client), Model::gpt4o);
    // A weak pointer, because a shared one would itself keep the conversation alive and hide
    // whether the turn does.
    const std::weak_ptr<Conversation> left = owned;
    std::string streamed;
    bool completed = false;
    // The callbacks refer to locals of this test, so the test must not return before the turn is
    // over; waiting for the weak pointer to expire takes care of that.
    owned->onStreamingDelta = [&streamed](const std::string& piece) { streamed += piece; };
    owned->onTurnComplete = [&completed] { completed = true; };
    (void)owned->send("think it over");
    waitUntil([&] { return streamed == ScriptedModel::heldFirstText; });

    owned.reset();
    door.reset();
    EXPECT_FALSE(doorGone) << "the executor went while a turn still needed it";
    model_->release();
    // The turn is not stopped by losing its owner. It streams the second half, reports completion
    // and then drops the last reference, which also frees the executor.
    waitUntil([&] { return left.expired(); });
    EXPECT_TRUE(completed);
    EXPECT_EQ(streamed, std::string(ScriptedModel::heldFirstText) + std::string(ScriptedModel::heldSecondText));
    EXPECT_TRUE(doorGone) << "the conversation kept its executor after it was gone";
}

TEST_F(ConversationTest, AFailedReplyShowsItsErrorAndTheQueueRunsOn) {
    make(ScriptedModel::Mode::toolCallThenText);
    // Meets the first request only; the turn for "second" is answered by the scripted model.
    backend.enqueue(ScriptedReply::withBody(500, "overloaded"));
    const CompletionSignal done = conversation->send("first");
    conversation->send("second");
    int errorWrites = 0;
    // Observed from before the first pump, so both writes are caught: the failure sets the error
    // and the start of the queued turn clears it. Reading the value at the end alone would not
    // show that it had been set.
    conversation->error.observe([&errorWrites](const std::optional<ChatError>&) { ++errorWrites; });
    waitFor(done);
    settle();
    EXPECT_EQ(messages()[1].content, "Error: HTTP error 500: overloaded");
    EXPECT_FALSE(messages()[1].isStreaming);
    ASSERT_EQ(ears.errors.size(), 1u);
    // The same failure has two wordings: the chat message puts "Error: " before the reason, the
    // description "Client error: ".
    EXPECT_EQ(ears.errors[0], ChatError(ChatError::ClientError{"HTTP error 500: overloaded"}));
    EXPECT_EQ(ears.errors[0].errorDescription(), "Client error: HTTP error 500: overloaded");
    EXPECT_EQ(errorWrites, 2) << "set by the failure, cleared by the queued turn";
    EXPECT_EQ(conversation->error.get(), std::nullopt);
    EXPECT_EQ(messages()[2].content, "second");
    EXPECT_EQ(messages().back().content, ScriptedModel::finalText);
    // The failed turn does not count as completed, though it lets the queue go on.
    EXPECT_EQ(ears.turnsCompleted, 1);
    // Nothing of the failed reply was sent again.
    EXPECT_EQ(requestBodies()[1]["messages"].size(), 2u);
}

TEST_F(ConversationTest, ServerErrorsAndTokenFailuresAreRecorded) {
    make(ScriptedModel::Mode::toolCallThenText);
    // The status is 200 and some text has already been shown when the error event comes. The error
    // takes the place of that text in the display, and the history keeps just the question.
    backend.enqueue(ScriptedReply::eventStream(standin::eventLine(ChatEvent::ContentDelta{"partial"}) +
                                               standin::eventLine(ChatEvent::Error{"boom"})));
    waitFor(conversation->send("hi"));
    EXPECT_EQ(messages()[1].content, "Error: Server error: boom");
    EXPECT_EQ(conversation->error.get(), ChatError(ChatError::ServerError{"boom"}));
    EXPECT_EQ(history().size(), 1u);
    settle();

    // The ears are attached to this second conversation too, so their error list ends up with two
    // entries, one from each.
    make(ScriptedModel::Mode::toolCallThenText, std::make_shared<ThrowingTokenProvider>());
    waitFor(conversation->send("hi"));
    const std::string tokenText = TokenError(TokenError::NoToken{}).description();
    EXPECT_EQ(messages()[1].content, "Error: " + tokenText);
    // A token failure is recorded as Unknown with the provider's own text, not as a client or
    // server error.
    EXPECT_EQ(conversation->error.get(), ChatError(ChatError::Unknown{tokenText}));
    ASSERT_EQ(ears.errors.size(), 2u);
    EXPECT_EQ(ears.errors[0], ChatError(ChatError::ServerError{"boom"}));
}

// A captive portal's page and a JSON error sent with status 200, and a reply cut before its end,
// fail the turn with the chat's banner error; neither an empty nor a cut answer enters the history.
TEST_F(ConversationTest, AReplyThatIsNoCompleteEventStreamFailsTheTurn) {
    ScriptedReply portal = ScriptedReply::withBody(200, "<html><body>Sign in to the Wi-Fi</body></html>");
    portal.headers = {{"Content-Type", "text/html"}};
    // None of these has an end event: the first two hold no events at all, and the third breaks
    // off after a text piece that would otherwise look like a whole answer.
    const ScriptedReply replies[] = {
        portal,
        ScriptedReply::withBody(200, R"({"error":"quota exceeded"})"),
        ScriptedReply::eventStream(standin::eventLine(ChatEvent::ContentDelta{"half an ans"})),
    };
    for (const ScriptedReply& reply : replies) {
        make(ScriptedModel::Mode::toolCallThenText);
        backend.enqueue(reply);
        waitFor(conversation->send("hi"));
        ASSERT_EQ(messages().size(), 2u);
        EXPECT_EQ(messages()[1].content, "Error: Invalid response from server");
        EXPECT_FALSE(messages()[1].isStreaming);
        // Has to be fatal, because the next line dereferences the optional error.
        ASSERT_EQ(conversation->error.get(), ChatError(ChatError::ClientError{"Invalid response from server"}));
        EXPECT_EQ(conversation->error.get()->errorDescription(), "Client error: Invalid response from server");
        EXPECT_EQ(history().size(), 1u);
        EXPECT_EQ(ears.turnsCompleted, 0);
        settle();
    }
}

// A reply that streams text without end is cut at the client's limit: the turn fails with the
// reason, and what was shown of it is replaced by the error.
TEST_F(ConversationTest, AnEndlessReplyFailsTheTurnAtTheSizeLimit) {
    make(ScriptedModel::Mode::toolCallThenText);
    // Pieces of 64 KiB without pauses reach the limit quickly: 256 of them are 16 MiB of text, not
    // counting the event lines around them.
    backend.enqueue(ScriptedReply::endless("", ChatEvent::ContentDelta{std::string(64 * 1024, 'x')}, 0ms));
    waitFor(conversation->send("hi"), fullReplyTurnLimit);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].content, "Error: Reply too large: more than 16 MiB");
    ASSERT_EQ(conversation->error.get(), ChatError(ChatError::ClientError{"Reply too large: more than 16 MiB"}));
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(ears.turnsCompleted, 0);
    std::size_t streamed = 0;
    for (const std::string& piece : ears.deltas) streamed += piece.size();
    // Deltas already heard are not taken back when the turn fails, so the bound is checked on
    // their sum.
    EXPECT_LE(streamed, ZintrelChatClient::maximumReplyBytes);
}

TEST_F(ConversationTest, ClearWaitsForTheRunningToolCallAndCancelsItsToken) {
    make(ScriptedModel::Mode::toolCallThenText);
    desk.hold = true;
    conversation->send("make a box");
    conversation->send("queued");
    waitUntil([&] { return desk.held.size() == 1; });
    // Clearing works in two steps: the token is cancelled at once, but the lists are emptied only
    // after the open tool call has been answered and the turn has ended.
    const CompletionSignal cleared = conversation->clear();
    EXPECT_TRUE(desk.tokens[0].isCancelled()) << "an owner waiting for approval can give up";
    // The wait is expected to run out, so these 100 ms are spent in full on every good run.
    EXPECT_FALSE(main.runUntil([&] { return cleared.isDone(); }, 100ms));
    EXPECT_EQ(messages().size(), 2u) << "nothing is cleared before the turn ends";
    // The owner answers from another thread.
    std::thread([reply = desk.held[0]] { reply("approved late"); }).join();
    // The late result ends the tool call and nothing more: no second request carries it to the
    // model, and the queued message is dropped instead of sent.
    waitFor(cleared);
    settle();
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(conversation->queuedMessages.get().empty());
    EXPECT_FALSE(conversation->isStreaming.get());
    EXPECT_FALSE(conversation->isStopRequested());
    EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(ConversationTest, AQueuedTurnKeepsTheModelOfTheTurnBeforeIt) {
    make(ScriptedModel::Mode::toolCallThenText);
    const CompletionSignal done = conversation->send("first");
    // Changed while the first turn is under way. The turn for "second" is chained to that one and
    // keeps its model.
    conversation->model = Model::claudeSonnet45;
    conversation->send("second");
    EXPECT_FALSE(done.isDone());
    waitFor(done);
    EXPECT_TRUE(conversation->queuedMessages.get().empty()) << "the first send returns after the chained turn";
    const auto bodies = requestBodies();
    // Two turns of two requests each, the tool call and the final text.
    ASSERT_EQ(bodies.size(), 4u);
    for (const Json& body : bodies) EXPECT_EQ(body["model"], "gpt-4o");
    EXPECT_EQ(messages().back().model(), Model::gpt4o);
    // Sent from rest, so this turn reads the model anew and picks up the change.
    waitFor(conversation->send("third"));
    EXPECT_EQ(requestBodies().back()["model"], Model(Model::claudeSonnet45).rawValue());
}

// A conversation restored while a turn streams: the turn must neither write its text into the
// restored message now at its place nor append its reply to the restored history, which holds none
// of the turn's messages. It ends at its next checkpoint, quietly.
TEST_F(ConversationTest, ARestoreDuringATurnIsNeverWrittenInto) {
    make(ScriptedModel::Mode::heldText);
    const CompletionSignal done = conversation->send("think");
    waitUntil([&] { return messages().size() == 2 && messages()[1].content == ScriptedModel::heldFirstText; });
    // The restored list also has an assistant message at index 1, exactly where the running turn
    // has its reply. A turn that wrote by position alone would overwrite "old answer".
    const std::vector<ConversationMessage> restored{ConversationMessage::user("old question"),
                                                   ConversationMessage::assistant("old answer", Model::gpt4o, false)};
    const std::vector<ChatMessage> restoredHistory{ChatMessage::user("old question"), ChatMessage::assistant("old answer")};
    conversation->restore(restored, restoredHistory);
    // The rest of the reply is let go only now, which gives the turn something it could wrongly
    // write into the restored lists.
    model_->release();
    waitFor(done);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].id(), restored[1].id());
    EXPECT_EQ(messages()[1].content, "old answer");
    EXPECT_EQ(history(), restoredHistory);
    EXPECT_EQ(ears.turnsCompleted, 0);
    EXPECT_TRUE(ears.errors.empty());
    EXPECT_FALSE(conversation->isStreaming.get());

    // The same during a tool call: its result goes to the display of a message no longer shown,
    // and nowhere in the restored history.
    attachModel(ScriptedModel::Mode::toolCallThenText, 1);
    desk.hold = true;
    const CompletionSignal second = conversation->send("make a box");
    waitUntil([&] { return desk.held.size() == 1; });
    conversation->restore(restored, restoredHistory);
    desk.held[0]("done");
    waitFor(second);
    EXPECT_EQ(history(), restoredHistory);
    // One request for the held text and one for the tool call. A third would have sent the tool
    // result along with a history that lacks the call.
    EXPECT_EQ(backend.requestCount(), 2u) << "no request is made with the restored history";
    desk.hold = false;
    waitFor(conversation->send("again"));
    EXPECT_EQ(model_->refusedCount(), 0);
}

// Replies that stall after their first text, that send nothing at all after it, or that drip for
// ten seconds: a stop, a clear or a restore ends the turn at once whatever the server sends next
// (the turn does not wait for the next event to look), the request is ended (the server sees the
// client leave), nothing is left running, and the conversation answers the next message.
TEST_F(ConversationTest, StopClearAndRestoreEndTheTurnWhateverTheServerSends) {
    const std::string firstText = "Thinking";
    const std::string firstEvent = standin::eventLine(ChatEvent::ContentDelta{firstText});
    ScriptedReply silence = ScriptedReply::eventStream(firstEvent);
    // The repeated chunk has no bytes, so the reply stays open while the client gets nothing to
    // read.
    silence.repeated = standin::ReplyChunk{"", 500ms};
    std::vector<ChatEvent> drops(100, ChatEvent::ContentDelta{"."});
    // The first drop is the same text as in the other replies, so one wait condition serves all
    // three.
    drops.front() = ChatEvent::ContentDelta{firstText};
    const std::pair<const char*, ScriptedReply> replies[] = {
        {"keep-alive comments only", ScriptedReply::keepAliveOnly(firstEvent)},
        {"silence", silence},
        {"a ten-second drip", ScriptedReply::drip(drops, 10s)},
    };
    enum class Action { stop, clear, restore };
    const std::vector<ConversationMessage> restored{ConversationMessage::user("old question")};
    const std::vector<ChatMessage> restoredHistory{ChatMessage::user("old question")};
    // The backend's count goes on over the whole test, so the expected number grows by one per
    // combination, up to 3 replies times 3 actions, that is 9.
    std::size_t abandoned = 0;
    for (const auto& [name, reply] : replies) {
        for (const Action action : {Action::stop, Action::clear, Action::restore}) {
            SCOPED_TRACE(std::string(name) + ", action " + std::to_string(static_cast<int>(action)));
            make(ScriptedModel::Mode::toolCallThenText);
            // Taken after the conversation is made and before the request, so a thread or
            // descriptor left behind by the turn shows up as a difference at the end.
            const std::size_t threadsBefore = process::threadCount();
            const std::size_t descriptorsBefore = process::openDescriptorCount();
            backend.enqueue(reply);
            const CompletionSignal done = conversation->send("think");
            conversation->send("queued");
            // A prefix is compared because the drip may have added dots by the time the condition
            // is looked at.
            waitUntil([&] { return messages().size() >= 2 && messages()[1].content.starts_with(firstText); });

            // Keeps the first moment streaming goes off. After a restore the queued message starts
            // another turn, and its end must not replace the time that is wanted.
            std::optional<std::chrono::steady_clock::time_point> ended;
            const auto watch = conversation->isStreaming.observe([&ended](bool streaming) {
                if (!streaming && !ended) ended = std::chrono::steady_clock::now();
            });
            const auto asked = std::chrono::steady_clock::now();
            std::optional<CompletionSignal> cleared;
            switch (action) {
                case Action::stop: conversation->stop(); break;
                case Action::clear: cleared = conversation->clear(); break;
                case Action::restore: conversation->restore(restored, restoredHistory); break;
            }
            waitUntil([&] { return ended.has_value(); });
            // The wait above may have failed without leaving the test, so the value can still be
            // empty. The time itself goes into the test report and is not compared with a bound.
            if (ended) {
                RecordProperty(std::string(name) + " " + std::to_string(static_cast<int>(action)) + " microseconds",
                               static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(*ended - asked).count()));
            }
            // The observer writes into a local of this round and has to go before that local does.
            conversation->isStreaming.removeObserver(watch);
            EXPECT_TRUE(backend.waitForAbandonedReplies(++abandoned, turnLimit)) << "the request reads on unheard";
            waitFor(done);
            if (cleared) waitFor(*cleared);
            settle();

            switch (action) {
                case Action::stop:
                    EXPECT_TRUE(messages()[1].content.starts_with(firstText));
                    EXPECT_FALSE(messages()[1].isStreaming);
                    EXPECT_EQ(history(), std::vector<ChatMessage>{ChatMessage::user("think")});
                    ASSERT_EQ(conversation->queuedMessages.get().size(), 1u) << "a stop leaves the queue";
                    // Taken out so that the "again" below is a single turn, with no queued one
                    // chained to it.
                    conversation->removeQueued(conversation->queuedMessages.get()[0].id());
                    break;
                case Action::clear:
                    EXPECT_TRUE(messages().empty());
                    EXPECT_TRUE(conversation->queuedMessages.get().empty());
                    break;
                case Action::restore:
                    // The stalled turn wrote nothing into the restored lists, and the queue ran on.
                    EXPECT_EQ(messages()[0].content, "old question");
                    // The restored list has one entry, so the queued message comes right behind
                    // it. A restore leaves the queue alone, and it runs on once the abandoned turn
                    // has ended.
                    EXPECT_EQ(messages()[1].content, "queued");
                    EXPECT_EQ(messages().back().content, ScriptedModel::finalText);
                    EXPECT_TRUE(conversation->queuedMessages.get().empty());
                    break;
            }
            EXPECT_TRUE(ears.errors.empty());
            waitFor(conversation->send("again"));
            EXPECT_EQ(messages().back().content, ScriptedModel::finalText);
            EXPECT_EQ(model_->refusedCount(), 0);
            settle();
            // Polled, since a thread or a connection may be gone a little later than the signal
            // that the turn is done.
            EXPECT_TRUE(process::eventually([&] {
                return process::threadCount() == threadsBefore && process::openDescriptorCount() == descriptorsBefore;
            })) << process::threadCount() << " threads, " << process::openDescriptorCount() << " descriptors";
        }
    }
}

TEST_F(ConversationTest, SendingTrimsAndIgnoresEmptyInput) {
    make(ScriptedModel::Mode::toolCallThenText);
    int messageWrites = 0;
    conversation->messages.observe([&messageWrites](const auto&) { ++messageWrites; });
    // U+3000 and U+2028 are white space outside ASCII, so trimming by ASCII rules would leave text
    // to send. Nothing remains here, no turn starts, and the signal that comes back is already
    // done.
    const CompletionSignal ignored = conversation->send(" \n\t\u3000\u2028 ");
    EXPECT_TRUE(ignored.isDone());
    EXPECT_EQ(messageWrites, 0);
    EXPECT_FALSE(conversation->isStreaming.get());

    const std::vector<ImageContent> image{ImageContent(ImageMediaType::png, "iVBORw0KGgo=")};
    // Blank text is fine when an image comes with it: the message counts as empty only if both are
    // missing.
    waitFor(conversation->send("   ", image));
    EXPECT_EQ(messages()[0].content, "");
    EXPECT_EQ(messages()[0].images, image);
    EXPECT_EQ(history()[0], ChatMessage::user("", image));
    EXPECT_EQ(requestBodies()[0]["messages"][0]["content"].size(), 1u) << "an image block and no empty text block";
}

TEST_F(ConversationTest, InitialStateAndThePromptInitializer) {
    make(ScriptedModel::Mode::toolCallThenText);
    EXPECT_EQ(conversation->maxIterations.get(), 25);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(conversation->error.get(), std::nullopt);
    EXPECT_FALSE(conversation->hasStreamingTask());

    ZintrelChatClient client(URL::parse(backend.baseURL()), "1.4.2", std::make_shared<StaticTokenProvider>("t"),
                             std::make_shared<HTTPSession>());
    // No prompt and an empty prompt are different things: the first gives no system blocks, the
    // second a list with one block of empty text.
    const auto none = Conversation::createWithSystemPrompt(mainLoop, client, Model::gpt4o, std::nullopt);
    EXPECT_EQ(none->systemBlocks.get(), std::nullopt);
    EXPECT_FALSE(none->onToolCall.get());
    EXPECT_FALSE(none->onTurnComplete.get());
    const auto empty = Conversation::createWithSystemPrompt(mainLoop, client, Model::gpt4o, "");
    EXPECT_EQ(empty->systemBlocks.get(), std::vector<SystemContent>{SystemContent("")});
}

TEST_F(ConversationTest, QueueRestoreAndRemovalNotifyByTheirRules) {
    make(ScriptedModel::Mode::toolCallThenText);
    std::map<std::string, int> heard;
    // Registering tells the observer nothing by itself, so the counts begin at the first change:
    // two enqueues make 2.
    conversation->queuedMessages.observe([&](const auto&) { ++heard["queue"]; });
    conversation->isStreaming.observe([&](const auto&) { ++heard["streaming"]; });
    conversation->messages.observe([&](const auto&) { ++heard["messages"]; });
    conversation->conversationHistory.observe([&](const auto&) { ++heard["history"]; });
    conversation->model.observe([&](const auto&) { ++heard["model"]; });

    const UUID first = conversation->enqueue("a", {});
    const UUID second = conversation->enqueue("b ", {});
    EXPECT_EQ(heard["queue"], 2);
    conversation->editQueued(UUID::random(), "x");
    EXPECT_EQ(heard["queue"], 2) << "an unknown id tells nobody";
    conversation->editQueued(second, "  edited ");
    EXPECT_EQ(heard["queue"], 3);
    // An edit stores the text as given, spaces included.
    EXPECT_EQ(conversation->queuedMessages.get()[1].text, "  edited ");
    conversation->removeQueued(UUID::random());
    EXPECT_EQ(heard["queue"], 4) << "removal tells even when nothing matched";
    conversation->removeQueued(first);
    ASSERT_EQ(conversation->queuedMessages.get().size(), 1u);
    EXPECT_EQ(conversation->queuedMessages.get()[0].id(), second);

    // Assigning the value a property already has notifies nobody.
    conversation->isStreaming = false;
    conversation->model = Model::gpt4o;
    EXPECT_EQ(heard["streaming"], 0);
    EXPECT_EQ(heard["model"], 0);

    // Without a running turn a stop just leaves its flag behind. The turn at the end of this test
    // must clear that flag, or it would stop itself.
    conversation->stop();
    EXPECT_TRUE(conversation->isStopRequested());
    EXPECT_EQ(heard["streaming"], 0);

    const std::vector<ChatMessage> history{ChatMessage::user("q")};
    // The two message lists look alike but have different ids, whereas the two histories compare
    // equal.
    conversation->restore({ConversationMessage::user("q")}, history);
    conversation->restore({ConversationMessage::user("q")}, history);
    EXPECT_EQ(heard["messages"], 2);
    EXPECT_EQ(heard["history"], 1) << "an equal history tells nobody";
    EXPECT_EQ(conversation->queuedMessages.get().size(), 1u) << "restore leaves the queue";

    conversation->removeLastMessage();
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(conversation->conversationHistory.get().empty());
    // Two messages shown and nothing in the history, so the removal has to cope with having no
    // history entry to take.
    conversation->restore({ConversationMessage::user("q"), ConversationMessage::user("r")}, {});
    conversation->removeLastMessage();
    EXPECT_EQ(messages().size(), 1u);
    // Empties the queue, or the turn below would chain another one to itself.
    conversation->removeQueued(second);

    // A whole turn: streaming goes on once and off once; the flag set while idle is cleared.
    heard.clear();
    waitFor(conversation->send("go"));
    settle();
    // Once on and once off, although the turn makes two requests; the flag does not drop between
    // them.
    EXPECT_EQ(heard["streaming"], 2);
    EXPECT_FALSE(conversation->isStopRequested());
}

// Random sends, stops, clears and restores against a reply that streams over time, with tool
// results given at once or later from other threads. After every round the conversation comes to
// rest, and the stand-in has refused no history: every tool use was answered before the next
// message.
TEST_F(ConversationTest, RandomOperationsAlwaysComeToRestWithAnsweredHistories) {
    // Built without make, because this test brings its own handler. Two calls per reply and 1 ms
    // between events give the random actions many points inside a turn to fall on.
    attachModel(ScriptedModel::Mode::toolCallThenText, 2, 1ms);
    ZintrelChatClient client(URL::parse(backend.baseURL()), "1.4.2", std::make_shared<StaticTokenProvider>("t"),
                             std::make_shared<HTTPSession>());
    // The seed is fixed, but the handler draws from the same generator, so the sequence also
    // depends on when tool calls arrive. A run need not repeat exactly.
    std::mt19937 random(28);
    std::vector<std::thread> answerers;
    const auto handler = [&](const ToolCall& call, CancellationToken, ToolCallReply reply) {
        if (random() % 2 == 0) {
            reply("now " + call.id);
            return;
        }
        const auto delay = std::chrono::milliseconds(random() % 4);
        // Reply and id are captured by value, since the thread outlives the handler call that both
        // belong to.
        answerers.emplace_back([reply, delay, id = call.id] {
            std::this_thread::sleep_for(delay);
            reply("later " + id);
        });
    };
    conversation = Conversation::create(mainLoop, client, Model::gpt4o, std::nullopt, std::nullopt, handler);

    std::vector<ConversationMessage> savedMessages;
    std::vector<ChatMessage> savedHistory;
    // The text each restored message had when it was restored, by id; a turn that writes into one
    // of them is found by comparing against this.
    std::map<UUID, std::string> restoredContents;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<CompletionSignal> pending;
        const int actions = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < actions; ++i) {
            // Of the six values three send, and stop, clear and restore have one each, so half of
            // the actions are sends on average.
            switch (random() % 6) {
                case 0:
                case 1:
                case 2: pending.push_back(conversation->send("round " + std::to_string(round))); break;
                case 3: conversation->stop(); break;
                case 4: pending.push_back(conversation->clear()); break;
                default:
                    conversation->restore(savedMessages, savedHistory);
                    // Replaced as a whole, because the messages of an earlier restore are no
                    // longer the ones shown.
                    restoredContents.clear();
                    for (const auto& message : savedMessages) restoredContents[message.id()] = message.content;
                    break;
            }
            // The condition is never true, so this pumps the loop for 0 to 14 ms and puts the next
            // action at a random point of the turn.
            main.runUntil([] { return false; }, std::chrono::milliseconds(random() % 15));
        }
        ASSERT_TRUE(main.runUntil(
            [&] {
                // Rest needs all three: the signals of this round, no streaming task, and no
                // reference left but the fixture's, as in settle.
                return std::all_of(pending.begin(), pending.end(), [](const auto& done) { return done.isDone(); }) &&
                       !conversation->hasStreamingTask() && conversation.use_count() == 1;
            },
            turnLimit));
        // Joined after the conversation has come to rest, when no running turn can call the
        // handler and add to this list.
        for (std::thread& answerer : answerers) answerer.join();
        answerers.clear();
        EXPECT_FALSE(conversation->isStreaming.get());
        for (const ConversationMessage& message : messages()) {
            EXPECT_FALSE(message.isStreaming);
            if (const auto found = restoredContents.find(message.id()); found != restoredContents.end()) {
                EXPECT_EQ(message.content, found->second) << "a restored message was written into";
            }
        }
        // Saved at rest, so the two lists belong together. After a stop the history may end in
        // unanswered tool calls, and a later restore brings these back for the next send to
        // answer.
        if (random() % 3 == 0) {
            savedMessages = messages();
            savedHistory = history();
        }
    }
    EXPECT_EQ(model_->refusedCount(), 0);
    // Shows that the random run really talked to the server; with hardly any requests the refusal
    // count above would prove nothing.
    EXPECT_GT(backend.requestCount(), 50u);
}

}  // namespace
}  // namespace zintrel
