// The build-time configuration of the assistant and sign-in: the identity service's publishable
// key, the backend's base URL, the download page and the client version. The key and the URL are
// CMake cache values (ZINTREL_CLERK_PUBLISHABLE_KEY, ZINTREL_API_URL) with neutral defaults that
// reach no real service; a product build sets them.
//
// For tests against a local stand-in, the environment variable ZINTREL_API_URL replaces the base
// URL, but only when its host is a loopback address or "localhost": the program never sends its
// tokens anywhere else on the say-so of its environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZintrelChat/URL.hpp"

namespace zintrel {

class AppConfig {
public:
    static const std::string& clerkPublishableKey();
    // The backend's base URL (worked out once: the build's value, or a loopback override).
    static const URL& apiURL();
    // The download page: apiURL + "/download".
    static const URL& updateURL();
    // The project's version, "0.2.0" when the build carries none.
    static const std::string& clientVersion();

    // The base URL from the build's value and the environment's (absent when unset): the
    // environment's when it parses and names a loopback host, else the build's. `ignored` hears
    // of an environment value that was refused.
    static URL resolveAPIURL(std::string_view buildValue, const std::optional<std::string>& environmentValue,
                             std::optional<std::string>* ignored = nullptr);
    // Whether the URL's host is "localhost", an address of 127.0.0.0/8 or ::1.
    static bool isLoopback(const URL& url);
};

}  // namespace zintrel
