// A window's chat end to end: a real Conversation and chat client against the stand-in backend on
// 127.0.0.1 playing scripted turns, a real hub on a part session, conversation files in a
// temporary data folder. The agent road from the user's message to an applied part, approval in
// manual mode, the set-up with its instruction documents, saved conversations per document with
// the manager's operations, and letting go of a chat in the middle of a turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "SharedUIModel/Agent/AgentTools.hpp"
#include "SharedUIModel/Agent/AppConfig.hpp"
#include "SharedUIModel/Agent/ChatViewModel.hpp"
#include "Support/AgentTestSupport.hpp"
#include "Support/HubTestSupport.hpp"
#include "Support/ValueFollower.hpp"
#include "Support/StandInBackend.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Language/DSLPRepEncoder.hpp"
#include "ZintrelCore/Language/Validation.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

using namespace hubtest;
using namespace agenttest;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::ScriptedTurns;
using Step = ScriptedTurns::Step;
using Json = nlohmann::json;

// The four calls of the main road, then the closing text.
std::vector<Step> mainRoad() {
    return {Step::call("get_context", "{}"),
            Step::call("write_file", writeArgs(plate)),
            Step::call("validate", arguments({{"path", "workspace.dsl"}})), Step::call("apply", "{}"),
            Step::say("Done.")};
}

std::string readText(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

class ChatViewModelTest : public HubFixture {
protected:
    // Declared before the backend, so that it outlives the backend's serving threads (joined when the
    // backend goes), which answer through it until then.
    std::unique_ptr<ScriptedTurns> model;
    standin::StandInBackend backend;
    std::shared_ptr<AutoAcceptModeRef> autoAccept = std::make_shared<AutoAcceptModeRef>(true);
    std::shared_ptr<EditorHub> h = hub();
    std::shared_ptr<OpenFileSession> session;
    std::vector<std::shared_ptr<ChatViewModel>> chats;
    std::vector<std::weak_ptr<Conversation>> conversations;  // every one the chats were seen with

    ChatViewModelTest() {
        session = partSession(part("Before"));
        h->documentSessions().setPrimarySession(session);
    }
    ~ChatViewModelTest() override {
        for (const auto& chat : chats) {
            if (chat->conversation()) {
                conversations.push_back(chat->conversation());
                wait(chat->endSession());
            }
        }
        chats.clear();
        // A turn's thread hands its last references to the main executor just after the turn's end
        // is signalled, so the executor must run until every conversation has let go of it.
        EXPECT_TRUE(main->runUntil(
            [&] {
                return std::all_of(conversations.begin(), conversations.end(),
                                   [](const std::weak_ptr<Conversation>& each) { return each.expired(); });
            },
            20s))
            << "a conversation outlived its chat";
        main->runReady();
    }

    ChatServices services() {
        ChatServices made;
        made.main = main;
        made.tokenProvider = std::make_shared<StaticTokenProvider>("tok-1");
        made.httpSession = std::make_shared<HTTPSession>();
        made.apiURL = URL::parse(backend.baseURL());
        made.clientVersion = "1.4.2";
        return made;
    }
    void script(std::vector<Step> steps) {
        model = std::make_unique<ScriptedTurns>(std::move(steps));
        model->attach(backend);
    }
    std::shared_ptr<ChatViewModel> chat(ChatServices with) {
        auto made = ChatViewModel::create(std::move(with));
        chats.push_back(made);
        return made;
    }
    std::shared_ptr<ChatViewModel> setUpChat() {
        auto made = chat(services());
        made->initializeConversation(h, autoAccept);
        EXPECT_TRUE(made->isInitialized());
        if (made->conversation()) conversations.push_back(made->conversation());
        return made;
    }
    void wait(const CompletionSignal& done) {
        ASSERT_TRUE(main->runUntil([&] { return done.isDone(); }, 20s)) << "the operation did not end";
    }
    void send(ChatViewModel& target, std::string text) { wait(target.conversation()->send(std::move(text))); }

    fs::path conversationsFolder() const { return folder.path() / "data" / "Zintrel" / "conversations"; }
    std::vector<fs::path> conversationFiles() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(conversationsFolder(), error)) files.push_back(entry.path());
        return files;
    }
    std::vector<Json> requestBodies() const {
        std::vector<Json> bodies;
        for (const auto& request : backend.requests()) bodies.push_back(Json::parse(request.body));
        return bodies;
    }
    // The text of the tool result a request answers with.
    static std::string toolResultOf(const Json& body) {
        const Json& last = body["messages"].back();
        EXPECT_EQ(last["role"], "user");
        EXPECT_EQ(last["content"][0]["type"], "tool_result");
        return last["content"][0]["content"];
    }
};

