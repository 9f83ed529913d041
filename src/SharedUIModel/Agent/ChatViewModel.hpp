// The chat state of one document window: sets up the assistant for the window's document (the
// instruction documents, the chat client, the agent workspace and tool handler, the conversation
// with its system blocks, tools and model), reloads the document's newest saved conversation,
// saves after every turn, keeps the parts awaiting the user's approval, and clears, resets and
// ends the chat on request. It owns the conversation store and the conversation manager.
//
// Main thread only. The conversation's callbacks and the hub's document-changed hook hold this
// object (and the workspace) weakly; the workspace and the handler hold the hub weakly. Letting
// go of the chat during a turn goes through `endSession`, which stops the turn, waits for its end
// and saves before the conversation is released, so no turn outlives its chat unsaved and no
// callback reaches a released object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SharedUIModel/Agent/AgentToolHandler.hpp"
#include "SharedUIModel/Agent/AgentWorkspace.hpp"
#include "SharedUIModel/Agent/ConversationManager.hpp"
#include "SharedUIModel/Agent/ConversationStore.hpp"
#include "SharedUIModel/Agent/PendingAgentParts.hpp"
#include "ZintrelChat/Conversation.hpp"
#include "ZintrelChat/HTTP.hpp"
#include "ZintrelChat/TokenProvider.hpp"
#include "ZintrelChat/URL.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Platform/AgentDocsLoader.hpp"

namespace zintrel {

class EditorHub;

// What a chat view model is made with; every member but the executor and the token provider has
// the application's default.
struct ChatServices {
    // The main thread's executor; the conversation runs its turns' steps there.
    std::shared_ptr<MainExecutor> main;
    // Where each request's bearer token comes from (in the application the sign-in state's
    // ClerkTokenProvider, which the application hands in); required.
    std::shared_ptr<TokenProvider> tokenProvider;
    // None: one session shared by every chat of the process.
    std::shared_ptr<HTTPSession> httpSession;
    // None: AppConfig::apiURL() and AppConfig::clientVersion().
    std::optional<URL> apiURL;
    std::optional<std::string> clientVersion;
    // Where the instruction documents are looked for.
    AgentDocsLoader::Locations documents = AgentDocsLoader::Locations::standard();
    // None: the conversation store's default folder.
    std::optional<std::filesystem::path> conversationsFolder;
};

class ChatViewModel final : public PendingPartParking, public std::enable_shared_from_this<ChatViewModel> {
    struct Passkey {};

public:
    static constexpr std::string_view newConversationTitle = "New Conversation";
    static constexpr std::string_view resourcesErrorText = "Failed to load chat resources. Please reinstall the application.";
    static constexpr std::string_view toolHandlerUnavailable = "Error: Tool handler unavailable";

    // Throws std::invalid_argument without a token provider.
    static std::shared_ptr<ChatViewModel> create(ChatServices services);
    ChatViewModel(Passkey, ChatServices services);
    // Stops a turn still running and saves what the chat holds (`endSession` is the orderly way).
    ~ChatViewModel() override;
    ChatViewModel(const ChatViewModel&) = delete;
    ChatViewModel& operator=(const ChatViewModel&) = delete;

    // ---- Observable state. Value fields notify only on change, reference fields on every write.
    const std::shared_ptr<Conversation>& conversation() const { return conversation_.get(); }
    // Parts validated by "apply" in manual mode, under their tool call's id.
    const PendingAgentParts::Map& pendingDocuments() const { return pendingParts_.pendingDocuments(); }
    const std::optional<std::string>& cachedDSLDocs() const { return cachedDSLDocs_.get(); }
    const std::shared_ptr<AgentWorkspace>& agentWorkspace() const { return agentWorkspace_.get(); }
    const std::shared_ptr<AgentToolHandler>& toolHandler() const { return toolHandler_.get(); }
    const UUID& conversationId() const { return conversationId_.get(); }
    void setConversationId(const UUID& id) { conversationId_.set(id); }
    const std::string& conversationTitle() const { return conversationTitle_.get(); }
    void setConversationTitle(std::string title) { conversationTitle_.set(std::move(title)); }
    const std::optional<std::string>& initializationError() const { return initializationError_.get(); }
    const std::optional<std::string>& documentId() const { return documentId_.get(); }
    bool isInitialized() const { return conversation() != nullptr; }
    bool hasInitializationError() const { return initializationError().has_value(); }

