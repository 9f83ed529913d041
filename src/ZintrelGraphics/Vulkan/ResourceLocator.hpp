// Finds the renderer's data files (compiled shaders, font atlas, lighting tables) by name,
// extension and subfolder. The places are tried in order and the first hit wins:
//   1. a bundle of the running application (Linux has none: skipped),
//   2. "Zintrel_ZintrelGraphics.bundle/Contents/Resources/<subfolder>/" beside the executable,
//   3. "Zintrel_ZintrelGraphics.resources/<subfolder>/" beside the executable (where the build puts
//      the compiled shaders),
//   4. "src/ZintrelGraphics/<subfolder>/" below the working directory (the source tree).
// The locator decides where a file is; `readFile` is the one whole-file read of those files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel {

class ResourceLocator {
public:
    static constexpr std::string_view bundleName = "Zintrel_ZintrelGraphics.bundle";
    static constexpr std::string_view resourceFolderName = "Zintrel_ZintrelGraphics.resources";
    static constexpr std::string_view sourceTreeFolder = "src/ZintrelGraphics/";

    // The path of name + "." + ext. Throws VulkanError::Custom
    // "Resource not found: <name>.<ext> in <subdirectory>" when no place holds it.
    static std::filesystem::path locate(std::string_view name, std::string_view ext, std::string_view subdirectory);

    // The same search with the executable's folder given (absent: steps 2 and 3 are skipped);
    // step 4 stays relative to the working directory.
    static std::filesystem::path locate(std::string_view name, std::string_view ext, std::string_view subdirectory,
                                        const std::optional<std::filesystem::path>& executableFolder);

    // The whole file's bytes. Throws VulkanError::Custom "Failed to read file: <path>" when it
    // cannot be opened or read.
    static std::vector<std::byte> readFile(const std::filesystem::path& path);

    // The folder holding the running executable, when the system tells it.
    static std::optional<std::filesystem::path> executableFolder();
};

}  // namespace zintrel
