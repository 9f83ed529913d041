#include "ZintrelChat/HTTP.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

#include "ZintrelCore/Concurrency/CancellationToken.hpp"

namespace zintrel {

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    HTTPResponseReceiver& receiver;
    CURL* handle;
    bool statusReported = false;
    bool stoppedByReceiver = false;
    std::exception_ptr receiverError;

    // Reports the status of the final reply once its header block is complete.
    void reportStatusIfDue() {
        if (statusReported) return;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return;
        statusReported = true;
        receiver.onStatus(static_cast<int>(status));
    }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        try {
            transfer.reportStatusIfDue();
        } catch (...) {
            transfer.receiverError = std::current_exception();
            return 0;
        }
    }
    return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    try {
        transfer.reportStatusIfDue();
        if (transfer.receiver.onBody(std::string_view(data, size * count))) return size * count;
        transfer.stoppedByReceiver = true;
    } catch (...) {
        transfer.receiverError = std::current_exception();
    }
    return 0;  // curl ends the transfer with a write error, which is ours and not a failure
}

HTTPTransportError::Kind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HTTPTransportError::Kind::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return HTTPTransportError::Kind::timedOut;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return HTTPTransportError::Kind::connectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:  // a reply without a status line reads as HTTP/0.9, which is refused
            return HTTPTransportError::Kind::notHTTP;
        default:
            return HTTPTransportError::Kind::other;
    }
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (handle) curl_easy_cleanup(handle);
    }
};

// The one transfer of a perform, driven through a multi handle so that a cancel can wake its wait.
struct MultiHandle {
    explicit MultiHandle(CURL* transfer) : easy(transfer) {
        if (multi && curl_multi_add_handle(multi, easy) != CURLM_OK) {
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
    }
    ~MultiHandle() {
        if (!multi) return;
        curl_multi_remove_handle(multi, easy);
        curl_multi_cleanup(multi);
    }
    MultiHandle(const MultiHandle&) = delete;
    MultiHandle& operator=(const MultiHandle&) = delete;

    CURLM* multi = curl_multi_init();
    CURL* easy;
};

}  // namespace

struct HTTPCancellation::State {
    std::atomic<bool> cancelled{false};
    // Guards `multi` and `watches`: a cancel wakes the transfer's wait only while the transfer
    // holds the handle, and a watch only while it lives.
    std::mutex mutex;
    CURLM* multi = nullptr;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> watches;
    std::uint64_t nextWatch = 0;

    void cancel() {
        const std::lock_guard lock(mutex);
        if (cancelled.exchange(true, std::memory_order_acq_rel)) return;
        if (multi) curl_multi_wakeup(multi);
        for (const auto& [id, wake] : watches) wake();
    }
    bool isCancelled() const { return cancelled.load(std::memory_order_acquire); }
};

HTTPCancellation::HTTPCancellation() : state_(std::make_shared<State>()) {}

void HTTPCancellation::cancel() const { state_->cancel(); }

bool HTTPCancellation::isCancelled() const { return state_->isCancelled(); }

HTTPCancellation::Watch HTTPCancellation::watch(std::function<void()> wake) const {
    const std::lock_guard lock(state_->mutex);
    const std::uint64_t id = state_->nextWatch++;
    if (state_->isCancelled()) wake();
    else state_->watches.emplace_back(id, std::move(wake));
    return Watch(state_, id);
}

HTTPCancellation::Watch::~Watch() {
    const std::lock_guard lock(state_->mutex);
    std::erase_if(state_->watches, [this](const auto& watch) { return watch.first == id_; });
}

HTTPSession::HTTPSession(Options options) : options_(options) { initialiseCurlOnce(); }

