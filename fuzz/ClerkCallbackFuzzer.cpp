// Feeds arbitrary bytes to the sign-in listener as one connection's request, and whatever it
// accepts on to the reading of the callback's query into a session: the listener's verdict never
// accepts a request without the sign-in's secret path and the listener's own Host, and the query
// gives a session with a finite expiry or a ClerkError.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZintrelClerk/ClerkClient.hpp"
#include "ZintrelClerk/LocalServerAuth.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const LogCapture quiet;
    // Every prefix a connection could have delivered so far gets a verdict without a crash.
    const CallbackEndpoint endpoint{"127.0.0.1", 50123, "/callback", "0f1e2d3c4b5a6978"};
    const auto verdict = LocalServerAuthProvider::judgeRequest(bytes, endpoint);
    if (verdict.kind != CallbackRequestVerdict::Kind::accepted) return 0;
    if (!verdict.url || verdict.url->path() != "/callback" || verdict.url->authority() != "127.0.0.1") __builtin_trap();
    if (!bytes.starts_with("GET /callback/0f1e2d3c4b5a6978") || bytes.find("127.0.0.1:50123") == std::string_view::npos)
        __builtin_trap();
    try {
        const ClerkSessionData session = ClerkClient::sessionFromCallback(*verdict.url, Date(800'000'000));
        const double expiry = session.expiresAt.timeIntervalSinceReferenceDate();
        if (!std::isfinite(expiry) || expiry < 800'000'000 || expiry > 800'000'000 + ClerkClient::maximumLifetime)
            __builtin_trap();
    } catch (const ClerkError&) {
    }
    return 0;
}
