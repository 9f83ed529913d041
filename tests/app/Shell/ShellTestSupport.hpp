// Helpers of the document window's tests: settings in memory, views without the viewer, and a
// fixture that runs real windows on the Qt event loop (their dialogs scripted) with what the windows
// share (the file registry among it) and the user's data folder made fresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.hpp"
#include "Support/RecordingScenes.hpp"
#include "Support/SessionTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "app/Shell/QtMainExecutor.hpp"
#include "app/Shell/QtWindowManager.hpp"
#include "app/Shell/ZintrelApplication.hpp"

class QFileDialog;

namespace zintrel::shelltest {

namespace fs = std::filesystem;
using sessiontest::ScopedEnvironment;

// Dialogs answer from a script (the UI model's ScriptedFileDialogs).
using ScriptedFileDialogs = zintrel::ScriptedFileDialogs;

// Dialogs whose answer comes after something else ran while they were open, as a dialog's own event
// loop runs the window's closing and the application's quit.
class DialogsThatRunEvents final : public FileDialogs {
public:
    std::function<void()> meanwhile;
    std::filesystem::path answer;

protected:
    std::optional<std::filesystem::path> runOpenDialog(const FileDialogRequest&) override { return run(); }
    std::optional<std::filesystem::path> runSaveDialog(const FileDialogRequest&) override { return run(); }

private:
    std::optional<std::filesystem::path> run() {
        if (meanwhile) meanwhile();
        return answer;
    }
};

class MemorySettings final : public Settings {
public:
    std::map<std::string, bool, std::less<>> values;
    std::optional<bool> boolValue(std::string_view key) const override {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<bool>(found->second);
    }
    void setBool(std::string_view key, bool value) override { values[std::string(key)] = value; }
    std::map<std::string, std::vector<std::string>, std::less<>> lists;
    std::vector<std::string> stringListValue(std::string_view key) const override {
        const auto found = lists.find(key);
        return found == lists.end() ? std::vector<std::string>{} : found->second;
    }
};

// The window's stand-in views: no viewer, so no Vulkan start per window.
WindowViews lightViews();

// Runs `act` on the Qt file dialog once one is open, in that dialog's event loop. A dialog that has
// not opened, or is still open, within the test's patience fails the test.
void whenFileDialogOpens(std::function<void(QFileDialog&)> act);

class ShellFixture : public ::testing::Test {
protected:
    filestest::TempFolder folder;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (folder.path() / "data").string()};
    LogCapture log;
    std::shared_ptr<QtMainExecutor> main = std::make_shared<QtMainExecutor>();
    std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
    // The windows' dialogs when set before they are made, else the scripted `dialogs`.
    std::shared_ptr<FileDialogs> fileDialogs;
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::shared_ptr<scenetest::RecordingSceneFactory> scenes = std::make_shared<scenetest::RecordingSceneFactory>();
    std::shared_ptr<QtWindowManager> windows;
    // What the windows started here share, its file registry on the Qt event loop; a new one
    // stands for a new run of the application (`startNewRun`).
    std::shared_ptr<EditorProcess> process =
        std::make_shared<EditorProcess>(FileRegistry::Configuration{main});

    ShellFixture();
    ~ShellFixture() override;

    // A new run of the application: the sessions of the last run's registry stopped, and a new
    // `process` with a registry of its own (a new lock identity).
    void startNewRun();

    // The windows of a run with these arguments (after the program's name) and views, their
    // scenes made by `sceneFactory` (the recording one when none).
    QtWindowManager& start(std::vector<std::string> arguments = {}, WindowViews views = lightViews(),
                           std::shared_ptr<SceneFactory> sceneFactory = nullptr);
    // What an application run with these arguments (after the program's name) and views is made
    // with: the fixture's dialogs (`fileDialogs` when set), settings and scenes; no sign-in, no About or test windows, and
    // SIGTERM and SIGINT run its quit only with `handleSignals`. Set `windows` to its window
    // manager once it is made, so the helpers here see its windows.
    ApplicationSetup applicationSetup(std::vector<std::string> arguments, WindowViews views, bool handleSignals = false);
    // Opens one more window (starting with no arguments first) and returns it, shown.
    RootWindow& openWindow();
    std::vector<RootWindow*> openWindows() const { return windows ? windows->windows() : std::vector<RootWindow*>{}; }
    // Closes every window and lets their work finish.
    void closeAll();

    bool wait(const std::function<bool()>& done) { return test::pumpUntil(done, std::chrono::seconds(30)); }
    // Waits until the window's hub has a document with a file or an error text shows.
    bool waitForLoad(RootWindow& window);
    // Runs the event loop a little: bindings re-sync, queued work runs.
    static void settle();

    // A part document saved at `name` in the test folder.
    fs::path savedPart(const std::string& name, const std::string& partName = "Bracket");
    std::vector<std::string> consoleLines(std::string_view prefix = "") const;
};

}  // namespace zintrel::shelltest
