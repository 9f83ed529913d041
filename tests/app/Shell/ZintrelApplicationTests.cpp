// The application object as a user meets it, on Qt's offscreen platform: a menu bar in every
// document window that follows that window's values, real key presses for New, New Assembly and
// Quit, the one shortcut rule between the viewer, a text field and the menus, About and the test
// windows made once, the command line's documents handed to the first window, and the quit
// sequence run by closing the last window and by SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <QAction>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/AuxiliaryWindows.hpp"
#include "ShellTestSupport.hpp"
#include "app/Shell/Logic/AppStartup.hpp"
#include "app/Shell/DocumentMenuBar.hpp"
#include "app/Shell/QtFileDialogs.hpp"
#include "app/Shell/QtSettings.hpp"
#include "app/Shell/TaskPanelHost.hpp"
#include "app/Shell/ZintrelApplication.hpp"
#include "Support/HubTestSupport.hpp"
#include "app/TestWindows/AboutView.hpp"
#include "app/Workspace/CADContentView.hpp"
#include "app/Workspace/WorkspaceViews.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

namespace zintrel::zintrelapplicationtests {
namespace {

using namespace shelltest;

std::string partNameIn(const fs::path& file) {
    return std::get<DOdi::PartV1_0>(FileIOActor().load(file).document.content).name;
}

std::vector<std::string> restoreListPaths() {
    std::ifstream stream(WindowDocuments::stateRestoreFileURL());
    if (!stream) return {};
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    return JSONDecoder().decode<std::vector<std::string>>(text);
}

// The visible top-level windows with the title.
int windowsTitled(const QString& title) {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) count += window->isVisible() && window->windowTitle() == title;
    return count;
}

// A content that hosts task panels and notes, each time it is asked to end them, whether its
// window still held its document and what the document's file said then.
class RecordingPanelHost final : public QWidget, public TaskPanelHost {
public:
    RecordingPanelHost(std::shared_ptr<EditorHub> hub, std::vector<std::string>& record, QWidget* parent)
        : QWidget(parent), hub_(std::move(hub)), record_(record) {}
    void endTaskPanels() override {
        const std::optional<std::filesystem::path> file = hub_->currentFileURL();
        record_.push_back(std::string(hub_->documentSessions().primarySession() ? "open" : "let go") +
                          ", file: " + (file ? partNameIn(*file) : "none"));
    }

private:
    std::shared_ptr<EditorHub> hub_;
    std::vector<std::string>& record_;
};

// The application's own Qt file dialogs, shown for real; every answer they gave is noted.
class NotedQtFileDialogs final : public FileDialogs {
public:
    std::vector<std::optional<fs::path>> answers;

protected:
    std::optional<fs::path> runOpenDialog(const FileDialogRequest& request) override {
        return answers.emplace_back(dialogs_.chooseFileToOpen(request));
    }
    std::optional<fs::path> runSaveDialog(const FileDialogRequest& request) override {
        return answers.emplace_back(dialogs_.chooseFileToSave(request));
    }

private:
    QtFileDialogs dialogs_;
};

class ZintrelApplicationTest : public ShellFixture {
protected:
    std::shared_ptr<ZintrelApplication> app;
    int signInConfigured = 0;

