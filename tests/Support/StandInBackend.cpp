/*
 * Runs a small HTTP server on the loopback that records requests and plays scripted replies, and
 * builds such replies for chat event streams. An acceptor thread starts one thread per connection,
 * which reads a single request, takes the front queued reply or else asks the responder, sends the
 * answer and closes. One mutex guards the recorded requests, the queue, the responder and the
 * counters, and a condition variable wakes the tests waiting on them. Shutdown sets a flag and
 * writes to a pipe that the polls watch beside their socket. The scripted models plug in as
 * responders and check the tool calls in the history before they answer.
 */
#include "Support/StandInBackend.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ZintrelChat/Messages.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel::standin {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the server waits for a request to arrive whole, and for a gate.
constexpr auto requestDeadline = 10s;
constexpr auto gateLimit = 60s;
// How long a reply that repeats its last chunk goes on when nobody stops it.
constexpr auto repetitionLimit = 60s;
// Bounds both the declared body length and the bytes buffered while a request is still incomplete.
constexpr std::size_t requestLimit = 64 * 1024 * 1024;

std::string lowercase(std::string_view text) {
    std::string out(text);
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 426:
            return "Upgrade Required";
        case 500:
            return "Internal Server Error";
        // Any other status, 400 among them, goes out with this filler; HTTP clients act on the
        // number, not on the phrase.
        default:
            return "Status";
    }
}

void closeQuietly(int fd) {
    // A negative descriptor is one that was never opened, as when socket() fails in the
    // constructor.
    if (fd >= 0) ::close(fd);
}

// What a request's body says of the history, for the scripted model.
struct ModelRequest {
    std::string model;
    std::vector<ChatMessage> messages;
};

}  // namespace

}  // namespace zintrel::standin

namespace zintrel {
// A template is specialised in the namespace it belongs to, so zintrel::standin is closed above
// and opened again below. Only the model name and the messages are read from the request body.
template <>
struct Codec<standin::ModelRequest> {
    static standin::ModelRequest decode(const Decoder& decoder) {
        const KeyedDecoder record = decoder.keyed();
        return {record.decode<std::string>("model"), record.decode<std::vector<ChatMessage>>("messages")};
    }
};
}  // namespace zintrel

namespace zintrel::standin {

// Compares names without regard to case, as HTTP requires, and returns a copy of the first match
// when a header is repeated.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lowercase(name);
    for (const auto& [key, value] : headers)
        if (lowercase(key) == wanted) return value;
    return std::nullopt;
}

