// The application end to end, as a user meets it, driven from outside: the real `zintrel` under a
// virtual X server of its own, with fresh XDG folders, a sign-in session stored beforehand and the
// assistant's backend played by the stand-in on 127.0.0.1 (no other address is reached). The test
// talks to it over its automation socket: a new window from Ctrl+N, a cube made through the chat,
// the viewer's picture, Ctrl+S into a scripted file, a second change and Ctrl+Q at once, then a
// second start that reopens the file, and SIGTERM after an edit; and Ctrl+Q while an answer streams.
// No log line of any run shows the stored session's tokens. Skipped where no Xvfb exists.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <QImage>

#include "ApplicationFixture.hpp"
#include "Support/AgentTestSupport.hpp"
#include "Support/StandInBackend.hpp"
#include "ZintrelClerk/ClerkClient.hpp"
#include "ZintrelClerk/Records.hpp"
#include "ZintrelClerk/SecureStorage.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using apptest::AutomationClient;
using apptest::readText;
using standin::ScriptedTurns;
using Step = ScriptedTurns::Step;

// A cube of the given side as the assistant writes it: a sketch and an extrusion.
std::string cube(int side) {
    const std::string s = std::to_string(side);
    return "Document(\"Cube\") {\n"
           "  Sketch(\"Base\", plane: .xy) {\n"
           "    Rectangle(center: (0, 0), width: " + s + ", height: " + s + ")\n"
           "  }\n"
           "  .extrude(\"Body\", height: " + s + ")\n"
           "}";
}

// The extrusion height of the part saved at `file`.
double savedHeight(const fs::path& file) {
    const DOdi::DocumentV1_0 document = FileIOActor().load(file).document;
    for (const DOdi::Feature& feature : std::get<DOdi::PartV1_0>(document.content).features) {
        if (const DOdi::Extrude* extrude = feature.extrude()) return extrude->height;
    }
    return 0;
}

// The share of pixels that differ clearly from the picture's corner (the view's background).
double shareUnlikeBackground(const QImage& picture) {
    const QColor background = picture.pixelColor(2, 2);
    std::int64_t differing = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            differing += distance > 24;
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(picture.width()) * picture.height());
}

class EndToEndTest : public apptest::ApplicationFixture {
protected:
    static constexpr const char* accessToken = "tok-e2e";
    static constexpr const char* refreshToken = "refresh-e2e";
    // Declared before the backend, so that it outlives the backend's serving threads (joined when the
    // backend goes), which answer through it until then.
    std::unique_ptr<ScriptedTurns> model;
    standin::StandInBackend backend;

    void SetUp() override {
        ApplicationFixture::SetUp();
        if (IsSkipped()) return;
        // A signed-in session, stored where the application's sign-in looks for it.
        const sessiontest::ScopedEnvironment home("XDG_DATA_HOME", dataHome.string());
        const std::string session = encodeSessionJSON(ClerkSessionData(
            accessToken, refreshToken, Date(Date::now().timeIntervalSinceReferenceDate() + 86400 * 30),
            ClerkUser{.id = "user_e2e"}));
        KeychainStorage(ClerkClient::serviceIdentifier).save("clerk_session_data", Bytes(session.begin(), session.end()));
    }

    void script(std::vector<Step> steps) {
        model = std::make_unique<ScriptedTurns>(std::move(steps));
        model->attach(backend);
    }

    // The application with its assistant's backend played by the stand-in.
    std::unique_ptr<process::ChildProcess> startApplication(const fs::path& socketPath, const std::string& logName) {
        return ApplicationFixture::startApplication(socketPath, logName, {}, {"ZINTREL_API_URL=" + backend.baseURL()});
    }

    // Sends a chat message in the window; the caller waits for what the turn changes.
    static void chat(AutomationClient& app, int window, const std::string& message) {
        app.result({{"command", "waitFor"}, {"window", window}, {"name", "chat.input"}, {"timeoutMs", 60000}});
        app.result({{"command", "setText"}, {"window", window}, {"name", "chat.input"}, {"text", message}});
        app.result({{"command", "key"}, {"window", window}, {"name", "chat.input"}, {"sequence", "Return"}});
    }
    // Every chat request carried the stored session's token, and no line the application printed
    // to its log shows that token or the refresh token.
    void expectTokensKeptOutOf(const std::string& logName) const {
        const std::vector<standin::RecordedRequest> requests = backend.requests();
        ASSERT_FALSE(requests.empty());
        for (const standin::RecordedRequest& request : requests)
            EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(accessToken)) << request.target;
        const std::string log = readText(folder.path() / logName);
        for (const char* secret : {accessToken, refreshToken})
            EXPECT_EQ(log.find(secret), std::string::npos) << logName << " shows " << secret;
    }
    // Waits until the window's document has a change not yet saved (the assistant applied its part).
    static void waitForChange(AutomationClient& app, int window) {
        app.result({{"command", "waitFor"}, {"window", window}, {"state", "hasUnsavedChanges"}, {"value", true},
                    {"timeoutMs", 60000}});
    }
};

