// Saved conversations as files: the exact file form (keys sorted at every level, dates to the
// second in UTC), listings by document that leave out whatever does not decode, titles cut in
// whole characters, and files that must not be overwritten or read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "SharedUIModel/Agent/ConversationStore.hpp"
#include "Support/BuildPaths.hpp"
#include "ZintrelCore/Files/FilesTestSupport.hpp"

namespace zintrel::conversationstoretests {
namespace {

namespace fs = std::filesystem;
using Role = ConversationMessage::Role;

// Gives each message a random id and, unless told otherwise, the moment 800000000, counted in
// seconds from the start of 2001 UTC. That is 2026-05-09T06:13:20Z, the text the file form test
// expects as a timestamp.
ConversationMessage message(Role role, std::string content, Date at = Date(800000000)) {
    return ConversationMessage(UUID::random(), role, std::move(content), {}, std::nullopt, {}, false, at);
}

// The messages alternate user and assistant, "m0", "m1" and so on, while the history holds two
// entries whatever messageCount says. createdAt is fixed at 790000000, so updatedAt alone can set
// the order of a listing.
ConversationData conversation(std::string title, Date updatedAt, std::optional<std::string> documentId,
                              std::size_t messageCount = 2) {
    std::vector<ConversationMessage> messages;
    for (std::size_t i = 0; i < messageCount; ++i) messages.push_back(message(i % 2 ? Role::assistant : Role::user, "m" + std::to_string(i)));
    return ConversationData(UUID::random(), std::move(title), std::move(messages),
                            {ChatMessage::user("m0"), ChatMessage::assistant("m1")}, Date(790000000), updatedAt,
                            std::move(documentId));
}

void writeText(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the caller's next step. Binary mode keeps the bytes as given, which the tests with
    // invalid UTF-8 and exact comparisons need.
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the bytes unchanged. A file that cannot be opened reads as an empty string rather than
// throwing.
std::string readText(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

std::vector<std::string> titles(const std::vector<ConversationMetadata>& listed) {
    std::vector<std::string> result;
    for (const ConversationMetadata& entry : listed) result.push_back(entry.title);
    return result;
}

// Whether every object in the JSON text has its keys in ascending order, as written.
bool keysSortedEverywhere(const std::string& text) {
    // ordered_json keeps keys in the order they were written. Plain nlohmann::json sorts them
    // while parsing, so with it this check would pass for text in any order.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
    // An explicit stack of pointers into parsed replaces recursion. The pointers stay valid
    // because parsed is const and outlives the loop.
    std::vector<const nlohmann::ordered_json*> stack{&parsed};
    while (!stack.empty()) {
        const nlohmann::ordered_json* node = stack.back();
        stack.pop_back();
        if (node->is_object()) {
            std::string previous;
            bool first = true;
            for (const auto& [key, value] : node->items()) {
                // The first key has no predecessor, so it is exempt; without the flag an empty
                // first key would fail against the empty previous. "id" followed by "messages"
                // passes, "createdAt" followed by "conversationHistory" returns false.
                if (!first && !(previous < key)) return false;
                previous = key;
                first = false;
                stack.push_back(&value);
            }
        } else if (node->is_array()) {
            for (const auto& value : *node) stack.push_back(&value);
        }
    }
    return true;
}

class ConversationStoreTest : public ::testing::Test {
protected:
    filestest::TempFolder folder;
    // Members are initialised in declaration order: folder must come before directory, and
    // directory before store. The nested path does not exist yet, so the first save has to create
    // it.
    fs::path directory = folder.path() / "data" / "Zintrel" / "conversations";
    ConversationStore store{directory};
};

TEST_F(ConversationStoreTest, TheFileIsCompactSortedAndDatedToTheSecond) {
    // Listing before anything was saved gives an empty result and must not create the folder as a
    // side effect.
    EXPECT_TRUE(store.list(std::nullopt).empty());
    EXPECT_FALSE(fs::exists(directory));

    // The fraction .75 tells cutting from rounding: the stored second must be :20, where rounding
    // would give :21.
    ConversationData data = conversation("Bracket", Date(800000000.75), "/home/u/bracket.zpart");
    data.createdAt = Date(790000000.25);
    store.save(data);
    const fs::path file = directory / (data.id.uuidString() + ".json");
    ASSERT_TRUE(fs::is_regular_file(file));
    const std::string text = readText(file);
    // No newline anywhere, so none at the end of the file either.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(keysSortedEverywhere(text));
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"conversationHistory", "createdAt", "documentId", "id", "messages", "title",
                                              "updatedAt", "version"}));
    EXPECT_EQ(parsed["version"], 1);
    EXPECT_EQ(parsed["id"], data.id.uuidString());
    EXPECT_EQ(parsed["createdAt"], "2026-01-13T12:26:40Z");
    EXPECT_EQ(parsed["updatedAt"], "2026-05-09T06:13:20Z");
    EXPECT_EQ(parsed["messages"][0]["timestamp"], "2026-05-09T06:13:20Z");

