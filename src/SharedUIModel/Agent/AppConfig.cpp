/*
 * Supplies fixed settings that are worked out on first use and then handed out by reference for
 * the rest of the process. The backend URL passes through one filter: an environment value must
 * parse, use http or https and name a loopback host, or the build's value stands. The download
 * page is derived from that result, so an accepted override moves both.
 */
#include "SharedUIModel/Agent/AppConfig.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ZintrelCore/Base/Version.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

#ifndef ZINTREL_CLERK_PUBLISHABLE_KEY
#define ZINTREL_CLERK_PUBLISHABLE_KEY "pk_live_YXV0aC56aW50cmVsLmludmFsaWQk"
#endif
#ifndef ZINTREL_API_URL
#define ZINTREL_API_URL "https://zintrel.invalid"
#endif

namespace zintrel {

namespace {

// The host of an authority "[userinfo@]host[:port]", brackets of an IPv6 literal removed.
std::string hostOf(std::string_view authority) {
    // Cutting at the last '@' keeps userinfo from posing as the host: "localhost:80@other" yields
    // "other".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // Brackets are handled before the port, since an IPv6 literal has colons of its own:
    // "[::1]:8080" gives "::1".
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        return std::string(authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace

bool AppConfig::isLoopback(const URL& url) {
    std::string host = hostOf(url.authority());
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

URL AppConfig::resolveAPIURL(std::string_view buildValue, const std::optional<std::string>& environmentValue,
                             std::optional<std::string>* ignored) {
    if (environmentValue) {
        try {
            URL candidate = URL::parse(*environmentValue);
            if ((candidate.scheme() == "http" || candidate.scheme() == "https") && isLoopback(candidate)) return candidate;
        } catch (const URLError&) {
        }
        // Reached after a parse error as well as after a refused scheme or host; an accepted value
        // has already returned.
        if (ignored) *ignored = *environmentValue;
    }
    // Outside the try block, so a malformed build value throws to the caller.
    return URL::parse(buildValue);
}

const std::string& AppConfig::clerkPublishableKey() {
    static const std::string key = ZINTREL_CLERK_PUBLISHABLE_KEY;
    return key;
}

const URL& AppConfig::apiURL() {
    // The environment is read during this one initialization, so later changes to the variable
    // have no effect.
    static const URL url = [] {
        const char* environment = std::getenv("ZINTREL_API_URL");
        std::optional<std::string> ignored;
        URL resolved = resolveAPIURL(ZINTREL_API_URL, environment ? std::optional<std::string>(environment) : std::nullopt,
                                     &ignored);
        if (ignored) {
            PlatformLog::console("[AppConfig] Ignoring ZINTREL_API_URL \"" + *ignored +
                                 "\": only a loopback host may replace the backend URL");
        }
        return resolved;
    }();
    return url;
}

const URL& AppConfig::updateURL() {
    static const URL url = apiURL().appendingPath("download");
    return url;
}

const std::string& AppConfig::clientVersion() {
    static const std::string version = zintrelVersion.empty() ? std::string("0.2.0") : std::string(zintrelVersion);
    return version;
}

}  // namespace zintrel
