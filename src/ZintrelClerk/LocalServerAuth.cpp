#include "ZintrelClerk/LocalServerAuth.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "ZintrelCore/Base/UTF8.hpp"

extern char** environ;

namespace zintrel {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string authProviderErrorMessage(AuthProviderError::Kind kind) {
    // No text of its own: the generic description, naming the case by its number.
    return "The operation couldn\u2019t be completed. (ZintrelClerk.AuthProviderError error " +
           std::to_string(static_cast<int>(kind)) + ".)";
}

// A descriptor closed when it goes out of scope, on every path.
class OwnedFD {
public:
    OwnedFD() = default;
    explicit OwnedFD(int fd) : fd_(fd) {}
    ~OwnedFD() { reset(); }
    OwnedFD(OwnedFD&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFD& operator=(OwnedFD&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Sends all of `bytes` unless the peer goes away or the deadline passes; never raises SIGPIPE.
void sendReply(int fd, std::string_view bytes, SteadyClock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0) return;
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, static_cast<int>(std::min<long long>(left, 1000)));
            continue;
        }
        return;
    }
}

const std::string notFoundReply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string badRequestReply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Percent-decodes strictly: nothing when a "%" does not begin two hexadecimal digits, or when the
// bytes are not UTF-8.
std::optional<std::string> strictlyDecoded(std::string_view text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) return std::nullopt;
        out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
        i += 2;
    }
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

// Equal texts, judged in a time that depends only on their lengths, so that the time of a refusal
// tells a guesser nothing of how much of the secret was right.
bool equalInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The values of every Host header of a header block (lines ended by CR LF), without the spaces and
// tabs around them.
std::vector<std::string_view> hostHeaders(std::string_view headers) {
    std::vector<std::string_view> values;
    while (!headers.empty()) {
        const std::size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !equalIgnoringASCIICase(line.substr(0, colon), "host")) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        values.push_back(value);
    }
    return values;
}

// One connection still sending its request head.
struct Connection {
    OwnedFD fd;
    std::string received;
    SteadyClock::time_point accepted;

    SteadyClock::time_point deadline() const {
        return accepted + LocalServerAuthProvider::requestHeadDeadline;
    }
    // Until then no newer connection takes its place.
    SteadyClock::time_point displaceableFrom() const { return accepted + LocalServerAuthProvider::placeKept; }
};

// The one-shot listener of one sign-in: a listening socket and a wake pipe, both closed with it.
class SocketServer {
public:
    explicit SocketServer(std::string host) : host_(std::move(host)) {}

