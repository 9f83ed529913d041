#include "SharedUIModel/Agent/ChatViewModel.hpp"

#include <stdexcept>

#include "SharedUIModel/Agent/AgentTools.hpp"
#include "SharedUIModel/Agent/AppConfig.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

namespace {

// The process's one HTTP session, like the platform's shared URL session: chats never join
// request threads when they go. It ends at exit, cancelling the requests still open, so quitting
// while an answer streams does not wait for the answer.
std::shared_ptr<HTTPSession> sharedHTTPSession() {
    static const std::shared_ptr<HTTPSession> session = std::make_shared<HTTPSession>();
    return session;
}

// Runs `then` once the conversation's running turn (and any turn chained after it) has ended; at
// once when none runs.
void whenIdle(const std::shared_ptr<Conversation>& conversation, std::function<void()> then) {
    if (!conversation->isStreaming.untracked()) {
        then();
        return;
    }
    withTracking([&] { (void)conversation->isStreaming.get(); },
                 [weak = std::weak_ptr<Conversation>(conversation), then = std::move(then)]() mutable {
                     if (const std::shared_ptr<Conversation> alive = weak.lock()) {
                         whenIdle(alive, std::move(then));
                     } else {
                         then();
                     }
                 });
}

}  // namespace

std::shared_ptr<ChatViewModel> ChatViewModel::create(ChatServices services) {
    return std::make_shared<ChatViewModel>(Passkey{}, std::move(services));
}

ChatViewModel::ChatViewModel(Passkey, ChatServices services)
    : services_(std::move(services)),
      conversationStore_(services_.conversationsFolder ? ConversationStore(*services_.conversationsFolder)
                                                       : ConversationStore()),
      conversationManager_(ConversationStore(conversationStore_.directory())) {
    if (!services_.tokenProvider) throw std::invalid_argument("ChatViewModel: no token provider");
}

ChatViewModel::~ChatViewModel() {
    if (const std::shared_ptr<Conversation>& running = conversation_.untracked()) {
        running->stop();
        running->onToolCall = nullptr;
        running->onTurnComplete = nullptr;
        // Nothing saves after this: the stopped reply is written as finished.
        saveCurrentConversation(SaveMode::asFinished);
    }
}

std::optional<std::string> ChatViewModel::documentIdentity(const EditorHub& editorHub) {
    const std::shared_ptr<OpenFileSession>& session = editorHub.documentSessions().primarySession();
    if (!session) return std::nullopt;
    if (const std::optional<std::filesystem::path>& path = session->filePath()) return path->string();
    return session->id().uuidString();
}

void ChatViewModel::initializeConversation(const std::shared_ptr<EditorHub>& editorHub,
                                           std::shared_ptr<AutoAcceptModeRef> autoAcceptMode) {
    if (conversation() || initializationError()) return;
    const std::optional<std::string> docs = AgentDocsLoader::loadDodiDocs(services_.documents);
    const std::optional<std::string> prompt = AgentDocsLoader::loadSystemPrompt(services_.documents);
    if (!docs || !prompt) {
        initializationError_ = std::string(resourcesErrorText);
        return;
    }

    ZintrelChatClient client(services_.apiURL.value_or(AppConfig::apiURL()),
                             services_.clientVersion.value_or(AppConfig::clientVersion()),
                             services_.tokenProvider,
                             services_.httpSession ? services_.httpSession : sharedHTTPSession());

    // Worked out once: a document saved to a file later keeps its session's id for this chat.
    const std::optional<std::string> identity = editorHub ? documentIdentity(*editorHub) : std::nullopt;
    documentId_ = identity;
    conversationManager_.setDocumentId(identity);

    const auto workspace = std::make_shared<AgentWorkspace>(editorHub);
    agentWorkspace_ = workspace;
    AgentWorkspace::followWindowDocument(workspace);
    toolHandler_ = std::make_shared<AgentToolHandler>(workspace, editorHub,
                                                      autoAcceptMode ? std::move(autoAcceptMode)
                                                                     : std::make_shared<AutoAcceptModeRef>(true),
                                                      std::weak_ptr<ChatViewModel>(weak_from_this()));
    cachedDSLDocs_ = docs;

    std::vector<SystemContent> systemBlocks{SystemContent(*prompt),
                                            SystemContent("# DOdi Type System Documentation\n\n" + *docs,
                                                          CacheControl("ephemeral"))};
    const std::shared_ptr<Conversation> made =
        Conversation::create(services_.main, std::move(client), Model::claudeOpus46, std::move(systemBlocks),
                             createAgentTools(), toolCallback());
    made->onTurnComplete = [weak = weak_from_this()] {
        if (const std::shared_ptr<ChatViewModel> alive = weak.lock()) alive->saveCurrentConversation();
    };
    conversation_ = made;

    conversationManager_.loadList();
    const std::vector<ConversationMetadata>& listed = conversationManager_.conversations();
    if (listed.empty()) return;
    try {
        const ConversationData newest = conversationStore_.load(listed.front().id);
        restoreConversation(newest);
        conversationManager_.setActiveConversationId(newest.id);
    } catch (const std::exception&) {
        // Unreadable since it was listed: the chat starts empty, and the file stays as it is.
    }
}