TEST_F(ChatViewModelTest, TheAgentRoadAppliesAPartAndSavesTheConversation) {
    script(mainRoad());
    const auto c = setUpChat();
    send(*c, "Make a 20 mm plate, 10 thick");

    const std::vector<Json> bodies = requestBodies();
    ASSERT_EQ(bodies.size(), 5u);
    EXPECT_EQ(toolResultOf(bodies[1]), "View: Document mode\nDocument type: Part\nSelected feature: none");
    EXPECT_EQ(toolResultOf(bodies[2]), AgentWorkspace::addLineNumbers(plate));
    EXPECT_EQ(toolResultOf(bodies[3]), "Validation passed. No errors found.");
    EXPECT_EQ(toolResultOf(bodies[4]), "Document applied successfully.");
    EXPECT_EQ(model->refusedCount(), 0);
    EXPECT_EQ(c->conversation()->messages.get().back().content, "Done.");
    EXPECT_EQ(c->conversation()->error.get(), std::nullopt);

    ASSERT_TRUE(h->currentPart());
    EXPECT_EQ(h->currentPart()->name, "Plate");
    EXPECT_EQ(h->currentPart()->features.size(), 2u);
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
    EXPECT_TRUE(session->hasUnsavedChanges());
    // The hook the chat installed dropped the printed document.
    EXPECT_EQ(c->agentWorkspace()->rawContent("document.dsl"), DSLPRepEncoder::encode(*h->currentPart()));

    const std::vector<fs::path> files = conversationFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), c->conversationId().uuidString() + ".json");
    EXPECT_EQ(files[0].stem().string(), files[0].stem().string().substr(0, 36));
    const std::string text = readText(files[0]);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const Json saved = Json::parse(text);
    EXPECT_EQ(saved["title"], "Make a 20 mm plate, 10 thick");
    EXPECT_EQ(c->conversationTitle(), "Make a 20 mm plate, 10 thick");
    EXPECT_EQ(saved["documentId"], session->id().uuidString());
    for (const char* key : {"createdAt", "updatedAt"}) {
        const std::string date = saved[key];
        EXPECT_EQ(date.size(), 20u) << date;
        EXPECT_EQ(date.back(), 'Z');
    }
    EXPECT_EQ(saved["messages"].size(), c->conversation()->messages.get().size());
    EXPECT_EQ(saved["conversationHistory"].size(), c->conversation()->conversationHistory.get().size());
}

TEST_F(ChatViewModelTest, TheFirstRequestCarriesTheInstructionsTheToolsAndTheFirstModel) {
    script({Step::say("Hello.")});
    const auto c = setUpChat();
    send(*c, "Hi");
    const std::vector<Json> bodies = requestBodies();
    ASSERT_EQ(bodies.size(), 1u);
    const Json& body = bodies[0];
    EXPECT_EQ(body["model"], std::string(Model(Model::claudeOpus46).id()));
    ASSERT_EQ(body["system"].size(), 2u);
    EXPECT_EQ(body["system"][0]["type"], "text");
    EXPECT_EQ(body["system"][0]["text"], *AgentDocsLoader::loadSystemPrompt());
    EXPECT_FALSE(body["system"][0].contains("cache_control"));
    EXPECT_EQ(body["system"][1]["text"], "# DOdi Type System Documentation\n\n" + *AgentDocsLoader::loadDodiDocs());
    EXPECT_EQ(body["system"][1]["cache_control"]["type"], "ephemeral");
    ASSERT_EQ(body["tools"].size(), 8u);
    EXPECT_EQ(body["tools"], Json::parse(JSONEncoder().encode(createAgentTools())));
    const auto request = backend.requests()[0];
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(c->cachedDSLDocs(), AgentDocsLoader::loadDodiDocs());
}

