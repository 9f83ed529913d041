/*
 * Turns token errors into fixed texts, checks that a token has only characters allowed in a bearer
 * header, and gives providers a default for requests that can be cancelled.
 */
#include "ZintrelChat/TokenProvider.hpp"

#include <algorithm>

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

namespace {
// The cause held by RefreshFailed is not in the text; callers read it from `value()`.
std::string tokenErrorMessage(const TokenError::Case& value) {
    return std::visit(Overloaded{[](const TokenError::NoToken&) { return std::string("TokenError.noToken"); },
                                 [](const TokenError::TokenExpired&) {
                                     return std::string("TokenError.tokenExpired");
                                 },
                                 [](const TokenError::RefreshFailed&) {
                                     return std::string("TokenError.refreshFailed");
                                 },
                                 [](const TokenError::InvalidToken&) {
                                     return std::string("TokenError.invalidToken");
                                 }},
                      value);
}
}  // namespace

TokenError::TokenError(Case value) : ZintrelError(tokenErrorMessage(value)), case_(std::move(value)) {}

bool isBearerTokenText(std::string_view text) {
    const std::size_t padding = text.find('=');
    // Only "=" may follow the first "=": "ab==" passes, while "a=b" fails on the "b" at index 2.
    if (padding != std::string_view::npos && text.find_first_not_of('=', padding) != std::string_view::npos) return false;
    return std::ranges::all_of(text.substr(0, padding), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~' || c == '+' || c == '/';
    });
}

// Goes through the virtual `getToken`, so a provider that overrides only that one serves both
// calls.
std::string TokenProvider::getTokenFor(const HTTPCancellation&) { return getToken(); }

}  // namespace zintrel
