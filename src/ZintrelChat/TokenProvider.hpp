// Where the chat client gets the bearer token of each request: it knows nothing of sign-in, only of
// one provider handed to it at creation.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

// A provider's report that it has no usable token.
class TokenError : public ZintrelError {
public:
    struct NoToken {};       // nobody is signed in
    struct TokenExpired {};  // the session's token expired and was not renewed
    // Getting or renewing the token failed for another reason, which it carries.
    struct RefreshFailed {
        std::exception_ptr underlying;
    };
    // The provider's token holds characters outside the bearer-token alphabet; the chat client
    // refuses it before anything is sent.
    struct InvalidToken {};
    using Case = std::variant<NoToken, TokenExpired, RefreshFailed, InvalidToken>;

    explicit TokenError(Case value);
    const Case& value() const { return case_; }

private:
    Case case_;
};

// Whether `text` may stand after "Bearer " in a header: letters, digits and "-._~+/" (the bearer
// token alphabet), then any number of "=" padding. Line breaks, NUL, spaces and every other
// character are outside it, so a token can never end its header line or start another. The empty
// text counts as inside.
bool isBearerTokenText(std::string_view text);

class HTTPCancellation;

class TokenProvider {
public:
    virtual ~TokenProvider() = default;
    // The bare token (the client adds "Bearer "). Called from the client's request thread, once per
    // request; may block, may throw.
    virtual std::string getToken() = 0;
    // The same for a request that may be cancelled while it waits for its token (its reader left,
    // or its session ended): a provider that may wait long (a renewal over the network) then
    // throws CancellationError at once. By default the request is not looked at.
    virtual std::string getTokenFor(const HTTPCancellation& request);
};

// A token known in advance. Immutable, so any thread may ask it at any time.
class StaticTokenProvider final : public TokenProvider {
public:
    explicit StaticTokenProvider(std::string token) : token_(std::move(token)) {}
    const std::string& token() const { return token_; }
    std::string getToken() override { return token_; }

private:
    std::string token_;
};

}  // namespace zintrel
