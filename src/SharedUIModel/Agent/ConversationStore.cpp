/*
 * Turns conversations into JSON files and back, and builds the listing from those files. Saving
 * encodes the conversation and hands the bytes to an atomic write; loading goes through
 * `readFile`, which refuses unsuitable files, and then the decoder. A listing takes the same
 * reading path for each JSON file in the folder but swallows the failures that a single load
 * passes on. The codec at the end fixes the keys of the format, while the two coder factories fix
 * its date form and key order, so writing and reading must change together.
 */
#include "SharedUIModel/Agent/ConversationStore.hpp"

#include <algorithm>
#include <fstream>
#include <span>
#include <system_error>

#include "SharedUIModel/Agent/UserText.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Files/AtomicWrite.hpp"
#include "ZintrelCore/Platform/AppPaths.hpp"

namespace zintrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view newConversationTitle = "New Conversation";
constexpr std::size_t titleLength = 50;
// Larger files are neither listed nor loaded: a listing decodes every file on the main thread,
// and one file of this size would already hold the window for a noticeable time. A conversation
// of text and a few inline pictures stays far below it.
constexpr std::uintmax_t maximumFileSize = 32u << 20;

// The date strategy here must stay the same as in `fileDecoder`; otherwise files written by one
// would not be read by the other.
JSONEncoder fileEncoder() {
    JSONEncoder encoder;
    encoder.options.sortedKeys = true;
    encoder.options.dateStrategy = DateCodingStrategy::iso8601;
    return encoder;
}

JSONDecoder fileDecoder() {
    JSONDecoder decoder;
    decoder.options.dateStrategy = DateCodingStrategy::iso8601;
    return decoder;
}

// The file's bytes; throws filesystem_error when it is no regular file, too large or unreadable.
std::string readFile(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) throw fs::filesystem_error("Cannot read conversation", path, error);
    // The status follows symbolic links, so a link to a regular file passes. Folders and pipes are
    // turned away before anything is opened; opening a pipe could block until someone writes to
    // it.
    if (!fs::is_regular_file(status)) {
        throw fs::filesystem_error("Not a conversation file", path, std::make_error_code(std::errc::is_a_directory));
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) throw fs::filesystem_error("Cannot read conversation", path, error);
    // The limit is inclusive: a file of exactly 33,554,432 bytes is read, one byte more is
    // refused. Checking first also bounds the buffer allocated below.
    if (size > maximumFileSize) {
        throw fs::filesystem_error("Conversation file too large", path, std::make_error_code(std::errc::file_too_large));
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw fs::filesystem_error("Cannot open conversation", path, std::make_error_code(std::errc::permission_denied));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that changed size meanwhile is read as far as it goes; decoding judges the rest.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    // A short read sets only the end and fail bits, so a file that shrank gets past this check;
    // the bad bit marks a real input error.
    if (stream.bad()) throw fs::filesystem_error("Cannot read conversation", path, std::make_error_code(std::errc::io_error));
    return bytes;
}

}  // namespace

ConversationData::ConversationData(UUID id_, std::string title_, std::vector<ConversationMessage> messages_,
                                   std::vector<ChatMessage> conversationHistory_, Date createdAt_, Date updatedAt_,
                                   std::optional<std::string> documentId_)
    : id(id_),
      title(std::move(title_)),
      messages(std::move(messages_)),
      conversationHistory(std::move(conversationHistory_)),
      createdAt(createdAt_),
      updatedAt(updatedAt_),
      documentId(std::move(documentId_)) {}

// Only the first user message counts: when it is empty, later ones are not tried.
std::string ConversationData::generateTitle(const std::vector<ConversationMessage>& messages) {
    const auto firstUser = std::find_if(messages.begin(), messages.end(), [](const ConversationMessage& message) {
        return message.role() == ConversationMessage::Role::user;
    });
    if (firstUser == messages.end() || firstUser->content.empty()) return std::string(newConversationTitle);
    const std::string& content = firstUser->content;
    CharacterBoundaries boundaries(content);
    // Asking for 51 characters tells "fits" from "too long" without walking a long text to its
    // end: a result of 50 or fewer means that the whole text was covered.
    if (boundaries.prefix(titleLength + 1).characters <= titleLength) return content;
    const std::string_view head = std::string_view(content).substr(0, boundaries.prefix(titleLength).bytes);
    // The last space that is a character by itself (one followed by a combining mark is not).
    std::size_t cut = head.size();
    // Walks the spaces from the back. Position 0 has to end the loop by hand, because `space - 1`
    // would wrap round to `npos` and start the search from the end again. The offsets found in
    // `head` are valid for `boundaries` as well, since `head` starts where the content does.
    for (std::size_t space = head.rfind(' '); space != std::string_view::npos;
         space = space == 0 ? std::string_view::npos : head.rfind(' ', space - 1)) {
        if (boundaries.isBoundary(space) && boundaries.isBoundary(space + 1)) {
            cut = space;
            break;
        }
    }
    // With 45 letters, a space and 10 more letters, the head is the first 50 characters, the cut
    // falls at 45 and the title is the 45 letters plus "...". With no space among the first 50
    // characters all of them stay, giving 53 with the dots.
    return std::string(head.substr(0, cut)) + "...";
}

