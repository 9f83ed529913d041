#include "app/Shell/Logic/AppDelegate.hpp"

#include <vector>

#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"
#include "app/Shell/Logic/WindowManager.hpp"

namespace zintrel {
namespace {

// Writes a changed, writable session with a file to that file and leaves it clean; errors are
// swallowed, so one file that cannot be written keeps no other from being saved. A file whose lock
// another live process holds is not written over. A document never saved writes its auto-save
// instead, which the next start offers back, when the application remembers its session.
void saveIfChanged(FileIOActor& actor, const std::shared_ptr<OpenFileSession>& session, bool remembersSession) {
    if (!session || !session->hasUnsavedChanges() || session->isReadOnly()) return;
    const std::optional<std::filesystem::path> path = session->filePath();
    if (!path) {
        if (remembersSession) session->writeAutoSaveNowSync();
        return;
    }
    if (!session->mayWriteFile()) return;
    try {
        actor.saveSync(session->buildDocumentForSave(), *path);
        session->setHasUnsavedChanges(false);
    } catch (...) {
    }
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create(std::weak_ptr<WindowManager> windows,
                                                 std::shared_ptr<FileDialogs> fileDialogs,
                                                 AuxiliaryWindowMakers makers, std::shared_ptr<EditorProcess> process) {
    return std::shared_ptr<AppDelegate>(
        new AppDelegate(std::move(windows), std::move(fileDialogs), std::move(makers), std::move(process)));
}

AppDelegate::AppDelegate(std::weak_ptr<WindowManager> windows, std::shared_ptr<FileDialogs> fileDialogs,
                         AuxiliaryWindowMakers makers, std::shared_ptr<EditorProcess> process)
    : windows_(std::move(windows)),
      fileDialogs_(std::move(fileDialogs)),
      makers_(std::move(makers)),
      process_(std::move(process)) {}

// ---- Auxiliary windows ----

void AppDelegate::showAboutPanel() {
    if (!about_ && makers_.makeAbout) {
        // The About window belongs to the delegate, so its buttons hold the delegate weakly.
        const std::weak_ptr<AppDelegate> weak = weak_from_this();
        about_ = makers_.makeAbout(
            [weak] {
                if (const auto self = weak.lock()) self->showNURBSMakerTestView();
            },
            [weak] {
                if (const auto self = weak.lock()) self->showNURBSSurfaceTestView();
            });
    }
    if (about_) about_->showInFront();
}

void AppDelegate::showNURBSMakerTestView() {
    if (!nurbsMaker_ && makers_.makeNURBSMaker) nurbsMaker_ = makers_.makeNURBSMaker();
    if (nurbsMaker_) nurbsMaker_->showInFront();
}

void AppDelegate::showNURBSSurfaceTestView() {
    if (!nurbsSurface_ && makers_.makeNURBSSurface) nurbsSurface_ = makers_.makeNURBSSurface();
    if (nurbsSurface_) nurbsSurface_->showInFront();
}

// ---- New windows ----

void AppDelegate::openNewDocumentWindow(DocumentType type) {
    const std::shared_ptr<WindowManager> windows = windows_.lock();
    if (!windows) return;
    process_->setPendingNewDocumentType(type);
    windows->openDocumentWindow();
}

void AppDelegate::openIntoNewWindow() {
    const std::shared_ptr<WindowManager> windows = windows_.lock();
    if (!windows || !fileDialogs_) return;
    // The dialog's event loop may run the quit sequence: a file chosen after it opens no window.
    const std::shared_ptr<AppDelegate> keptAlive = shared_from_this();
    const std::shared_ptr<FileDialogs> dialogs = fileDialogs_;
    const std::optional<std::filesystem::path> url =
        dialogs->chooseFileToOpen({FileDialogs::documentExtensions(), "", ""});
    if (!url || terminated_) return;
    process_->setPendingOpenURL(*url);
    windows->openDocumentWindow();
}

// ---- Quit ----

void AppDelegate::applicationShouldTerminate() {
    if (terminated_) return;
    terminated_ = true;
    process_->setIsTerminating(true);
    // The list first: whatever the saves do, the next start reopens these windows' files.
    process_->persistOpenFileURLs();
    FileIOActor actor;
    const bool remembersSession = process_->remembersSession();
    const std::vector<std::shared_ptr<EditorHub>> hubs = process_->activeHubs();
    for (const std::shared_ptr<EditorHub>& hub : hubs)
        saveIfChanged(actor, hub->documentSessions().primarySession(), remembersSession);
    // Linked parts auto-save only a moment after an edit; one made just before quitting would be
    // lost without this.
    for (const std::shared_ptr<EditorHub>& hub : hubs) {
        for (const auto& [id, session] : hub->documentSessions().linkedSessions())
            saveIfChanged(actor, session, remembersSession);
    }
}

}  // namespace zintrel
