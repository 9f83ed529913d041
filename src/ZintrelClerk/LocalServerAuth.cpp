#include "ZintrelClerk/LocalServerAuth.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace zintrel {
namespace {

using Clock = std::chrono::steady_clock;

std::string describe(AuthProviderError::Kind kind) {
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
void sendReply(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return;
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, static_cast<int>(std::min<long long>(left, 1000)));
            continue;
        }
        return;
    }
}

const std::string notFoundReply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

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
        if (::listen(serverSocket_.get(), 16) != 0) {
            serverSocket_.reset();
            throw AuthProviderError::serverStartFailed("Failed to listen on socket");
        }
        socklen_t length = sizeof address;
        ::getsockname(serverSocket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    int wakeWriter() const { return wakeWrite_.get(); }

    URL waitForCallback(std::string_view path, Clock::time_point deadline) {
        if (serverSocket_.get() < 0) throw AuthProviderError::serverStartFailed("Server not running");
        struct Connection {
            OwnedFD fd;
            std::string received;
            Clock::time_point deadline;
        };
        std::vector<Connection> connections;
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline) throw AuthProviderError::callbackTimeout();
            // A connection past its own deadline is dropped; the wait goes on.
            std::erase_if(connections, [now](const Connection& c) { return now >= c.deadline; });
            auto wakeAt = deadline;
            for (const Connection& c : connections) wakeAt = std::min(wakeAt, c.deadline);
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();

            std::vector<pollfd> fds;
            fds.push_back({wakeRead_.get(), POLLIN, 0});
            fds.push_back({serverSocket_.get(), POLLIN, 0});
            for (const Connection& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
            const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(waitMs, 60'000)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                throw AuthProviderError::callbackFailed("Failed to accept connection");
            }
            if (fds[0].revents != 0) throw AuthProviderError::cancelled();

            // Connections first: their index in `fds` is theirs in `connections` plus two.
            std::vector<bool> closed(connections.size(), false);
            for (std::size_t i = 0; i < connections.size(); ++i) {
                if (fds[i + 2].revents == 0) continue;
                Connection& c = connections[i];
                char buffer[4096];
                const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (n <= 0) {
                    closed[i] = true;
                    continue;
                }
                c.received.append(buffer, static_cast<std::size_t>(n));
                const CallbackRequestVerdict verdict = LocalServerAuthProvider::judgeRequest(c.received, host_, path);
                switch (verdict.kind) {
                    case CallbackRequestVerdict::Kind::incomplete: break;
                    case CallbackRequestVerdict::Kind::malformed: closed[i] = true; break;
                    case CallbackRequestVerdict::Kind::notFound:
                        sendReply(c.fd.get(), notFoundReply, std::min(c.deadline, deadline));
                        closed[i] = true;
                        break;
                    case CallbackRequestVerdict::Kind::accepted:
                        sendReply(c.fd.get(), LocalServerAuthProvider::successReply(), std::min(c.deadline, deadline));
                        return *verdict.url;
                }
            }
            for (std::size_t i = connections.size(); i-- > 0;)
                if (closed[i]) connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));

            if (fds[1].revents != 0) {
                OwnedFD accepted(::accept4(serverSocket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (accepted.get() < 0) {
                    // A peer that went away before being accepted, or a signal, is no reason to stop.
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED &&
                        errno != EPROTO && errno != ENETDOWN && errno != EHOSTUNREACH && errno != ENETUNREACH)
                        throw AuthProviderError::callbackFailed("Failed to accept connection");
                } else if (connections.size() < LocalServerAuthProvider::maximumConnections) {
                    connections.push_back(
                        {std::move(accepted), {}, Clock::now() + LocalServerAuthProvider::connectionDeadline});
                }
            }
        }
    }

private:
    std::string host_;
    OwnedFD serverSocket_;
    OwnedFD wakeRead_;
    OwnedFD wakeWrite_;
};

}  // namespace

AuthProviderError::AuthProviderError(Kind kind, std::string message)
    : ZintrelError(describe(kind)), kind_(kind), message_(std::move(message)) {}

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
#include "SuccessPage.inc"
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

CallbackRequestVerdict LocalServerAuthProvider::judgeRequest(std::string_view received, std::string_view host,
                                                            std::string_view callbackPath) {
    using Kind = CallbackRequestVerdict::Kind;
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string_view::npos)
        return {received.size() > maximumRequestHeadBytes ? Kind::malformed : Kind::incomplete, {}};
    if (headEnd + 4 > maximumRequestHeadBytes) return {Kind::malformed, {}};
    const std::string_view requestLine = received.substr(0, received.find("\r\n"));
    const std::size_t firstSpace = requestLine.find(' ');
    if (firstSpace == std::string_view::npos) return {Kind::malformed, {}};
    const std::string_view method = requestLine.substr(0, firstSpace);
    std::string_view target = requestLine.substr(firstSpace + 1);
    target = target.substr(0, target.find(' '));
    if (method != "GET") return {Kind::notFound, {}};
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path != callbackPath || !target.starts_with('/')) return {Kind::notFound, {}};
    try {
        return {Kind::accepted, URL::parse("http://" + std::string(host) + std::string(target))};
    } catch (const URLError&) {
        return {Kind::notFound, {}};
    }
}

URL LocalServerAuthProvider::authenticate(const URL& url, std::string_view callbackPath) {
    SocketServer server(host_);
    const int port = server.start();
    const std::string callbackURL = "http://" + host_ + ":" + std::to_string(port) + std::string(callbackPath);
    URL signInURL = rewrittenSignInURL(url, callbackURL);
    {
        const std::lock_guard lock(mutex_);
        wakeWriters_.insert(server.wakeWriter());
    }
    struct Unregister {
        LocalServerAuthProvider& provider;
        int fd;
        ~Unregister() {
            const std::lock_guard lock(provider.mutex_);
            provider.wakeWriters_.erase(fd);
        }
    } unregister{*this, server.wakeWriter()};
    opener_(signInURL);
    // The deadline counts from the browser's start; a timeout that is no usable number of seconds
    // waits no time at all, and one beyond a day waits a day.
    const double seconds = std::isfinite(timeout_) ? std::max(std::min(timeout_, 86400.0), 0.0) : 0.0;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return server.waitForCallback(callbackPath, deadline);
}

void LocalServerAuthProvider::cancel() {
    const std::lock_guard lock(mutex_);
    for (const int fd : wakeWriters_) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
}

}  // namespace zintrel
