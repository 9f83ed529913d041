/*
 * Lets a test drive the running application over a local socket, one JSON request per line.
 * readFrom cuts the bytes into lines, handleLine parses each, run picks the handler from a table,
 * and what the handler returns or throws goes back as a reply with the request's id. Handlers find
 * their targets through documentWindow, findObject and, for item rows, findRowIn. waitFor alone
 * answers later: it polls describe or state on timers, so replies can leave out of order and a
 * client has to match them by id.
 */
#include "app/Automation/AutomationServer.hpp"

#include <chrono>
#include <functional>
#include <map>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QMenu>
#include <QLocalSocket>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "app/Shell/DocumentMenuBar.hpp"
#include "app/Shell/Logic/TestStateValues.hpp"
#include "app/Shell/ZintrelApplication.hpp"
#include "app/Viewer/CADViewerWidget.hpp"

namespace zintrel {
namespace {

using nlohmann::json;

AutomationError refused(std::string reason) { return AutomationError(AutomationError::Refused{std::move(reason)}); }

QString qText(const std::string& text) { return QString::fromStdString(text); }

// A row of an item view whose identifier is the name.
struct Row {
    QAbstractItemView* view = nullptr;
    // Valid only while the view's model keeps its rows, so a Row is for immediate use and not for
    // keeping.
    QModelIndex index;
};

// Depth first: a row is compared before its children, and its children before its next sibling, so
// the first match in the order shown wins. Only column 0 is compared and descended into.
std::optional<QModelIndex> findRow(const QAbstractItemModel& model, const QModelIndex& parent, int role,
                                   const QString& name) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (model.data(index, role).toString() == name) return index;
        if (std::optional<QModelIndex> inner = findRow(model, index, role, name)) return inner;
    }
    return std::nullopt;
}

std::optional<Row> findRowIn(const QWidget& root, int role, const QString& name) {
    // Role 0 is Qt::DisplayRole and stands here for "rows have no identifiers". Without this
    // return the search would compare the name with the rows' visible text.
    if (role == 0) return std::nullopt;
    for (QAbstractItemView* view : root.findChildren<QAbstractItemView*>()) {
        // A view may have no model set, and findRow takes the model by reference.
        if (view->model() == nullptr) continue;
        if (std::optional<QModelIndex> index = findRow(*view->model(), QModelIndex(), role, name)) {
            return Row{view, *index};
        }
    }
    return std::nullopt;
}

// The text a control shows, by its kind. The two multi-line editors are asked directly because
// they have no "text" property, and a window gives its title. Labels, line edits, buttons and
// actions answer through the property; an object without one gives an empty string.
QString widgetText(const QObject& object) {
    if (const auto* edit = qobject_cast<const QTextEdit*>(&object)) return edit->toPlainText();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&object)) return plain->toPlainText();
    if (const auto* widget = qobject_cast<const QWidget*>(&object); widget != nullptr && widget->isWindow()) {
        return widget->windowTitle();
    }
    const QVariant text = object.property("text");
    return text.isValid() ? text.toString() : QString();
}

// Every row of the model under the parent, depth first in the order shown: its text, its
// identifier (under the role) and how deep it lies.
void appendRows(const QAbstractItemModel& model, const QModelIndex& parent, int role, int depth, json& rows) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        json entry{{"text", index.data(Qt::DisplayRole).toString().toStdString()}, {"depth", depth}};
        // With role 0 the entry has no "identifier" key at all, rather than a copy of its text.
        if (role != 0) entry["identifier"] = index.data(role).toString().toStdString();
        rows.push_back(std::move(entry));
        // The children follow their parent directly and one deeper, so a client can rebuild the
        // tree from the flat list: depths 0, 1, 1, 0 are a row with two children and then a second
        // top row.
        appendRows(model, index, role, depth + 1, rows);
    }
}

// Shortcuts, and pointer moves, act only in the active window, and a bare X server has no window
// manager that would activate one: the window is made active first. The wait is long, for a
// loaded machine; it ends as soon as the window is active.
constexpr int activationTimeoutMs = 20000;

