// A local stand-in for the backend in tests: an HTTP/1.1 server on 127.0.0.1 (a port of the
// system's choosing) on plain POSIX sockets, so it can misbehave byte by byte. It records every
// request and answers each with a scripted reply: a status, headers and timed chunks, then a close,
// a reset or silence. Every wait it makes is bounded; it touches no other network.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ZintrelChat/ChatEvent.hpp"
#include "ZintrelChat/Messages.hpp"

namespace zintrel::standin {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target;  // the path with its query, as sent
    Headers headers;     // in the order sent
    std::string body;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// A signal that holds a reply at one point until the test releases it.
class Gate {
public:
    void release();
    // False when not released within `timeout`.
    bool waitFor(std::chrono::milliseconds timeout);
    bool isReleased();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

struct ReplyChunk {
    std::string bytes;
    std::chrono::milliseconds delay{0};  // waited before these bytes are sent
    std::shared_ptr<Gate> gate;          // when set, waited for (at most a minute) before the delay
};

enum class ReplyEnding : std::uint8_t {
    close,  // an orderly close after the last chunk, which ends a body without a length
    reset,  // a TCP reset after the last chunk
};

struct ScriptedReply {
    // 0 sends the chunks with no status line and headers at all: not an HTTP reply.
    int status = 200;
    Headers headers;  // sent after the status line, before "Connection: close"
    std::vector<ReplyChunk> chunks;
    // When set, sent again and again after the chunks, until the client leaves, the server stops or
    // a minute has passed: a reply that never ends by itself.
    std::optional<ReplyChunk> repeated;
    ReplyEnding ending = ReplyEnding::close;

    // A 200 event stream of the given text, sent in one piece.
    static ScriptedReply eventStream(std::string body);
    // A reply with this status and body in one piece.
    static ScriptedReply withBody(int status, std::string body);
    // A 200 event stream of `body` followed by nothing but the comment ": keep-alive" every
    // `interval`, for ever (as `repeated` ends).
    static ScriptedReply keepAliveOnly(std::string body, std::chrono::milliseconds interval = std::chrono::milliseconds(500));
    // A 200 event stream whose events (each its own line) are spread evenly over `duration`.
    static ScriptedReply drip(const std::vector<ChatEvent>& events, std::chrono::milliseconds duration);
    // A 200 event stream of `body` followed by the event, again and again every `interval`.
    static ScriptedReply endless(std::string body, const ChatEvent& repeatedEvent,
                                 std::chrono::milliseconds interval = std::chrono::milliseconds(100));
};

// "data: <JSON>\n\n" for one event.
std::string eventLine(const ChatEvent& event);
// A whole reply using every kind of event but the error: a start, two pieces of text (one outside
// ASCII), a tool call in two pieces of arguments ({"w":2}), and the end with 120 and 45 tokens.
const std::vector<ChatEvent>& sampleReplyEvents();

class StandInBackend {
public:
    using Responder = std::function<ScriptedReply(const RecordedRequest&)>;

    StandInBackend();
    // Stops listening, cuts short every delay and gate, and joins every thread.
    ~StandInBackend();
    StandInBackend(const StandInBackend&) = delete;
    StandInBackend& operator=(const StandInBackend&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;

    // Replies for the next requests, in order; once they are used up the responder answers, and
    // without one every request gets 404.
    void enqueue(ScriptedReply reply);
    void setResponder(Responder responder);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits at most `timeout` for `count` requests to have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout);
    // Connections whose reply has been sent in full (or cut off by the client).
    std::size_t finishedReplyCount() const;
    bool waitForFinishedReplies(std::size_t count, std::chrono::milliseconds timeout);
    // Replies the client cut off by closing its connection before their end; a close is seen
    // while the server waits between two chunks, or when a send fails.
    std::size_t abandonedReplyCount() const;
    bool waitForAbandonedReplies(std::size_t count, std::chrono::milliseconds timeout);

private:
    // A counter guarded by the lock: its value, and a wait until it reaches `count`.
    std::size_t counted(const std::size_t& counter) const;
    bool waitForCount(const std::size_t& counter, std::size_t count, std::chrono::milliseconds timeout);
    void acceptLoop();
    void serve(int connection);
    std::optional<RecordedRequest> readRequest(int connection);
    // False when the client left before the reply's end.
    bool sendReply(int connection, const ScriptedReply& reply);
    bool sendChunk(int connection, const ReplyChunk& chunk, bool& clientLeft);
    bool sendAll(int connection, std::string_view bytes);
    // Sleeps for `delay` unless the server stops or the client closes its connection first; false
    // then, with `clientLeft` telling which.
    bool pause(int connection, std::chrono::milliseconds delay, bool& clientLeft);

    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::deque<ScriptedReply> queued_;
    Responder responder_;
    std::vector<RecordedRequest> requests_;
    std::size_t finishedReplies_ = 0;
    std::size_t abandonedReplies_ = 0;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A stand-in language model behind the backend for conversation tests; it answers from the last
// message of each request's history. Like the providers, it refuses (400) a history in which a tool
// use of the model is not answered by tool results before the next message, or a tool result
// answers no open tool use.
class ScriptedModel {
public:
    enum class Mode : std::uint8_t {
        toolCallThenText,  // a tool call after a user text, a final text after a tool result
        alwaysToolCall,    // a tool call whatever the history
        heldText,          // a text stream that stops halfway until `release`
    };