TEST_F(ChatViewModelTest, ManualModeParksThePartUntilTheUserAccepts) {
    autoAccept->setWrappedValue(false);
    script(mainRoad());
    const auto c = setUpChat();
    const DOdi::PartV1_0 before = *h->currentPart();
    send(*c, "Make a plate");
    EXPECT_EQ(toolResultOf(requestBodies()[4]), "Document validated. Awaiting user approval.");
    ASSERT_EQ(c->pendingDocuments().size(), 1u);
    const std::string callId = c->pendingDocuments().begin()->first;
    EXPECT_EQ(callId, "toolu_4_1");
    EXPECT_EQ(h->currentPart(), before);
    EXPECT_TRUE(h->undoCheckpoints().undoManager().undoStack().empty());

    EXPECT_EQ(c->acceptPendingDocument(callId, *h), std::nullopt);
    EXPECT_FALSE(c->hasPendingDocument(callId));
    EXPECT_EQ(h->currentPart()->name, "Plate");
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
}

TEST_F(ChatViewModelTest, AnUpdateNoticeFailsOneTurnAndTheNextSendWorks) {
    script({Step::fail(ScriptedReply::withBody(
                426, R"({"error":"client_update_required","minVersion":"2.0.0","currentVersion":"1.4.2",)"
                     R"("message":"Please update Zintrel to 2.0.0.","updateUrl":"https://example.invalid/download"})")),
            Step::say("Now it works.")});
    const auto c = setUpChat();
    send(*c, "First");
    ASSERT_TRUE(c->conversation()->error.get());
    EXPECT_NE(c->conversation()->error.get()->errorDescription().find("Please update Zintrel to 2.0.0."), std::string::npos);
    send(*c, "Second");
    EXPECT_EQ(c->conversation()->error.get(), std::nullopt);
    EXPECT_EQ(c->conversation()->messages.get().back().content, "Now it works.");
}

TEST_F(ChatViewModelTest, SetUpRunsOnceAndNeedsBothInstructionDocuments) {
    script({});
    const auto c = setUpChat();
    const auto conversation = c->conversation();
    const auto handler = c->toolHandler();
    c->initializeConversation(h, std::make_shared<AutoAcceptModeRef>(false));
    EXPECT_EQ(c->conversation(), conversation);
    EXPECT_EQ(c->toolHandler(), handler);

    // Each document alone in a folder of its own, the other missing or not UTF-8.
    const fs::path docs = folder.path() / "docs";
    fs::create_directories(docs);
    {
        std::ofstream(docs / "DodiDocs.md") << "# Docs";
    }
    const auto only = [&] {
        ChatServices with = services();
        with.documents = AgentDocsLoader::Locations{docs, folder.path() / "no-checkout", std::nullopt};
        return with;
    };
    EXPECT_EQ(AgentDocsLoader::loadDodiDocs(only().documents), "# Docs");
    EXPECT_EQ(AgentDocsLoader::loadSystemPrompt(only().documents), std::nullopt);
    const auto missing = chat(only());
    missing->initializeConversation(h, autoAccept);
    EXPECT_FALSE(missing->isInitialized());
    EXPECT_TRUE(missing->hasInitializationError());
    EXPECT_EQ(missing->initializationError(), "Failed to load chat resources. Please reinstall the application.");
    EXPECT_EQ(missing->agentWorkspace(), nullptr);
    EXPECT_EQ(missing->toolHandler(), nullptr);
    EXPECT_EQ(missing->documentId(), std::nullopt);
    // Never retried by this chat, even once the document is there.
    {
        std::ofstream(docs / "SystemPrompt.md") << "# Prompt";
    }
    missing->initializeConversation(h, autoAccept);
    EXPECT_FALSE(missing->isInitialized());

    {
        std::ofstream(docs / "SystemPrompt.md", std::ios::binary) << "# Prompt \xC0\xAF";
    }
    const auto notUTF8 = chat(only());
    notUTF8->initializeConversation(h, autoAccept);
    EXPECT_TRUE(notUTF8->hasInitializationError());
}

TEST_F(ChatViewModelTest, TheDocumentIdentityIsTheFileTheSessionOrNone) {
    script({});
    const auto unsaved = setUpChat();
    EXPECT_EQ(unsaved->documentId(), session->id().uuidString());
    EXPECT_EQ(unsaved->conversationManager().documentId(), session->id().uuidString());

    const fs::path path = folder.path() / "bracket.zpart";
    const auto saved = hub();
    saved->documentSessions().setPrimarySession(HubFixture::session(part("Bracket"), std::nullopt, path));
    const auto withFile = chat(services());
    withFile->initializeConversation(saved, autoAccept);
    EXPECT_EQ(withFile->documentId(), path.string());

    const auto none = chat(services());
    none->initializeConversation(hub(), autoAccept);
    EXPECT_EQ(none->documentId(), std::nullopt);
    EXPECT_TRUE(none->isInitialized());
}

// A saved conversation of a document: a user message and an answer, created and updated at the
// given times (seconds since 2001).
ConversationData savedConversation(const std::string& title, double updated, std::optional<std::string> documentId,
                                   double created = 700000000) {
    const std::string question = "Question of " + title;
    std::vector<ConversationMessage> messages{ConversationMessage::user(question),
                                              ConversationMessage::assistant("Answer of " + title, Model::claudeOpus46, false)};
    return ConversationData(UUID::random(), title, std::move(messages),
                            {ChatMessage::user(question), ChatMessage::assistant("Answer of " + title)}, Date(created),
                            Date(updated), std::move(documentId));
}

std::vector<std::string> titlesOf(const std::vector<ConversationMetadata>& listed) {
    std::vector<std::string> result;
    for (const auto& entry : listed) result.push_back(entry.title);
    return result;
}

TEST_F(ChatViewModelTest, EachDocumentReopensItsNewestConversation) {
    script({Step::say("Sure."), Step::say("Again.")});
    const ConversationStore store(conversationsFolder());
    const std::string document = session->id().uuidString();
    const ConversationData older = savedConversation("Older", 800000000, document);
    const ConversationData newer = savedConversation("Newer", 800000100, document);
    const ConversationData elsewhere = savedConversation("Elsewhere", 800000200, "/other.zpart");
    for (const ConversationData& data : {older, newer, elsewhere}) store.save(data);

    const auto c = setUpChat();
    ConversationManager& manager = c->conversationManager();
    EXPECT_EQ(c->conversationId(), newer.id);
    EXPECT_EQ(c->conversationTitle(), "Newer");
    EXPECT_EQ(manager.activeConversationId(), newer.id);
    EXPECT_EQ(titlesOf(manager.conversations()), (std::vector<std::string>{"Newer", "Older"}));
    ASSERT_EQ(c->conversation()->messages.get().size(), 2u);
    EXPECT_EQ(c->conversation()->messages.get()[1].content, "Answer of Newer");
    EXPECT_EQ(c->conversation()->conversationHistory.get(), newer.conversationHistory);

    // The same id again: nothing is saved, emptied or reloaded.
    wait(manager.switchTo(newer.id, c));
    EXPECT_EQ(c->conversation()->messages.get().size(), 2u);

    // A turn, then a switch: the conversation left is saved with its latest messages, kept its
    // creation date, and stays listed; the other one shows.
    send(*c, "One more");
    EXPECT_EQ(store.load(newer.id).messages.size(), 4u);
    wait(manager.switchTo(older.id, c));
    const ConversationData left = store.load(newer.id);
    EXPECT_EQ(left.messages.size(), 4u);
    EXPECT_EQ(left.createdAt, Date(700000000));
    EXPECT_GT(left.updatedAt.timeIntervalSinceReferenceDate(), 800000100);
    EXPECT_EQ(c->conversationId(), older.id);
    EXPECT_EQ(c->conversationTitle(), "Older");
    EXPECT_EQ(manager.activeConversationId(), older.id);
    EXPECT_EQ(c->conversation()->messages.get()[0].content, "Question of Older");
    EXPECT_EQ(titlesOf(manager.conversations()), (std::vector<std::string>{"Newer", "Elsewhere", "Older"}));
    manager.loadList();
    EXPECT_EQ(titlesOf(manager.conversations()), (std::vector<std::string>{"Newer", "Older"}));

    // A missing file: the chat ends empty under a fresh active id; the one left stays saved.
    const UUID missing = UUID::random();
    wait(manager.switchTo(missing, c));
    EXPECT_TRUE(c->conversation()->messages.get().empty());
    EXPECT_EQ(c->conversationTitle(), "New Conversation");
    EXPECT_NE(c->conversationId(), older.id);
    EXPECT_NE(c->conversationId(), missing);
    EXPECT_EQ(manager.activeConversationId(), c->conversationId());
    EXPECT_EQ(store.load(older.id).messages.size(), 2u);
}

TEST_F(ChatViewModelTest, NewDeleteAndListOperations) {
    script({Step::say("Noted.")});
    const ConversationStore store(conversationsFolder());
    const std::string document = session->id().uuidString();
    const ConversationData other = savedConversation("Other", 800000000, document);
    store.save(other);
    const auto c = setUpChat();
    ConversationManager& manager = c->conversationManager();
    wait(manager.switchTo(UUID::random(), c));  // start empty
    send(*c, "Remember this");
    const UUID first = c->conversationId();
    ASSERT_TRUE(fs::exists(store.fileURL(first)));

    // A new conversation keeps the messages on screen; its first save is a second file.
    const UUID made = manager.createNew(*c);
    EXPECT_EQ(manager.activeConversationId(), made);
    EXPECT_EQ(c->conversationId(), made);
    EXPECT_EQ(c->conversationTitle(), "New Conversation");
    EXPECT_EQ(c->conversation()->messages.get().size(), 2u);
    c->saveCurrentConversation();
    EXPECT_EQ(c->conversationTitle(), "Remember this");
    EXPECT_TRUE(fs::exists(store.fileURL(first)));
    EXPECT_EQ(store.load(made).messages.size(), 2u);

    // Deleting another conversation leaves the chat as it is.
    wait(manager.deleteConversation(other.id, c));
    EXPECT_FALSE(fs::exists(store.fileURL(other.id)));
    for (const auto& entry : manager.conversations()) EXPECT_NE(entry.id, other.id);
    EXPECT_EQ(c->conversationId(), made);
    EXPECT_EQ(c->conversation()->messages.get().size(), 2u);

    // Deleting the active one empties the chat under a fresh active id.
    wait(manager.deleteConversation(made, c));
    EXPECT_FALSE(fs::exists(store.fileURL(made)));
    for (const auto& entry : manager.conversations()) EXPECT_NE(entry.id, made);
    EXPECT_TRUE(c->conversation()->messages.get().empty());
    EXPECT_EQ(c->conversationTitle(), "New Conversation");
    EXPECT_EQ(manager.activeConversationId(), c->conversationId());
    EXPECT_NE(c->conversationId(), made);

    // Listing keeps a set active id; the document alone reloads nothing.
    const std::optional<UUID> active = manager.activeConversationId();
    manager.loadList();
    EXPECT_EQ(manager.activeConversationId(), active);
    const auto listed = manager.conversations();
    manager.setDocumentId("/elsewhere.zpart");
    EXPECT_EQ(manager.conversations(), listed);
    ConversationManager empty(ConversationStore(folder.path() / "none"));
    empty.loadList();
    EXPECT_EQ(empty.activeConversationId(), std::nullopt);
}

TEST_F(ChatViewModelTest, ClearingRemovesTheFileAndKeepsParkedParts) {
    autoAccept->setWrappedValue(false);
    script(mainRoad());
    const auto c = setUpChat();
    send(*c, "Make a plate");
    const UUID id = c->conversationId();
    const ConversationStore store(conversationsFolder());
    ASSERT_TRUE(fs::exists(store.fileURL(id)));
    ASSERT_EQ(c->pendingDocuments().size(), 1u);
    ASSERT_TRUE(c->agentWorkspace()->workspace());

    wait(c->clearChat());
    EXPECT_FALSE(fs::exists(store.fileURL(id)));
    EXPECT_TRUE(c->conversation()->messages.get().empty());
    EXPECT_TRUE(c->conversation()->conversationHistory.get().empty());
    EXPECT_NE(c->conversationId(), id);
    EXPECT_EQ(c->conversationTitle(), "New Conversation");
    EXPECT_EQ(c->conversationManager().activeConversationId(), c->conversationId());
    EXPECT_EQ(c->pendingDocuments().size(), 1u);
    EXPECT_FALSE(c->agentWorkspace()->workspace());
    // An empty chat writes no file.
    c->saveCurrentConversation();
    EXPECT_TRUE(conversationFiles().empty());
}

// The first save's date stays the conversation's creation date through later saves, a reload in
// a new chat and switches; only the update date moves.
TEST_F(ChatViewModelTest, AConversationKeepsItsCreationDate) {
    script({Step::say("One."), Step::say("Two."), Step::say("Three.")});
    const ConversationStore store(conversationsFolder());
    const auto c = setUpChat();
    send(*c, "First");
    const UUID id = c->conversationId();
    const ConversationData first = store.load(id);
    send(*c, "Second");
    const ConversationData second = store.load(id);
    EXPECT_EQ(second.createdAt, first.createdAt);
    EXPECT_GE(second.updatedAt.timeIntervalSinceReferenceDate(), first.updatedAt.timeIntervalSinceReferenceDate());

    // A new chat of the window reloads it and saves it again.
    wait(c->endSession());
    const auto again = setUpChat();
    EXPECT_EQ(again->conversationId(), id);
    send(*again, "Third");
    EXPECT_EQ(store.load(id).createdAt, first.createdAt);
    EXPECT_EQ(store.load(id).messages.size(), 6u);

    // A file written long ago keeps its date across a switch away and back.
    const ConversationData old = savedConversation("Old", 800000000, session->id().uuidString(), 600000000);
    store.save(old);
    wait(again->conversationManager().switchTo(old.id, again));
    again->saveCurrentConversation();
    EXPECT_EQ(store.load(old.id).createdAt, Date(600000000));
    EXPECT_GT(store.load(old.id).updatedAt.timeIntervalSinceReferenceDate(), 800000000);
}

// A file that does not decode is never listed, never reloaded and never overwritten.
TEST_F(ChatViewModelTest, ABrokenConversationFileStaysUntouched) {
    script({Step::say("Fine.")});
    const ConversationStore store(conversationsFolder());
    const std::string document = session->id().uuidString();
    const ConversationData good = savedConversation("Good", 800000000, document);
    store.save(good);
    ConversationData broken = savedConversation("Broken", 800000500, document);
    std::string text = ConversationStore::encode(broken);
    text.resize(text.size() - 20);
    fs::create_directories(conversationsFolder());
    std::ofstream(store.fileURL(broken.id), std::ios::binary) << text;

    const auto c = setUpChat();
    EXPECT_EQ(c->conversationId(), good.id);
    send(*c, "Go on");
    EXPECT_EQ(readText(store.fileURL(broken.id)), text);
    EXPECT_EQ(store.load(good.id).messages.size(), 4u);

    // With the broken one alone, the chat starts empty and saves under a fresh id.
    fs::remove(store.fileURL(good.id));
    const auto alone = setUpChat();
    EXPECT_NE(alone->conversationId(), broken.id);
    EXPECT_TRUE(alone->conversation()->messages.get().empty());
    EXPECT_EQ(readText(store.fileURL(broken.id)), text);
}

// The sidebar hides while the model's "apply" is being handled: the turn stops after the call,
// the file holds everything so far, and nothing of the chat is called once it is let go.
TEST_F(ChatViewModelTest, EndingTheSessionDuringAToolCallStopsSavesAndReleases) {
    script({Step::call("write_file", writeArgs(plate)),
            Step::call("apply", "{}"), Step::say("Never sent.")});
    std::weak_ptr<ChatViewModel> weakChat;
    std::optional<CompletionSignal> ended;
    test::ValueFollower<std::int64_t> document([this] { return h->sceneSwitching().documentVersion(); },
                                               [&](const std::int64_t&) {
                                                   if (const auto alive = weakChat.lock(); alive && !ended)
                                                       ended = alive->endSession();
                                               });
    auto c = setUpChat();
    weakChat = c;
    const UUID id = c->conversationId();
    const std::shared_ptr<Conversation> conversation = c->conversation();
    wait(conversation->send("Make a plate"));
    ASSERT_TRUE(ended);
    wait(*ended);

    EXPECT_EQ(backend.requestCount(), 2u);
    EXPECT_EQ(c->conversation(), nullptr);
    EXPECT_EQ(c->toolHandler(), nullptr);
    EXPECT_EQ(c->agentWorkspace(), nullptr);
    EXPECT_EQ(h->currentPart()->name, "Plate");
    const ConversationData saved = ConversationStore(conversationsFolder()).load(id);
    ASSERT_FALSE(saved.messages.empty());
    const ConversationMessage& last = saved.messages.back();
    ASSERT_EQ(last.toolCalls.size(), 1u);
    EXPECT_EQ(last.toolCalls[0].name, "apply");
    EXPECT_EQ(last.toolCalls[0].result, "Document applied successfully.");
    EXPECT_EQ(saved.conversationHistory.back().role, MessageRole::user);  // the tool result is answered

    // The chat goes; its old conversation, sent again, reaches nothing of it.
    chats.clear();
    c.reset();
    EXPECT_TRUE(weakChat.expired());
    wait(conversation->send("Anyone there?"));
    EXPECT_EQ(conversation->messages.get().back().content, "Never sent.");
}

// The sidebar hides while a reply is still streaming and the server holds its next event: ending
// stops the turn at once without waiting for that event, keeps the reply so far, saves and lets go,
// and the request is ended (the server sees the client leave). The file holds the question and the
// reply so far, as a finished reply, already when the ending returns: an application that quits
// ends its chats after its last turn of the main thread, so the save after the turn's end would
// never come.
TEST_F(ChatViewModelTest, EndingTheSessionDuringAHeldReplyDoesNotWaitForIt) {
    Step held = Step::say("Half");
    held.gate = std::make_shared<standin::Gate>();
    script({held});
    const auto c = setUpChat();
    const UUID id = c->conversationId();
    const CompletionSignal sent = c->conversation()->send("Think about it");
    ASSERT_TRUE(main->runUntil([&] { return backend.requestCount() == 1 && !c->conversation()->messages.get().empty() &&
                                            c->conversation()->messages.get().back().content == "Half"; },
                               20s));
    const CompletionSignal ended = c->endSession();
    const auto expectSaved = [&](const char* when) {
        SCOPED_TRACE(when);
        const ConversationData saved = ConversationStore(conversationsFolder()).load(id);
        ASSERT_FALSE(saved.messages.empty());
        EXPECT_EQ(saved.messages.front().content, "Think about it");
        EXPECT_EQ(saved.messages.back().content, "Half");
        EXPECT_FALSE(saved.messages.back().isStreaming);
        EXPECT_EQ(saved.title, "Think about it");
    };
    ASSERT_TRUE(fs::exists(ConversationStore(conversationsFolder()).fileURL(id))) << "nothing saved before the turn ended";
    expectSaved("before the turn ended");
    wait(ended);
    wait(sent);
    EXPECT_EQ(c->conversation(), nullptr);
    EXPECT_TRUE(backend.waitForAbandonedReplies(1, 20s)) << "the request reads on unheard";
    expectSaved("after the turn ended");
    // Ending an ended chat is done at once.
    EXPECT_TRUE(c->endSession().isDone());
    held.gate->release();
}

TEST(AppConfig, OnlyALoopbackHostReplacesTheBackend) {
    const std::string build = "https://zintrel.invalid";
    struct Case {
        const char* environment;
        bool taken;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", true},       {"http://localhost:1", true},
        {"http://LOCALHOST", true},            {"http://[::1]:5/base", true},
        {"https://127.5.5.5", true},           {"http://example.com", false},
        {"http://localhost.evil.example", false}, {"http://localhost@evil.example", false},
        {"http://127.0.0.1.evil.example", false}, {"http://[::2]:5", false},
        {"ftp://localhost", false},            {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        std::optional<std::string> ignored;
        const URL resolved = AppConfig::resolveAPIURL(build, std::string(c.environment), &ignored);
        EXPECT_EQ(resolved.text(), c.taken ? URL::parse(c.environment).text() : build);
        EXPECT_EQ(ignored.has_value(), !c.taken);
    }
    EXPECT_EQ(AppConfig::resolveAPIURL(build, std::nullopt).text(), build);
    EXPECT_EQ(AppConfig::clientVersion(), "0.2.0");
    EXPECT_EQ(AppConfig::updateURL().text(), AppConfig::apiURL().text() + "/download");
    EXPECT_EQ(AppConfig::clerkPublishableKey().size(), 36u);
    EXPECT_EQ(AppConfig::clerkPublishableKey().rfind("pk_live_", 0), 0u);
}

TEST(AgentDocsLoader, LooksBesideTheProgramThenInTheCheckoutThenTheInstallation) {
    const filestest::TempFolder folder;
    const fs::path resources = folder.path() / "resources";
    const fs::path checkout = folder.path() / "checkout";
    const fs::path installed = folder.path() / "installed";
    for (const fs::path& made : {resources, checkout / "src/ZintrelCore/AgentDocs", installed}) fs::create_directories(made);
    const auto write = [](const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
    write(resources / "SystemPrompt.md", "beside");
    write(checkout / "src/ZintrelCore/AgentDocs/SystemPrompt.md", "checkout");
    write(checkout / "src/ZintrelCore/AgentDocs/DodiDocs.md", "checkout docs");
    write(installed / "DodiDocs.md", "installed docs");
    const AgentDocsLoader::Locations all{resources, checkout, installed};
    EXPECT_EQ(AgentDocsLoader::loadSystemPrompt(all), "beside");
    EXPECT_EQ(AgentDocsLoader::loadDodiDocs(all), "checkout docs");
    EXPECT_EQ(AgentDocsLoader::loadDodiDocs({std::nullopt, folder.path(), installed}), "installed docs");
    // Not UTF-8 counts as unreadable: the search goes on.
    write(resources / "SystemPrompt.md", "beside \xFF");
    EXPECT_EQ(AgentDocsLoader::loadSystemPrompt(all), "checkout");
    fs::remove(resources / "SystemPrompt.md");
    fs::create_directory(resources / "SystemPrompt.md");
    EXPECT_EQ(AgentDocsLoader::loadSystemPrompt(all), "checkout");
    EXPECT_EQ(AgentDocsLoader::loadSystemPrompt({std::nullopt, folder.path(), installed}), std::nullopt);
    // Read anew at every call.
    write(installed / "DodiDocs.md", "changed");
    EXPECT_EQ(AgentDocsLoader::loadDodiDocs({std::nullopt, folder.path(), installed}), "changed");
}

// Every complete example the assistant is shown is a part that validates and builds: the text
// beside them says cuts may start and end exactly on faces of the body, and the examples do so.
TEST(AgentDocs, EveryExampleValidatesAndEvaluates) {
    const std::optional<std::string> docs = AgentDocsLoader::loadDodiDocs();
    ASSERT_TRUE(docs);
    int examples = 0;
    for (std::size_t open = docs->find("```dodi\n"); open != std::string::npos; open = docs->find("```dodi\n", open + 1)) {
        const std::size_t start = open + 8;
        const std::size_t close = docs->find("```", start);
        ASSERT_NE(close, std::string::npos);
        const std::string example = docs->substr(start, close - start);
        const ValidationResult result = validateDSL(example);
        EXPECT_TRUE(result.success) << example << "\n" << result.formattedOutput;
        try {
            EXPECT_FALSE(DOdi::evaluate(DSLPRepParser::parseDocument(example)).bodies.empty()) << example;
        } catch (const std::exception& error) {
            ADD_FAILURE() << example << "\n" << error.what();
        }
        ++examples;
    }
    EXPECT_GE(examples, 4);
    EXPECT_TRUE(AgentDocsLoader::loadSystemPrompt());
}

}  // namespace
}  // namespace zintrel
