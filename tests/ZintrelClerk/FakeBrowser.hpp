// A browser for the sign-in tests: handed to the listener as its opener, it visits the sign-in
// address on a thread of its own with libcurl, following the backend's redirect to the callback,
// after an optional prelude of misbehaving clients aimed at the listener.
#pragma once

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/ProcessResources.hpp"
#include "ZintrelChat/URL.hpp"
#include "ZintrelClerk/LocalServerAuth.hpp"

namespace zintrel::clerktest {

// A plain TCP connection to the loopback port, or -1.
inline int connectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void sendText(int fd, std::string_view text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Everything the peer sends until it closes (at most a few seconds).
inline std::string readToEnd(int fd) {
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The port of the listener named in the "callback" item of a rewritten sign-in address.
inline int callbackPort(const URL& signInURL) {
    const URL callback = URL::parse(signInURL.queryValue("callback").value());
    const std::string& authority = callback.authority();
    return std::stoi(authority.substr(authority.rfind(':') + 1));
}

// Local clients that misbehave towards the listener, on a thread of their own until they go: each
// keeps `count` connections open and opens a new one whenever the listener drops one.
class HostileClients {
public:
    enum class Kind : std::uint8_t {
        silent,  // connects and sends nothing
        drip,    // sends a request head that never ends, one byte every 500 ms
    };

    HostileClients(int port, Kind kind, int count) : port_(port), kind_(kind), count_(count) {
        for (int i = 0; i < count_; ++i) connections_.push_back(open());
        thread_ = std::thread([this] { run(); });
    }
    ~HostileClients() {
        stopping_ = true;
        thread_.join();
        for (const Connection& connection : connections_) ::close(connection.fd);
    }
    HostileClients(const HostileClients&) = delete;
    HostileClients& operator=(const HostileClients&) = delete;

    // Connections the listener has closed so far.
    int dropped() const { return dropped_; }

private:
    struct Connection {
        int fd;
        std::size_t sent = 0;
    };
    Connection open() const { return {connectToLoopback(port_)}; }

    void run() {
        static const std::string endless = "GET /callback?access_token=forged HTTP/1.1\r\nX-Padding: " + std::string(4000, 'x');
        auto nextDrip = std::chrono::steady_clock::now();
        while (!stopping_) {
            std::vector<pollfd> fds;
            for (const Connection& connection : connections_) fds.push_back({connection.fd, POLLIN | POLLRDHUP, 0});
            ::poll(fds.data(), fds.size(), 20);
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                Connection& connection = connections_[i];
                char byte;
                const bool gone = connection.fd < 0 || (fds[i].revents != 0 && ::recv(connection.fd, &byte, 1, MSG_DONTWAIT) <= 0);
                if (!gone) continue;
                if (connection.fd >= 0) ::close(connection.fd);
                ++dropped_;
                connection = open();
            }
            if (kind_ == Kind::drip && std::chrono::steady_clock::now() >= nextDrip) {
                nextDrip += std::chrono::milliseconds(500);
                for (Connection& connection : connections_) {
                    if (connection.fd < 0) continue;
                    ::send(connection.fd, &endless[connection.sent % endless.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    ++connection.sent;
                }
            }
        }
    }

    const int port_;
    const Kind kind_;
    const int count_;
    std::vector<Connection> connections_;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> dropped_ = 0;
    std::thread thread_;
};

class FakeBrowser {
public:
    struct Visit {
        long status = 0;
        std::string body;
        std::string finalAddress;
    };

    // Runs before the visit, with the listener's port; the silent clients it leaves open are
    // closed when the browser is joined.
    std::function<void(int port, std::vector<int>& keptOpen)> prelude;
    // The address visited; by default the address handed to the opener.
    std::function<std::string(const URL& opened)> address = [](const URL& opened) { return opened.text(); };
    // When false the opener records the address but visits nothing (a user who never signs in).
    bool visits = true;

    FakeBrowser() {
        static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        (void)initialised;
    }
    ~FakeBrowser() { join(); }
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    BrowserOpener opener() {
        return [this](const URL& url) {
            const std::lock_guard lock(mutex_);
            opened_.push_back(url);
            if (!visits) return;
            threads_.emplace_back([this, url] { run(url); });
        };
    }

    void join() {
        std::vector<std::thread> threads;
        {
            const std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (std::thread& thread : threads) thread.join();
        const std::lock_guard lock(mutex_);
        for (const int fd : keptOpen_) ::close(fd);
        keptOpen_.clear();
    }
    std::vector<URL> opened() {
        const std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<Visit> visitsMade() {
        const std::lock_guard lock(mutex_);
        return visits_;
    }

private:
    void run(const URL& url) {
        std::vector<int> keptOpen;
        if (prelude) prelude(callbackPort(url), keptOpen);
        Visit visit;
        CURL* curl = curl_easy_init();
        const std::string target = address(url);
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &visit.body);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* body) {
            static_cast<std::string*>(body)->append(data, size * count);
            return size * count;
        });
        if (curl_easy_perform(curl) == CURLE_OK) {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &visit.status);
            char* final = nullptr;
            curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final);
            if (final) visit.finalAddress = final;
        }
        curl_easy_cleanup(curl);
        const std::lock_guard lock(mutex_);
        visits_.push_back(std::move(visit));
        keptOpen_.insert(keptOpen_.end(), keptOpen.begin(), keptOpen.end());
    }

    std::mutex mutex_;
    std::vector<URL> opened_;
    std::vector<Visit> visits_;
    std::vector<std::thread> threads_;
    std::vector<int> keptOpen_;
};

using process::eventually;
using process::openDescriptorCount;
using process::threadCount;

}  // namespace zintrel::clerktest
