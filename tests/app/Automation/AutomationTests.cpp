// The automation bridge: requests read and refused as the protocol says (hostile lines get a typed
// failure and change nothing), and the server carrying requests out in a running application on
// Qt's offscreen platform: finding and clicking controls and menu items, keys through the window
// system's path, text, state, waiting, pictures, scripted dialogs and quitting, over a real socket.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "app/Automation/AutomationServer.hpp"
#include "app/AuxiliaryWindows.hpp"
#include "ShellTestSupport.hpp"
#include "app/Shell/ZintrelApplication.hpp"
#include "Support/HubTestSupport.hpp"
#include "app/Workspace/FeatureTreeView.hpp"

namespace zintrel {
namespace {

using namespace shelltest;
using nlohmann::json;

TEST(AutomationProtocol, ReadsRequestsAndRefusesWhatIsNoRequest) {
    // The named accessors differ in how they treat a missing key: text() throws, optionalText()
    // gives none and integer() gives the caller's default. A request without an id gets 0.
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
        // One case is over a mebibyte long, so only its first 40 characters go into the trace.
        SCOPED_TRACE(c.line.substr(0, 40));
        try {
            (void)AutomationRequest::parse(c.line);
            ADD_FAILURE() << "accepted";
        } catch (const AutomationError& error) {
            // The whole message is compared because it is what a client is sent. The oversized
            // line holds nothing but spaces, yet must be reported as too long and not as bad JSON,
            // so the length is judged first.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // Arguments of the wrong kind.
    const AutomationRequest odd = AutomationRequest::parse(R"({"command": "find", "name": 5, "window": "two"})");
    // A default stands in for a missing argument only: "window" is present with the wrong type, so
    // integer() throws although 0 was offered.
    EXPECT_THROW((void)odd.text("name"), AutomationError);
    EXPECT_THROW((void)odd.integer("window", 0), AutomationError);
    // nullableText() wants the key to be present: leaving "path" out throws, while an explicit
    // null is an answer in itself and gives none.
    EXPECT_THROW((void)odd.nullableText("path"), AutomationError);
    EXPECT_EQ(AutomationRequest::parse(R"({"command": "answerDialog", "path": null})").nullableText("path"),
              std::nullopt);
    // Replies are single lines of valid JSON.
    EXPECT_EQ(automationReply(3, {{"clicked", "x"}}), R"({"id":3,"ok":true,"result":{"clicked":"x"}})");
    // The byte 0xff is not valid UTF-8 and could not stand in JSON. It comes out as U+FFFD, the
    // replacement character, whose UTF-8 form is the three bytes ef bf bd.
    EXPECT_EQ(automationFailure(4, "Nothing named \xff"), "{\"error\":\"Nothing named \xef\xbf\xbd\",\"id\":4,\"ok\":false}");
    EXPECT_EQ(automationValueText(json(2)), "2");
    EXPECT_EQ(automationValueText(json("ok")), "ok");
    EXPECT_EQ(automationValueText(json(true)), "true");
}

// A whole application and its automation server live inside the test process. Requests go straight
// into the server through handleLine(), and only the socket test connects as a client would.
// Members are destroyed in reverse order, so the server goes before the application it works on.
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
        // The same scripted dialogs go to the application here and to the server's hooks below, so
        // an answer queued by a request is the one that the application's next file dialog takes.
        setup.services.fileDialogs = scripted;
        setup.services.autoAccept = std::make_shared<AutoAcceptSetting>(settings);
        setup.services.sceneFactory = scenes;
        setup.services.process = process;
        setup.views = lightViews();
        setup.views.makeFeatureTree = makeFeatureTreeView;
        setup.settings = settings;
        setup.auxiliaryWindows = auxiliaryWindowMakers();
        setup.handleTerminationSignals = false;
        // The setup is moved away here, so everything it carries has to be filled in above.
        app = ZintrelApplication::create(std::move(setup));
        windows = app->windowManager();
        // The tests use the first document window without waiting for it, so the application is
        // started before a test body runs.
        app->start();
        server = std::make_unique<AutomationServer>(
            socket, AutomationServer::Hooks{app, scripted, FeatureTreeView::identifierRole});
    }

