// The assistant's saved conversations: one compact JSON file per conversation, named by its
// upper-case UUID with the extension "json", in "Zintrel/conversations" under the user's data
// folder. Keys are sorted at every level and dates are UTC internet date-time text to the second
// ("2026-12-12T01:50:41Z"), so a date saved with a fraction reads back without it. Files are
// replaced atomically, so a reader never sees half a file.
//
// No cache and no index: every operation goes to the disk, and a listing reads and decodes every
// file in full, leaving out what does not decode. Synchronous, for the main thread; any number of
// stores on one folder may live side by side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelChat/ConversationMessage.hpp"
#include "ZintrelChat/Messages.hpp"
#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

// A whole saved conversation.
struct ConversationData {
    static constexpr std::int64_t currentVersion = 1;

    ConversationData(UUID id_, std::string title_, std::vector<ConversationMessage> messages_,
                     std::vector<ChatMessage> conversationHistory_, Date createdAt_, Date updatedAt_,
                     std::optional<std::string> documentId_);

    // Carried as read; never compared with anything.
    std::int64_t version = currentVersion;
    UUID id;
    std::string title;
    // What the chat shows, in order.
    std::vector<ConversationMessage> messages;
    // What the backend is sent, in order.
    std::vector<ChatMessage> conversationHistory;
    Date createdAt;
    Date updatedAt;
    // The document the conversation belongs to (a file path, or an unsaved document's session id).
    std::optional<std::string> documentId;

    // The title from the first user message: "New Conversation" when there is none or it is
    // empty; the text itself up to 50 characters; else its first 50 characters cut before the last
    // space among them (when there is one) and "...". Characters are user-perceived characters.
    static std::string generateTitle(const std::vector<ConversationMessage>& messages);
};

// One entry of a listing.
struct ConversationMetadata {
    UUID id;
    std::string title;
    Date createdAt;
    Date updatedAt;
    // Display messages; the wire history is not counted.
    std::int64_t messageCount = 0;
    std::optional<std::string> documentId;

    bool operator==(const ConversationMetadata&) const = default;
};

class ConversationStore {
public:
    // The default folder: "Zintrel/conversations" in the user's data folder.
    ConversationStore();
    explicit ConversationStore(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }
    static std::filesystem::path defaultDirectory();
    // "<directory>/<UPPER-CASE UUID>.json".
    std::filesystem::path fileURL(const UUID& id) const;

    // Creates the folder (and its parents) and replaces the conversation's file atomically; the
    // earlier file stays whole when anything fails. Throws std::filesystem::filesystem_error.
    void save(const ConversationData& conversation) const;
    // Throws std::filesystem::filesystem_error when the file cannot be read, DecodingError when it
    // does not decode.
    ConversationData load(const UUID& id) const;
    // Throws std::filesystem::filesystem_error, also when there is no such file.
    void remove(const UUID& id) const;
    // The conversations whose files decode, newest update first (ties keep the folder's order):
    // those of `documentId`, or every one when it is none. Never fails; an unreadable folder lists
    // nothing.
    std::vector<ConversationMetadata> list(const std::optional<std::string>& documentId) const;

    // The file's bytes as saved, and their reading: exposed for tests and fuzzing.
    static std::string encode(const ConversationData& conversation);
    static ConversationData decode(std::string_view json);

private:
    std::filesystem::path directory_;
};

template <>
struct Codec<ConversationData> {
    static void encode(Encoder& encoder, const ConversationData& conversation);
    static ConversationData decode(const Decoder& decoder);
};

}  // namespace zintrel