void makeActive(QWidget& top) {
    if (top.isActiveWindow()) return;
    top.activateWindow();
    // The wait runs the event loop, so timers, paints and other connections' requests can act
    // before it returns. Callers should not rely on widget state they read earlier.
    if (!QTest::qWaitForWindowActive(&top, activationTimeoutMs)) throw refused("The window could not be made active");
}

// A point argument: two numbers, [x, y].
std::optional<QPointF> pointArgument(const AutomationRequest& request, std::string_view name) {
    const auto found = request.arguments.find(name);
    if (found == request.arguments.end()) return std::nullopt;
    // A missing argument is allowed and gives nullopt, but a malformed one is an error, so that
    // click does not quietly fall back to its other way of clicking.
    if (!found->is_array() || found->size() != 2 || !(*found)[0].is_number() || !(*found)[1].is_number()) {
        throw AutomationError(AutomationError::BadArgument{std::string(name), "a point [x, y]"});
    }
    return QPointF((*found)[0].get<double>(), (*found)[1].get<double>());
}

// A pointer click (two for a double click) through the window system at a point of the widget: the
// pointer moves there first, and whatever shows at that point takes it, as from a person's hand.
json clickAt(QWidget& widget, QPointF at, int count) {
    if (!widget.isVisible()) throw refused(widget.objectName().toStdString() + " is not shown");
    const QPoint point = at.toPoint();
    // Checked after rounding: in a widget 100 wide the valid x run from 0 to 99, so 99.4 becomes
    // 99 and is accepted, while 99.6 becomes 100 and is refused.
    if (!widget.rect().contains(point)) throw refused("The point lies outside " + widget.objectName().toStdString());
    QWidget* top = widget.window();
    makeActive(*top);
    QWindow* window = top->windowHandle();
    if (window == nullptr) throw refused("No window takes the pointer");
    // The events go to the window, not to the widget, so the point is moved into window
    // coordinates: (5, 5) in a widget placed at (10, 40) becomes (15, 45).
    const QPoint inWindow = widget.mapTo(top, point);
    QTest::mouseMove(window, inWindow);
    if (count == 2) {
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, inWindow);
    } else {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, inWindow);
    }
    return {{"clicked", widget.objectName().toStdString()}, {"at", {point.x(), point.y()}}};
}

// Each key of the sequence pressed and released through the window system: printable keys without
// Control or Alt as the characters they type, the others as keys.
void typeKeys(QWindow& window, const QKeySequence& sequence) {
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        // The combined value carries the modifiers in its high bits; masking them off leaves the
        // bare key.
        const int key = combination.toCombined() & ~Qt::KeyboardModifierMask;
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        // 0x20 to 0x7E are the printable ASCII characters, whose Qt key codes equal the character
        // codes. Return or the arrows lie far above and are sent as keys.
        const bool typed = key >= 0x20 && key < 0x7F && !(modifiers & (Qt::ControlModifier | Qt::AltModifier));
        if (typed) {
            // Letter keys have the code of the capital. "A" alone is 0x41 and is typed as "a";
            // "Shift+A" keeps 0x41 and is typed as "A".
            const char character = modifiers & Qt::ShiftModifier ? static_cast<char>(key)
                                                                 : static_cast<char>(std::tolower(key));
            QTest::keyClick(&window, character, modifiers);
        } else {
            QTest::keyClick(&window, static_cast<Qt::Key>(key), modifiers);
        }
    }
}

// The menu's entry that reads the text (its mnemonic marks aside).
QAction* menuEntry(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        // text() returns a copy, so removing the marks leaves the entry itself as it was: "&Open"
        // matches "Open". Only the menu's direct entries are compared, not those of its submenus.
        if (!action->isSeparator() && action->text().remove(QLatin1Char('&')) == text) return action;
    }
    return nullptr;
}

}  // namespace

// ---- The server ----

AutomationServer::AutomationServer(const std::filesystem::path& socketPath, Hooks hooks) : hooks_(std::move(hooks)) {
    const QString path = QString::fromStdString(socketPath.string());
    // A socket file left behind by a process that ended abruptly would make listen fail, so it is
    // removed first.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    // Only the user who runs the application may connect. The option has to be set before listen,
    // which creates the socket with these rights.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        throw refused("Cannot listen at " + socketPath.string() + ": " + server_->errorString().toStdString());
    }
    connect(server_, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
    PlatformLog::console("[Automation] Listening on " + PlatformLog::loggable(socketPath.string()));
}

