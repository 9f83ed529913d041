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

    // The application's instance, made on first use with the main executor installed before.
    static ZintrelClerk& shared();
    // The executor of the application's main thread; installed once by the shell before `shared`.
    static void installMainExecutor(std::shared_ptr<MainExecutor> executor);
    // `configure` on the shared instance.
    static void configureShared(const std::string& publishableKey, const URL& backendURL);

    // The application uses `shared`; tests make instances of their own on a manual executor.
    explicit ZintrelClerk(std::shared_ptr<MainExecutor> main, ClerkClient::Clock now = Date::now);
    // Waits for the client calls under way.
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
    // Runs `work` on a thread of its own, joined at the latest when this object goes.
    void runInBackground(std::function<void()> work);
    // Posts `task` to the main thread, where it runs only while this object lives.
    void postToMain(std::function<void()> task);
    static ClerkError asClerkError(std::exception_ptr failure);

    std::shared_ptr<MainExecutor> main_;
    ClerkClient::Clock now_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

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
    // The client of the last `configure`, for `currentToken` on other threads.
    mutable std::mutex tokenClientMutex_;
    std::shared_ptr<ClerkClient> tokenClient_;
};

// The token provider of the chat client: asks the sign-in state for the token and turns its
// failures into TokenError. It answers on the calling thread, usually the chat client's request
// thread, and never waits for the main thread, so it may be called there too.
class ClerkTokenProvider final : public TokenProvider {
public:
    // Asks the shared sign-in state.
    ClerkTokenProvider() = default;
    explicit ClerkTokenProvider(ZintrelClerk& clerk) : clerk_(&clerk) {}

    // noSession gives TokenError::NoToken; sessionExpired and tokenRefreshFailed give TokenExpired;
    // other ClerkErrors give RefreshFailed carrying them; other errors pass unchanged.
    std::string getToken() override;
    // The same, leaving with CancellationError at once when the request is cancelled while it
    // waits for a renewal of the session.
    std::string getTokenFor(const HTTPCancellation& request) override;

private:
    std::string tokenFor(const HTTPCancellation* request) const;
    ZintrelClerk* clerk_ = nullptr;
};

}  // namespace zintrel
