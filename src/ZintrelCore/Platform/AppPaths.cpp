/*
 * Works out per-user folders from the environment first and from the password database when HOME
 * gives nothing, so dataHome() depends on homeFolder() only when XDG_DATA_HOME is unusable.
 */
#include "ZintrelCore/Platform/AppPaths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zintrel {

std::filesystem::path AppPaths::homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null. The entry's strings lie in `buffer`, so
    // pw_dir must be copied into the returned path before this function ends.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
}

std::filesystem::path AppPaths::dataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return data;
    return homeFolder() / ".local" / "share";
}

}  // namespace zintrel
