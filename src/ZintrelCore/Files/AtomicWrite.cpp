#include "ZintrelCore/Files/AtomicWrite.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>

namespace zintrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view scratchMarker = ".scratch-";

// Saves to one target within the process take one of these, chosen by the target's path. Two
// targets may share a stripe; that only serialises them, and a thread never holds two.
std::mutex& targetMutex(const fs::path& target) {
    static std::array<std::mutex, 64> stripes;
    return stripes[std::hash<std::string>{}(target.native()) % stripes.size()];
}

// The target as an absolute path with its folder resolved, so that two spellings of one file share
// a mutex.
fs::path normalisedTarget(const fs::path& target) {
    std::error_code error;
    fs::path absolute = fs::absolute(target, error);
    if (error) absolute = target;
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
    if (error) folder = absolute.parent_path();
    return folder / absolute.filename();
}

std::string randomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}() ^
                                           (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(generator()));
    return text.data();
}

// A scratch file of a process that no longer runs: "<anything>.scratch-<pid>-<hex>" starting with
// a full stop.
bool isAbandonedScratch(const std::string& name) {
    if (name.empty() || name.front() != '.') return false;
    const auto marker = name.rfind(scratchMarker);
    if (marker == std::string::npos) return false;
    const char* first = name.data() + marker + scratchMarker.size();
    const char* last = name.data() + name.size();
    long long pid = 0;
    const auto [end, error] = std::from_chars(first, last, pid);
    if (error != std::errc() || end == last || *end != '-' || pid <= 0 || pid > 0x7fffffffLL) return false;
    if (pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

void removeAbandonedScratchFiles(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isAbandonedScratch(name)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// All the bytes, at the file's position, or at `offset` when one is given.
void writeAll(int descriptor, std::span<const std::uint8_t> bytes, const fs::path& path,
              std::optional<std::uint64_t> offset = std::nullopt) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - written, std::size_t{1} << 30);
        const ssize_t result =
            offset ? ::pwrite(descriptor, bytes.data() + written, piece, static_cast<off_t>(*offset + written))
                   : ::write(descriptor, bytes.data() + written, piece);
        if (result < 0) {
            if (errno == EINTR) continue;
            detail::throwErrno("write", path, errno);
        }
        if (result == 0) detail::throwErrno("write", path, EIO);
        written += static_cast<std::size_t>(result);
    }
}

void synchronizeFolder(const fs::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;  // the rename has happened; a folder we cannot open is not flushed
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

void detail::throwErrno(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string hiddenCompanionName(const fs::path& folder, const std::string& fileName, std::string_view suffix) {
    std::string plain = "." + fileName + std::string(suffix);
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t limit = longest > 0 ? static_cast<std::size_t>(longest) : 255;
    if (plain.size() <= limit) return plain;
    // FNV-1a over the whole name: the same in every process and every run.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : fileName) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%016llx", static_cast<unsigned long long>(hash));
    const std::size_t fixed = 1 + 1 + 16 + suffix.size();
    std::size_t kept = limit > fixed ? std::min(limit - fixed, fileName.size()) : 0;
    // Not inside a character: back off over UTF-8 continuation bytes to the start of one.
    while (kept > 0 && kept < fileName.size() && (static_cast<unsigned char>(fileName[kept]) & 0xC0) == 0x80) --kept;
    return "." + fileName.substr(0, kept) + "~" + digits.data() + std::string(suffix);
}

void writeFileAtomically(const fs::path& target, std::span<const std::uint8_t> bytes,
                         const AtomicWriteOptions& options) {
    const std::span<const std::uint8_t> pieces[] = {bytes};
    writeFileAtomically(target, pieces, options);
}

void ScratchFile::append(std::span<const std::uint8_t> bytes) {
    writeAll(descriptor_, bytes, target_);
    size_ += bytes.size();
}

void ScratchFile::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (offset > size_ || bytes.size() > size_ - offset)
        throw std::logic_error("ScratchFile::overwrite past the bytes appended");
    writeAll(descriptor_, bytes, target_, offset);
}

void writeFileAtomically(const fs::path& target, std::span<const std::span<const std::uint8_t>> pieces,
                         const AtomicWriteOptions& options) {
    writeFileAtomically(
        target, [&](ScratchFile& file) {
            for (const std::span<const std::uint8_t> piece : pieces) file.append(piece);
        },
        options);
}

struct detail::ScratchAccess {
    static ScratchFile open(int descriptor, const fs::path& target) { return ScratchFile(descriptor, target); }
};

namespace {

// The file a replacement takes its permissions from: a regular file at the target's name.
std::optional<struct stat> replacedFile(const fs::path& target) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return status;
}

// Gives the scratch file the replaced file's group and owner where the process may (root may set
// both; another user only a group of its own), then its permission bits; after chown, since chown
// clears the set-id bits.
void takePermissionsOf(int descriptor, const struct stat& replaced) {
    const uid_t owner = ::geteuid() == 0 ? replaced.st_uid : static_cast<uid_t>(-1);
    if (::fchown(descriptor, owner, replaced.st_gid) != 0 && owner != static_cast<uid_t>(-1)) {
        (void)::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid);
    }
    (void)::fchmod(descriptor, replaced.st_mode & 07777);
}