void Gate::release() {
    {
        // The flag changes under the mutex so that a waiter cannot check it, miss the notification
        // and then sleep on. The scope ends before the notification, so woken threads need not
        // wait for this one to unlock.
        const std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool Gate::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns at once when the gate is already open; otherwise the result tells whether it opened
    // within the timeout.
    return changed_.wait_for(lock, timeout, [this] { return released_; });
}

bool Gate::isReleased() {
    const std::lock_guard lock(mutex_);
    return released_;
}

ScriptedReply ScriptedReply::eventStream(std::string body) {
    ScriptedReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.chunks.push_back({std::move(body)});
    return reply;
}

ScriptedReply ScriptedReply::withBody(int status, std::string body) {
    ScriptedReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.chunks.push_back({std::move(body)});
    return reply;
}

ScriptedReply ScriptedReply::keepAliveOnly(std::string body, std::chrono::milliseconds interval) {
    ScriptedReply reply = eventStream(std::move(body));
    // In an event stream a line that starts with a colon is a comment, so the client keeps
    // receiving bytes but no further event.
    reply.repeated = ReplyChunk{": keep-alive\n\n", interval};
    return reply;
}

ScriptedReply ScriptedReply::drip(const std::vector<ChatEvent>& events, std::chrono::milliseconds duration) {
    ScriptedReply reply = eventStream("");
    // eventStream("") has already added one empty chunk, which must go so that the reply holds the
    // events alone.
    reply.chunks.clear();
    // Each event waits one step before it is sent: 4 events over 1000 ms leave at about 250, 500,
    // 750 and 1000 ms. The division drops the remainder, so 10 events over 25 ms wait 2 ms each
    // and end after 20. The test for an empty list keeps it from dividing by zero.
    const auto step = events.empty() ? duration : duration / static_cast<int>(events.size());
    for (const ChatEvent& event : events) reply.chunks.push_back({eventLine(event), step});
    return reply;
}

ScriptedReply ScriptedReply::endless(std::string body, const ChatEvent& repeatedEvent, std::chrono::milliseconds interval) {
    ScriptedReply reply = eventStream(std::move(body));
    reply.repeated = ReplyChunk{eventLine(repeatedEvent), interval};
    return reply;
}

std::string eventLine(const ChatEvent& event) { return "data: " + JSONEncoder().encode(event) + "\n\n"; }

const std::vector<ChatEvent>& sampleReplyEvents() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The tool arguments come in two pieces that are not JSON on their own and only parse once
    // joined, and the text holds characters of several bytes.
    static const std::vector<ChatEvent> events{
        ChatEvent::MessageStart{"msg_7", "claude-sonnet-4-5"},
        ChatEvent::ContentDelta{"Drawing a "},
        ChatEvent::ContentDelta{"wörld ✓"},
        ChatEvent::ToolCallStart{"call_1", "create_box"},
        ChatEvent::ToolCallDelta{"call_1", R"({"w":)"},
        ChatEvent::ToolCallDelta{"call_1", "2}"},
        ChatEvent::ToolCallEnd{"call_1"},
        ChatEvent::MessageEnd{Usage{120, 45}},
    };
    return events;
}

StandInBackend::StandInBackend() {
    int pipeEnds[2];
    // The write end must not block, since the destructor writes to it; O_CLOEXEC keeps both ends
    // out of programs the tests start.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("stand-in backend: pipe failed");
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Port 0 lets the system pick a free port, so several backends can run side by side;
    // getsockname() then writes the chosen port back into address.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeQuietly(listener_);
        closeQuietly(wakeRead_);
        closeQuietly(wakeWrite_);
        throw std::runtime_error("stand-in backend: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once everything it uses is in place. The socket is already listening, so a
    // client may connect as soon as the constructor returns, even before the first poll.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

StandInBackend::~StandInBackend() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    const char byte = 1;
    // Nobody reads this byte, so the pipe stays readable and wakes every thread that polls it, now
    // or later, not just the first.
    [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
    // The acceptor is the one thread that adds to connections_, so after this join the list can no
    // longer grow.
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock(mutex_);
        // The threads are moved out and joined without the lock, because serve() needs mutex_ to
        // finish and would otherwise deadlock with the join. The descriptors are closed only after
        // that, while no thread polls them any more.
        connections.swap(connections_);
    }
    for (std::thread& connection : connections) connection.join();
    closeQuietly(listener_);
    closeQuietly(wakeRead_);
    closeQuietly(wakeWrite_);
}

std::string StandInBackend::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void StandInBackend::enqueue(ScriptedReply reply) {
    const std::lock_guard lock(mutex_);
    queued_.push_back(std::move(reply));
}

void StandInBackend::setResponder(Responder responder) {
    const std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<RecordedRequest> StandInBackend::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t StandInBackend::requestCount() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

// Counts all requests since the backend started, not those since this call, so a count already
// reached returns true at once.
bool StandInBackend::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// The counter comes by reference so that it is read under the lock; passed by value, it would be
// read before the lock is taken.
std::size_t StandInBackend::counted(const std::size_t& counter) const {
    const std::lock_guard lock(mutex_);
    return counter;
}

bool StandInBackend::waitForCount(const std::size_t& counter, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return counter >= count; });
}

std::size_t StandInBackend::abandonedReplyCount() const { return counted(abandonedReplies_); }

bool StandInBackend::waitForAbandonedReplies(std::size_t count, std::chrono::milliseconds timeout) {
    return waitForCount(abandonedReplies_, count, timeout);
}

