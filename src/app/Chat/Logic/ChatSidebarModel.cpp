/*
 * Maps the state the caller passes in to one choice or text for the sidebar to show. The functions
 * are independent of each other and keep nothing between calls, so a caller asks again whenever an
 * input changes. Where several conditions hold at once, the order of the tests decides.
 */
#include "app/Chat/Logic/ChatSidebarModel.hpp"

#include <algorithm>
#include <array>

namespace zintrel {

ChatSidebarContent chatSidebarContent(ClerkViewContent signIn, bool hasEditorHub,
                                      bool hasAutoAcceptBinding) {
    switch (signIn) {
        case ClerkViewContent::progress:
            return ChatSidebarContent::signInProgress;
        case ClerkViewContent::signedOut:
            return ChatSidebarContent::signedOut;
        case ClerkViewContent::signedIn:
            break;
    }
    return hasEditorHub && hasAutoAcceptBinding ? ChatSidebarContent::chat
                                                    : ChatSidebarContent::waitingForWindow;
}

ChatArea chatArea(bool hasInitializationError, bool hasConversation) {
    // An error outranks a conversation that already exists.
    if (hasInitializationError) return ChatArea::initializationError;
    return hasConversation ? ChatArea::conversation : ChatArea::progress;
}

bool isUpdateRequired(std::string_view errorDescription) {
    std::string lower(errorDescription);
    // Folds A to Z only, so the result does not depend on the locale and the bytes of multi-byte
    // characters pass unchanged.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    constexpr std::array<std::string_view, 4> words{"update", "version", "no longer supported", "outdated"};
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

std::string queuedBadgeText(std::size_t count) {
    return std::to_string(count) + " queued";
}

std::vector<HistoryEntry> historyEntries(const std::vector<ConversationMetadata>& conversations) {
    // The result has at least one entry: the one without an id takes the place of an empty list.
    if (conversations.empty()) return {HistoryEntry{std::nullopt, "No saved conversations"}};
    std::vector<HistoryEntry> entries;
    entries.reserve(conversations.size());
    for (const ConversationMetadata& conversation : conversations)
        entries.push_back({conversation.id, conversation.title});
    return entries;
}

}  // namespace zintrel