    ZintrelApplication& launch(std::vector<std::string> arguments = {}, WindowViews views = lightViews(),
                               bool handleSignals = false) {
        ApplicationSetup setup = applicationSetup(std::move(arguments), std::move(views), handleSignals);
        setup.configureSignIn = [this] { ++signInConfigured; };
        setup.auxiliaryWindows = auxiliaryWindowMakers();
        app = ZintrelApplication::create(std::move(setup));
        // The fixture's helpers see the application's windows.
        windows = app->windowManager();
        return *app;
    }
    RootWindow& firstWindow() { return *openWindows().front(); }
    static DocumentMenuBar& barOf(const RootWindow& window) { return *ZintrelApplication::menuBarOf(window); }
    static void activate(QWidget& window) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // A window holding the saved part, renamed and not yet saved.
    RootWindow& changedDocumentWindow(const std::string& newName) {
        RootWindow& window = firstWindow();
        EXPECT_TRUE(waitForLoad(window));
        window.hub()->documentSessions().modifyCurrentPart(
            [&](DOdi::PartV1_0& part) { part.name = newName; });
        window.hub()->markModified();
        return window;
    }
};

TEST_F(ZintrelApplicationTest, EveryWindowHasItsOwnMenuBarFollowingItsValues) {
    launch().start();
    EXPECT_EQ(signInConfigured, 1);
    RootWindow& first = firstWindow();
    DocumentMenuBar& bar = barOf(first);
    QStringList titles;
    for (QAction* menu : bar.actions()) titles.push_back(menu->text());
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Assembly", "Help"}));

    QAction* undo = bar.action("menu.edit.undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(bar.action("menu.file.save")->isEnabled());
    EXPECT_FALSE(bar.action("menu.edit.copy")->isEnabled());  // these views publish no editing values
    EXPECT_TRUE(bar.action("menu.view.toggleChat")->isChecked());
    EXPECT_FALSE(bar.action("menu.view.toggleWireframe")->isChecked());
    EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(bar.action("menu.file.newAssembly")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_EQ(bar.action("menu.view.toggleChat")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Period));
    EXPECT_EQ(bar.action("menu.view.focusOnSelection")->shortcut(), QKeySequence(Qt::Key_F));
    EXPECT_EQ(bar.action("menu.edit.delete")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}));
    EXPECT_EQ(bar.action("menu.edit.exitTool")->shortcut(), QKeySequence(Qt::Key_Escape));

    // An edit makes Undo available without anyone opening the menu.
    first.hub()->pushUndoCheckpoint();
    ASSERT_TRUE(wait([&] { return undo->isEnabled(); }));
    // The chat toggle writes the window's state; the check mark follows.
    EXPECT_TRUE(bar.trigger("menu.view.toggleChat"));
    EXPECT_FALSE(first.state().showChatSidebar.get());
    EXPECT_FALSE(bar.action("menu.view.toggleChat")->isChecked());

    // A second window: its own bar over its own values.
    EXPECT_TRUE(bar.trigger("menu.file.newPart"));
    ASSERT_EQ(openWindows().size(), 2U);
    RootWindow& second = *openWindows()[1];
    EXPECT_NE(&barOf(second), &bar);
    EXPECT_FALSE(barOf(second).action("menu.edit.undo")->isEnabled());
    EXPECT_TRUE(barOf(second).action("menu.view.toggleChat")->isChecked());
}

