// The assistant's sidebar in a test window on Qt's offscreen platform: a real hub on a part
// session, a real chat against the stand-in backend playing scripted turns, a sign-in state
// restored from a pre-seeded session. Controls are found by their object names, as a person
// finds them by sight.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <fstream>

#include <nlohmann/json.hpp>

#include "AppTestSupport.hpp"
#include "SharedUIModel/Agent/AppConfig.hpp"
#include "SharedUIModel/Agent/ChatViewModel.hpp"
#include "SharedUIModel/UIModel/FileDialogs.hpp"
#include "Support/AgentTestSupport.hpp"
#include "Support/HubTestSupport.hpp"
#include "Support/QuietConversation.hpp"
#include "Support/StandInBackend.hpp"
#include "ZintrelClerk/LocalServerAuth.hpp"
#include "ZintrelClerk/Records.hpp"
#include "ZintrelClerk/SecureStorage.hpp"
#include "ZintrelClerk/ZintrelClerk.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "app/Chat/CADConversationView.hpp"
#include "app/Chat/CADToolCallView.hpp"
#include "app/Chat/ChatInput.hpp"
#include "app/Chat/ChatSidebarView.hpp"
#include "app/Chat/ChatStyle.hpp"
#include "app/Chat/ImageRoutes.hpp"
#include "app/Chat/Logic/MessageMarkdown.hpp"
#include "app/Chat/SignInViews.hpp"
#include "app/Shell/QtMainExecutor.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using sessiontest::ScopedEnvironment;
using standin::ScriptedTurns;
using Step = ScriptedTurns::Step;
using test::pumpUntil;
namespace fs = std::filesystem;

// The lines a label's text takes at the width the label shows it, and the height they need, laid
// out apart from the label as Qt lays out a word-wrapped rich-text label.
struct LaidOutLines {
    int count = 0;
    int height = 0;
};
LaidOutLines laidOutLines(const QLabel& label, int width) {
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setHtml(label.text());
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setMargin(0);
    document.rootFrame()->setFrameFormat(frame);
    document.setTextWidth(width);
    LaidOutLines lines;
    lines.height = static_cast<int>(std::ceil(document.size().height()));  // lays the text out
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines.count += block.layout()->lineCount();
    return lines;
}

// Answers the attach dialog with the scripted files.
class ScriptedImageDialogs final : public FileDialogs {
public:
    std::vector<fs::path> files;
    int asked = 0;
    // Runs while the dialog is open, as its event loop runs everything else.
    std::function<void()> meanwhile;

protected:
    std::optional<fs::path> runOpenDialog(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<fs::path> runSaveDialog(const FileDialogRequest&) override { return std::nullopt; }
    std::vector<fs::path> runOpenFilesDialog(const FileDialogRequest& request) override {
        ++asked;
        EXPECT_EQ(request.allowedExtensions, imageExtensions());
        if (meanwhile) meanwhile();
        return files;
    }
};

QImage halfTransparent(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = size.width() / 2; x < size.width(); ++x) image.setPixelColor(x, y, QColor(30, 60, 200));
    }
    return image;
}

// A PNG file of the image as an image block.
ImageContent pngBlock(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ImageContent::fromImageData(std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                                 static_cast<std::size_t>(png.size())),
                                       ImageMediaType::png);
}

// The widgets of a type under `root` (found by casting: the chat's widgets declare no meta-object
// of their own, so findChild cannot tell them apart), with the given name when one is given.
template <class T>
std::vector<T*> widgetsOf(const QObject* root, const char* name = nullptr) {
    std::vector<T*> found;
    if (root == nullptr) return found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (name && widget->objectName() != name) continue;
        if (auto* typed = dynamic_cast<T*>(widget)) found.push_back(typed);
    }
    return found;
}