    // Runs one request and waits for its reply (a "waitFor" answers by its own timeout, at most a
    // minute here).
    json call(const std::string& line) {
        std::optional<std::string> answer;
        // The reply comes through a callback, possibly only after more of Qt's events have run, so
        // the wait below pumps them. Its 90 seconds exceed the longest "waitFor" used here, 60
        // seconds, so such a request can still report its own timeout.
        server->handleLine(line, [&answer](std::string reply) { answer = std::move(reply); });
        EXPECT_TRUE(test::pumpUntil([&] { return answer.has_value(); }, std::chrono::seconds(90)));
        return answer ? json::parse(*answer) : json();
    }
    json result(const std::string& line) {
        const json reply = call(line);
        // The default is false here and true in failure(), so a reply that lacks "ok" counts
        // against either expectation. The whole reply is printed, which shows the server's own
        // message when a request went wrong.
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
    result(R"({"command": "waitFor", "state": "title", "value": "Part 1 * - Zintrel CAD", "timeoutMs": 60000})");
    const json state = result(R"({"command": "state"})");
    EXPECT_EQ(state["title"], "Part 1 * - Zintrel CAD");
    // Values of the document come as text, "0" here, while the window count is a number. A
    // document never saved has null for its file.
    EXPECT_EQ(state["featureCount"], "0");
    EXPECT_EQ(state["windowCount"], 1);
    EXPECT_EQ(state["fileURL"], nullptr);

    const json undo = result(R"({"command": "find", "name": "menu.edit.undo"})");
    EXPECT_EQ(undo["exists"], true);
    EXPECT_EQ(undo["enabled"], false);
    EXPECT_EQ(undo["text"], "Undo");
    // Asking for an unknown name is a successful request with "exists" false; clicking one, as
    // further down, is a failure.
    EXPECT_EQ(result(R"({"command": "find", "name": "no.such.thing"})")["exists"], false);
    // Rows of the feature tree by their identifier.
    result(R"({"command": "waitFor", "name": "sidebar.documentRoot", "timeoutMs": 60000})");
    const json root = result(R"({"command": "find", "name": "sidebar.documentRoot"})");
    EXPECT_EQ(root["exists"], true);
    EXPECT_EQ(root["text"], "Part 1");

    EXPECT_EQ(failure(R"({"command": "click", "name": "menu.edit.undo"})"), "menu.edit.undo is disabled");
    EXPECT_EQ(failure(R"({"command": "click", "name": "nothing"})"), "Nothing named nothing");
    EXPECT_EQ(result(R"({"id": 9, "command": "menu", "name": "menu.file.newAssembly"})")["enabled"], true);
    // The new window is already open when the menu request is answered, so no wait is needed
    // before counting.
    ASSERT_EQ(openWindows().size(), 2U);
    EXPECT_EQ(result(R"({"command": "state", "window": 1})")["assemblyEntryCount"], "0");
    EXPECT_EQ(failure(R"({"command": "state", "window": 5})"), "No document window 5");
    // The chat toggle through its toolbar button.
    EXPECT_EQ(result(R"({"command": "click", "name": "toolbar.chatToggle", "window": 0})")["clicked"],
              "toolbar.chatToggle");
    // The click switched the sidebar off in window 0, the window named in the request, although a
    // second one had been opened since.
    EXPECT_FALSE(openWindows()[0]->state().showChatSidebar.get());
}

TEST_F(AutomationServerTest, KeysTakeTheWindowSystemsPathSoShortcutsAct) {
    // No name is given, so the keys are not aimed at a control, and the shortcut has to be found
    // the way a real key press finds it. The second window shows that it acted.
    result(R"({"command": "key", "sequence": "Ctrl+N"})");
    EXPECT_EQ(result(R"({"command": "windows"})")["windows"].size(), 2U);
    EXPECT_EQ(failure(R"({"command": "key", "sequence": ""})"),
              "Argument \"sequence\" must be a key sequence such as \"Ctrl+N\"");
    // A name that matches nothing refuses the request rather than letting the keys fall to some
    // other control.
    EXPECT_EQ(failure(R"({"command": "key", "sequence": "Ctrl+N", "name": "nowhere"})"), "Nothing named nowhere");
}

TEST_F(AutomationServerTest, WaitsForValuesAndTakesPictures) {
    const json waited = result(R"({"command": "waitFor", "state": "featureCount", "value": "0", "timeoutMs": 2000})");
    EXPECT_EQ(waited["value"], "0");
    // Undo is disabled in a document without history, so the short wait runs out. The failure
    // carries the last value seen, which tells a client what it was stuck on.
    EXPECT_EQ(failure(R"({"command": "waitFor", "name": "menu.edit.undo", "property": "enabled", "timeoutMs": 100})"),
              "Timed out; the value is false");
    // A change meanwhile ends the wait.
    QTimer::singleShot(100, [this] { openWindows()[0]->hub()->pushUndoCheckpoint(); });
    EXPECT_EQ(result(R"({"command": "waitFor", "name": "menu.edit.undo", "property": "enabled", "value": true,
                         "timeoutMs": 60000})")["value"],
              "true");