TEST_F(ZintrelApplicationTest, CtrlNAndCtrlShiftNOpenWindowsAndCtrlQQuitsThroughTheSequence) {
    launch().start();
    RootWindow& first = firstWindow();
    activate(first);
    QTest::keyClick(&first, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(openWindows().size(), 2U);
    EXPECT_EQ(openWindows()[1]->hub()->currentPart()->name, "Part 1");
    activate(first);
    QTest::keyClick(&first, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(openWindows().size(), 3U);
    EXPECT_TRUE(openWindows()[2]->hub()->isAssemblyDocument());

    activate(first);
    log.clear();
    QTest::keyClick(&first, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(app->isQuitting());
    EXPECT_TRUE(process->isTerminating());
    EXPECT_EQ(consoleLines("[StateRestore] persistOpenFileURLs: ").front(),
              "[StateRestore] persistOpenFileURLs: 3 active view model(s)");
    for (RootWindow* window : openWindows()) EXPECT_TRUE(window->controller().hasClosed());
}

TEST_F(ZintrelApplicationTest, TheViewerAndATextFieldKeepTheirKeysAndTheMenusGetTheRest) {
    WindowViews views = workspaceViews();
    QPointer<QTextEdit> input;
    views.makeChatSidebar = [&input](ChatSidebarArguments, QWidget* parent) {
        auto* sidebar = new QWidget(parent);
        auto* layout = new QVBoxLayout(sidebar);
        input = new QTextEdit(sidebar);
        input->setObjectName("chat.input");
        layout->addWidget(input);
        return sidebar;
    };
    launch({}, views).start();
    RootWindow& window = firstWindow();
    CADContentView& content = *static_cast<CADContentView*>(window.content());
    CADViewerWidget& viewer = *content.viewer();
    // The editing values recorded: the content's own would act on scenes this test does not look at.
    std::vector<std::string> ran;
    const std::shared_ptr<FocusedValues> values = window.controller().focusedValues();
    values->focusOnSelectionAction = [&] { ran.emplace_back("focusOnSelection"); };
    values->deleteSelectionAction = [&] { ran.emplace_back("delete"); };
    values->canDeleteSelection = [] { return true; };
    values->exitToolAction = [&] { ran.emplace_back("exitTool"); };
    activate(window);
    viewer.setFocus();
    ASSERT_TRUE(viewer.hasFocus());
    const bool autoAcceptBefore = window.state().autoAcceptMode->value();

    // The viewer focused, nothing of its own to do with these keys: the four menu items.
    QTest::keyClick(&viewer, Qt::Key_F);
    QTest::keyClick(&viewer, Qt::Key_W);
    QTest::keyClick(&viewer, Qt::Key_Delete);
    QTest::keyClick(&viewer, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&viewer, Qt::Key_Escape);
    EXPECT_EQ(ran, (std::vector<std::string>{"focusOnSelection", "delete", "exitTool"}));
    EXPECT_TRUE(window.state().showWireframe.get());
    EXPECT_NE(window.state().autoAcceptMode->value(), autoAcceptBefore);

    // An open extrude panel: Escape is the viewer's and closes it; "Exit Tool" is not run.
    ran.clear();
    window.state().isShowingExtrudeWizard.set(true);
    settle();
    viewer.setFocus();
    QTest::keyClick(&viewer, Qt::Key_Escape);
    EXPECT_FALSE(window.state().isShowingExtrudeWizard.get());
    EXPECT_TRUE(ran.empty());

    // A sketch in view: Delete and Backspace go to its scene, not to the menu.
    ASSERT_TRUE(wait([&] { return window.hub()->sceneSwitching().sketchScene() != nullptr; }));
    DOdi::Sketch sketch = hubtest::square("Square");
    window.hub()->documentSessions().modifyCurrentPart(
        [&](DOdi::PartV1_0& part) { part.features.push_back(sketch); });
    window.hub()->documentSessions().setSelectedFeatureID(sketch.id());
    settle();
    viewer.setFocus();
    QTest::keyClick(&viewer, Qt::Key_Delete);
    QTest::keyClick(&viewer, Qt::Key_Backspace);
    EXPECT_TRUE(ran.empty());

    // The chat input focused: typing, select all and deleting are the field's.
    ASSERT_FALSE(input.isNull());
    window.state().showWireframe.set(false);
    const bool autoAcceptNow = window.state().autoAcceptMode->value();
    input->setFocus();
    QTest::keyClicks(input, "fw");
    EXPECT_EQ(input->toPlainText(), "fw");
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(input->textCursor().selectedText(), "fw");
    QTest::keyClick(input, Qt::Key_Delete);
    EXPECT_EQ(input->toPlainText(), "");
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(window.state().showWireframe.get());
    EXPECT_EQ(window.state().autoAcceptMode->value(), autoAcceptNow);
    // A shortcut with Ctrl the field has no use for still reaches the menu.
    QTest::keyClick(input, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(openWindows().size(), 2U);
}

TEST_F(ZintrelApplicationTest, AboutChosenTwiceIsOneWindowAndItsButtonsOpenEachTestWindowOnce) {
    launch().start();
    EXPECT_TRUE(barOf(firstWindow()).trigger("menu.help.about"));
    app->showAboutPanel();
    EXPECT_EQ(windowsTitled("About Zintrel"), 1);
    AboutView* view = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowTitle() == "About Zintrel") view = top->findChild<AboutView*>();
    }
    ASSERT_NE(view, nullptr);
    view->makerButton()->click();
    view->makerButton()->click();
    view->surfaceButton()->click();
    EXPECT_EQ(windowsTitled("NURBS Maker Test"), 1);
    EXPECT_EQ(windowsTitled("NURBS Surface Test"), 1);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowTitle().startsWith("NURBS")) {
            EXPECT_EQ(top->size(), QSize(800, 600)) << top->windowTitle().toStdString();
            top->close();
        }
    }
    // Closed, then asked for again: the same window comes back.
    view->makerButton()->click();
    EXPECT_EQ(windowsTitled("NURBS Maker Test"), 1);
    EXPECT_NE(app->delegate().nurbsMakerWindow(), nullptr);
}

