// The assistant's conversation engine: the display messages and the wire history of one chat, and
// the agent turns that answer each user message (streamed replies, tool calls run through the
// owner's callback, their results fed back, at most `maxIterations` replies per turn), with the
// queue of messages sent while a turn runs, stop, clear and restore.
//
// Threads. Every property and operation belongs to the main thread (the executor given at creation,
// which the conversation keeps). A turn runs on a thread of its own that only waits: for the next
// event of a reply and for a tool call's result. Each piece of work between two such waits is
// posted to the main thread as one block, so the turn's state changes never interleave with other
// main-thread work, and the main thread never waits for the turn thread: `send` and `clear` hand
// back a CompletionSignal. Stop and cancellation are looked at only at the turn's checkpoints: at
// the top of each iteration, before each event, after a reply has ended, before each tool call and
// after the last one. A stop, a clear or a restore wakes a turn that waits for the next event, so
// it reaches the checkpoint before that event at once, however long the server takes to send it;
// leaving a reply ends its request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelChat/ChatClient.hpp"
#include "ZintrelChat/ConversationMessage.hpp"
#include "ZintrelChat/Messages.hpp"
#include "ZintrelChat/Model.hpp"
#include "ZintrelChat/Tool.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

// The error a turn records in the conversation.
class ChatError : public ZintrelError {
public:
    // "Server error: <message>": the reply's error event.
    struct ServerError {
        std::string message;
        friend bool operator==(const ServerError&, const ServerError&) = default;
    };
    // "Client error: <message>": the chat client failed; the message is its description.
    struct ClientError {
        std::string message;
        friend bool operator==(const ClientError&, const ClientError&) = default;
    };
    // "Tool execution failed: <message>": for owners; the conversation never makes it.
    struct ToolExecutionFailed {
        std::string message;
        friend bool operator==(const ToolExecutionFailed&, const ToolExecutionFailed&) = default;
    };
    // The message itself: any other failure's description.
    struct Unknown {
        std::string message;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    using Case = std::variant<ServerError, ClientError, ToolExecutionFailed, Unknown>;

