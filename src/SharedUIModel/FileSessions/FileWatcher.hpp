// Tells its owner that one file was written or renamed, in a later main-thread step. Documents
// and lock files are saved by writing a new file and renaming it over the old one, so a watch on
// the opened file would go deaf after the first save; the watcher therefore watches the file's
// folder and picks out events by name: a write to the file, a file made or renamed into the name
// and the file renamed away each report, a deletion alone does not, and reports go on through any
// number of replacements.
//
// All watchers of the process share one inotify instance and one reader thread; watchers of files
// in one folder share one kernel watch (a document and its lock file lie side by side), counted by
// reference. Reports of one watcher coalesce: while one waits to run, further events add nothing.
// A queue overflow in the kernel makes every watcher report once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel {

class FileWatcher {
public:
    // An idle watcher whose reports run on `main`.
    explicit FileWatcher(std::shared_ptr<MainExecutor> main);
    // Gives up its share of the kernel watch; reports still on their way are dropped.
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Whether a file that does not exist yet is watched for: a lock file comes and goes, and the
    // first one another process makes must be heard of.
    enum class Missing { leavesIdle, isAwaited };
    // Starts watching the file at `url`, replacing whatever was watched before. A file that does
    // not exist (unless awaited), or a folder the kernel will not watch (missing, no permission,
    // inotify limits), leaves the watcher idle; the reason is logged once per process. Main thread
    // only, like everything here.
    void watch(const std::filesystem::path& url, Missing missing = Missing::leavesIdle);
    // Stops watching; reports not yet run are dropped. Idempotent.
    void stop();

    // What runs after a change; read when the report's step runs, so it may be set at any time.
    // Not called while none is set; a callback set later hears later changes.
    void setOnChange(std::function<void()> onChange);
    const std::function<void()>& onChange() const;

    // Idle or watching; a watcher whose folder was removed falls back to idle.
    bool isWatching() const;
    // The file being watched; empty when idle.
    const std::filesystem::path& watchedPath() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zintrel
