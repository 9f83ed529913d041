// What every window of one application shares, with the restore list: written on a worker of its
// own, in call order, read once at start-up; and the auto-saves of never-saved parts offered back.
#include "SharedUIModel/EditorHub/EditorProcess.hpp"

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Files/AtomicWrite.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

namespace fs = std::filesystem;

namespace {

// A restore list is a few paths; anything larger is not one and is not read into memory.
constexpr std::uintmax_t largestRestoreList = 16u << 20;

// Compact JSON with every "/" escaped, as the restore list has always been written. No "/" occurs
// outside the strings of an array of strings, so escaping the whole text escapes exactly those.
std::string restoreListJSON(const std::vector<std::string>& paths) {
    const std::string json = JSONEncoder().encode(paths);
    std::string escaped;
    escaped.reserve(json.size() + json.size() / 8);
    for (const char c : json) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The paths of the restore list, or nothing when it cannot be read or is no JSON array of strings.
std::optional<std::vector<std::string>> readRestoreList(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > largestRestoreList) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) return std::nullopt;
    try {
        return JSONDecoder().decode<std::vector<std::string>>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether a listed path can be reopened: an absolute path (the list never holds others) naming a
// regular file. A path with a NUL byte names nothing: the system would read it cut short.
bool reopenable(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const fs::path file(path);
    std::error_code error;
    return file.is_absolute() && fs::is_regular_file(file, error);
}

// Writes the list (or removes the file for none) and returns the write's error.
std::exception_ptr storeRestoreList(const fs::path& file, const std::optional<std::string>& json) {
    try {
        if (!json) {
            std::error_code ignored;  // also when there is no file
            fs::remove(file, ignored);
            return nullptr;
        }
        fs::create_directories(file.parent_path());
        // Atomic: a quit-time save running beside it, or a crash, never leaves half a list.
        writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(json->data()), json->size()));
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

void logWriteFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        PlatformLog::console(std::string("[StateRestore] Failed to write restore file: ") + failure.what());
    } catch (...) {
        PlatformLog::console("[StateRestore] Failed to write restore file: unknown error");
    }
}

}  // namespace

EditorProcess::EditorProcess(FileRegistry::Configuration files) : fileRegistry_(std::move(files)) {}

EditorProcess::~EditorProcess() = default;

// ---- The windows ----

std::vector<std::shared_ptr<EditorHub>> EditorProcess::activeHubs() {
    std::erase_if(hubs_, [](const WeakRef<EditorHub>& entry) { return entry.value.expired(); });
    std::vector<std::shared_ptr<EditorHub>> live;
    live.reserve(hubs_.size());
    for (const WeakRef<EditorHub>& entry : hubs_) {
        if (std::shared_ptr<EditorHub> hub = entry.get()) live.push_back(std::move(hub));
    }
    return live;
}

void EditorProcess::addHub(const std::shared_ptr<EditorHub>& hub) {
    hubs_.push_back(WeakRef<EditorHub>{hub});
}

// ---- The restore list ----

SerialWorker& EditorProcess::restoreListWorker() {
    if (!restoreListWorker_)
        restoreListWorker_ = std::make_unique<SerialWorker>(fileRegistry_.services().main);
    return *restoreListWorker_;
}