class ChatSidebarTest : public ::testing::Test {
protected:
    filestest::TempFolder folder;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (folder.path() / "data").string()};
    LogCapture quiet;
    std::shared_ptr<QtMainExecutor> main = std::make_shared<QtMainExecutor>();
    // Declared before the backend, so that it outlives the backend's serving threads (joined when the
    // backend goes), which answer through it until then.
    std::unique_ptr<ScriptedTurns> model;
    standin::StandInBackend backend;
    std::shared_ptr<scenetest::RecordingSceneFactory> scenes =
        std::make_shared<scenetest::RecordingSceneFactory>();
    std::shared_ptr<EditorHub> hub;
    std::shared_ptr<OpenFileSession> session;
    std::shared_ptr<KeychainStorage> storage =
        std::make_shared<KeychainStorage>(KeychainStorage::Folder{folder.path() / "keys"});
    ZintrelClerk clerk{main};
    bool autoAccept = true;
    std::shared_ptr<FocusedValues> focused = std::make_shared<FocusedValues>();
    std::shared_ptr<ScriptedImageDialogs> dialogs = std::make_shared<ScriptedImageDialogs>();
    std::vector<std::string> opened;
    std::unique_ptr<QWidget> window;

    ChatSidebarTest() {
        hub = EditorHub::create(std::make_shared<EditorProcess>(FileRegistry::Configuration{main}), scenes);
        SessionServices services;
        services.main = main;
        services.sessionId = "CHAT-TEST";
        services.processId = 4242;
        DOdi::PartV1_0 before = hubtest::part("Before");
        session = OpenFileSession::create(before, std::nullopt, std::move(services));
        session->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata(before.name), before});
        hub->documentSessions().setPrimarySession(session);
        focused->editorHub = hub;
        focused->autoAcceptMode = {[this] { return autoAccept; }, [this](bool value) { autoAccept = value; }};
    }
    ~ChatSidebarTest() override {
        // The window goes first: its sidebar ends the chat's session, which the events then finish.
        window.reset();
        pumpUntil([] { return false; }, 200ms);
        session->stopAll();
    }

    void script(std::vector<Step> steps) {
        model = std::make_unique<ScriptedTurns>(std::move(steps));
        model->attach(backend);
    }
    void signedInSession() {
        const std::string json = encodeSessionJSON(ClerkSessionData(
            "tok-1", "refresh-1", Date(Date::now().timeIntervalSinceReferenceDate() + 86400 * 30),
            ClerkUser{.id = "user_1"}));
        storage->save("clerk_session_data", Bytes(json.begin(), json.end()));
    }
    void configureSignIn() {
        clerk.configure("pk_test_key", URL::parse(backend.baseURL()), storage);
        ASSERT_TRUE(pumpUntil([this] { return clerk.isLoaded(); }));
    }
    ChatSidebarContext context() {
        ChatSidebarContext made;
        made.clerk = &clerk;
        made.fileDialogs = dialogs;
        made.openLink = [this](const URL& url) { opened.push_back(url.text()); };
        made.makeChatViewModel = [this] {
            ChatServices services;
            services.main = main;
            services.tokenProvider = std::make_shared<StaticTokenProvider>("tok-1");
            services.httpSession = std::make_shared<HTTPSession>();
            services.apiURL = URL::parse(backend.baseURL());
            services.clientVersion = "1.4.2";
            return ChatViewModel::create(std::move(services));
        };
        return made;
    }
    ChatSidebarView* showSidebar() {
        window = std::make_unique<QWidget>();
        window->resize(360, 700);
        auto* layout = new QVBoxLayout(window.get());
        auto* sidebar = new ChatSidebarView({hub, focused}, context(), window.get());
        layout->addWidget(sidebar);
        window->show();
        return sidebar;
    }
    template <class T = QWidget>
    T* find(const char* name) const {
        const std::vector<T*> found = widgetsOf<T>(window.get(), name);
        return found.empty() ? nullptr : found.front();
    }
    // The first widget of the name that is shown.
    template <class T = QWidget>
    T* shown(const char* name) const {
        for (T* widget : widgetsOf<T>(window.get(), name)) {
            if (widget->isVisibleTo(window.get())) return widget;
        }
        return nullptr;
    }
    bool shows(const char* name) const { return shown(name) != nullptr; }
    ChatInput* input() const { return find<ChatInput>("chat.inputBox"); }
    void type(const QString& text) {
        QPlainTextEdit* field = find<QPlainTextEdit>("chat.input");
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    void pressReturn(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(find<QPlainTextEdit>("chat.input"), Qt::Key_Return, modifiers);
    }
    std::vector<std::string> cardLabels() const {
        std::vector<std::string> labels;
        for (CADToolCallView* card : widgetsOf<CADToolCallView>(window.get()))
            labels.push_back(card->card().label);
        return labels;
    }
    bool hasCardLabel(const std::string& label) const {
        const auto labels = cardLabels();
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }
    // Manual mode: the model writes the plate and applies it; the turn ends with the part parked
    // and its card offering Apply and Reject.
    ChatSidebarView* parkPlate() {
        autoAccept = false;
        signedInSession();
        configureSignIn();
        script({Step::call("write_file", agenttest::writeArgs(agenttest::plate)), Step::call("apply", "{}"),
                Step::say("Over to you.")});
        ChatSidebarView* sidebar = showSidebar();
        EXPECT_TRUE(pumpUntil([&] { return shows("chat.input"); }));
        type("make a plate");
        pressReturn();
        EXPECT_TRUE(pumpUntil([&] {
            return shows("chat.card.apply") && hasCardLabel("Awaiting approval") &&
                   !sidebar->chatViewModel()->conversation()->isStreaming.untracked();
        }));
        return sidebar;
    }
    // The current part's name and feature count: "Before" with 2 until the plate ("Plate", 2) lands.
    std::string partName() const {
        const auto part = hub->currentPart();
        return part ? part->name : "";
    }
};

