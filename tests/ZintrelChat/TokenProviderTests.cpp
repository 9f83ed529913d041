/*
 * Checks that StaticTokenProvider hands back the token it was built with, even an empty one, and
 * that a TokenError keeps its case and, for a failed refresh, the exception behind it.
 */
#include "ZintrelChat/TokenProvider.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zintrel {
namespace {

TEST(StaticTokenProvider, ReturnsItsTokenUncheckedEveryTime) {
    StaticTokenProvider empty("");
    EXPECT_EQ(empty.getToken(), "");
    StaticTokenProvider provider("abc.def");
    // Asking through the base class must give the same token, on repeated calls too.
    TokenProvider& asked = provider;
    EXPECT_EQ(asked.getToken(), "abc.def");
    EXPECT_EQ(asked.getToken(), "abc.def");
    EXPECT_EQ(provider.token(), "abc.def");
}

TEST(TokenError, RefreshFailedCarriesItsCause) {
    try {
        throw TokenError(TokenError::RefreshFailed{std::make_exception_ptr(std::runtime_error("offline"))});
    } catch (const TokenError& error) {
        const auto* failed = std::get_if<TokenError::RefreshFailed>(&error.value());
        // Stops here on a null pointer, since the next line dereferences it.
        ASSERT_NE(failed, nullptr);
        EXPECT_THROW(std::rethrow_exception(failed->underlying), std::runtime_error);
    }
    EXPECT_TRUE(std::holds_alternative<TokenError::NoToken>(TokenError(TokenError::NoToken{}).value()));
    EXPECT_NE(TokenError(TokenError::NoToken{}).description(), TokenError(TokenError::TokenExpired{}).description());
}

}  // namespace
}  // namespace zintrel
