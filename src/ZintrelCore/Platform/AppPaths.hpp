// Where the application keeps its per-user files on Linux: the XDG data home, which the session
// store and other saved state live under.
#pragma once

#include <filesystem>

namespace zintrel {

class AppPaths {
public:
    // "$XDG_DATA_HOME" when it is set to an absolute path, else "<home>/.local/share" (the XDG
    // specification ignores a relative value). Read anew on every call, so tests may point it at a
    // folder of their own.
    static std::filesystem::path dataHome();
    // "$HOME" when set and not empty, else the home folder of the user's password entry.
    static std::filesystem::path homeFolder();
};

}  // namespace zintrel
