// The process's one inotify instance and its reader thread, shared by every FileWatcher. Folders
// are watched once however many files in them are followed; each followed file is a registration
// of its folder's watch, matched by name. The reader posts a registration's report to its main
// executor, at most one waiting at a time. Internal to FileSessions and its tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel::filewatching {

class InotifyHub {
public:
    struct Registration {
        int watchDescriptor = -1;
        std::string name;  // the file name inside the watched folder, compared byte for byte
        std::weak_ptr<MainExecutor> main;
        // Run on the main thread: a change of the file, and the loss of the folder's watch.
        std::function<void()> report;
        std::function<void()> orphaned;
        std::atomic<bool> reportWaiting{false};
    };

    // The process's hub, made on first use and never destroyed (watchers may outlive static
    // destruction order, and the reader thread sleeps in read() until the process ends).
    static InotifyHub& shared();

    // Follows `file` (its folder watched, its name matched); null when the kernel refuses, after
    // logging the reason once per process.
    std::shared_ptr<Registration> add(const std::filesystem::path& file, std::weak_ptr<MainExecutor> main,
                                      std::function<void()> report, std::function<void()> orphaned);
    // Ends a registration; the last one of a folder removes the kernel watch. Registrations of a
    // folder that went away are simply forgotten.
    void remove(const std::shared_ptr<Registration>& registration);

    // Handles a buffer of inotify events as the reader thread reads them.
    void deliver(std::span<const std::byte> events);

    // Kernel watches held now.
    std::size_t folderCount() const;

private:
    struct Folder {
        std::string path;
        std::vector<std::shared_ptr<Registration>> registrations;
    };

    InotifyHub() = default;
    bool ensureInstanceLocked();
    void readEvents(int descriptor);
    static void post(const std::shared_ptr<Registration>& registration, bool orphan);
    void logOnceLocked(const std::string& key, const std::string& line);

    mutable std::mutex mutex_;
    int descriptor_ = -1;
    std::unordered_map<int, Folder> folders_;
    std::set<std::string> logged_;
};

}  // namespace zintrel::filewatching