TEST_F(ChatSidebarTest, SignInDecidesWhatTheSidebarShows) {
    showSidebar();
    // Before the saved session has been looked for: the progress indicator only.
    auto* clerkView = widgetsOf<ClerkView>(window.get()).front();
    ASSERT_NE(clerkView, nullptr);
    EXPECT_EQ(clerkView->shownContent(), ClerkViewContent::progress);
    EXPECT_FALSE(shows("chat.signIn"));

    configureSignIn();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.signIn"); }));
    EXPECT_EQ(find<QPushButton>("chat.signIn")->text(), "Sign In");
    EXPECT_FALSE(shows("chat.title"));

    signedInSession();
    clerk.load();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.title") && shows("chat.input"); }));
    EXPECT_EQ(find<QLabel>("chat.title")->text(), "New Conversation");
    EXPECT_FALSE(find<QToolButton>("chat.clear")->isEnabled());  // no messages
    EXPECT_FALSE(shows("chat.stop"));
    EXPECT_FALSE(shows("chat.queued"));
    EXPECT_FALSE(shows("chat.error"));
    // The history menu of a document without saved conversations.
    QMenu* history = find<QToolButton>("chat.history")->menu();
    ASSERT_EQ(history->actions().size(), 1);
    EXPECT_EQ(history->actions()[0]->text(), "No saved conversations");
    EXPECT_FALSE(history->actions()[0]->isEnabled());

    // Signing out ends the chat and brings the invitation back.
    QTest::mouseClick(find<QPushButton>("chat.signOut"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.signIn"); }));
    EXPECT_FALSE(shows("chat.input"));
}

// A browser sign-in that waits until the test lets it fail, as an abandoned one does at its
// time-out.
class HeldSignIn final : public AuthProvider {
public:
    standin::Gate gate;
    URL authenticate(const URL&, std::string_view, const HTTPCancellation&) override {
        gate.waitFor(std::chrono::seconds(20));
        throw AuthProviderError::callbackTimeout();
    }
};

TEST_F(ChatSidebarTest, TheSignInButtonWaitsForTheSignInAndComesBack) {
    const auto held = std::make_shared<HeldSignIn>();
    clerk.configure("pk_test_key", URL::parse(backend.baseURL()), storage, held);
    ASSERT_TRUE(pumpUntil([this] { return clerk.isLoaded(); }));
    showSidebar();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.signIn"); }));
    auto* button = find<QPushButton>("chat.signIn");
    QTest::mouseClick(button, Qt::LeftButton);
    // Under way: the indicator in place of the title, and no second press.
    ASSERT_TRUE(pumpUntil([&] { return !button->isEnabled(); }));
    EXPECT_EQ(button->text(), "");
    EXPECT_TRUE(button->findChild<QWidget*>("chat.progress")->isVisibleTo(button));
    held->gate.release();
    // Failed: the title is back, no message shown, still signed out.
    ASSERT_TRUE(pumpUntil([&] { return button->isEnabled(); }));
    EXPECT_EQ(button->text(), "Sign In");
    EXPECT_FALSE(button->findChild<QWidget*>("chat.progress")->isVisibleTo(button));
    EXPECT_TRUE(shows("chat.signIn"));
}

TEST_F(ChatSidebarTest, WithoutTheWindowsValuesItWaits) {
    signedInSession();
    configureSignIn();
    focused->autoAcceptMode = {};
    ChatSidebarView* sidebar = showSidebar();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.loading"); }));
    EXPECT_EQ(find<QLabel>("chat.loading")->text(), "Loading...");
    EXPECT_FALSE(sidebar->chatViewModel()->isInitialized());
}

TEST_F(ChatSidebarTest, MainRoadAppliesThePartAndShowsItsCards) {
    signedInSession();
    configureSignIn();
    script({Step::call("get_context", "{}"), Step::call("write_file", agenttest::writeArgs(agenttest::plate)),
            Step::call("validate", agenttest::arguments({{"path", "workspace.dsl"}})),
            Step::call("apply", "{}"), Step::say("Done. A **20 mm** square plate, `10` thick.")});
    ChatSidebarView* sidebar = showSidebar();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.input"); }));
    type("make a 20 mm cube");
    pressReturn();
    EXPECT_EQ(find<QPlainTextEdit>("chat.input")->toPlainText(), "");
    ASSERT_TRUE(pumpUntil([&] {
        return hasCardLabel("Applied to document") &&
               !sidebar->chatViewModel()->conversation()->isStreaming.untracked();
    }));
    EXPECT_TRUE(hasCardLabel("get_context...") || hasCardLabel("Completed"));
    EXPECT_TRUE(hasCardLabel("Wrote workspace"));
    EXPECT_TRUE(hasCardLabel("Validation passed"));
    EXPECT_EQ(partName(), "Plate");
    EXPECT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), 1u);
    // The closing text as styled text, the user's message on its own bubble.
    auto* list = find<CADConversationView>("chat.messages");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return list->builtBubbleCount() == list->messageCount(); }));
    const auto bubbles = widgetsOf<CADMessageBubble>(window.get());
    bool closing = false;
    for (CADMessageBubble* bubble : bubbles) {
        closing =
            closing ||
            (bubble->blockLabels().size() == 1 &&
             bubble->blockLabels()[0]->text().toStdString() ==
                 renderMarkdown("Done. A **20 mm** square plate, `10` thick.",
                                chatStyle::messageTextStyle()));
    }
    EXPECT_TRUE(closing);
    EXPECT_EQ(widgetsOf<CADMessageBubble>(window.get(), "chat.bubble.user").size(), 1u);
    ASSERT_NE(list->bubble(0), nullptr);
    EXPECT_EQ(list->bubble(0)->objectName(), "chat.bubble.user");
    // Saved after the turn, titled by the message.
    ASSERT_TRUE(pumpUntil([&] { return find<QLabel>("chat.title")->text() == "make a 20 mm cube"; }));
    EXPECT_TRUE(find<QToolButton>("chat.clear")->isEnabled());
}

