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
    // Another user's folder is not made this one's (as root the mode change below would succeed):
    // its owner could swap the files in it.
    if (status.st_uid != ::geteuid()) throw std::system_error(EPERM, std::generic_category(), folder.string());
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
    // A value that could not be loaded again is not written.
    if (value.size() > maximumValueBytes) throw std::system_error(EFBIG, std::generic_category(), "save " + key);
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
    const auto refuse = [](const std::string& reason) {
        return SecureStorageError(SecureStorageError::LoadFailed{reason});
    };
    // The folder first, without following a link in its place: a value is only as private as the
    // folder that holds it, since whoever may write the folder may swap the file.
    struct stat folderStatus {};
    if (::lstat(storageDirectory_.c_str(), &folderStatus) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwErrno("stat " + storageDirectory_.string());
    }
    if (!S_ISDIR(folderStatus.st_mode)) throw refuse("the storage folder is not a folder");
    FileDescriptor folder(::open(storageDirectory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) throwErrno("open " + storageDirectory_.string());
    if (::fstat(folder.get(), &folderStatus) != 0) throwErrno("stat " + storageDirectory_.string());
    if (folderStatus.st_uid != ::geteuid()) throw refuse("the storage folder belongs to another user");
    if ((folderStatus.st_mode & 077) != 0) throw refuse("other users can open the storage folder");

    // Without blocking (a FIFO would wait for a writer for ever) and without following a link; what
    // was opened is then judged by itself, so nothing can be swapped in between.
    FileDescriptor file(::openat(folder.get(), path.filename().c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) throw refuse("the stored file is a symbolic link");
        if (errno == ENXIO) throw refuse("the stored file is not a regular file");
        throwErrno("open " + path.string());
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throwErrno("stat " + path.string());
    if (!S_ISREG(status.st_mode)) throw refuse("the stored file is not a regular file");
    if (status.st_uid != ::geteuid()) throw refuse("the stored file belongs to another user");
    if ((status.st_mode & 077) != 0) throw refuse("other users can read or write the stored file");
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maximumValueBytes)
        throw refuse("the stored file is larger than " + std::to_string(maximumValueBytes) + " bytes");
    Bytes bytes;
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("read " + path.string());
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // The file may grow while it is read.
        if (bytes.size() > maximumValueBytes)
            throw refuse("the stored file is larger than " + std::to_string(maximumValueBytes) + " bytes");
    }
    return bytes;
}

void KeychainStorage::remove(const std::string& key) {
    const std::filesystem::path path = fileFor(key);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) throwErrno("remove " + path.string());
}

}  // namespace zintrel