    int start() {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw AuthProviderError::serverStartFailed("Failed to create socket");
        wakeRead_ = OwnedFD(pipe[0]);
        wakeWrite_ = OwnedFD(pipe[1]);
        serverSocket_ = OwnedFD(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (serverSocket_.get() < 0) throw AuthProviderError::serverStartFailed("Failed to create socket");
        const int one = 1;
        ::setsockopt(serverSocket_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = 0;
        address.sin_addr.s_addr = ::inet_addr(host_.c_str());
        // inet_addr gives the all-ones address for text that is no dotted IPv4 address; Linux would
        // bind a TCP socket there, but nothing could ever connect to it.
        if (address.sin_addr.s_addr == INADDR_NONE ||
            ::bind(serverSocket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            serverSocket_.reset();
            throw AuthProviderError::serverStartFailed("Failed to bind socket");
        }
        // A long queue: a burst of local connections waits in the kernel to be taken in turn
        // (displacing stalled ones) instead of having the browser's connection refused.
        if (::listen(serverSocket_.get(), SOMAXCONN) != 0) {
            serverSocket_.reset();
            throw AuthProviderError::serverStartFailed("Failed to listen on socket");
        }
        socklen_t length = sizeof address;
        ::getsockname(serverSocket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    int wakeWriter() const { return wakeWrite_.get(); }

    URL waitForCallback(const CallbackEndpoint& endpoint, SteadyClock::time_point deadline) {
        if (serverSocket_.get() < 0) throw AuthProviderError::serverStartFailed("Server not running");
        // Oldest first; every connection here has not sent a whole request head yet.
        std::vector<Connection> connections;
        for (;;) {
            const auto now = SteadyClock::now();
            if (now >= deadline) throw AuthProviderError::callbackTimeout();
            // A connection past its deadline is dropped; the wait goes on.
            std::erase_if(connections, [now](const Connection& c) { return now >= c.deadline(); });
            auto wakeAt = deadline;
            for (const Connection& c : connections) wakeAt = std::min(wakeAt, c.deadline());
            // With every place taken by connections that have not had their time yet, new ones wait
            // in the kernel's queue (in the order they came) until the oldest can be displaced.
            const bool acceptsNow = !full(connections, now);
            if (!acceptsNow) wakeAt = std::min(wakeAt, connections.front().displaceableFrom());
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();

            std::vector<pollfd> fds;
            fds.push_back({wakeRead_.get(), POLLIN, 0});
            fds.push_back({acceptsNow ? serverSocket_.get() : -1, POLLIN, 0});
            for (const Connection& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
            const int ready =
                ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(waitMs, 0, 60'000)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                throw AuthProviderError::callbackFailed("Failed to accept connection");
            }
            if (fds[0].revents != 0) throw AuthProviderError::cancelled();

            // Connections first: their index in `fds` is theirs in `connections` plus two.
            std::vector<std::size_t> finished;
            for (std::size_t i = 0; i < connections.size(); ++i) {
                if (fds[i + 2].revents == 0) continue;
                bool done = false;
                if (std::optional<URL> callback = serve(connections[i], endpoint, done)) return std::move(*callback);
                if (done) finished.push_back(i);
            }
            for (auto i = finished.rbegin(); i != finished.rend(); ++i)
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(*i));

            if (acceptsNow && fds[1].revents != 0) {
                if (std::optional<URL> callback = acceptWaiting(connections, endpoint)) return std::move(*callback);
            }
        }
    }

private:
    // Reads what the connection has sent and answers once its head is whole. The callback's URL
    // when it is the callback; `done` when the connection is finished with (answered or dropped).
    std::optional<URL> serve(Connection& c, const CallbackEndpoint& endpoint, bool& done) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
            if (n <= 0) {
                done = true;
                return std::nullopt;
            }
            c.received.append(buffer, static_cast<std::size_t>(n));
            const CallbackRequestVerdict verdict = LocalServerAuthProvider::judgeRequest(c.received, endpoint);
            const auto replyBy = SteadyClock::now() + LocalServerAuthProvider::replyDeadline;
            switch (verdict.kind) {
                case CallbackRequestVerdict::Kind::incomplete: continue;
                case CallbackRequestVerdict::Kind::malformed: break;
                case CallbackRequestVerdict::Kind::notFound: sendReply(c.fd.get(), notFoundReply, replyBy); break;
                case CallbackRequestVerdict::Kind::badRequest: sendReply(c.fd.get(), badRequestReply, replyBy); break;
                case CallbackRequestVerdict::Kind::accepted:
                    sendReply(c.fd.get(), LocalServerAuthProvider::successReply(), replyBy);
                    return verdict.url;
            }
            done = true;
            return std::nullopt;
        }
    }

    // Whether every place is taken by a connection still within its kept time.
    static bool full(const std::vector<Connection>& connections, SteadyClock::time_point now) {
        return connections.size() >= LocalServerAuthProvider::maximumConnections &&
               now < connections.front().displaceableFrom();
    }

    // Takes in the connections waiting in the queue. Each is read at once (a browser's request is
    // there already); one still without a whole head waits, and when every place is taken it takes
    // the place of the oldest waiting connection, which is read a last time before it is dropped.
    // A connection keeps its place for a while, so that one whose request is on its way is never
    // displaced by a burst behind it; while none can be displaced, the rest stay in the queue.
    std::optional<URL> acceptWaiting(std::vector<Connection>& connections, const CallbackEndpoint& endpoint) {
        // Bounded, so that a flood of connections cannot keep the wait from its deadline.
        for (int taken = 0; taken < 256 && !full(connections, SteadyClock::now()); ++taken) {
            OwnedFD accepted(::accept4(serverSocket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (accepted.get() < 0) {
                // A peer that went away before being accepted, or a signal, is no reason to stop.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED ||
                    errno == EPROTO || errno == ENETDOWN || errno == EHOSTUNREACH || errno == ENETUNREACH)
                    return std::nullopt;
                throw AuthProviderError::callbackFailed("Failed to accept connection");
            }
            Connection fresh{std::move(accepted), {}, SteadyClock::now()};
            bool done = false;
            if (std::optional<URL> callback = serve(fresh, endpoint, done)) return callback;
            if (done) continue;
            if (connections.size() >= LocalServerAuthProvider::maximumConnections) {
                bool oldestDone = false;
                if (std::optional<URL> callback = serve(connections.front(), endpoint, oldestDone)) return callback;
                connections.erase(connections.begin());
            }
            connections.push_back(std::move(fresh));
        }
        return std::nullopt;
    }

    std::string host_;
    OwnedFD serverSocket_;
    OwnedFD wakeRead_;
    OwnedFD wakeWrite_;
};

}  // namespace

AuthProviderError::AuthProviderError(Kind kind, std::string message)
    : ZintrelError(authProviderErrorMessage(kind)), kind_(kind), message_(std::move(message)) {}

void openInSystemBrowser(const URL& url) {
    const std::string text = url.text();
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(text.c_str()), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) throw std::system_error(error, std::generic_category(), "xdg-open");
    // The opener may outlive the sign-in; its exit status is of no interest, but it must be reaped.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

LocalServerAuthProvider::LocalServerAuthProvider(double timeout, std::string host, BrowserOpener opener)
    : timeout_(timeout), host_(std::move(host)), opener_(std::move(opener)) {}

const std::string& LocalServerAuthProvider::successPage() {
    static const std::string page =
#include "ZintrelClerk/SuccessPage.inc"
        ;
    return page;
}

const std::string& LocalServerAuthProvider::successReply() {
    static const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                     std::to_string(successPage().size()) + "\r\nConnection: close\r\n\r\n" +
                                     successPage();
    return reply;
}

URL LocalServerAuthProvider::rewrittenSignInURL(const URL& url, const std::string& callbackURL) {
    std::vector<URLQueryItem> items = url.queryItems();
    std::erase_if(items, [](const URLQueryItem& item) {
        return item.name == "redirect_uri" || item.name == "redirect_url" || item.name == "callback";
    });
    items.push_back({"callback", callbackURL});
    return url.withQueryItems(items);
}

CallbackRequestVerdict LocalServerAuthProvider::judgeRequest(std::string_view received, const CallbackEndpoint& endpoint) {
    using Kind = CallbackRequestVerdict::Kind;
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string_view::npos)
        return {received.size() > maximumRequestHeadBytes ? Kind::malformed : Kind::incomplete, {}};
    if (headEnd + 4 > maximumRequestHeadBytes) return {Kind::malformed, {}};
    const std::size_t requestLineEnd = received.find("\r\n");
    const std::string_view requestLine = received.substr(0, requestLineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    if (firstSpace == std::string_view::npos) return {Kind::malformed, {}};
    // A page served under another name that resolves to the loopback (DNS rebinding) reaches the
    // listener with its own name as Host; only a request for the listener's own address counts.
    const std::string_view headers =
        requestLineEnd < headEnd ? received.substr(requestLineEnd + 2, headEnd - requestLineEnd) : std::string_view();
    const std::vector<std::string_view> hosts = hostHeaders(headers);
    if (hosts.size() != 1 || hosts.front() != endpoint.hostHeader()) return {Kind::badRequest, {}};
    const std::string_view method = requestLine.substr(0, firstSpace);
    std::string_view target = requestLine.substr(firstSpace + 1);
    target = target.substr(0, target.find(' '));
    if (method != "GET") return {Kind::notFound, {}};
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (!target.starts_with('/') || !path.starts_with(endpoint.path)) return {Kind::notFound, {}};
    const std::string_view below = path.substr(endpoint.path.size());
    if (!below.empty() && !below.starts_with('/')) return {Kind::notFound, {}};
    // The callback path without this sign-in's secret is a request of someone who does not know it:
    // another local process, or a web page that found the port.
    if (!below.starts_with('/') || !equalInConstantTime(below.substr(1), endpoint.secret)) return {Kind::badRequest, {}};
    // Only the sign-in's own result ends the wait: a stray request on the callback path (a probe, a
    // scanner, a malformed or cut link) must not take the place of the browser's.
    std::string_view query;
    if (const std::size_t question = target.find('?'); question != std::string_view::npos) {
        query = target.substr(question + 1);
        query = query.substr(0, query.find('#'));
    }
    if (!carriesSignInResult(query)) return {Kind::badRequest, {}};
    try {
        return {Kind::accepted, URL::parse("http://" + endpoint.host + endpoint.path + "?" + std::string(query))};
    } catch (const URLError&) {
        return {Kind::badRequest, {}};
    }
}

std::string LocalServerAuthProvider::newSecret() {
    std::uint8_t bytes[secretBytes];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw AuthProviderError::serverStartFailed("Failed to create the callback secret");
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string secret;
    for (const std::uint8_t byte : bytes) {
        secret.push_back(hex[byte >> 4]);
        secret.push_back(hex[byte & 0xF]);
    }
    return secret;
}

std::string CallbackEndpoint::address() const { return "http://" + hostHeader() + path + "/" + secret; }

std::string CallbackEndpoint::hostHeader() const { return host + ":" + std::to_string(port); }

bool LocalServerAuthProvider::carriesSignInResult(std::string_view rawQuery) {
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    while (!rawQuery.empty()) {
        const std::size_t amp = rawQuery.find('&');
        const std::string_view item = rawQuery.substr(0, amp);
        const std::size_t equals = item.find('=');
        std::optional<std::string> name = strictlyDecoded(item.substr(0, equals));
        if (!name) return false;
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = strictlyDecoded(item.substr(equals + 1));
            if (!value) return false;
        }
        items.emplace_back(std::move(*name), std::move(value));
        if (amp == std::string_view::npos) break;
        rawQuery.remove_prefix(amp + 1);
    }
    const auto first = [&items](std::string_view name) -> const std::optional<std::string>* {
        for (const auto& [itemName, value] : items)
            if (itemName == name) return &value;
        return nullptr;
    };
    const auto present = [&first](std::string_view name) {
        const std::optional<std::string>* value = first(name);
        return value != nullptr && value->has_value();
    };
    if (present("error")) return true;
    const bool shared = present("token");
    return (present("access_token") || shared) && (present("refresh_token") || shared);
}

URL LocalServerAuthProvider::authenticate(const URL& url, std::string_view callbackPath,
                                          const HTTPCancellation& cancellation) {
    SocketServer server(host_);
    const CallbackEndpoint endpoint{host_, server.start(), std::string(callbackPath), newSecret()};
    URL signInURL = rewrittenSignInURL(url, endpoint.address());
    // A cancel writes to the wake pipe, which the wait polls beside the listening socket; the watch
    // goes before the server, so no cancel writes to a pipe that is closed.
    const HTTPCancellation::Watch wake = cancellation.watch([fd = server.wakeWriter()] {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    });
    // An owner already gone wants no browser opened.
    if (cancellation.isCancelled()) throw AuthProviderError::cancelled();
    opener_(signInURL);
    // The deadline counts from the browser's start; a timeout that is no usable number of seconds
    // waits no time at all, and one beyond a day waits a day.
    const double seconds = std::isfinite(timeout_) ? std::max(std::min(timeout_, 86400.0), 0.0) : 0.0;
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(seconds));
    return server.waitForCallback(endpoint, deadline);
}

}  // namespace zintrel
