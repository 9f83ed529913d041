// Loading and saving document files: a 16-byte header (magic, version, kind, CRC-32) followed by
// the payload of the whole document. Saves replace the file atomically; loads check the header and
// the checksum, refuse newer major versions and decode the payload. Assemblies' links to other
// document files are resolved here too, with the path operations that make and mend those links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <system_error>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"
#include "ZintrelCore/Document/Document.hpp"
#include "ZintrelCore/Files/AtomicWrite.hpp"
#include "ZintrelCore/Files/FileIdentity.hpp"

namespace zintrel {

// A failure described by the platform's error triple: a domain, a code and a description. The file
// actor makes one in the domain "FileIOActor" with code 1 for a format version it cannot migrate.
class PlatformError : public ZintrelError {
public:
    PlatformError(std::string domain, int code, std::string description)
        : ZintrelError(std::move(description)), domain_(std::move(domain)), code_(code) {}
    const std::string& domain() const { return domain_; }
    int code() const { return code_; }

private:
    std::string domain_;
    int code_;
};

// A document to save that shares its content with the one being edited instead of copying it: the
// metadata to write, and the content of a part or of another document (an assembly), held until
// it has been encoded. Written exactly as the document with that metadata and content would be.
struct SaveSnapshot {
    DOdi::DocumentMetadata metadata;
    std::variant<std::shared_ptr<const DOdi::PartV1_0>, std::shared_ptr<const DOdi::DocumentV1_0>> content;
};

class FileIOActor {
public:
    struct LoadResult {
        DOdi::DocumentV1_0 document;
        // The file held version-1 data that was converted; saving writes the current version.
        bool migrationNeeded = false;
        // The version stored in the file's header.
        FormatVersion sourceVersion;
        // The file read (the open file itself, whatever replaced its name since), and the CRC-32
        // of its payload; none and 0 for bytes given in memory.
        std::optional<FileIdentity> file;
        std::uint32_t payloadCrc = 0;
    };

    // The file a save wrote: its identity right after the save and the CRC-32 of its payload, by
    // which its writer knows it again (a change by another program gives a new identity; the same
    // payload written again, the same CRC).
    struct SavedFile {
        FileIdentity file;
        std::uint32_t payloadCrc = 0;
    };

    // A linked file whose content id differs from the id the link stores.
    struct PartIDMismatchWarning {
        std::string relativePath;  // the link's path as stored
        UUID expectedId;           // the link's partId
        UUID actualId;             // the id of the part or assembly in the file
        bool operator==(const PartIDMismatchWarning&) const = default;
    };

    struct ResolveResult {
        // The input with every resolvable link replaced by the linked content.
        DOdi::Assembly assembly;
        // In the order met: entries in order, depth first, a linked assembly's own mismatch before
        // those found inside it.
        std::vector<PartIDMismatchWarning> partIdMismatches;
        // The stored relativePath of every link left a link, in the same order; a path found inside
        // a linked assembly is relative to that assembly's folder.
        std::vector<std::string> unresolvedPaths;
    };

    struct FixedPaths {
        DOdi::Assembly assembly;
        std::int64_t fixedCount = 0;  // links rewritten, at every depth
    };

    // Resolution stays bounded on hostile folders: a linked assembly more than this many links
    // below the top document is not opened, and one resolution loads at most this many files.
    // Links past either bound stay links and are listed as unresolved.
    static constexpr int maxLinkDepth = 32;
    static constexpr std::int64_t maxLoadsPerResolution = 10000;

    FileIOActor() = default;
    FileIOActor(const FileIOActor&) = delete;
    FileIOActor& operator=(const FileIOActor&) = delete;

    // Writes the document, version 2.0, over the target. The target is replaced only by a rename
    // of a complete, flushed file: after any failure it still holds its old content. When that
    // rename fails the new content is kept as ".<name>.tmp" beside the target (a shortened name
    // for a name too long for that, see hiddenCompanionName); a successful save removes such a
    // file. The new file keeps the permissions, group and, where the process may, the owner of
    // the file it replaces. A target the process may not replace (see mayReplace) is refused with
    // EACCES before anything is written. Encoding errors propagate before anything is written;
    // platform errors are std::filesystem::filesystem_error naming the target.
    // With `expected`, the target is replaced only while it is still that file (or is missing):
    // a newer file another program put there is not overwritten (FileChangedError, nothing
    // written).
    SavedFile save(const DOdi::DocumentV1_0& document, const std::filesystem::path& target,
                   std::optional<FileIdentity> expected = std::nullopt);
    // The same without taking this instance's turn, for callers that cannot wait (termination).
    // Saves to one target are still serialised within the process.
    SavedFile saveSync(const DOdi::DocumentV1_0& document, const std::filesystem::path& target);
    // Writes the document as a new file only: anything already at the target makes it fail with
    // EEXIST, writing nothing there (for a copy beside a document).
    SavedFile saveCopy(const DOdi::DocumentV1_0& document, const std::filesystem::path& target);
    // The same writes from a snapshot, which is let go as soon as it is encoded (so that content it
    // shares with the document being edited is shared for as short a time as can be).
    SavedFile save(SaveSnapshot snapshot, const std::filesystem::path& target,
                   std::optional<FileIdentity> expected = std::nullopt);
    SavedFile saveCopy(SaveSnapshot snapshot, const std::filesystem::path& target);

