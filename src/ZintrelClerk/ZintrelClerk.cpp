/*
 * Runs the calls of a ClerkClient on worker threads and publishes their outcome as observable
 * state through the main executor. configure comes first: it makes the client, hands it to the
 * token source and queues a load. Each operation then takes its own reference to the client, works
 * in the background and posts a task that updates the state and calls the completion. Token
 * requests from other threads bypass that state and go through the token source, whose mutex
 * guards the client pointer. Destruction cancels the running work and joins its threads.
 */
#include "ZintrelClerk/ZintrelClerk.hpp"

namespace zintrel {

// Hands tokens to callers on other threads without touching the observable state. It is held by
// shared pointer, by the ZintrelClerk and by its token providers, so a provider does not depend on
// the ZintrelClerk staying alive.
class ZintrelClerk::TokenSource {
public:
    void setClient(std::shared_ptr<ClerkClient> client) {
        const std::lock_guard lock(mutex_);
        client_ = std::move(client);
    }
    std::string token(const HTTPCancellation& request) const {
        std::shared_ptr<ClerkClient> client;
        {
            // The lock covers just the copying of the pointer. getToken may wait for the network,
            // and under the lock it would hold up setClient and every other caller. The copy also
            // keeps the client alive if configure replaces it meanwhile.
            const std::lock_guard lock(mutex_);
            client = client_;
        }
        if (!client) throw ClerkError::invalidConfiguration(std::string(notConfiguredMessage));
        return client->getToken(request);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<ClerkClient> client_;
};

// An empty clock falls back to Date::now. The same clock serves isSignedIn and is handed to the
// clients made by configure.
ZintrelClerk::ZintrelClerk(std::shared_ptr<MainExecutor> main, ClerkClient::Clock now)
    : main_(std::move(main)),
      now_(now ? std::move(now) : ClerkClient::Clock(Date::now)),
      tokenSource_(std::make_shared<TokenSource>()) {}

ZintrelClerk::~ZintrelClerk() {
    // A sign-in may wait minutes for the browser and a renewal for a silent backend: both end now,
    // and what they post for this object is dropped.
    stopping_.cancel();
    std::vector<Worker> workers;
    {
        // The list is taken under the lock but joined outside it, so the mutex is not held during
        // the wait. The joins must finish before the members go, since the workers still use this
        // object to post their results.
        const std::lock_guard lock(workersMutex_);
        workers.swap(workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
}

// Exceptions must not leave the work, as one that escapes a thread's function ends the process;
// load, signIn and getToken catch theirs and pass them on.
void ZintrelClerk::runInBackground(std::function<void(const HTTPCancellation&)> work) {
    const std::lock_guard lock(workersMutex_);
    // Threads that have ended are joined as new ones start, so the list stays short.
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.done->load()) return false;
        worker.thread.join();
        return true;
    });
    // Shared by the thread and its list entry, so the flag stays valid while entries move within
    // the vector.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([work = std::move(work), done, stopping = stopping_] {
                            // A cancellation of the call's own, ended with this object: one
                            // cancellation never serves two transfers at once.
                            const HTTPCancellation call;
                            {
                                const HTTPCancellation::Watch watch = stopping.watch([call] { call.cancel(); });
                                work(call);
                            }
                            // Set last, after the watch has ended, so that a join on seeing it
                            // hardly waits.
                            done->store(true);
                        }),
                        done});
}

// The weak pointer tells a task whether this object still exists. Nothing keeps the object alive
// between the check and the call, so it has to be destroyed on the thread that runs the posted
// tasks.
void ZintrelClerk::postToMain(std::function<void()> task) {
    main_->post([alive = std::weak_ptr<int>(lifetime_), task = std::move(task)] {
        if (!alive.expired()) task();
    });
}

// The failure must not be null, since it is rethrown to find its type. A ClerkError keeps its
// kind; another exception saying "disk full" becomes authenticationFailed with the text
// "Authentication failed: disk full".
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
    // Work already running keeps the client it captured, so calling configure again does not pull
    // one away from under it.
    client_ = std::make_shared<ClerkClient>(publishableKey, backendURL, std::move(storage), std::move(authProvider), now_);
    tokenSource_->setClient(client_.untracked());
    postToMain([this] { load(); });
}

