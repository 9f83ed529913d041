// The conversation's state and operations, and its agent turn.
//
// A turn is split at its waits. The turn thread (runAgenticLoop) does nothing but wait: for the next
// event of the reply being streamed, or for the result of the tool call being run. After each wait
// it posts one block to the main thread and waits for that block to say what to wait for next.
// Every block is the work between two waits: starting an iteration and its request, handling one
// event, finishing a reply and calling the first tool, recording a tool's result and calling the
// next one (or starting the next iteration), handling a failed reply, and ending the turn task.
// Because only blocks touch the conversation, and each runs whole on the main thread, no other
// main-thread work runs in the middle of one.
#include "ZintrelChat/Conversation.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "ZintrelChat/internal/Trimming.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Concurrency/EndingThreads.hpp"
#include "ZintrelCore/Platform/ThreadName.hpp"

namespace zintrel {

namespace {

std::string chatErrorMessage(const ChatError::Case& value) {
    return std::visit(Overloaded{
                          [](const ChatError::ServerError& e) { return "Server error: " + e.message; },
                          [](const ChatError::ClientError& e) { return "Client error: " + e.message; },
                          [](const ChatError::ToolExecutionFailed& e) { return "Tool execution failed: " + e.message; },
                          [](const ChatError::Unknown& e) { return e.message; },
                      },
                      value);
}

// One tool call of the reply being streamed, as the backend announced it.
struct PendingToolCall {
    std::string id;
    std::string name;
    std::string arguments;  // the pieces received for this id, in order
};

// What one streamed reply yields.
struct StreamResult {
    std::string text;
    std::vector<PendingToolCall> toolCalls;  // in the order their start events came
    // The place of the first call of each id, so that a reply of many calls and pieces is followed
    // in time proportional to its events, not to their product.
    std::unordered_map<std::string, std::size_t> firstCallWithId;

