#include "ZintrelClerk/ClerkClient.hpp"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <condition_variable>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "ZintrelChat/TokenProvider.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

constexpr std::string_view logPrefix = "[ZintrelClerk] ";

// The identity service's own defaults, used when a publishable key names no frontend host.
constexpr std::string_view defaultFrontendAPIURL = "https://api.identity.invalid";
constexpr std::string_view defaultAccountPortalURL = "https://accounts.identity.invalid";
// A frontend host ends in the first suffix; its account portal is the same name under the second.
constexpr std::string_view frontendDomainSuffix = ".identity-frontend.invalid";
constexpr std::string_view accountPortalDomainSuffix = ".identity-accounts.invalid";

// The largest body read of a successful refresh reply; a reply beyond it is unusable.
constexpr std::size_t refreshReplyByteLimit = 1 << 20;

void log(std::string_view text) { PlatformLog::console(std::string(logPrefix) + std::string(text)); }

// Query item names only: their values carry tokens.
std::string itemNames(const std::vector<URLQueryItem>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i].name;
    }
    return text + "]";
}

std::string lengthNote(std::string_view secret) { return "(" + std::to_string(secret.size()) + " characters)"; }

// The address without its query and fragment, which may carry tokens.
std::string withoutQuery(const URL& url) { return url.scheme() + "://" + url.authority() + url.path(); }

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The body of a refused refresh as text for the error: its first characters, or "Unknown error"
// when it is not UTF-8. `truncated` says the reading stopped early, so a character may be cut.
std::string errorBodyText(std::string body, bool truncated) {
    if (truncated) {
        std::size_t end = body.size();
        while (end > 0 && isContinuationByte(body[end - 1])) --end;
        if (end > 0) body.resize(end - 1);  // the last character may lack its continuation bytes
    }
    if (!isValidUTF8(body)) return "Unknown error";
    std::size_t characters = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (isContinuationByte(body[i])) continue;
        if (characters == ClerkClient::errorBodyCharacterLimit) return body.substr(0, i);
        ++characters;
    }
    return body;
}

// Collects a refresh reply: the status, and the body up to a limit that depends on it.
class RefreshReplyReader final : public HTTPResponseReceiver {
public:
    void onStatus(int statusCode) override { status = statusCode; }
    bool onBody(std::string_view bytes) override {
        // A refused refresh shows at most 2000 characters of at most four bytes each.
        const std::size_t limit =
            status == 200 ? refreshReplyByteLimit + 1 : ClerkClient::errorBodyCharacterLimit * 4 + 4;
        const std::size_t room = limit - body.size();
        body.append(bytes.substr(0, room));
        truncated = bytes.size() >= room;
        return !truncated;
    }

    int status = 0;
    std::string body;
    bool truncated = false;
};

// A C0 or C1 control character or DEL, as one byte or, for C1, in its two-byte UTF-8 form.
bool containsControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

// A user whose texts hold no control character: they reach the console and the views, where a line
// break or an escape would let the sender write lines of its own.
bool isPlainUser(const ClerkUser& user) {
    const auto plain = [](const std::optional<std::string>& text) { return !text || !containsControlCharacter(*text); };
    if (containsControlCharacter(user.id) || !plain(user.primaryEmailAddress) || !plain(user.firstName) ||
        !plain(user.lastName) || !plain(user.imageURL))
        return false;
    if (!user.publicMetadata) return true;
    return std::ranges::none_of(*user.publicMetadata, [](const auto& member) {
        return containsControlCharacter(member.first) || containsControlCharacter(member.second);
    });
}

// Both tokens keep to the bearer-token alphabet: the access token goes into a header line as it is.
bool hasUsableTokens(const ClerkSessionData& session) {
    return isBearerTokenText(session.accessToken) && isBearerTokenText(session.refreshToken);
}

double clampedLifetime(double seconds) { return std::max(std::min(seconds, ClerkClient::maximumLifetime), 0.0); }

}  // namespace

