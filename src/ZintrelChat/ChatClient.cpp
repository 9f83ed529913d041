#include "ZintrelChat/ChatClient.hpp"

#include <sys/utsname.h>

#include "ZintrelChat/SSE.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel {

namespace {

std::string chatClientErrorMessage(const ChatClientError::Case& value) {
    return std::visit(
        Overloaded{
            [](const ChatClientError::HTTPError& e) {
                return "HTTP error " + std::to_string(e.statusCode) + ": " + e.body;
            },
            [](const ChatClientError::ServerError& e) { return "Server error: " + e.message; },
            [](const ChatClientError::QuotaExceeded& e) {
                return "Quota exceeded: " + std::to_string(e.tokenCount) + "/" + std::to_string(e.tokenLimit) +
                       " tokens, " + std::to_string(e.requestCount) + "/" + std::to_string(e.requestLimit) +
                       " requests";
            },
            [](const ChatClientError::ClientUpdateRequired& e) { return e.info.message; },
            [](const ChatClientError::InvalidResponse&) { return std::string("Invalid response from server"); },
            [](const ChatClientError::ReplyTooLarge& e) {
                return "Reply too large: more than " + std::to_string(e.limitBytes / (1024 * 1024)) + " MiB";
            },
        },
        value);
}

// The "system" member: the one block's text, or the blocks themselves.
using SystemParameter = std::variant<std::string, std::vector<SystemContent>>;

struct ChatRequest {
    std::string model;
    std::optional<SystemParameter> system;
    std::vector<ChatMessage> messages;
    std::optional<std::vector<Tool>> tools;
    bool stream = true;
};

// The body of a 426 reply; "error" is required, then unused.
struct ClientUpdateRequiredResponse {
    ClientUpdateInfo info;
};

// An error body is read up to its 2001st character and no further.
constexpr std::size_t errorBodyCharacterLimit = 2001;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t sequenceLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0) return 4;
    if (byte >= 0xE0) return 3;
    if (byte >= 0xC0) return 2;
    return 1;
}

// Cuts valid UTF-8 after its first `count` characters.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuationByte(text[i])) continue;
        if (characters == count) return text.substr(0, i);
        ++characters;
    }
    return text;
}

// Decodes an error body as it arrives, bytes that are not UTF-8 as U+FFFD, until it holds more than
// 2000 characters.
class ErrorBodyReader {
public:
    // False once the limit is reached.
    bool add(std::string_view bytes) {
        pending_ += bytes;
        // A character cut at the end of this piece waits for the rest.
        std::size_t complete = pending_.size();
        for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
            const char c = pending_[pending_.size() - back];
            if (isContinuationByte(c)) continue;
            if (sequenceLength(c) > back) complete = pending_.size() - back;
            break;
        }
        append(std::string_view(pending_).substr(0, complete));
        pending_.erase(0, complete);
        return characters_ < errorBodyCharacterLimit;
    }
    std::string finish() {
        append(pending_);
        pending_.clear();
        return std::string(firstCharacters(text_, errorBodyCharacterLimit));
    }

private:
    void append(std::string_view bytes) {
        if (bytes.empty() || characters_ >= errorBodyCharacterLimit) return;
        const std::string decoded = replacingInvalidUTF8(bytes);
        for (const char c : decoded)
            if (!isContinuationByte(c)) ++characters_;
        text_ += decoded;
    }

    std::string pending_;
    std::string text_;
    std::size_t characters_ = 0;
};

// The error of a reply of another status than 200, from the text read of its body.
ChatClientError errorForReplyText(int statusCode, std::string text);

// Reads one reply: a 200 body as events into the channel until a reply-ending event, any other
// status as error text.
class ReplyReader final : public HTTPResponseReceiver {
public:
    explicit ReplyReader(Channel<ChatEventStream::Item>& channel) : channel_(channel) {}

    void onStatus(int statusCode) override { status_ = statusCode; }

    bool onBody(std::string_view bytes) override {
        if (status_ != 200) return errorBody_.add(bytes);
        // What lies past the limit is not even parsed: the events before it are handed over, then
        // reading stops.
        const std::size_t room = ZintrelChatClient::maximumReplyBytes - bodyBytes_;
        tooLarge_ = bytes.size() > room;
        if (tooLarge_) bytes = bytes.substr(0, room);
        bodyBytes_ += bytes.size();
        events_.feed(bytes);
        return handOver() && !tooLarge_;
    }

