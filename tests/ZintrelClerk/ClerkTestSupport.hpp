// Helpers of the sign-in tests: a private data home, a maker of unsigned tokens, a settable clock.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel::clerktest {

// Points XDG_DATA_HOME at a fresh folder for the test's life and restores the old value after.
class TemporaryDataHome {
public:
    TemporaryDataHome() {
        char pattern[] = "/tmp/zintrel-clerk-XXXXXX";
        // mkdtemp answers null when it cannot make the folder (a full disk, say).
        if (::mkdtemp(pattern) == nullptr)
            throw std::system_error(errno, std::generic_category(), std::string("mkdtemp ") + pattern);
        path_ = pattern;
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    ~TemporaryDataHome() {
        if (old_) ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> old_;
};

inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 0777;
}

inline std::string base64URL(std::string_view text) {
    std::string encoded = base64Encoded({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    for (char& c : encoded) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return encoded;
}

// header.claims.signature, unsigned: only the payload is ever read.
inline std::string makeJWT(const nlohmann::json& claims) {
    return base64URL(R"({"alg":"RS256","typ":"JWT"})") + "." + base64URL(claims.dump()) + ".c2lnbmF0dXJl";
}

// A clock the test moves by hand; safe to read from any thread.
class TestClock {
public:
    explicit TestClock(double seconds = 800'000'000.25) : seconds_(seconds) {}
    Date now() const { return Date(seconds_.load()); }
    void set(double seconds) { seconds_ = seconds; }
    void advance(double seconds) { seconds_ = seconds_.load() + seconds; }
    std::function<Date()> function() {
        return [this] { return now(); };
    }

private:
    std::atomic<double> seconds_;
};

}  // namespace zintrel::clerktest
