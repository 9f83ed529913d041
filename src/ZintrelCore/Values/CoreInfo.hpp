// The kernel information record: the version and build number the kernel reports.
#pragma once

#include <string_view>

#include "ZintrelCore/Base/Version.hpp"

namespace zintrel {

struct ZintrelCoreInfo {
    static constexpr const std::string_view& version = zintrelVersion;
    static constexpr const std::string_view& buildNumber = zintrelBuildNumber;
    static void initialize() {}
};

}  // namespace zintrel
