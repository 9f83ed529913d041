// Where the restore list lies (the process's EditorProcess writes and reads it), the window's two
// lock commands, and recovery of the auto-saves of never-saved parts.
#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/EditorHub/internal/FileWork.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Platform/AppPaths.hpp"

namespace zintrel {

namespace fs = std::filesystem;

// ---- The restore list ----

fs::path RootViewModel::stateRestoreFileURL() { return AppPaths::dataHome() / "Zintrel" / "restore-state.json"; }

// ---- The window's locks ----

bool RootViewModel::tryAcquireLock() {
    const std::shared_ptr<OpenFileSession> session = primarySession();
    if (!session || !session->tryAcquireLock()) return false;
    // An assembly's session, which the window built itself, becomes known to the registry.
    if (const std::optional<fs::path>& path = session->filePath()) FileRegistry::shared().registerSession(session, *path);
    return true;
}

void RootViewModel::forceOverrideLock() {
    const std::shared_ptr<OpenFileSession> session = primarySession();
    if (!session) return;
    session->forceOverrideLock();
    if (const std::optional<fs::path>& path = session->filePath()) FileRegistry::shared().registerSession(session, *path);
}

// ---- Auto-save recovery ----

fs::path RootViewModel::autoSaveDirectory() { return OpenFileSession::autoSaveDirectory(); }

std::vector<fs::path> RootViewModel::checkForRecoverableFiles() {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(autoSaveDirectory(), error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.filename().string().starts_with(".") || path.extension() != ".zpart") continue;
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void RootViewModel::clearAutoSaveDirectory() {
    for (const fs::path& file : checkForRecoverableFiles()) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

void RootViewModel::recoverAutoSave(const fs::path& url, VoidCompletion done) {
    const std::uint64_t request = ++documentRequest_;
    const std::weak_ptr<RootViewModel> weak = weak_from_this();
    editorhub::loadOnOwnWorker(url, [weak, request, url, done = std::move(done)](std::optional<FileIOActor::LoadResult> loaded,
                                                                                std::exception_ptr error) {
        const std::shared_ptr<RootViewModel> self = weak.lock();
        if (!self || self->documentRequest_ != request) {
            done(nullptr);
            return;
        }
        if (error) {
            done(error);
            return;
        }
        DOdi::DocumentV1_0& document = loaded->document;
        std::optional<DOdi::PartV1_0> part;
        if (const auto* stored = std::get_if<DOdi::PartV1_0>(&document.content)) {
            part = *stored;
        } else if (std::holds_alternative<DOdi::Assembly>(document.content)) {
            // A new assembly auto-saves too: it comes back as one, as a new assembly starts.
            part = editorhub::newEmptyPart(document.metadata.name);
        } else {
            done(std::make_exception_ptr(RootViewModelError::unsupportedDocumentType()));
            return;
        }
        auto session = editorhub::makeSession(std::move(*part), std::nullopt, std::move(document));
        // The file stays the session's auto-save (no second file is made); a running program that
        // holds it keeps it.
        if (!session->adoptAutoSave(url)) {
            done(std::make_exception_ptr(FileLockError(FileLockError::FileLockedByAnotherProcess{})));
            return;
        }
        self->closeDocumentSessions();
        session->setHasUnsavedChanges(true);
        self->adoptPrimarySession(std::move(session));
        self->invalidateScene();
        done(nullptr);
    });
}

}  // namespace zintrel