TEST_F(ChatSidebarTest, ManualModeWaitsForTheApplyButton) {
    parkPlate();
    EXPECT_EQ(partName(), "Before");
    QTest::mouseClick(shown<QPushButton>("chat.card.apply"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !shows("chat.card.apply"); }));
    EXPECT_EQ(partName(), "Plate");
    ASSERT_EQ(hub->undoCheckpoints().undoManager().undoStack().size(), 1u);
    EXPECT_TRUE(hasCardLabel("Applied to document"));  // the outcome, not the result text
    EXPECT_FALSE(hasCardLabel("Awaiting approval"));
    hub->undoCheckpoints().undo();
    EXPECT_EQ(partName(), "Before");
}

TEST_F(ChatSidebarTest, ARejectedPartsCardSaysSo) {
    parkPlate();
    QTest::mouseClick(shown<QPushButton>("chat.card.reject"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !shows("chat.card.apply"); }));
    EXPECT_EQ(partName(), "Before");
    EXPECT_TRUE(hasCardLabel("Rejected"));
    EXPECT_FALSE(hasCardLabel("Awaiting approval"));
}

TEST_F(ChatSidebarTest, RefusedAcceptKeepsTheButtonsAndSaysWhy) {
    ChatSidebarView* sidebar = parkPlate();
    // The window has lost its document meanwhile: nothing to apply to.
    hub->documentSessions().setPrimarySession(nullptr);
    QTest::mouseClick(shown<QPushButton>("chat.card.apply"), Qt::LeftButton);
    pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(shows("chat.card.apply"));
    ASSERT_TRUE(shows("chat.card.refusal"));
    const QLabel* refusal = shown<QLabel>("chat.card.refusal");
    EXPECT_FALSE(refusal->text().isEmpty());
    // Every line of the reason shows: the label is as tall as its text at the width it is given.
    EXPECT_GE(refusal->height(), laidOutLines(*refusal, refusal->width()).height) << refusal->text().toStdString();
    EXPECT_EQ(sidebar->chatViewModel()->pendingDocuments().size(), 1u);
}

TEST_F(ChatSidebarTest, StreamingShowsThinkingQueueAndStop) {
    signedInSession();
    configureSignIn();
    auto gate = std::make_shared<standin::Gate>();
    Step slow = Step::say("Working on it");
    slow.gate = gate;
    script({slow, Step::say("Second answer.")});
    ChatSidebarView* sidebar = showSidebar();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.input"); }));
    type("first");
    pressReturn();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.stop"); }));
    // Typed while the answer streams: it waits its turn in the queue.
    type("second");
    pressReturn();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.queued"); }));
    EXPECT_EQ(find<QLabel>("chat.queued.text")->text(), "1 queued");
    QTest::mouseClick(find<QToolButton>("chat.stop"), Qt::LeftButton);
    gate->release();
    ASSERT_TRUE(pumpUntil([&] { return !sidebar->chatViewModel()->conversation()->hasStreamingTask(); }));
    // The button follows the turn's end through the event loop, a moment after the task lets go.
    EXPECT_TRUE(pumpUntil([&] { return !shows("chat.stop"); }));
}

TEST_F(ChatSidebarTest, HidingDuringATurnStopsAndSavesAndShowingBringsTheChatBack) {
    signedInSession();
    configureSignIn();
    auto gate = std::make_shared<standin::Gate>();
    Step slow = Step::say("A long answer");
    slow.gate = gate;
    script({slow});
    ChatSidebarView* sidebar = showSidebar();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.input"); }));
    type("remember this");
    pressReturn();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.stop"); }));
    const std::weak_ptr<ChatViewModel> chat = sidebar->chatViewModel();
    // Hidden: the window destroys the sidebar while the reply is still coming.
    delete sidebar;
    gate->release();
    ASSERT_TRUE(pumpUntil([&] { return chat.expired(); }));
    const fs::path folderOfConversations = folder.path() / "data" / "Zintrel" / "conversations";
    ASSERT_TRUE(fs::exists(folderOfConversations));
    ASSERT_EQ(std::distance(fs::directory_iterator(folderOfConversations), fs::directory_iterator()), 1);

    // Shown again: a new chat state reopens the document's newest conversation.
    auto* again = new ChatSidebarView({hub, focused}, context(), window.get());
    window->layout()->addWidget(again);
    ASSERT_TRUE(pumpUntil(
        [&] { return find<QLabel>("chat.title") && find<QLabel>("chat.title")->text() == "remember this"; }));
    auto* list = find<CADConversationView>("chat.messages");
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->messageCount(), 1u);
}

TEST_F(ChatSidebarTest, ErrorBannerFollowsTheUpdateRule) {
    signedInSession();
    configureSignIn();
    ChatSidebarView* sidebar = showSidebar();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.input"); }));
    const std::shared_ptr<Conversation> conversation = sidebar->chatViewModel()->conversation();
    conversation->error.set(ChatError(ChatError::ClientError{"Update required"}));
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.error"); }));
    EXPECT_TRUE(find("chat.error")->property("updateRequired").toBool());
    EXPECT_EQ(find<QLabel>("chat.error.icon")->property("symbol").toString(), "arrow.down.app.fill");
    ASSERT_TRUE(shows("chat.download"));
    EXPECT_EQ(find<QPushButton>("chat.download")->text(), "Download Update");
    QTest::mouseClick(find<QPushButton>("chat.download"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{AppConfig::updateURL().text()});

    conversation->error.set(ChatError(ChatError::ServerError{"timeout"}));
    ASSERT_TRUE(pumpUntil([&] { return !shows("chat.download"); }));
    EXPECT_FALSE(find("chat.error")->property("updateRequired").toBool());
    EXPECT_EQ(find<QLabel>("chat.error.icon")->property("symbol").toString(),
              "exclamationmark.triangle.fill");
    QTest::mouseClick(find<QToolButton>("chat.error.dismiss"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !shows("chat.error"); }));
    EXPECT_FALSE(conversation->error.untracked().has_value());
}