    void startCall(const std::string& id, const std::string& name) {
        firstCallWithId.emplace(id, toolCalls.size());
        toolCalls.push_back({id, name, ""});
    }
    // The place of the first call with `id`, if any.
    std::optional<std::size_t> callWithId(const std::string& id) const {
        const auto found = firstCallWithId.find(id);
        if (found == firstCallWithId.end()) return std::nullopt;
        return found->second;
    }
};

template <class Calls>
auto* firstWithId(Calls& calls, const std::string& id) {
    const auto found = std::find_if(calls.begin(), calls.end(), [&id](const auto& call) { return call.id == id; });
    return found == calls.end() ? nullptr : &*found;
}

// The first shown call with `id`, where `place` is that of the reply's first call with it. The reply's
// message shows a call for each start event, in step with the reply's own list, so the two lists
// agree up to `place` and the shown call there is the first of its id; the search is only a guard.
ConversationToolCall* shownCallWithId(std::vector<ConversationToolCall>& shown, std::optional<std::size_t> place,
                                      const std::string& id) {
    if (!place) return nullptr;
    if (*place < shown.size() && shown[*place].id == id) return &shown[*place];
    return firstWithId(shown, id);
}

// Providers refuse a history in which a tool use of the model is not answered before the next
// message, so every later request of the conversation would fail. A tool use of the last assistant
// message that no later message answers (the turn was stopped during its tool calls, no tool
// handler was installed, a restored history ends so) is answered as cancelled, in block order.
std::vector<ChatMessage> withToolUsesAnswered(std::vector<ChatMessage> history) {
    const auto last = std::find_if(history.rbegin(), history.rend(),
                                   [](const ChatMessage& message) { return message.role == MessageRole::assistant; });
    if (last == history.rend()) return history;
    const auto* blocks = std::get_if<std::vector<MessageContent>>(&last->content);
    if (blocks == nullptr) return history;
    std::vector<std::string> uses;
    for (const MessageContent& block : *blocks) {
        if (const auto* use = std::get_if<ToolUseContent>(&block.value)) uses.push_back(use->id);
    }
    std::multiset<std::string> answered;
    for (auto later = last.base(); later != history.end(); ++later) {
        if (const auto* laterBlocks = std::get_if<std::vector<MessageContent>>(&later->content)) {
            for (const MessageContent& block : *laterBlocks) {
                if (const auto* result = std::get_if<ToolResultContent>(&block.value)) answered.insert(result->toolUseId);
            }
        }
    }
    for (const std::string& id : uses) {
        if (const auto found = answered.find(id); found != answered.end()) {
            answered.erase(found);
            continue;
        }
        history.push_back(ChatMessage::toolResult(id, std::string(Conversation::cancelledToolResult)));
    }
    return history;
}

std::string descriptionOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ZintrelError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace

// ---- ChatError, QueuedMessage

ChatError::ChatError(Case value) : ZintrelError(chatErrorMessage(value)), case_(std::move(value)) {}

QueuedMessage::QueuedMessage(std::string text_, std::vector<ImageContent> images_)
    : id_(UUID::random()), text(std::move(text_)), images(std::move(images_)) {}

// ---- CompletionSignal

struct CompletionSignal::State {
    bool done = false;
    std::vector<std::function<void()>> waiting;
};

CompletionSignal::CompletionSignal() : state_(std::make_shared<State>()) {}

bool CompletionSignal::isDone() const { return state_->done; }

void CompletionSignal::whenDone(std::function<void()> then) const {
    if (state_->done) {
        then();
    } else {
        state_->waiting.push_back(std::move(then));
    }
}

void CompletionSignal::complete() const {
    if (state_->done) return;
    state_->done = true;
    const std::vector<std::function<void()>> waiting = std::move(state_->waiting);
    for (const auto& then : waiting) then();
}

// ---- ToolCallReply

// The meeting point of the owner, who answers from any thread, and the turn thread, which waits.
struct ToolCallReply::State {
    // The result, or nothing when the owner let go of every reply without answering.
    std::optional<std::string> wait() {
        std::unique_lock lock(mutex);
        answered.wait(lock, [this] { return result.has_value() || abandoned; });
        return result;
    }
    void answer(std::string text) {
        {
            const std::lock_guard lock(mutex);
            if (result || abandoned) return;
            result = std::move(text);
        }
        answered.notify_all();
    }
    void abandon() {
        {
            const std::lock_guard lock(mutex);
            abandoned = true;
        }
        answered.notify_all();
    }

    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::string> result;
    bool abandoned = false;
};

struct ToolCallReply::Handle {
    explicit Handle(std::shared_ptr<State> replyState) : state(std::move(replyState)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { state->abandon(); }  // after an answer this changes nothing
    std::shared_ptr<State> state;
};

ToolCallReply::ToolCallReply(std::shared_ptr<State> state) : handle_(std::make_shared<Handle>(std::move(state))) {}

void ToolCallReply::operator()(std::string result) const { handle_->state->answer(std::move(result)); }

// ---- The turn

struct Conversation::Turn {
    explicit Turn(Model turnModel) : model(turnModel) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // The last block joins the thread. Only when the executor dropped that block unrun is the
    // thread still joinable here; it is ending (this may be its own last step), and the process
    // joins it when it exits.
    ~Turn() { joinBeforeExit(std::move(thread)); }

