#include "ZintrelCore/Files/FileIOActor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Base/LargeBlocks.hpp"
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

// A file's bytes in one block of working memory, neither zero-filled first nor touched page by page
// (a large document's block gets huge pages): reading a file of tens of megabytes otherwise spends
// more time faulting in and clearing fresh pages than checking and decoding them.
class FileContents {
public:
    FileContents() = default;
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;
    ~FileContents() { release(); }

    std::span<const std::uint8_t> bytes() const { return {block_, size_}; }

    // Room for at least `capacity` bytes, keeping those filled.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        auto* larger = static_cast<std::uint8_t*>(detail::allocateBlock(capacity));
        if (size_ > 0) std::memcpy(larger, block_, size_);
        release();
        block_ = larger;
        capacity_ = capacity;
    }
    std::uint8_t* end() { return block_ + size_; }
    std::size_t room() const { return capacity_ - size_; }
    void grow(std::size_t count) { size_ += count; }

private:
    void release() {
        if (block_ != nullptr) detail::releaseBlock(block_, capacity_);
        block_ = nullptr;
    }

    std::uint8_t* block_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The whole file; its size is taken from the open file, and a file that changes size while it is
// read is read to its end. The CRC-32 of everything after the header is computed piece by piece as
// the bytes arrive, while they are still in the cache, instead of in a pass of its own afterwards.
std::uint32_t readWholeFile(const fs::path& path, FileContents& contents, std::optional<FileIdentity>* identity = nullptr) {
    constexpr std::size_t largestPiece = std::size_t{1} << 20;
    std::uint32_t payloadCrc = 0;
    // Opened without waiting: a FIFO or a device named like a document would otherwise hold the
    // reading thread until some writer appeared. Only regular files are read (for them the flag
    // changes nothing).
    // A path holding a NUL byte names no file (no file name holds one); the system would read the
    // name only up to it, another file.
    if (!namesAFile(path)) detail::throwErrno("open", path, ENOENT);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) detail::throwErrno("open", path, errno);
    try {
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) detail::throwErrno("fstat", path, errno);
        if (S_ISDIR(status.st_mode)) detail::throwErrno("read", path, EISDIR);
        if (!S_ISREG(status.st_mode)) detail::throwErrno("read", path, EINVAL);
        if (identity != nullptr) *identity = FileIdentity::of(status);
        // The header first: a file that is no document (a link to a film, a disk image) is refused
        // after its first bytes, not read whole into memory.
        contents.reserve(FileHeader::size + 1);
        while (contents.bytes().size() < FileHeader::size) {
            const ssize_t result = ::read(descriptor, contents.end(), FileHeader::size - contents.bytes().size());
            if (result < 0 && errno == EINTR) continue;
            if (result < 0) detail::throwErrno("read", path, errno);
            if (result == 0) break;
            contents.grow(static_cast<std::size_t>(result));
        }
        if (contents.bytes().size() == FileHeader::size) {
            (void)FileHeader::read(contents.bytes());  // the magic bytes, or FileFormatError
            // One byte more than the size, so that the end is seen without a second allocation.
            contents.reserve(static_cast<std::size_t>(std::max<off_t>(status.st_size, FileHeader::size)) + 1);
        } else if (contents.room() == 0) {
            contents.reserve(4096);
        }
        for (;;) {
            if (contents.room() == 0) contents.reserve(2 * contents.bytes().size());
            const ssize_t result = ::read(descriptor, contents.end(), std::min(contents.room(), largestPiece));
            if (result < 0) {
                if (errno == EINTR) continue;
                detail::throwErrno("read", path, errno);
            }
            if (result == 0) break;
            const std::size_t before = contents.bytes().size();
            contents.grow(static_cast<std::size_t>(result));
            const std::size_t from = std::max(before, FileHeader::size);
            if (contents.bytes().size() > from) payloadCrc = CRC32::extend(payloadCrc, contents.bytes().subspan(from));
        }
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    ::close(descriptor);
    return payloadCrc;
}

FileHeader headerWith(const DOdi::DocumentV1_0& document, std::uint32_t payloadCrc) {
    return {FormatVersion::current, documentType(document.content), payloadCrc};
}

}  // namespace

