/*
 * Runs real document windows inside a test and scripts the file dialogs they open. A test puts its
 * dialogs and pending documents in place, `start` hands them to a new window manager, and
 * `openWindow` shows windows from it, starting a default manager if there is none. Loads finish on
 * the Qt event loop, so the waiting helpers pump it. The windows share `process`, whose file
 * registry is emptied only after they are closed.
 */
#include "ShellTestSupport.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QVBoxLayout>

namespace zintrel::shelltest {

WindowViews lightViews() { return WindowViews::standIns(); }

// Call this before the step that opens the dialog: a modal dialog blocks its caller, and only
// timer ticks in the dialog's own event loop can reach it.
void whenFileDialogOpens(std::function<void(QFileDialog&)> act) {
    auto* poll = new QTimer;
    auto polls = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, polls, act = std::move(act)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // At one tick each 10 ms, the 1000th empty tick, after about 10 seconds, falls through to
        // the failure below.
        if (dialog == nullptr && ++*polls < 1000) return;
        // Stopped before `act` runs, since `act` may spin the event loop and another tick would
        // call it again.
        poll->stop();
        poll->deleteLater();
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog opened";
            return;
        }
        // A dialog that `act` did not end (or that asks something of its own) ends after a while,
        // so that a failing test ends too.
        QTimer::singleShot(std::chrono::seconds(20), dialog, [dialog] {
            ADD_FAILURE() << "the file dialog stayed open";
            // Modal windows stacked on the dialog go first, as the dialog's own loop cannot return
            // while theirs still runs.
            while (QWidget* modal = QApplication::activeModalWidget()) {
                if (modal == dialog) break;
                modal->close();
            }
            dialog->reject();
        });
        // Comes last because `act` may end the dialog, after which `dialog` must not be used.
        act(*dialog);
    });
    poll->start(10);
}

ShellFixture::ShellFixture() = default;

ShellFixture::~ShellFixture() {
    closeAll();
    process->fileRegistry().removeAll();
    settle();
}

void ShellFixture::startNewRun() {
    process->fileRegistry().removeAll();
    // Windows started earlier were given the old `process`, so call `start` again for windows on
    // the new one.
    process = std::make_shared<EditorProcess>(FileRegistry::Configuration{main});
}

QtWindowManager& ShellFixture::start(std::vector<std::string> arguments, WindowViews views,
                                     std::shared_ptr<SceneFactory> sceneFactory) {
    ShellServices services;
    services.arguments = {"zintrel"};
    services.arguments.insert(services.arguments.end(), arguments.begin(), arguments.end());
    services.fileDialogs = fileDialogs ? fileDialogs : dialogs;
    services.autoAccept = std::make_shared<AutoAcceptSetting>(settings);
    services.sceneFactory = sceneFactory ? std::move(sceneFactory) : scenes;
    services.process = process;
    windows = QtWindowManager::create(std::move(services), std::move(views));
    return *windows;
}

ApplicationSetup ShellFixture::applicationSetup(std::vector<std::string> arguments, WindowViews views,
                                                bool handleSignals) {
    ApplicationSetup setup;
    setup.arguments = {"zintrel"};
    setup.arguments.insert(setup.arguments.end(), arguments.begin(), arguments.end());
    setup.services.arguments = setup.arguments;
    setup.services.fileDialogs = fileDialogs ? fileDialogs : dialogs;
    setup.services.autoAccept = std::make_shared<AutoAcceptSetting>(settings);
    setup.services.sceneFactory = scenes;
    setup.services.process = process;
    setup.views = std::move(views);
    setup.settings = settings;
    setup.handleTerminationSignals = handleSignals;
    return setup;
}

RootWindow& ShellFixture::openWindow() {
    if (!windows) start();
    windows->openDocumentWindow();
    return *windows->windows().back();
}

void ShellFixture::closeAll() {
    for (RootWindow* window : openWindows()) window->close();
    // Saves and loads still running come back before the registry goes.
    test::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

bool ShellFixture::waitForLoad(RootWindow& window) {
    // Ends on success and on failure alike, so a caller has to check which one came.
    return wait([&] { return window.hub()->currentFileURL() || window.state().errorMessage.get(); });
}

void ShellFixture::settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

fs::path ShellFixture::savedPart(const std::string& name, const std::string& partName) {
    return sessiontest::writePart(folder.path() / name, partName);
}

std::vector<std::string> ShellFixture::consoleLines(std::string_view prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : log.consoleLines()) {
        if (line.starts_with(prefix)) lines.push_back(line);
    }
    return lines;
}

}  // namespace zintrel::shelltest