    const Model model;  // for the whole turn and the turn chained after it
    const CancellationToken cancellation;
    std::int64_t iterations = 0;  // replies whose tool calls have all been run
    // The assistant message of the reply being streamed: its place in `messages` and its id, both
    // checked before every write.
    std::size_t assistantIndex = 0;
    UUID assistantId;
    std::optional<ChatEventStream> events;  // of the reply being streamed
    StreamResult response;
    ToolCallHandler toolHandler;  // the handler that runs this reply's tool calls
    std::size_t nextToolCall = 0;
    std::shared_ptr<ToolCallReply::State> toolResult;  // of the call being run
    const CompletionSignal finished;                    // the task has ended, chained turns included
    // The history the turn writes into: restore and clear replace it, and a turn never writes
    // into a history other than the one it began with.
    std::uint64_t historyGeneration = 0;
    std::thread thread;
};

std::shared_ptr<Conversation> Conversation::create(std::shared_ptr<MainExecutor> mainExecutor, ZintrelChatClient client,
                                                   Model model, std::optional<std::vector<SystemContent>> systemBlocks,
                                                   std::optional<std::vector<Tool>> tools, ToolCallHandler onToolCall) {
    return std::make_shared<Conversation>(Passkey{}, std::move(mainExecutor), std::move(client), model,
                                          std::move(systemBlocks), std::move(tools), std::move(onToolCall));
}

std::shared_ptr<Conversation> Conversation::createWithSystemPrompt(std::shared_ptr<MainExecutor> mainExecutor,
                                                                   ZintrelChatClient client, Model model,
                                                                   std::optional<std::string> systemPrompt,
                                                                   std::optional<std::vector<Tool>> tools,
                                                                   ToolCallHandler onToolCall) {
    std::optional<std::vector<SystemContent>> blocks;
    if (systemPrompt) blocks = std::vector<SystemContent>{SystemContent(std::move(*systemPrompt))};
    return create(std::move(mainExecutor), std::move(client), model, std::move(blocks), std::move(tools),
                  std::move(onToolCall));
}

Conversation::Conversation(Passkey, std::shared_ptr<MainExecutor> mainExecutor, ZintrelChatClient client, Model model_,
                           std::optional<std::vector<SystemContent>> systemBlocks_,
                           std::optional<std::vector<Tool>> tools_, ToolCallHandler onToolCall_)
    : model(model_),
      systemBlocks(std::move(systemBlocks_)),
      tools(std::move(tools_)),
      onToolCall(std::move(onToolCall_), NotifyPolicy::onEveryWrite),
      main_(std::move(mainExecutor)),
      client_(std::move(client)) {}

// ---- Sending and the queue

CompletionSignal Conversation::send(std::string text, std::vector<ImageContent> images, Model turnModel) {
    std::string trimmed(detail::trimmed(text, detail::whitespaceAndNewlines));
    if (trimmed.empty() && images.empty()) {
        CompletionSignal nothing;
        nothing.complete();
        return nothing;
    }
    if (isStreaming.untracked()) {
        enqueue(std::move(trimmed), std::move(images));
        CompletionSignal queued;
        queued.complete();
        return queued;
    }
    return startNewTurn(std::move(trimmed), std::move(images), turnModel);
}

CompletionSignal Conversation::send(std::string text) { return send(std::move(text), {}, model.untracked()); }
CompletionSignal Conversation::send(std::string text, Model turnModel) { return send(std::move(text), {}, turnModel); }
CompletionSignal Conversation::send(std::string text, std::vector<ImageContent> images) {
    return send(std::move(text), std::move(images), model.untracked());
}

UUID Conversation::enqueue(std::string text, std::vector<ImageContent> images) {
    QueuedMessage message(std::move(text), std::move(images));
    const UUID id = message.id();
    queuedMessages.modify([&message](std::vector<QueuedMessage>& queue) { queue.push_back(std::move(message)); });
    return id;
}

void Conversation::editQueued(const UUID& id, std::string newText) {
    const auto& queue = queuedMessages.untracked();
    const auto found = std::find_if(queue.begin(), queue.end(), [&id](const QueuedMessage& m) { return m.id() == id; });
    if (found == queue.end()) return;
    const auto index = static_cast<std::size_t>(found - queue.begin());
    queuedMessages.modify([&](std::vector<QueuedMessage>& list) { list[index].text = std::move(newText); });
}

void Conversation::removeQueued(const UUID& id) {
    queuedMessages.modify([&id](std::vector<QueuedMessage>& queue) {
        std::erase_if(queue, [&id](const QueuedMessage& message) { return message.id() == id; });
    });
}

// ---- Control

void Conversation::stop() {
    stopRequested_ = true;
    if (const std::shared_ptr<Turn>& task = streamingTask_.untracked()) task->cancellation.cancel();
    wakeTurn();
}

void Conversation::wakeTurn() {
    // The turn thread reads `events` between blocks and never changes it; blocks, which run on this
    // thread, are the only writers. A turn waiting for a tool call's result is not woken: the call
    // always finishes first.
    if (const std::shared_ptr<Turn>& task = streamingTask_.untracked(); task && task->events) task->events->wake();
}

CompletionSignal Conversation::clear() {
    CompletionSignal cleared;
    const std::shared_ptr<Turn> task = streamingTask_.untracked();
    if (!task) {
        clearState();
        cleared.complete();
        return cleared;
    }
    task->cancellation.cancel();
    wakeTurn();
    // The task ends in a block on this thread; the lists are emptied right after it.
    task->finished.whenDone([self = shared_from_this(), cleared] {
        self->clearState();
        cleared.complete();
    });
    return cleared;
}

void Conversation::clearState() {
    ++historyGeneration_;
    // A vector of display messages has no equality, so `messages` is only ever changed in place.
    messages.modify([](std::vector<ConversationMessage>& list) { list.clear(); });
    conversationHistory.set({});
    queuedMessages.set({});
    error = std::nullopt;
    isStreaming = false;
    stopRequested_ = false;
}

void Conversation::restore(std::vector<ConversationMessage> newMessages, std::vector<ChatMessage> history) {
    ++historyGeneration_;
    messages.modify([&newMessages](std::vector<ConversationMessage>& list) { list = std::move(newMessages); });
    conversationHistory = std::move(history);
    wakeTurn();
}

void Conversation::clearError() { error = std::nullopt; }

void Conversation::removeLastMessage() {
    if (messages.untracked().empty()) return;
    messages.modify([](std::vector<ConversationMessage>& list) { list.pop_back(); });
    if (!conversationHistory.untracked().empty()) {
        conversationHistory.modify([](std::vector<ChatMessage>& list) { list.pop_back(); });
    }
}

// ---- The turn

CompletionSignal Conversation::startNewTurn(std::string text, std::vector<ImageContent> images, Model turnModel) {
    isStreaming = true;
    stopRequested_ = false;
    error = std::nullopt;
    messages.modify([&](std::vector<ConversationMessage>& list) { list.push_back(ConversationMessage::user(text, images)); });
    std::vector<ChatMessage> history = withToolUsesAnswered(conversationHistory.untracked());
    history.push_back(images.empty() ? ChatMessage::user(std::move(text)) : ChatMessage::user(text, images));
    conversationHistory = std::move(history);

    auto turn = std::make_shared<Turn>(turnModel);
    turn->historyGeneration = historyGeneration_;
    streamingTask_ = turn;
    // The thread's first act is a block on this thread, which runs only after this one: the turn is
    // complete by then.
    turn->thread = std::thread(&Conversation::runAgenticLoop, shared_from_this(), turn);
    return turn->finished;
}

template <class Block>
auto Conversation::onMain(Block&& block) {
    using Result = decltype(block());
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    main_->post([promise, &block] {
        try {
            promise->set_value(block());
        } catch (...) {
            // The turn learns of it and ends; the owner's fault still surfaces on the main thread.
            promise->set_exception(std::current_exception());
            throw;
        }
    });
    // A block dropped unrun (the executor is going away) leaves the promise broken: future_error.
    return future.get();
}

void Conversation::runAgenticLoop(std::shared_ptr<Conversation> self, std::shared_ptr<Turn> turn) {
    setCurrentThreadName("Zintrel.ChatTurn");
    Conversation& conversation = *self;
    bool blockFailed = false;
    try {
        Await next = conversation.onMain([&] { return conversation.startIteration(*turn); });
        while (next != Await::nothing) {
            if (next == Await::event) {
                // Woken by a stop, a clear or a restore, the wait ends without an event, so that the
                // checkpoint before the next event is looked at whatever the server sends meanwhile.
                std::variant<std::optional<ChatEvent>, ChatEventStream::WokenUp> received;
                std::exception_ptr failure;
                try {
                    received = turn->events->nextOrWake();
                } catch (...) {
                    failure = std::current_exception();
                }
                next = conversation.onMain([&] {
                    if (failure) return conversation.handleStreamError(*turn, failure);
                    if (std::holds_alternative<ChatEventStream::WokenUp>(received))
                        return conversation.checkpointBeforeEvent(*turn).value_or(Await::event);
                    const std::optional<ChatEvent>& event = std::get<std::optional<ChatEvent>>(received);
                    if (!event) return conversation.responseEnded(*turn);
                    return conversation.streamOneResponse(*turn, *event);
                });
            } else {
                std::optional<std::string> result = turn->toolResult->wait();
                next = conversation.onMain([&] { return conversation.toolCallReturned(*turn, std::move(result)); });
            }
        }
    } catch (const std::future_error&) {
        return;  // the main thread is gone: nothing more can be done there
    } catch (...) {
        blockFailed = true;
    }
    // The last references go on the main thread, after this thread has ended. The executor is held
    // here too: one that drops the block at once lets go of the conversation, perhaps its other
    // holder, inside this call.
    const std::shared_ptr<MainExecutor> main = conversation.main_;
    main->post([self = std::move(self), turn = std::move(turn), blockFailed] {
        if (blockFailed) self->abandonTurn(*turn);
        turn->thread.join();
    });
}

bool Conversation::shouldStop(const Turn& turn) const {
    return turn.cancellation.isCancelled() || stopRequested_.untracked() || !ownsHistory(turn);
}

bool Conversation::ownsHistory(const Turn& turn) const { return turn.historyGeneration == historyGeneration_; }

template <class Change>
void Conversation::updateHistory(const Turn& turn, Change&& change) {
    // A history restored during the turn holds none of its messages: a tool result appended there
    // would answer no tool use, and providers would refuse every later request.
    if (ownsHistory(turn)) conversationHistory.modify(std::forward<Change>(change));
}

template <class Change>
void Conversation::updateAssistantMessage(const Turn& turn, Change&& change) {
    // A restore or clear during the turn may have put another message at the place, or none.
    const auto& list = messages.untracked();
    if (turn.assistantIndex >= list.size() || list[turn.assistantIndex].id() != turn.assistantId) return;
    messages.modify([&](std::vector<ConversationMessage>& messages_) { change(messages_[turn.assistantIndex]); });
}

Conversation::Await Conversation::startIteration(Turn& turn) {
    if (shouldStop(turn)) return endTurnTask(turn);
    const ConversationMessage message = ConversationMessage::assistant("", turn.model, true);
    turn.assistantId = message.id();
    messages.modify([&](std::vector<ConversationMessage>& list) {
        list.push_back(message);
        turn.assistantIndex = list.size() - 1;
    });
    if (const MessageStartHandler handler = onMessageStart.untracked()) handler(message);
    turn.response = {};
    // The request reads the history, the system blocks and the tools as they are now.
    turn.events.emplace(client_.stream(std::string(turn.model.rawValue()), conversationHistory.untracked(),
                                       systemBlocks.untracked(), tools.untracked()));
    return Await::event;
}

std::optional<Conversation::Await> Conversation::checkpointBeforeEvent(Turn& turn) {
    if (!shouldStop(turn)) return std::nullopt;
    // The reply so far counts as the whole reply; dropping its events ends the request.
    updateAssistantMessage(turn, [](ConversationMessage& message) { message.isStreaming = false; });
    return responseEnded(turn);
}

Conversation::Await Conversation::streamOneResponse(Turn& turn, const ChatEvent& event) {
    if (const std::optional<Await> stopped = checkpointBeforeEvent(turn)) return *stopped;
    StreamResult& response = turn.response;
    return std::visit(
        Overloaded{
            [&](const ChatEvent::ContentDelta& delta) {
                response.text += delta.text;
                updateAssistantMessage(turn, [&](ConversationMessage& message) {
                    // Only this reply writes the message while it streams, so the message holds the
                    // text so far: the piece is appended, where copying the whole text again for
                    // each piece would cost the square of the reply's length.
                    if (message.content.size() + delta.text.size() == response.text.size())
                        message.content += delta.text;
                    else
                        message.content = response.text;
                });
                if (const StreamingDeltaHandler handler = onStreamingDelta.untracked()) handler(delta.text);
                return Await::event;
            },
            [&](const ChatEvent::ToolCallStart& start) {
                updateAssistantMessage(turn, [&](ConversationMessage& message) {
                    message.toolCalls.push_back({start.id, start.name, "", std::nullopt, true});
                });
                response.startCall(start.id, start.name);
                return Await::event;
            },
            [&](const ChatEvent::ToolCallDelta& delta) {
                const std::optional<std::size_t> place = response.callWithId(delta.id);
                if (place) response.toolCalls[*place].arguments += delta.arguments;
                updateAssistantMessage(turn, [&](ConversationMessage& message) {
                    if (ConversationToolCall* call = shownCallWithId(message.toolCalls, place, delta.id))
                        call->arguments += delta.arguments;
                });
                return Await::event;
            },
            [&](const ChatEvent::ToolCallEnd& end) {
                updateAssistantMessage(turn, [&](ConversationMessage& message) {
                    if (ConversationToolCall* call = shownCallWithId(message.toolCalls, response.callWithId(end.id), end.id))
                        call->isStreaming = false;
                });
                return Await::event;
            },
            [&](const ChatEvent::Error& failure) {
                return handleStreamError(turn, std::make_exception_ptr(ChatError(ChatError::ServerError{failure.message})));
            },
            [](const auto&) { return Await::event; },  // the reply's start and end change nothing
        },
        event.value);
}

Conversation::Await Conversation::responseEnded(Turn& turn) {
    turn.events.reset();
    updateAssistantMessage(turn, [](ConversationMessage& message) { message.isStreaming = false; });
    if (shouldStop(turn)) return endTurnTask(turn);  // the reply stays in the display only
    const StreamResult& response = turn.response;
    if (response.toolCalls.empty()) {
        if (!response.text.empty()) {
            updateHistory(turn, [&](std::vector<ChatMessage>& history) {
                history.push_back(ChatMessage::assistant(response.text));
            });
        }
        if (const TurnCompleteHandler handler = onTurnComplete.untracked()) handler();
        return endTurnTask(turn);
    }
    std::vector<ToolUseContent> uses;
    for (const PendingToolCall& call : response.toolCalls) uses.emplace_back(call.id, call.name, call.arguments);
    updateHistory(turn, [&](std::vector<ChatMessage>& history) {
        history.push_back(ChatMessage::assistant(
            response.text.empty() ? std::nullopt : std::optional<std::string>(response.text), uses));
    });
    turn.toolHandler = onToolCall.untracked();
    if (!turn.toolHandler) {
        // The calls stay unanswered; the next turn answers them for the model.
        if (const TurnCompleteHandler handler = onTurnComplete.untracked()) handler();
        return endTurnTask(turn);
    }
    turn.nextToolCall = 0;
    return runNextToolCall(turn);
}

Conversation::Await Conversation::runNextToolCall(Turn& turn) {
    if (turn.nextToolCall < turn.response.toolCalls.size()) {
        if (shouldStop(turn)) return endTurnTask(turn);
        const PendingToolCall& call = turn.response.toolCalls[turn.nextToolCall];
        turn.toolResult = std::make_shared<ToolCallReply::State>();
        const ToolCallHandler handler = turn.toolHandler;
        handler(ToolCall{call.id, call.name, call.arguments}, turn.cancellation, ToolCallReply(turn.toolResult));
        return Await::toolResult;
    }
    if (shouldStop(turn)) return endTurnTask(turn);
    turn.iterations += 1;
    const std::int64_t limit = maxIterations.untracked();
    if (turn.iterations < limit) return startIteration(turn);
    messages.modify([limit](std::vector<ConversationMessage>& list) {
        list.push_back(ConversationMessage::system("Agent iteration limit reached (" + std::to_string(limit) +
                                                   " iterations). Stopping automatic tool execution."));
    });
    if (const TurnCompleteHandler handler = onTurnComplete.untracked()) handler();
    return endTurnTask(turn);
}

Conversation::Await Conversation::toolCallReturned(Turn& turn, std::optional<std::string> result) {
    turn.toolResult.reset();
    if (!result) {
        // The owner let go of the call without a result: nothing to record, and the turn cannot go
        // on. It ends as a stopped turn does, and the next turn answers the call as cancelled.
        turn.cancellation.cancel();
        return endTurnTask(turn);
    }
    const PendingToolCall& call = turn.response.toolCalls[turn.nextToolCall];
    updateAssistantMessage(turn, [&](ConversationMessage& message) {
        if (ConversationToolCall* shown = shownCallWithId(message.toolCalls, turn.response.callWithId(call.id), call.id))
            shown->result = *result;
    });
    updateHistory(turn, [&](std::vector<ChatMessage>& history) {
        history.push_back(ChatMessage::toolResult(call.id, std::move(*result)));
    });
    turn.nextToolCall += 1;
    return runNextToolCall(turn);
}

Conversation::Await Conversation::handleStreamError(Turn& turn, std::exception_ptr failure) {
    turn.events.reset();
    updateAssistantMessage(turn, [](ConversationMessage& message) { message.isStreaming = false; });
    // The message shows the failure's own description; a client failure is recorded as a client
    // error. A cancelled request (its session ended, as when the application quits) records nothing.
    std::optional<ChatError> recorded;
    const std::string description = descriptionOf(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const ChatError& chatError) {
        recorded = chatError;
    } catch (const ChatClientError& clientError) {
        recorded = ChatError(ChatError::ClientError{description});
    } catch (const CancellationError&) {
        turn.cancellation.cancel();
        return endTurnTask(turn);
    } catch (...) {
        recorded = ChatError(ChatError::Unknown{description});
    }
    updateAssistantMessage(turn, [&](ConversationMessage& message) { message.content = "Error: " + description; });
    error = recorded;
    if (const ErrorHandler handler = onError.untracked()) handler(*recorded);
    return endTurnTask(turn);
}

Conversation::Await Conversation::endTurnTask(Turn& turn) {
    turn.events.reset();
    turn.toolResult.reset();
    const bool chains = !stopRequested_.untracked() && !turn.cancellation.isCancelled() &&
                        !queuedMessages.untracked().empty();
    if (!chains) {
        isStreaming = false;
        streamingTask_ = nullptr;
        turn.finished.complete();
        return Await::nothing;
    }
    QueuedMessage next = queuedMessages.untracked().front();
    queuedMessages.modify([](std::vector<QueuedMessage>& queue) { queue.erase(queue.begin()); });
    isStreaming = false;
    streamingTask_ = nullptr;
    // This task ends when the chained turn's has; a send that started it waits for both.
    startNewTurn(std::move(next.text), std::move(next.images), turn.model).whenDone([finished = turn.finished] {
        finished.complete();
    });
    return Await::nothing;
}

void Conversation::abandonTurn(Turn& turn) {
    turn.cancellation.cancel();
    if (streamingTask_.untracked().get() == &turn) endTurnTask(turn);
    turn.finished.complete();
}

}  // namespace zintrel