// The payload goes to the file a mebibyte at a time as the writer produces it, each piece summed
// into the CRC-32 while it is still in the cache; the header, which holds that sum, is written last
// in the room left for it. A large document thus never needs a second copy of itself in memory.
namespace {

FileIOActor::SavedFile writeEncoded(const EncodedValue& tree, DocumentType type, const fs::path& requestedTarget,
                                    bool synchronize, const AtomicWriteOptions& conditions);

DocumentType snapshotType(const SaveSnapshot& snapshot) {
    if (const auto* whole = std::get_if<std::shared_ptr<const DOdi::DocumentV1_0>>(&snapshot.content))
        return documentType((*whole)->content);
    return DocumentType::part;
}

}  // namespace

void Codec<SaveSnapshot>::encode(Encoder& encoder, const SaveSnapshot& snapshot) {
    KeyedEncoder record = encoder.keyed();
    record.encode("metadata", snapshot.metadata);
    if (const auto* whole = std::get_if<std::shared_ptr<const DOdi::DocumentV1_0>>(&snapshot.content)) {
        record.encode("content", (*whole)->content);
        return;
    }
    // A part as the document's content writes it: the "part" case holding the part.
    const DOdi::PartV1_0& part = *std::get<std::shared_ptr<const DOdi::PartV1_0>>(snapshot.content);
    record.nestedKeyed("content").nestedKeyed("part").encode("_0", part);
}

FileIOActor::SavedFile detail::writeDocument(SaveSnapshot snapshot, const fs::path& target, bool synchronize,
                                             const AtomicWriteOptions& conditions) {
    const DocumentType type = snapshotType(snapshot);
    // A plain copy first, here on the worker, and the share let go: copying takes a fraction of
    // the time encoding does, and while the share is held an edit of the shared content must copy
    // it on the editing (main) thread instead.
    std::visit([](auto& content) { content = std::make_shared<const typename std::decay_t<decltype(*content)>>(*content); },
               snapshot.content);
    const EncodedValue tree = encodeValue(snapshot);
    snapshot = SaveSnapshot{};
    return writeEncoded(tree, type, target, synchronize, conditions);
}

FileIOActor::SavedFile detail::writeDocument(const DOdi::DocumentV1_0& document, const fs::path& requestedTarget,
                                             bool synchronize, const AtomicWriteOptions& conditions) {
    // Encoding errors end the save here, before any file is touched.
    return writeEncoded(encodeValue(document), documentType(document.content), requestedTarget, synchronize, conditions);
}

namespace {

FileIOActor::SavedFile writeEncoded(const EncodedValue& tree, DocumentType type, const fs::path& requestedTarget,
                                    bool synchronize, const AtomicWriteOptions& conditions) {
    // A document opened through a symbolic link is saved where the link leads: replacing the link
    // by a file would leave the file it names unchanged, and the link's other users with it.
    const fs::path target = followSymbolicLinks(requestedTarget);
    // A document the user may not write is not replaced, though the folder would let a rename do
    // it: the file would lose its owner's permissions or, marked read-only, its protection.
    if (const auto refusal = FileIOActor::replaceRefusal(target))
        detail::throwErrno("save", requestedTarget, static_cast<int>(*refusal));
    const std::string name = target.filename().string();
    AtomicWriteOptions options = conditions;
    options.fallbackName = hiddenCompanionName(target.parent_path(), name, ".tmp");
    options.staleName = options.fallbackName;
    options.synchronize = synchronize;
    std::uint32_t payloadCrc = 0;
    const FileIdentity written = writeFileAtomically(
        target,
        [&](ScratchFile& file) {
            const std::array<std::uint8_t, FileHeader::size> headerRoom{};
            file.append(headerRoom);
            PayloadEncoder::writeInPieces(tree, [&](std::span<const std::uint8_t> piece) {
                payloadCrc = CRC32::extend(payloadCrc, piece);
                file.append(piece);
            });
            file.overwrite(0, FileHeader{FormatVersion::current, type, payloadCrc}.write());
        },
        options);
    return {written, payloadCrc};
}

}  // namespace

std::optional<std::errc> FileIOActor::replaceRefusal(const fs::path& document) {
    const fs::path target = followSymbolicLinks(document);
    struct stat status {};
    // Nothing there, or nothing that can be looked at: the save itself says what is wrong.
    if (::lstat(target.c_str(), &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode)) return std::nullopt;  // a folder in the way fails at the rename, and says so
    // A file with no write permission for anyone is marked read-only: not even root replaces it.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return std::errc::permission_denied;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return std::nullopt;
    return errno == EROFS ? std::errc::read_only_file_system : std::errc::permission_denied;
}