// The local server is a Qt child of this object and goes with it, as do its sockets. Waiting polls
// hold a QPointer to this object and the timers use it as their context, so they end as well.
AutomationServer::~AutomationServer() = default;

void AutomationServer::acceptConnections() {
    // Takes every connection that is waiting, as more than one may have come in by the time this
    // runs.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The socket deletes itself once the client has gone. A reply still to come finds its
        // QPointer null and is dropped.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Handles every complete line that has arrived and leaves a partial one in the socket's buffer for
// the next readyRead. The socket is watched through a QPointer because a handler can run the event
// loop, in which a client's disconnect may delete it; that is why each round checks it again.
void AutomationServer::readFrom(QLocalSocket* socket) {
    const QPointer<QLocalSocket> guarded(socket);
    const auto reply = [guarded](std::string line) {
        if (guarded.isNull()) return;
        line += '\n';
        guarded->write(line.data(), static_cast<qint64>(line.size()));
        // Sent at once: after a refusal the socket is aborted, which discards whatever is still in
        // its write buffer.
        guarded->flush();
    };
    while (!guarded.isNull() && guarded->canReadLine()) {
        // The room beyond the limit is for the newline, so a request of exactly maximumLineBytes
        // is still read whole. A longer line comes back without its newline, which the next check
        // detects.
        const QByteArray line = guarded->readLine(static_cast<qint64>(AutomationRequest::maximumLineBytes) + 2);
        if (!line.endsWith('\n')) {
            // Longer than any request: refused, and the rest of that line is dropped with it.
            reply(automationFailure(0, "Malformed request: longer than 1 MiB"));
            guarded->abort();
            return;
        }
        // The view excludes the newline and points into the local line, so it holds only during
        // this call; whatever outlives it must be copied.
        handleLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size() - 1)), reply);
    }
    // What is left has no newline yet. Once it exceeds the limit it can no longer become a valid
    // request, so it is refused now instead of letting the buffer grow.
    if (!guarded.isNull() && guarded->bytesAvailable() > static_cast<qint64>(AutomationRequest::maximumLineBytes)) {
        reply(automationFailure(0, "Malformed request: longer than 1 MiB"));
        guarded->abort();
    }
}

// Turns each outcome into a reply: a result, or the message of whatever was thrown. The id stays 0
// until parsing succeeds, so a failure with id 0 means that the request itself could not be read.
void AutomationServer::handleLine(std::string_view line, std::function<void(std::string)> reply) {
    std::int64_t id = 0;
    try {
        const AutomationRequest request = AutomationRequest::parse(line);
        id = request.id;
        // Only the set-up happens here. An argument error thrown in it is still caught below and
        // answered at once; after that the poll holds its own copy of the reply function.
        if (request.command == "waitFor") {
            waitFor(request, reply);
            return;
        }
        const json result = run(request);
        reply(automationReply(id, result));
        if (request.command == "quit") {
            // Answered first: the test hears that the quit began before the socket goes.
            QTimer::singleShot(0, this, [application = hooks_.application] {
                if (const auto app = application.lock()) app->quit();
            });
        }
    } catch (const std::exception& failure) {
        reply(automationFailure(id, failure.what()));
    }
}

// Picks the window a request means: the one at index "window" if given, else the active one, else
// the newest visible one. With required false a lack of windows gives null, but an index past the
// end is refused either way: with two windows, 0 and 1 are accepted and 2 throws.
RootWindow* AutomationServer::documentWindow(const AutomationRequest& request, bool required) const {
    const std::shared_ptr<ZintrelApplication> app = hooks_.application.lock();
    // Once the application is gone the list is empty, and the search ends as it does with no
    // window open.
    const std::vector<RootWindow*> windows = app ? app->windows().windows() : std::vector<RootWindow*>{};
    const std::int64_t index = request.integer("window", -1);
    if (index >= 0) {
        if (index >= static_cast<std::int64_t>(windows.size())) throw refused("No document window " + std::to_string(index));
        return windows[static_cast<std::size_t>(index)];
    }
    for (RootWindow* window : windows) {
        if (window->isActiveWindow()) return window;
    }
    // No window manager under a bare X server: the newest visible window stands for the active one.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->isVisible()) return *it;
    }
    if (required) throw refused("No document window");
    return nullptr;
}