    explicit ScriptedModel(Mode mode, std::string toolName = "create_box", std::string toolArguments = R"({"size":1})");

    // Set before `attach`. How many tool calls a reply that calls tools makes (ids "call_<n>",
    // "call_<n>_2", ...), and a pause before each event after the first, so that a reply streams
    // over time.
    void setToolCallsPerReply(int count) { toolCallsPerReply_ = count; }
    void setEventDelay(std::chrono::milliseconds delay) { eventDelay_ = delay; }

    // Answers requests on the backend from now on.
    void attach(StandInBackend& backend);
    // Lets every held text stream, now and later, run to its end.
    void release() { gate_->release(); }
    // The reply for a request, as `attach` plays it.
    ScriptedReply reply(const RecordedRequest& request);

    // The texts the two kinds of reply carry.
    static constexpr std::string_view toolCallText = "Let me do that.";
    static constexpr std::string_view finalText = "All done.";
    static constexpr std::string_view heldFirstText = "Thinking";
    static constexpr std::string_view heldSecondText = " it over.";

    // Requests refused for their history.
    int refusedCount();
    // Why a history would be refused: the first tool-use id left unanswered, or the tool result's
    // id that answers nothing; nothing for a history a provider accepts.
    static std::optional<std::string> historyFault(const std::vector<ChatMessage>& messages);

private:
    Mode mode_;
    std::string toolName_;
    std::string toolArguments_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    int toolCallsPerReply_ = 1;
    std::chrono::milliseconds eventDelay_{0};
    std::mutex mutex_;
    int replies_ = 0;
    int refused_ = 0;
};

// A stand-in model that plays a fixed script, one step per request, for tests of the agent road:
// each step answers with some text and tool calls (ids "toolu_<request>_<n>", their arguments sent
// in two pieces), or with an HTTP error reply. Requests past the end of the script get a short
// final text. Like ScriptedModel it refuses (400) a history that leaves a tool use unanswered.
class ScriptedTurns {
public:
    struct ToolUse {
        std::string name;
        std::string arguments;
    };
    struct Step {
        std::string text;
        std::vector<ToolUse> toolUses;
        // When set, the reply waits here (at most a minute) before its last event.
        std::shared_ptr<Gate> gate;
        // When set, the reply is this status and body instead of an event stream.
        std::optional<ScriptedReply> failure;

        static Step say(std::string text) { return {std::move(text), {}, nullptr, std::nullopt}; }
        static Step call(std::string name, std::string arguments) {
            return {"", {{std::move(name), std::move(arguments)}}, nullptr, std::nullopt};
        }
        static Step fail(ScriptedReply reply) { return {"", {}, nullptr, std::move(reply)}; }
    };
    static constexpr std::string_view afterScriptText = "Nothing more to do.";

    explicit ScriptedTurns(std::vector<Step> steps) : steps_(std::move(steps)) {}

    void attach(StandInBackend& backend);
    ScriptedReply reply(const RecordedRequest& request);
    int refusedCount();
    // Steps played so far.
    std::size_t played();

private:
    std::vector<Step> steps_;
    std::mutex mutex_;
    std::size_t next_ = 0;
    int refused_ = 0;
};

}  // namespace zintrel::standin