Conversation::ToolCallHandler ChatViewModel::toolCallback() {
    return [weak = weak_from_this()](const ToolCall& call, CancellationToken, ToolCallReply reply) {
        // The call holds the handler, not the chat: a chat let go of meanwhile is not kept.
        std::shared_ptr<AgentToolHandler> handler;
        if (const std::shared_ptr<ChatViewModel> alive = weak.lock()) handler = alive->toolHandler();
        if (!handler) {
            reply(std::string(toolHandlerUnavailable));
            return;
        }
        reply(handler->handleToolCall(call.id, call.name, call.arguments));
    };
}

void ChatViewModel::saveCurrentConversation(SaveMode mode) {
    const std::shared_ptr<Conversation> current = conversation_.untracked();
    if (!current || current->messages.untracked().empty()) return;
    std::vector<ConversationMessage> messages = current->messages.untracked();
    if (mode == SaveMode::asFinished) {
        for (ConversationMessage& message : messages) {
            message.isStreaming = false;
            for (ConversationToolCall& call : message.toolCalls) call.isStreaming = false;
        }
    }
    if (conversationTitle() == newConversationTitle) {
        setConversationTitle(ConversationData::generateTitle(current->messages.untracked()));
    }
    const Date now = Date::now();
    const UUID& id = conversationId();
    // The first save's date stays the conversation's creation date; later saves move only the
    // update date.
    const Date createdAt = createdAt_ && createdAt_->first == id ? createdAt_->second : now;
    const ConversationData data(id, conversationTitle(), std::move(messages), current->conversationHistory.untracked(),
                                createdAt, now, documentId());
    try {
        conversationStore_.save(data);
        createdAt_.emplace(id, createdAt);
    } catch (const std::exception& error) {
        PlatformLog::console(std::string("[ChatViewModel] Failed to save conversation: ") + error.what());
    }
}

void ChatViewModel::startFreshConversation() {
    setConversationId(UUID::random());
    setConversationTitle(std::string(newConversationTitle));
    conversationManager_.setActiveConversationId(conversationId());
    conversationManager_.loadList();
}

CompletionSignal ChatViewModel::clearChat() {
    try {
        conversationStore_.remove(conversationId());
    } catch (const std::exception&) {
        // Never saved, or removed already.
    }
    return emptyChat();
}

CompletionSignal ChatViewModel::emptyChat() {
    CompletionSignal done;
    const auto finish = [weak = weak_from_this(), done] {
        if (const std::shared_ptr<ChatViewModel> alive = weak.lock()) {
            if (const std::shared_ptr<AgentWorkspace>& workspace = alive->agentWorkspace()) workspace->reset();
            alive->startFreshConversation();
        }
        done.complete();
    };
    if (const std::shared_ptr<Conversation>& current = conversation()) {
        current->clear().whenDone(finish);
    } else {
        finish();
    }
    return done;
}

void ChatViewModel::releaseConversation() {
    if (const std::shared_ptr<Conversation> released = conversation_.untracked()) {
        // A turn still running holds the conversation; it must not call into a chat set up anew.
        released->stop();
        released->onToolCall = nullptr;
        released->onTurnComplete = nullptr;
    }
    conversation_ = nullptr;
    toolHandler_ = nullptr;
    if (const std::shared_ptr<AgentWorkspace>& workspace = agentWorkspace()) workspace->reset();
    agentWorkspace_ = nullptr;
}

void ChatViewModel::resetConversation() { releaseConversation(); }

void ChatViewModel::restoreMessages(std::vector<ConversationMessage> messages, std::vector<ChatMessage> history) {
    if (const std::shared_ptr<Conversation>& current = conversation()) {
        current->restore(std::move(messages), std::move(history));
    }
}

void ChatViewModel::restoreConversation(const ConversationData& conversation) {
    setConversationId(conversation.id);
    setConversationTitle(conversation.title);
    createdAt_.emplace(conversation.id, conversation.createdAt);
    restoreMessages(conversation.messages, conversation.conversationHistory);
}

CompletionSignal ChatViewModel::endSession() {
    if (ending_) return *ending_;
    CompletionSignal done;
    const std::shared_ptr<Conversation> current = conversation();
    if (!current) {
        done.complete();
        return done;
    }
    ending_ = done;
    current->stop();
    // The turn ends in a block on the main thread, and an application that quits ends its chats
    // after the last of those has run: what is on screen is saved now, the reply so far as
    // finished, and saved again once the turn has ended.
    if (current->isStreaming.untracked()) saveCurrentConversation(SaveMode::asFinished);
    whenIdle(current, [weak = weak_from_this(), done] {
        if (const std::shared_ptr<ChatViewModel> alive = weak.lock()) {
            alive->saveCurrentConversation();
            alive->releaseConversation();
            alive->ending_.reset();
        }
        done.complete();
    });
    return done;
}

void ChatViewModel::setPendingDocument(DOdi::PartV1_0 part, const std::string& toolCallId) {
    pendingParts_.setPendingDocument(std::move(part), toolCallId);
}

bool ChatViewModel::hasPendingDocument(std::string_view toolCallId) const {
    return pendingParts_.hasPendingDocument(toolCallId);
}

std::optional<std::string> ChatViewModel::acceptPendingDocument(std::string_view toolCallId,
                                                                EditorHub& editorHub) {
    return pendingParts_.acceptPendingDocument(toolCallId, editorHub);
}

void ChatViewModel::rejectPendingDocument(std::string_view toolCallId) { pendingParts_.rejectPendingDocument(toolCallId); }

}  // namespace zintrel