    // After the transfer: ends the channel normally or throws the reply's error.
    void finish() {
        if (status_ == 0) throw ChatClientError(ChatClientError::InvalidResponse{});
        if (status_ == 200) {
            if (!ended_ && tooLarge_) throw ChatClientError(ChatClientError::ReplyTooLarge{ZintrelChatClient::maximumReplyBytes});
            if (!ended_) {
                events_.finish();
                handOver();
            }
            // A body that ended without a reply-ending event is no complete answer: a captive
            // portal's page or a JSON error sent with 200 carries no event at all, and a stream cut
            // short lacks its end. Taking either for an answer would show it as a finished reply.
            if (!ended_) throw ChatClientError(ChatClientError::InvalidResponse{});
            channel_.close();
            return;
        }
        throw errorForReplyText(status_, errorBody_.finish());
    }

private:
    // Hands every event received so far to the channel; false once the reply has ended. Parsing
    // errors (a malformed last line, a line over the limit) are thrown.
    bool handOver() {
        while (std::optional<ChatEvent> event = events_.next()) {
            const bool last = event->endsReply();
            // A consumer that has gone has cancelled the transfer too; what is still read is dropped.
            channel_.send(std::move(*event));
            if (last) {
                ended_ = true;
                return false;
            }
        }
        return true;
    }

    Channel<ChatEventStream::Item>& channel_;
    int status_ = 0;
    SSEEventStream events_;
    ErrorBodyReader errorBody_;
    std::size_t bodyBytes_ = 0;
    bool tooLarge_ = false;
    bool ended_ = false;
};

std::string currentOSVersion() {
    utsname names{};
    if (uname(&names) != 0) return clientOSVersion("");
    return clientOSVersion(names.release);
}

void performStream(const URL& baseURL, const std::string& clientVersion, TokenProvider& tokenProvider,
                   const HTTPSession& session, ChatRequest request, Channel<ChatEventStream::Item>& channel,
                   const HTTPCancellation& cancellation) {
    // A consumer gone before the request started: not even a token is asked for.
    if (cancellation.isCancelled()) throw CancellationError();
    HTTPRequest http;
    http.method = "POST";
    http.url = baseURL.appendingPath("api/chat");
    http.headers = {
        {"Content-Type", "application/json"},
        {"Accept", "text/event-stream"},
        {"X-Client-Version", clientVersion},
        {"X-Client-Platform", "linux"},
        {"X-Client-OS-Version", currentOSVersion()},
    };
    const std::string token = tokenProvider.getTokenFor(cancellation);
    // Written into the header block as it is: a line break in it would add headers of its own.
    if (!isBearerTokenText(token)) throw TokenError(TokenError::InvalidToken{});
    http.headers.emplace_back("Authorization", "Bearer " + token);
    http.body = JSONEncoder().encode(request);

    ReplyReader reader(channel);
    try {
        session.perform(http, reader, cancellation);
    } catch (const HTTPTransportError& error) {
        if (error.kind() != HTTPTransportError::Kind::notHTTP) throw;
        throw ChatClientError(ChatClientError::InvalidResponse{});
    }
    reader.finish();
}

ChatRequest makeRequest(std::string model, std::vector<ChatMessage> messages,
                        std::optional<std::vector<SystemContent>> systemBlocks, std::optional<std::vector<Tool>> tools) {
    ChatRequest request;
    request.model = std::move(model);
    if (systemBlocks && systemBlocks->size() == 1 && !systemBlocks->front().cacheControl)
        request.system = std::move(systemBlocks->front().text);
    else if (systemBlocks && !systemBlocks->empty())
        request.system = std::move(*systemBlocks);
    request.messages = std::move(messages);
    request.tools = std::move(tools);
    return request;
}

}  // namespace

template <>
struct Codec<ChatRequest> {
    static void encode(Encoder& encoder, const ChatRequest& request) {
        KeyedEncoder record = encoder.keyed();
        record.encode("model", request.model);
        if (request.system) {
            std::visit([&record](const auto& system) { record.encode("system", system); }, *request.system);
        }
        record.encode("messages", request.messages);
        record.encodeIfPresent("tools", request.tools);
        record.encode("stream", request.stream);
    }
};

template <>
struct Codec<ClientUpdateRequiredResponse> {
    static ClientUpdateRequiredResponse decode(const Decoder& decoder) {
        const KeyedDecoder record = decoder.keyed();
        record.decode<std::string>("error");
        ClientUpdateRequiredResponse response;
        response.info.minVersion = record.decode<std::string>("minVersion");
        response.info.currentVersion = record.decode<std::string>("currentVersion");
        response.info.message = record.decode<std::string>("message");
        response.info.updateUrl = record.decodeIfPresent<std::string>("updateUrl");
        return response;
    }
};

namespace {
ChatClientError errorForReplyText(int statusCode, std::string text) {
    if (statusCode == 426) {
        std::optional<ClientUpdateRequiredResponse> notice;
        try {
            notice = JSONDecoder().decode<ClientUpdateRequiredResponse>(text);
        } catch (const DecodingError&) {
            // Not the notice: an HTTP error like any other.
        }
        if (notice) return ChatClientError(ChatClientError::ClientUpdateRequired{std::move(notice->info)});
    }
    return ChatClientError(ChatClientError::HTTPError{statusCode, std::move(text)});
}
}  // namespace

ChatClientError errorForReply(int statusCode, const std::vector<std::string_view>& bodyPieces) {
    ErrorBodyReader reader;
    for (const std::string_view piece : bodyPieces)
        if (!reader.add(piece)) break;
    return errorForReplyText(statusCode, reader.finish());
}