TEST_F(ZintrelApplicationTest, CommandLineDocumentsGoToTheFirstWindowAndBadOnesAreNamedOrShownAsFailures) {
    const fs::path first = savedPart("first.zpart", "First");
    const fs::path second = savedPart("second.zpart", "Second");
    launch({first.string(), (folder.path() / "missing.zpart").string(), "notes.txt", "--bogus", second.string()})
        .start();
    ASSERT_TRUE(wait([&] {
        const auto all = openWindows();
        return all.size() == 3 && std::all_of(all.begin(), all.end(), [](RootWindow* w) {
                   return w->hub()->currentFileURL() || w->state().errorMessage.get();
               });
    }));
    const auto all = openWindows();
    EXPECT_EQ(all[0]->hub()->currentPart()->name, "First");
    ASSERT_TRUE(all[1]->state().errorMessage.get());
    EXPECT_TRUE(all[1]->state().errorMessage.get()->starts_with("Failed to open: "));
    EXPECT_EQ(all[2]->hub()->currentPart()->name, "Second");
    EXPECT_EQ(consoleLines("[ZintrelApp] Ignoring"),
              std::vector<std::string>{"[ZintrelApp] Ignoring unknown switch: --bogus"});
    EXPECT_EQ(consoleLines("[ZintrelApp] Not a Zintrel"),
              std::vector<std::string>{"[ZintrelApp] Not a Zintrel document, not opened: notes.txt"});
}

TEST_F(ZintrelApplicationTest, ClosingTheLastWindowQuitsRememberingAndSavingItsDocument) {
    const fs::path file = savedPart("kept.zpart", "Kept");
    launch({file.string()}).start();
    RootWindow& window = changedDocumentWindow("Kept Changed");
    // Closing one of two windows is no quit.
    EXPECT_TRUE(barOf(window).trigger("menu.file.newPart"));
    openWindows()[1]->close();
    settle();
    EXPECT_FALSE(app->isQuitting());

    window.close();
    EXPECT_TRUE(app->isQuitting());
    EXPECT_EQ(partNameIn(file), "Kept Changed");
    EXPECT_EQ(restoreListPaths(), std::vector<std::string>{file.string()});
    settle();
    EXPECT_EQ(restoreListPaths(), std::vector<std::string>{file.string()});
}

// A window's task panels end while it still holds its document: before it lets go of it on
// closing, and before the quit saves it.
TEST_F(ZintrelApplicationTest, TaskPanelsEndBeforeAWindowLetsGoOfItsDocumentAndBeforeTheQuitSaves) {
    const fs::path file = savedPart("paneled.zpart", "Paneled");
    std::vector<std::string> ended;
    WindowViews views = lightViews();
    views.makeContent = [&ended](CADContentViewArguments arguments, QWidget* parent) {
        return new RecordingPanelHost(arguments.hub, ended, parent);
    };
    launch({file.string()}, views).start();
    RootWindow& window = changedDocumentWindow("Paneled Changed");
    EXPECT_TRUE(barOf(window).trigger("menu.file.newPart"));
    openWindows()[1]->close();
    EXPECT_EQ(ended, std::vector<std::string>{"open, file: none"});

    ended.clear();
    EXPECT_TRUE(barOf(window).trigger("menu.file.quit"));
    // Before the save, and again as the window closes after it; the window closed before is not asked.
    EXPECT_EQ(ended, (std::vector<std::string>{"open, file: Paneled", "open, file: Paneled Changed"}));
    EXPECT_EQ(partNameIn(file), "Paneled Changed");
}