    // Reads the whole file and checks it, in this order: the header (FileFormatError emptyFile,
    // fileTooShort, invalidMagicBytes), a major version of 3 or more (higherMajorVersion), the
    // payload's CRC-32 (crcMismatch), then by major version: 2 decodes (the decoder's error under
    // 2.0, decodingFailed wrapping it under 2.x), 1 migrates, 0 fails with decodingFailed wrapping
    // the PlatformError "Migration from version 0.x not yet implemented". The header's kind byte is
    // not compared with the content, whose own case wins. A missing or unreadable file throws
    // std::filesystem::filesystem_error.
    LoadResult load(const std::filesystem::path& source);

    // The header alone, CRC not checked (see readFileHeader).
    FileHeader readHeader(const std::filesystem::path& source);

    // ---- Linked documents. `document` is always the file that holds the assembly, never its
    // folder; stored paths are taken relative to that file's folder, backslashes read as slashes,
    // appended component by component (a leading "/" does not make a stored path absolute here).
    //
    // Replaces every link whose file loads and holds the linked kind by that content (a part link
    // becomes an inline part, an assembly link an inline assembly resolved against its own folder);
    // entries keep their ids and transforms. A missing or unloadable file, a cycle and a link past
    // the bounds above stay links and are listed as unresolved; a cycle also prints
    // "[FileIOActor] Circular reference detected: <stored path>". A file of the wrong kind stays a
    // link and is not listed. A differing id is a warning and the content is inlined all the same.
    // A cycle is a file already on the chain of linked assemblies being resolved, by its
    // standardised path or by its device and inode (a folder linked into itself). Each linked file
    // is loaded anew every time it is met. Runs in this instance's turn.
    ResolveResult resolveAssemblyReferencesWithValidation(const DOdi::Assembly& assembly,
                                                          const std::filesystem::path& document,
                                                          const std::set<std::string>& visitedPaths = {});
    // The same walk without ids compared, lists kept or lines printed.
    DOdi::Assembly resolveAssemblyReferences(const DOdi::Assembly& assembly, const std::filesystem::path& document,
                                             const std::set<std::string>& visitedPaths = {});

    // Rewrites links stored with an absolute path (see isAbsolutePath) to an existing file as paths
    // relative to the document's folder, in inline sub-assemblies too; opens no linked file. Links
    // to missing files and relative links stay exactly as stored.
    static FixedPaths fixAbsolutePaths(const DOdi::Assembly& assembly, const std::filesystem::path& document);
    // The path of `to` relative to the folder of `from`, both standardised with symbolic links
    // resolved, joined by "/": "wheel.zpart", "../c/wheel.zpart". Paths with no leading component
    // in common give the bare file name.
    static std::string computeRelativePath(const std::filesystem::path& from, const std::filesystem::path& to);
    // The file a link's stored path names: its components (backslashes read as slashes) appended
    // one by one to the folder, so that a leading "/" does not replace the folder.
    static std::filesystem::path linkedFileURL(const std::filesystem::path& folder, std::string_view relativePath);
    // Every backslash replaced by a slash; nothing else changes.
    static std::string normalizeRelativePath(std::string_view path);
    // "/..." or a letter, ":" and a slash or backslash ("C:/a", "c:\a"); counted in user-perceived
    // characters. A leading backslash is relative.
    static bool isAbsolutePath(std::string_view path);

    // Why a save may not replace the document (the file a symbolic link at its name leads to):
    // permission_denied for a file the process may not write or whose permissions grant nobody
    // writing (marked read-only, for root too), read_only_file_system for one on a read-only disk;
    // none when nothing is there or the file may be written. A folder or other non-file is left
    // for the save to fail on.
    static std::optional<std::errc> replaceRefusal(const std::filesystem::path& document);
    static bool mayReplace(const std::filesystem::path& document) { return !replaceRefusal(document); }

    // The header a save writes before the payload: version 2.0, the content's kind, the CRC-32.
    static FileHeader headerFor(const DOdi::DocumentV1_0& document, std::span<const std::uint8_t> payload);
    // The bytes a save writes: header and payload.
    static Bytes fileBytes(const DOdi::DocumentV1_0& document);
    // The checks and decoding of load over bytes already in memory.
    static LoadResult loadBytes(std::span<const std::uint8_t> bytes);

private:
    // load without taking the turn, for the resolvers' nested loads (which run inside theirs).
    static LoadResult loadUnlocked(const std::filesystem::path& source);
    // loadBytes with the CRC-32 of the bytes after the header already computed (while reading).
    static LoadResult loadBytesWithCrc(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> payloadCrc);

    // One call on an instance at a time; different instances run independently.
    std::mutex mutex_;
};

namespace detail {
// The whole write of save and saveSync: the document encoded, then streamed into the atomic
// replacement of the target with its header; the file and folder are flushed when `synchronize`
// is set (benchmarks measure the write without the flushes). `conditions` carries what
// AtomicWriteOptions says of the file already there (expectedTarget, replaceExisting).
FileIOActor::SavedFile writeDocument(const DOdi::DocumentV1_0& document, const std::filesystem::path& target,
                                     bool synchronize, const AtomicWriteOptions& conditions = {});
FileIOActor::SavedFile writeDocument(SaveSnapshot snapshot, const std::filesystem::path& target, bool synchronize,
                                     const AtomicWriteOptions& conditions = {});
}  // namespace detail

// The record {"metadata", "content"} of the document the snapshot stands for.
template <>
struct Codec<SaveSnapshot> {
    static void encode(Encoder& encoder, const SaveSnapshot& snapshot);
};

}  // namespace zintrel