ClerkClient::ClerkClient(std::string publishableKey, URL backendURL, std::shared_ptr<SecureStorage> storage,
                         std::shared_ptr<AuthProvider> authProvider, Clock now, std::shared_ptr<HTTPSession> http)
    : publishableKey_(std::move(publishableKey)),
      backendURL_(std::move(backendURL)),
      storage_(storage ? std::move(storage) : std::make_shared<KeychainStorage>(serviceIdentifier)),
      authProvider_(authProvider ? std::move(authProvider) : std::make_shared<LocalServerAuthProvider>()),
      now_(now ? std::move(now) : Clock(Date::now)),
      http_(http ? std::move(http) : std::make_shared<HTTPSession>()) {
    auto [api, portal] = extractURLs(publishableKey_);
    frontendAPIURL_ = std::move(api);
    accountPortalURL_ = std::move(portal);
}

std::pair<URL, URL> ClerkClient::extractURLs(std::string_view publishableKey) {
    const URL fallbackAPI = URL::parse(defaultFrontendAPIURL);
    const URL fallbackPortal = URL::parse(defaultAccountPortalURL);
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= publishableKey.size();) {
        const std::size_t end = std::min(publishableKey.find('_', start), publishableKey.size());
        if (end > start) pieces.push_back(publishableKey.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 3) return {fallbackAPI, fallbackPortal};
    std::string encoded(pieces[2]);
    for (std::size_t i = 3; i < pieces.size(); ++i) encoded += "_" + std::string(pieces[i]);
    while (encoded.size() % 4 != 0) encoded += '=';
    const auto bytes = base64Decoded(encoded);
    if (!bytes) return {fallbackAPI, fallbackPortal};
    std::string host(bytes->begin(), bytes->end());
    if (!isValidUTF8(host)) return {fallbackAPI, fallbackPortal};
    if (host.ends_with('$')) host.pop_back();
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!host.empty() && isSpace(host.back())) host.pop_back();
    host.erase(0, std::min(host.find_first_not_of(" \t\n\r\v\f"), host.size()));
    std::string portalHost = host;
    for (std::size_t at = 0; (at = portalHost.find(frontendDomainSuffix, at)) != std::string::npos;) {
        portalHost.replace(at, frontendDomainSuffix.size(), accountPortalDomainSuffix);
        at += accountPortalDomainSuffix.size();
    }
    const auto parsedOr = [](const std::string& text, const URL& fallback) {
        try {
            return URL::parse(text);
        } catch (const URLError&) {
            return fallback;
        }
    };
    return {parsedOr("https://" + host, fallbackAPI), parsedOr("https://" + portalHost, fallbackPortal)};
}

std::optional<double> ClerkClient::parseLifetime(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return clampedLifetime(value);
}

ClerkUser ClerkClient::decodeJWT(std::string_view token) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t dot = token.find('.', start);
        pieces.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    log("JWT has " + std::to_string(pieces.size()) + " parts");
    if (pieces.size() < 2) {
        log("Invalid JWT - expected 3 parts, got " + std::to_string(pieces.size()) + ". Token: " + lengthNote(token));
        throw ClerkError::jwtDecodingError("Invalid JWT format - expected 3 parts separated by dots, got " +
                                           std::to_string(pieces.size()));
    }
    std::string payload(pieces[1]);
    while (payload.size() % 4 != 0) payload += '=';
    for (char& c : payload) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    const auto bytes = base64Decoded(payload);
    if (!bytes) throw ClerkError::jwtDecodingError("Failed to decode JWT payload");
    const auto claims = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (claims.is_discarded() || !claims.is_object()) throw ClerkError::jwtDecodingError("Failed to parse JWT claims");
    auto user = ClerkUser::fromJWTClaims(claims);
    if (!user) throw ClerkError::jwtDecodingError("Failed to create user from claims");
    return std::move(*user);
}

