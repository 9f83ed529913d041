// What the tests that run the real `zintrel` from outside share: a virtual X server of its own (the
// test skips where the machine has none), fresh XDG folders and a documents folder in a temporary
// folder, the application's environment (lavapipe, a fixed locale, no desktop session), the
// application started with its automation socket, and an automation client whose requests must
// succeed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Support/ApplicationProcess.hpp"
#include "Support/BuildPaths.hpp"
#include "Support/SessionTestSupport.hpp"

namespace zintrel::apptest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string readText(const fs::path& file) {
    std::ifstream stream(file);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The automation client with the results of requests that must succeed.
class AutomationClient : public process::AutomationClient {
public:
    nlohmann::json result(const nlohmann::json& request, std::chrono::milliseconds timeout = 60s) {
        const nlohmann::json reply = call(request, timeout);
        EXPECT_TRUE(reply.is_object() && reply.value("ok", false)) << request.dump() << " -> " << reply.dump();
        return reply.is_object() && reply.contains("result") ? reply["result"] : nlohmann::json::object();
    }

    // Waits until the 3D view that `find` names ("name", and "window" when given) shows every change
    // the application made before this call: its scenes take their changes in at the view's next
    // ticks, then nothing is left to draw and the newest recorded frame is painted (the view draws
    // only changes, and painted frames trail recorded ones). False after `timeout`.
    bool viewFrameAfterNow(nlohmann::json find, std::chrono::milliseconds timeout = 60s) {
        find["command"] = "find";
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::this_thread::sleep_for(100ms);  // a few ticks of the view's clock
        while (true) {
            const nlohmann::json view = result(find);
            if (!view.value("changesToDraw", true) &&
                view.value("lastPaintedSerial", std::int64_t{0}) >= view.value("recordedFrames", std::int64_t{1}))
                return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
};

class ApplicationFixture : public ::testing::Test {
protected:
    filestest::TempFolder folder;
    fs::path dataHome = folder.path() / "data";
    fs::path configHome = folder.path() / "config";
    fs::path runtime = folder.path() / "runtime";
    fs::path documents = folder.path() / "documents";
    std::unique_ptr<process::VirtualDisplay> xvfb;

    void SetUp() override {
        for (const fs::path& path : {dataHome, configHome, runtime, documents}) fs::create_directories(path);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        xvfb = process::VirtualDisplay::start(folder.path() / "xvfb.log");
        if (!xvfb) GTEST_SKIP() << "no virtual X server (Xvfb)";
    }

    // The application's environment, with the extra variables.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> variables{
            "DISPLAY=" + xvfb->name(),
            "QT_QPA_PLATFORM=xcb",
            "HOME=" + folder.path().string(),
            "XDG_DATA_HOME=" + dataHome.string(),
            "XDG_CONFIG_HOME=" + configHome.string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "VK_DRIVER_FILES=" ZINTREL_LAVAPIPE_ICD,
            "LC_ALL=C.UTF-8",
            // No desktop session bus: nothing of the user's desktop is asked.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
        };
        variables.insert(variables.end(), extra.begin(), extra.end());
        // Under the sanitizers the program stops at its first fault. Leaks are not looked for here:
        // the X11 drivers keep a little memory until the end in libraries already unloaded (so no
        // suppression can name them); the offscreen tests check the application's own leaks.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        variables.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") +
                            "detect_leaks=0");
        for (const char* name : {"PATH", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
        }
        return variables;
    }

    // The application listening at the socket, its output in the log file of that name; the
    // arguments after the socket's (switches, documents to open).
    std::unique_ptr<process::ChildProcess> startApplication(const fs::path& socketPath, const std::string& logName,
                                                            const std::vector<std::string>& arguments = {},
                                                            const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> command{buildpaths::application, "--automation-socket=" + socketPath.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<process::ChildProcess>(command, environment(extraEnvironment), folder.path() / logName);
    }

    std::string logTail(const std::string& name) const {
        const std::string text = readText(folder.path() / name);
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    // Where a picture of that name goes: the working folder when ZINTREL_KEEP_PICTURES is set (to
    // look at afterwards), else the temporary folder.
    fs::path picturePath(const std::string& name) const {
        return fs::path(std::getenv("ZINTREL_KEEP_PICTURES") ? "." : folder.path()) / name;
    }
};

}  // namespace zintrel::apptest