    ConversationStore& conversationStore() { return conversationStore_; }
    ConversationManager& conversationManager() { return conversationManager_; }

    // ---- Operations.

    // Sets the assistant up for the window once; later calls (and their box) change nothing, also
    // after a failure, which leaves `initializationError` and nothing else.
    void initializeConversation(const std::shared_ptr<EditorHub>& editorHub,
                                std::shared_ptr<AutoAcceptModeRef> autoAcceptMode);
    // How a save writes a reply still streaming: as it is, or as finished (what a turn stopped now
    // would leave).
    enum class SaveMode : std::uint8_t { asIs, asFinished };
    // Writes the conversation on screen to its file when it has messages, titling a "New
    // Conversation" from its first user message. The file keeps the creation date of its first save.
    void saveCurrentConversation(SaveMode mode = SaveMode::asIs);
    // Removes the current conversation's file, empties the chat (a running turn is stopped and
    // awaited) and starts a fresh conversation id, active in the manager. Parked parts stay.
    CompletionSignal clearChat();
    // The same without removing the file: what switching conversations does first.
    CompletionSignal emptyChat();
    // Drops the conversation, the handler and the workspace (its buffer emptied); a later
    // `initializeConversation` sets everything up again.
    void resetConversation();
    // Hands saved messages and their wire history to the conversation, when there is one.
    void restoreMessages(std::vector<ConversationMessage> messages, std::vector<ChatMessage> history);
    // Shows a saved conversation: its id, title and messages, keeping its creation date for later
    // saves.
    void restoreConversation(const ConversationData& conversation);
    // Lets go of the chat: stops a running turn, waits for its end, saves, and only then releases
    // the conversation, the handler and the workspace. The sidebar calls it when it hides, on
    // sign-out and when the window closes. Done at once when no turn runs.
    CompletionSignal endSession();

    // ---- Parts awaiting approval.
    void setPendingDocument(DOdi::PartV1_0 part, const std::string& toolCallId) override;
    bool hasPendingDocument(std::string_view toolCallId) const;
    // The reason the part stays parked when the window cannot take it now.
    std::optional<std::string> acceptPendingDocument(std::string_view toolCallId, EditorHub& editorHub);
    void rejectPendingDocument(std::string_view toolCallId);
    std::optional<PendingPartDecision> pendingDocumentDecision(std::string_view toolCallId) const {
        return pendingParts_.decisionFor(toolCallId);
    }

private:
    // The document's identity: its file's path, else its session id in upper case, else none.
    static std::optional<std::string> documentIdentity(const EditorHub& editorHub);
    Conversation::ToolCallHandler toolCallback();
    void startFreshConversation();
    void releaseConversation();

    ChatServices services_;
    ObservableProperty<std::shared_ptr<Conversation>> conversation_{nullptr, NotifyPolicy::onEveryWrite};
    PendingAgentParts pendingParts_;
    ObservableProperty<std::optional<std::string>> cachedDSLDocs_;
    ObservableProperty<std::shared_ptr<AgentWorkspace>> agentWorkspace_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<std::shared_ptr<AgentToolHandler>> toolHandler_{nullptr, NotifyPolicy::onEveryWrite};
    ObservableProperty<UUID> conversationId_{UUID::random()};
    ObservableProperty<std::string> conversationTitle_{std::string(newConversationTitle)};
    ObservableProperty<std::optional<std::string>> initializationError_;
    ObservableProperty<std::optional<std::string>> documentId_;
    ConversationStore conversationStore_;
    ConversationManager conversationManager_;
    // The creation date of the conversation on screen, once it was saved or loaded, with the id it
    // belongs to.
    std::optional<std::pair<UUID, Date>> createdAt_;
    // An endSession waiting for the running turn's end.
    std::optional<CompletionSignal> ending_;
};

}  // namespace zintrel
