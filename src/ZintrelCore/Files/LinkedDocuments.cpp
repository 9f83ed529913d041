// Links between document files: resolving an assembly's links into content, and the path
// operations that make links relative and mend absolute ones.
//
// Resolution walks the assembly's entries and, for each link, loads the linked file and inlines its
// content; a linked assembly is resolved in turn against its own folder. The chain of assembly files
// being resolved travels down by value, so siblings never see each other: a file linked twice is
// resolved twice, and only a file linking back into its own chain is a cycle. Hostile folders are
// kept in bounds three ways: the chain knows its files by device and inode as well as by path (a
// folder linked into itself names one file by ever longer paths), its length is capped, and so is
// the number of files one resolution loads (a diamond of links doubles the loads at every level).
#include <sys/stat.h>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>
#include <utility>

#include "ZintrelCore/Files/FileIOActor.hpp"
#include "ZintrelCore/Files/FileIdentity.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

namespace fs = std::filesystem;

namespace {

// The assembly files on the current chain of resolution, the top document first.
struct Chain {
    std::set<std::string> paths;                    // standardised absolute paths
    std::set<std::pair<dev_t, ino_t>> files;        // of those that exist
    int depth = 0;                                  // links between the top document and this file
};

fs::path absolutePath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute;
}

// "." components dropped, each ".." cancelled with the component before it, repeated separators
// collapsed; symbolic links are left alone.
std::string standardisedPath(const fs::path& path) { return absolutePath(path).lexically_normal().string(); }

