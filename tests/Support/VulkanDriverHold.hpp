// Keeps the Vulkan drivers that VK_DRIVER_FILES names loaded until the program ends.
//
// The loader unloads a driver when the last instance goes. Lavapipe keeps caches of its shader
// compiler reachable only from its own globals; once it is unloaded, the leak checker no longer sees
// those roots and reports the caches as leaked. Holding the driver loaded keeps them visible,
// without hiding any real leak behind a suppression. Call it before the first instance is made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <dlfcn.h>

namespace zintrel::test {

// The driver library an ICD manifest names ("library_path"), as the loader would resolve it; empty
// when the manifest names none.
inline std::string vulkanDriverLibrary(const std::filesystem::path& manifest) {
    std::ifstream file(manifest);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t key = text.find("\"library_path\"");
    if (key == std::string::npos) return {};
    const std::size_t open = text.find('"', text.find(':', key));
    const std::size_t close = text.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) return {};
    const std::filesystem::path library = text.substr(open + 1, close - open - 1);
    if (library.is_relative() && library.has_parent_path()) return (manifest.parent_path() / library).string();
    return library.string();
}

inline void holdVulkanDriversLoaded() {
    const char* variable = std::getenv("VK_DRIVER_FILES");
    if (variable == nullptr) return;
    const std::string drivers = variable;
    std::size_t start = 0;
    while (start <= drivers.size()) {
        std::size_t end = drivers.find(':', start);
        if (end == std::string::npos) end = drivers.size();
        const std::string library = vulkanDriverLibrary(drivers.substr(start, end - start));
        if (!library.empty()) dlopen(library.c_str(), RTLD_NOW | RTLD_NODELETE);
        start = end + 1;
    }
}

}  // namespace zintrel::test
