#include "ZintrelClerk/SecureStorage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ZintrelCore/Platform/AppPaths.hpp"

namespace zintrel {
namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the failure a delayed write may only show here.
    void close(const std::string& what) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throwErrno(what);
    }

private:
    int fd_;
};

void writeAll(int fd, const Bytes& value, const std::string& path) {
    std::size_t written = 0;
    while (written < value.size()) {
        const ssize_t n = ::write(fd, value.data() + written, value.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("write " + path);
        }
        written += static_cast<std::size_t>(n);
    }
}

// The folder and any missing parents, the folder itself private to the user.
void createPrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throwErrno("mkdir " + folder.string());
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) throwErrno("stat " + folder.string());
    if (!S_ISDIR(status.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), folder.string());
    if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) throwErrno("chmod " + folder.string());
}

}  // namespace

namespace {
std::string secureStorageErrorMessage(const SecureStorageError::Case& value) {
    switch (value.index()) {
        case 0: return "Save failed: " + std::get<0>(value).message;
        case 1: return "Load failed: " + std::get<1>(value).message;
        case 2: return "Delete failed: " + std::get<2>(value).message;
        default: return "Data corrupted";
    }
}
}  // namespace

SecureStorageError::SecureStorageError(Case value)
    : ZintrelError(secureStorageErrorMessage(value)), case_(std::move(value)) {}

KeychainStorage::KeychainStorage(std::string_view service) : storageDirectory_(AppPaths::dataHome() / service) {}

std::string KeychainStorage::fileName(std::string_view key) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(key.size(), INT32_MAX));
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        const bool kept = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        for (std::int32_t i = start; i < at; ++i) {
            if (kept) {
                name.push_back(static_cast<char>(bytes[i]));
            } else {
                name.push_back('%');
                name.push_back(hex[bytes[i] >> 4]);
                name.push_back(hex[bytes[i] & 0xF]);
            }
        }
    }
    return name;
}

std::filesystem::path KeychainStorage::fileFor(std::string_view key) const {
    if (key.empty()) throw std::system_error(EINVAL, std::generic_category(), "empty storage key");
    return storageDirectory_ / fileName(key);
}

void KeychainStorage::save(const std::string& key, const Bytes& value) {
    createPrivateFolder(storageDirectory_);
    const std::filesystem::path target = fileFor(key);
    // mkstemp creates the file with mode 0600 and a name no one else holds.
    std::string temporary = (storageDirectory_ / ("." + fileName(key) + ".XXXXXX")).string();
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0) throwErrno("create " + temporary);
    try {
        if (::fchmod(file.get(), 0600) != 0) throwErrno("chmod " + temporary);
        writeAll(file.get(), value, temporary);
        if (::fsync(file.get()) != 0) throwErrno("fsync " + temporary);
        file.close("close " + temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throwErrno("rename " + target.string());
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself lasts only once the folder's entry is on disk.
    FileDescriptor folder(::open(storageDirectory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

std::optional<Bytes> KeychainStorage::load(const std::string& key) {
    const std::filesystem::path path = fileFor(key);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwErrno("open " + path.string());
    }
    Bytes bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("read " + path.string());
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

void KeychainStorage::remove(const std::string& key) {
    const std::filesystem::path path = fileFor(key);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) throwErrno("remove " + path.string());
}

}  // namespace zintrel