std::optional<std::pair<dev_t, ino_t>> fileIdentity(const fs::path& path) {
    // A stored path holding a NUL byte names no file: the system would stop reading it there.
    if (!namesAFile(path)) return std::nullopt;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

template <class T>
void appendAll(std::vector<T>& to, std::vector<T>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

class Resolver {
public:
    using Loader = DOdi::DocumentV1_0 (*)(const fs::path&);

    Resolver(Loader load, bool reportCycles) : load_(load), reportCycles_(reportCycles) {}

    FileIOActor::ResolveResult resolveFile(const DOdi::Assembly& assembly, const fs::path& document, Chain chain) {
        chain.paths.insert(standardisedPath(document));
        if (const auto identity = fileIdentity(document)) chain.files.insert(*identity);
        return resolve(assembly, document.parent_path(), chain);
    }

private:
    FileIOActor::ResolveResult resolve(const DOdi::Assembly& assembly, const fs::path& folder, const Chain& chain) {
        FileIOActor::ResolveResult result{assembly, {}, {}};
        for (DOdi::AssemblyEntry& entry : result.assembly.entries) {
            if (auto* inlineAssembly = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
                // The sub-assembly lives in the same file: same folder, same chain.
                FileIOActor::ResolveResult sub = resolve(*inlineAssembly->assembly, folder, chain);
                entry.kind = DOdi::InlineAssembly{DOdi::AssemblyBox(std::move(sub.assembly))};
                appendAll(result.partIdMismatches, std::move(sub.partIdMismatches));
                appendAll(result.unresolvedPaths, std::move(sub.unresolvedPaths));
            } else if (const auto* part = std::get_if<DOdi::ExternalPart>(&entry.kind)) {
                const DOdi::FileReference reference = part->reference;
                resolvePart(entry, reference, FileIOActor::linkedFileURL(folder, reference.relativePath), result);
            } else if (const auto* linked = std::get_if<DOdi::ExternalAssembly>(&entry.kind)) {
                const DOdi::FileReference reference = linked->reference;
                resolveAssembly(entry, reference, FileIOActor::linkedFileURL(folder, reference.relativePath), chain, result);
            }
        }
        return result;
    }

    // The linked file's document, or nothing (listed as unresolved) when it is missing, cannot be
    // loaded or the resolution has loaded all it may.
    std::optional<DOdi::DocumentV1_0> loadLinked(const fs::path& url, const std::string& relativePath,
                                                 FileIOActor::ResolveResult& result) {
        if (!fileIdentity(url) || loadsLeft_ <= 0) {
            result.unresolvedPaths.push_back(relativePath);
            return std::nullopt;
        }
        --loadsLeft_;
        try {
            return load_(url);
        } catch (const std::exception&) {
            // The reason is not kept: the link is reported as unresolved, like a missing file.
            result.unresolvedPaths.push_back(relativePath);
            return std::nullopt;
        }
    }

    void resolvePart(DOdi::AssemblyEntry& entry, const DOdi::FileReference& reference, const fs::path& url,
                     FileIOActor::ResolveResult& result) {
        std::optional<DOdi::DocumentV1_0> document = loadLinked(url, reference.relativePath, result);
        if (!document) return;
        auto* part = std::get_if<DOdi::PartV1_0>(&document->content);
        if (part == nullptr) return;  // another kind of document: the link stays, unreported
        if (part->id() != reference.partId) {
            result.partIdMismatches.push_back({reference.relativePath, reference.partId, part->id()});
        }
        entry.kind = DOdi::InlinePart{std::move(*part)};
    }

    void resolveAssembly(DOdi::AssemblyEntry& entry, const DOdi::FileReference& reference, const fs::path& url,
                         const Chain& chain, FileIOActor::ResolveResult& result) {
        const auto identity = fileIdentity(url);
        if (chain.paths.contains(standardisedPath(url)) || (identity && chain.files.contains(*identity))) {
            if (reportCycles_) PlatformLog::console("[FileIOActor] Circular reference detected: " + reference.relativePath);
            result.unresolvedPaths.push_back(reference.relativePath);
            return;
        }
        if (chain.depth >= FileIOActor::maxLinkDepth) {
            result.unresolvedPaths.push_back(reference.relativePath);
            return;
        }
        std::optional<DOdi::DocumentV1_0> document = loadLinked(url, reference.relativePath, result);
        if (!document) return;
        const auto* linked = std::get_if<DOdi::Assembly>(&document->content);
        if (linked == nullptr) return;
        if (linked->id != reference.partId) {
            result.partIdMismatches.push_back({reference.relativePath, reference.partId, linked->id});
        }
        Chain below = chain;
        below.depth += 1;
        std::optional<FileIOActor::ResolveResult> resolved;
        try {
            resolved = resolveFile(*linked, url, std::move(below));
        } catch (const std::exception&) {
            result.unresolvedPaths.push_back(reference.relativePath);
            return;
        }
        FileIOActor::ResolveResult& sub = *resolved;
        entry.kind = DOdi::InlineAssembly{DOdi::AssemblyBox(std::move(sub.assembly))};
        appendAll(result.partIdMismatches, std::move(sub.partIdMismatches));
        appendAll(result.unresolvedPaths, std::move(sub.unresolvedPaths));
    }

    Loader load_;
    bool reportCycles_;
    std::int64_t loadsLeft_ = FileIOActor::maxLoadsPerResolution;
};

Chain chainOf(const std::set<std::string>& visitedPaths) { return Chain{visitedPaths, {}, 0}; }

// The path's components: the root "/" first for an absolute path, empty ones (a trailing
// separator) left out.
std::vector<std::string> componentsOf(const fs::path& path) {
    std::vector<std::string> components;
    for (const fs::path& component : path) {
        if (!component.empty()) components.push_back(component.string());
    }
    return components;
}

fs::path resolvedPath(const fs::path& path) {
    const fs::path normal = absolutePath(path).lexically_normal();
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(normal, error);
    return error ? normal : resolved;
}

// The text's first `count` user-perceived characters (grapheme clusters), fewer when it is shorter.
std::vector<std::string_view> leadingCharacters(std::string_view text, std::size_t count) {
    std::vector<std::string_view> characters;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status), &ubrk_close);
    if (U_FAILURE(status)) return characters;
    ubrk_setUText(breaks.get(), utext.get(), &status);
    if (U_FAILURE(status)) return characters;
    // The UTF-8 text's native indices are byte offsets.
    std::int32_t start = ubrk_first(breaks.get());
    for (std::int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE && characters.size() < count;
         start = end, end = ubrk_next(breaks.get())) {
        characters.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    return characters;
}

bool isLetter(std::string_view character) {
    UChar32 first = 0;
    std::int32_t offset = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), offset, static_cast<std::int32_t>(character.size()),
            first);
    return first >= 0 && u_isUAlphabetic(first);
}

}  // namespace

