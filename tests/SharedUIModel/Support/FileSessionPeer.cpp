// A second Zintrel process for tests of sessions across processes: it drives the file registry
// on a run loop, reads one command per line on standard input and prints one line per answer and
// per session notice on standard output.
//
// Commands: "open <path>", "rename <name>" (renames the part and marks it modified), "save",
// "saveas <path>", "force" (forceOverrideLock), "try" (tryAcquireLock), "close", "state", "quit",
// "lock <path>" (takes the lock of any document, as a window holding an assembly does).
// A window's editor state (hub) of its own: "assembly <path>" opens an assembly in it, "linked"
// describes the session of its first linked file, "select <uuid>" selects a tree item (a linked
// part by its entry id), "edit <name>" renames the selected part as an edit does (checkpoint, write,
// marked modified), "saveassembly" saves the window's files.
// Lines: "ready <sessionId> <pid>" at start; "opened ..." and "state ..." with the session's
// fields; "saved", "forced", "acquired <0|1>", "closed", "renamed"; "error <text>" for a failure;
// "callback lockTakenOver" as the session's callback runs; "changed part <name>" after each write
// of a session's part or document (its content version), "changed readOnly <0|1>" and "changed
// dirty <0|1>" after each change of the session's read-only and dirty flags, as a window following
// them sees it; "assembly opened", "linked n=<count> ...",
// "selected", "edited landed=<0|1> refusal=<text or none>", "changed document" after each write
// of the window's document (a linked file reloaded), as a view following it is told.
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "Support/ValueFollower.hpp"
#include "ZintrelCore/Concurrency/RunLoopExecutor.hpp"

namespace zintrel {
namespace {

void say(const std::string& line) { std::cout << line << std::endl; }

std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

class Peer {
public:
    explicit Peer(std::shared_ptr<RunLoopExecutor> main)
        : main_(std::move(main)),
          process_(std::make_shared<EditorProcess>(FileRegistry::Configuration{main_})) {
        say("ready " + files().sessionId() + " " + std::to_string(::getpid()));
    }

    void handle(const std::string& line) {
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "open") return open(argument);
        if (command == "quit") return quit();
        if (command == "lock") {
            const FileRegistry& registry = files();
            try {
                registry.services().lockManager.acquireLock(argument, registry.sessionId(), registry.processId());
                return say("locked");
            } catch (...) {
                return say("error " + errorText(std::current_exception()));
            }
        }
        if (command == "assembly") return openAssembly(argument);
        if (hub_ && handleWindow(command, argument)) return;
        if (!session_) return say("error no session");
        if (command == "rename") {
            session_->modifyPart([&argument](DOdi::PartV1_0& part) { part.name = argument; });
            session_->setHasUnsavedChanges(true);
            session_->scheduleAutoSave();
            return say("renamed");
        }
        if (command == "save" || command == "saveas") {
            const std::filesystem::path url = command == "save" ? *session_->filePath() : std::filesystem::path(argument);
            return session_->save(url, [](std::exception_ptr error) { say(error ? "error " + errorText(error) : "saved"); });
        }
        if (command == "force") {
            try {
                session_->forceOverrideLock();
                return say("forced");
            } catch (...) {
                return say("error " + errorText(std::current_exception()));
            }
        }
        if (command == "try") return say(std::string("acquired ") + (session_->tryAcquireLock() ? "1" : "0"));
        if (command == "close") {
            files().close(session_);
            session_.reset();
            return say("closed");
        }
        if (command == "state") return say("state " + describe());
        say("error unknown command " + command);
    }

    void quit() {
        if (hub_) hub_->windowDocuments().closeSession();
        hub_.reset();
        files().removeAll();
        session_.reset();
        main_->stop();
    }

private:
    void openAssembly(const std::string& path) {
        if (!hub_) {
            hub_ = EditorHub::create(process_);
            documentFollowed_.emplace([hub = hub_.get()] { return hub->sceneSwitching().documentVersion(); },
                                      [](const std::int64_t&) { say("changed document"); });
        }
        hub_->windowDocuments().loadDocument(path, [](std::exception_ptr error) {
            say(error ? "error " + errorText(error) : "assembly opened");
        });
    }