// Searches the request's document window first and the other visible top-level windows, such as
// dialogs, after it, so a name used in both is found in the document window. By name it also
// returns hidden widgets and objects that are no widgets, such as actions; by "showing" it returns
// visible widgets only. Item rows are not objects: callers look those up with findRowIn.
QObject* AutomationServer::findObject(const AutomationRequest& request, const std::string& name) const {
    const QString wanted = qText(name);
    // By what it shows rather than by name: the first shown widget whose text is the request's.
    const std::optional<std::string> text = request.command == "setText" ? std::nullopt : request.optionalText("showing");
    std::vector<QWidget*> roots;
    if (RootWindow* window = documentWindow(request, false)) roots.push_back(window);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The document window is among the top-level widgets too; the check keeps it from being
        // searched twice.
        if (top->isVisible() && std::find(roots.begin(), roots.end(), top) == roots.end()) roots.push_back(top);
    }
    for (QWidget* root : roots) {
        if (text) {
            for (QWidget* widget : root->findChildren<QWidget*>()) {
                if (widget->isVisible() && widgetText(*widget) == qText(*text)) return widget;
            }
            continue;
        }
        // findChild looks only below the root, so the root's own name is compared separately.
        if (root->objectName() == wanted) return root;
        if (QObject* found = root->findChild<QObject*>(wanted)) return found;
    }
    return nullptr;
}

// The control a request names: by "name", or by what it shows ("showing").
std::string AutomationServer::targetOf(const AutomationRequest& request) {
    if (const std::optional<std::string> showing = request.optionalText("showing")) return "showing " + *showing;
    return request.text("name");
}

// Reports what a request's target looks like now. A target that does not exist is an answer,
// {"exists": false}, and not an error, which lets waitFor wait for a control to appear or to go.
// Which keys are present depends on the kind of object: actions, for example, have no geometry.
json AutomationServer::describe(const AutomationRequest& request, const std::string& name) const {
    if (QObject* object = findObject(request, name)) {
        json found{{"exists", true}, {"text", widgetText(*object).toStdString()}};
        if (const auto* action = qobject_cast<const QAction*>(object)) {
            found["enabled"] = action->isEnabled();
            found["visible"] = action->isVisible();
            found["checked"] = action->isChecked();
            return found;
        }
        if (const auto* widget = qobject_cast<const QWidget*>(object)) {
            found["enabled"] = widget->isEnabled();
            found["visible"] = widget->isVisible();
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) found["checked"] = button->isChecked();
            // An item view: its rows.
            if (const auto* view = qobject_cast<const QAbstractItemView*>(widget); view != nullptr && view->model() != nullptr) {
                json rows = json::array();
                // Starts at the view's root index, so a view that shows only part of its model
                // lists just that part.
                appendRows(*view->model(), view->rootIndex(), hooks_.rowIdentifierRole, 0, rows);
                found["rows"] = std::move(rows);
            }
            // The 3D view: how many frames it has painted (0 until its first), the serial of the
            // newest it painted and that of the newest it recorded, and whether it has changes
            // still to draw (it draws only changes, at its next tick). Its picture shows every
            // change once nothing is left to draw and the newest recorded frame is painted.
            if (const auto* viewer = dynamic_cast<const CADViewerWidget*>(widget)) {
                found["paintedFrames"] = viewer->paintedFrames();
                found["lastPaintedSerial"] = viewer->lastPaintedSerial();
                found["recordedFrames"] = viewer->scene() ? viewer->scene()->currentFrame() : 0;
                found["changesToDraw"] =
                    viewer->hasPendingResize() || (viewer->scene() && viewer->scene()->hasChangesToDraw());
            }
            // Position inside the window, then size. The "at" of a click counts from the widget's
            // own corner instead: for a geometry of [10, 40, 200, 30] the middle is [100, 15].
            const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
            found["geometry"] = {origin.x(), origin.y(), widget->width(), widget->height()};
        }
        return found;
    }
    RootWindow* window = documentWindow(request, false);
    if (window != nullptr) {
        // Only when no object has the name is it taken as a row's identifier, and only in the
        // request's document window. "visible" is then that of the whole view, so a row scrolled
        // out of sight still counts as visible, and "enabled" is always true.
        if (const std::optional<Row> row = findRowIn(*window, hooks_.rowIdentifierRole, qText(name))) {
            return {{"exists", true},
                    {"text", row->index.data(Qt::DisplayRole).toString().toStdString()},
                    {"enabled", true},
                    {"visible", row->view->isVisible()},
                    {"selected", row->view->selectionModel() && row->view->selectionModel()->isSelected(row->index)}};
        }
    }
    return {{"exists", false}};
}

