/*
 * Turns raw inotify events into callbacks on a main executor. Adding a file opens the inotify
 * instance and starts its reader thread if need be, watches the file's folder and files a
 * registration under the watch descriptor. The reader blocks in read() without the lock, then
 * takes it to walk the buffer, look up the folder by descriptor and post to the registrations
 * whose name matches. One mutex guards the folder table, the descriptor and the set of logged
 * keys; callbacks run later, from posted tasks that hold only weak references.
 */
#include "SharedUIModel/FileSessions/internal/InotifyHub.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel::filewatching {

namespace fs = std::filesystem;

namespace {

// Writes to the file, a file made or renamed into its name (a lock file is made whole by a link),
// the file renamed away. Deletion is left out.
constexpr std::uint32_t reportedEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM;
// Events of files already unlinked (scratch files of other saves) are of no interest.
constexpr std::uint32_t watchMask = reportedEvents | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

InotifyHub& InotifyHub::shared() {
    static InotifyHub* const hub = new InotifyHub();
    return *hub;
}

// Call with mutex_ held. The set insertion succeeds only for a new key, so the key, not the text,
// decides what counts as a repeat.
void InotifyHub::logOnceLocked(const std::string& key, const std::string& line) {
    if (logged_.insert(key).second) PlatformLog::console("[FileWatcher] " + line);
}

// Call with mutex_ held, or two callers could each open an instance. A failure leaves descriptor_
// at -1, so the next add tries again.
bool InotifyHub::ensureInstanceLocked() {
    if (descriptor_ >= 0) return true;
    const int descriptor = ::inotify_init1(IN_CLOEXEC);
    if (descriptor < 0) {
        // Copied at once, since building the strings below may change errno.
        const int error = errno;
        logOnceLocked("init " + std::to_string(error),
                      std::string("Cannot watch files: inotify_init1 failed: ") + std::strerror(error));
        return false;
    }
    descriptor_ = descriptor;
    std::thread([this, descriptor] { readEvents(descriptor); }).detach();
    return true;
}

void InotifyHub::readEvents(int descriptor) {
    // Large enough for many events of the longest name (NAME_MAX bytes) at once.
    alignas(inotify_event) std::byte buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            const std::lock_guard lock(mutex_);
            logOnceLocked("read", std::string("Stopped reading file events: ") + std::strerror(error));
            return;
        }
        deliver(std::span(buffer, static_cast<std::size_t>(count)));
    }
}

std::shared_ptr<InotifyHub::Registration> InotifyHub::add(const fs::path& file, std::weak_ptr<MainExecutor> main,
                                                          std::function<void()> report,
                                                          std::function<void()> orphaned) {
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..") return nullptr;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // Held until the registration is filed: an event read right after the watch starts waits in
    // deliver and then finds it.
    const std::lock_guard lock(mutex_);
    if (!ensureInstanceLocked()) return nullptr;
    const int watch = ::inotify_add_watch(descriptor_, folder.c_str(), watchMask);
    if (watch < 0) {
        const int error = errno;
        // Keyed by error number alone: a second folder refused with the same error logs nothing.
        logOnceLocked("watch " + std::to_string(error),
                      "Cannot watch the folder " + folder.string() + ": " + std::strerror(error));
        return nullptr;
    }
    auto registration = std::make_shared<Registration>();
    registration->watchDescriptor = watch;
    registration->name = name;
    registration->main = std::move(main);
    registration->report = std::move(report);
    registration->orphaned = std::move(orphaned);
    // inotify gives a folder already watched the same descriptor again, so a second file there
    // joins the existing entry.
    Folder& entry = folders_[watch];
    if (entry.registrations.empty()) entry.path = folder.string();
    entry.registrations.push_back(registration);
    return registration;
}

void InotifyHub::remove(const std::shared_ptr<Registration>& registration) {
    const std::lock_guard lock(mutex_);
    const auto found = folders_.find(registration->watchDescriptor);
    // Not there: the folder went away, or its descriptor now names another watch.
    if (found == folders_.end()) return;
    auto& registrations = found->second.registrations;
    const auto at = std::find(registrations.begin(), registrations.end(), registration);
    if (at == registrations.end()) return;
    registrations.erase(at);
    if (registrations.empty()) {
        ::inotify_rm_watch(descriptor_, found->first);
        // Removing the watch makes the kernel queue IN_IGNORED; with the entry gone, deliver skips
        // it instead of reporting a lost folder.
        folders_.erase(found);
    }
}

void InotifyHub::post(const std::shared_ptr<Registration>& registration, bool orphan) {
    const auto main = registration->main.lock();
    if (!main) return;
    const std::weak_ptr<Registration> weak = registration;
    // Skips the reportWaiting check, so a report still waiting cannot swallow the loss of the
    // folder.
    if (orphan) {
        main->post([weak] {
            if (const auto current = weak.lock(); current && current->orphaned) current->orphaned();
        });
        return;
    }
    // Five writes before the main executor gets to run make one report: the first sets the flag,
    // the other four return here.
    if (registration->reportWaiting.exchange(true)) return;
    main->post([weak] {
        const auto current = weak.lock();
        if (!current) return;
        // Cleared before the callback runs, so a change arriving during it posts another report.
        current->reportWaiting = false;
        if (current->report) current->report();
    });
}

void InotifyHub::deliver(std::span<const std::byte> events) {
    const std::lock_guard lock(mutex_);
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= events.size()) {
        inotify_event header;
        // Copied out because the span's bytes need not be aligned for the struct.
        std::memcpy(&header, events.data() + offset, sizeof header);
        const std::size_t nameBytes = std::min<std::size_t>(header.len, events.size() - offset - sizeof header);
        const char* name = reinterpret_cast<const char*>(events.data() + offset + sizeof header);
        // len counts the name's zero padding: "a.txt" is padded to 16 bytes, so with the 16-byte
        // header the offset moves by 32.
        offset += sizeof header + header.len;

        if (header.mask & IN_Q_OVERFLOW) {
            // Events were lost: anything may have changed.
            for (const auto& [watch, folder] : folders_) {
                for (const auto& registration : folder.registrations) post(registration, false);
            }
            continue;
        }
        const auto found = folders_.find(header.wd);
        if (found == folders_.end()) continue;
        if (header.mask & IN_IGNORED) {
            // The kernel dropped the watch: the folder was removed (or its file system unmounted).
            logOnceLocked("gone " + found->second.path,
                          "Stopped watching " + found->second.path + ": the folder went away");
            for (const auto& registration : found->second.registrations) post(registration, true);
            folders_.erase(found);
            continue;
        }
        // Events about the watched folder itself carry no name and match no file.
        if (!(header.mask & reportedEvents) || nameBytes == 0) continue;
        const std::string_view eventName(name, ::strnlen(name, nameBytes));
        for (const auto& registration : found->second.registrations) {
            if (registration->name == eventName) post(registration, false);
        }
    }
}

std::size_t InotifyHub::folderCount() const {
    const std::lock_guard lock(mutex_);
    return folders_.size();
}

}  // namespace zintrel::filewatching