TEST_F(ChatSidebarTest, MissingInstructionsShowTheInitializationError) {
    signedInSession();
    configureSignIn();
    ChatSidebarContext made = context();
    made.makeChatViewModel = [this] {
        ChatServices services;
        services.main = main;
        services.tokenProvider = std::make_shared<StaticTokenProvider>("tok-1");
        services.documents = AgentDocsLoader::Locations{folder.path() / "nowhere", folder.path() / "nowhere",
                                                        folder.path() / "nowhere"};
        return ChatViewModel::create(std::move(services));
    };
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new ChatSidebarView({hub, focused}, made, window.get()));
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.initializationError"); }));
    EXPECT_EQ(find<QLabel>("chat.initializationError.text")->text().toStdString(),
              ChatViewModel::resourcesErrorText);
    EXPECT_EQ(find<QPushButton>("chat.download")->text(), "Download Latest Version");
    EXPECT_FALSE(shows("chat.input"));
    EXPECT_FALSE(find<QToolButton>("chat.clear")->isEnabled());
}

// A conversation as a person sees it: the user's blue bubble with a thumbnail, the assistant's
// text with a code span, its cards (one awaiting approval) and the update banner. The picture is
// written into the folder ZINTREL_SCREENSHOTS names, when it does, to be looked at.
TEST_F(ChatSidebarTest, AConversationAsAPersonSeesIt) {
    autoAccept = false;
    signedInSession();
    configureSignIn();
    ChatSidebarView* sidebar = showSidebar();
    window->resize(380, 760);
    ASSERT_TRUE(pumpUntil([&] { return shows("chat.input"); }));
    const std::shared_ptr<ChatViewModel> chat = sidebar->chatViewModel();
    QImage photo(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x) photo.setPixel(x, y, qRgb(40 + x, 120 + y, 200));
    }
    const ImageContent picture = pngBlock(photo);
    ConversationMessage answer = ConversationMessage::assistant(
        "I drew a **20 mm** plate with `extrude(height: 10)`.\n# Not a heading", std::nullopt, false);
    answer.toolCalls = {{"call_1", "write_file", "{}", "1 | Document(\"Plate\")", false},
                        {"call_2", "validate", "{}", "Validation passed. No errors found.", false},
                        {"call_3", "apply", "{}", "Document validated. Awaiting user approval.", false}};
    chat->setPendingDocument(hubtest::part("Plate"), "call_3");
    chat->conversation()->restore({ConversationMessage::user("make a plate like this", {picture}), answer},
                                  {});
    chat->conversation()->error.set(ChatError(ChatError::ClientError{"Update required: version 2.0"}));
    ASSERT_TRUE(pumpUntil(
        [&] { return shows("chat.card.apply") && shows("chat.error") && shows("chat.thumbnail"); }));
    pumpUntil([] { return false; }, 100ms);
    const QImage shot = window->grab().toImage();
    if (const char* screenshots = std::getenv("ZINTREL_SCREENSHOTS")) {
        shot.save(QString::fromStdString((fs::path(screenshots) / "chat-sidebar.png").string()));
    }
    // The user's bubble is the system blue; the banner carries its blue tint and the white-on-blue
    // download label.
    const auto countNear = [&](QColor target, int tolerance) {
        int count = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += std::abs(c.red() - target.red()) + std::abs(c.green() - target.green()) +
                             std::abs(c.blue() - target.blue()) <=
                         tolerance;
            }
        }
        return count;
    };
    EXPECT_GT(countNear(chatStyle::blue(), 12), 2000);
    EXPECT_GT(countNear(chatStyle::green(), 30), 20);  // check marks
}

// ---- The message box --------------------------------------------------------------------------

class ChatInputTest : public ::testing::Test {
protected:
    std::vector<std::pair<std::string, std::vector<ImageContent>>> sent;
    std::function<void()> finish;
    std::shared_ptr<ScriptedImageDialogs> dialogs = std::make_shared<ScriptedImageDialogs>();
    filestest::TempFolder folder;
    std::unique_ptr<ChatInput> box;

    ChatInputTest() {
        box = std::make_unique<ChatInput>(
            "Type a message...", false, true,
            [this](std::string text, std::vector<ImageContent> images, std::function<void()> done) {
                sent.emplace_back(std::move(text), std::move(images));
                finish = std::move(done);
            },
            dialogs);
        box->resize(320, 120);
        box->show();
    }
    QPushButton* sendButton() const { return box->findChild<QPushButton*>("chat.send"); }
    int thumbnails() const {
        int shown = 0;
        for (QWidget* tile : box->findChildren<QWidget*>("chat.pendingImage"))
            shown += tile->isVisibleTo(box.get()) ? 1 : 0;
        return shown;
    }
    bool settled() const { return !box->isConvertingImages(); }
};