json AutomationServer::state(const AutomationRequest& request) const {
    RootWindow* window = documentWindow(request, true);
    const EditorHub& hub = *window->hub();
    const std::shared_ptr<ZintrelApplication> app = hooks_.application.lock();
    const std::vector<RootWindow*> windows = app ? app->windows().windows() : std::vector<RootWindow*>{};
    json result{{"title", window->windowTitle().toStdString()},
                {"windowCount", windows.size()},
                {"window", std::find(windows.begin(), windows.end(), window) - windows.begin()},
                {"hasUnsavedChanges", hub.hasUnsavedChanges()},
                {"isReadOnly", hub.isReadOnly()},
                {"isSceneProcessing", hub.sceneSwitching().isSceneProcessing()},
                {"errorMessage", window->state().errorMessage.get().value_or("")}};
    const std::optional<std::filesystem::path> file = hub.currentFileURL();
    // The key is there even without a file, with null as its value.
    result["fileURL"] = file ? json(file->string()) : json(nullptr);
    for (const TestStateValue& value : testStateValues(hub, hub.sceneSwitching().isSceneProcessing())) {
        // Drops the five characters of "test.", so an identifier "test.abc" is reported as "abc".
        // Each identifier must be at least that long, or substr throws. These values are written
        // last and replace an earlier key of the same name.
        result[std::string(value.identifier.substr(std::string_view("test.").size()))] = value.value;
    }
    return result;
}

json AutomationServer::sketchView(const AutomationRequest& request) const {
    RootWindow* window = documentWindow(request, true);
    const EditorHub& hub = *window->hub();
    const std::shared_ptr<SketchSceneControl> scene = hub.sceneSwitching().sketchScene();
    // The editor is a plain pointer obtained from the scene, so the shared pointer above has to be
    // held until the result is built. A scene alone is not enough: the hub must also be viewing a
    // sketch.
    const SketchEditor* editor = scene && hub.currentlyViewingSketch() ? std::as_const(*scene).editor() : nullptr;
    if (editor == nullptr) throw refused("No sketch is being edited");
    return sketchViewResult(*editor);
}

json AutomationServer::run(const AutomationRequest& request) {
    // Held for the whole command, whatever its handler sets off.
    const std::shared_ptr<ZintrelApplication> app = hooks_.application.lock();
    // From here on the application exists for as long as the handler runs; listWindows relies on
    // this.
    if (!app) throw refused("The application is gone");
    // "waitFor" answers later and is carried out by handleLine itself.
    using Handler = std::function<json(AutomationServer&, const AutomationRequest&)>;
    // Built once, at the first request. The keys view string literals, which live as long as the
    // program. A new command needs its entry here, or it is answered as unknown.
    static const std::map<std::string_view, Handler> handlers{
        {"windows", std::mem_fn(&AutomationServer::listWindows)},
        {"find", std::mem_fn(&AutomationServer::find)},
        {"state", std::mem_fn(&AutomationServer::state)},
        {"sketch", std::mem_fn(&AutomationServer::sketchView)},
        {"click", std::mem_fn(&AutomationServer::click)},
        {"setText", std::mem_fn(&AutomationServer::setText)},
        {"key", std::mem_fn(&AutomationServer::pressKeys)},
        {"menu", std::mem_fn(&AutomationServer::triggerMenu)},
        {"screenshot", std::mem_fn(&AutomationServer::screenshot)},
        {"answerDialog", std::mem_fn(&AutomationServer::answerDialog)},
        {"dialogRequests", std::mem_fn(&AutomationServer::dialogRequests)},
        {"close", std::mem_fn(&AutomationServer::closeWindow)},
        {"quit", std::mem_fn(&AutomationServer::quit)},
    };
    const auto handler = handlers.find(request.command);
    if (handler == handlers.end()) throw AutomationError(AutomationError::UnknownCommand{request.command});
    return handler->second(*this, request);
}