ClerkSessionData ClerkClient::sessionFromCallback(const URL& callback, Date now) {
    const std::vector<URLQueryItem> items = callback.queryItems();
    log("Query items: " + itemNames(items));
    const auto value = [&items](std::string_view name) -> std::optional<std::string> {
        for (const URLQueryItem& item : items)
            if (item.name == name) return item.value;  // the first item of the name decides
        return std::nullopt;
    };
    if (const auto error = value("error"))
        throw ClerkError::authenticationFailed(*error + ": " + value("error_description").value_or("Unknown error"));
    const auto token = value("token");
    auto accessToken = value("access_token");
    if (!accessToken) accessToken = token;
    auto refreshToken = value("refresh_token");
    if (!refreshToken) refreshToken = token;
    if (!accessToken || !refreshToken) {
        log("Available params: " + itemNames(items));
        throw ClerkError::authenticationFailed("No tokens in callback");
    }
    log("Got access token: " + lengthNote(*accessToken));
    log("Got refresh token: " + lengthNote(*refreshToken));
    if (!isBearerTokenText(*accessToken) || !isBearerTokenText(*refreshToken)) {
        log("Refused tokens outside the token alphabet");
        throw ClerkError::authenticationFailed("Invalid token in callback");
    }
    const auto lifetimeText = value("expires_in");
    const double lifetime = (lifetimeText ? parseLifetime(*lifetimeText) : std::nullopt).value_or(defaultLifetime);
    ClerkUser user;
    if (auto userId = value("user_id")) {
        user.id = std::move(*userId);
        user.primaryEmailAddress = value("email");
        user.firstName = value("first_name");
        user.lastName = value("last_name");
    } else {
        user = decodeJWT(*accessToken);
    }
    if (!isPlainUser(user)) throw ClerkError::authenticationFailed("Invalid user in callback");
    return {std::move(*accessToken), std::move(*refreshToken),
            Date(now.timeIntervalSinceReferenceDate() + lifetime), std::move(user)};
}

ClerkUser ClerkClient::signIn() { return signIn(HTTPCancellation()); }

ClerkUser ClerkClient::signIn(const HTTPCancellation& cancellation) {
    URL signInURL = backendURL_.withPath(std::string(signInPath));
    try {
        signInURL = signInURL.withQueryItems({{"callback", "http://127.0.0.1" + std::string(callbackPath)}});
    } catch (const URLError&) {
        throw ClerkError::invalidConfiguration("Failed to build sign-in URL");
    }
    log("Opening sign-in URL: " + signInURL.text());
    std::optional<URL> callback;
    try {
        callback = authProvider_->authenticate(signInURL, callbackPath, cancellation);
    } catch (const AuthProviderError& error) {
        if (error.kind() == AuthProviderError::Kind::callbackTimeout)
            throw ClerkError::authenticationFailed("Authentication timed out");
        if (error.kind() == AuthProviderError::Kind::cancelled) throw ClerkError::cancelled();
        throw ClerkError::authenticationFailed(error.description());
    }
    log("Callback URL: " + withoutQuery(*callback));
    ClerkSessionData session = sessionFromCallback(*callback, now_());
    const std::string userId = session.user.id;
    ClerkUser user = session.user;
    {
        const std::lock_guard lock(mutex_);
        persistLocked(session);
        currentSession_ = std::move(session);
    }
    log("Sign in successful for user: " + userId);
    return user;
}

void ClerkClient::signOut() {
    const std::lock_guard lock(mutex_);
    currentSession_.reset();
    removeStoredSessionLocked();
}

ClerkSessionData ClerkClient::sessionFromRefreshReply(int status, std::string body, bool truncated,
                                                      const ClerkSessionData& current, Date now) {
    if (status == 0) throw ClerkError::networkError("Invalid response");
    if (status == 401) throw ClerkError::sessionExpired();
    if (status != 200)
        throw ClerkError::tokenRefreshFailed("HTTP " + std::to_string(status) + ": " + errorBodyText(std::move(body), truncated));
    const auto reply = truncated ? nlohmann::json() : nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) throw ClerkError::tokenRefreshFailed("Invalid refresh response");
    const auto accessToken = reply.find("accessToken");
    const auto expiresIn = reply.find("expiresIn");
    if (accessToken == reply.end() || !accessToken->is_string() || expiresIn == reply.end() || !expiresIn->is_number() ||
        !std::isfinite(expiresIn->get<double>()))
        throw ClerkError::tokenRefreshFailed("Invalid refresh response");
    ClerkUser user = current.user;
    if (const auto userId = reply.find("userId"); userId != reply.end() && userId->is_string()) {
        const auto text = [&reply](const char* name) -> std::optional<std::string> {
            const auto found = reply.find(name);
            if (found == reply.end() || !found->is_string()) return std::nullopt;
            return found->get<std::string>();
        };
        user = ClerkUser{.id = userId->get<std::string>()};
        user.primaryEmailAddress = text("email");
        user.firstName = text("firstName");
        user.lastName = text("lastName");
    }
    ClerkSessionData session(accessToken->get<std::string>(), current.refreshToken,
                             Date(now.timeIntervalSinceReferenceDate() + clampedLifetime(expiresIn->get<double>())),
                             std::move(user));
    if (!hasUsableTokens(session) || !isPlainUser(session.user))
        throw ClerkError::tokenRefreshFailed("Invalid refresh response");
    return session;
}

