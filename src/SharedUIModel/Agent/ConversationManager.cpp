/*
 * Keeps the list of saved conversations and the active id in step with the chat view model while
 * conversations are listed, created, switched and deleted. A switch, and deleting the active
 * conversation, run in two halves: the first at once, the second in a callback after the chat has
 * been emptied or cleared, which then completes the returned signal. Those callbacks hold the chat
 * weakly and reach the manager through it, never through `this`.
 */
#include "SharedUIModel/Agent/ConversationManager.hpp"

#include <algorithm>

#include "SharedUIModel/Agent/ChatViewModel.hpp"

namespace zintrel {

ConversationManager::ConversationManager(ConversationStore store) : store_(std::move(store)) {}

void ConversationManager::loadList() {
    conversations_ = store_.list(documentId());
    // An active id that is set stays, listed or not.
    if (!activeConversationId() && !conversations().empty()) setActiveConversationId(conversations().front().id);
}

UUID ConversationManager::createNew(ChatViewModel& chatViewModel) {
    // Saved before the id changes, so that the messages are still written under the old one.
    chatViewModel.saveCurrentConversation();
    const UUID id = UUID::random();
    chatViewModel.setConversationId(id);
    chatViewModel.setConversationTitle(std::string(ChatViewModel::newConversationTitle));
    setActiveConversationId(id);
    conversations_ = store_.list(std::nullopt);
    return id;
}

CompletionSignal ConversationManager::switchTo(const UUID& id, const std::shared_ptr<ChatViewModel>& chatViewModel) {
    CompletionSignal done;
    // Returns a signal that is complete already, so callers can wait on it in the same way.
    if (activeConversationId() == id) {
        done.complete();
        return done;
    }
    chatViewModel->saveCurrentConversation();
    chatViewModel->emptyChat().whenDone([weak = std::weak_ptr<ChatViewModel>(chatViewModel), id, done] {
        // The manager belongs to the chat: when the chat has gone meanwhile, so has the manager.
        if (const std::shared_ptr<ChatViewModel> alive = weak.lock()) {
            alive->conversationManager().finishSwitch(id, *alive);
        }
        // Completed even when the chat has gone, so that nobody waits for ever.
        done.complete();
    });
    return done;
}

void ConversationManager::finishSwitch(const UUID& id, ChatViewModel& chatViewModel) {
    std::optional<ConversationData> loaded;
    try {
        // A throw here comes before this method has changed the chat, the active id or the list.
        loaded.emplace(store_.load(id));
    } catch (const std::exception&) {
        return;  // the chat stays empty under its fresh id
    }
    chatViewModel.restoreConversation(*loaded);
    setActiveConversationId(loaded->id);
    conversations_ = store_.list(std::nullopt);
}

CompletionSignal ConversationManager::deleteConversation(const UUID& id,
                                                         const std::shared_ptr<ChatViewModel>& chatViewModel) {
    CompletionSignal done;
    try {
        store_.remove(id);
    } catch (const std::exception&) {
        // A missing file too: the entry goes all the same.
    }
    // The entry is dropped from the list as it stands, without a new listing, so a list narrowed
    // to one document stays narrowed.
    std::vector<ConversationMetadata> remaining = conversations_.untracked();
    std::erase_if(remaining, [&id](const ConversationMetadata& entry) { return entry.id == id; });
    conversations_ = std::move(remaining);
    if (activeConversationId() != id) {
        done.complete();
        return done;
    }
    chatViewModel->clearChat().whenDone([weak = std::weak_ptr<ChatViewModel>(chatViewModel), done] {
        if (const std::shared_ptr<ChatViewModel> alive = weak.lock()) {
            const UUID fresh = UUID::random();
            alive->setConversationId(fresh);
            alive->setConversationTitle(std::string(ChatViewModel::newConversationTitle));
            alive->conversationManager().setActiveConversationId(fresh);
        }
        done.complete();
    });
    return done;
}

}  // namespace zintrel
