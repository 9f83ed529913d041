#include "ZintrelClerk/ZintrelClerk.hpp"


namespace zintrel {
namespace {

std::mutex sharedMutex;
std::shared_ptr<MainExecutor> sharedExecutor;

}  // namespace

void ZintrelClerk::installMainExecutor(std::shared_ptr<MainExecutor> executor) {
    const std::lock_guard lock(sharedMutex);
    sharedExecutor = std::move(executor);
}

ZintrelClerk& ZintrelClerk::shared() {
    // Made once, safely from any thread, and kept until the process ends.
    static ZintrelClerk* const instance = [] {
        const std::lock_guard lock(sharedMutex);
        if (!sharedExecutor) throw std::logic_error("ZintrelClerk: no main executor installed");
        return new ZintrelClerk(sharedExecutor);
    }();
    return *instance;
}

void ZintrelClerk::configureShared(const std::string& publishableKey, const URL& backendURL) {
    shared().configure(publishableKey, backendURL);
}

ZintrelClerk::ZintrelClerk(std::shared_ptr<MainExecutor> main, ClerkClient::Clock now)
    : main_(std::move(main)), now_(now ? std::move(now) : ClerkClient::Clock(Date::now)) {}

ZintrelClerk::~ZintrelClerk() {
    std::vector<Worker> workers;
    {
        const std::lock_guard lock(workersMutex_);
        workers.swap(workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
}

void ZintrelClerk::runInBackground(std::function<void()> work) {
    const std::lock_guard lock(workersMutex_);
    // Threads that have ended are joined as new ones start, so the list stays short.
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.done->load()) return false;
        worker.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([work = std::move(work), done] {
                            work();
                            done->store(true);
                        }),
                        done});
}

void ZintrelClerk::postToMain(std::function<void()> task) {
    main_->post([alive = std::weak_ptr<int>(lifetime_), task = std::move(task)] {
        if (!alive.expired()) task();
    });
}

ClerkError ZintrelClerk::asClerkError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ClerkError& error) {
        return error;
    } catch (const std::exception& error) {
        return ClerkError::authenticationFailed(error.what());
    } catch (...) {
        return ClerkError::authenticationFailed("Unknown error");
    }
}

void ZintrelClerk::configure(const std::string& publishableKey, const URL& backendURL,
                             std::shared_ptr<SecureStorage> storage, std::shared_ptr<AuthProvider> authProvider) {
    client_ = std::make_shared<ClerkClient>(publishableKey, backendURL, std::move(storage), std::move(authProvider), now_);
    {
        const std::lock_guard lock(tokenClientMutex_);
        tokenClient_ = client_.untracked();
    }
    postToMain([this] { load(); });
}

void ZintrelClerk::load(std::function<void(std::exception_ptr)> done) {
    const std::shared_ptr<ClerkClient> client = client_.get();
    if (!client) {
        postToMain([done] {
            if (done) done(std::make_exception_ptr(ClerkError::invalidConfiguration(std::string(notConfiguredMessage))));
        });
        return;
    }
    isLoading_ = true;
    runInBackground([this, client, done] {
        std::exception_ptr failure;
        std::optional<ClerkSessionData> session;
        try {
            client->load();
            session = client->getSessionData();
        } catch (...) {
            failure = std::current_exception();
        }
        // The failure moves to the main thread whole: an exception held on two threads would be
        // released on either, through a count the thread checker cannot follow.
        postToMain([this, failure = std::move(failure), session = std::move(session), done] {
            if (failure) {
                error_ = asClerkError(failure);
            } else if (session) {
                sessionData_ = session;
                user_ = session->user;
            }
            isLoading_ = false;
            isLoaded_ = true;
            if (done) done(failure);
        });
    });
}

