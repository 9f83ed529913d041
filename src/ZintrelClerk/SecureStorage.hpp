// Where the signed-in session outlives the process: a small store of byte blobs under text keys,
// one private file per key in a folder of its own under the user's data home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Coding/Bytes.hpp"

namespace zintrel {

class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    virtual void save(const std::string& key, const Bytes& value) = 0;
    // Nothing when the key holds no value.
    virtual std::optional<Bytes> load(const std::string& key) = 0;
    // Removing a key that holds nothing is no error.
    virtual void remove(const std::string& key) = 0;
};

// The error type declared for store implementations; KeychainStorage itself passes the file
// system's errors (std::system_error, std::filesystem::filesystem_error) on unchanged.
class SecureStorageError : public ZintrelError {
public:
    struct SaveFailed {
        std::string message;
    };
    struct LoadFailed {
        std::string message;
    };
    struct DeleteFailed {
        std::string message;
    };
    struct DataCorrupted {};
    using Case = std::variant<SaveFailed, LoadFailed, DeleteFailed, DataCorrupted>;

    explicit SecureStorageError(Case value);
    const Case& value() const { return case_; }

private:
    Case case_;
};

// One file per key, holding exactly the value's bytes. The folder is created private (0700) on
// every save and each file is private (0600), written whole into a private temporary file that is
// then renamed over the old one, so a crash leaves the old value or the new one, never a mix. A
// load takes only what this store writes: a private regular file of at most `maximumValueBytes`
// in a private folder, both the user's own; anything else is refused with
// SecureStorageError::LoadFailed, without blocking and without reading it.
class KeychainStorage final : public SecureStorage {
public:
    // The largest value kept: a session is a few KB, so anything much larger at a key's place is no
    // value of this store's.
    static constexpr std::size_t maximumValueBytes = 64 * 1024;

    // The folder is AppPaths::dataHome() / `service`; nothing is touched until the first save.
    explicit KeychainStorage(std::string_view service);
    // A store in the given folder.
    struct Folder {
        std::filesystem::path path;
    };
    explicit KeychainStorage(Folder folder) : storageDirectory_(std::move(folder.path)) {}

    const std::filesystem::path& storageDirectory() const { return storageDirectory_; }
    // The key's file; an empty key, which would name the folder itself, is refused (EINVAL).
    std::filesystem::path fileFor(std::string_view key) const;

    void save(const std::string& key, const Bytes& value) override;
    std::optional<Bytes> load(const std::string& key) override;
    void remove(const std::string& key) override;

    // The key with Unicode letters, marks and numbers kept and every other UTF-8 byte, and every
    // byte of an invalid sequence, written as "%XX" (upper-case hex): "a_b" is "a%5Fb", "é" stays,
    // "../x" is "%2E%2E%2Fx". The result never holds a "/" and is never "." or "..".
    static std::string fileName(std::string_view key);

private:
    std::filesystem::path storageDirectory_;
};

}  // namespace zintrel