json AutomationServer::listWindows(const AutomationRequest&) {
    json list = json::array();
    // The lock cannot give null here, because run holds the application during the call.
    const std::vector<RootWindow*> windows = hooks_.application.lock()->windows().windows();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        list.push_back({{"index", i},
                        {"title", windows[i]->windowTitle().toStdString()},
                        {"visible", windows[i]->isVisible()},
                        {"active", windows[i]->isActiveWindow()}});
    }
    return {{"windows", list}};
}

json AutomationServer::find(const AutomationRequest& request) { return describe(request, targetOf(request)); }

// Two ways of clicking. With "at" the pointer really moves and clicks through the window system,
// so anything lying over the widget takes the click. Without it an action, button or row is
// operated directly and nothing has to be in front.
json AutomationServer::click(const AutomationRequest& request) {
    const std::string name = request.text("name");
    QObject* object = findObject(request, name);
    if (const std::optional<QPointF> at = pointArgument(request, "at")) {
        auto* widget = qobject_cast<QWidget*>(object);
        // This covers a name that was not found as well as one that belongs to an action, which
        // has no place on the screen.
        if (widget == nullptr) throw AutomationError(AutomationError::NotFound{name});
        const std::int64_t count = request.integer("count", 1);
        if (count != 1 && count != 2) throw AutomationError(AutomationError::BadArgument{"count", "1 or 2"});
        return clickAt(*widget, *at, static_cast<int>(count));
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
        // Triggering a disabled action does nothing, so without this refusal the test would be
        // told of a click that had no effect. The same holds for buttons below.
        if (!action->isEnabled()) throw refused(name + " is disabled");
        // If this opens a modal dialog that runs its own event loop, the reply goes out only after
        // the dialog has closed.
        action->trigger();
        return {{"clicked", name}};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        if (!button->isEnabled()) throw refused(name + " is disabled");
        button->click();
        return {{"clicked", name}};
    }
    if (object == nullptr) {
        if (RootWindow* window = documentWindow(request, false)) {
            if (std::optional<Row> row = findRowIn(*window, hooks_.rowIdentifierRole, qText(name))) {
                // Makes the row current, as moving to it with the keyboard does; the view's
                // clicked signal is not sent.
                row->view->setCurrentIndex(row->index);
                return {{"clicked", name}};
            }
        }
        throw AutomationError(AutomationError::NotFound{name});
    }
    // The object exists but has no click of its own. If it is a widget, a click with "at" can
    // still reach it.
    throw refused(name + " is not a button, an action or a row");
}

json AutomationServer::setText(const AutomationRequest& request) {
    const std::string name = request.text("name");
    const QString text = qText(request.text("text"));
    QObject* object = findObject(request, name);
    if (object == nullptr) throw AutomationError(AutomationError::NotFound{name});
    if (auto* line = qobject_cast<QLineEdit*>(object)) {
        // As typed over the whole text: the field counts it as the user's edit.
        line->setFocus(Qt::OtherFocusReason);
        // insert replaces the selection, so selecting everything first makes the new text the
        // whole content.
        line->selectAll();
        line->insert(text);
    } else if (auto* edit = qobject_cast<QTextEdit*>(object)) {
        edit->setFocus(Qt::OtherFocusReason);
        // Replaces the whole document, which also clears the editor's undo history.
        edit->setPlainText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) {
        plain->setFocus(Qt::OtherFocusReason);
        plain->setPlainText(text);
    } else {
        throw refused(name + " takes no text");
    }
    // Repeats the requested text. A line edit's validator or maximum length may have kept
    // something else; "find" reports what the field really holds.
    return {{"text", text.toStdString()}};
}

