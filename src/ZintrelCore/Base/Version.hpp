// The kernel's version and build number. Their values live in one source file that the build
// generates from the project's version, so a version bump recompiles that file alone.
#pragma once

#include <string_view>

namespace zintrel {

extern const std::string_view zintrelVersion;
extern const std::string_view zintrelBuildNumber;

}  // namespace zintrel