TEST_F(ChatInputTest, ReturnRules) {
    QPlainTextEdit* field = box->field();
    field->setFocus();
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(sendButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);  // not handled: the field takes its line break
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(field->toPlainText(), "   \n");

    box->setText("make a cube");
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(6);
    field->setTextCursor(cursor);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field->toPlainText(), "make a\n cube");
    EXPECT_EQ(field->textCursor().position(), 7);
    EXPECT_TRUE(sent.empty());

    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "make a\n cube");
    EXPECT_EQ(field->toPlainText(), "");
    // While the send is in flight Return sends nothing.
    QTest::keyClicks(field, "next");
    EXPECT_FALSE(sendButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sent.size(), 1u);
    finish();
    EXPECT_TRUE(sendButton()->isEnabled());
}

TEST_F(ChatInputTest, PastedImageIsSentAsAJPEGOnWhite) {
    box->field()->setFocus();
    // Pasting goes through the field's own paste path.
    auto* copy = new QMimeData();
    copy->setImageData(halfTransparent(QSize(64, 64)));
    QApplication::clipboard()->setMimeData(copy);
    box->field()->paste();
    ASSERT_TRUE(pumpUntil([&] { return settled() && thumbnails() == 1; }));
    EXPECT_EQ(box->field()->toPlainText(), "");
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].second.size(), 1u);
    const ImageContent& image = sent[0].second[0];
    EXPECT_EQ(image.mediaType, ImageMediaType::jpeg);
    const std::optional<QImage> decoded = nsImage(image);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), QSize(64, 64));
    const QColor left = decoded->pixelColor(6, 30);
    EXPECT_GE(std::min({left.red(), left.green(), left.blue()}), 245);
    EXPECT_EQ(thumbnails(), 0);
}

TEST_F(ChatInputTest, DropAndAttachTakeImageFilesOnly) {
    const fs::path png = folder.path() / "a.png";
    const fs::path jpeg = folder.path() / "b.jpg";
    const fs::path text = folder.path() / "notes.txt";
    halfTransparent(QSize(20, 10)).save(QString::fromStdString(png.string()));
    halfTransparent(QSize(30, 30)).save(QString::fromStdString(jpeg.string()));
    std::ofstream(text) << "not a picture";

    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(png.string())),
                     QUrl::fromLocalFile(QString::fromStdString(text.string()))});
    EXPECT_TRUE(box->addImages(dropped));
    QMimeData onlyText;
    onlyText.setUrls({QUrl::fromLocalFile(QString::fromStdString(text.string()))});
    EXPECT_FALSE(box->addImages(onlyText));
    ASSERT_TRUE(pumpUntil([&] { return settled() && thumbnails() == 1; }));

    dialogs->files = {jpeg, text, png};
    QTest::mouseClick(box->findChild<QPushButton*>("chat.attach"), Qt::LeftButton);
    EXPECT_EQ(dialogs->asked, 1);
    ASSERT_TRUE(pumpUntil([&] { return settled() && thumbnails() == 3; }));
    // Removing one keeps the others in their order.
    QTest::mouseClick(box->findChildren<QPushButton*>("chat.pendingImage.remove").front(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return thumbnails() == 2; }));
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "");
    ASSERT_EQ(sent[0].second.size(), 2u);
    EXPECT_EQ(nsImage(sent[0].second[0])->size(), QSize(30, 30));
    EXPECT_EQ(nsImage(sent[0].second[1])->size(), QSize(20, 10));
}

// The window closes while the image dialog is open, taking the box with it: the images chosen after
// reach no one.
TEST_F(ChatInputTest, ImagesChosenAfterTheBoxWentReachNoOne) {
    const fs::path png = folder.path() / "a.png";
    halfTransparent(QSize(20, 10)).save(QString::fromStdString(png.string()));
    dialogs->files = {png};
    dialogs->meanwhile = [this] { box.reset(); };
    box->findChild<QPushButton*>("chat.attach")->click();
    EXPECT_EQ(box, nullptr);
    EXPECT_EQ(dialogs->asked, 1);
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(sent.empty());
}

TEST_F(ChatInputTest, BadImagesAreDroppedAndTheRestKept) {
    const fs::path fake = folder.path() / "fake.png";
    std::ofstream(fake) << "\x89PNG\r\n\x1a\n truncated";
    dialogs->files = {fake, folder.path() / "missing.png"};
    box->openImagePicker();
    QMimeData data;
    data.setImageData(QImage(0, 0, QImage::Format_ARGB32));
    EXPECT_FALSE(box->addImages(data));
    box->addImage(halfTransparent(QSize(8, 8)));
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(thumbnails(), 1);
    EXPECT_EQ(box->model().pendingImages().size(), 1u);
}