json AutomationServer::pressKeys(const AutomationRequest& request) {
    // Portable text uses the same key names in every language. A comma separates strokes, so
    // "Ctrl+K, Ctrl+C" is one sequence of two, which typeKeys sends one after the other.
    const QKeySequence sequence = QKeySequence::fromString(qText(request.text("sequence")), QKeySequence::PortableText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) {
        throw AutomationError(AutomationError::BadArgument{"sequence", "a key sequence such as \"Ctrl+N\""});
    }
    // The key goes to the named control, else to the window that has the keyboard, else to the
    // request's document window. Its window is made active first: shortcuts act only in the
    // active window, and a bare X server has no window manager that would activate it.
    QWidget* target = nullptr;
    if (const std::optional<std::string> name = request.optionalText("name")) {
        target = qobject_cast<QWidget*>(findObject(request, *name));
        if (target == nullptr) throw AutomationError(AutomationError::NotFound{*name});
    } else if (QWidget* active = QApplication::activeWindow()) {
        target = active;
    } else {
        target = documentWindow(request, true);
    }
    QWidget* top = target->window();
    makeActive(*top);
    // The window passes its keys to whichever widget has the focus, so a named control has to be
    // given it first.
    if (target != top) target->setFocus(Qt::OtherFocusReason);
    QWindow* window = top->windowHandle();
    if (window == nullptr) throw refused("No window takes keys");
    typeKeys(*window, sequence);
    return {{"sequence", sequence.toString(QKeySequence::PortableText).toStdString()}};
}

json AutomationServer::triggerMenu(const AutomationRequest& request) {
    const std::string name = request.text("name");
    if (const std::optional<std::string> item = request.optionalText("item")) {
        // An entry of any named menu (a toolbar button's), brought up to date as opening it does.
        auto* menu = qobject_cast<QMenu*>(findObject(request, name));
        if (menu == nullptr) throw AutomationError(AutomationError::NotFound{name});
        // Menus that fill or refresh their entries on this signal would otherwise be searched in
        // their old state, so it has to come before the lookup.
        Q_EMIT menu->aboutToShow();
        QAction* entry = menuEntry(*menu, qText(*item));
        if (entry == nullptr) throw AutomationError(AutomationError::NotFound{name + " > " + *item});
        // Read before triggering, because the action may change the entry or rebuild the menu. A
        // disabled entry is no failure here, unlike in click: the reply says {"enabled": false}
        // and nothing is triggered.
        const bool enabled = entry->isEnabled();
        if (enabled) entry->trigger();
        return {{"enabled", enabled}};
    }
    RootWindow* window = documentWindow(request, true);
    DocumentMenuBar* bar = ZintrelApplication::menuBarOf(*window);
    if (bar == nullptr || bar->action(name) == nullptr) throw AutomationError(AutomationError::NotFound{name});
    return {{"enabled", bar->trigger(name)}};
}

json AutomationServer::screenshot(const AutomationRequest& request) {
    const std::string path = request.text("path");
    // The document window is only the default, so its absence is no error yet: a named widget in
    // another window can still be pictured.
    QWidget* widget = documentWindow(request, false);
    if (const std::optional<std::string> name = request.optionalText("name")) {
        widget = qobject_cast<QWidget*>(findObject(request, *name));
        if (widget == nullptr) throw AutomationError(AutomationError::NotFound{*name});
    }
    if (widget == nullptr) throw refused("No window to take a picture of");
    // The widget paints itself into the picture, so windows lying over it do not show. Width and
    // height are in device pixels: a widget 800 wide on a screen with ratio 2 gives 1600.
    const QPixmap picture = widget->grab();
    if (!picture.save(qText(path), "PNG")) throw refused("Cannot write " + path);
    return {{"path", path}, {"width", picture.width()}, {"height", picture.height()}};
}

