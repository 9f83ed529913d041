// The application object on Qt: it runs the start-up, opens the first document window and hands
// it the documents named on the command line, gives every document window its menu bar, owns the
// About and test windows (through its AppDelegate), applies the one shortcut rule to every key
// press, and quits through one sequence whether the user chooses Quit (Ctrl+Q), closes the last
// document window, the desktop session ends or a SIGTERM or SIGINT arrives: every window's open
// task panels end as their Cancel would, the restore list and the changed documents are written,
// then every window closes and the event loop ends.
//
// Closing the last document window quits (on macOS the application would stay with its menu bar;
// a Linux application has no menu bar without a window), and it remembers that window's document
// for the next start like any quit.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Shell/Logic/AppDelegate.hpp"
#include "app/Shell/Logic/MenuCommands.hpp"
#include "app/Shell/Logic/Settings.hpp"
#include "app/Shell/QtWindowManager.hpp"

class QObject;
class QSocketNotifier;

namespace zintrel {

class DocumentMenuBar;
class TerminationSignals;

struct ApplicationSetup {
    // The process's arguments after Qt took its own, the program's name first.
    std::vector<std::string> arguments;
    // What every window shares (its window manager is the application's own).
    ShellServices services;
    WindowViews views;
    // Where "restoredFilePaths" is read from.
    std::shared_ptr<Settings> settings;
    // Configures sign-in (not called under "--ui-testing").
    std::function<void()> configureSignIn;
    AuxiliaryWindowMakers auxiliaryWindows;
    // SIGTERM and SIGINT run the quit sequence (one application per process may do so).
    bool handleTerminationSignals = true;
};

class ZintrelApplication final : public ApplicationCommands, public std::enable_shared_from_this<ZintrelApplication> {
public:
    static std::shared_ptr<ZintrelApplication> create(ApplicationSetup setup);
    // Closes and deletes the windows still open, in order, without the quit sequence.
    ~ZintrelApplication() override;
    ZintrelApplication(const ZintrelApplication&) = delete;
    ZintrelApplication& operator=(const ZintrelApplication&) = delete;

    // The start-up lines and restore list, the first window, then the command line's documents,
    // each handed to the first window as a document handed in from outside.
    void start();

    QtWindowManager& windows() { return *windows_; }
    const std::shared_ptr<QtWindowManager>& windowManager() const { return windows_; }
    AppDelegate& delegate() { return *delegate_; }
    static DocumentMenuBar* menuBarOf(const RootWindow& window);
    bool isQuitting() const { return quitting_; }

    // ---- ApplicationCommands ----
    void openNewDocumentWindow(DocumentType type) override;
    void openIntoNewWindow() override;
    void showAboutPanel() override;
    // The quit sequence, then every window closes and the event loop ends. Once.
    void quit() override;

private:
    class EventHooks;

    explicit ZintrelApplication(ApplicationSetup setup);
    void windowMade(RootWindow& window);
    // Ends the windows' task panels and runs the delegate's quit sequence, once.
    void prepareToQuit();
    void closeWindowsAndLeave();
    // A key press that is also a shortcut: the focused text field or viewer first, else the menu,
    // brought up to date.
    bool overrideShortcut(QObject* receiver, QEvent* event);
    // Whether closing `window` closes the last document window.
    bool closesLastWindow(const RootWindow& window) const;

    ApplicationSetup setup_;
    std::shared_ptr<QtWindowManager> windows_;
    std::shared_ptr<AppDelegate> delegate_;
    std::unique_ptr<EventHooks> hooks_;
    std::unique_ptr<TerminationSignals> signals_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    bool quitting_ = false;
    bool left_ = false;
};

}  // namespace zintrel