void EditorProcess::persistOpenFileURLs(VoidCompletion written) {
    // A UI test's windows are not the user's: the user's list stays as it is.
    if (!remembersSession()) {
        if (written)
            fileRegistry_.services().main->post([written = std::move(written)] { written(nullptr); });
        return;
    }
    const std::vector<std::shared_ptr<EditorHub>> hubs = activeHubs();
    PlatformLog::console("[StateRestore] persistOpenFileURLs: " + std::to_string(hubs.size()) + " active view model(s)");
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < hubs.size(); ++i) {
        const std::optional<fs::path> url = hubs[i]->currentFileURL();
        PlatformLog::console("[StateRestore]   vm[" + std::to_string(i) +
                             "] fileURL=" + (url ? PlatformLog::loggable(url->string()) : "nil"));
        if (url) paths.push_back(url->string());
    }
    std::optional<std::string> json;
    if (paths.empty()) {
        PlatformLog::console("[StateRestore] No file URLs to persist, removing file");
    } else {
        PlatformLog::console("[StateRestore] Persisting " + std::to_string(paths.size()) +
                             " path(s): " + PlatformLog::quotedList(paths));
        json = restoreListJSON(paths);
    }
    const fs::path file = WindowDocuments::stateRestoreFileURL();
    SerialWorker& worker = restoreListWorker();
    if (isTerminating()) {
        // Quitting: the list is on disk before the application goes on to end.
        std::promise<std::exception_ptr> stored;
        std::future<std::exception_ptr> result = stored.get_future();
        worker.submit([&stored, file, json] { stored.set_value(storeRestoreList(file, json)); }, [](std::exception_ptr) {});
        const std::exception_ptr error = result.get();
        if (error && json) logWriteFailure(error);
        if (written) written(json ? error : nullptr);
        return;
    }
    worker.submit([file, json] { return storeRestoreList(file, json); },
                  [hasList = json.has_value(), written = std::move(written)](std::optional<std::exception_ptr> error,
                                                                             std::exception_ptr) {
                      // Removing has no failure to report.
                      const std::exception_ptr failure = hasList && error ? *error : nullptr;
                      if (failure) logWriteFailure(failure);
                      if (written) written(failure);
                  });
}

void EditorProcess::loadPersistedFileURLs() {
    if (!remembersSession()) return;
    const fs::path file = WindowDocuments::stateRestoreFileURL();
    const std::optional<std::vector<std::string>> paths = readRestoreList(file);
    if (!paths) {
        PlatformLog::console("[StateRestore] loadPersistedFileURLs: no saved paths found");
        return;
    }
    PlatformLog::console("[StateRestore] loadPersistedFileURLs: found " + std::to_string(paths->size()) +
                         " path(s): " + PlatformLog::quotedList(*paths));
    std::error_code ignored;
    fs::remove(file, ignored);  // used at most once
    std::vector<fs::path> kept;
    std::vector<std::string> names;
    for (const std::string& path : *paths) {
        if (!reopenable(path)) {
            PlatformLog::console("[StateRestore]   skipping (file not found): " + PlatformLog::loggable(path));
            continue;
        }
        kept.emplace_back(path);
        names.push_back(kept.back().filename().string());
    }
    if (kept.empty()) {
        PlatformLog::console("[StateRestore] All paths filtered out, no URLs to restore");
        return;
    }
    PlatformLog::console("[StateRestore] Setting pendingRestoreURLs: " + PlatformLog::quotedList(names));
    setPendingRestoreURLs(std::move(kept));
}

// ---- Auto-save recovery ----

void EditorProcess::loadRecoverableAutoSaves() {
    if (!remembersSession()) return;
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    const FileLockManager& locks = fileRegistry_.services().lockManager;
    for (const fs::path& file : WindowDocuments::checkForRecoverableFiles()) {
        // Another running copy of the application still has this part open.
        if (locks.checkLock(file, fileRegistry_.sessionId(), fileRegistry_.processId()) ==
            LockAcquisitionResult::lockedByOther) {
            PlatformLog::console("[AutoSave] in use by another running Zintrel: " + PlatformLog::loggable(file.string()));
            continue;
        }
        std::error_code error;
        const fs::file_time_type written = fs::last_write_time(file, error);
        found.emplace_back(error ? fs::file_time_type::min() : written, file);
    }
    if (found.empty()) return;
    std::sort(found.begin(), found.end());
    std::vector<fs::path> files;
    std::vector<std::string> names;
    for (auto& [written, file] : found) {
        names.push_back(file.filename().string());
        files.push_back(std::move(file));
    }
    PlatformLog::console("[AutoSave] Offering back " + std::to_string(files.size()) +
                         " unsaved document(s): " + PlatformLog::quotedList(names));
    setPendingRecoveryURLs(std::move(files));
}

}  // namespace zintrel
