// How a browser sign-in comes back to the application: the sign-in page is shown in the user's
// browser, whose last step is a request to a one-shot HTTP listener on the loopback address. The
// provider rewrites the page's "callback" parameter to that listener, waits for the request on the
// callback path and hands its URL (with the tokens in the query) back to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ZintrelChat/HTTP.hpp"
#include "ZintrelChat/URL.hpp"
#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

// Failures of the local callback exchange. The cases carry no text of their own for the user; the
// description is a generic one naming the case's number.
class AuthProviderError : public ZintrelError {
public:
    enum class Kind : std::uint8_t {
        serverStartFailed,  // "Failed to create socket", "Failed to bind socket", ...
        callbackFailed,     // "Failed to accept connection"
        browserOpenFailed,
        callbackTimeout,
        cancelled,
        invalidCallbackURL,
    };

    static AuthProviderError serverStartFailed(std::string message) { return {Kind::serverStartFailed, std::move(message)}; }
    static AuthProviderError callbackFailed(std::string message) { return {Kind::callbackFailed, std::move(message)}; }
    static AuthProviderError browserOpenFailed() { return {Kind::browserOpenFailed, {}}; }
    static AuthProviderError callbackTimeout() { return {Kind::callbackTimeout, {}}; }
    static AuthProviderError cancelled() { return {Kind::cancelled, {}}; }
    static AuthProviderError invalidCallbackURL() { return {Kind::invalidCallbackURL, {}}; }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    AuthProviderError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
};

class AuthProvider {
public:
    virtual ~AuthProvider() = default;
    // Shows `url` in the browser and blocks until the browser's request for `callbackPath` arrives;
    // returns that request's URL, query included. Once `cancellation` is cancelled (its owner is
    // going) the wait ends at once with AuthProviderError::cancelled.
    virtual URL authenticate(const URL& url, std::string_view callbackPath, const HTTPCancellation& cancellation) = 0;
};

// Shows a URL in the user's browser; throws when it cannot be started.
using BrowserOpener = std::function<void(const URL&)>;

// Starts "xdg-open <url>" without a shell (the URL is one argument, never parsed by a shell) and
// reaps the child on a helper thread when it ends. Throws std::system_error when it cannot start.
void openInSystemBrowser(const URL& url);

// Where one sign-in's callback must arrive: the listener's address and port, the callback path
// and, as the path's last segment, a secret of that sign-in alone. Only the page the sign-in
// address was given to learns the secret, so a request without it is no callback of this sign-in
// whoever sends it.
struct CallbackEndpoint {
    std::string host;
    int port = 0;
    std::string path;
    std::string secret;

    // "http://" + host + ":" + port + path + "/" + secret: the callback the sign-in address carries.
    std::string address() const;
    // The one Host header value a request for that address carries.
    std::string hostHeader() const;
};

// What the listener makes of the bytes one connection has sent so far.
struct CallbackRequestVerdict {
    enum class Kind : std::uint8_t {
        incomplete,  // the header block has not ended yet: read on
        malformed,   // too large, or no request line of two parts: closed without a reply
        notFound,    // neither a GET of the callback path nor below it: 404
        badRequest,  // a Host other than the listener's, the callback path without this sign-in's
                     // secret, or without a usable sign-in result in its query: 400
        accepted,    // the callback: `url` is "http://" + host + path + the target's query
    };
    Kind kind = Kind::incomplete;
    std::optional<URL> url;
};

class LocalServerAuthProvider final : public AuthProvider {
public:
    // A request's header block may be at most this long.
    static constexpr std::size_t maximumRequestHeadBytes = 16 * 1024;
    // A connection has this long from its accept to send its whole request head; a browser sends it
    // at once, so only a client that stalls is dropped.
    static constexpr std::chrono::seconds requestHeadDeadline{2};
    // Sending a reply may take at most this long.
    static constexpr std::chrono::seconds replyDeadline{2};
    // Connections waiting for their request head at once. At this number a new connection takes
    // the place of the oldest waiting one, so stalled clients cannot lock the browser out.
    static constexpr std::size_t maximumConnections = 16;
    // A waiting connection keeps its place at least this long, so a burst of connections behind the
    // browser's cannot displace it before its request has arrived; the burst waits its turn in the
    // kernel's queue instead.
    static constexpr std::chrono::milliseconds placeKept{500};

    explicit LocalServerAuthProvider(double timeout = 300.0, std::string host = "127.0.0.1",
                                     BrowserOpener opener = openInSystemBrowser);

    double timeout() const { return timeout_; }
    const std::string& host() const { return host_; }

    // The secret's length in random bytes (written as twice as many hexadecimal digits).
    static constexpr std::size_t secretBytes = 32;

    // Listens on `host` at a port the system picks, opens the browser on `url` with its "callback"
    // parameter pointing there (`callbackPath` followed by a fresh random secret), and serves
    // connections until a GET of that address, under the Host header naming it, whose query
    // carries a sign-in result arrives or `timeout` seconds have passed since the browser was
    // started. Any other request gets 400 (a wrong Host, the callback path without the secret or
    // without a usable result) or 404 (or a close, when it is no HTTP request) and the wait goes
    // on. A cancel wakes the wait through the listener's wake pipe; cancelled before, the browser
    // is never opened. Nothing listens after it returns. The URL handed back is
    // "http://" + host + `callbackPath` + the query, without the secret.
    URL authenticate(const URL& url, std::string_view callbackPath, const HTTPCancellation& cancellation) override;

    // The sign-in URL with every "callback", "redirect_uri" and "redirect_url" item removed and one
    // "callback" item with `callbackURL` appended; the other items keep their order.
    static URL rewrittenSignInURL(const URL& url, const std::string& callbackURL);
    // The verdict on the bytes received so far on one connection. The secret is compared in a
    // time that does not depend on where it differs.
    static CallbackRequestVerdict judgeRequest(std::string_view received, const CallbackEndpoint& endpoint);
    // A new secret: `secretBytes` bytes of the system's random source as lower-case hexadecimal.
    static std::string newSecret();
    // Whether a callback's raw query decodes (every "%" begins an escape of two hexadecimal digits,
    // every name and value is UTF-8) and carries what a sign-in reads: an "error" with a value, or
    // an access token ("access_token", else "token") and a refresh token ("refresh_token", else
    // "token"), each from the first item of its name, an item without "=" counting as none.
    static bool carriesSignInResult(std::string_view rawQuery);
    // The whole success reply: status line, headers and the page.
    static const std::string& successReply();
    static const std::string& successPage();

private:
    double timeout_;
    std::string host_;
    BrowserOpener opener_;
};

}  // namespace zintrel
