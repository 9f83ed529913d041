/*
 * Looks a document up by file name in up to three folders and returns the first copy that can be
 * read. The two public loaders only choose the name and extension; loadResource walks the folders,
 * and readUTF8File turns each kind of failure into nullopt, so the search treats a malformed file
 * just like a missing one. Apart from the executable's folder, which standard() keeps after
 * finding it once, no state is held between calls.
 */
#include "ZintrelCore/Platform/AgentDocsLoader.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "ZintrelCore/Base/UTF8.hpp"

#ifndef ZINTREL_AGENT_DOCS_INSTALL_DIR
#define ZINTREL_AGENT_DOCS_INSTALL_DIR "/usr/local/share/zintrel/AgentDocs"
#endif

namespace zintrel {

namespace fs = std::filesystem;

namespace {

// The whole file as text, or nothing when it is not a readable regular file of well-formed UTF-8.
std::optional<std::string> readUTF8File(const fs::path& path) {
    std::error_code error;
    // With an error_code this overload returns false on failure instead of throwing, so an
    // inaccessible path simply moves the search on.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad() || !isValidUTF8(text)) return std::nullopt;
    return text;
}

std::optional<fs::path> executableFolder() {
    std::error_code error;
    // The link gives the running binary's own path, whatever argv[0] or the working directory is.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    return executable.parent_path();
}

}  // namespace

AgentDocsLoader::Locations AgentDocsLoader::Locations::standard() {
    // The first result is kept for the life of the process, even when it is nullopt.
    static const std::optional<fs::path> folder = executableFolder();
    Locations locations;
    if (folder) locations.resourceFolder = *folder / std::string(resourceFolderName);
    locations.installedFolder = fs::path(ZINTREL_AGENT_DOCS_INSTALL_DIR);
    return locations;
}

std::optional<std::string> AgentDocsLoader::loadSystemPrompt(const Locations& locations) {
    return loadResource("SystemPrompt", "md", locations);
}

std::optional<std::string> AgentDocsLoader::loadDodiDocs(const Locations& locations) {
    return loadResource("DodiDocs", "md", locations);
}

std::optional<std::string> AgentDocsLoader::loadResource(std::string_view name, std::string_view extension,
                                                         const Locations& locations) {
    const std::string file = std::string(name) + "." + std::string(extension);
    if (locations.resourceFolder) {
        if (auto text = readUTF8File(*locations.resourceFolder / file)) return text;
    }
    fs::path workingDirectory;
    if (locations.workingDirectory) {
        workingDirectory = *locations.workingDirectory;
    } else {
        std::error_code error;
        // On failure this yields an empty path, which skips the source-folder step below rather
        // than ending the search.
        workingDirectory = fs::current_path(error);
    }
    if (!workingDirectory.empty()) {
        if (auto text = readUTF8File(workingDirectory / std::string(sourceFolder) / file)) return text;
    }
    if (locations.installedFolder) {
        if (auto text = readUTF8File(*locations.installedFolder / file)) return text;
    }
    return std::nullopt;
}

}  // namespace zintrel