    const ConversationData loaded = store.load(data.id);
    EXPECT_EQ(loaded.title, "Bracket");
    // The loaded dates are whole seconds and so differ from those in data, which keep their
    // fractions.
    EXPECT_EQ(loaded.createdAt, Date(790000000));
    EXPECT_EQ(loaded.updatedAt, Date(800000000));
    EXPECT_EQ(loaded.documentId, "/home/u/bracket.zpart");
    EXPECT_EQ(loaded.messages.size(), 2u);
    EXPECT_EQ(loaded.conversationHistory, data.conversationHistory);
    // Encoding what was loaded must give the same bytes, so a load followed by a save changes
    // nothing in the file.
    EXPECT_EQ(ConversationStore::encode(loaded), text);

    // Saved again: one file, the second version; without a document no "documentId" at all.
    data.title = "Second";
    data.documentId.reset();
    store.save(data);
    // Counts every entry in the folder, so a temporary or backup file left behind by the second
    // save would fail here too.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    EXPECT_EQ(nlohmann::json::parse(readText(file)).contains("documentId"), false);
    EXPECT_EQ(store.load(data.id).title, "Second");

    store.remove(data.id);
    EXPECT_FALSE(fs::exists(file));
    // Removing or loading an id that has no file throws; neither is silently ignored.
    EXPECT_THROW(store.remove(data.id), fs::filesystem_error);
    EXPECT_THROW(store.load(data.id), fs::filesystem_error);
}

TEST_F(ConversationStoreTest, ListingsFilterByDocumentNewestFirst) {
    // The save order A, B, C, None differs from the order of the updatedAt values, so the expected
    // listing cannot come from the order of saving.
    const ConversationData a = conversation("A", Date(800000100), "doc-1", 5);
    ConversationData b = conversation("B", Date(800000300), "doc-2");
    const ConversationData c = conversation("C", Date(800000200), "doc-1");
    const ConversationData none = conversation("None", Date(800000400), std::nullopt);
    // Grows the history from two entries to nine while the messages stay at two, so the two
    // possible counts can be told apart below.
    b.conversationHistory.resize(9, ChatMessage::user("x"));
    for (const ConversationData* data : std::vector<const ConversationData*>{&a, &b, &c, &none}) store.save(*data);
    // "documentId": null reads as none.
    ConversationData nulled = conversation("Null", Date(800000050), std::nullopt);
    std::string text = ConversationStore::encode(nulled);
    // Position 1 is just after the opening brace. The encoded text has no "documentId" of its own
    // here, so the key does not appear twice.
    text.insert(1, "\"documentId\":null,");
    writeText(directory / (nulled.id.uuidString() + ".json"), text);

    EXPECT_EQ(titles(store.list(std::nullopt)), (std::vector<std::string>{"None", "B", "C", "A", "Null"}));
    EXPECT_EQ(titles(store.list("doc-1")), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(titles(store.list("doc-3")), std::vector<std::string>{});
    const std::vector<ConversationMetadata> listed = store.list("doc-1");
    EXPECT_EQ(listed[1].messageCount, 5);
    EXPECT_EQ(listed[1].id, a.id);
    EXPECT_EQ(listed[1].createdAt, Date(790000000));
    EXPECT_EQ(listed[1].documentId, "doc-1");
    EXPECT_EQ(store.list("doc-2")[0].messageCount, 2);  // display messages, not the nine history entries
}

TEST_F(ConversationStoreTest, ConversationsOfOneSecondKeepTheFoldersOrder) {
    // The times run from 800000000.0 to 800000000.5 and are all stored as the same second, so the
    // six conversations tie when sorted by date.
    for (int i = 0; i < 6; ++i) store.save(conversation("T" + std::to_string(i), Date(800000000.0 + i * 0.1), "d"));
    std::vector<std::string> folderOrder;
    // The order of directory iteration is unspecified, so the expected titles are read from the
    // folder itself. The listing must leave ties in that order, which a sort that is not stable
    // could break.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        folderOrder.push_back(store.load(*UUID::fromString(entry.path().stem().string())).title);
    }
    EXPECT_EQ(titles(store.list("d")), folderOrder);
}

// What does not decode is not listed, and stays as it is; the other conversations still list.
TEST_F(ConversationStoreTest, FilesThatDoNotDecodeAreLeftOut) {
    const ConversationData good = conversation("Good", Date(800000000), "doc");
    store.save(good);
    const std::string goodText = ConversationStore::encode(good);
    const auto name = [] { return UUID::random().uuidString(); };
    // The first entry holds a complete conversation and is left out for its upper-case extension.
    // The others end in .json but hold text cut in half, no JSON, an invalid UTF-8 byte in a
    // string, and arrays nested 100,000 deep.
    std::map<std::string, std::string> bad = {
        {name() + ".JSON", goodText},
        {name() + ".json", goodText.substr(0, goodText.size() / 2)},
        {name() + ".json", "not json"},
        {name() + ".json", std::string("{\"version\":1,\"title\":\"\xFF\"}")},
        {name() + ".json", std::string(100'000, '[') + std::string(100'000, ']')},
    };
    // Still valid JSON with every other field present, so parsing alone does not rule it out.
    nlohmann::json withoutVersion = nlohmann::json::parse(goodText);
    withoutVersion.erase("version");
    withoutVersion["id"] = UUID::random().uuidString();
    bad[name() + ".json"] = withoutVersion.dump();
    nlohmann::json invalidUTF8Title = nlohmann::json::parse(goodText);
    invalidUTF8Title["id"] = UUID::random().uuidString();
    std::string invalid = invalidUTF8Title.dump();
    // 0xC3 opens a two-byte sequence, but 0x28 is "(" and cannot continue it. The bytes go in
    // after dump() because dump() throws on invalid UTF-8 by default.
    invalid.replace(invalid.find("\"Good\""), 6, "\"G\xC3\x28\"");
    bad[name() + ".json"] = invalid;
    // A whole conversation, but of 50 MB: more than a listing reads.
    const ConversationData huge = conversation("Huge", Date(800000001), "doc");
    std::string hugeText = ConversationStore::encode(huge);
    // Inserting just past the opening quote puts the 52,428,800 bytes inside a string, so the text
    // remains well-formed and only its size stands out.
    hugeText.insert(hugeText.find("\"m0\"") + 1, std::string(50 << 20, 'x'));
    bad[huge.id.uuidString() + ".json"] = hugeText;
    for (const auto& [file, text] : bad) writeText(directory / file, text);
    // A folder, a link to nothing and a FIFO all carry names that look like conversations. Opening
    // a FIFO for reading normally blocks until a writer appears, so a listing that did so would
    // hang this test.
    fs::create_directory(directory / (UUID::random().uuidString() + ".json"));
    fs::create_symlink(folder.path() / "nowhere", directory / (UUID::random().uuidString() + ".json"));
    ASSERT_EQ(::mkfifo((directory / (UUID::random().uuidString() + ".json")).c_str(), 0600), 0);

    const std::vector<ConversationMetadata> listed = store.list(std::nullopt);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, "Good");
    // The size limit holds for load as well, and shows as a filesystem error.
    EXPECT_THROW(store.load(huge.id), fs::filesystem_error);
    for (const auto& [file, text] : bad) EXPECT_EQ(readText(directory / file), text) << file;
}

// A conversation file written by hand in the stored form (also the fuzz target's seed) reads, and
// writes back byte for byte.
TEST(ConversationFile, AHandWrittenFileReadsAndWritesBackTheSame) {
    const fs::path seeds = fs::path(buildpaths::sourceDir) / "fuzz" / "corpus" / "ConversationDataFuzzer";
    const std::string text = readText(seeds / "plate.json");
    const ConversationData read = ConversationStore::decode(text);
    EXPECT_EQ(read.title, "Make a plate");
    EXPECT_EQ(read.documentId, "/home/u/plate.zpart");
    // An assertion rather than an expectation, because the lines below index messages[1].
    ASSERT_EQ(read.messages.size(), 2u);
    EXPECT_EQ(read.messages[1].model(), Model(Model::claudeOpus46));
    EXPECT_EQ(read.messages[1].toolCalls.at(0).result, "1 | x");
    EXPECT_EQ(read.conversationHistory.size(), 3u);
    EXPECT_EQ(ConversationStore::encode(read), text);
    EXPECT_EQ(ConversationStore::decode(readText(seeds / "null-document-empty.json")).documentId, std::nullopt);
    // A version other than 1 still decodes and is kept as read.
    EXPECT_EQ(ConversationStore::decode(readText(seeds / "no-document-emoji.json")).version, 7);
}

TEST(ConversationTitle, TheFirstUserMessageCutInWholeCharacters) {
    const auto user = [](std::string text) { return message(Role::user, std::move(text)); };
    const std::string fifty(50, 'a');
    std::string emoji;  // a woman technologist: three code points, one character
    // Each character takes 4 + 3 + 4 = 11 bytes, so fifty of them are 550 bytes and 150 code
    // points. A cut counted in bytes or code points would give a different title.
    for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
    std::string words;
    for (int i = 0; i < 12; ++i) words += "word ";
    struct Case {
        const char* name;
        std::vector<ConversationMessage> messages;
        std::string expected;
    };
    // The limit is fifty characters, and only longer text gets "...". The words case has 60
    // characters whose first fifty end in a space at index 49, so 49 remain. With only a leading
    // space the cut falls at index 0 and leaves just the dots. An empty first user message gives
    // the default title; the later one is not tried.
    const Case cases[] = {
        {"no user message", {message(Role::assistant, "hello")}, "New Conversation"},
        {"no message", {}, "New Conversation"},
        {"an empty first user message", {user(""), user("later")}, "New Conversation"},
        {"fifty characters", {user(fifty)}, fifty},
        {"sixty without a space", {user(std::string(60, 'b'))}, std::string(50, 'b') + "..."},
        {"cut before the last space", {user(words)}, words.substr(0, 49) + "..."},
        {"only a leading space", {user(" " + std::string(59, 'c'))}, "..."},
        {"after assistant and system messages",
         {message(Role::system, "s"), message(Role::assistant, "a"), user("Make a bracket\nplease")},
         "Make a bracket\nplease"},
        {"sixty emoji", {user(emoji)}, emoji.substr(0, 50 * 11) + "..."},
        {"fifty emoji", {user(emoji.substr(0, 50 * 11))}, emoji.substr(0, 50 * 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationData::generateTitle(c.messages), c.expected);
    }
}

}  // namespace
}  // namespace zintrel::conversationstoretests
