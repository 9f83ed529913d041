// The values sign-in passes around and stores: one session with its two tokens, expiry and user, the
// signed-in user, and the errors of sign-in with the texts the user sees.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Coding/CodecDeclarations.hpp"
#include "ZintrelCore/Coding/CodingErrors.hpp"

namespace zintrel {

struct ClerkUser {
    std::string id;  // the identity service's user id (the token's subject)
    std::optional<std::string> primaryEmailAddress;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> imageURL;
    std::optional<Date> createdAt;
    std::optional<Date> updatedAt;
    std::optional<std::map<std::string, std::string>> publicMetadata;  // string values only

    // A user from the decoded payload of an access token: "sub" (required), "email", "first_name",
    // "last_name", "image_url" and the string members of "public_metadata", each only when it holds
    // a JSON string. Nothing without a string "sub" or when `claims` is no object.
    static std::optional<ClerkUser> fromJWTClaims(const nlohmann::json& claims);

    // First and last name joined by a space, or whichever is present.
    std::optional<std::string> fullName() const;
    // The full name, else the e-mail address, else the id.
    std::string displayName() const;

    friend bool operator==(const ClerkUser&, const ClerkUser&) = default;
};

struct ClerkSessionData {
    std::string accessToken;
    std::string refreshToken;
    Date expiresAt;  // when the access token stops being handed out without a refresh
    ClerkUser user;

    ClerkSessionData(std::string accessToken_, std::string refreshToken_, Date expiresAt_, ClerkUser user_)
        : accessToken(std::move(accessToken_)),
          refreshToken(std::move(refreshToken_)),
          expiresAt(expiresAt_),
          user(std::move(user_)) {}
    // One text serving as both tokens.
    ClerkSessionData(const std::string& token, Date expiresAt_, ClerkUser user_)
        : ClerkSessionData(token, token, expiresAt_, std::move(user_)) {}

    const std::string& token() const { return accessToken; }
    bool isExpired(Date now) const { return now >= expiresAt; }
    // Within five minutes of expiring, or expired.
    bool willExpireSoon(Date now) const { return Date(now.timeIntervalSinceReferenceDate() + 300) >= expiresAt; }
};

// The failures of sign-in. Each case's description is what the user sees.
class ClerkError : public ZintrelError {
public:
    enum class Kind : std::uint8_t {
        authenticationFailed,
        tokenRefreshFailed,
        invalidConfiguration,
        networkError,
        invalidResponse,
        storageError,
        jwtDecodingError,
        noSession,
        sessionExpired,
        cancelled,
    };

    static ClerkError authenticationFailed(std::string message) { return {Kind::authenticationFailed, std::move(message)}; }
    static ClerkError tokenRefreshFailed(std::string message) { return {Kind::tokenRefreshFailed, std::move(message)}; }
    static ClerkError invalidConfiguration(std::string message) { return {Kind::invalidConfiguration, std::move(message)}; }
    static ClerkError networkError(std::string message) { return {Kind::networkError, std::move(message)}; }
    static ClerkError invalidResponse(std::string message) { return {Kind::invalidResponse, std::move(message)}; }
    static ClerkError storageError(std::string message) { return {Kind::storageError, std::move(message)}; }
    static ClerkError jwtDecodingError(std::string message) { return {Kind::jwtDecodingError, std::move(message)}; }
    static ClerkError noSession() { return {Kind::noSession, {}}; }
    static ClerkError sessionExpired() { return {Kind::sessionExpired, {}}; }
    static ClerkError cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return kind_; }
    // The case's message; empty for the three cases without one.
    const std::string& message() const { return message_; }

    friend bool operator==(const ClerkError& a, const ClerkError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    ClerkError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
};

// The session JSON is written with whole-second ISO 8601 dates ("2026-12-12T01:50:41Z").
std::string encodeSessionJSON(const ClerkSessionData& session);
// Throws DecodingError when a required member is missing or has the wrong type, or a date is not in
// the form written.
ClerkSessionData decodeSessionJSON(std::string_view json);

template <>
struct Codec<ClerkUser> {
    static void encode(Encoder& encoder, const ClerkUser& user);
    static ClerkUser decode(const Decoder& decoder);
};
template <>
struct Codec<ClerkSessionData> {
    static void encode(Encoder& encoder, const ClerkSessionData& session);
    static ClerkSessionData decode(const Decoder& decoder);
};

}  // namespace zintrel