HTTPSession::~HTTPSession() {
    {
        const std::lock_guard lock(transfersMutex_);
        ending_ = true;
        for (const auto& transfer : transfers_) transfer->cancel();
    }
    std::vector<Worker> workers;
    {
        const std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (const Worker& worker : workers) worker.cancellation.cancel();
    for (Worker& worker : workers) worker.thread.join();
}

void HTTPSession::runInBackground(std::function<void()> work, HTTPCancellation cancellation) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    const std::lock_guard lock(mutex_);
    // Threads that have ended are joined here, so the list stays as long as the requests running.
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.done->load(std::memory_order_acquire)) return false;
        worker.thread.join();
        return true;
    });
    workers_.push_back({std::thread([work = std::move(work), done] {
                            work();
                            done->store(true, std::memory_order_release);
                        }),
                        done, std::move(cancellation)});
}

void HTTPSession::perform(const HTTPRequest& request, HTTPResponseReceiver& receiver,
                          const HTTPCancellation& cancellation) const {
    CurlHandle curl;
    if (!curl.handle) throw HTTPTransportError(HTTPTransportError::Kind::other, "Could not create an HTTP transfer");
    CURL* h = curl.handle;
    Transfer transfer{receiver, h};
    char errorText[CURL_ERROR_SIZE] = {};

    for (const auto& [name, value] : request.headers) {
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl.headers = curl_slist_append(curl.headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip before large bodies.
    curl.headers = curl_slist_append(curl.headers, "Expect:");

    const std::string url = request.url.text();
    const long idleSeconds = static_cast<long>(std::max<std::chrono::seconds::rep>(options_.idleTimeout.count(), 1));
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // No signals: the process may have threads, and a peer that closes must not raise SIGPIPE.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    // The idle limit as a speed floor of one byte per second over the whole limit; no total limit.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    MultiHandle multi(h);
    if (!multi.multi) throw HTTPTransportError(HTTPTransportError::Kind::other, "Could not create an HTTP transfer");
    const std::shared_ptr<HTTPCancellation::State>& state = cancellation.state_;
    // The transfer is open from here: the session cancels it when it goes, and a cancel wakes the
    // wait below. The guard lets go of both before the multi handle is cleaned up.
    struct Open {
        const HTTPSession& session;
        const std::shared_ptr<HTTPCancellation::State>& state;
        Open(const HTTPSession& owner, const std::shared_ptr<HTTPCancellation::State>& transfer, CURLM* multi)
            : session(owner), state(transfer) {
            {
                const std::lock_guard lock(session.transfersMutex_);
                session.transfers_.push_back(state);
                if (session.ending_) state->cancel();
            }
            const std::lock_guard lock(state->mutex);
            state->multi = multi;
        }
        ~Open() {
            {
                const std::lock_guard lock(state->mutex);
                state->multi = nullptr;
            }
            const std::lock_guard lock(session.transfersMutex_);
            const auto found = std::find(session.transfers_.begin(), session.transfers_.end(), state);
            if (found != session.transfers_.end()) session.transfers_.erase(found);
        }
    } open(*this, state, multi.multi);

    std::optional<CURLcode> result;
    while (!state->isCancelled()) {
        int running = 0;
        CURLMcode step = curl_multi_perform(multi.multi, &running);
        if (step == CURLM_OK && running == 0) {
            result = CURLE_GOT_NOTHING;  // replaced by the transfer's own outcome
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.multi, &left)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        // A wait for data, the next timer of the transfer, or a cancel, whichever comes first.
        if (step == CURLM_OK) step = curl_multi_poll(multi.multi, nullptr, 0, 1000, nullptr);
        if (step != CURLM_OK) throw HTTPTransportError(HTTPTransportError::Kind::other, curl_multi_strerror(step));
    }
    if (transfer.receiverError) std::rethrow_exception(transfer.receiverError);
    if (!result) throw CancellationError();
    const CURLcode code = *result;
    if (code == CURLE_WRITE_ERROR && transfer.stoppedByReceiver) return;
    if (code != CURLE_OK) {
        const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        throw HTTPTransportError(kindOf(code), detail);
    }
    transfer.reportStatusIfDue();
}

}  // namespace zintrel
