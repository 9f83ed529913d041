/*
 * These tests run KeychainStorage against real files in a temporary data home, so permissions,
 * ownership and file types are the kernel's own. A save goes to a folder named after the service,
 * one file per key, and a load checks folder and file before it returns the bytes. Three outcomes
 * are kept apart: an absent value is nullopt, a stored value that is refused throws
 * SecureStorageError, and a failed save throws std::system_error. Several tests first spoil what a
 * save has left on disk, so the order of save, change and load matters.
 */
#include "ZintrelClerk/SecureStorage.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>

#include "ZintrelClerk/ClerkTestSupport.hpp"
#include "ZintrelCore/Platform/AppPaths.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using clerktest::modeOf;
using clerktest::TemporaryDataHome;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(AppPathsTests, DataHomeFollowsTheEnvironment) {
    TemporaryDataHome home;
    EXPECT_EQ(AppPaths::dataHome(), home.path());
    ::setenv("XDG_DATA_HOME", "relative/path", 1);  // ignored, as the XDG rules say
    EXPECT_EQ(AppPaths::dataHome(), AppPaths::homeFolder() / ".local" / "share");
}

TEST(SecureStorageTests, SaveLoadReplaceAndRemove) {
    TemporaryDataHome home;
    KeychainStorage storage("app.test.Storage");
    EXPECT_EQ(storage.storageDirectory(), home.path() / "app.test.Storage");
    // Neither constructing the store nor loading from it creates the folder; that is left to the
    // first save. Removing a key that was never stored is no error either.
    EXPECT_EQ(storage.load("k"), std::nullopt);  // no folder yet
    EXPECT_FALSE(std::filesystem::exists(storage.storageDirectory()));
    EXPECT_NO_THROW(storage.remove("k"));

    storage.save("k", bytesOf("a longer first value"));
    storage.save("k", bytesOf("short"));
    // The second value is shorter than the first, so a save that overwrote in place without
    // truncating would leave the tail of the old text behind.
    EXPECT_EQ(storage.load("k"), bytesOf("short"));
    storage.save("empty", Bytes{});
    // A stored empty value must stay distinct from an absent one: the optional is set and holds
    // zero bytes.
    ASSERT_TRUE(storage.load("empty"));
    EXPECT_TRUE(storage.load("empty")->empty());
    storage.remove("k");
    EXPECT_EQ(storage.load("k"), std::nullopt);
    EXPECT_THROW(storage.save("", bytesOf("x")), std::system_error);
}