std::size_t StandInBackend::finishedReplyCount() const { return counted(finishedReplies_); }

bool StandInBackend::waitForFinishedReplies(std::size_t count, std::chrono::milliseconds timeout) {
    return waitForCount(finishedReplies_, count, timeout);
}

void StandInBackend::acceptLoop() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // The timeout makes the loop look at stopping_ at least about every 200 ms, even without a
        // wake-up from the pipe.
        const int ready = ::poll(fds, 2, 200);
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        const std::lock_guard lock(mutex_);
        // Ended threads stay in the list until the destructor joins them. The lock is held while
        // the thread is added, as the destructor takes the list under the same mutex.
        connections_.emplace_back([this, connection] { serve(connection); });
    }
}

// Returns true when the delay has passed with the client still connected. It returns false on
// shutdown, a failed poll or a hang-up, and only the hang-up sets clientLeft. A delay of zero
// still polls once, which sendChunk() uses as a plain check of the connection.
bool StandInBackend::pause(int connection, std::chrono::milliseconds delay, bool& clientLeft) {
    const auto until = Clock::now() + delay;
    while (true) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return false;
        }
        // Rounded up, so that a remainder of 0.4 ms waits 1 ms; rounded down it would be 0 and the
        // loop would spin until the time is reached.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        // The client sends nothing after its request, so a hang-up is all the connection can show.
        pollfd fds[2] = {{connection, POLLRDHUP, 0}, {wakeRead_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno != EINTR) return false;
        if (fds[1].revents & POLLIN) return false;
        if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
            clientLeft = true;
            return false;
        }
        if (Clock::now() >= until) return true;
    }
}

// Collects bytes until the head and the declared body are there. An unusable request line, too
// much data, the deadline, a closed connection or a shutdown gives nullopt, and serve() then
// closes without recording a request or replying.
std::optional<RecordedRequest> StandInBackend::readRequest(int connection) {
    const auto deadline = Clock::now() + requestDeadline;
    std::string received;
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    RecordedRequest request;
    while (true) {
        if (headEnd == std::string::npos) {
            headEnd = received.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::string_view head = std::string_view(received).substr(0, headEnd);
                std::size_t lineEnd = head.find("\r\n");
                const std::string_view requestLine = head.substr(0, lineEnd);
                const std::size_t space1 = requestLine.find(' ');
                const std::size_t space2 = requestLine.find(' ', space1 + 1);
                if (space1 == std::string_view::npos || space2 == std::string_view::npos) return std::nullopt;
                request.method = requestLine.substr(0, space1);
                request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
                // Each round takes the line after the previous line end. The head was cut before
                // the blank line, so its last header has no line end: the search gives npos, that
                // header is still stored, and the loop stops.
                while (lineEnd != std::string_view::npos) {
                    const std::size_t start = lineEnd + 2;
                    lineEnd = head.find("\r\n", start);
                    const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
                    const std::size_t colon = line.find(':');
                    if (colon == std::string_view::npos) continue;
                    std::string_view value = line.substr(colon + 1);
                    while (value.starts_with(' ')) value.remove_prefix(1);
                    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
                }
                if (const auto length = request.header("Content-Length")) bodyLength = std::stoul(*length);
                if (bodyLength > requestLimit) return std::nullopt;
            }
        }
        // The separator takes 4 bytes: with headEnd at 40 and a Content-Length of 10 the request
        // is whole at 54 bytes. Without that header the body is empty, and bytes beyond the
        // declared length are ignored.
        if (headEnd != std::string::npos && received.size() >= headEnd + 4 + bodyLength) {
            request.body = received.substr(headEnd + 4, bodyLength);
            return request;
        }
        if (received.size() > requestLimit) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return std::nullopt;
        pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 200))) < 0) return std::nullopt;
        if (fds[1].revents & POLLIN) return std::nullopt;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        // A hang-up also leads to recv(), which first hands over what is still buffered; zero then
        // means the client closed before its request was whole.
        if (count <= 0) return std::nullopt;
        received.append(buffer, static_cast<std::size_t>(count));
    }
}

