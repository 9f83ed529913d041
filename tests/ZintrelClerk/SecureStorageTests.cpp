#include "ZintrelClerk/SecureStorage.hpp"

#include <fstream>

#include "ZintrelClerk/ClerkTestSupport.hpp"
#include "ZintrelCore/Platform/AppPaths.hpp"

namespace zintrel {
namespace {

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
    EXPECT_EQ(storage.load("k"), std::nullopt);  // no folder yet
    EXPECT_FALSE(std::filesystem::exists(storage.storageDirectory()));
    EXPECT_NO_THROW(storage.remove("k"));

    storage.save("k", bytesOf("a longer first value"));
    storage.save("k", bytesOf("short"));
    EXPECT_EQ(storage.load("k"), bytesOf("short"));
    storage.save("empty", Bytes{});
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
    std::string oldText((std::istreambuf_iterator<char>(old)), {});
    EXPECT_EQ(oldText, "{}");
}

TEST(SecureStorageTests, KeysBecomeOneFileEachDirectlyInTheFolder) {
    TemporaryDataHome home;
    KeychainStorage storage("app.test.Storage");
    const std::pair<std::string, std::string> cases[] = {
        {"a_b", "a%5Fb"},     {"a-b", "a%2Db"},         {"a/b", "a%2Fb"},           {"a%5Fb", "a%255Fb"},
        {"é", "é"},           {"../x", "%2E%2E%2Fx"},   {"..", "%2E%2E"},           {"Ω٣\xCC\x81", "Ω٣\xCC\x81"},
        {"a b", "a%20b"},     {"\xFF/\xC3", "%FF%2F%C3"}, {"\xE2\x9C\x93", "%E2%9C%93"},
    };
    for (const auto& [key, name] : cases) {
        EXPECT_EQ(KeychainStorage::fileName(key), name) << key;
        storage.save(key, bytesOf(key));
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(storage.storageDirectory())) {
        EXPECT_TRUE(entry.is_regular_file());
        ++files;
    }
    EXPECT_EQ(files, std::size(cases));
    for (const auto& [key, name] : cases) EXPECT_EQ(storage.load(key), bytesOf(key)) << key;
    EXPECT_FALSE(std::filesystem::exists(home.path() / "x"));
}

TEST(SecureStorageTests, FileSystemFailuresPassThrough) {
    TemporaryDataHome home;
    // The folder's place is taken by a file: saving fails and nothing is written.
    std::ofstream(home.path() / "app.test.Storage") << "in the way";
    KeychainStorage storage("app.test.Storage");
    EXPECT_THROW(storage.save("k", bytesOf("v")), std::system_error);
    EXPECT_EQ(storage.load("k"), std::nullopt);
}

}  // namespace
}  // namespace zintrel