    const fs::path picture = folder.path() / "window.png";
    const json shot = result(R"({"command": "screenshot", "path": ")" + picture.string() + R"("})");
    EXPECT_EQ(shot["width"], 1200);
    // The file is read back, so the picture has to exist and be decodable, not merely be reported
    // with the right width.
    EXPECT_EQ(QImage(QString::fromStdString(picture.string())).size(), QSize(1200, 800));
    EXPECT_EQ(failure(R"({"command": "screenshot", "path": "/nonexistent/folder/x.png"})"),
              "Cannot write /nonexistent/folder/x.png");
}

// A top-level control that notes the pointer's presses as they arrive.
class PointerPad final : public QWidget {
public:
    // The fixed size of 200 by 100 gives the tests below their valid points: x from 0 to 199 and y
    // from 0 to 99. Mouse tracking is needed for moves to arrive while no button is down.
    PointerPad() {
        setObjectName("test.pad");
        resize(200, 100);
        setMouseTracking(true);
        show();
    }
    std::vector<std::string> events;

protected:
    void mouseMoveEvent(QMouseEvent* event) override { note("move", *event); }
    void mousePressEvent(QMouseEvent* event) override { note("press", *event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { note("double", *event); }
    void mouseReleaseEvent(QMouseEvent* event) override { note("release", *event); }

private:
    void note(const char* kind, const QMouseEvent& event) {
        const QPoint at = event.position().toPoint();
        const std::string entry = std::string(kind) + " " + std::to_string(at.x()) + "," + std::to_string(at.y());
        // Moves only where the pointer comes to rest before a press.
        if (kind == std::string("move") && !events.empty() && events.back().starts_with("move")) events.pop_back();
        events.push_back(entry);
    }
};

TEST_F(AutomationServerTest, ClicksAtAPointOfAControlThroughTheWindowSystem) {
    PointerPad pad;
    // Until the window is exposed, the window system has nothing to deliver pointer events to.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    EXPECT_EQ(result(R"({"command": "click", "name": "test.pad", "at": [30, 40]})")["at"], json::array({30, 40}));
    EXPECT_EQ(pad.events, (std::vector<std::string>{"move 30,40", "press 30,40", "release 30,40"}));
    // Two clicks in one: the second press arrives as a double click.
    pad.events.clear();
    // Fractions are accepted, and toPoint() in the pad rounds them to the nearest whole: 150.4,
    // 60.6 is noted as 150,61.
    result(R"({"command": "click", "name": "test.pad", "at": [150.4, 60.6], "count": 2})");
    EXPECT_EQ(pad.events, (std::vector<std::string>{"move 150,61", "press 150,61", "release 150,61", "double 150,61",
                                                    "release 150,61"}));

    pad.events.clear();
    // The pad's width is 200, so x = 200 is the first column outside it.
    EXPECT_EQ(failure(R"({"command": "click", "name": "test.pad", "at": [200, 10]})"), "The point lies outside test.pad");
    EXPECT_EQ(failure(R"({"command": "click", "name": "test.pad", "at": [10]})"), "Argument \"at\" must be a point [x, y]");
    EXPECT_EQ(failure(R"({"command": "click", "name": "test.pad", "at": [10, 10], "count": 3})"),
              "Argument \"count\" must be 1 or 2");
    EXPECT_EQ(failure(R"({"command": "click", "name": "nowhere", "at": [10, 10]})"), "Nothing named nowhere");
    // Declared after the pad and therefore destroyed before it, so the parent never deletes this
    // stack object.
    QWidget hidden(&pad);
    hidden.setObjectName("test.hidden");
    hidden.hide();
    EXPECT_EQ(failure(R"({"command": "click", "name": "test.hidden", "at": [1, 1]})"), "test.hidden is not shown");
    // The refusals above must leave no trace: not even a pointer move reached the pad.
    EXPECT_TRUE(pad.events.empty());
}

TEST_F(AutomationServerTest, TextIsTypedAsAPersonTypesItAndMenuEntriesAreChosenByTheirText) {
    // The field hears an edit of the user's, not a text set by the program.
    QLineEdit field;
    field.setObjectName("test.field");
    field.setText("20");
    field.show();
    int edits = 0;
    // Qt emits textEdited for edits made through the field, not for setText(), so a server that
    // took the shortcut would leave the count at 0. The expected count of 1 also means that the
    // old text is replaced in a single edit.
    QObject::connect(&field, &QLineEdit::textEdited, [&edits](const QString&) { ++edits; });
    result(R"({"command": "setText", "name": "test.field", "text": "60"})");
    EXPECT_EQ(field.text(), "60");
    EXPECT_EQ(edits, 1);
    // setText() clears the modified flag, so it is set here only because the change came in as
    // typing.
    EXPECT_TRUE(field.isModified());

    // A menu's entries (of a menu the window holds, as a toolbar button's) are brought up to date as
    // opening it does, then chosen if enabled.
    QMenu menu(&field);
    menu.setObjectName("test.menu");
    QAction* length = menu.addAction("Line &Length");
    QAction* angle = menu.addAction("Angle");
    length->setEnabled(false);
    angle->setEnabled(false);
    // "Line Length" starts disabled and becomes enabled in this handler alone. The request below
    // can choose it only if the server announces the menu before it looks at the entry's state.
    QObject::connect(&menu, &QMenu::aboutToShow, [length] { length->setEnabled(true); });
    int chosen = 0;
    QObject::connect(length, &QAction::triggered, [&chosen] { ++chosen; });
    // The entry is named as a person reads it, without the ampersand that marks its shortcut
    // letter.
    EXPECT_EQ(result(R"({"command": "menu", "name": "test.menu", "item": "Line Length"})")["enabled"], true);
    EXPECT_EQ(chosen, 1);
    // A disabled entry is reported, not refused: the request succeeds with "enabled" false and
    // triggers nothing. An entry that does not exist is a failure.
    EXPECT_EQ(result(R"({"command": "menu", "name": "test.menu", "item": "Angle"})")["enabled"], false);
    EXPECT_EQ(failure(R"({"command": "menu", "name": "test.menu", "item": "Radius"})"), "Nothing named test.menu > Radius");
    // The field exists but is no menu, so to this command it is as good as missing.
    EXPECT_EQ(failure(R"({"command": "menu", "name": "test.field", "item": "Angle"})"), "Nothing named test.field");
}

// A camera over the view: 100 units high around (10, 5), the view twice as wide as high.
class FixedCamera final : public SketchEditorSceneProvider {
public:
    Vec2f cameraPosition() const override { return {10, 5}; }
    float cameraZoom() const override { return 100; }
    float cameraAspectRatio() const override { return 2; }
};

TEST_F(AutomationServerTest, ReadsTheEditedSketchWhereTheViewShowsItAndTheRowsOfAnItemView) {
    RootWindow& window = *openWindows()[0];
    EditorHub& hub = *window.hub();
    // No editor is open yet; the refusal must come as a reply, as the scene may have nothing to
    // read.
    EXPECT_EQ(failure(R"({"command": "sketch"})"), "No sketch is being edited");

    DOdi::Sketch square = hubtest::square("Base", UUID::random(), 20);
    // The indices refer to the order of the segments: 0 is the bottom line, whose length of 20 is
    // the square's side, and 1 the line that starts where it ends. The circle is added after the
    // four sides and so gets index 4.
    square.addConstraint(DOdi::SketchConstraint::lineLength(0, 20));
    square.addConstraint(DOdi::SketchConstraint::coincident(DOdi::EndpointRef::end(0), DOdi::EndpointRef::start(1)));
    square.addSegment(DOdi::ProfileSegment::circle({10, 10}, 4));
    // The sketch goes into the part only once it is complete, as push_back stores the value it has
    // at that moment.
    hub.documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) { part.features.push_back(square); });
    hub.setupScenes();
    hub.documentSessions().setSelectedFeatureID(square.id());
    const auto scene = scenes->sketchScene();
    ASSERT_NE(scene, nullptr);
    const auto camera = std::make_shared<FixedCamera>();
    // The editor is put into the scene by hand, so that it looks through the fixed camera and the
    // expected positions can be worked out.
    scene->sketchEditor = std::make_unique<SketchEditor>(square, camera);
    EXPECT_EQ(failure(R"({"command": "sketch"})"), "The sketch view has no size yet");
    // Twice as wide as high, to match the camera's aspect ratio of 2.
    scene->sketchEditor->setViewSize(1000, 500);
    scene->sketchEditor->hitThreshold = 3;