FileIOActor::ResolveResult FileIOActor::resolveAssemblyReferencesWithValidation(
    const DOdi::Assembly& assembly, const fs::path& document, const std::set<std::string>& visitedPaths) {
    std::lock_guard lock(mutex_);
    // The nested loads run inside this call's turn, so they must not take it again.
    const auto load = [](const fs::path& path) { return loadUnlocked(path).document; };
    return Resolver(load, true).resolveFile(assembly, document, chainOf(visitedPaths));
}

DOdi::Assembly FileIOActor::resolveAssemblyReferences(const DOdi::Assembly& assembly, const fs::path& document,
                                                      const std::set<std::string>& visitedPaths) {
    std::lock_guard lock(mutex_);
    const auto load = [](const fs::path& path) { return loadUnlocked(path).document; };
    return Resolver(load, false).resolveFile(assembly, document, chainOf(visitedPaths)).assembly;
}

FileIOActor::FixedPaths FileIOActor::fixAbsolutePaths(const DOdi::Assembly& assembly, const fs::path& document) {
    FixedPaths fixed{assembly, 0};
    for (DOdi::AssemblyEntry& entry : fixed.assembly.entries) {
        if (auto* inlineAssembly = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
            FixedPaths sub = fixAbsolutePaths(*inlineAssembly->assembly, document);
            if (sub.fixedCount == 0) continue;
            entry.kind = DOdi::InlineAssembly{DOdi::AssemblyBox(std::move(sub.assembly))};
            fixed.fixedCount += sub.fixedCount;
            continue;
        }
        DOdi::FileReference* reference = nullptr;
        if (auto* part = std::get_if<DOdi::ExternalPart>(&entry.kind)) reference = &part->reference;
        if (auto* linked = std::get_if<DOdi::ExternalAssembly>(&entry.kind)) reference = &linked->reference;
        if (reference == nullptr) continue;
        const std::string path = normalizeRelativePath(reference->relativePath);
        if (!isAbsolutePath(path) || !fileIdentity(path)) continue;
        reference->relativePath = computeRelativePath(document, path);
        fixed.fixedCount += 1;
    }
    return fixed;
}

std::string FileIOActor::computeRelativePath(const fs::path& from, const fs::path& to) {
    const std::vector<std::string> base = componentsOf(resolvedPath(absolutePath(from).parent_path()));
    const std::vector<std::string> target = componentsOf(resolvedPath(to));
    std::size_t common = 0;
    while (common < base.size() && common < target.size() && base[common] == target[common]) ++common;
    if (common == 0) return target.empty() ? std::string() : target.back();
    std::string relative;
    const auto append = [&relative](const std::string& component) {
        if (!relative.empty()) relative += '/';
        relative += component;
    };
    for (std::size_t i = common; i < base.size(); ++i) append("..");
    for (std::size_t i = common; i < target.size(); ++i) append(target[i]);
    return relative;
}

std::string FileIOActor::normalizeRelativePath(std::string_view path) {
    std::string normal(path);
    std::replace(normal.begin(), normal.end(), '\\', '/');
    return normal;
}

bool FileIOActor::isAbsolutePath(std::string_view path) {
    if (path.starts_with('/')) return true;
    const std::vector<std::string_view> characters = leadingCharacters(path, 3);
    if (characters.size() < 3) return false;
    return isLetter(characters[0]) && characters[1] == ":" && (characters[2] == "/" || characters[2] == "\\");
}

// Appended component by component: std::filesystem's `/` would let a stored "/x" replace the
// folder, and the stored path is relative whatever it looks like.
fs::path FileIOActor::linkedFileURL(const fs::path& folder, std::string_view relativePath) {
    fs::path url = folder;
    const std::string path = normalizeRelativePath(relativePath);
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) url /= path.substr(start, end - start);
        start = end + 1;
    }
    return url;
}

}  // namespace zintrel
