// The application's one link to the identity service, always by way of the backend: browser
// sign-in through the local callback listener, the session kept in memory and in the session store,
// restored at start, renewed through the backend's refresh endpoint once it has expired, and the
// current access token handed out for chat requests.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ZintrelChat/HTTP.hpp"
#include "ZintrelChat/URL.hpp"
#include "ZintrelClerk/LocalServerAuth.hpp"
#include "ZintrelClerk/Records.hpp"
#include "ZintrelClerk/SecureStorage.hpp"

namespace zintrel {

class ClerkClient {
public:
    using Clock = std::function<Date()>;

    // The folder name of the default session store under the data home.
    static constexpr std::string_view serviceIdentifier = "app.zintrel.ZintrelClerk";
    static constexpr std::string_view sessionKey = "clerk_session_data";
    static constexpr std::string_view signInPath = "/api/auth/native";
    static constexpr std::string_view refreshPath = "/api/auth/refresh";
    static constexpr std::string_view callbackPath = "/callback";
    // The lifetime of a callback's token when it states none that can be used.
    static constexpr double defaultLifetime = 3600;
    // Lifetimes are clamped to ten years, so an expiry is always a finite, representable time.
    static constexpr double maximumLifetime = 10 * 365 * 86400.0;
    // How much of a refresh error's body goes into its message.
    static constexpr std::size_t errorBodyCharacterLimit = 2000;

    // An absent store is a KeychainStorage named by `serviceIdentifier`; an absent provider a
    // LocalServerAuthProvider waiting 300 s on 127.0.0.1. `now` is the clock expiry is judged by.
    ClerkClient(std::string publishableKey, URL backendURL, std::shared_ptr<SecureStorage> storage = nullptr,
                std::shared_ptr<AuthProvider> authProvider = nullptr, Clock now = Date::now,
                std::shared_ptr<HTTPSession> http = nullptr);

    const URL& backendURL() const { return backendURL_; }
    const URL& frontendAPIURL() const { return frontendAPIURL_; }
    const URL& accountPortalURL() const { return accountPortalURL_; }

    // Browser sign-in; stores the new session, then adopts it, and returns its user. Blocks until
    // the browser's callback arrives or the provider gives up.
    ClerkUser signIn();
    // The same for a sign-in that may be cancelled: once it is, the wait for the browser ends with
    // ClerkError::cancelled and nothing is stored.
    ClerkUser signIn(const HTTPCancellation& cancellation);
    // Forgets the session in memory and in the store; a failure to delete is ignored.
    void signOut();
    // A valid access token: restores when nothing is in memory, refreshes an expired one (any
    // refresh failure is ClerkError::sessionExpired). Blocks during a refresh. Requests that find
    // the session expired while a refresh is under way wait for that refresh and share its outcome.
    std::string getToken();
    // The same for a request that may be cancelled: once it is, it leaves its wait for the refresh
    // (or the refresh it makes itself) with CancellationError at once, and a request that waited
    // for a refresh so abandoned makes its own.
    std::string getToken(const HTTPCancellation& request);
    // The readers restore first when nothing is in memory, ignoring a restore failure.
    std::optional<ClerkUser> getUser();
    std::optional<ClerkSessionData> getSessionData();
    bool isSignedIn();
    // Restores a stored session; the store's errors pass through.
    void load();

    // The parts of the operations above, open to tests.
    ClerkSessionData refreshAccessToken(const HTTPCancellation& request = HTTPCancellation());
    void restoreSession();
    void persistSession(const ClerkSessionData& session);
    // The user from the payload of an access token; neither header nor signature is checked.
    static ClerkUser decodeJWT(std::string_view token);
    // The identity service's frontend-API and account-portal URLs encoded in a publishable key, or
    // the service's defaults when the key holds none.
    static std::pair<URL, URL> extractURLs(std::string_view publishableKey);
    // The session a refresh reply gives `current`, expiring the lifetime it states after `now`, from
    // the reply's status and body (`truncated` when reading stopped at the body limit): 401 is
    // sessionExpired, any other status but 200 tokenRefreshFailed with the status and at most
    // 2000 characters of the body, a 200 body without a usable token and lifetime (or with a token
    // or user outside their alphabets) tokenRefreshFailed("Invalid refresh response").
    static ClerkSessionData sessionFromRefreshReply(int status, std::string body, bool truncated,
                                                    const ClerkSessionData& current, Date now);
    // The session a sign-in callback carries, expiring the lifetime it states after `now`.
    static ClerkSessionData sessionFromCallback(const URL& callback, Date now);
    // A lifetime in seconds as the callback writes it: a finite decimal number, clamped to
    // [0, maximumLifetime]; nothing for anything else.
    static std::optional<double> parseLifetime(std::string_view text);

private:
    std::optional<ClerkSessionData> currentSession();
    // Restores when nothing is in memory; true when a restore was tried and failed.
    void restoreIgnoringFailure();
    void restoreLocked();
    void persistLocked(const ClerkSessionData& session);
    void removeStoredSessionLocked();

    std::string publishableKey_;
    URL backendURL_;
    URL accountPortalURL_;
    URL frontendAPIURL_;
    std::shared_ptr<SecureStorage> storage_;
    std::shared_ptr<AuthProvider> authProvider_;
    Clock now_;
    std::shared_ptr<HTTPSession> http_;
    // Guards the session in memory, the store and the refresh under way, held only for their local
    // work: never across the browser wait of a sign-in or the network wait of a refresh, so a token
    // request is answered while a sign-in waits for the browser.
    std::mutex mutex_;
    std::optional<ClerkSessionData> currentSession_;
    struct Renewal;
    std::shared_ptr<Renewal> renewal_;
};

}  // namespace zintrel