// A ten-megabyte text of 80-character lines pasted, and two hundred images at once: the box takes them all
// and stays usable; the images keep the order they came in.
TEST_F(ChatInputTest, LargePastesAreTakenWhole) {
    auto* text = new QMimeData();
    QString lines;
    while (lines.size() < (10 << 20)) lines += QString(79, QChar('x')) + '\n';
    text->setText(lines);
    QApplication::clipboard()->setMimeData(text);
    box->field()->setFocus();
    box->field()->paste();
    EXPECT_EQ(box->field()->toPlainText().size(), lines.size());
    box->setText("");
    for (int i = 0; i < 200; ++i) {
        QImage image(4 + i % 7, 3 + i % 5, QImage::Format_RGB32);
        image.fill(QColor(i, 255 - i, 100));
        box->addImage(image);
    }
    ASSERT_TRUE(pumpUntil([&] { return settled(); }, std::chrono::seconds(60)));
    EXPECT_EQ(thumbnails(), 200);
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].second.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(nsImage(sent[0].second[i])->size(), QSize(4 + i % 7, 3 + i % 5)) << i;
}

// ---- Cards and bubbles ------------------------------------------------------------------------

TEST(CADToolCallViewTest, ShowsTheCardOfTheCall) {
    CADToolCallView streaming(ConversationToolCall{"c1", "apply", "{", std::nullopt, true}, {}, {});
    EXPECT_EQ(streaming.objectName(), "chat.card.c1");
    EXPECT_EQ(streaming.findChild<QLabel*>()->property("symbol").toString(), "arrow.right.doc.on.clipboard");
    EXPECT_FALSE(streaming.findChild<QWidget*>("chat.card.apply")->isVisibleTo(&streaming));
    streaming.setToolCall(
        ConversationToolCall{"c1", "apply", "{}", "Error: No document is currently open.", false});
    EXPECT_EQ(streaming.card().label, "Apply failed");
    // No chat view model: never the approval row.
    EXPECT_FALSE(streaming.findChild<QWidget*>("chat.card.apply")->isVisibleTo(&streaming));
}

// A conversation that never sends (its turns are not run here) and the list showing it in a window.
struct ListWindow {
    std::shared_ptr<Conversation> conversation =
        test::quietConversation(std::make_shared<ManualExecutor>(), Model::claudeOpus46);
    QWidget window;
    CADConversationView* list = nullptr;

    void show(std::vector<ConversationMessage> messages) {
        conversation->restore(std::move(messages), {});
        window.resize(360, 600);
        auto* layout = new QVBoxLayout(&window);
        list = new CADConversationView(conversation, {}, {}, {}, &window);
        layout->addWidget(list);
        window.show();
    }
};

TEST(CADConversationViewTest, BuildsBubblesOnlyNearTheVisibleArea) {
    ListWindow shown;
    std::vector<ConversationMessage> messages;
    for (int i = 0; i < 1000; ++i) {
        messages.push_back(i % 2 == 0 ? ConversationMessage::user("question " + std::to_string(i))
                                      : ConversationMessage::assistant("answer **" + std::to_string(i) + "**",
                                                                       std::nullopt, false));
    }
    shown.show(messages);
    CADConversationView* list = shown.list;
    ASSERT_TRUE(pumpUntil([&] { return list->builtBubbleCount() > 0; }));
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(list->messageCount(), 1000u);
    EXPECT_LT(list->builtBubbleCount(), 100u);
    // Opened on a restored conversation: at the top.
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    ASSERT_NE(list->bubble(0), nullptr);
    EXPECT_EQ(list->bubble(999), nullptr);
    // A new message scrolls to the bottom and builds the last bubbles.
    shown.conversation->messages.modify([](auto& all) { all.push_back(ConversationMessage::user("new")); });
    ASSERT_TRUE(pumpUntil([&] { return list->bubble(1000) != nullptr; }));
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    EXPECT_LT(list->builtBubbleCount(), 200u);
}

TEST(CADConversationViewTest, BubblesShowImagesTextCardsAndThinking) {
    ListWindow shown;
    const ImageContent good = pngBlock(halfTransparent(QSize(40, 20)));
    const ImageContent bad(ImageMediaType::png, "not base64!");
    shown.show({ConversationMessage::user("   ", {good, bad}),
                ConversationMessage::assistant("", std::nullopt, true)});
    CADConversationView* list = shown.list;
    ASSERT_TRUE(pumpUntil([&] { return list->builtBubbleCount() == 2; }));
    CADMessageBubble* user = list->bubble(0);
    EXPECT_EQ(user->objectName(), "chat.bubble.user");
    EXPECT_TRUE(user->textBubble()->isVisibleTo(user));  // blanks are text
    ASSERT_NE(user->imagesView(), nullptr);
    const auto thumbs = user->imagesView()->findChildren<QLabel*>("chat.thumbnail");
    ASSERT_EQ(thumbs.size(), 2);
    EXPECT_FALSE(thumbs[0]->property("placeholder").toBool());
    EXPECT_TRUE(thumbs[1]->property("placeholder").toBool());
    QTest::mouseClick(thumbs[1], Qt::LeftButton);  // the placeholder opens nothing
    EXPECT_EQ(user->imagesView()->expandedImage(), nullptr);
    QTest::mouseClick(thumbs[0], Qt::LeftButton);
    ASSERT_NE(user->imagesView()->expandedImage(), nullptr);
    EXPECT_TRUE(user->imagesView()->expandedImage()->hasImage());
    EXPECT_GE(user->imagesView()->expandedImage()->minimumWidth(), 400);
    QTest::mouseClick(user->imagesView()->expandedImage()->findChild<QPushButton*>("chat.imageSheet.done"),
                      Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return user->imagesView()->expandedImage() == nullptr; }));

    // A reply shown block by block; streaming more text renders only the last block again.
    shown.conversation->messages.modify(
        [](auto& all) { all.front().content = "First **block**\n\nSecond `block`\n\n\n"; });
    ASSERT_TRUE(pumpUntil([&] { return user->blockLabels().size() == 2; }));
    EXPECT_EQ(user->blockLabels()[0]->text().toStdString(),
              renderMarkdown("First **block**\n\n",
                             chatStyle::messageTextStyle()));
    CADMessageBubble* assistant = list->bubble(1);
    EXPECT_TRUE(assistant->thinking()->isVisibleTo(assistant));
    EXPECT_FALSE(assistant->textBubble()->isVisibleTo(assistant));
    // The first tool call replaces the placeholder.
    shown.conversation->messages.modify([](auto& all) {
        all.back().toolCalls.push_back(ConversationToolCall{"t1", "validate", "", std::nullopt, true});
    });
    ASSERT_TRUE(pumpUntil([&] { return assistant->cards().size() == 1; }));
    EXPECT_FALSE(assistant->thinking()->isVisibleTo(assistant));
    EXPECT_EQ(assistant->cards()[0]->card().label, "Validating...");
}

