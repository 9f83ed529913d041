// The application end to end, as a user meets it, driven from outside: the real `zintrel` under a
// virtual X server of its own, with fresh XDG folders, a sign-in session stored beforehand and the
// assistant's backend played by the stand-in on 127.0.0.1 (no other address is reached). The test
// talks to it over its automation socket: a new window from Ctrl+N, a cube made through the chat,
// the viewer's picture, Ctrl+S into a scripted file, a second change and Ctrl+Q at once, then a
// second start that reopens the file, and SIGTERM after an edit. Skipped where no Xvfb exists.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include "Automation/AutomationProtocol.hpp"
#include "Support/AgentTestSupport.hpp"
#include "Support/SessionTestSupport.hpp"
#include "Support/StandInBackend.hpp"
#include "ZintrelClerk/ClerkClient.hpp"
#include "ZintrelClerk/Records.hpp"
#include "ZintrelClerk/SecureStorage.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

extern char** environ;

namespace zintrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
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

std::string readText(const fs::path& file) {
    std::ifstream stream(file);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A child process: its id, ended and waited for when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const fs::path& output) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) pid_ = -1;
    }
    ~Child() {
        if (pid_ <= 0 || exited_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once the process has ended within the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// A blocking client of the automation socket: one request line out, one reply line back.
class AutomationClient {
public:
    // Connects once the application listens (it starts listening right after its first window).
    bool connect(const fs::path& socketPath, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    ~AutomationClient() {
        if (fd_ >= 0) ::close(fd_);
    }

    // The reply to the request; a null reply when none came in time.
    json call(const json& request, std::chrono::seconds timeout = 30s) {
        const std::string line = request.dump() + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return {};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                const std::string reply = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return json::parse(reply);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }
    // The result of a request that must succeed.
    json result(const json& request, std::chrono::seconds timeout = 30s) {
        const json reply = call(request, timeout);
        EXPECT_TRUE(reply.is_object() && reply.value("ok", false)) << request.dump() << " -> " << reply.dump();
        return reply.is_object() && reply.contains("result") ? reply["result"] : json::object();
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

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

class EndToEndTest : public ::testing::Test {
protected:
    filestest::TempFolder folder;
    fs::path dataHome = folder.path() / "data";
    fs::path configHome = folder.path() / "config";
    fs::path runtime = folder.path() / "runtime";
    fs::path documents = folder.path() / "documents";
    standin::StandInBackend backend;
    std::unique_ptr<ScriptedTurns> model;
    std::unique_ptr<Child> xvfb;
    std::string display;

    void SetUp() override {
        for (const fs::path& path : {dataHome, configHome, runtime, documents}) fs::create_directories(path);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        const char* xvfbProgram = "/usr/bin/Xvfb";
        if (!fs::exists(xvfbProgram)) GTEST_SKIP() << "no Xvfb";
        // A display of its own: Xvfb names the first free one on the descriptor it is given.
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const std::string displayFd = std::to_string(pipeEnds[1]);
        xvfb = std::make_unique<Child>(std::vector<std::string>{xvfbProgram, "-displayfd", displayFd, "-screen", "0",
                                                                "1600x1000x24", "-nolisten", "tcp"},
                                       std::vector<std::string>{}, folder.path() / "xvfb.log");
        ::close(pipeEnds[1]);
        pollfd entry{pipeEnds[0], POLLIN, 0};
        char number[16] = {};
        if (::poll(&entry, 1, 10000) == 1) (void)::read(pipeEnds[0], number, sizeof number - 1);
        ::close(pipeEnds[0]);
        ASSERT_NE(number[0], '\0') << "Xvfb did not start";
        display = ":" + std::string(number, std::strcspn(number, "\n"));

        // A signed-in session, stored where the application's sign-in looks for it.
        const sessiontest::ScopedEnvironment home("XDG_DATA_HOME", dataHome.string());
        const std::string session = encodeSessionJSON(ClerkSessionData(
            "tok-e2e", "refresh-e2e", Date(Date::now().timeIntervalSinceReferenceDate() + 86400 * 30),
            ClerkUser{.id = "user_e2e"}));
        KeychainStorage(ClerkClient::serviceIdentifier).save("clerk_session_data", Bytes(session.begin(), session.end()));
    }

    void script(std::vector<Step> steps) {
        model = std::make_unique<ScriptedTurns>(std::move(steps));
        model->attach(backend);
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> variables{
            "DISPLAY=" + display,
            "QT_QPA_PLATFORM=xcb",
            "HOME=" + folder.path().string(),
            "XDG_DATA_HOME=" + dataHome.string(),
            "XDG_CONFIG_HOME=" + configHome.string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "ZINTREL_API_URL=" + backend.baseURL(),
            "VK_DRIVER_FILES=" ZINTREL_LAVAPIPE_ICD,
            "LC_ALL=C.UTF-8",
            // No desktop session bus: nothing of the user's desktop is asked.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
        };
        // Under the sanitizers the program stops at its first fault. Leaks are not looked for here:
        // the X11 drivers keep a little memory until the end in libraries already unloaded (so no
        // suppression can name them); the offscreen tests check the application's own leaks.
        if (const char* value = std::getenv("ASAN_OPTIONS")) {
            variables.push_back(std::string("ASAN_OPTIONS=") + value + ":detect_leaks=0");
        }
        for (const char* name : {"PATH", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
        }
        return variables;
    }

    std::unique_ptr<Child> startApplication(const fs::path& socketPath, const std::string& logName) {
        return std::make_unique<Child>(
            std::vector<std::string>{ZINTREL_APP_PROGRAM, "--automation-socket=" + socketPath.string()}, environment(),
            folder.path() / logName);
    }

    std::string logTail(const std::string& name) const {
        const std::string text = readText(folder.path() / name);
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    // Sends a chat message in the window; the caller waits for what the turn changes.
    static void chat(AutomationClient& app, int window, const std::string& message) {
        app.result({{"command", "waitFor"}, {"window", window}, {"name", "chat.input"}, {"timeoutMs", 20000}});
        app.result({{"command", "setText"}, {"window", window}, {"name", "chat.input"}, {"text", message}});
        app.result({{"command", "key"}, {"window", window}, {"name", "chat.input"}, {"sequence", "Return"}});
    }
    // Waits until the window's document has a change not yet saved (the assistant applied its part).
    static void waitForChange(AutomationClient& app, int window) {
        app.result({{"command", "waitFor"}, {"window", window}, {"state", "hasUnsavedChanges"}, {"value", true},
                    {"timeoutMs", 30000}});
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
        const std::unique_ptr<Child> first = startApplication(socketPath, "first.log");
        AutomationClient app;
        ASSERT_TRUE(app.connect(socketPath, 60s)) << logTail("first.log");
        // 1. The first window, then Ctrl+N for a second one with a new part.
        app.result({{"command", "waitFor"}, {"state", "title"}, {"value", "Part 1 * - Zintrel CAD"}, {"timeoutMs", 20000}});
        app.result({{"command", "key"}, {"window", 0}, {"sequence", "Ctrl+N"}});
        ASSERT_EQ(app.result({{"command", "windows"}})["windows"].size(), 2U) << logTail("first.log");
        app.result({{"command", "waitFor"}, {"window", 1}, {"state", "title"}, {"value", "Part 1 * - Zintrel CAD"}});

        // 2. The chat makes the cube: the card says so, the part has two features and evaluates.
        chat(app, 1, "make a 20 mm cube");
        app.result({{"command", "waitFor"}, {"window", 1}, {"state", "featureCount"}, {"value", "2"}, {"timeoutMs", 30000}});
        const json state = app.result({{"command", "state"}, {"window", 1}});
        EXPECT_TRUE(state["evaluationStatus"].get<std::string>().starts_with("ok")) << state.dump();
        EXPECT_EQ(app.result({{"command", "find"}, {"window", 1}, {"showing", "Applied to document"}})["exists"], true);
        EXPECT_EQ(model->refusedCount(), 0);

        // 3. The viewer shows it: a good part of its pixels differ from its background.
        const fs::path picture = fs::path(std::getenv("ZINTREL_KEEP_PICTURES") ? "." : folder.path()) / "e2e-cube.png";
        app.result({{"command", "waitFor"}, {"window", 1}, {"state", "isSceneProcessing"}, {"value", false}});
        // The new part began empty, the camera far out: Reset Camera (Ctrl+R) frames the cube.
        app.result({{"command", "key"}, {"window", 1}, {"sequence", "Ctrl+R"}});
        std::this_thread::sleep_for(500ms);  // the frames after the camera moved
        app.result({{"command", "screenshot"}, {"window", 1}, {"name", "content.cadViewer"}, {"path", picture.string()}});
        const QImage image(QString::fromStdString(picture.string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(shareUnlikeBackground(image), 0.05);

        // 4. Ctrl+S into a scripted file, a second change, Ctrl+Q at once.
        app.result({{"command", "answerDialog"}, {"path", saved.string()}});
        app.result({{"command", "key"}, {"window", 1}, {"sequence", "Ctrl+S"}});
        app.result({{"command", "waitFor"}, {"window", 1}, {"state", "fileURL"}, {"value", saved.string()}});
        chat(app, 1, "make it 30 mm");
        waitForChange(app, 1);
        app.call({{"command", "key"}, {"window", 1}, {"sequence", "Ctrl+Q"}}, 10s);
        const std::optional<int> exit = first->waitForExit(30s);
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
    const std::unique_ptr<Child> second = startApplication(socketPath, "second.log");
    AutomationClient app;
    ASSERT_TRUE(app.connect(socketPath, 60s)) << logTail("second.log");
    app.result({{"command", "waitFor"}, {"state", "fileURL"}, {"value", saved.string()}, {"timeoutMs", 20000}});
    EXPECT_EQ(app.result({{"command", "windows"}})["windows"].size(), 1U);
    // The list was taken (and removed) at the start; the window that opened its file wrote it anew.
    const std::string secondLog = readText(folder.path() / "second.log");
    EXPECT_NE(secondLog.find("[StateRestore] loadPersistedFileURLs: found 1 path(s): [\"" + saved.string() + "\"]"),
              std::string::npos);
    chat(app, 0, "make it 40 mm");
    waitForChange(app, 0);
    ASSERT_EQ(::kill(second->pid(), SIGTERM), 0);
    const std::optional<int> exit = second->waitForExit(30s);
    ASSERT_TRUE(exit) << logTail("second.log");
    EXPECT_EQ(*exit, 0) << logTail("second.log");
    EXPECT_EQ(savedHeight(saved), 40.0);
    EXPECT_NE(readText(folder.path() / "second.log").find("[ZintrelApp] SIGTERM received, quitting"), std::string::npos);
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(readText(restoreList)),
              std::vector<std::string>{saved.string()});
}

}  // namespace
}  // namespace zintrel
