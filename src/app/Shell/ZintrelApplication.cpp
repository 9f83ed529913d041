/*
 * Connects Qt's events with the document windows from start to quit. create builds the object and
 * its delegate, start opens the first window, and windowMade gives each new window its menu bar
 * and event filter. Shortcut keys and window closes arrive through EventHooks. Quitting has two
 * steps, prepareToQuit for the saving and closeWindowsAndLeave for the closing; each runs once
 * under its own flag, because several events can ask for them and some ask only for the first.
 */
#include "app/Shell/ZintrelApplication.hpp"

#include <algorithm>
#include <cctype>
#include <csignal>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTextEdit>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "app/Shell/DocumentMenuBar.hpp"
#include "app/Shell/Logic/AppOptions.hpp"
#include "app/Shell/Logic/AppStartup.hpp"
#include "app/Shell/Logic/ShortcutRule.hpp"
#include "app/Shell/Logic/TerminationSignals.hpp"

namespace zintrel {
namespace {

// A read-only field does not count, since nothing can be typed into it.
bool isTextField(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    return false;
}

// The nearest view at or above the widget that claims keys of its own.
const ShortcutKeyClaimant* claimantOf(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (const auto* claimant = dynamic_cast<const ShortcutKeyClaimant*>(widget)) return claimant;
        // A dialog can have the document window as its parent widget; stopping at the dialog's own
        // window keeps views behind it from claiming its keys.
        if (widget->isWindow()) break;
    }
    return nullptr;
}

std::string signalName(int signal) {
    if (signal == SIGTERM) return "SIGTERM";
    if (signal == SIGINT) return "SIGINT";
    return "signal " + std::to_string(signal);
}

// Compares the extension without its dot and in lower case, so "gear.ABC" is looked up as "abc".
bool isDocumentFile(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return EditorHub::supportedExtensions().contains(extension);
}

}  // namespace