    // The window's commands; false for a command of the session.
    bool handleWindow(const std::string& command, const std::string& argument) {
        EditorHub& hub = *hub_;
        if (command == "linked") {
            std::ostringstream text;
            text << "linked n=" << hub.documentSessions().linkedSessions().size();
            if (!hub.documentSessions().linkedSessions().empty()) {
                const OpenFileSession& linked = *hub.documentSessions().linkedSessions().begin()->second;
                text << " readOnly=" << linked.isReadOnly() << " dirty=" << linked.hasUnsavedChanges()
                     << " lock=" << linked.lockSessionId().value_or("none") << " part=" << linked.part().name;
            }
            say(text.str());
            return true;
        }
        if (command == "select") {
            hub.documentSessions().setSelectedFeatureID(
                UUID::fromString(argument));  // none for a malformed one
            say("selected");
            return true;
        }
        if (command == "edit") {
            hub.pushUndoCheckpoint();
            const bool landed = hub.documentSessions().modifyCurrentPart(
                [&argument](DOdi::PartV1_0& part) { part.name = argument; });
            const std::string refusal = hub.documentSessions().lastEditRefusal().value_or("none");
            hub.documentSessions().setLastEditRefusal(std::nullopt);
            say(std::string("edited landed=") + (landed ? "1" : "0") + " refusal=" + refusal);
            return true;
        }
        if (command == "saveassembly") {
            hub.windowDocuments().saveDocument(*hub.currentFileURL(), [](std::exception_ptr error) {
                say(error ? "error " + errorText(error) : "saved");
            });
            return true;
        }
        return false;
    }

    void open(const std::string& path) {
        files().open(path, [this](std::optional<std::shared_ptr<OpenFileSession>> opened, std::exception_ptr error) {
            if (error) return say("error " + errorText(error));
            session_ = *opened;
            subscribe();
            say("opened " + describe());
        });
    }

    void subscribe() {
        OpenFileSession& session = *session_;
        // The writes of every session opened, each followed once.
        written_.try_emplace(
            session.id(), [&session] { return session.contentVersion(); },
            [&session](const std::uint64_t&) { say("changed part " + session.part().name); });
        session.modifyOnLockTakenOverCallbacks(
            [this](CallbackMap& map) { map.set(key_, [] { say("callback lockTakenOver"); }); });
        // The values a window follows, each told line by line (the session opened last only).
        followed_.clear();
        followed_.emplace_back([&session] { return std::string("changed readOnly ") + (session.isReadOnly() ? "1" : "0"); },
                               say);
        followed_.emplace_back([&session] { return std::string("changed dirty ") + (session.hasUnsavedChanges() ? "1" : "0"); },
                               say);
    }

    std::string describe() const {
        const OpenFileSession& session = *session_;
        const auto& refresh = session.lockRefreshTask();
        std::ostringstream text;
        text << "readOnly=" << session.isReadOnly() << " dirty=" << session.hasUnsavedChanges()
             << " lock=" << session.lockSessionId().value_or("none")
             << " refresh=" << (!refresh ? "none" : refresh->isCancelled() ? "stopped" : "running")
             << " following=" << session.fileWatcher().isWatching()
             << " count=" << session.referenceCount() << " part=" << session.part().name
             << " status=" << session.saveStatus().description()
             << " reason=" << (session.readOnlyReason() ? session.readOnlyReason()->text : "none")
             << " notice=" << session.notice().value_or("none");
        return text.str();
    }

    // The registry the commands open files through, shared with the window's hub as an
    // application's windows share theirs.
    FileRegistry& files() { return process_->fileRegistry(); }

    std::shared_ptr<RunLoopExecutor> main_;
    const std::shared_ptr<EditorProcess> process_;
    std::shared_ptr<OpenFileSession> session_;
    std::shared_ptr<EditorHub> hub_;
    const UUID key_ = UUID::random();
    std::vector<test::ValueFollower<std::string>> followed_;
    std::map<UUID, test::ValueFollower<std::uint64_t>> written_;
    std::optional<test::ValueFollower<std::int64_t>> documentFollowed_;
};

}  // namespace
}  // namespace zintrel

int main() {
    using namespace zintrel;
    auto main = std::make_shared<RunLoopExecutor>();
    Peer peer(main);
    std::thread reader([main, &peer] {
        std::string line;
        while (std::getline(std::cin, line)) main->post([&peer, line] { peer.handle(line); });
        main->post([&peer] { peer.quit(); });
    });
    main->run();
    // Cancelled work still queued goes now, with the sessions it held.
    main->runUntil([] { return false; }, std::chrono::milliseconds(0));
    // The reader may still wait for input; the process ends under it.
    reader.detach();
    return 0;
}
