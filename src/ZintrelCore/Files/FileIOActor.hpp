// Loading and saving document files: a 16-byte header (magic, version, kind, CRC-32) followed by
// the payload of the whole document. Saves replace the file atomically; loads check the header and
// the checksum, refuse newer major versions and decode the payload.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"
#include "ZintrelCore/Document/Document.hpp"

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

class FileIOActor {
public:
    struct LoadResult {
        DOdi::DocumentV1_0 document;
        // The file held version-1 data that was converted; saving writes the current version.
        bool migrationNeeded = false;
        // The version stored in the file's header.
        FormatVersion sourceVersion;
    };

    FileIOActor() = default;
    FileIOActor(const FileIOActor&) = delete;
    FileIOActor& operator=(const FileIOActor&) = delete;

    // Writes the document, version 2.0, over the target. The target is replaced only by a rename
    // of a complete, flushed file: after any failure it still holds its old content. When that
    // rename fails the new content is kept as ".<name>.tmp" beside the target; a successful save
    // removes such a file. Encoding errors propagate before anything is written; platform errors
    // are std::filesystem::filesystem_error.
    void save(const DOdi::DocumentV1_0& document, const std::filesystem::path& target);
    // The same without taking this instance's turn, for callers that cannot wait (termination).
    // Saves to one target are still serialised within the process.
    void saveSync(const DOdi::DocumentV1_0& document, const std::filesystem::path& target);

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

    // The bytes a save writes: header and payload.
    static Bytes fileBytes(const DOdi::DocumentV1_0& document);
    // The checks and decoding of load over bytes already in memory.
    static LoadResult loadBytes(std::span<const std::uint8_t> bytes);

private:
    // One call on an instance at a time; different instances run independently.
    std::mutex mutex_;
};

}  // namespace zintrel
