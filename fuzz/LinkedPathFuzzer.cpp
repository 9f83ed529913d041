// Feeds arbitrary bytes as the paths an assembly stores for its links (relative, with "..", absolute,
// drive letters, backslashes, odd and invalid bytes, NUL) and resolves them against the assembly's
// folder as opening an assembly does, in a folder of known files made once per run:
//
//   <root>/top/top.zassembly (the document, not on disk) and part.zpart (a part), sub/asm.zassembly
//   (an empty assembly), sub/notes.txt (no document), huge.bin (no document, 1 TB and sparse);
//   <root>/outside.zpart (a part, reached only by climbing out with "..")
//
// Checks, against the kernel's own answer (stat) as the second method: the stored path's slashes
// are all that normalisation changes; the link's file is the folder with the stored path's pieces
// appended (a leading "/" does not escape the folder); resolution never throws, keeps every entry's
// id and transform, inlines exactly the links whose path reaches a document of the linked kind, and
// lists every other link by its stored path; a path holding a NUL byte names no file (no file name
// holds one); a linked file that is no document is refused after its first bytes, however large.
// Rewriting absolute links never throws and leaves relative ones as stored.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/Files/FileIOActor.hpp"
#include "ZintrelCore/Files/FileIdentity.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zintrel;

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "zintrel-linked-paths-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        top = root / "top";
        fs::create_directories(top / "sub");
        const DOdi::DocumentV1_0 partDocument{DOdi::newDocumentMetadata("Linked"), part};
        FileIOActor().save(partDocument, top / "part.zpart");
        FileIOActor().save(partDocument, root / "outside.zpart");
        FileIOActor().save({DOdi::newDocumentMetadata("Linked"), assembly}, top / "sub" / "asm.zassembly");
        write(top / "sub" / "notes.txt", "notes");
        // A file far larger than memory: a link to it must not be read whole.
        write(top / "huge.bin", "no document at all");
        if (::truncate((top / "huge.bin").c_str(), off_t{1} << 40) != 0) fs::remove(top / "huge.bin");
        for (const fs::path& file : {top / "part.zpart", root / "outside.zpart"}) parts.push_back(*FileIdentity::of(file));
        assemblies.push_back(*FileIdentity::of(top / "sub" / "asm.zassembly"));
    }
    // The run's folder goes with the run.
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    static void write(const fs::path& path, const std::string& text) {
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) std::abort();
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }

    fs::path root;
    fs::path top;
    DOdi::PartV1_0 part = DOdi::PartV1_0(UUID::random(), "Linked", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                                         DOdi::PartProperties{"steel", std::nullopt});
    DOdi::Assembly assembly = DOdi::Assembly("Linked", {}, {}, {});
    std::vector<FileIdentity> parts;       // files that hold a part
    std::vector<FileIdentity> assemblies;  // files that hold an assembly
};

const Folder& folder() {
    static const Folder made;
    return made;
}

bool isAmong(const std::vector<FileIdentity>& files, const std::optional<FileIdentity>& file) {
    for (const FileIdentity& known : files) {
        if (file && file->sameFile(known)) return true;
    }
    return false;
}

