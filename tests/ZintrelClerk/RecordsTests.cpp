/*
 * These tests pin how user and session records are read from outside data and written back. A user
 * comes either from token claims, where a bad subject yields no user, or from session JSON, where
 * malformed input throws DecodingError. The session tests encode a value, inspect the text and
 * decode it again, then check the expiry comparisons against dates passed in, so no real clock is
 * involved. The remaining tests fix the order of name fallbacks and the exact text of error
 * descriptions.
 */
#include "ZintrelClerk/Records.hpp"

#include <nlohmann/json.hpp>

#include "ZintrelCore/Coding/CodingErrors.hpp"

namespace zintrel {
namespace {

TEST(ClerkUserTests, ClaimsGiveAUserOnlyWithAStringSubject) {
    // Only the subject decides whether there is a user. Other members of the wrong type are
    // dropped one by one: last_name 7 reads as absent, and the metadata keeps plan but loses the
    // numeric seats.
    const auto user = ClerkUser::fromJWTClaims(nlohmann::json::parse(
        R"({"sub":"user_1","email":"a@b.c","first_name":"Ada","last_name":7,"image_url":"https://i",
            "public_metadata":{"plan":"pro","seats":3},"exp":1})"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->id, "user_1");
    EXPECT_EQ(user->primaryEmailAddress, "a@b.c");
    EXPECT_EQ(user->firstName, "Ada");
    EXPECT_EQ(user->lastName, std::nullopt);  // not a string
    EXPECT_EQ(user->imageURL, "https://i");
    EXPECT_EQ(user->publicMetadata, (std::map<std::string, std::string>{{"plan", "pro"}}));
    EXPECT_EQ(user->createdAt, std::nullopt);

    // A numeric subject, a missing subject and claims that are no JSON object all give an empty
    // result rather than an exception.
    EXPECT_FALSE(ClerkUser::fromJWTClaims(nlohmann::json::parse(R"({"sub":42})")));
    EXPECT_FALSE(ClerkUser::fromJWTClaims(nlohmann::json::parse(R"({"email":"a@b.c"})")));
    EXPECT_FALSE(ClerkUser::fromJWTClaims(nlohmann::json::parse(R"(["sub"])")));
    // Metadata without a string member is absent, not an empty map.
    const auto numbersOnly = ClerkUser::fromJWTClaims(nlohmann::json::parse(R"({"sub":"u","public_metadata":{"n":1}})"));
    ASSERT_TRUE(numbersOnly);
    EXPECT_EQ(numbersOnly->publicMetadata, std::nullopt);
}

TEST(ClerkUserTests, NamesFallBackInOrder) {
    ClerkUser user{.id = "u"};
    // The id does not count as a name, so fullName stays absent while displayName still has the id
    // to fall back on.
    EXPECT_EQ(user.fullName(), std::nullopt);
    EXPECT_EQ(user.displayName(), "u");
    user.primaryEmailAddress = "e@x";
    EXPECT_EQ(user.displayName(), "e@x");
    user.lastName = "Lovelace";
    // With one name part missing, the other stands alone, without a leading space.
    EXPECT_EQ(user.fullName(), "Lovelace");
    user.firstName = "Ada";
    EXPECT_EQ(user.displayName(), "Ada Lovelace");
}

TEST(ClerkSessionDataTests, JSONKeepsTokensAndUserAndDropsTheFractionOfTheExpiry) {
    ClerkUser user{.id = "user_1", .firstName = "Ada", .publicMetadata = std::map<std::string, std::string>{{"k", "v"}}};
    const ClerkSessionData session("access", "refresh", Date(800'000'000.75), user);
    const std::string json = encodeSessionJSON(session);
    const auto parsed = nlohmann::json::parse(json);
    // The date counts seconds from the start of 2001 UTC: 800,000,000 s is 9259 days and 22,400 s,
    // which gives 9 May 2026, 06:13:20. The extra 0.75 s is cut off, not rounded up.
    EXPECT_EQ(parsed["expiresAt"], "2026-05-09T06:13:20Z");
    EXPECT_FALSE(parsed["user"].contains("lastName"));  // absent, not null
    const ClerkSessionData back = decodeSessionJSON(json);
    EXPECT_EQ(back.accessToken, "access");
    EXPECT_EQ(back.refreshToken, "refresh");
    EXPECT_EQ(back.user, user);
    EXPECT_EQ(back.expiresAt, Date(800'000'000));
    // Null user members read as absent; unknown members are ignored.
    const auto withNull = decodeSessionJSON(
        R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-05-09T06:13:20Z","user":{"id":"u","email":null,"firstName":null},"extra":1})");
    EXPECT_EQ(withNull.user.firstName, std::nullopt);
}

TEST(ClerkSessionDataTests, MalformedSessionsFailToDecode) {
    // Each case breaks one rule: a missing token, a fractional second in the expiry, a numeric
    // expiry, a user without id, a numeric token, an array at the top, and text that is no JSON.
    const char* cases[] = {
        R"({"refreshToken":"r","expiresAt":"2026-05-09T06:13:20Z","user":{"id":"u"}})",
        R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-05-08T04:53:20.5Z","user":{"id":"u"}})",
        R"({"accessToken":"a","refreshToken":"r","expiresAt":800000000,"user":{"id":"u"}})",
        R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-05-09T06:13:20Z","user":{}})",
        R"({"accessToken":1,"refreshToken":"r","expiresAt":"2026-05-09T06:13:20Z","user":{"id":"u"}})",
        R"([])",
        "not json",
    };
    for (const char* json : cases) EXPECT_THROW(decodeSessionJSON(json), DecodingError) << json;
}

TEST(ClerkSessionDataTests, ExpiryChecksAndTheSingleTokenForm) {
    // Without a separate refresh token, the one token serves as both.
    const ClerkSessionData session("t", Date(1000), ClerkUser{.id = "u"});
    EXPECT_EQ(session.refreshToken, "t");
    EXPECT_FALSE(session.isExpired(Date(999.9)));
    // Both limits are inclusive. With expiry at 1000 the session is expired from 1000 itself, and
    // "soon" begins 300 s earlier, at 700 but not at 699.9.
    EXPECT_TRUE(session.isExpired(Date(1000)));
    EXPECT_FALSE(session.willExpireSoon(Date(699.9)));
    EXPECT_TRUE(session.willExpireSoon(Date(700)));
}

TEST(ClerkErrorTests, DescriptionsAreThePrefixAndTheMessage) {
    const std::pair<ClerkError, std::string> cases[] = {
        {ClerkError::authenticationFailed("m"), "Authentication failed: m"},
        {ClerkError::tokenRefreshFailed("m"), "Failed to refresh token: m"},
        {ClerkError::invalidConfiguration("m"), "Invalid configuration: m"},
        {ClerkError::networkError("m"), "Network error: m"},
        {ClerkError::invalidResponse("m"), "Invalid response: m"},
        {ClerkError::storageError("m"), "Storage error: m"},
        {ClerkError::jwtDecodingError("m"), "JWT decoding error: m"},
        {ClerkError::noSession(), "No active session. Please sign in."},
        {ClerkError::sessionExpired(), "Session has expired. Please sign in again."},
        {ClerkError::cancelled(), "Authentication was cancelled."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.description(), text);
}

}  // namespace
}  // namespace zintrel
