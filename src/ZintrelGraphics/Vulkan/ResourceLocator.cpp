#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"

#include <cstdint>
#include <fstream>
#include <system_error>

#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// The subfolder's components split at "/", empty ones dropped, appended to `base`.
std::filesystem::path appendComponents(std::filesystem::path base, std::string_view subdirectory) {
    std::size_t start = 0;
    while (start <= subdirectory.size()) {
        std::size_t end = subdirectory.find('/', start);
        if (end == std::string_view::npos) end = subdirectory.size();
        if (end > start) base /= std::string(subdirectory.substr(start, end - start));
        start = end + 1;
    }
    return base;
}

// Existence as the file-exists query answers it: a folder of that name counts too.
bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

std::vector<std::byte> ResourceLocator::readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::byte> data;
    // In blocks straight into the result: the lighting files run to megabytes, and taken a
    // character at a time through a stream iterator into a growing vector they were most of the
    // picture tests' own CPU time in the unoptimised sanitizer build. The first block is the whole
    // file where its size is known (one byte more, so that the read meets the end): grown by 64 KiB
    // at a time, the bytes were allocated, zeroed and copied over again at every doubling. Blocks
    // of 64 KiB take whatever the size did not tell.
    constexpr std::size_t step = 1 << 16;
    std::error_code sizeError;
    const std::uintmax_t known = std::filesystem::file_size(path, sizeError);
    std::size_t block = sizeError ? step : static_cast<std::size_t>(known) + 1;
    std::size_t size = 0;
    while (file) {
        data.resize(size + block);
        file.read(reinterpret_cast<char*>(data.data() + size), static_cast<std::streamsize>(block));
        size += static_cast<std::size_t>(file.gcount());
        block = step;
    }
    if (!file.eof()) throw VulkanError(VulkanError::Custom{"Failed to read file: " + path.string()});
    data.resize(size);
    return data;
}

std::optional<std::filesystem::path> ResourceLocator::executableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    return executable.parent_path();
}

std::filesystem::path ResourceLocator::locate(std::string_view name, std::string_view ext,
                                              std::string_view subdirectory) {
    return locate(name, ext, subdirectory, executableFolder());
}

std::filesystem::path ResourceLocator::locate(std::string_view name, std::string_view ext,
                                              std::string_view subdirectory,
                                              const std::optional<std::filesystem::path>& executableFolder) {
    std::string fileName(name);
    fileName += '.';
    fileName += ext;

    if (executableFolder) {
        const std::filesystem::path inBundle =
            appendComponents(*executableFolder / std::string(bundleName) / "Contents" / "Resources", subdirectory) /
            fileName;
        if (fileExists(inBundle)) return inBundle;
        const std::filesystem::path inFolder =
            appendComponents(*executableFolder / std::string(resourceFolderName), subdirectory) / fileName;
        if (fileExists(inFolder)) return inFolder;
    }
    // Plain text joining: the subfolder is used as given here.
    const std::filesystem::path inSourceTree(std::string(sourceTreeFolder) + std::string(subdirectory) + "/" + fileName);
    if (fileExists(inSourceTree)) return inSourceTree;

    throw VulkanError(VulkanError::Custom{"Resource not found: " + fileName + " in " + std::string(subdirectory)});
}

}  // namespace zintrel