// What the kernel finds at the link's file: nothing for a path holding a NUL byte.
std::optional<FileIdentity> foundAt(const fs::path& url) {
    if (url.native().find('\0') != std::string::npos) return std::nullopt;
    return FileIdentity::of(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Folder& f = folder();
    FuzzedDataProvider provider(data, size);
    std::vector<std::string> stored;
    while (provider.remaining_bytes() > 0 && stored.size() < 4) stored.push_back(provider.ConsumeRandomLengthString(300));

    std::vector<DOdi::AssemblyEntry> entries;
    for (const std::string& path : stored) {
        const std::string normal = FileIOActor::normalizeRelativePath(path);
        if (normal.size() != path.size()) std::abort();
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (normal[i] != (path[i] == '\\' ? '/' : path[i])) std::abort();
        }
        fs::path expected = f.top;
        for (std::size_t start = 0; start <= normal.size();) {
            const std::size_t end = std::min(normal.find('/', start), normal.size());
            if (end > start) expected /= normal.substr(start, end - start);
            start = end + 1;
        }
        if (FileIOActor::linkedFileURL(f.top, path) != expected) std::abort();
        if (path.starts_with('/') && !FileIOActor::isAbsolutePath(path)) std::abort();
        entries.push_back(DOdi::AssemblyEntry::externalPart({path, f.part.id(), std::nullopt}));
        entries.push_back(DOdi::AssemblyEntry::externalAssembly({path, f.assembly.id, std::nullopt}));
    }
    // One more level: an inline sub-assembly lives in the same file, so its links resolve alike.
    DOdi::Assembly sub("Sub", {}, {}, {});
    if (!stored.empty()) sub.entries.push_back(DOdi::AssemblyEntry::externalPart({stored.front(), f.part.id(), std::nullopt}));
    entries.push_back(DOdi::AssemblyEntry::inlineAssembly(sub));
    const DOdi::Assembly assembly("Top", entries, {}, {});
    const fs::path document = f.top / "top.zassembly";

    std::optional<FileIOActor::ResolveResult> resolved;
    try {
        resolved = FileIOActor().resolveAssemblyReferencesWithValidation(assembly, document);
    } catch (...) {
        std::abort();
    }
    const FileIOActor::ResolveResult& result = *resolved;
    if (result.assembly.entries.size() != assembly.entries.size()) std::abort();
    std::size_t listed = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::optional<FileIdentity> found = foundAt(FileIOActor::linkedFileURL(f.top, stored[i]));
        const bool part = isAmong(f.parts, found);
        const bool linkedAssembly = isAmong(f.assemblies, found);
        const bool otherDocument = isAmong(f.parts, found) || isAmong(f.assemblies, found);
        for (const bool asAssembly : {false, true}) {
            const DOdi::AssemblyEntry& before = assembly.entries[2 * i + (asAssembly ? 1 : 0)];
            const DOdi::AssemblyEntry& after = result.assembly.entries[2 * i + (asAssembly ? 1 : 0)];
            if (after.id() != before.id() || !(after.transform == before.transform)) std::abort();
            const bool inlined = asAssembly ? std::holds_alternative<DOdi::InlineAssembly>(after.kind)
                                            : std::holds_alternative<DOdi::InlinePart>(after.kind);
            const bool reaches = asAssembly ? linkedAssembly : part;
            if (inlined != reaches) std::abort();
            // A link to a document of the other kind stays, unlisted; any other one left is listed.
            if (!inlined && !otherDocument) ++listed;
            if (!inlined && !(after.kind == before.kind)) std::abort();
        }
    }
    if (!stored.empty()) {
        const auto& inner = std::get<DOdi::InlineAssembly>(result.assembly.entries.back().kind).assembly->entries;
        const bool part = isAmong(f.parts, foundAt(FileIOActor::linkedFileURL(f.top, stored.front())));
        if (inner.size() != 1 || std::holds_alternative<DOdi::InlinePart>(inner.front().kind) != part) std::abort();
        if (!part && !isAmong(f.assemblies, foundAt(FileIOActor::linkedFileURL(f.top, stored.front())))) ++listed;
    }
    if (result.unresolvedPaths.size() != listed) std::abort();
    for (const std::string& path : result.unresolvedPaths) {
        if (std::find(stored.begin(), stored.end(), path) == stored.end()) std::abort();
    }

    try {
        const FileIOActor::FixedPaths fixed = FileIOActor::fixAbsolutePaths(assembly, document);
        if (fixed.fixedCount < 0 || fixed.fixedCount > static_cast<std::int64_t>(entries.size())) std::abort();
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const auto* link = std::get_if<DOdi::ExternalPart>(&fixed.assembly.entries[2 * i].kind);
            if (link == nullptr) std::abort();
            if (!FileIOActor::isAbsolutePath(FileIOActor::normalizeRelativePath(stored[i])) &&
                link->reference.relativePath != stored[i])
                std::abort();
        }
    } catch (...) {
        std::abort();
    }
    return 0;
}
