// The automation bridge: requests read and refused as the protocol says (hostile lines get a typed
// failure and change nothing), and the server carrying requests out in a running application on
// Qt's offscreen platform: finding and clicking controls and menu items, keys through the window
// system's path, text, state, waiting, pictures, scripted dialogs and quitting, over a real socket.
#include <gtest/gtest.h>

#include <QImage>
#include <QLocalSocket>
#include <QTest>

#include "Automation/AutomationServer.hpp"
#include "AuxiliaryWindows.hpp"
#include "ShellTestSupport.hpp"
#include "Shell/ZintrelApplication.hpp"
#include "Workspace/FeatureTreeView.hpp"

namespace zintrel {
namespace {

using namespace shelltest;
using nlohmann::json;

TEST(AutomationProtocol, ReadsRequestsAndRefusesWhatIsNoRequest) {
    const AutomationRequest request =
        AutomationRequest::parse(R"({"id": 7, "command": "setText", "name": "chat.input", "text": "cube"})");
    EXPECT_EQ(request.id, 7);
    EXPECT_EQ(request.command, "setText");
    EXPECT_EQ(request.text("name"), "chat.input");
    EXPECT_EQ(request.optionalText("missing"), std::nullopt);
    EXPECT_EQ(request.integer("timeoutMs", 250), 250);
    EXPECT_THROW((void)request.text("missing"), AutomationError);
    EXPECT_EQ(AutomationRequest::parse(R"({"command": "quit"})").id, 0);

    struct Case {
        std::string line;
        std::string message;
    };
    const Case cases[] = {
        {"", "Malformed request: not JSON"},
        {"{\"command\": \"find\"", "Malformed request: not JSON"},
        {"[1, 2]", "Malformed request: not a JSON object"},
        {"\"find\"", "Malformed request: not a JSON object"},
        {R"({"id": "seven", "command": "find"})", "Malformed request: \"id\" is not an integer"},
        {R"({"id": 1.5, "command": "find"})", "Malformed request: \"id\" is not an integer"},
        {R"({"name": "x"})", "Malformed request: no \"command\" text"},
        {R"({"command": 3})", "Malformed request: no \"command\" text"},
        {R"({"command": "format disk"})", "Unknown command: format disk"},
        {"{\"command\": \"find\", \"name\": \"\xff\xfe\"}", "Malformed request: not JSON"},
        {std::string(AutomationRequest::maximumLineBytes + 1, ' '), "Malformed request: longer than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        try {
            (void)AutomationRequest::parse(c.line);
            ADD_FAILURE() << "accepted";
        } catch (const AutomationError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // Arguments of the wrong kind.
    const AutomationRequest odd = AutomationRequest::parse(R"({"command": "find", "name": 5, "window": "two"})");
    EXPECT_THROW((void)odd.text("name"), AutomationError);
    EXPECT_THROW((void)odd.integer("window", 0), AutomationError);
    EXPECT_THROW((void)odd.nullableText("path"), AutomationError);
    EXPECT_EQ(AutomationRequest::parse(R"({"command": "answerDialog", "path": null})").nullableText("path"),
              std::nullopt);
    // Replies are single lines of valid JSON.
    EXPECT_EQ(automationReply(3, {{"clicked", "x"}}), R"({"id":3,"ok":true,"result":{"clicked":"x"}})");
    EXPECT_EQ(automationFailure(4, "Nothing named \xff"), "{\"error\":\"Nothing named \xef\xbf\xbd\",\"id\":4,\"ok\":false}");
    EXPECT_EQ(automationValueText(json(2)), "2");
    EXPECT_EQ(automationValueText(json("ok")), "ok");
    EXPECT_EQ(automationValueText(json(true)), "true");
}

class AutomationServerTest : public ShellFixture {
protected:
    std::shared_ptr<ScriptedFileDialogs> scripted = std::make_shared<ScriptedFileDialogs>();
    std::shared_ptr<ZintrelApplication> app;
    std::unique_ptr<AutomationServer> server;
    fs::path socket = folder.path() / "automation.sock";

    AutomationServerTest() {
        ApplicationSetup setup;
        setup.arguments = {"zintrel"};
        setup.services.arguments = setup.arguments;
        setup.services.fileDialogs = scripted;
        setup.services.autoAccept = std::make_shared<AutoAcceptSetting>(settings);
        setup.services.sceneFactory = scenes;
        setup.views = lightViews();
        setup.views.makeFeatureTree = makeFeatureTreeView;
        setup.settings = settings;
        setup.auxiliaryWindows = auxiliaryWindowMakers();
        setup.handleTerminationSignals = false;
        app = ZintrelApplication::create(std::move(setup));
        windows = app->windowManager();
        app->start();
        server = std::make_unique<AutomationServer>(
            socket, AutomationServer::Hooks{app, scripted, FeatureTreeView::identifierRole});
    }

    // Runs one request and waits for its reply.
    json call(const std::string& line) {
        std::optional<std::string> answer;
        server->handleLine(line, [&answer](std::string reply) { answer = std::move(reply); });
        EXPECT_TRUE(wait([&] { return answer.has_value(); }));
        return answer ? json::parse(*answer) : json();
    }
    json result(const std::string& line) {
        const json reply = call(line);
        EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
        return reply.contains("result") ? reply["result"] : json::object();
    }
    std::string failure(const std::string& line) {
        const json reply = call(line);
        EXPECT_FALSE(reply.value("ok", true)) << reply.dump();
        return reply.value("error", "");
    }
};

TEST_F(AutomationServerTest, FindsClicksAndTypesByObjectNameAndReadsTheWindowsState) {
    // The title shows once the window has caught up with its new part.
    result(R"({"command": "waitFor", "state": "title", "value": "Part 1 * - Zintrel CAD"})");
    const json state = result(R"({"command": "state"})");
    EXPECT_EQ(state["title"], "Part 1 * - Zintrel CAD");
    EXPECT_EQ(state["featureCount"], "0");
    EXPECT_EQ(state["windowCount"], 1);
    EXPECT_EQ(state["fileURL"], nullptr);

    const json undo = result(R"({"command": "find", "name": "menu.edit.undo"})");
    EXPECT_EQ(undo["exists"], true);
    EXPECT_EQ(undo["enabled"], false);
    EXPECT_EQ(undo["text"], "Undo");
    EXPECT_EQ(result(R"({"command": "find", "name": "no.such.thing"})")["exists"], false);
    // Rows of the feature tree by their identifier.
    result(R"({"command": "waitFor", "name": "sidebar.documentRoot"})");
    const json root = result(R"({"command": "find", "name": "sidebar.documentRoot"})");
    EXPECT_EQ(root["exists"], true);
    EXPECT_EQ(root["text"], "Part 1");

    EXPECT_EQ(failure(R"({"command": "click", "name": "menu.edit.undo"})"), "menu.edit.undo is disabled");
    EXPECT_EQ(failure(R"({"command": "click", "name": "nothing"})"), "Nothing named nothing");
    EXPECT_EQ(result(R"({"id": 9, "command": "menu", "name": "menu.file.newAssembly"})")["enabled"], true);
    ASSERT_EQ(openWindows().size(), 2U);
    EXPECT_EQ(result(R"({"command": "state", "window": 1})")["assemblyEntryCount"], "0");
    EXPECT_EQ(failure(R"({"command": "state", "window": 5})"), "No document window 5");
    // The chat toggle through its toolbar button.
    EXPECT_EQ(result(R"({"command": "click", "name": "toolbar.chatToggle", "window": 0})")["clicked"],
              "toolbar.chatToggle");
    EXPECT_FALSE(openWindows()[0]->state().showChatSidebar.get());
}

TEST_F(AutomationServerTest, KeysTakeTheWindowSystemsPathSoShortcutsAct) {
    result(R"({"command": "key", "sequence": "Ctrl+N"})");
    EXPECT_EQ(result(R"({"command": "windows"})")["windows"].size(), 2U);
    EXPECT_EQ(failure(R"({"command": "key", "sequence": ""})"),
              "Argument \"sequence\" must be a key sequence such as \"Ctrl+N\"");
    EXPECT_EQ(failure(R"({"command": "key", "sequence": "Ctrl+N", "name": "nowhere"})"), "Nothing named nowhere");
}

TEST_F(AutomationServerTest, WaitsForValuesAndTakesPictures) {
    const json waited = result(R"({"command": "waitFor", "state": "featureCount", "value": "0", "timeoutMs": 2000})");
    EXPECT_EQ(waited["value"], "0");
    EXPECT_EQ(failure(R"({"command": "waitFor", "name": "menu.edit.undo", "property": "enabled", "timeoutMs": 100})"),
              "Timed out; the value is false");
    // A change meanwhile ends the wait.
    QTimer::singleShot(100, [this] { openWindows()[0]->viewModel()->pushUndoCheckpoint(); });
    EXPECT_EQ(result(R"({"command": "waitFor", "name": "menu.edit.undo", "property": "enabled", "value": true})")["value"],
              "true");

    const fs::path picture = folder.path() / "window.png";
    const json shot = result(R"({"command": "screenshot", "path": ")" + picture.string() + R"("})");
    EXPECT_EQ(shot["width"], 1200);
    EXPECT_EQ(QImage(QString::fromStdString(picture.string())).size(), QSize(1200, 800));
    EXPECT_EQ(failure(R"({"command": "screenshot", "path": "/nonexistent/folder/x.png"})"),
              "Cannot write /nonexistent/folder/x.png");
}

TEST_F(AutomationServerTest, DialogsTakeScriptedAnswersAndQuitRunsTheSequence) {
    const fs::path chosen = savedPart("chosen.zpart", "Chosen");
    EXPECT_EQ(result(R"({"command": "answerDialog", "path": ")" + chosen.string() + R"("})")["queued"], 1);
    result(R"({"command": "menu", "name": "menu.file.open"})");
    ASSERT_TRUE(waitForLoad(*openWindows()[0]));
    EXPECT_EQ(openWindows()[0]->viewModel()->currentPart()->name, "Chosen");
    // Nothing queued: the dialog is cancelled at once.
    result(R"({"command": "menu", "name": "menu.file.saveAs"})");
    const json asked = result(R"({"command": "dialogRequests"})")["requests"];
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0]["save"], false);
    EXPECT_EQ(asked[1]["save"], true);
    EXPECT_EQ(asked[1]["proposedName"], "Chosen.zpart");

    EXPECT_EQ(result(R"({"command": "quit"})")["quitting"], true);
    ASSERT_TRUE(wait([&] { return app->isQuitting(); }));
    // Every window closed (and, closed, let go of).
    EXPECT_TRUE(wait([&] { return openWindows().empty(); }));
}

TEST_F(AutomationServerTest, ASocketClientGetsOneLinePerRequestAndAHugeLineIsCutOff) {
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(socket.string()));
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(R"({"id": 1, "command": "windows"})" "\n" "not json\n");
    std::vector<json> replies;
    ASSERT_TRUE(wait([&] {
        while (client.canReadLine()) replies.push_back(json::parse(client.readLine().toStdString()));
        return replies.size() >= 2;
    }));
    EXPECT_EQ(replies[0]["id"], 1);
    EXPECT_EQ(replies[0]["result"]["windows"].size(), 1U);
    EXPECT_EQ(replies[1]["error"], "Malformed request: not JSON");
    // More than a request may hold, without an end of line: refused and disconnected.
    client.write(QByteArray(static_cast<int>(AutomationRequest::maximumLineBytes) + 10, 'x'));
    ASSERT_TRUE(wait([&] { return client.state() == QLocalSocket::UnconnectedState || client.canReadLine(); }));
    if (client.canReadLine()) EXPECT_EQ(json::parse(client.readLine().toStdString())["ok"], false);
    ASSERT_TRUE(wait([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    // The server goes on for the next client.
    QLocalSocket next;
    next.connectToServer(QString::fromStdString(socket.string()));
    ASSERT_TRUE(next.waitForConnected(2000));
}

}  // namespace
}  // namespace zintrel