    const json sketch = result(R"({"command": "sketch"})");
    // Five view points per unit; the camera's centre in the view's middle.
    EXPECT_EQ(sketch["viewScale"], 5.0);
    // The origin is where sketch point (0, 0) lands. The view's middle is (500, 250) and the
    // camera looks at (10, 5), so x is 500 - 10 * 5 = 450. View y runs downwards, so the origin
    // lies below the middle: 250 + 5 * 5 = 275.
    EXPECT_EQ(sketch["viewOrigin"], json::array({450.0, 275.0}));
    ASSERT_EQ(sketch["segments"].size(), 5U);
    EXPECT_EQ(sketch["segments"][0], (json{{"kind", "line"}, {"start", {0.0, 0.0}}, {"end", {20.0, 0.0}}}));
    EXPECT_EQ(sketch["segments"][4], (json{{"kind", "circle"}, {"center", {10.0, 10.0}}, {"radius", 4.0}}));
    ASSERT_EQ(sketch["constraints"].size(), 2U);
    EXPECT_EQ(sketch["constraints"][0]["kind"], "lineLength");
    EXPECT_EQ(sketch["constraints"][0]["value"], 20.0);
    // The length's value shows inside the square, above the middle of its bottom line.
    const json glyph = sketch["constraints"][0]["glyph"];
    EXPECT_DOUBLE_EQ(glyph[0].get<double>(), 10);
    // This comes to 3.96 units: above the bottom line at 0 and clear of the circle, whose lowest
    // point is at 10 - 4 = 6.
    EXPECT_DOUBLE_EQ(glyph[1].get<double>(), 3.3 * 0.4 * 3);
    EXPECT_FALSE(sketch["constraints"][1].contains("glyph"));  // a coincidence shows none

