// The list of saved conversations behind the chat header's history menu, and the operations that
// start a new conversation, switch to a saved one and delete one. The manager does not hold the
// chat's messages: it steers its chat view model, which owns the conversation, its id, title and
// save. Main thread only; nothing here throws or reports.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SharedUIModel/Agent/ConversationStore.hpp"
#include "ZintrelChat/Conversation.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {

class ChatViewModel;

class ConversationManager {
public:
    explicit ConversationManager(ConversationStore store);

    // Observable; each notifies only when its value changes.
    const std::vector<ConversationMetadata>& conversations() const { return conversations_.get(); }
    const std::optional<UUID>& activeConversationId() const { return activeConversationId_.get(); }
    void setActiveConversationId(std::optional<UUID> id) { activeConversationId_.set(std::move(id)); }
    // The document whose conversations `loadList` lists; setting it reloads nothing.
    const std::optional<std::string>& documentId() const { return documentId_.get(); }
    void setDocumentId(std::optional<std::string> id) { documentId_.set(std::move(id)); }
    const ConversationStore& store() const { return store_; }

    // The document's conversations (every one without a document), newest first; the newest
    // becomes active when none is.
    void loadList();
    // Saves the chat, then gives it a fresh id titled "New Conversation", active, and lists every
    // document's conversations. The messages stay on screen and go into the next save under the
    // new id; the file saved for the old id stays.
    UUID createNew(ChatViewModel& chatViewModel);
    // Unless the id is active already: saves the chat, empties it (awaiting a running turn's end,
    // keeping the file just saved), then loads the conversation and shows it, active, and lists
    // every document's conversations. A file that is missing or does not decode leaves the chat
    // empty under a fresh id. The signal is done once all of it has happened.
    CompletionSignal switchTo(const UUID& id, const std::shared_ptr<ChatViewModel>& chatViewModel);
    // Removes the conversation's file (a failure is ignored) and its entries in the list; when it
    // was active, the chat is cleared and starts under a fresh active id.
    CompletionSignal deleteConversation(const UUID& id, const std::shared_ptr<ChatViewModel>& chatViewModel);

private:
    void finishSwitch(const UUID& id, ChatViewModel& chatViewModel);

    ObservableProperty<std::vector<ConversationMetadata>> conversations_;
    ObservableProperty<std::optional<UUID>> activeConversationId_;
    ObservableProperty<std::optional<std::string>> documentId_;
    const ConversationStore store_;
};

}  // namespace zintrel