TEST_F(EndToEndTest, ACubeMadeThroughTheChatIsSavedOnQuitReopenedAtTheNextStartAndSavedOnSIGTERM) {
    const std::string applied = "Done.";
    script({Step::call("get_context", "{}"), Step::call("write_file", agenttest::writeArgs(cube(20))),
            Step::call("validate", agenttest::arguments({{"path", "workspace.dsl"}})), Step::call("apply", "{}"),
            Step::say(applied),
            // The second change, just before Ctrl+Q.
            Step::call("write_file", agenttest::writeArgs(cube(30))), Step::call("apply", "{}"), Step::say(applied),
            // The edit of the second run, before SIGTERM.
            Step::call("write_file", agenttest::writeArgs(cube(40))), Step::call("apply", "{}"), Step::say(applied)});
    const fs::path socketPath = folder.path() / "automation.sock";
    const fs::path saved = documents / "cube.zpart";

    {
        const std::unique_ptr<process::ChildProcess> first = startApplication(socketPath, "first.log");
        AutomationClient app;
        ASSERT_TRUE(app.connect(socketPath, 60s)) << logTail("first.log");
        // 1. The first window, then Ctrl+N for a second one with a new part.
        app.result({{"command", "waitFor"}, {"state", "title"}, {"value", "Part 1 * - Zintrel CAD"}, {"timeoutMs", 60000}});
        app.result({{"command", "key"}, {"window", 0}, {"sequence", "Ctrl+N"}});
        ASSERT_EQ(app.result({{"command", "windows"}})["windows"].size(), 2U) << logTail("first.log");
        app.result({{"command", "waitFor"}, {"window", 1}, {"state", "title"}, {"value", "Part 1 * - Zintrel CAD"},
                    {"timeoutMs", 60000}});

        // 2. The chat makes the cube: the card says so, the part has two features and evaluates.
        chat(app, 1, "make a 20 mm cube");
        app.result({{"command", "waitFor"}, {"window", 1}, {"state", "featureCount"}, {"value", "2"}, {"timeoutMs", 60000}});
        // Evaluated on the pool, never while the state is read: one solid once it is there.
        app.result({{"command", "waitFor"}, {"window", 1}, {"state", "evaluationStatus"}, {"value", "ok:1"},
                    {"timeoutMs", 60000}});
        // The card follows the applied part once the tool's result is in the conversation.
        app.result({{"command", "waitFor"}, {"window", 1}, {"showing", "Applied to document"}, {"timeoutMs", 60000}});
        EXPECT_EQ(model->refusedCount(), 0);

        // 3. The viewer shows it: a good part of its pixels differ from its background.
        const fs::path picture = picturePath("e2e-cube.png");
        app.result({{"command", "waitFor"}, {"window", 1}, {"state", "isSceneProcessing"}, {"value", false},
                    {"timeoutMs", 120000}}, 130s);
        // The new part began empty, the camera far out: Reset Camera (Ctrl+R) frames the cube.
        app.result({{"command", "key"}, {"window", 1}, {"sequence", "Ctrl+R"}});
        ASSERT_TRUE(app.viewFrameAfterNow({{"window", 1}, {"name", "content.cadViewer"}})) << logTail("first.log");
        app.result({{"command", "screenshot"}, {"window", 1}, {"name", "content.cadViewer"}, {"path", picture.string()}});
        const QImage image(QString::fromStdString(picture.string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(shareUnlikeBackground(image), 0.05);

        // 4. Ctrl+S into a scripted file, a second change, Ctrl+Q at once.
        app.result({{"command", "answerDialog"}, {"path", saved.string()}});
        app.result({{"command", "key"}, {"window", 1}, {"sequence", "Ctrl+S"}});
        app.result({{"command", "waitFor"}, {"window", 1}, {"state", "fileURL"}, {"value", saved.string()}, {"timeoutMs", 60000}});
        chat(app, 1, "make it 30 mm");
        waitForChange(app, 1);
        app.call({{"command", "key"}, {"window", 1}, {"sequence", "Ctrl+Q"}}, 10s);
        const std::optional<int> exit = first->waitForExit(120s);
        ASSERT_TRUE(exit) << logTail("first.log");
        EXPECT_EQ(*exit, 0) << logTail("first.log");
    }
    EXPECT_EQ(savedHeight(saved), 30.0);
    const fs::path restoreList = dataHome / "Zintrel" / "restore-state.json";
    ASSERT_TRUE(fs::exists(restoreList));
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(readText(restoreList)),
              std::vector<std::string>{saved.string()});
    // The untitled first window wrote nothing: no other document, no auto-save of its "Part 1" (the
    // cube's window auto-saved while it was untitled, as any changed new part does).
    EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator()), 1);
    if (fs::exists(dataHome / "Zintrel" / "AutoSave")) {
        for (const auto& entry : fs::directory_iterator(dataHome / "Zintrel" / "AutoSave")) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("Part 1")) << entry.path();
        }
    }

    // 5. A second start reopens the file in one window and removes the list; SIGTERM after an
    // edit saves as Ctrl+Q does.
    const std::unique_ptr<process::ChildProcess> second = startApplication(socketPath, "second.log");
    AutomationClient app;
    ASSERT_TRUE(app.connect(socketPath, 60s)) << logTail("second.log");
    app.result({{"command", "waitFor"}, {"state", "fileURL"}, {"value", saved.string()}, {"timeoutMs", 60000}});
    EXPECT_EQ(app.result({{"command", "windows"}})["windows"].size(), 1U);
    // The list was taken (and removed) at the start; the window that opened its file wrote it anew.
    const std::string secondLog = readText(folder.path() / "second.log");
    EXPECT_NE(secondLog.find("[StateRestore] loadPersistedFileURLs: found 1 path(s): [\"" + saved.string() + "\"]"),
              std::string::npos);
    chat(app, 0, "make it 40 mm");
    waitForChange(app, 0);
    ASSERT_EQ(::kill(second->pid(), SIGTERM), 0);
    const std::optional<int> exit = second->waitForExit(120s);
    ASSERT_TRUE(exit) << logTail("second.log");
    EXPECT_EQ(*exit, 0) << logTail("second.log");
    EXPECT_EQ(savedHeight(saved), 40.0);
    EXPECT_NE(readText(folder.path() / "second.log").find("[ZintrelApp] SIGTERM received, quitting"), std::string::npos);
    expectTokensKeptOutOf("first.log");
    expectTokensKeptOutOf("second.log");
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(readText(restoreList)),
              std::vector<std::string>{saved.string()});
}