    // The feature tree's rows, depth first, with their identifiers.
    ASSERT_TRUE(wait([&] { return result(R"({"command": "find", "name": "sidebar.featureTree"})")["rows"].size() == 2; }));
    const json rows = result(R"({"command": "find", "name": "sidebar.featureTree"})")["rows"];
    EXPECT_EQ(rows[0]["text"], "Part 1");
    EXPECT_EQ(rows[0]["depth"], 0);
    EXPECT_EQ(rows[0]["identifier"], "sidebar.documentRoot");
    EXPECT_EQ(rows[1]["text"], "Base");
    // The depth tells a client the nesting that a flat list loses: the part at 0, its feature at
    // 1.
    EXPECT_EQ(rows[1]["depth"], 1);
}

TEST_F(AutomationServerTest, DialogsTakeScriptedAnswersAndQuitRunsTheSequence) {
    const fs::path chosen = savedPart("chosen.zpart", "Chosen");
    // The answer has to be queued before the command that opens the dialog; the reply gives the
    // number now waiting.
    EXPECT_EQ(result(R"({"command": "answerDialog", "path": ")" + chosen.string() + R"("})")["queued"], 1);
    result(R"({"command": "menu", "name": "menu.file.open"})");
    ASSERT_TRUE(waitForLoad(*openWindows()[0]));
    EXPECT_EQ(openWindows()[0]->hub()->currentPart()->name, "Chosen");
    // Nothing queued: the dialog is cancelled at once.
    result(R"({"command": "menu", "name": "menu.file.saveAs"})");
    const json asked = result(R"({"command": "dialogRequests"})")["requests"];
    // The cancelled dialog is recorded too, in the order asked: first the open, then the save.
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0]["save"], false);
    EXPECT_EQ(asked[1]["save"], true);
    // The proposed file name is made from the name of the part just loaded.
    EXPECT_EQ(asked[1]["proposedName"], "Chosen.zpart");

    // A window closed as the window manager's close button asks.
    result(R"({"command": "menu", "name": "menu.file.newPart"})");
    // Two windows, not three: the file opened above was loaded into the first window instead of
    // one of its own.
    ASSERT_EQ(openWindows().size(), 2U);
    EXPECT_EQ(result(R"({"command": "close", "window": 1})")["closing"], true);
    ASSERT_TRUE(wait([&] { return openWindows().size() == 1; }));
    // Closing one of several windows must not be taken for leaving the application.
    EXPECT_FALSE(app->isQuitting());

    EXPECT_EQ(result(R"({"command": "quit"})")["quitting"], true);
    // The request is answered first and the quitting followed by polling, so a client gets its
    // reply before the application goes.
    ASSERT_TRUE(wait([&] { return app->isQuitting(); }));
    // Every window closed (and, closed, let go of).
    EXPECT_TRUE(wait([&] { return openWindows().empty(); }));
}

