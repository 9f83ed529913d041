// The assistant's two instruction documents, Markdown files that travel with the program but are
// not compiled into it: "SystemPrompt.md" (the system prompt) and "DodiDocs.md" (the
// part-description language's documentation). Each is looked for, in order:
//
//   1. the resource folder beside the executable, "Zintrel_ZintrelCore.resources" (the build
//      copies both documents there);
//   2. "src/ZintrelCore/AgentDocs/" under the current working directory, for a program started
//      from the root of a source checkout;
//   3. the installed share folder, "<install prefix>/share/zintrel/AgentDocs/".
//
// A document is read whole and only as well-formed UTF-8; a missing or unreadable file, or one that
// is not UTF-8, moves the search on. Nothing is cached: every call reads the file again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zintrel {

class AgentDocsLoader {
public:
    static constexpr std::string_view resourceFolderName = "Zintrel_ZintrelCore.resources";
    static constexpr std::string_view sourceFolder = "src/ZintrelCore/AgentDocs";

    // The three places in search order; an absent one is skipped.
    struct Locations {
        std::optional<std::filesystem::path> resourceFolder;
        // Read at each call when absent.
        std::optional<std::filesystem::path> workingDirectory;
        std::optional<std::filesystem::path> installedFolder;

        // The process's own: the executable's folder (found once, thread-safely), the working
        // directory at the moment of the call, and the install prefix the build was configured with.
        static Locations standard();
    };

    static std::optional<std::string> loadSystemPrompt(const Locations& locations = Locations::standard());
    static std::optional<std::string> loadDodiDocs(const Locations& locations = Locations::standard());

private:
    static std::optional<std::string> loadResource(std::string_view name, std::string_view extension,
                                                   const Locations& locations);
};

}  // namespace zintrel
