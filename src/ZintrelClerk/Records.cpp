/*
 * Builds a user from the claims of a token and turns a session into JSON text and back.
 * encodeSessionJSON and decodeSessionJSON set up the JSON coder, which goes through the session
 * codec and, for the nested user, the user codec. The two halves of each codec must agree on
 * member names, and the two JSON functions on the date form. The error texts are put together here
 * as well, so that each ClerkError carries its finished description from construction on.
 */
#include "ZintrelClerk/Records.hpp"

#include <nlohmann/json.hpp>

#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel {
namespace {

// The last three kinds have fixed texts and ignore the message, which their factories leave empty.
std::string clerkErrorMessage(ClerkError::Kind kind, const std::string& message) {
    using Kind = ClerkError::Kind;
    switch (kind) {
        case Kind::authenticationFailed: return "Authentication failed: " + message;
        case Kind::tokenRefreshFailed: return "Failed to refresh token: " + message;
        case Kind::invalidConfiguration: return "Invalid configuration: " + message;
        case Kind::networkError: return "Network error: " + message;
        case Kind::invalidResponse: return "Invalid response: " + message;
        case Kind::storageError: return "Storage error: " + message;
        case Kind::jwtDecodingError: return "JWT decoding error: " + message;
        case Kind::noSession: return "No active session. Please sign in.";
        case Kind::sessionExpired: return "Session has expired. Please sign in again.";
        case Kind::cancelled: return "Authentication was cancelled.";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can point out a kind added without a text.
    return message;
}

// A missing claim, a JSON null and a number all give nothing, while an empty string counts as
// present.
std::optional<std::string> stringClaim(const nlohmann::json& claims, const char* name) {
    const auto found = claims.find(name);
    if (found == claims.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

// The base is initialised before the members, so the text is built before the message is moved
// away. For networkError("timeout") the description is "Network error: timeout" and message()
// stays "timeout".
ClerkError::ClerkError(Kind kind, std::string message)
    : ZintrelError(clerkErrorMessage(kind, message)), kind_(kind), message_(std::move(message)) {}

// The creation and update dates are not taken from claims, so a user made here has neither.
std::optional<ClerkUser> ClerkUser::fromJWTClaims(const nlohmann::json& claims) {
    if (!claims.is_object()) return std::nullopt;
    auto id = stringClaim(claims, "sub");
    if (!id) return std::nullopt;
    ClerkUser user{.id = std::move(*id)};
    user.primaryEmailAddress = stringClaim(claims, "email");
    user.firstName = stringClaim(claims, "first_name");
    user.lastName = stringClaim(claims, "last_name");
    user.imageURL = stringClaim(claims, "image_url");
    if (const auto metadata = claims.find("public_metadata"); metadata != claims.end() && metadata->is_object()) {
        std::map<std::string, std::string> strings;
        // Other value types are dropped: {"plan": "pro", "seats": 3} keeps just "plan". If no
        // string is left, publicMetadata stays unset instead of holding an empty map.
        for (const auto& [name, value] : metadata->items())
            if (value.is_string()) strings.emplace(name, value.get<std::string>());
        if (!strings.empty()) user.publicMetadata = std::move(strings);
    }
    return user;
}

std::optional<std::string> ClerkUser::fullName() const {
    if (firstName && lastName) return *firstName + " " + *lastName;
    if (firstName) return firstName;
    // With neither name present this returns nothing, which sends displayName on to the e-mail
    // address.
    return lastName;
}

std::string ClerkUser::displayName() const {
    if (auto name = fullName()) return *name;
    if (primaryEmailAddress) return *primaryEmailAddress;
    return id;
}

// The member names are the record's own, not those of the claims ("firstName" here, "first_name"
// in a token). Renaming one here or in decode cuts off the records already written.
void Codec<ClerkUser>::encode(Encoder& encoder, const ClerkUser& user) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", user.id);
    record.encodeIfPresent("primaryEmailAddress", user.primaryEmailAddress);
    record.encodeIfPresent("firstName", user.firstName);
    record.encodeIfPresent("lastName", user.lastName);
    record.encodeIfPresent("imageURL", user.imageURL);
    record.encodeIfPresent("createdAt", user.createdAt);
    record.encodeIfPresent("updatedAt", user.updatedAt);
    record.encodeIfPresent("publicMetadata", user.publicMetadata);
}

ClerkUser Codec<ClerkUser>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    ClerkUser user{.id = record.decode<std::string>("id")};
    user.primaryEmailAddress = record.decodeIfPresent<std::string>("primaryEmailAddress");
    user.firstName = record.decodeIfPresent<std::string>("firstName");
    user.lastName = record.decodeIfPresent<std::string>("lastName");
    user.imageURL = record.decodeIfPresent<std::string>("imageURL");
    user.createdAt = record.decodeIfPresent<Date>("createdAt");
    user.updatedAt = record.decodeIfPresent<Date>("updatedAt");
    user.publicMetadata = record.decodeIfPresent<std::map<std::string, std::string>>("publicMetadata");
    return user;
}

void Codec<ClerkSessionData>::encode(Encoder& encoder, const ClerkSessionData& session) {
    KeyedEncoder record = encoder.keyed();
    record.encode("accessToken", session.accessToken);
    record.encode("refreshToken", session.refreshToken);
    record.encode("expiresAt", session.expiresAt);
    record.encode("user", session.user);
}

// All four members are required. They are read into locals first because ClerkSessionData has no
// default constructor to fill in step by step.
ClerkSessionData Codec<ClerkSessionData>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto accessToken = record.decode<std::string>("accessToken");
    auto refreshToken = record.decode<std::string>("refreshToken");
    const Date expiresAt = record.decode<Date>("expiresAt");
    auto user = record.decode<ClerkUser>("user");
    return {std::move(accessToken), std::move(refreshToken), expiresAt, std::move(user)};
}

// The date strategy covers the expiry and the user's two dates alike. Fractions of a second are
// not written, so a session read back may differ slightly from the one saved.
std::string encodeSessionJSON(const ClerkSessionData& session) {
    JSONEncoder encoder;
    encoder.options.dateStrategy = DateCodingStrategy::iso8601;
    return encoder.encode(session);
}

ClerkSessionData decodeSessionJSON(std::string_view json) {
    JSONDecoder decoder;
    decoder.options.dateStrategy = DateCodingStrategy::iso8601;
    return decoder.decode<ClerkSessionData>(json);
}

}  // namespace zintrel
