// Work in a part that was never saved, as a user meets it: the real `zintrel` under a virtual X
// server of its own, with fresh XDG folders, driven over its automation socket. A new part gets a
// sketch, its auto-save lands in the auto-save folder, and the program is killed (kill -9, as a
// crash or a power cut ends it). The next start opens the part again in an unsaved window with the
// sketch in it; Save writes it to a file, and the auto-save folder is empty afterwards. Skipped
// where no Xvfb exists.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "ApplicationFixture.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;
using apptest::AutomationClient;
using apptest::readText;
using namespace std::chrono_literals;

class UnsavedWorkTest : public apptest::ApplicationFixture {
protected:
    fs::path socketPath = folder.path() / "automation.sock";
    fs::path autoSaves = dataHome / "Zintrel" / "AutoSave";

    // The names in the auto-save folder, hidden ones (locks) included.
    std::vector<std::string> autoSaveNames() const {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(autoSaves, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        return names;
    }
    // Waits (a minute at most) until the folder's names satisfy `done`.
    bool autoSavesBecome(const std::function<bool(const std::vector<std::string>&)>& done) const {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done(autoSaveNames())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
};

TEST_F(UnsavedWorkTest, AnUntitledPartKilledAfterItsAutoSaveComesBackAtTheNextStartAndItsSaveEmptiesTheFolder) {
    const fs::path saved = documents / "bracket.zpart";
    {
        const std::unique_ptr<process::ChildProcess> first = startApplication(socketPath, "first.log");
        AutomationClient app;
        ASSERT_TRUE(app.connect(socketPath, 60s)) << logTail("first.log");
        app.result({{"command", "waitFor"}, {"state", "title"}, {"value", "Part 1 * - Zintrel CAD"}, {"timeoutMs", 60000}});
        // The edit: a new sketch on XY.
        app.result({{"command", "click"}, {"name", "toolbar.newSketch"}});
        app.result({{"command", "waitFor"}, {"name", "wizard.sketch.planeXY"}, {"timeoutMs", 30000}});
        app.result({{"command", "click"}, {"name", "wizard.sketch.planeXY"}});
        app.result({{"command", "click"}, {"name", "wizard.sketch.create"}});
        app.result({{"command", "waitFor"}, {"state", "featureCount"}, {"value", "1"}, {"timeoutMs", 60000}});
        ASSERT_TRUE(autoSavesBecome([](const std::vector<std::string>& names) {
            return std::any_of(names.begin(), names.end(), [](const std::string& name) {
                return name.starts_with("Part 1-") && name.ends_with(".zpart");
            });
        })) << logTail("first.log");
        ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
        ASSERT_TRUE(first->waitForExit(60s));
    }

    // The next start: one window, the part with its sketch, not saved anywhere.
    const std::unique_ptr<process::ChildProcess> second = startApplication(socketPath, "second.log");
    AutomationClient app;
    ASSERT_TRUE(app.connect(socketPath, 60s)) << logTail("second.log");
    app.result({{"command", "waitFor"}, {"state", "featureCount"}, {"value", "1"}, {"timeoutMs", 60000}});
    const nlohmann::json state = app.result({{"command", "state"}});
    EXPECT_EQ(state["title"], "Part 1 * - Zintrel CAD");
    EXPECT_EQ(state["fileURL"], nullptr);
    EXPECT_EQ(state["windowCount"], 1);
    EXPECT_NE(readText(folder.path() / "second.log").find("[AutoSave] Recovering Part 1-"), std::string::npos)
        << logTail("second.log");
    // The recovered part goes on with the file it came from: no second auto-save is made.
    const std::vector<std::string> recovered = autoSaveNames();
    EXPECT_EQ(std::count_if(recovered.begin(), recovered.end(), [](const std::string& name) { return !name.starts_with("."); }),
              1)
        << testing::PrintToString(recovered);

    // Save: the part lands in its file and the auto-save folder is empty.
    app.result({{"command", "answerDialog"}, {"path", saved.string()}});
    app.result({{"command", "key"}, {"window", 0}, {"sequence", "Ctrl+S"}});
    app.result({{"command", "waitFor"}, {"state", "fileURL"}, {"value", saved.string()}, {"timeoutMs", 60000}});
    EXPECT_TRUE(autoSavesBecome([](const std::vector<std::string>& names) { return names.empty(); }))
        << testing::PrintToString(autoSaveNames());
    EXPECT_EQ(std::get<DOdi::PartV1_0>(FileIOActor().load(saved).document.content).features.size(), 1U);

    app.call({{"command", "key"}, {"window", 0}, {"sequence", "Ctrl+Q"}}, 10s);
    const std::optional<int> exit = second->waitForExit(120s);
    ASSERT_TRUE(exit) << logTail("second.log");
    EXPECT_EQ(*exit, 0) << logTail("second.log");
    EXPECT_TRUE(autoSaveNames().empty());
}

}  // namespace
}  // namespace zintrel
