/*
 * Ties a watcher's state to one registration in the shared InotifyHub, which is handed a callback
 * for changes and one for the end of the watch. Watching anew gives up the old registration first,
 * so a failed attempt leaves the watcher idle rather than on its former file. Registration and
 * path are set and cleared together, all on the main thread.
 */
#include "SharedUIModel/FileSessions/FileWatcher.hpp"

#include <sys/stat.h>

#include "SharedUIModel/FileSessions/internal/InotifyHub.hpp"

namespace zintrel {

using filewatching::InotifyHub;

// Shared so that a running report keeps it alive to its end, even if onChange destroys the
// watcher.
struct FileWatcher::State {
    std::shared_ptr<MainExecutor> main;
    std::function<void()> onChange;
    std::shared_ptr<InotifyHub::Registration> registration;
    std::filesystem::path path;
};

FileWatcher::FileWatcher(std::shared_ptr<MainExecutor> main) : state_(std::make_shared<State>()) {
    state_->main = std::move(main);
}

FileWatcher::~FileWatcher() { stop(); }

void FileWatcher::watch(const std::filesystem::path& url, Missing missing) {
    stop();
    struct stat status {};
    // stat follows links, so a dangling link counts as missing here.
    if (missing == Missing::leavesIdle && ::stat(url.c_str(), &status) != 0) return;
    const std::weak_ptr<State> weak = state_;
    // Both run on the main thread in steps of their own; they act only while this registration is
    // still the watcher's current one, so a stopped or re-aimed watcher hears nothing of the old.
    auto registration = std::make_shared<std::weak_ptr<InotifyHub::Registration>>();
    // The cell is filled only once add() has returned the handle; until then lock() gives null,
    // which matches no live registration.
    const auto current = [weak, registration]() -> std::shared_ptr<State> {
        const auto state = weak.lock();
        if (!state || !state->registration || state->registration != registration->lock()) return nullptr;
        return state;
    };
    state_->registration = InotifyHub::shared().add(
        url, state_->main,
        [current] {
            if (const auto state = current()) {
                const std::function<void()> onChange = state->onChange;  // it may replace itself
                if (onChange) onChange();
            }
        },
        [current] {
            if (const auto state = current()) {
                state->registration.reset();
                state->path.clear();
            }
        });
    if (!state_->registration) return;
    *registration = state_->registration;
    state_->path = url;
}

void FileWatcher::stop() {
    if (!state_->registration) return;
    InotifyHub::shared().remove(state_->registration);
    // onChange stays set, so a later watch() reports to the same callback.
    state_->registration.reset();
    state_->path.clear();
}

void FileWatcher::setOnChange(std::function<void()> onChange) { state_->onChange = std::move(onChange); }

const std::function<void()>& FileWatcher::onChange() const { return state_->onChange; }

bool FileWatcher::isWatching() const { return state_->registration != nullptr; }

const std::filesystem::path& FileWatcher::watchedPath() const { return state_->path; }

}  // namespace zintrel
