// Replacing a file so that a reader, a crash or a full disk never sees anything but the old content
// or the new: the bytes go to a uniquely named scratch file in the target's folder, are flushed to
// the disk, and the scratch file is renamed over the target; then the folder itself is flushed so
// that the rename survives a power cut.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZintrelCore/Files/FileIdentity.hpp"

namespace zintrel {

struct AtomicWriteOptions {
    // When the final rename fails, the scratch file is kept under this name in the target's folder
    // (empty: the scratch file is removed), so that the new content is not lost.
    std::string fallbackName;
    // Removed from the target's folder after a successful replacement (empty: none).
    std::string staleName;
    // Whether the file and its folder are flushed to the disk (fsync). Lock files skip it: they
    // describe a live process and are worthless after a power cut.
    bool synchronize = true;
    // When set, the target is replaced only while it is still this file (or nothing is there):
    // checked just before the rename, under the target's mutex, so that a newer file another
    // program put there is never written over unseen (FileChangedError; the scratch file goes).
    std::optional<FileIdentity> expectedTarget;
    // Whether a file already at the target is replaced; when not, one there makes the write fail
    // with EEXIST (for a copy beside a document, which must not overwrite anything).
    bool replaceExisting = true;
    // Permission bits of a new file, before the process's umask. A file that replaces another takes
    // the other's permission bits, group and (where the process may set it) owner instead, so that a
    // private document stays private and a shared one keeps its owner.
    unsigned mode = 0666;
};

// Writes the bytes to the target as described above. Saves to one target from threads of this
// process are serialised; saves from other processes each use their own scratch file, so the target
// always holds one whole version. Scratch names are short and do not carry the target's name
// (".scratch-" + process id + "-" + 16 hexadecimal digits), so that every name the file system
// allows can be saved. Scratch files of this kind left by a process that no longer runs are removed
// from the folder first. Nothing is written through a link planted at the scratch or fallback name.
// The scratch file is made readable by its owner alone until it has taken the replaced file's
// permissions, just before the rename. Throws std::filesystem::filesystem_error with the platform's
// error code, naming the target (never the scratch file); the target is untouched unless the rename
// succeeded.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         const AtomicWriteOptions& options = {});
// The same with the file's bytes given as pieces written one after another, so that a header and a
// large body need not be copied into one buffer first.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::span<const std::uint8_t>> pieces,
                         const AtomicWriteOptions& options = {});

namespace detail {
struct ScratchAccess;
}

// The new file as a fill function writes it: bytes appended one piece after another, and bytes
// already appended written again in place (a header that sums up what follows it).
class ScratchFile {
public:
    void append(std::span<const std::uint8_t> bytes);
    // Writes the bytes at `offset`, which with them must lie within what was appended.
    void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);

private:
    friend struct detail::ScratchAccess;
    ScratchFile(int descriptor, const std::filesystem::path& target) : descriptor_(descriptor), target_(target) {}
    int descriptor_;
    // The file being replaced, which write errors name.
    const std::filesystem::path& target_;
    std::uint64_t size_ = 0;
};

// The same with the file's bytes written by `fill`, so that a file far larger than any buffer can be
// produced piece by piece. An exception from `fill` removes the scratch file and propagates. The
// identity of the file written (what the target holds right after the rename).
FileIdentity writeFileAtomically(const std::filesystem::path& target, const std::function<void(ScratchFile&)>& fill,
                         const AtomicWriteOptions& options = {});

// Makes the file with its whole content only when nothing is at the target yet: the bytes go to a
// scratch file as above, which is then linked to the target's name without replacing anything, so
// that of several processes creating one file at once exactly one succeeds and no reader ever sees
// it half written. False, writing nothing, when something (a file, a folder, a link) is already
// there. Throws std::filesystem::filesystem_error for any other failure.
bool createFileExclusively(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                           const AtomicWriteOptions& options = {});

// The name of a hidden file that goes with the file named `fileName` in `folder` (its lock, the kept
// content of a failed save): "." + the file name + `suffix` when that fits the folder's longest
// name; otherwise the file name is cut, at a character boundary, to leave room for "~" and 16
// hexadecimal digits of a hash of the whole name before the suffix. Every name the file system
// allows so has one, always the same, and names that fit keep the plain form other programs expect.
std::string hiddenCompanionName(const std::filesystem::path& folder, const std::string& fileName,
                                std::string_view suffix);

// Where the path leads when its last component is a symbolic link (a chain of them is followed;
// a link's relative target is taken from the link's folder); the path itself when it is no link,
// does not exist, or the links go round in a loop. A document opened through a link is written at
// the file the link leads to, and the link stays.
std::filesystem::path followSymbolicLinks(const std::filesystem::path& path);

namespace detail {
// Throws std::filesystem::filesystem_error for `what` on the path, with the errno value `error`.
[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error);
}  // namespace detail

}  // namespace zintrel
