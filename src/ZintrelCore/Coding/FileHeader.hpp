// The 16-byte header in front of every document file: the magic "ZNTL", the payload's format
// version, the kind of document and the CRC-32 of the payload that follows it.
//   offset 0: "ZNTL" | 4: major (UInt16 LE) | 6: minor (UInt16 LE) | 8: document type (UInt8)
//   | 9: three reserved zero bytes | 12: CRC-32 of bytes 16 to the end (UInt32 LE)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Coding/Bytes.hpp"
#include "ZintrelCore/Coding/CodecDeclarations.hpp"

namespace zintrel {

// major: incompatible revisions of the payload schema; minor: compatible revisions within a major.
struct FormatVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;

    // 2.0: the version every save writes and the highest major version a load accepts.
    static const FormatVersion current;

    // "2.0", "1.3": both numbers in decimal joined by a full stop.
    std::string description() const;
    bool operator==(const FormatVersion&) const = default;
};

inline constexpr FormatVersion FormatVersion::current{2, 0};

// The record {"major", "minor"}, each a UInt16.
template <>
struct Codec<FormatVersion> {
    static void encode(Encoder& encoder, const FormatVersion& version);
    static FormatVersion decode(const Decoder& decoder);
};

enum class DocumentType : std::uint8_t { part = 0, assembly = 1, drawing = 2 };

// Nothing for raw values of 3 and above.
std::optional<DocumentType> documentTypeFromRawValue(std::uint8_t rawValue);
constexpr std::uint8_t rawValue(DocumentType type) {
    return static_cast<std::uint8_t>(type);
}

class FileFormatError : public ZintrelError {
public:
    struct CrcMismatch {
        std::uint32_t stored;    // from the header
        std::uint32_t computed;  // over the payload
        bool operator==(const CrcMismatch&) const = default;
    };
    struct HigherMajorVersion {
        FormatVersion file;
        FormatVersion current;
        bool operator==(const HigherMajorVersion&) const = default;
    };
    struct DecodingFailed {
        FormatVersion version;
        std::exception_ptr underlying;  // travels for callers and logs; the description omits it
        bool operator==(const DecodingFailed&) const = default;
    };
    struct InvalidMagicBytes {
        bool operator==(const InvalidMagicBytes&) const = default;
    };
    struct FileTooShort {
        bool operator==(const FileTooShort&) const = default;
    };
    struct EmptyFile {
        bool operator==(const EmptyFile&) const = default;
    };
    using Case = std::variant<CrcMismatch, HigherMajorVersion, DecodingFailed, InvalidMagicBytes,
                              FileTooShort, EmptyFile>;

    explicit FileFormatError(Case value);
    const Case& value() const { return value_; }
    bool operator==(const FileFormatError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

struct FileHeader {
    FormatVersion version;
    DocumentType documentType = DocumentType::part;
    std::uint32_t crc32 = 0;

    static constexpr std::size_t size = 16;
    static constexpr std::array<std::uint8_t, 4> magicBytes = {'Z', 'N', 'T', 'L'};

    // The 16 bytes: magic, major, minor, type byte, three zero bytes, CRC.
    Bytes write() const;
    // Parses the first 16 bytes and ignores the rest. Throws FileFormatError: emptyFile for no bytes,
    // fileTooShort for 1 to 15, invalidMagicBytes when the magic differs. A type byte other than 1
    // (assembly) or 2 (drawing) reads as part; the reserved bytes are not read and the version is
    // not judged.
    static FileHeader read(std::span<const std::uint8_t> data);

    bool operator==(const FileHeader&) const = default;
};

// Reads only the header of a document file: at most 16 bytes, CRC not checked. An empty file gives
// FileFormatError emptyFile, 1 to 15 bytes fileTooShort; failing to open or read the file throws
// std::filesystem::filesystem_error with the platform's error code.
FileHeader readFileHeader(const std::filesystem::path& path);

}  // namespace zintrel