TEST(SecureStorageTests, FilesArePrivateAndWrittenWhole) {
    TemporaryDataHome home;
    KeychainStorage storage("app.test.Storage");
    // An existing folder with loose permissions is tightened.
    std::filesystem::create_directories(storage.storageDirectory());
    ::chmod(storage.storageDirectory().c_str(), 0755);
    storage.save("clerk_session_data", bytesOf("{}"));
    // The underscore is percent-encoded in file names, so the key clerk_session_data is found on
    // disk under this name.
    const auto file = storage.storageDirectory() / "clerk%5Fsession%5Fdata";
    EXPECT_EQ(modeOf(storage.storageDirectory()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(storage.storageDirectory())) ++entries;
    EXPECT_EQ(entries, 1u);
    // A replacement is a new file renamed into place: a reader holding the old one keeps it whole.
    std::ifstream old(file);
    storage.save("clerk_session_data", bytesOf("{\"new\":1}"));
    // The stream was opened before the second save but is read only now. Its descriptor still
    // refers to the replaced file, so it yields the old text; writing into the same file would
    // have shown the new one.
    std::string oldText((std::istreambuf_iterator<char>(old)), {});
    EXPECT_EQ(oldText, "{}");
}

TEST(SecureStorageTests, KeysBecomeOneFileEachDirectlyInTheFolder) {
    TemporaryDataHome home;
    KeychainStorage storage("app.test.Storage");
    // ASCII punctuation and spaces are encoded byte by byte, while é, Ω and the combining accent
    // stay as they are. Encoding the percent sign itself keeps names unique: "a_b" becomes a%5Fb,
    // so the key "a%5Fb" has to become a%255Fb. Bytes that are not valid UTF-8, such as a lone
    // \xC3, are encoded too.
    const std::pair<std::string, std::string> cases[] = {
        {"a_b", "a%5Fb"},     {"a-b", "a%2Db"},         {"a/b", "a%2Fb"},           {"a%5Fb", "a%255Fb"},
        {"é", "é"},           {"../x", "%2E%2E%2Fx"},   {"..", "%2E%2E"},           {"Ω٣\xCC\x81", "Ω٣\xCC\x81"},
        {"a b", "a%20b"},     {"\xFF/\xC3", "%FF%2F%C3"}, {"\xE2\x9C\x93", "%E2%9C%93"},
    };
    for (const auto& [key, name] : cases) {
        EXPECT_EQ(KeychainStorage::fileName(key), name) << key;
        // Each key is stored as its own value, so two keys sharing a file would show up twice: as
        // a lower file count and as a wrong value on loading.
        storage.save(key, bytesOf(key));
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(storage.storageDirectory())) {
        // A slash left unencoded in "a/b" would need a subfolder, which this check would catch.
        EXPECT_TRUE(entry.is_regular_file());
        ++files;
    }
    EXPECT_EQ(files, std::size(cases));
    for (const auto& [key, name] : cases) EXPECT_EQ(storage.load(key), bytesOf(key)) << key;
    // This is where "../x" would have landed if its dots and slash had reached the file system
    // unencoded.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "x"));
}

// What a stored value's file or folder may have become: opened by others, taken over by another
// user, replaced by something that is no file, or grown far beyond any session. Each is refused
// with SecureStorageError::LoadFailed, at once: a FIFO is not waited on, a huge file not read.
TEST(SecureStorageTests, OddStoredFilesAreRefusedWithoutBlockingOrReadingThem) {
    const passwd* nobody = ::getpwnam("nobody");
    // Giving a file away needs root, and the account must exist, because chownToNobody
    // dereferences the entry. Cases that use it set needsRoot and are skipped otherwise.
    const bool canChown = ::geteuid() == 0 && nobody != nullptr;
    const auto chownToNobody = [nobody](const std::filesystem::path& path) {
        ASSERT_EQ(::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
    };
    using Setup = std::function<void(const std::filesystem::path& folder, const std::filesystem::path& file)>;
    const auto modes = [](unsigned folderMode, unsigned fileMode) -> Setup {
        return [=](const std::filesystem::path& folder, const std::filesystem::path& file) {
            ::chmod(file.c_str(), fileMode);
            ::chmod(folder.c_str(), folderMode);
        };
    };
    // The saved file is removed first because mkfifo, mkdir, bind and the creation of a link all
    // fail on a name that already exists.
    const auto replaceFile = [](const std::function<void(const std::filesystem::path&)>& make) -> Setup {
        return [make](const std::filesystem::path&, const std::filesystem::path& file) {
            std::filesystem::remove(file);
            make(file);
        };
    };
    // The setup runs after a good value has been saved, so the change it makes is the only reason
    // for the load to fail.
    struct Case {
        std::string name;
        Setup setup;
        bool needsRoot = false;
    };
    // The first two cases loosen file and folder together; the other mode cases loosen just one,
    // so each check has to hold alone. For example, 0604 in a 0700 folder differs from a private
    // file only in the read bit for others. The size cases grow the file with truncate, which
    // extends it without writing data, so even 512 MiB is quick to set up.
    const std::vector<Case> cases = {
        {"file 0644 in a 0755 folder", modes(0755, 0644)},
        {"file 0666 in a 0777 folder", modes(0777, 0666)},
        {"file 0644", modes(0700, 0644)},
        {"file 0640", modes(0700, 0640)},
        {"file 0620", modes(0700, 0620)},
        {"file 0604", modes(0700, 0604)},
        {"file 0602", modes(0700, 0602)},
        {"file 0601", modes(0700, 0601)},
        {"folder 0755", modes(0755, 0600)},
        {"folder 0750", modes(0750, 0600)},
        {"folder 0711", modes(0711, 0600)},
        {"folder 0703", modes(0703, 0600)},
        {"folder 1777", modes(01777, 0600)},
        {"file owned by nobody", [&](const auto&, const auto& file) { chownToNobody(file); }, true},
        {"folder owned by nobody", [&](const auto& folder, const auto&) { chownToNobody(folder); }, true},
        {"FIFO", replaceFile([](const auto& file) { ::mkfifo(file.c_str(), 0600); })},
        {"folder in the file's place", replaceFile([](const auto& file) { ::mkdir(file.c_str(), 0700); })},
        {"symbolic link to a private file", replaceFile([](const auto& file) {
             // Two steps up from the file is the data home, so the target lies outside the storage
             // folder. It is a regular file with mode 0600, which leaves the link itself as the
             // only ground for refusal.
             const auto elsewhere = file.parent_path().parent_path() / "elsewhere";
             std::ofstream(elsewhere) << "{}";
             ::chmod(elsewhere.c_str(), 0600);
             std::filesystem::create_symlink(elsewhere, file);
         })},
        {"dangling symbolic link", replaceFile([](const auto& file) { std::filesystem::create_symlink("/nonexistent", file); })},
        {"socket", replaceFile([](const auto& file) {
             // Binding a Unix socket creates its entry in the file system, and that entry remains
             // after the descriptor is closed.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The address was zero-initialised and the copy stops one byte short of the array, so
             // the path stays terminated.
             std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             ::close(fd);
             ::chmod(file.c_str(), 0600);
         })},
        {"512 MiB file", [](const auto&, const auto& file) { ::truncate(file.c_str(), off_t{512} << 20); }},
        {"one byte over the limit",
         [](const auto&, const auto& file) { ::truncate(file.c_str(), KeychainStorage::maximumValueBytes + 1); }},
        {"folder is a symbolic link", [](const auto& folder, const auto&) {
             // The real folder keeps its modes and its file, and the value is still reachable
             // through the link. Only the link in the folder's place differs from a good store.
             const std::filesystem::path real = folder.string() + ".real";
             std::filesystem::rename(folder, real);
             std::filesystem::create_directory_symlink(real, folder);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !canChown) continue;  // CI runs as root, which may give files away
        TemporaryDataHome home;
        KeychainStorage storage("app.test.Storage");
        storage.save("k", bytesOf("{\"stored\":1}"));
        const auto folder = storage.storageDirectory();
        // The key "k" has nothing to encode, so the file name equals the key.
        const auto file = folder / "k";
        c.setup(folder, file);
        // The load runs on its own thread so that a blocked one is reported after ten seconds
        // instead of hanging the test.
        auto loading = std::async(std::launch::async, [&storage] { return storage.load("k"); });
        if (loading.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the load blocks";
            // A reader blocked on a FIFO ends once a writer has come and gone.
            ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
        }
        try {
            // get rethrows whatever the load threw. A returned value or an exception of another
            // type fails the case, but the loop goes on to the next.
            const auto value = loading.get();
            ADD_FAILURE() << "loaded " << (value ? value->size() : 0) << " bytes";
        } catch (const SecureStorageError& error) {
            EXPECT_TRUE(std::holds_alternative<SecureStorageError::LoadFailed>(error.value())) << error.description();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another failure: " << error.what();
        }
    }
}

// The limit leaves room for any real session, and a value at the limit reads back whole.
TEST(SecureStorageTests, AValueAtTheSizeLimitLoads) {
    TemporaryDataHome home;
    KeychainStorage storage("app.test.Storage");
    // The floor is 16,384 bytes; lowering the limit below that fails here.
    EXPECT_GE(KeychainStorage::maximumValueBytes, 16u * 1024);
    const Bytes value(KeychainStorage::maximumValueBytes, 'x');
    storage.save("k", value);
    EXPECT_EQ(storage.load("k"), value);
}

TEST(SecureStorageTests, FileSystemFailuresPassThrough) {
    TemporaryDataHome home;
    // The folder's place is taken by a file: saving fails and nothing is written.
    std::ofstream(home.path() / "app.test.Storage") << "in the way";
    KeychainStorage storage("app.test.Storage");
    EXPECT_THROW(storage.save("k", bytesOf("v")), std::system_error);
    // A file in the folder's place is a refusal, unlike a missing folder, which loads as nullopt.
    EXPECT_THROW(storage.load("k"), SecureStorageError);
    // A value too large to be loaded again is not written.
    std::filesystem::remove(home.path() / "app.test.Storage");
    // Together with the test at the exact limit this fixes the boundary: maximumValueBytes is
    // accepted and one byte more is rejected at saving, before it could become a file that no load
    // accepts.
    EXPECT_THROW(storage.save("k", Bytes(KeychainStorage::maximumValueBytes + 1, 'x')), std::system_error);
    EXPECT_EQ(storage.load("k"), std::nullopt);
    // Another user's folder is not taken over (as root its mode could be changed).
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() == 0 && nobody != nullptr) {
        // It does not matter whether the failed save above left a folder, since create_directory
        // accepts an existing one.
        std::filesystem::create_directory(storage.storageDirectory());
        ::chmod(storage.storageDirectory().c_str(), 0755);
        ASSERT_EQ(::chown(storage.storageDirectory().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        EXPECT_THROW(storage.save("k", bytesOf("v")), std::system_error);
        // The mode is still 0755, so the owner is checked before permissions are tightened. A
        // folder of the user's own with the same mode would have been changed to 0700.
        EXPECT_EQ(modeOf(storage.storageDirectory()), 0755u);
        EXPECT_FALSE(std::filesystem::exists(storage.storageDirectory() / "k"));
    }
}

}  // namespace
}  // namespace zintrel