TEST_F(AutomationServerTest, ASocketClientGetsOneLinePerRequestAndAHugeLineIsCutOff) {
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(socket.string()));
    ASSERT_TRUE(client.waitForConnected(30000));
    // Both requests go out in one write, so the server has to split the stream at the line ends
    // itself. The second is not JSON, yet the connection must survive it and answer.
    client.write(R"({"id": 1, "command": "windows"})" "\n" "not json\n");
    std::vector<json> replies;
    ASSERT_TRUE(wait([&] {
        while (client.canReadLine()) replies.push_back(json::parse(client.readLine().toStdString()));
        // Replies may arrive together or one by one, so complete lines are gathered until there
        // are two.
        return replies.size() >= 2;
    }));
    EXPECT_EQ(replies[0]["id"], 1);
    EXPECT_EQ(replies[0]["result"]["windows"].size(), 1U);
    EXPECT_EQ(replies[1]["error"], "Malformed request: not JSON");
    // More than a request may hold, without an end of line: refused and disconnected.
    client.write(QByteArray(static_cast<int>(AutomationRequest::maximumLineBytes) + 10, 'x'));
    // The server may send its refusal before it hangs up, or the client may see only the
    // disconnect; either ends this wait. When a line did arrive, it must be a failure.
    ASSERT_TRUE(wait([&] { return client.state() == QLocalSocket::UnconnectedState || client.canReadLine(); }));
    if (client.canReadLine()) { EXPECT_EQ(json::parse(client.readLine().toStdString())["ok"], false); }
    ASSERT_TRUE(wait([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    // The server goes on for the next client.
    QLocalSocket next;
    next.connectToServer(QString::fromStdString(socket.string()));
    // Connecting again shows that dropping the first client did not stop the server from
    // listening.
    ASSERT_TRUE(next.waitForConnected(30000));
}

}  // namespace
}  // namespace zintrel