json AutomationServer::answerDialog(const AutomationRequest& request) {
    if (!hooks_.dialogs) throw refused("Dialogs are not scripted");
    const std::optional<std::string> path = request.nullableText("path");
    // A null path is queued as an answer without a path, not left out, so it keeps its place among
    // the others. The count returned includes the new answer.
    hooks_.dialogs->answers.emplace_back(path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
    return {{"queued", hooks_.dialogs->answers.size()}};
}

json AutomationServer::dialogRequests(const AutomationRequest&) {
    json list = json::array();
    // Without scripted dialogs the list is simply empty, whereas answerDialog refuses. Reading
    // does not clear the requests, so each call reports them from the first on.
    if (hooks_.dialogs) {
        for (const ScriptedFileDialogs::Request& asked : hooks_.dialogs->requests) {
            list.push_back({{"save", asked.save},
                            {"message", asked.request.message},
                            {"proposedName", asked.request.proposedName},
                            {"allowedExtensions", asked.request.allowedExtensions}});
        }
    }
    return {{"requests", list}};
}

json AutomationServer::closeWindow(const AutomationRequest& request) {
    // As the window manager's close button asks.
    RootWindow* window = documentWindow(request, true);
    // Put off to the next turn of the event loop so that the reply is on its way before the window
    // may be deleted. The reply says only that closing was asked for: the window can still decline
    // its close event.
    QTimer::singleShot(0, window, [guarded = QPointer<QWidget>(window)] {
        if (!guarded.isNull()) guarded->close();
    });
    return {{"closing", true}};
}

// Only answered here: handleLine starts the quit sequence once the answer is out.
json AutomationServer::quit(const AutomationRequest&) { return {{"quitting", true}}; }

// Answers once the watched value, as text, equals the wanted one, or with a failure at the
// deadline. With no arguments but a name it waits for the control to exist. Between checks control
// returns to the event loop, so the application keeps working and other requests are served.
void AutomationServer::waitFor(const AutomationRequest& request, std::function<void(std::string)> reply) {
    // What to watch: a control's property ("name" and "property", "exists" by default) or a value
    // of the window's state ("state").
    const std::optional<std::string> stateKey = request.optionalText("state");
    // The name is left unread when "state" is given, since targetOf requires one and would throw.
    const std::optional<std::string> name = stateKey ? std::nullopt : std::optional<std::string>(targetOf(request));
    const std::string property = request.optionalText("property").value_or("exists");
    const auto expected = request.arguments.find("value");
    const std::string wanted = expected == request.arguments.end() ? "true" : automationValueText(*expected);
    // A negative timeout counts as 0, which still means one check: the value is compared before
    // the deadline is looked at.
    const std::int64_t timeout = std::max<std::int64_t>(0, request.integer("timeoutMs", 10000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);

    // Gives the step something to refer to itself by. It holds the Poll weakly, because a shared
    // pointer inside its own function would be a cycle that is never freed.
    struct Poll {
        std::function<void()> step;
    };
    auto poll = std::make_shared<Poll>();
    const QPointer<AutomationServer> self(this);
    // Everything is captured by value, since the request and its line are gone when the step runs.
    // If the client disconnects, the polling goes on until match or deadline and the reply is then
    // dropped.
    poll->step = [self, request, stateKey, name, property, wanted, deadline, reply, weakPoll = std::weak_ptr<Poll>(poll)] {
        if (self.isNull()) return;
        std::string current;
        try {
            // A key that is absent gives null instead of throwing, so a property such as "text"
            // can be awaited before its control exists.
            const json value = stateKey ? self->state(request).value(*stateKey, json()) : self->describe(request, *name).value(property, json());
            current = automationValueText(value);
        } catch (const std::exception& failure) {
            // A failure, such as there being no document window yet, counts as a value that does
            // not match. Polling goes on, and the timeout message shows the last one in
            // parentheses.
            current = std::string("(") + failure.what() + ")";
        }
        if (current == wanted) {
            reply(automationReply(request.id, {{"value", current}}));
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reply(automationFailure(request.id, "Timed out; the value is " + current));
            return;
        }
        // The timer's copy is what keeps the poll alive for the next 50 ms. With the default
        // timeout of 10000 ms that makes about 200 checks at most. If the server is destroyed
        // first the timer does not fire, and the poll is freed with it.
        if (const auto again = weakPoll.lock()) QTimer::singleShot(50, self.data(), [again] { again->step(); });
    };
    // The poll keeps itself alive through the timer's copy until it answers.
    QTimer::singleShot(0, this, [poll] { poll->step(); });
}

}  // namespace zintrel