FileHeader FileIOActor::headerFor(const DOdi::DocumentV1_0& document, std::span<const std::uint8_t> payload) {
    return headerWith(document, CRC32::compute(payload));
}

Bytes FileIOActor::fileBytes(const DOdi::DocumentV1_0& document) {
    const Bytes payload = PayloadEncoder().encode(document);
    Bytes bytes = headerFor(document, payload).write();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

FileIOActor::LoadResult FileIOActor::loadBytes(std::span<const std::uint8_t> bytes) {
    return loadBytesWithCrc(bytes, std::nullopt);
}

FileIOActor::LoadResult FileIOActor::loadBytesWithCrc(std::span<const std::uint8_t> bytes,
                                               std::optional<std::uint32_t> payloadCrc) {
    const FileHeader header = FileHeader::read(bytes);
    const FormatVersion version = header.version;
    if (version.major >= 3) {
        throw FileFormatError(FileFormatError::HigherMajorVersion{version, FormatVersion::current});
    }
    const auto payload = bytes.subspan(FileHeader::size);
    const std::uint32_t computed = payloadCrc ? *payloadCrc : CRC32::compute(payload);
    if (computed != header.crc32) {
        throw FileFormatError(FileFormatError::CrcMismatch{header.crc32, computed});
    }
    switch (version.major) {
        case 2:
            try {
                return {PayloadDecoder().decode<DOdi::DocumentV1_0>(payload), false, version, std::nullopt, computed};
            } catch (...) {
                if (version.minor == 0) throw;
                throw FileFormatError(FileFormatError::DecodingFailed{version, std::current_exception()});
            }
        case 1:
            return {migrateV1(payload), true, version, std::nullopt, computed};
        default: {
            const PlatformError migration("FileIOActor", 1,
                                          "Migration from version " + version.description() + " not yet implemented");
            throw FileFormatError(FileFormatError::DecodingFailed{version, std::make_exception_ptr(migration)});
        }
    }
}

FileIOActor::SavedFile FileIOActor::save(const DOdi::DocumentV1_0& document, const fs::path& target,
                                         std::optional<FileIdentity> expected) {
    std::lock_guard lock(mutex_);
    AtomicWriteOptions conditions;
    conditions.expectedTarget = expected;
    return detail::writeDocument(document, target, true, conditions);
}

FileIOActor::SavedFile FileIOActor::saveSync(const DOdi::DocumentV1_0& document, const fs::path& target) {
    return detail::writeDocument(document, target, true);
}

FileIOActor::SavedFile FileIOActor::saveCopy(const DOdi::DocumentV1_0& document, const fs::path& target) {
    std::lock_guard lock(mutex_);
    AtomicWriteOptions conditions;
    conditions.replaceExisting = false;
    return detail::writeDocument(document, target, true, conditions);
}

FileIOActor::SavedFile FileIOActor::save(SaveSnapshot snapshot, const fs::path& target,
                                         std::optional<FileIdentity> expected) {
    std::lock_guard lock(mutex_);
    AtomicWriteOptions conditions;
    conditions.expectedTarget = expected;
    return detail::writeDocument(std::move(snapshot), target, true, conditions);
}

FileIOActor::SavedFile FileIOActor::saveCopy(SaveSnapshot snapshot, const fs::path& target) {
    std::lock_guard lock(mutex_);
    AtomicWriteOptions conditions;
    conditions.replaceExisting = false;
    return detail::writeDocument(std::move(snapshot), target, true, conditions);
}

FileIOActor::LoadResult FileIOActor::load(const fs::path& source) {
    std::lock_guard lock(mutex_);
    return loadUnlocked(source);
}

FileIOActor::LoadResult FileIOActor::loadUnlocked(const fs::path& source) {
    FileContents contents;
    std::optional<FileIdentity> identity;
    const std::uint32_t payloadCrc = readWholeFile(source, contents, &identity);
    LoadResult result = loadBytesWithCrc(contents.bytes(), payloadCrc);
    result.file = identity;
    return result;
}

FileHeader FileIOActor::readHeader(const fs::path& source) {
    std::lock_guard lock(mutex_);
    return readFileHeader(source);
}

}  // namespace zintrel
