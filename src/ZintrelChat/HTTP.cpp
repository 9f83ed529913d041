#include "ZintrelChat/HTTP.hpp"

#include <curl/curl.h>

#include <exception>
#include <limits>
#include <mutex>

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

}  // namespace

HTTPSession::HTTPSession(Options options) : options_(options) { initialiseCurlOnce(); }

HTTPSession::~HTTPSession() {
    std::vector<Worker> workers;
    {
        const std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
}

void HTTPSession::runInBackground(std::function<void()> work) {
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
                        done});
}

void HTTPSession::perform(const HTTPRequest& request, HTTPResponseReceiver& receiver) const {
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

    const CURLcode code = curl_easy_perform(h);
    if (transfer.receiverError) std::rethrow_exception(transfer.receiverError);
    if (code == CURLE_WRITE_ERROR && transfer.stoppedByReceiver) return;
    if (code != CURLE_OK) {
        const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        throw HTTPTransportError(kindOf(code), detail);
    }
    transfer.reportStatusIfDue();
}

}  // namespace zintrel
