// What tells one file from another, and one version of a file from the next: the device and inode
// name the file whatever path reaches it (a linked folder, a symbolic link, a second hard link);
// with its size and modification time they name what it held when it was looked at. A save
// replaces a document by a new file, so a save, ours or another program's, gives a new identity.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    // The file at the path, symbolic links followed; none when nothing can be found there (and for
    // a path holding a NUL byte, which names no file).
    static std::optional<FileIdentity> of(const std::filesystem::path& path);
    static FileIdentity of(const struct stat& status);

    // The same file, whatever it holds now.
    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    // The same file holding what it held (as far as its size and time tell).
    bool operator==(const FileIdentity&) const = default;
};

// A save refused because the file it was to replace is no longer the one its writer last read or
// wrote: another program (a sync client, a checkout, a colleague) put a newer file there, which a
// save must not overwrite unseen. "\"<file name>\" was changed by another program"
class FileChangedError : public ZintrelError {
public:
    explicit FileChangedError(const std::filesystem::path& file)
        : ZintrelError("\"" + file.filename().string() + "\" was changed by another program"), file_(file) {}
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

// Whether the path can name a file at all: no file name holds a NUL byte, and the system would read
// a path holding one only up to it, naming another file.
inline bool namesAFile(const std::filesystem::path& path) { return path.native().find('\0') == std::string::npos; }

// The path with "." and ".." resolved and every symbolic link on it followed, as far as it exists
// (a file not made yet keeps its name in its real folder); lexically normal when that fails.
std::filesystem::path canonicalPath(const std::filesystem::path& path);

}  // namespace zintrel
