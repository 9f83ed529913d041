// The automation bridge of a running application, for UI tests that drive it from another process:
// a local socket (only with "--automation-socket=PATH") that takes one JSON request per line and
// answers each with one line (AutomationProtocol). Controls are found by object name in the
// document window the request names (its index), else the active one, else any window; rows of
// item views (the feature tree) by their identifier data role. Keys go through the window system's
// path, so shortcuts and the shortcut rule act on them as on a real key press; dialogs take the
// answers a test queued ("answerDialog", through ScriptedFileDialogs), never a person's.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>

#include "SharedUIModel/UIModel/FileDialogs.hpp"
#include "app/Automation/Logic/AutomationProtocol.hpp"

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace zintrel {

class RootWindow;
class ZintrelApplication;

class AutomationServer final : public QObject {
public:
    struct Hooks {
        std::weak_ptr<ZintrelApplication> application;
        std::shared_ptr<ScriptedFileDialogs> dialogs;
        // The item data role under which rows carry their identifier.
        int rowIdentifierRole = 0;
    };

    // Listens at the path (a socket left there by an earlier run is replaced). Throws
    // AutomationError Refused when the socket cannot be made.
    AutomationServer(const std::filesystem::path& socketPath, Hooks hooks);
    ~AutomationServer() override;

    // Carries out one request line and hands the reply line to `reply` (at once, or later for
    // "waitFor"); malformed requests and failures get a failure line. What the socket runs; tests
    // call it directly.
    void handleLine(std::string_view line, std::function<void(std::string)> reply);

private:
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    // The command's handler, from the table of commands; each returns the reply's result.
    nlohmann::json run(const AutomationRequest& request);
    void waitFor(const AutomationRequest& request, std::function<void(std::string)> reply);

    nlohmann::json listWindows(const AutomationRequest& request);
    nlohmann::json find(const AutomationRequest& request);
    nlohmann::json click(const AutomationRequest& request);
    nlohmann::json setText(const AutomationRequest& request);
    nlohmann::json pressKeys(const AutomationRequest& request);
    nlohmann::json triggerMenu(const AutomationRequest& request);
    nlohmann::json screenshot(const AutomationRequest& request);
    nlohmann::json answerDialog(const AutomationRequest& request);
    nlohmann::json dialogRequests(const AutomationRequest& request);
    nlohmann::json closeWindow(const AutomationRequest& request);
    nlohmann::json quit(const AutomationRequest& request);

    RootWindow* documentWindow(const AutomationRequest& request, bool required) const;
    // The object (widget or action) with the name, searched in the request's window first.
    QObject* findObject(const AutomationRequest& request, const std::string& name) const;
    nlohmann::json describe(const AutomationRequest& request, const std::string& name) const;
    static std::string targetOf(const AutomationRequest& request);
    nlohmann::json state(const AutomationRequest& request) const;
    // The sketch the window edits as its view shows it: segments and constraints in sketch
    // coordinates, and where the sketch's origin lies in the view with the view points per unit.
    nlohmann::json sketchView(const AutomationRequest& request) const;

    Hooks hooks_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zintrel