TEST_F(ZintrelApplicationTest, SIGTERMSavesAsQuitDoes) {
    const fs::path file = savedPart("signalled.zpart", "Signalled");
    launch({file.string()}, lightViews(), true).start();
    changedDocumentWindow("Signalled Changed");
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(wait([&] { return app->isQuitting(); }));
    EXPECT_EQ(partNameIn(file), "Signalled Changed");
    EXPECT_EQ(restoreListPaths(), std::vector<std::string>{file.string()});
    EXPECT_EQ(consoleLines("[ZintrelApp] SIGTERM").size(), 1U);
    for (RootWindow* window : openWindows()) EXPECT_TRUE(window->controller().hasClosed());
}

// The window's save dialog is open when its window closes, the application quits or SIGTERM comes:
// the dialog goes with its window and answers no file, and the document is saved and remembered as
// the quit sequence saves it without a dialog; nothing runs against the window that went.
TEST_F(ZintrelApplicationTest, AnOpenSaveDialogEndsAsCancelledWhenItsWindowClosesOrTheApplicationQuits) {
    const struct {
        const char* name;
        std::function<void(ZintrelApplication&, RootWindow&)> end;
    } cases[] = {
        {"the window closing", [](ZintrelApplication&, RootWindow& window) { window.close(); }},
        {"Quit", [](ZintrelApplication& application, RootWindow&) { application.quit(); }},
        {"SIGTERM", [](ZintrelApplication&, RootWindow&) { ASSERT_EQ(std::raise(SIGTERM), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = savedPart(std::string(c.name) + ".zpart", "Kept");
        const auto noted = std::make_shared<NotedQtFileDialogs>();
        fileDialogs = noted;
        launch({file.string()}, lightViews(), true).start();
        const QPointer<RootWindow> window = &changedDocumentWindow("Kept Changed");
        activate(*window);
        QPointer<QFileDialog> shown;
        QString title;
        whenFileDialogOpens([&](QFileDialog& dialog) {
            shown = &dialog;
            title = dialog.windowTitle();
            EXPECT_EQ(dialog.parentWidget(), window.data());
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            c.end(*app, *window);
        });
        EXPECT_TRUE(barOf(*window).trigger("menu.file.saveAs"));
        ASSERT_TRUE(wait([&] { return window.isNull(); }));
        EXPECT_EQ(title, "Save");
        EXPECT_TRUE(shown.isNull());
        EXPECT_EQ(noted->answers, std::vector<std::optional<fs::path>>{std::nullopt});
        EXPECT_TRUE(app->isQuitting());
        EXPECT_EQ(partNameIn(file), "Kept Changed");
        EXPECT_EQ(restoreListPaths(), std::vector<std::string>{file.string()});
        EXPECT_TRUE(fs::exists(file));
        // Nothing else was written beside the document.
        int documents = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            documents += entry.path().extension() == ".zpart" && entry.path().stem() == c.name;
        }
        EXPECT_EQ(documents, 1);
        // The next case starts afresh: no application, nothing to restore.
        app.reset();
        windows.reset();
        fs::remove(WindowDocuments::stateRestoreFileURL());
        startNewRun();
    }
}

TEST_F(ZintrelApplicationTest, AGarbageSettingsFileReadsAsNothingStored) {
    const fs::path garbage = folder.path() / "Zintrel.conf";
    {
        std::ofstream stream(garbage, std::ios::binary);
        stream << "\x01\xff[[[restoredFilePaths\n=\x00\x02 junk = = =\n[General\nautoAcceptMode=maybe\n";
    }
    const auto stored = std::make_shared<QtSettings>(QString::fromStdString(garbage.string()));
    EXPECT_TRUE(stored->stringListValue("restoredFilePaths").empty());
    EXPECT_EQ(stored->boolValue("autoAcceptMode"), std::nullopt);
    AppStartup::run({{"zintrel"}, stored.get(), {}, process.get()});
    EXPECT_EQ(consoleLines(">>>>>>>>>> STATE RESTORE: found").front(),
              ">>>>>>>>>> STATE RESTORE: found = [] <<<<<<<<<<");
}

}  // namespace
}  // namespace zintrel::zintrelapplicationtests
