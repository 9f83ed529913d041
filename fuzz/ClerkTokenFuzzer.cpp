// Feeds arbitrary text to the sign-in's token payload decoding and to the reader of a stored
// session: decoding fails only with a ClerkError, reading only with a DecodingError, and a session
// that reads writes JSON that reads back to the same value and the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ZintrelClerk/ClerkClient.hpp"
#include "ZintrelClerk/Records.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LogCapture quiet;
    try {
        ClerkClient::decodeJWT(text);
    } catch (const ClerkError&) {
    }
    try {
        const ClerkSessionData session = decodeSessionJSON(text);
        const std::string once = encodeSessionJSON(session);
        const ClerkSessionData again = decodeSessionJSON(once);
        if (encodeSessionJSON(again) != once || !(again.user == session.user) ||
            again.accessToken != session.accessToken || again.refreshToken != session.refreshToken)
            __builtin_trap();
    } catch (const DecodingError&) {
    } catch (const EncodingError&) {
        // A date with a zone offset may read as a UTC time outside the years 0000-9999, which has
        // no text to be written as; such a session is read but never written back.
    }
    return 0;
}