ClerkSessionData ClerkClient::refreshAccessToken(const HTTPCancellation& request) {
    const auto current = currentSession();
    if (!current) throw ClerkError::noSession();
    log("Refreshing access token...");
    HTTPRequest refresh;
    refresh.method = "POST";
    refresh.url = backendURL_.withPath(std::string(refreshPath));
    refresh.headers = {{"Content-Type", "application/json"}};
    refresh.body = nlohmann::json{{"refreshToken", current->refreshToken}}.dump();
    RefreshReplyReader reply;
    try {
        http_->perform(refresh, reply, request);
    } catch (const HTTPTransportError& error) {
        if (error.kind() != HTTPTransportError::Kind::notHTTP) throw;
        throw ClerkError::networkError("Invalid response");
    }
    ClerkSessionData session = sessionFromRefreshReply(reply.status, std::move(reply.body), reply.truncated, *current, now_());
    {
        const std::lock_guard lock(mutex_);
        // A sign-out or another sign-in during the refresh has the last word: the renewal belongs
        // to a session that is gone, and storing it would bring that session back.
        if (!currentSession_ || currentSession_->refreshToken != current->refreshToken ||
            currentSession_->accessToken != current->accessToken)
            throw ClerkError::sessionExpired();
        persistLocked(session);
        currentSession_ = session;
    }
    log("Access token refreshed successfully");
    return session;
}

// One refresh under way and the token requests waiting for its outcome.
struct ClerkClient::Renewal {
    enum class Outcome : std::uint8_t { renewed, failed, abandoned };
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<Outcome> outcome;
    std::string token;  // when renewed

    void finish(Outcome ended, std::string renewed = {}) {
        {
            const std::lock_guard lock(mutex);
            outcome = ended;
            token = std::move(renewed);
        }
        finished.notify_all();
    }
    // The outcome, or CancellationError as soon as `request` is cancelled.
    Outcome wait(const std::shared_ptr<Renewal>& self, const HTTPCancellation& request) {
        // The watch outlives the lock below: a cancel takes the renewal's lock while it holds the
        // cancellation's own, so this side must never hold them the other way round.
        const HTTPCancellation::Watch watch = request.watch([self] {
            const std::lock_guard lock(self->mutex);
            self->finished.notify_all();
        });
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return outcome || request.isCancelled(); });
        if (!outcome) throw CancellationError();
        return *outcome;
    }
};

std::string ClerkClient::getToken() { return getToken(HTTPCancellation()); }