void ZintrelClerk::signIn(Completion<ClerkUser> done) {
    const std::shared_ptr<ClerkClient> client = client_.get();
    if (!client) {
        postToMain([done] {
            if (done)
                done(std::nullopt,
                     std::make_exception_ptr(ClerkError::invalidConfiguration(std::string(notConfiguredMessage))));
        });
        return;
    }
    isLoading_ = true;
    error_ = std::nullopt;
    runInBackground([this, client, done] {
        std::exception_ptr failure;
        std::optional<ClerkUser> user;
        std::optional<ClerkSessionData> session;
        try {
            user = client->signIn();
            session = client->getSessionData();
        } catch (...) {
            failure = std::current_exception();
        }
        postToMain([this, failure = std::move(failure), user = std::move(user), session = std::move(session), done] {
            if (failure) {
                const ClerkError error = asClerkError(failure);
                error_ = error;
                isLoading_ = false;
                if (done) done(std::nullopt, std::make_exception_ptr(error));
                return;
            }
            if (session) {
                sessionData_ = session;
                user_ = session->user;
            }
            isLoading_ = false;
            if (done) done(user, nullptr);
        });
    });
}

void ZintrelClerk::signOut(std::function<void()> done) {
    const std::shared_ptr<ClerkClient> client = client_.get();
    if (!client) {
        if (done) postToMain(done);
        return;
    }
    runInBackground([this, client, done] {
        client->signOut();
        postToMain([this, done] {
            sessionData_ = std::nullopt;
            user_ = std::nullopt;
            error_ = std::nullopt;
            if (done) done();
        });
    });
}

void ZintrelClerk::getToken(Completion<std::string> done) {
    const std::shared_ptr<ClerkClient> client = client_.get();
    if (!client) {
        postToMain([done] {
            done(std::nullopt, std::make_exception_ptr(ClerkError::invalidConfiguration(std::string(notConfiguredMessage))));
        });
        return;
    }
    runInBackground([this, client, done] {
        std::optional<std::string> token;
        std::exception_ptr failure;
        try {
            token = client->getToken();
        } catch (...) {
            failure = std::current_exception();
        }
        postToMain([token = std::move(token), failure = std::move(failure), done] { done(token, failure); });
    });
}

std::string ZintrelClerk::currentToken() const { return currentToken(HTTPCancellation()); }

std::string ZintrelClerk::currentToken(const HTTPCancellation& request) const {
    std::shared_ptr<ClerkClient> client;
    {
        const std::lock_guard lock(tokenClientMutex_);
        client = tokenClient_;
    }
    if (!client) throw ClerkError::invalidConfiguration(std::string(notConfiguredMessage));
    return client->getToken(request);
}

bool ZintrelClerk::isSignedIn() const {
    const auto& session = sessionData_.get();
    return session && now_() < session->expiresAt;
}

std::optional<std::string> ZintrelClerk::token() const {
    if (!isSignedIn()) return std::nullopt;
    return sessionData_.get()->accessToken;
}

std::uint64_t ZintrelClerk::observe(Property property, std::function<void()> observer) {
    const auto ignoringValue = [observer = std::move(observer)](const auto&) { observer(); };
    switch (property) {
        case Property::user: return user_.observe(ignoringValue);
        case Property::isLoading: return isLoading_.observe(ignoringValue);
        case Property::isLoaded: return isLoaded_.observe(ignoringValue);
        case Property::error: return error_.observe(ignoringValue);
        case Property::client: return client_.observe(ignoringValue);
        case Property::sessionData: return sessionData_.observe(ignoringValue);
    }
    return 0;
}

std::string ClerkTokenProvider::getToken() { return tokenFor(nullptr); }

std::string ClerkTokenProvider::getTokenFor(const HTTPCancellation& request) { return tokenFor(&request); }

std::string ClerkTokenProvider::tokenFor(const HTTPCancellation* request) const {
    const ZintrelClerk& clerk = clerk_ ? *clerk_ : ZintrelClerk::shared();
    // Asked here rather than through the main thread: a request thread need not wait for a busy
    // main thread, and a call on the main thread itself could never be answered.
    try {
        return request ? clerk.currentToken(*request) : clerk.currentToken();
    } catch (const ClerkError& error) {
        switch (error.kind()) {
            case ClerkError::Kind::noSession: throw TokenError(TokenError::NoToken{});
            case ClerkError::Kind::sessionExpired:
            case ClerkError::Kind::tokenRefreshFailed: throw TokenError(TokenError::TokenExpired{});
            default: throw TokenError(TokenError::RefreshFailed{std::current_exception()});
        }
    }
}

}  // namespace zintrel
