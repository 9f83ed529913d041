#include "ZintrelCore/Files/FileIOActor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Files/AtomicWrite.hpp"
#include "ZintrelCore/Files/V1Schema.hpp"

namespace zintrel {

namespace fs = std::filesystem;

namespace {

DocumentType documentType(const DOdi::DocumentContent& content) {
    switch (content.index()) {
        case 1: return DocumentType::assembly;
        case 2: return DocumentType::drawing;
        default: return DocumentType::part;
    }
}

[[noreturn]] void throwErrno(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The whole file; its size is taken from the open file, and a file that changes size while it is
// read is read to its end.
Bytes readWholeFile(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throwErrno("open", path, errno);
    Bytes bytes;
    try {
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) throwErrno("fstat", path, errno);
        if (S_ISDIR(status.st_mode)) throwErrno("read", path, EISDIR);
        std::size_t capacity = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096;
        bytes.resize(capacity);
        std::size_t filled = 0;
        for (;;) {
            if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
            const ssize_t result = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
            if (result < 0) {
                if (errno == EINTR) continue;
                throwErrno("read", path, errno);
            }
            if (result == 0) break;
            filled += static_cast<std::size_t>(result);
        }
        bytes.resize(filled);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    ::close(descriptor);
    return bytes;
}

void writeDocument(const DOdi::DocumentV1_0& document, const fs::path& target) {
    const Bytes bytes = FileIOActor::fileBytes(document);
    const std::string name = target.filename().string();
    AtomicWriteOptions options;
    options.fallbackName = "." + name + ".tmp";
    options.staleName = options.fallbackName;
    writeFileAtomically(target, bytes, options);
}

}  // namespace

Bytes FileIOActor::fileBytes(const DOdi::DocumentV1_0& document) {
    const Bytes payload = PayloadEncoder().encode(document);
    const FileHeader header{FormatVersion::current, documentType(document.content), CRC32::compute(payload)};
    Bytes bytes = header.write();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

FileIOActor::LoadResult FileIOActor::loadBytes(std::span<const std::uint8_t> bytes) {
    const FileHeader header = FileHeader::read(bytes);
    const FormatVersion version = header.version;
    if (version.major >= 3) {
        throw FileFormatError(FileFormatError::HigherMajorVersion{version, FormatVersion::current});
    }
    const auto payload = bytes.subspan(FileHeader::size);
    const std::uint32_t computed = CRC32::compute(payload);
    if (computed != header.crc32) {
        throw FileFormatError(FileFormatError::CrcMismatch{header.crc32, computed});
    }
    switch (version.major) {
        case 2:
            try {
                return {PayloadDecoder().decode<DOdi::DocumentV1_0>(payload), false, version};
            } catch (...) {
                if (version.minor == 0) throw;
                throw FileFormatError(FileFormatError::DecodingFailed{version, std::current_exception()});
            }
        case 1:
            return {migrateV1(payload), true, version};
        default: {
            const PlatformError migration("FileIOActor", 1,
                                          "Migration from version " + version.description() + " not yet implemented");
            throw FileFormatError(FileFormatError::DecodingFailed{version, std::make_exception_ptr(migration)});
        }
    }
}

void FileIOActor::save(const DOdi::DocumentV1_0& document, const fs::path& target) {
    std::lock_guard lock(mutex_);
    writeDocument(document, target);
}

void FileIOActor::saveSync(const DOdi::DocumentV1_0& document, const fs::path& target) {
    writeDocument(document, target);
}

FileIOActor::LoadResult FileIOActor::load(const fs::path& source) {
    std::lock_guard lock(mutex_);
    return loadUnlocked(source);
}

FileIOActor::LoadResult FileIOActor::loadUnlocked(const fs::path& source) {
    const Bytes bytes = readWholeFile(source);
    return loadBytes(bytes);
}

FileHeader FileIOActor::readHeader(const fs::path& source) {
    std::lock_guard lock(mutex_);
    return readFileHeader(source);
}

}  // namespace zintrel