// Qt delivers what the application listens to through a QObject: key presses on their way to a
// shortcut, document windows closing, and the desktop session ending.
class ZintrelApplication::EventHooks final : public QObject {
public:
    explicit EventHooks(ZintrelApplication& application) : application_(application) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends this event before it matches a key press against the shortcuts, which leaves
        // time to give the key to the focused view.
        if (event->type() == QEvent::ShortcutOverride) return application_.overrideShortcut(watched, event);
        if (event->type() == QEvent::Close) {
            // Before the window lets go of its files, so that its document is remembered and saved.
            if (const auto* window = dynamic_cast<RootWindow*>(watched); window != nullptr &&
                                                                       application_.closesLastWindow(*window)) {
                application_.prepareToQuit();
                // Queued, so that this window finishes its own close event before the others are
                // closed and the loop ends. The call is dropped if the hooks are destroyed first.
                QMetaObject::invokeMethod(this, [this] { application_.closeWindowsAndLeave(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    ZintrelApplication& application_;
};

std::shared_ptr<ZintrelApplication> ZintrelApplication::create(ApplicationSetup setup) {
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<ZintrelApplication> application(new ZintrelApplication(std::move(setup)));
    application->delegate_ = AppDelegate::create(application->windows_, application->setup_.services.fileDialogs,
                                                 application->setup_.auxiliaryWindows, application->setup_.services.process);
    // The window manager holds the application weakly: the application owns the manager, and a
    // strong pointer back would keep both alive for good.
    const std::weak_ptr<ZintrelApplication> weak = application;
    application->windows_->onWindowMade = [weak](RootWindow& window) {
        if (const auto self = weak.lock()) self->windowMade(window);
    };
    return application;
}

ZintrelApplication::ZintrelApplication(ApplicationSetup setup)
    : setup_(std::move(setup)), hooks_(std::make_unique<EventHooks>(*this)) {
    windows_ = QtWindowManager::create(setup_.services, setup_.views);
    // The application decides when it ends: its quit sequence must run first.
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(hooks_.get());
    // Only the saving step runs here; the windows stay open.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, hooks_.get(),
                     [this](QSessionManager&) { prepareToQuit(); });
    // Whatever ends the event loop, the documents are saved first.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, hooks_.get(), [this] { prepareToQuit(); });
    if (setup_.handleTerminationSignals) {
        signals_ = TerminationSignals::install();
        // The signal is taken up from the event loop through a descriptor, so quit runs as
        // ordinary code and not inside a signal handler.
        signalNotifier_ = std::make_unique<QSocketNotifier>(signals_->readDescriptor(), QSocketNotifier::Read);
        QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, hooks_.get(), [this] {
            const std::vector<int> received = signals_->takeReceived();
            if (received.empty()) return;
            // Several signals taken together lead to one quit, and the log names the first of
            // them.
            PlatformLog::console("[ZintrelApp] " + signalName(received.front()) + " received, quitting");
            quit();
        });
    }
}

ZintrelApplication::~ZintrelApplication() {
    qApp->removeEventFilter(hooks_.get());
    windows_->onWindowMade = nullptr;
    // The windows go before the services they were made with.
    for (RootWindow* window : windows_->windows()) delete window;
}

void ZintrelApplication::start() {
    AppStartup::run({setup_.arguments, setup_.settings.get(), setup_.configureSignIn, setup_.services.process.get()});
    const AppOptions options = AppOptions::parse(setup_.arguments);
    for (const std::string& unknown : options.unknownSwitches) {
        PlatformLog::console("[ZintrelApp] Ignoring unknown switch: " + PlatformLog::loggable(unknown));
    }
    windows_->openDocumentWindow();
    const std::vector<RootWindow*> opened = windows_->windows();
    // Without a window there is nothing to hand the documents to.
    if (opened.empty()) return;
    RootWindow* first = opened.front();
    for (const std::filesystem::path& file : options.documents) {
        if (!isDocumentFile(file)) {
            PlatformLog::console("[ZintrelApp] Not a Zintrel document, not opened: " +
                                 PlatformLog::loggable(file.string()));
            continue;
        }
        // Relative to where the program was started, as a shell user means it.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(file, error);
        // Started in /work, "old/../new/gear" is handed over as "/work/new/gear". When no absolute
        // path can be formed, the path goes on as it was given.
        first->openURL(error ? file : absolute.lexically_normal());
    }
}

DocumentMenuBar* ZintrelApplication::menuBarOf(const RootWindow& window) {
    // setMenuBar makes the bar a direct child of the window, so deeper children need no search.
    // Null when the window has no such bar.
    return window.findChild<DocumentMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
}

void ZintrelApplication::windowMade(RootWindow& window) {
    // The menu bar gets the commands as a weak pointer, so an open window does not keep the
    // application alive.
    const std::weak_ptr<ApplicationCommands> commands = weak_from_this();
    auto* bar = new DocumentMenuBar(documentMenuBar(commands), window.controller().focusedValues(), &window);
    window.setMenuBar(bar);
    // The application-wide filter sees this window's events too, so its close passes the hooks
    // twice; the second time quitting_ is already set if it was the last window, and nothing is
    // repeated.
    window.installEventFilter(hooks_.get());
}

// ---- Commands ----

void ZintrelApplication::openNewDocumentWindow(DocumentType type) { delegate_->openNewDocumentWindow(type); }

void ZintrelApplication::openIntoNewWindow() { delegate_->openIntoNewWindow(); }

void ZintrelApplication::showAboutPanel() { delegate_->showAboutPanel(); }

void ZintrelApplication::quit() {
    prepareToQuit();
    closeWindowsAndLeave();
}

void ZintrelApplication::prepareToQuit() {
    if (quitting_) return;
    // Set before the work starts, so that a request arriving during the saves returns at once.
    quitting_ = true;
    // An unfinished preview or live edit is nothing the user chose to keep: taken back before the saves.
    for (RootWindow* window : windows_->windows()) window->endTaskPanels();
    delegate_->applicationShouldTerminate();
}

void ZintrelApplication::closeWindowsAndLeave() {
    // Closing windows below sends further close events; with quitting_ set by then, they start no
    // second quit.
    if (left_) return;
    left_ = true;
    for (RootWindow* window : windows_->windows()) window->close();
    // The document windows are closed by now; this takes the other top-level windows still
    // showing.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) window->close();
    }
    // Needed because quitting on the last closed window is switched off. It raises aboutToQuit,
    // where prepareToQuit finds its flag set and returns.
    QCoreApplication::quit();
}

// Windows that have closed but are still listed do not count: with A open and B closed yet listed,
// closing A is closing the last one. False once quitting has begun, whatever is open.
bool ZintrelApplication::closesLastWindow(const RootWindow& window) const {
    if (quitting_) return false;
    const std::vector<RootWindow*> open = windows_->windows();
    return std::none_of(open.begin(), open.end(), [&window](RootWindow* other) {
        return other != &window && !other->controller().hasClosed();
    });
}

// ---- Keys ----

bool ZintrelApplication::overrideShortcut(QObject* receiver, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    // The filter sees events for objects of every kind; the rule needs a widget to judge the focus
    // by.
    if (widget == nullptr) return false;
    const std::optional<KeyChord> chord = DocumentMenuBar::keyChord(static_cast<const QKeyEvent&>(*event));
    if (!chord) return false;
    KeyFocus focus = KeyFocus::other;
    bool claims = false;
    // Tested before the claimants, so an editable field inside a claiming view is treated as a
    // text field.
    if (isTextField(widget)) {
        focus = KeyFocus::textField;
    } else if (const ShortcutKeyClaimant* claimant = claimantOf(widget)) {
        focus = KeyFocus::claimant;
        // The view is asked only about keys that may be claimed at all; for others claims stays
        // false.
        claims = isClaimableKey(*chord) && claimant->claimsShortcutKey(*chord);
    }
    if (shortcutTarget(*chord, focus, claims) == ShortcutTarget::focusedView) {
        // Accepting the event tells Qt that the view wants the key, which then arrives as a normal
        // key press and triggers no shortcut.
        event->accept();
        return true;
    }
    // The menu may take it: its enabled items must be those of this moment.
    if (const auto* window = dynamic_cast<const RootWindow*>(widget->window())) {
        if (DocumentMenuBar* bar = menuBarOf(*window)) bar->refresh();
    }
    return false;
}

}  // namespace zintrel
