/*
 * Builds comparable identities from stat results and resolves paths, answering filesystem errors
 * with none or a fallback path.
 */
#include "ZintrelCore/Files/FileIdentity.hpp"

namespace zintrel {

namespace fs = std::filesystem;

FileIdentity FileIdentity::of(const struct stat& status) {
    // Widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 5 ns give
    // 2000000005.
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

std::optional<FileIdentity> FileIdentity::of(const fs::path& path) {
    if (!namesAFile(path)) return std::nullopt;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return of(status);
}

fs::path canonicalPath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    // Success clears error, so the return tests this call alone, not an earlier failure of
    // absolute.
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

}  // namespace zintrel
