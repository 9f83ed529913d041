// The one object through which the application sees and drives sign-in. It lives on the main
// thread: it sequences calls into the identity-service client, which run on threads of their own,
// and mirrors their results into observable state that the sign-in views follow. The chat client's
// token provider asks it for the bearer token of each request.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ZintrelChat/TokenProvider.hpp"
#include "ZintrelClerk/ClerkClient.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {

class ZintrelClerk {
public:
    // The state an observer can follow; the derived `isSignedIn`, `token` and `accessToken` follow
    // `sessionData`.
    enum class Property : std::uint8_t { user, isLoading, isLoaded, error, client, sessionData };

    template <class T>
    using Completion = std::function<void(std::optional<T> value, std::exception_ptr error)>;

    // The application's `main` makes the one instance and hands it to the chat sidebars and their
    // token providers; tests make instances of their own on a manual executor.
    explicit ZintrelClerk(std::shared_ptr<MainExecutor> main, ClerkClient::Clock now = Date::now);
    // Ends the waits that could last (a browser sign-in's wait for its callback, a token renewal's
    // transfer), then waits for the client calls under way; their completions are dropped. So an
    // application that quits during a sign-in quits at once.
    ~ZintrelClerk();
    ZintrelClerk(const ZintrelClerk&) = delete;
    ZintrelClerk& operator=(const ZintrelClerk&) = delete;

    MainExecutor& mainExecutor() const { return *main_; }

    // Everything below is used on the main thread. The operations return at once; their completion
    // runs on the main thread once the client has answered.

    // Makes a new client (replacing any earlier one) with the given store and provider, or the
    // client's defaults, and posts a restore whose outcome is discarded.
    void configure(const std::string& publishableKey, const URL& backendURL,
                   std::shared_ptr<SecureStorage> storage = nullptr, std::shared_ptr<AuthProvider> authProvider = nullptr);
    // Restores a stored session into `sessionData` and `user`; a failure is recorded in `error`.
    void load(std::function<void(std::exception_ptr)> done = {});
    // Browser sign-in; a failure is recorded in `error` and handed on as a ClerkError, and the
    // earlier session and user stay.
    void signIn(Completion<ClerkUser> done = {});
    // Forgets the session, user and error; never fails.
    void signOut(std::function<void()> done = {});
    // A valid access token from the client; changes no state here.
    void getToken(Completion<std::string> done);
    // The same from any thread, the main thread included, answered on the calling thread (which
    // waits while an expired session is renewed) without waiting for the main thread. Throws what
    // the completion of `getToken` would report.
    std::string currentToken() const;
    // The same for a request that may be cancelled meanwhile (ClerkClient::getToken).
    std::string currentToken(const HTTPCancellation& request) const;

    // The client of the last `configure`, which token requests on other threads ask; shared with
    // the token providers, which may outlive this object (a chat request still running at quit).
    class TokenSource;

    const std::optional<ClerkUser>& user() const { return user_.get(); }
    bool isLoading() const { return isLoading_.get(); }
    bool isLoaded() const { return isLoaded_.get(); }
    const std::optional<ClerkError>& error() const { return error_.get(); }
    // A session copy whose expiry is still ahead, judged at each read.
    bool isSignedIn() const;
    std::optional<std::string> token() const;
    std::optional<std::string> accessToken() const { return token(); }

    // Calls `observer` after each write to the property that notifies: writes of an equal value
    // to `user`, `isLoading` and `isLoaded` notify nobody; the others notify on every write.
    std::uint64_t observe(Property property, std::function<void()> observer);

    // The text of the failure of use before configuration.
    static constexpr std::string_view notConfiguredMessage =
        "ZintrelClerk not configured. Call configure(publishableKey:) first.";

private:
    friend class ClerkTokenProvider;

    // Runs `work` on a thread of its own, joined at the latest when this object goes, with a
    // cancellation that is cancelled when this object goes.
    void runInBackground(std::function<void(const HTTPCancellation&)> work);
    // Posts `task` to the main thread, where it runs only while this object lives.
    void postToMain(std::function<void()> task);
    static ClerkError asClerkError(std::exception_ptr failure);

    std::shared_ptr<MainExecutor> main_;
    ClerkClient::Clock now_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    // Cancelled when this object goes, and with it the cancellation of every call under way.
    HTTPCancellation stopping_;

    ObservableProperty<std::optional<ClerkUser>> user_{std::nullopt, NotifyPolicy::onChange};
    ObservableProperty<bool> isLoading_{false, NotifyPolicy::onChange};
    ObservableProperty<bool> isLoaded_{false, NotifyPolicy::onChange};
    ObservableProperty<std::optional<ClerkError>> error_{std::nullopt, NotifyPolicy::onEveryWrite};
    ObservableProperty<std::shared_ptr<ClerkClient>> client_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<std::optional<ClerkSessionData>> sessionData_{std::nullopt, NotifyPolicy::onEveryWrite};

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex workersMutex_;
    std::vector<Worker> workers_;
    std::shared_ptr<TokenSource> tokenSource_;
};

// The token provider of the chat client: asks the sign-in state's client for the token and turns
// its failures into TokenError. It answers on the calling thread, usually the chat client's request
// thread, and never waits for the main thread, so it may be called there too. It keeps what it
// asks, so a request that comes after the sign-in state has gone is answered as before.
class ClerkTokenProvider final : public TokenProvider {
public:
    explicit ClerkTokenProvider(const ZintrelClerk& clerk);

    // noSession gives TokenError::NoToken; sessionExpired and tokenRefreshFailed give TokenExpired;
    // other ClerkErrors give RefreshFailed carrying them; other errors pass unchanged.
    std::string getToken() override;
    // The same, leaving with CancellationError at once when the request is cancelled while it
    // waits for a renewal of the session.
    std::string getTokenFor(const HTTPCancellation& request) override;

private:
    std::string tokenFor(const HTTPCancellation& request) const;
    std::shared_ptr<const ZintrelClerk::TokenSource> source_;
};

}  // namespace zintrel
