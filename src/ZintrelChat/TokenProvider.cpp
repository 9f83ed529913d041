#include "ZintrelChat/TokenProvider.hpp"

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

namespace {
std::string tokenErrorMessage(const TokenError::Case& value) {
    return std::visit(Overloaded{[](const TokenError::NoToken&) { return std::string("TokenError.noToken"); },
                                 [](const TokenError::TokenExpired&) {
                                     return std::string("TokenError.tokenExpired");
                                 },
                                 [](const TokenError::RefreshFailed&) {
                                     return std::string("TokenError.refreshFailed");
                                 }},
                      value);
}
}  // namespace

TokenError::TokenError(Case value) : ZintrelError(tokenErrorMessage(value)), case_(std::move(value)) {}

std::string TokenProvider::getTokenFor(const HTTPCancellation&) { return getToken(); }

}  // namespace zintrel