ConversationStore::ConversationStore() : ConversationStore(defaultDirectory()) {}

ConversationStore::ConversationStore(fs::path directory) : directory_(std::move(directory)) {}

fs::path ConversationStore::defaultDirectory() { return AppPaths::dataHome() / "Zintrel" / "conversations"; }

// The name depends on the id alone, so saving under a changed title replaces the same file.
fs::path ConversationStore::fileURL(const UUID& id) const { return directory_ / (id.uuidString() + ".json"); }

std::string ConversationStore::encode(const ConversationData& conversation) {
    return fileEncoder().encode(conversation);
}

ConversationData ConversationStore::decode(std::string_view json) { return fileDecoder().decode<ConversationData>(json); }

void ConversationStore::save(const ConversationData& conversation) const {
    fs::create_directories(directory_);
    // Encoded in full before the write begins, so a failure to encode leaves the earlier file
    // untouched.
    const std::string bytes = encode(conversation);
    writeFileAtomically(fileURL(conversation.id),
                        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

ConversationData ConversationStore::load(const UUID& id) const { return decode(readFile(fileURL(id))); }

void ConversationStore::remove(const UUID& id) const {
    const fs::path path = fileURL(id);
    std::error_code error;
    // `fs::remove` returns false both on an error and when there was nothing to remove. In the
    // second case `error` is empty, so the exception is given "no such file" instead.
    if (!fs::remove(path, error)) {
        throw fs::filesystem_error("Cannot remove conversation", path,
                                   error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

std::vector<ConversationMetadata> ConversationStore::list(const std::optional<std::string>& documentId) const {
    std::vector<ConversationMetadata> listed;
    std::error_code error;
    fs::directory_iterator entries(directory_, error);
    // Also the case of a folder that does not exist yet, as before the first save.
    if (error) return listed;
    const JSONDecoder decoder = fileDecoder();
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().extension() != ".json") continue;
        // The try sits inside the loop, so that one bad file costs only its own entry and not the
        // rest of the listing.
        try {
            ConversationData data = decoder.decode<ConversationData>(readFile(entry.path()));
            // A conversation saved without a document never matches a given one, as an empty
            // optional differs from a filled one; it shows up only in the unfiltered listing.
            if (documentId && data.documentId != documentId) continue;
            listed.push_back({data.id, std::move(data.title), data.createdAt, data.updatedAt,
                              static_cast<std::int64_t>(data.messages.size()), std::move(data.documentId)});
        } catch (const std::exception&) {
            // Unreadable or not a conversation: not listed, and left as it is.
        }
    }
    std::stable_sort(listed.begin(), listed.end(), [](const ConversationMetadata& a, const ConversationMetadata& b) {
        return a.updatedAt.timeIntervalSinceReferenceDate() > b.updatedAt.timeIntervalSinceReferenceDate();
    });
    return listed;
}

// The order of these calls does not decide the order in the file, because `fileEncoder` sorts the
// keys. Without a document the "documentId" key is left out, which the decoder reads back as none.
void Codec<ConversationData>::encode(Encoder& encoder, const ConversationData& conversation) {
    KeyedEncoder record = encoder.keyed();
    record.encode("version", conversation.version);
    record.encode("id", conversation.id);
    record.encode("title", conversation.title);
    record.encode("messages", conversation.messages);
    record.encode("conversationHistory", conversation.conversationHistory);
    record.encode("createdAt", conversation.createdAt);
    record.encode("updatedAt", conversation.updatedAt);
    record.encodeIfPresent("documentId", conversation.documentId);
}

ConversationData Codec<ConversationData>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    const auto version = record.decode<std::int64_t>("version");
    const auto id = record.decode<UUID>("id");
    auto title = record.decode<std::string>("title");
    auto messages = record.decode<std::vector<ConversationMessage>>("messages");
    auto history = record.decode<std::vector<ChatMessage>>("conversationHistory");
    const auto createdAt = record.decode<Date>("createdAt");
    const auto updatedAt = record.decode<Date>("updatedAt");
    auto documentId = record.decodeIfPresent<std::string>("documentId");
    ConversationData data(id, std::move(title), std::move(messages), std::move(history), createdAt, updatedAt,
                          std::move(documentId));
    // The constructor takes no version and leaves the field at `currentVersion`. Setting it here
    // carries the file's own number through: a file read with version 3 is written again with 3,
    // not 1.
    data.version = version;
    return data;
}

}  // namespace zintrel