// Quitting while the assistant's answer streams: the application ends without waiting for the
// answer, which the stand-in would send for another minute, and leaves the backend's connection
// before the answer's end. The conversation is saved with the question and the answer so far, as
// a finished answer.
TEST_F(EndToEndTest, QuittingWhileAnAnswerStreamsDoesNotWaitForIt) {
    backend.setResponder([](const standin::RecordedRequest& request) {
        const json body = json::parse(request.body, nullptr, false);
        const std::string requested = body.is_object() ? body.value("model", "") : "";
        return standin::ScriptedReply::endless(
            standin::eventLine(ChatEvent::MessageStart{"msg_1", requested}) +
                standin::eventLine(ChatEvent::ContentDelta{"Thinking it over"}),
            ChatEvent::ContentDelta{"."});
    });
    const fs::path socketPath = folder.path() / "automation.sock";
    const std::unique_ptr<process::ChildProcess> application = startApplication(socketPath, "quit.log");
    AutomationClient app;
    ASSERT_TRUE(app.connect(socketPath, 60s)) << logTail("quit.log");
    chat(app, 0, "think it over");
    ASSERT_TRUE(backend.waitForRequests(1, 60s)) << logTail("quit.log");
    const auto quitAt = std::chrono::steady_clock::now();
    app.call({{"command", "key"}, {"window", 0}, {"sequence", "Ctrl+Q"}}, 10s);
    const std::optional<int> exit = application->waitForExit(120s);
    const auto quitTook = std::chrono::steady_clock::now() - quitAt;
    ASSERT_TRUE(exit) << logTail("quit.log");
    EXPECT_EQ(*exit, 0) << logTail("quit.log");
    RecordProperty("quitMilliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(quitTook).count()));
    EXPECT_TRUE(backend.waitForAbandonedReplies(1, 20s)) << "the application read the answer to its end before it quit";
    expectTokensKeptOutOf("quit.log");
    std::vector<json> saved;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(dataHome / "Zintrel" / "conversations", missing))
        saved.push_back(json::parse(readText(entry.path()), nullptr, false));
    ASSERT_EQ(saved.size(), 1u) << "the conversation was not saved when the application quit";
    const json& messages = saved[0]["messages"];
    ASSERT_TRUE(messages.is_array() && messages.size() >= 2) << saved[0].dump();
    EXPECT_EQ(messages.front().value("content", ""), "think it over");
    // The answer as far as the window had shown it when the quit came (none yet on a busy machine).
    const std::string answer = messages.back().value("content", "");
    EXPECT_EQ(messages.back().value("role", ""), "assistant");
    EXPECT_TRUE(answer.empty() || answer.starts_with("Thinking it over")) << saved[0].dump();
    EXPECT_FALSE(messages.back().value("isStreaming", true));
}

}  // namespace
}  // namespace zintrel