    explicit ChatError(Case value);
    const Case& value() const { return case_; }
    const std::string& errorDescription() const { return description(); }
    friend bool operator==(const ChatError& a, const ChatError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

// A message sent while a turn was running, waiting for its own turn.
struct QueuedMessage {
    // A fresh random id.
    QueuedMessage(std::string text_, std::vector<ImageContent> images_);

    const UUID& id() const { return id_; }
    friend bool operator==(const QueuedMessage&, const QueuedMessage&) = default;

private:
    UUID id_;

public:
    std::string text;
    std::vector<ImageContent> images;
};

// The end of an asynchronous operation of the conversation, seen from the main thread. Copies share
// one state; every function is for the main thread only.
class CompletionSignal {
public:
    CompletionSignal();
    bool isDone() const;
    // Runs `then` once the operation has ended, at once when it already has.
    void whenDone(std::function<void()> then) const;
    // Marks the operation ended and runs the waiting functions in the order they were added. Later
    // calls change nothing.
    void complete() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// How the owner hands back the result of one tool call, from any thread and at any time: the
// first result counts, later ones are ignored. When every copy is dropped without a result, the
// call has none: the turn ends there as a stopped one does, and the next turn answers the call for
// the model as cancelled.
class ToolCallReply {
public:
    void operator()(std::string result) const;

private:
    friend class Conversation;
    struct State;
    struct Handle;
    explicit ToolCallReply(std::shared_ptr<State> state);

    // Shared by the owner's copies only: when the last one goes, the turn learns that no result
    // is coming.
    std::shared_ptr<Handle> handle_;
};

class Conversation : public std::enable_shared_from_this<Conversation> {
    struct Passkey {};

public:
    // Runs one tool call of the model: the call's id, tool name and complete arguments JSON text.
    // Called on the main thread; the result goes back through `reply`, at once or later. The token
    // is the turn's: it is cancelled when the turn is stopped or the conversation cleared, so an
    // owner that waits for the user's approval can give up and answer.
    using ToolCallHandler = std::function<void(const ToolCall& call, CancellationToken cancellation, ToolCallReply reply)>;
    using MessageStartHandler = std::function<void(const ConversationMessage& message)>;
    using StreamingDeltaHandler = std::function<void(const std::string& piece)>;
    using ErrorHandler = std::function<void(const ChatError& error)>;
    using TurnCompleteHandler = std::function<void()>;

    static constexpr std::int64_t defaultMaxIterations = 25;
    // The result that answers, for the model, a tool call that never ran or whose result was lost.
    static constexpr std::string_view cancelledToolResult = "Error: Tool call was cancelled by the user.";

    // The conversation lives in a shared pointer: a running turn holds it, so it is never released
    // while a turn runs. It holds the executor (not null) in turn: a turn whose owner has let go of
    // both still reaches the main thread through it until the turn ends.
    static std::shared_ptr<Conversation> create(std::shared_ptr<MainExecutor> mainExecutor, ZintrelChatClient client,
                                                Model model,
                                                std::optional<std::vector<SystemContent>> systemBlocks = std::nullopt,
                                                std::optional<std::vector<Tool>> tools = std::nullopt,
                                                ToolCallHandler onToolCall = nullptr);
    // No prompt gives no system blocks; a prompt, even an empty one, one text block without cache
    // control.
    static std::shared_ptr<Conversation> createWithSystemPrompt(std::shared_ptr<MainExecutor> mainExecutor,
                                                                ZintrelChatClient client, Model model,
                                                                std::optional<std::string> systemPrompt,
                                                                std::optional<std::vector<Tool>> tools = std::nullopt,
                                                                ToolCallHandler onToolCall = nullptr);

    Conversation(Passkey, std::shared_ptr<MainExecutor> mainExecutor, ZintrelChatClient client, Model model,
                 std::optional<std::vector<SystemContent>> systemBlocks, std::optional<std::vector<Tool>> tools,
                 ToolCallHandler onToolCall);
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    // ---- Observable state, main thread only. Views read and observe it; the owner writes only
    // `model`, `systemBlocks`, `tools`, `maxIterations` and the callbacks, at any time (each request
    // reads them as they are when it is sent). `messages`, `error`, `queuedMessages` and the
    // callbacks tell their observers of every write, the others only of changes; any change inside
    // a list is a write of the whole list.

    // What the chat shows: user, assistant and system messages; tool calls inside the assistant
    // message that made them, never as messages of their own.
    ObservableProperty<std::vector<ConversationMessage>> messages{{}, NotifyPolicy::onEveryWrite};
    // From a turn's start until its task has ended.
    ObservableProperty<bool> isStreaming{false};
    // The last failed reply's error; cleared when a turn starts.
    ObservableProperty<std::optional<ChatError>> error{std::nullopt, NotifyPolicy::onEveryWrite};
    // Oldest first.
    ObservableProperty<std::vector<QueuedMessage>> queuedMessages{{}, NotifyPolicy::onEveryWrite};
    ObservableProperty<Model> model;
    ObservableProperty<std::optional<std::vector<SystemContent>>> systemBlocks;
    ObservableProperty<std::optional<std::vector<Tool>>> tools;
    // The most replies one turn streams; read when the limit is tested.
    ObservableProperty<std::int64_t> maxIterations{defaultMaxIterations};
    ObservableProperty<ToolCallHandler> onToolCall{nullptr, NotifyPolicy::onEveryWrite};
    // A copy of each new assistant message, empty and streaming, as it is added.
    ObservableProperty<MessageStartHandler> onMessageStart{nullptr, NotifyPolicy::onEveryWrite};
    // Each piece of streamed text (not the text so far).
    ObservableProperty<StreamingDeltaHandler> onStreamingDelta{nullptr, NotifyPolicy::onEveryWrite};
    // Each error a turn stores in `error`.
    ObservableProperty<ErrorHandler> onError{nullptr, NotifyPolicy::onEveryWrite};
    // Each turn that ends normally: a reply without tool calls, tool calls without a handler, or
    // the iteration limit.
    ObservableProperty<TurnCompleteHandler> onTurnComplete{nullptr, NotifyPolicy::onEveryWrite};
    // What every request sends: the backend's form, tool results as user messages of their own.
    ObservableProperty<std::vector<ChatMessage>> conversationHistory;

    const ZintrelChatClient& client() const { return client_; }
    // Whether a turn's task is running (the turn, or a turn chained after it, has not ended).
    bool hasStreamingTask() const { return streamingTask_.get() != nullptr; }
    // Set by stop(); cleared when the next turn starts or by clear().
    bool isStopRequested() const { return stopRequested_.get(); }

    // ---- Operations, main thread only.

    // Trims the text of white space and line breaks. Empty text without images does nothing. While
    // a turn runs the message is queued and the completion is done at once; otherwise a turn starts
    // with the given model, and the completion is done when it, and every queued turn chained after
    // it, has ended. Failures of the turn are recorded in `error`, never thrown.
    CompletionSignal send(std::string text, std::vector<ImageContent> images, Model turnModel);
    // With no images and the current model.
    CompletionSignal send(std::string text);
    CompletionSignal send(std::string text, Model turnModel);
    CompletionSignal send(std::string text, std::vector<ImageContent> images);

    // Appends a queued message with exactly this text and these images; its id.
    UUID enqueue(std::string text, std::vector<ImageContent> images = {});
    // The first queued message with the id gets the text as given; an unknown id changes nothing and
    // tells nobody.
    void editQueued(const UUID& id, std::string newText);
    // Removes every queued message with the id; observers are told even when none matched.
    void removeQueued(const UUID& id);

    // Asks the running turn to end at its next checkpoint and cancels its task; queued messages stay
    // queued. While idle it only sets the flag, which the next turn clears.
    void stop();
    // Cancels the running turn and, once its task has ended (a tool call in progress finishes
    // first), empties the messages, the history and the queue and clears the error and the flags.
    CompletionSignal clear();
    // Replaces the messages (observers always told), then the history. A running turn ends at its
    // next checkpoint without writing into the new history, and without callbacks.
    void restore(std::vector<ConversationMessage> newMessages, std::vector<ChatMessage> history);
    void clearError();
    // Removes the last message and, independently, the last history entry, if there are any.
    void removeLastMessage();

private:
    struct Turn;
    // What the turn thread waits for after a block.
    enum class Await : std::uint8_t { event, toolResult, nothing };

    CompletionSignal startNewTurn(std::string text, std::vector<ImageContent> images, Model turnModel);
    // The turn thread: waits for events and tool results and runs the blocks between the waits on
    // the main thread.
    static void runAgenticLoop(std::shared_ptr<Conversation> self, std::shared_ptr<Turn> turn);
    template <class Block>
    auto onMain(Block&& block);

    // The blocks of a turn, each run on the main thread between two waits of the turn thread.
    Await startIteration(Turn& turn);
    Await streamOneResponse(Turn& turn, const ChatEvent& event);
    Await responseEnded(Turn& turn);
    Await runNextToolCall(Turn& turn);
    Await toolCallReturned(Turn& turn, std::optional<std::string> result);
    Await handleStreamError(Turn& turn, std::exception_ptr failure);
    Await endTurnTask(Turn& turn);
    // After a block threw (an owner's callback): the turn ends as a cancelled one does.
    void abandonTurn(Turn& turn);

    // A checkpoint: the turn was stopped or cancelled, or its history was replaced.
    bool shouldStop(const Turn& turn) const;
    // The checkpoint before each event: when the turn should stop, ends the reply there and says
    // what the turn waits for next.
    std::optional<Await> checkpointBeforeEvent(Turn& turn);
    // Ends the running turn's wait for the next event, so that it looks at its checkpoint now.
    void wakeTurn();
    bool ownsHistory(const Turn& turn) const;
    template <class Change>
    void updateHistory(const Turn& turn, Change&& change);
    // Changes the turn's assistant message when it is still in the list at its place.
    template <class Change>
    void updateAssistantMessage(const Turn& turn, Change&& change);
    void clearState();

    // Held, not borrowed: the turn thread posts through it after the owner may have let go of it.
    const std::shared_ptr<MainExecutor> main_;
    const ZintrelChatClient client_;
    ObservableProperty<std::shared_ptr<Turn>> streamingTask_;
    ObservableProperty<bool> stopRequested_{false};
    // Counts replacements of the history (restore, clear).
    std::uint64_t historyGeneration_ = 0;
};

}  // namespace zintrel