// Every line of every message shows, at every width of the sidebar: each block's label is as tall as
// its text laid out at the label's width, and sits inside its bubble's padding, inside the list's
// content. A text that fits the bubble's widest width stays on as few lines as it has: a short
// message is not wrapped early.
TEST(CADConversationViewTest, EveryLineOfEveryMessageShowsAtEveryWidth) {
    const std::vector<ConversationMessage> messages = {
        ConversationMessage::user("Make me a 40 by 20 by 10 mm block"),
        ConversationMessage::assistant(
            "I made a **40 x 20 x 10 mm** block: a rectangle sketched on the XY plane and extruded by "
            "`10 mm`. Approve it to add it to your part.",
            std::nullopt, false),
        ConversationMessage::user("ok"),
        ConversationMessage::assistant("First block of the reply.\n\nA second block, a little longer than "
                                       "the first one, that wraps in a narrow sidebar.\n\nDone.",
                                       std::nullopt, false),
        ConversationMessage::user("see https://example.com/docs/sketching/constraints-and-dimensions and tell "
                                  "me what the panel does"),
        ConversationMessage::system("Stopped after 25 rounds of tool calls."),
    };
    for (const int width : {250, 320, 360, 480, 720}) {
        SCOPED_TRACE("sidebar width " + std::to_string(width));
        ListWindow shown;
        shown.show(messages);
        shown.window.resize(width, 900);
        CADConversationView* list = shown.list;
        ASSERT_TRUE(pumpUntil([&] { return list->builtBubbleCount() == messages.size(); }));
        pumpUntil([] { return false; }, 50ms);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i));
            CADMessageBubble* bubble = list->bubble(i);
            QWidget* text = bubble->textBubble();
            const QRect padded = text->contentsRect().marginsRemoved(QMargins(12, 12, 12, 12));
            const QRect textInContent(text->mapTo(list->widget(), QPoint(0, 0)), text->size());
            EXPECT_TRUE(list->widget()->rect().contains(textInContent));
            EXPECT_LE(textInContent.right(), list->viewport()->width());  // nothing cut at the right
            // The widest the text could be: the bubble's column less the padding.
            const int widest = text->parentWidget()->width() - 24;
            for (const QLabel* label : bubble->blockLabels()) {
                const LaidOutLines shownLines = laidOutLines(*label, label->width());
                EXPECT_GE(label->height(), shownLines.height) << label->text().toStdString();
                EXPECT_TRUE(padded.contains(label->geometry())) << label->text().toStdString();
                const LaidOutLines fewest = laidOutLines(*label, widest);
                EXPECT_EQ(shownLines.count, fewest.count) << label->text().toStdString();
            }
        }
    }
}

// A code span shows in a fixed-pitch face, as the tool-call arguments do, whichever fonts the
// machine has; the words around it keep the body font.
TEST(CADConversationViewTest, CodeSpansShowInAFixedPitchFace) {
    if (!test::fixedPitchFaceInstalled()) GTEST_SKIP() << "no fixed-pitch face is installed";
    ListWindow shown;
    shown.show({ConversationMessage::assistant("Run `extrude(10)` now", std::nullopt, false)});
    ASSERT_TRUE(pumpUntil([&] { return shown.list->builtBubbleCount() == 1; }));
    ASSERT_EQ(shown.list->bubble(0)->blockLabels().size(), 1U);
    const QLabel* label = shown.list->bubble(0)->blockLabels()[0];
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    ASSERT_EQ(document.toPlainText(), "Run extrude(10) now");
    QTextCursor cursor(&document);
    cursor.setPosition(5);  // after the "e" of the code
    EXPECT_TRUE(test::drawsFixedPitch(cursor.charFormat().font()));
    cursor.setPosition(2);  // after the "u" of "Run"
    EXPECT_FALSE(QFontInfo(cursor.charFormat().font()).fixedPitch());
}

}  // namespace
}  // namespace zintrel
