// Document file header: its byte layout, the format version and the file format errors.
#include "ZintrelCore/Coding/FileHeader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

// std::visit compiles only if Describe has an overload for each alternative of Case, so a new
// alternative needs its text here too.
std::string fileFormatErrorDescription(const FileFormatError::Case& value) {
    struct Describe {
        std::string operator()(const FileFormatError::CrcMismatch&) const {
            return "File is corrupted (CRC32 checksum mismatch)";
        }
        std::string operator()(const FileFormatError::HigherMajorVersion& e) const {
            // A file of major 3 read where current is 2.0 gives "This file requires Zintrel
            // version 3.x or later (current: 2.0)"; the file's minor number is left out.
            return "This file requires Zintrel version " + std::to_string(e.file.major) +
                   ".x or later (current: " + e.current.description() + ")";
        }
        std::string operator()(const FileFormatError::DecodingFailed& e) const {
            return "This file was created with a newer version of Zintrel (" + e.version.description() +
                   "). Please update Zintrel to open it.";
        }
        std::string operator()(const FileFormatError::InvalidMagicBytes&) const {
            return "Not a valid Zintrel file (invalid magic bytes)";
        }
        std::string operator()(const FileFormatError::FileTooShort&) const {
            return "File is truncated or not a valid Zintrel file";
        }
        std::string operator()(const FileFormatError::EmptyFile&) const {
            return "File is empty and not a valid Zintrel file";
        }
    };
    return std::visit(Describe{}, value);
}

// Built byte by byte, so the result depends neither on the host's byte order nor on p being
// aligned: 0x34, 0x12 gives 0x1234.
std::uint16_t loadUInt16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t loadUInt32(const std::uint8_t* p) {
    // Each byte is widened to 32 unsigned bits before its shift; otherwise it would be promoted to
    // int, and a top byte of 0x80 or more would reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The callers pass errno as an argument, so it is captured before building the exception or
// closing the descriptor can change it.
[[noreturn]] void throwFileSystemError(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

}  // namespace

std::string FormatVersion::description() const {
    return std::to_string(major) + "." + std::to_string(minor);
}

void Codec<FormatVersion>::encode(Encoder& encoder, const FormatVersion& version) {
    KeyedEncoder record = encoder.keyed();
    record.encode("major", version.major);
    record.encode("minor", version.minor);
}

FormatVersion Codec<FormatVersion>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    return {record.decode<std::uint16_t>("major"), record.decode<std::uint16_t>("minor")};
}

std::optional<DocumentType> documentTypeFromRawValue(std::uint8_t rawValue) {
    // The bound is the highest enumerator, drawing = 2; a new document type must raise it and also
    // needs a case in FileHeader::read.
    if (rawValue > 2) return std::nullopt;
    return static_cast<DocumentType>(rawValue);
}

FileFormatError::FileFormatError(Case value)
    : ZintrelError(fileFormatErrorDescription(value)), value_(std::move(value)) {}

Bytes FileHeader::write() const {
    // The zero fill also supplies the reserved bytes 9 to 11, which no line below writes.
    Bytes bytes(size, 0);
    std::copy(magicBytes.begin(), magicBytes.end(), bytes.begin());
    bytes[4] = static_cast<std::uint8_t>(version.major);
    bytes[5] = static_cast<std::uint8_t>(version.major >> 8);
    bytes[6] = static_cast<std::uint8_t>(version.minor);
    bytes[7] = static_cast<std::uint8_t>(version.minor >> 8);
    bytes[8] = rawValue(documentType);
    // Lowest byte first: a CRC of 0x11223344 is stored as 44 33 22 11 at offsets 12 to 15.
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(crc32 >> (8 * i));
    return bytes;
}

FileHeader FileHeader::read(std::span<const std::uint8_t> data) {
    // Tested before the length, because an empty input would also count as too short and lose its
    // own error.
    if (data.empty()) throw FileFormatError(FileFormatError::EmptyFile{});
    if (data.size() < size) throw FileFormatError(FileFormatError::FileTooShort{});
    // The length check above must come first: this comparison and the loads below, up to offset
    // 15, rely on 16 bytes being there.
    if (!std::equal(magicBytes.begin(), magicBytes.end(), data.begin()))
        throw FileFormatError(FileFormatError::InvalidMagicBytes{});
    FileHeader header;
    header.version = {loadUInt16(&data[4]), loadUInt16(&data[6])};
    switch (data[8]) {
        case 1:
            header.documentType = DocumentType::assembly;
            break;
        case 2:
            header.documentType = DocumentType::drawing;
            break;
        default:
            header.documentType = DocumentType::part;
            break;
    }
    header.crc32 = loadUInt32(&data[12]);
    return header;
}

FileHeader readFileHeader(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwFileSystemError("Cannot open file", path, errno);
    // Closed on every path; an error from closing a file opened for reading is of no consequence.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::array<std::uint8_t, FileHeader::size> buffer{};
    std::size_t filled = 0;
    // A read may deliver fewer bytes than asked for, say 10 and then 6, so reading goes on until
    // the buffer is full or the file ends.
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            // A signal interrupted the call before it transferred anything; the same range is
            // asked for again.
            if (errno == EINTR) continue;
            throwFileSystemError("Cannot read file", path, errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    // Only the filled part is handed on. With the whole zero-filled buffer, a file of 0 to 15
    // bytes would pass as 16 bytes and miss its emptyFile or fileTooShort error.
    return FileHeader::read(std::span<const std::uint8_t>(buffer.data(), filled));
}

}  // namespace zintrel