void ZintrelClerk::load(std::function<void(std::exception_ptr)> done) {
    const std::shared_ptr<ClerkClient> client = client_.get();
    if (!client) {
        // Posted, not called directly, so the completion arrives by the same route as after real
        // work. The flags and error_ stay as they were.
        postToMain([done] {
            if (done) done(std::make_exception_ptr(ClerkError::invalidConfiguration(std::string(notConfiguredMessage))));
        });
        return;
    }
    isLoading_ = true;
    runInBackground([this, client, done](const HTTPCancellation&) {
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
            // With neither a failure nor a session, the published session and user are left alone.
            // The completion gets the original exception, while error_ holds it as a ClerkError.
            if (failure) {
                error_ = asClerkError(failure);
            } else if (session) {
                sessionData_ = session;
                user_ = session->user;
            }
            isLoading_ = false;
            // Set after a failure too: it says that a load has ended, not that a session was
            // found. Both flags change after the session and before the completion, which
            // therefore sees the final state.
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
    runInBackground([this, client, done](const HTTPCancellation& cancellation) {
        std::exception_ptr failure;
        std::optional<ClerkUser> user;
        std::optional<ClerkSessionData> session;
        try {
            user = client->signIn(cancellation);
            // Inside the same try, so a failure to read the session back counts as a failed
            // sign-in.
            session = client->getSessionData();
        } catch (...) {
            failure = std::current_exception();
        }
        postToMain([this, failure = std::move(failure), user = std::move(user), session = std::move(session), done] {
            if (failure) {
                const ClerkError error = asClerkError(failure);
                error_ = error;
                isLoading_ = false;
                // Unlike load, this passes on the converted error, the same one that error_ holds.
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
        // With no client there is nothing to sign out of, so this counts as success and not as a
        // configuration error.
        if (done) postToMain(done);
        return;
    }
    runInBackground([this, client, done](const HTTPCancellation&) {
        client->signOut();
        // The state is cleared after the client has finished; until then isSignedIn and token
        // still answer from the old session.
        postToMain([this, done] {
            sessionData_ = std::nullopt;
            user_ = std::nullopt;
            error_ = std::nullopt;
            if (done) done();
        });
    });
}

// The completion is called without a check, so it must hold a function. The outcome goes to it
// alone: a failure does not reach error_, and sessionData_ is not updated.
void ZintrelClerk::getToken(Completion<std::string> done) {
    const std::shared_ptr<ClerkClient> client = client_.get();
    if (!client) {
        postToMain([done] {
            done(std::nullopt, std::make_exception_ptr(ClerkError::invalidConfiguration(std::string(notConfiguredMessage))));
        });
        return;
    }
    runInBackground([this, client, done](const HTTPCancellation& cancellation) {
        std::optional<std::string> token;
        std::exception_ptr failure;
        try {
            token = client->getToken(cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        postToMain([token = std::move(token), failure = std::move(failure), done] { done(token, failure); });
    });
}

std::string ZintrelClerk::currentToken() const { return currentToken(HTTPCancellation()); }

// Runs on the calling thread and may block it while the client obtains a token. Destroying this
// object does not cancel it; just the caller's cancellation is passed along.
std::string ZintrelClerk::currentToken(const HTTPCancellation& request) const { return tokenSource_->token(request); }

// The moment of expiry already counts as expired: with expiresAt at 1000, a clock at 999 is signed
// in and one at 1000 is not.
bool ZintrelClerk::isSignedIn() const {
    const auto& session = sessionData_.get();
    return session && now_() < session->expiresAt;
}

// Answers from the published session and starts no renewal; getToken and currentToken ask the
// client instead.
std::optional<std::string> ZintrelClerk::token() const {
    if (!isSignedIn()) return std::nullopt;
    return sessionData_.get()->accessToken;
}

std::uint64_t ZintrelClerk::observe(Property property, std::function<void()> observer) {
    // The generic parameter lets one wrapper fit properties of different value types. Observers
    // learn that something changed and read the value themselves.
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

ClerkTokenProvider::ClerkTokenProvider(const ZintrelClerk& clerk) : source_(clerk.tokenSource_) {}

std::string ClerkTokenProvider::getToken() { return tokenFor(HTTPCancellation()); }

std::string ClerkTokenProvider::getTokenFor(const HTTPCancellation& request) { return tokenFor(request); }

std::string ClerkTokenProvider::tokenFor(const HTTPCancellation& request) const {
    // Asked here rather than through the main thread: a request thread need not wait for a busy
    // main thread, and a call on the main thread itself could never be answered.
    try {
        return source_->token(request);
    } catch (const ClerkError& error) {
        switch (error.kind()) {
            case ClerkError::Kind::noSession: throw TokenError(TokenError::NoToken{});
            // A failed refresh is reported as an expired token too. RefreshFailed is left for the
            // remaining kinds, such as networkError, and carries the original exception.
            // Exceptions other than ClerkError pass through unchanged.
            case ClerkError::Kind::sessionExpired:
            case ClerkError::Kind::tokenRefreshFailed: throw TokenError(TokenError::TokenExpired{});
            default: throw TokenError(TokenError::RefreshFailed{std::current_exception()});
        }
    }
}

}  // namespace zintrel