bool StandInBackend::sendAll(int connection, std::string_view bytes) {
    // The deadline covers the whole call but is looked at only when a send makes no progress, so a
    // client that keeps reading is not cut off.
    const auto deadline = Clock::now() + requestDeadline;
    while (!bytes.empty()) {
        // No SIGPIPE when the client has gone: the send just fails.
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        pollfd fds[2] = {{connection, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[1].revents & POLLIN) return false;
    }
    return true;
}

bool StandInBackend::sendChunk(int connection, const ReplyChunk& chunk, bool& clientLeft) {
    if (chunk.gate) {
        const auto until = Clock::now() + gateLimit;
        // Waits in short slices, since the gate knows nothing of the connection: between slices
        // pause() notices a hang-up or a shutdown. A gate that stays shut past the limit ends the
        // reply without counting the client as gone.
        while (!chunk.gate->waitFor(50ms)) {
            if (!pause(connection, 0ms, clientLeft) || Clock::now() >= until) return false;
        }
    }
    if (!pause(connection, chunk.delay, clientLeft)) return false;
    if (!sendAll(connection, chunk.bytes)) {
        // Every failed send is put down to the client, including one that ran out of time or was
        // stopped by the shutdown.
        clientLeft = true;
        return false;
    }
    return true;
}

// False means the client went away before the end, which serve() counts as an abandoned reply. A
// reply cut short by the shutdown during a pause, or by the gate limit, still returns true.
bool StandInBackend::sendReply(int connection, const ScriptedReply& reply) {
    bool clientLeft = false;
    // Status 0 leaves out the status line and headers, so the client gets the bare chunks, or
    // nothing at all before the connection ends.
    if (reply.status != 0) {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reasonPhrase(reply.status)) + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        // Closing the connection marks the end of the body, so a reply without a Content-Length
        // can stream chunks of unknown total size.
        head += "Connection: close\r\n\r\n";
        if (!sendAll(connection, head)) return false;
    }
    for (const ReplyChunk& chunk : reply.chunks) {
        if (!sendChunk(connection, chunk, clientLeft)) return !clientLeft;
    }
    if (reply.repeated) {
        const auto until = Clock::now() + repetitionLimit;
        while (Clock::now() < until) {
            if (!sendChunk(connection, *reply.repeated, clientLeft)) return !clientLeft;
        }
    }
    if (reply.ending == ReplyEnding::reset) {
        // Lingering for zero seconds makes the close in serve() drop unsent data and reset the
        // connection. The other branch ends the sending side in the normal way, after the data
        // already queued.
        const linger abortive{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    } else {
        ::shutdown(connection, SHUT_WR);
    }
    return true;
}

void StandInBackend::serve(int connection) {
    bool abandoned = false;
    if (std::optional<RecordedRequest> request = readRequest(connection)) {
        std::optional<ScriptedReply> reply;
        Responder responder;
        {
            const std::lock_guard lock(mutex_);
            // Recorded before the reply is chosen or sent, so waitForRequests() can return while
            // the answer is still held at a gate.
            requests_.push_back(*request);
            if (!queued_.empty()) {
                reply = std::move(queued_.front());
                queued_.pop_front();
            } else {
                // Copied here and called after the lock is released, so a slow responder does not
                // block other connections, and one that calls back into the backend does not
                // deadlock.
                responder = responder_;
            }
        }
        changed_.notify_all();
        if (!reply) reply = responder ? responder(*request) : ScriptedReply::withBody(404, "not found");
        abandoned = !sendReply(connection, *reply);
    }
    // Closed before the counters go up, so a test woken by waitForFinishedReplies() finds this
    // connection already closed on the server side.
    closeQuietly(connection);
    {
        const std::lock_guard lock(mutex_);
        // Counts every connection served, including abandoned replies and connections whose
        // request could not be read.
        ++finishedReplies_;
        if (abandoned) ++abandonedReplies_;
    }
    changed_.notify_all();
}

ScriptedModel::ScriptedModel(Mode mode, std::string toolName, std::string toolArguments)
    : mode_(mode), toolName_(std::move(toolName)), toolArguments_(std::move(toolArguments)) {}

void ScriptedModel::attach(StandInBackend& backend) {
    // The responder holds a bare pointer, so the model must outlive the backend's use of it.
    backend.setResponder([this](const RecordedRequest& request) { return reply(request); });
}

int ScriptedModel::refusedCount() {
    const std::lock_guard lock(mutex_);
    return refused_;
}

// Returns the id of the first tool use or result without a partner, or nullopt when they all
// match. After uses a and b, the results b and a pass in either order, in one message or in
// several in a row; a second result for a is a fault, since the first one removed a from the list.
std::optional<std::string> ScriptedModel::historyFault(const std::vector<ChatMessage>& messages) {
    std::vector<std::string> open;  // tool uses waiting for their results
    for (const ChatMessage& message : messages) {
        const auto* blocks = std::get_if<std::vector<MessageContent>>(&message.content);
        const bool onlyResults = message.role == MessageRole::user && blocks != nullptr && !blocks->empty() &&
                                 std::all_of(blocks->begin(), blocks->end(), [](const MessageContent& block) {
                                     return std::holds_alternative<ToolResultContent>(block.value);
                                 });
        if (onlyResults) {
            for (const MessageContent& block : *blocks) {
                const std::string& id = std::get<ToolResultContent>(block.value).toolUseId;
                const auto found = std::find(open.begin(), open.end(), id);
                if (found == open.end()) return id;
                open.erase(found);
            }
            continue;
        }
        // Any other message while uses are open is a fault, also a user message that mixes text
        // with the results.
        if (!open.empty()) return open.front();
        if (message.role == MessageRole::assistant && blocks != nullptr) {
            for (const MessageContent& block : *blocks) {
                if (const auto* use = std::get_if<ToolUseContent>(&block.value)) open.push_back(use->id);
            }
        }
    }
    // A history that ends before its last tool uses are answered is a fault as well.
    if (!open.empty()) return open.front();
    return std::nullopt;
}

ScriptedReply ScriptedModel::reply(const RecordedRequest& request) {
    ModelRequest history;
    try {
        history = JSONDecoder().decode<ModelRequest>(request.body);
    } catch (const DecodingError& error) {
        return ScriptedReply::withBody(400, error.description());
    }
    if (const std::optional<std::string> fault = historyFault(history.messages)) {
        {
            const std::lock_guard lock(mutex_);
            ++refused_;
        }
        return ScriptedReply::withBody(400, "tool_use and tool_result blocks do not match at id " + *fault);
    }
    int number = 0;
    {
        const std::lock_guard lock(mutex_);
        // Taken under the lock so that requests on different connections get different numbers.
        // Refused and undecodable requests return earlier and use up none.
        number = ++replies_;
    }
    const std::string id = "msg_" + std::to_string(number);

    // Only the last message decides: one tool result in it means the tool has run, and outside the
    // always-calling and held modes the model then gives its final text.
    bool answersToolResult = false;
    if (!history.messages.empty()) {
        if (const auto* blocks = std::get_if<std::vector<MessageContent>>(&history.messages.back().content)) {
            answersToolResult = std::any_of(blocks->begin(), blocks->end(), [](const MessageContent& block) {
                return std::holds_alternative<ToolResultContent>(block.value);
            });
        }
    }

    ScriptedReply reply = ScriptedReply::eventStream(eventLine(ChatEvent::MessageStart{id, history.model}));
    const auto add = [this, &reply](const ChatEvent& event) { reply.chunks.push_back({eventLine(event), eventDelay_}); };
    if (mode_ == Mode::heldText) {
        add(ChatEvent::ContentDelta{std::string(heldFirstText)});
        // Only the second piece waits at the gate, so a test can look at a reply that has begun
        // but cannot finish until it opens the gate.
        reply.chunks.push_back({eventLine(ChatEvent::ContentDelta{std::string(heldSecondText)}), eventDelay_, gate_});
    } else if (mode_ == Mode::alwaysToolCall || !answersToolResult) {
        add(ChatEvent::ContentDelta{std::string(toolCallText)});
        for (int call = 1; call <= toolCallsPerReply_; ++call) {
            // Ids stay unique across replies and within one: the third reply with two calls uses
            // call_3 and call_3_2.
            const std::string callId = "call_" + std::to_string(number) + (call > 1 ? "_" + std::to_string(call) : "");
            add(ChatEvent::ToolCallStart{callId, toolName_});
            add(ChatEvent::ToolCallDelta{callId, toolArguments_});
            add(ChatEvent::ToolCallEnd{callId});
        }
    } else {
        add(ChatEvent::ContentDelta{std::string(finalText)});
    }
    add(ChatEvent::MessageEnd{Usage{10, 5}});
    return reply;
}

void ScriptedTurns::attach(StandInBackend& backend) {
    backend.setResponder([this](const RecordedRequest& request) { return reply(request); });
}

int ScriptedTurns::refusedCount() {
    const std::lock_guard lock(mutex_);
    return refused_;
}

std::size_t ScriptedTurns::played() {
    const std::lock_guard lock(mutex_);
    // next_ keeps counting past the end of the script, so it is capped at the number of steps.
    return std::min(next_, steps_.size());
}

ScriptedReply ScriptedTurns::reply(const RecordedRequest& request) {
    ModelRequest history;
    try {
        history = JSONDecoder().decode<ModelRequest>(request.body);
    } catch (const DecodingError& error) {
        return ScriptedReply::withBody(400, error.description());
    }
    std::optional<Step> step;
    std::size_t number = 0;
    {
        const std::lock_guard lock(mutex_);
        if (const std::optional<std::string> fault = ScriptedModel::historyFault(history.messages)) {
            ++refused_;
            return ScriptedReply::withBody(400, "tool_use and tool_result blocks do not match at id " + *fault);
        }
        // Numbers start at 1, so step 1 is steps_[0]. A refused history returns above and leaves
        // the step for the next request, while requests past the script get a number but no step.
        number = ++next_;
        if (number <= steps_.size()) step = steps_[number - 1];
    }
    if (!step) step = Step::say(std::string(afterScriptText));
    // The failure has used up its step, so a client that tries again gets the following one.
    if (step->failure) return *step->failure;

    ScriptedReply reply = ScriptedReply::eventStream(eventLine(ChatEvent::MessageStart{"msg_" + std::to_string(number), history.model}));
    if (!step->text.empty()) reply.chunks.push_back({eventLine(ChatEvent::ContentDelta{step->text})});
    for (std::size_t call = 0; call < step->toolUses.size(); ++call) {
        const std::string id = "toolu_" + std::to_string(number) + "_" + std::to_string(call + 1);
        const std::string& arguments = step->toolUses[call].arguments;
        // The arguments are cut in two so that the client has to join the deltas: the 7 bytes of
        // {"w":2} go out as {"w and ":2}. Empty arguments give two empty deltas.
        const std::size_t half = arguments.size() / 2;
        reply.chunks.push_back({eventLine(ChatEvent::ToolCallStart{id, step->toolUses[call].name})});
        reply.chunks.push_back({eventLine(ChatEvent::ToolCallDelta{id, arguments.substr(0, half)})});
        reply.chunks.push_back({eventLine(ChatEvent::ToolCallDelta{id, arguments.substr(half)})});
        reply.chunks.push_back({eventLine(ChatEvent::ToolCallEnd{id})});
    }
    // The gate holds back only the end of the message, so the text and the tool calls arrive while
    // the turn is still open.
    reply.chunks.push_back({eventLine(ChatEvent::MessageEnd{Usage{10, 5}}), std::chrono::milliseconds(0), step->gate});
    return reply;
}

}  // namespace zintrel::standin
