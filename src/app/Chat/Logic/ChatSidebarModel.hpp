// The chat sidebar's choices, toolkit-free: what fills the sidebar (sign-in progress, the signed-out
// invitation, "Loading..." while the window has not published its hub and auto-accept binding, or the
// chat), what fills the chat area, the error banner's update rule, the queued badge, the history
// menu's entries. The widgets only draw these answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SharedUIModel/Agent/ConversationStore.hpp"
#include "ZintrelClerk/ClerkViews.hpp"

namespace zintrel {

enum class ChatSidebarContent : std::uint8_t {
    signInProgress,    // the sign-in state has not loaded yet
    signedOut,         // the invitation to sign in
    waitingForWindow,  // signed in, but the window's hub or auto-accept binding is missing
    chat
};

ChatSidebarContent chatSidebarContent(ClerkViewContent signIn, bool hasEditorHub,
                                      bool hasAutoAcceptBinding);

enum class ChatArea : std::uint8_t {
    initializationError,  // the assistant's resources did not load
    conversation,         // the messages, the banner and the input
    progress              // set-up still to come
};

ChatArea chatArea(bool hasInitializationError, bool hasConversation);

// Whether an error's description asks for a newer client: it contains, in lower case, "update",
// "version", "no longer supported" or "outdated". The banner is then blue with "Download Update",
// else orange without a link.
bool isUpdateRequired(std::string_view errorDescription);

// "1 queued", "3 queued".
std::string queuedBadgeText(std::size_t count);

// One entry of the history menu; an entry without an id is the inert "No saved conversations".
struct HistoryEntry {
    std::optional<UUID> id;
    std::string title;
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

std::vector<HistoryEntry> historyEntries(const std::vector<ConversationMetadata>& conversations);

}  // namespace zintrel