ChatClientError::ChatClientError(Case value)
    : ZintrelError(chatClientErrorMessage(value)), case_(std::move(value)) {}

std::optional<ClientUpdateInfo> ChatClientError::updateInfo() const {
    if (const auto* update = std::get_if<ClientUpdateRequired>(&case_)) return update->info;
    return std::nullopt;
}

ZintrelChatClient::ZintrelChatClient(URL baseURL, std::string clientVersion, std::shared_ptr<TokenProvider> tokenProvider,
                                     std::shared_ptr<HTTPSession> session)
    : baseURL_(std::move(baseURL)),
      clientVersion_(std::move(clientVersion)),
      tokenProvider_(std::move(tokenProvider)),
      session_(std::move(session)) {}

ChatEventStream ZintrelChatClient::stream(std::string model, std::vector<ChatMessage> messages,
                                          std::optional<std::vector<SystemContent>> systemBlocks,
                                          std::optional<std::vector<Tool>> tools) const {
    auto channel = std::make_shared<Channel<ChatEventStream::Item>>();
    const HTTPCancellation cancellation;
    // The worker holds the session by address only: the session joins it before it goes, and a
    // last reference held by the worker would make the session join its own thread.
    HTTPSession* session = session_.get();
    session_->runInBackground([baseURL = baseURL_, clientVersion = clientVersion_, tokenProvider = tokenProvider_,
                               session, channel, cancellation,
                               request = makeRequest(std::move(model), std::move(messages), std::move(systemBlocks),
                                                     std::move(tools))]() mutable {
        // The error is handed over only after its handler has ended, so that from then on only the
        // consumer holds it (and releases it when it leaves), never this thread too.
        std::exception_ptr failure;
        try {
            performStream(baseURL, clientVersion, *tokenProvider, *session, std::move(request), *channel, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) channel->fail(std::move(failure));
    }, cancellation);
    return ChatEventStream(std::move(channel), cancellation);
}

std::optional<ChatEvent> ChatEventStream::next() {
    while (true) {
        std::optional<Item> item = channel_->receive();
        if (!item) return std::nullopt;
        if (*item) return std::move(*item);
    }
}

std::variant<std::optional<ChatEvent>, ChatEventStream::WokenUp> ChatEventStream::nextOrWake() {
    std::optional<Item> item = channel_->receive();
    if (!item) return std::optional<ChatEvent>();
    if (!*item) return WokenUp{};
    return std::move(*item);
}

void ChatEventStream::wake() { channel_->send(std::nullopt); }

ChatCompletion ZintrelChatClient::complete(std::string model, std::vector<ChatMessage> messages,
                                           std::optional<std::vector<SystemContent>> systemBlocks,
                                           std::optional<std::vector<Tool>> tools) const {
    ChatEventStream events = stream(model, std::move(messages), std::move(systemBlocks), std::move(tools));
    std::optional<std::string> messageId, messageModel;
    std::string text;
    std::vector<ToolCall> finished;
    std::optional<ToolCall> current;
    std::optional<Usage> usage;
    while (std::optional<ChatEvent> event = events.next()) {
        std::visit(Overloaded{
                       [&](ChatEvent::MessageStart& e) {
                           messageId = std::move(e.id);
                           messageModel = std::move(e.model);
                       },
                       [&](ChatEvent::ContentDelta& e) { text += e.text; },
                       [&](ChatEvent::ToolCallStart& e) { current = ToolCall{std::move(e.id), std::move(e.name), ""}; },
                       [&](ChatEvent::ToolCallDelta& e) {
                           if (current && current->id == e.id) current->arguments += e.arguments;
                       },
                       [&](ChatEvent::ToolCallEnd& e) {
                           if (!current || current->id != e.id) return;
                           finished.push_back(std::move(*current));
                           current.reset();
                       },
                       [&](ChatEvent::MessageEnd& e) { usage = e.usage; },
                       [&](ChatEvent::Error& e) {
                           throw ChatClientError(ChatClientError::ServerError{std::move(e.message)});
                       },
                   },
                   event->value);
    }
    ChatCompletion completion;
    completion.id = messageId.value_or("");
    completion.model = messageModel.value_or(model);
    if (!text.empty()) completion.text = std::move(text);
    if (!finished.empty()) completion.toolCalls = std::move(finished);
    completion.usage = usage.value_or(Usage{0, 0});
    return completion;
}

std::string clientOSVersion(std::string_view release) {
    std::string version;
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        std::string number;
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') number += release[at++];
        if (number.empty()) number = "0";
        if (part > 0) version += '.';
        version += number;
        // Only a dot followed by a digit continues the version.
        if (at + 1 < release.size() && release[at] == '.' && release[at + 1] >= '0' && release[at + 1] <= '9')
            ++at;
        else
            at = release.size();
    }
    return version;
}

}  // namespace zintrel