std::string ClerkClient::getToken(const HTTPCancellation& request) {
    for (;;) {
        std::shared_ptr<Renewal> renewal;
        bool renews = false;
        {
            const std::lock_guard lock(mutex_);
            if (!currentSession_) restoreLocked();
            if (!currentSession_) throw ClerkError::noSession();
            if (now_() < currentSession_->expiresAt) return currentSession_->accessToken;
            // Many requests find an expired session at once (a chat turn, parallel requests): one
            // refresh serves them all, so the backend sees one renewal of the refresh token, not
            // one per request.
            if (!renewal_) {
                renewal_ = std::make_shared<Renewal>();
                renews = true;
            }
            renewal = renewal_;
        }
        if (renews) {
            Renewal::Outcome outcome = Renewal::Outcome::failed;
            std::string token;
            try {
                token = refreshAccessToken(request).accessToken;
                outcome = Renewal::Outcome::renewed;
            } catch (const CancellationError&) {
                // The request that refreshed has gone (its reader left, its session ended): the
                // refresh says nothing about the session, and a waiting request takes it up anew.
                outcome = Renewal::Outcome::abandoned;
            } catch (...) {
                // Every failure of a refresh means the same to the requests: the session has expired.
            }
            {
                const std::lock_guard lock(mutex_);
                renewal_.reset();
            }
            renewal->finish(outcome, token);
            if (outcome == Renewal::Outcome::abandoned) throw CancellationError();
            if (outcome == Renewal::Outcome::failed) throw ClerkError::sessionExpired();
            return token;
        }
        switch (renewal->wait(renewal, request)) {
            case Renewal::Outcome::renewed: {
                const std::lock_guard lock(renewal->mutex);
                return renewal->token;
            }
            case Renewal::Outcome::failed: throw ClerkError::sessionExpired();
            case Renewal::Outcome::abandoned: continue;
        }
    }
}

std::optional<ClerkSessionData> ClerkClient::currentSession() {
    const std::lock_guard lock(mutex_);
    return currentSession_;
}

void ClerkClient::restoreIgnoringFailure() {
    const std::lock_guard lock(mutex_);
    if (currentSession_) return;
    try {
        restoreLocked();
    } catch (...) {
        // A reader goes on as if nothing were stored.
    }
}

std::optional<ClerkUser> ClerkClient::getUser() {
    restoreIgnoringFailure();
    const auto session = currentSession();
    if (!session) return std::nullopt;
    return session->user;
}

std::optional<ClerkSessionData> ClerkClient::getSessionData() {
    restoreIgnoringFailure();
    return currentSession();
}

bool ClerkClient::isSignedIn() {
    restoreIgnoringFailure();
    const auto session = currentSession();
    return session && now_() < session->expiresAt;
}

void ClerkClient::load() { restoreSession(); }

void ClerkClient::restoreSession() {
    const std::lock_guard lock(mutex_);
    restoreLocked();
}

void ClerkClient::restoreLocked() {
    std::optional<Bytes> stored;
    try {
        stored = storage_->load(std::string(sessionKey));
    } catch (const SecureStorageError& refusal) {
        // A session others could read may have leaked, one they could write may not be this user's,
        // and something that is no small private file is no session at all: none is used. It is
        // removed where that is possible, and the next sign-in stores a private one.
        const auto* failed = std::get_if<SecureStorageError::LoadFailed>(&refusal.value());
        const std::string reason = failed ? failed->message : refusal.description();
        log("Stored session refused: " + reason);
        removeStoredSessionLocked();
        throw ClerkError::storageError("The stored session was refused: " + reason + ". Please sign in again.");
    }
    if (!stored) return;
    std::optional<ClerkSessionData> session;
    try {
        session = decodeSessionJSON(std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
    } catch (const DecodingError&) {
        removeStoredSessionLocked();
        return;
    }
    // Only a sign-in or a renewal writes the store, and both refuse such values: they were put
    // there by someone else, and are no session of this user's.
    if (!hasUsableTokens(*session) || !isPlainUser(session->user)) {
        log("Stored session refused: a token or the user holds characters outside its alphabet");
        removeStoredSessionLocked();
        return;
    }
    // An expired stored session is discarded, never refreshed.
    if (now_() >= session->expiresAt) {
        removeStoredSessionLocked();
        return;
    }
    currentSession_ = std::move(session);
}

void ClerkClient::persistSession(const ClerkSessionData& session) {
    const std::lock_guard lock(mutex_);
    persistLocked(session);
}

void ClerkClient::persistLocked(const ClerkSessionData& session) {
    const std::string json = encodeSessionJSON(session);
    storage_->save(std::string(sessionKey), Bytes(json.begin(), json.end()));
}

void ClerkClient::removeStoredSessionLocked() {
    try {
        storage_->remove(std::string(sessionKey));
    } catch (...) {
        // The session is gone from memory either way; a file that cannot be removed is read as
        // expired or unreadable next time and removed then.
    }
}

}  // namespace zintrel
