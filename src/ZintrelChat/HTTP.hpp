// A small HTTP client over libcurl for the backend's endpoints: one transfer per request, the
// response body handed over as it arrives, and worker threads for requests that run in the
// background. A transfer can be ended at once from another thread; the session ends every transfer
// still open when it goes, then joins its workers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ZintrelChat/URL.hpp"
#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

struct HTTPRequest {
    std::string method = "GET";
    URL url;
    // Sent in this order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Where a transfer delivers its response; called on the thread that performs it.
class HTTPResponseReceiver {
public:
    virtual ~HTTPResponseReceiver() = default;
    // The final status, once, before any body bytes (informational 1xx replies are not reported).
    virtual void onStatus(int statusCode) = 0;
    // The next bytes of the body; false stops reading, and the transfer then ends normally.
    virtual bool onBody(std::string_view bytes) = 0;
};

// The transfer failed before the exchange ended: no connection, the idle limit, a broken stream, or
// an answer that is no HTTP reply.
class HTTPTransportError : public ZintrelError {
public:
    enum class Kind : std::uint8_t { cannotConnect, timedOut, connectionLost, notHTTP, other };
    HTTPTransportError(Kind kind, std::string description) : ZintrelError(std::move(description)), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Ends a transfer from any thread at once, also while it waits for the peer: the transfer stops,
// closes its connection and throws CancellationError. Copies share one state. Cancelled before its
// transfer starts, it ends that transfer before anything is sent.
class HTTPCancellation {
    struct State;

public:
    // While it lives, a cancel also calls its `wake` (at once, when cancelled already), so that a
    // wait other than the transfer's own (for a token, say) can end with the request.
    class Watch {
    public:
        Watch(Watch&&) = delete;
        ~Watch();

    private:
        friend class HTTPCancellation;
        Watch(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::shared_ptr<State> state_;
        std::uint64_t id_;
    };

    HTTPCancellation();
    void cancel() const;
    bool isCancelled() const;
    // `wake` runs on the cancelling thread, never after the watch has gone, and must not call back
    // into this cancellation.
    [[nodiscard]] Watch watch(std::function<void()> wake) const;

private:
    friend class HTTPSession;
    std::shared_ptr<State> state_;
};

class HTTPSession {
public:
    struct Options {
        // The longest time without data, while connecting or during the exchange, before the
        // transfer fails; a streamed reply may last as long as data keeps coming.
        std::chrono::seconds idleTimeout{60};
    };

    HTTPSession() : HTTPSession(Options{}) {}
    explicit HTTPSession(Options options);
    // Cancels every transfer still open (their performers throw CancellationError) and the
    // background work's cancellations, and waits for that work to end; it never waits for a reply.
    ~HTTPSession();
    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;

    const Options& options() const { return options_; }

    // Performs one request on the calling thread, blocking until the response has been read, the
    // receiver stopped it or it was cancelled (through `cancellation`, or by the session's end).
    // Redirects are not followed. Throws HTTPTransportError, or CancellationError once cancelled.
    void perform(const HTTPRequest& request, HTTPResponseReceiver& receiver,
                 const HTTPCancellation& cancellation = HTTPCancellation()) const;

    // Runs `work` on a thread of its own, joined at the latest when the session ends. The work
    // must not throw. When the session ends it cancels `cancellation` first, which the work hands
    // to every wait it makes (its transfers, the wait for a token), so that it ends at once.
    void runInBackground(std::function<void()> work, HTTPCancellation cancellation = HTTPCancellation());

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        HTTPCancellation cancellation;
    };

    Options options_;
    std::mutex mutex_;
    std::vector<Worker> workers_;
    // The transfers under way, cancelled when the session goes; guarded by their own lock, which
    // the performing threads take.
    mutable std::mutex transfersMutex_;
    mutable std::vector<std::shared_ptr<HTTPCancellation::State>> transfers_;
    mutable bool ending_ = false;
};

}  // namespace zintrel
