// The link to the backend's chat endpoint: a history goes out as one streamed POST to "api/chat"
// and its reply comes back as chat events, read on a worker thread and handed over through a
// channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZintrelChat/ChatEvent.hpp"
#include "ZintrelChat/HTTP.hpp"
#include "ZintrelChat/Messages.hpp"
#include "ZintrelChat/TokenProvider.hpp"
#include "ZintrelChat/Tool.hpp"
#include "ZintrelChat/URL.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Concurrency/Channel.hpp"

namespace zintrel {

// The backend's notice that this client is too old to be served.
struct ClientUpdateInfo {
    std::string minVersion;
    std::string currentVersion;
    std::string message;
    std::optional<std::string> updateUrl;
    friend bool operator==(const ClientUpdateInfo&, const ClientUpdateInfo&) = default;
};

class ChatClientError : public ZintrelError {
public:
    // "HTTP error <status>: <body>"; the body is cut to its first 2001 characters.
    struct HTTPError {
        int statusCode;
        std::string body;
        friend bool operator==(const HTTPError&, const HTTPError&) = default;
    };
    // "Server error: <message>"
    struct ServerError {
        std::string message;
        friend bool operator==(const ServerError&, const ServerError&) = default;
    };
    // "Quota exceeded: <tokens>/<limit> tokens, <requests>/<limit> requests"; the backend's own
    // case, which this client never makes.
    struct QuotaExceeded {
        std::int64_t tokenCount;
        std::int64_t tokenLimit;
        std::int64_t requestCount;
        std::int64_t requestLimit;
        friend bool operator==(const QuotaExceeded&, const QuotaExceeded&) = default;
    };
    // The notice's message alone.
    struct ClientUpdateRequired {
        ClientUpdateInfo info;
        friend bool operator==(const ClientUpdateRequired&, const ClientUpdateRequired&) = default;
    };
    // "Invalid response from server"
    struct InvalidResponse {
        friend bool operator==(const InvalidResponse&, const InvalidResponse&) = default;
    };
    // "Reply too large: more than <limit in MiB> MiB": the reply's body ran past the client's limit.
    struct ReplyTooLarge {
        std::size_t limitBytes;
        friend bool operator==(const ReplyTooLarge&, const ReplyTooLarge&) = default;
    };
    using Case = std::variant<HTTPError, ServerError, QuotaExceeded, ClientUpdateRequired, InvalidResponse, ReplyTooLarge>;

    explicit ChatClientError(Case value);
    const Case& value() const { return case_; }
    // The text the conversation shows.
    const std::string& errorDescription() const { return description(); }
    // The notice of `ClientUpdateRequired`; nothing for every other case.
    std::optional<ClientUpdateInfo> updateInfo() const;

private:
    Case case_;
};

// A whole reply folded into one value.
struct ChatCompletion {
    std::string id;
    std::string model;
    std::optional<std::string> text;
    std::optional<std::vector<ToolCall>> toolCalls;
    Usage usage;
    friend bool operator==(const ChatCompletion&, const ChatCompletion&) = default;
};

// The consumer's end of one reply's events. Dropping it ends the request at once: nobody reads the
// rest, so the transfer is cancelled and its connection closed.
class ChatEventStream {
public:
    // What the channel carries: an event, or nothing for a wake-up asked for with `wake`.
    using Item = std::optional<ChatEvent>;
    // What `nextOrWake` gives when `wake` was called.
    struct WokenUp {
        friend bool operator==(const WokenUp&, const WokenUp&) = default;
    };

    ChatEventStream(std::shared_ptr<Channel<Item>> channel, HTTPCancellation transfer)
        : channel_(std::move(channel)), transfer_(std::move(transfer)) {}
    ChatEventStream(ChatEventStream&&) noexcept = default;
    ChatEventStream& operator=(ChatEventStream&& other) noexcept {
        if (this != &other) {
            leave();
            channel_ = std::move(other.channel_);
            transfer_ = std::move(other.transfer_);
        }
        return *this;
    }
    ~ChatEventStream() { leave(); }

    // The next event, waiting for it; nothing once the reply has ended. Throws the request's error
    // after the events that came before it. Wake-ups are passed over.
    std::optional<ChatEvent> next();
    // The same, except that it also returns WokenUp once `wake` has been called since the last
    // wake-up was returned (events received before the call come first).
    std::variant<std::optional<ChatEvent>, WokenUp> nextOrWake();
    // From any thread: makes the wait of `nextOrWake` under way, or the next one, return, so that
    // the reader can look at something other than the reply (a stop, say).
    void wake();
    // Waits at most `timeout` until `next` would not block; a pending wake-up counts.
    template <class Rep, class Period>
    bool waitFor(std::chrono::duration<Rep, Period> timeout) {
        return channel_->waitFor(timeout);
    }

private:
    void leave() {
        if (!channel_) return;
        channel_->leave();
        transfer_.cancel();
    }
    std::shared_ptr<Channel<Item>> channel_;
    HTTPCancellation transfer_;
};

class ZintrelChatClient {
public:
    // The most a successful reply's body may hold. A long answer streamed a token at a time comes to
    // a few MB with its event framing; a body past this is cut there with ReplyTooLarge, so a reply
    // that never ends, or ends far too late, costs bounded memory and time.
    static constexpr std::size_t maximumReplyBytes = std::size_t{16} * 1024 * 1024;

    // Stores the values; checks nothing and sends nothing. When the session goes it cancels the
    // requests still open and joins their threads, which end at once.
    ZintrelChatClient(URL baseURL, std::string clientVersion, std::shared_ptr<TokenProvider> tokenProvider,
                      std::shared_ptr<HTTPSession> session);

    const URL& baseURL() const { return baseURL_; }
    const std::string& clientVersion() const { return clientVersion_; }

    // Starts one request on a worker thread of the session and returns its events at once; the
    // request ends when the events are dropped, or with CancellationError when the session ends. No
    // system blocks (or none given) send no "system"; one block without cache control is sent as
    // its text; otherwise the blocks are sent. No tools send no "tools"; an empty list sends [].
    ChatEventStream stream(std::string model, std::vector<ChatMessage> messages,
                           std::optional<std::vector<SystemContent>> systemBlocks = std::nullopt,
                           std::optional<std::vector<Tool>> tools = std::nullopt) const;

    // Reads a whole reply on the calling thread. An error event becomes ChatClientError.serverError.
    ChatCompletion complete(std::string model, std::vector<ChatMessage> messages,
                            std::optional<std::vector<SystemContent>> systemBlocks = std::nullopt,
                            std::optional<std::vector<Tool>> tools = std::nullopt) const;

private:
    URL baseURL_;
    std::string clientVersion_;
    std::shared_ptr<TokenProvider> tokenProvider_;
    std::shared_ptr<HTTPSession> session_;
};

// The error a reply of another status than 200 becomes, from its body as it arrived in pieces: the
// body is read as UTF-8 (bytes that are not, as U+FFFD) up to its 2001st character; a 426 whose
// text is the client-update notice becomes ClientUpdateRequired, anything else HTTPError.
ChatClientError errorForReply(int statusCode, const std::vector<std::string_view>& bodyPieces);

// The operating system's version for the client headers from a kernel release text: its first
// three numbers joined by dots, missing ones as 0 ("6.1.0-18-amd64" is "6.1.0", "14.5" is "14.5.0").
std::string clientOSVersion(std::string_view release);

}  // namespace zintrel