// The scratch file beside the target, filled and closed (flushed when asked); its path, and the
// identity of what was written. A failure removes it and throws, naming the target: the scratch
// file is no name the user knows.
std::pair<fs::path, FileIdentity> writeScratch(const fs::path& target, const std::function<void(ScratchFile&)>& fill,
                                               const AtomicWriteOptions& options) {
    const fs::path folder = target.parent_path();
    removeAbandonedScratchFiles(folder);
    // A file being replaced lends its permissions; until then the new content is its owner's alone,
    // so that a private document is never readable through its scratch file.
    const std::optional<struct stat> replaced = replacedFile(target);
    const mode_t createMode = replaced ? S_IRUSR | S_IWUSR : static_cast<mode_t>(options.mode);

    // O_EXCL with O_NOFOLLOW: a file or link already at the scratch name (planted or left over)
    // makes the open fail instead of being written through; another name is then tried.
    fs::path scratch;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        scratch = folder / (std::string(scratchMarker) + std::to_string(::getpid()) + "-" + randomSuffix());
        descriptor = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (descriptor < 0 && (errno != EEXIST || attempt >= 16)) detail::throwErrno("open", target, errno);
    }

    try {
        ScratchFile file = detail::ScratchAccess::open(descriptor, target);
        fill(file);
        if (replaced) takePermissionsOf(descriptor, *replaced);
        if (options.synchronize && ::fsync(descriptor) != 0) detail::throwErrno("fsync", target, errno);
        // Nothing writes to it any more: its size and time are those the target will show (a
        // rename changes neither).
        struct stat written {};
        if (::fstat(descriptor, &written) != 0) detail::throwErrno("fstat", target, errno);
        const int descriptorToClose = descriptor;
        descriptor = -1;
        if (::close(descriptorToClose) != 0) detail::throwErrno("close", target, errno);
        return {scratch, FileIdentity::of(written)};
    } catch (...) {
        if (descriptor >= 0) ::close(descriptor);
        ::unlink(scratch.c_str());
        throw;
    }
}

// Gives the scratch file the target's name unless something is there; whether it did. The scratch
// name is gone afterwards either way.
bool linkWithoutReplacing(const fs::path& scratch, const fs::path& target) {
    if (::link(scratch.c_str(), target.c_str()) == 0) {
        ::unlink(scratch.c_str());
        return true;
    }
    const int linkError = errno;
    if (linkError == EEXIST) {
        ::unlink(scratch.c_str());
        return false;
    }
    // File systems without hard links: a rename that refuses to replace does the same.
    if (::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int renameError = errno;
    ::unlink(scratch.c_str());
    if (renameError == EEXIST) return false;
    detail::throwErrno("link", target, linkError);
}

}  // namespace

FileIdentity writeFileAtomically(const fs::path& requestedTarget, const std::function<void(ScratchFile&)>& fill,
                                 const AtomicWriteOptions& options) {
    const fs::path target = normalisedTarget(requestedTarget);
    const fs::path folder = target.parent_path();
    std::lock_guard lock(targetMutex(target));
    const auto [scratch, written] = writeScratch(target, fill, options);

    if (options.expectedTarget) {
        const std::optional<FileIdentity> there = FileIdentity::of(target);
        if (there && !(*there == *options.expectedTarget)) {
            ::unlink(scratch.c_str());
            throw FileChangedError(requestedTarget);
        }
    }
    if (!options.replaceExisting) {
        if (!linkWithoutReplacing(scratch, target)) detail::throwErrno("link", requestedTarget, EEXIST);
        if (options.synchronize) synchronizeFolder(folder);
        return written;
    }
    // rename(2) replaces the target in one step: readers see the old file or the new one, and a
    // link at the target's name is replaced, not followed.
    if (::rename(scratch.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        bool kept = false;
        if (!options.fallbackName.empty()) {
            const fs::path fallback = folder / options.fallbackName;
            kept = ::rename(scratch.c_str(), fallback.c_str()) == 0;
        }
        if (!kept) ::unlink(scratch.c_str());
        detail::throwErrno("rename", target, renameError);
    }
    if (options.synchronize) synchronizeFolder(folder);
    if (!options.staleName.empty()) ::unlink((folder / options.staleName).c_str());
    return written;
}

bool createFileExclusively(const fs::path& requestedTarget, std::span<const std::uint8_t> bytes,
                           const AtomicWriteOptions& options) {
    const fs::path target = normalisedTarget(requestedTarget);
    std::lock_guard lock(targetMutex(target));
    std::error_code error;
    // Nothing is written when the answer is plain already.
    if (fs::exists(fs::symlink_status(target, error))) return false;
    const fs::path scratch = writeScratch(target, [&bytes](ScratchFile& file) { file.append(bytes); }, options).first;
    if (!linkWithoutReplacing(scratch, target)) return false;
    if (options.synchronize) synchronizeFolder(target.parent_path());
    return true;
}

fs::path followSymbolicLinks(const fs::path& path) {
    // The system's own limit on links followed in one path name.
    constexpr int mostLinks = 40;
    fs::path current = path;
    for (int followed = 0; followed < mostLinks; ++followed) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error)) || error) return current;
        const fs::path target = fs::read_symlink(current, error);
        if (error) return current;
        current = (target.is_absolute() ? target : current.parent_path() / target).lexically_normal();
    }
    return path;
}

}  // namespace zintrel
