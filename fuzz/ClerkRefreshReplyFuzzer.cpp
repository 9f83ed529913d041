// Feeds arbitrary bytes to the reading of a refresh reply, under the statuses the endpoint gives
// (the first byte chooses it and whether reading stopped at the body limit): the reply gives a
// session or a ClerkError, never another failure. A session keeps the refresh token, has an access
// token of the bearer alphabet and a user without control characters, and expires within the
// clamped lifetime; 401 is always sessionExpired, and a refused refresh's message holds at most
// 2000 characters of the body.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ZintrelChat/TokenProvider.hpp"
#include "ZintrelClerk/ClerkClient.hpp"
#include "ZintrelCore/Base/UTF8.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace {

bool holdsControlCharacter(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    if (size == 0) return 0;
    const LogCapture quiet;
    static constexpr int statuses[] = {200, 200, 200, 200, 401, 500, 0, 302};
    const int status = statuses[data[0] % std::size(statuses)];
    const bool truncated = (data[0] & 0x80) != 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Date now(800'000'000);
    const ClerkSessionData current("access-old", "refresh-kept", now, ClerkUser{.id = "user_1", .imageURL = "https://i"});
    try {
        const ClerkSessionData session = ClerkClient::sessionFromRefreshReply(status, body, truncated, current, now);
        if (status != 200 || truncated) __builtin_trap();
        if (session.refreshToken != current.refreshToken || !isBearerTokenText(session.accessToken)) __builtin_trap();
        const double expiry = session.expiresAt.timeIntervalSinceReferenceDate();
        if (!std::isfinite(expiry) || expiry < 800'000'000 || expiry > 800'000'000 + ClerkClient::maximumLifetime)
            __builtin_trap();
        const ClerkUser& user = session.user;
        if (holdsControlCharacter(user.id) || holdsControlCharacter(user.primaryEmailAddress.value_or("")) ||
            holdsControlCharacter(user.firstName.value_or("")) || holdsControlCharacter(user.lastName.value_or("")))
            __builtin_trap();
        // Without a user id in the reply the user stays whole.
        if (user.id == current.user.id && user.imageURL && user != current.user) __builtin_trap();
    } catch (const ClerkError& error) {
        if (status == 401 && error.kind() != ClerkError::Kind::sessionExpired) __builtin_trap();
        if (status != 401 && status != 0 && error.kind() != ClerkError::Kind::tokenRefreshFailed) __builtin_trap();
        if (status != 200 && status != 401 && status != 0) {
            const std::string prefix = "HTTP " + std::to_string(status) + ": ";
            const std::string& message = error.message();
            if (!message.starts_with(prefix) || !isValidUTF8(message)) __builtin_trap();
            if (characterCount(std::string_view(message).substr(prefix.size())) > ClerkClient::errorBodyCharacterLimit)
                __builtin_trap();
        }
    }
    return 0;
}
