// What a document window does when it appears: under "--ui-testing" a test document once; otherwise,
// unless it already has a document, a handed-in file, the next restored file or, after them, the
// next unsaved document the last run left (one window per file, each opening the next once its file
// has loaded), a test part under its switch, the text test scene, or a new document of the pending
// type.
#include "app/Shell/Logic/RootViewController.hpp"

#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

// The last component of a path as the start-up lines name it ("b.zpart" of "/a/b.zpart/").
std::string lastPathComponent(const std::filesystem::path& url) {
    std::filesystem::path path = url;
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    return path.filename().string();
}

}  // namespace

void RootViewController::initializeTestDocument() {
    EditorHub& hub = *this->hub();
    EditorProcess& process = *services_.process;
    if (isUITesting()) {
        state_->columnVisibility.set(ColumnVisibility::all);
        if (state_->hasInitializedDocument.get()) return;
        state_->hasInitializedDocument.set(true);
        if (hasArgument("--assembly-wheel-axle")) {
            DOdi::DocumentV1_0 document = DOdi::wheelAxleAssemblyDocument();
            const std::shared_ptr<OpenFileSession> session =
                process.fileRegistry().createUnsaved("Wheel-Axle Assembly");
            session->setDocument(std::move(document));
            hub.documentSessions().setPrimarySession(session);
            hub.documentSessions().setSelectedFeatureID(std::nullopt);
        } else {
            const DocumentType type = hasArgument("--assembly-document")
                                          ? DocumentType::assembly
                                          : process.pendingNewDocumentType().value_or(DocumentType::part);
            hub.windowDocuments().newDocument(type);
        }
        process.setPendingNewDocumentType(std::nullopt);
        return;
    }

    if (hub.documentSessions().primarySession() || hub.useTextTestScene()) {
        PlatformLog::console("[StateRestore] initializeTestDocument: skipped (already initialized)");
        return;
    }

    const std::optional<std::filesystem::path>& pending = process.pendingOpenURL();
    std::string line = "[StateRestore] initializeTestDocument: pendingOpenURL=";
    line += pending ? lastPathComponent(*pending) : "nil";
    line += ", pendingRestoreURLs=[";
    const std::vector<std::filesystem::path>& restore = process.pendingRestoreURLs();
    for (std::size_t i = 0; i < restore.size(); ++i) {
        if (i > 0) line += ", ";
        line += "\"" + lastPathComponent(restore[i]) + "\"";
    }
    line += "]";
    PlatformLog::console(line);

    if (pending) {
        const std::filesystem::path url = *pending;
        process.setPendingOpenURL(std::nullopt);
        hub.windowDocuments().loadDocument(url, loadCompletion());
        return;
    }
    // The next window of the chain opens once this one's file has loaded (or failed to), so that
    // at most one file loads at a time: the restored documents first, then the unsaved documents
    // the last run left. The chain goes on even if this window has closed.
    const auto openNext = [windows = services_.windowManager, process = services_.process] {
        if (process->pendingRestoreURLs().empty() && process->pendingRecoveryURLs().empty()) return;
        if (const std::shared_ptr<WindowManager> manager = windows.lock()) manager->openDocumentWindow();
    };
    if (!restore.empty()) {
        std::vector<std::filesystem::path> remaining = restore;
        const std::filesystem::path url = remaining.front();
        remaining.erase(remaining.begin());
        process.setPendingRestoreURLs(std::move(remaining));
        hub.windowDocuments().loadDocument(url, loadCompletion(openNext));
        return;
    }
    if (const std::vector<std::filesystem::path>& recovery = process.pendingRecoveryURLs(); !recovery.empty()) {
        std::vector<std::filesystem::path> remaining = recovery;
        const std::filesystem::path url = remaining.front();
        remaining.erase(remaining.begin());
        process.setPendingRecoveryURLs(std::move(remaining));
        PlatformLog::console("[AutoSave] Recovering " + PlatformLog::loggable(url.filename().string()));
        hub.windowDocuments().recoverAutoSave(url, loadCompletion(openNext, Opening::recovery));
        return;
    }

    hub.undoCheckpoints().modifyUndoManager([](DocumentUndoManager& undo) { undo.clear(); });
    struct TestPart {
        std::string_view argument;
        const char* sessionName;
        DOdi::PartV1_0 (*make)();
    };
    static constexpr TestPart testParts[] = {
        {"--test-simple-bool", "TestSimpleBool", &DOdi::testSimpleBoolDocument},
        {"--test-boolean-scene", "TestBooleanScene", &DOdi::testBooleanSceneDocument},
        {"--test-scene", "TestScene", &DOdi::testSceneDocument},
    };
    for (const TestPart& test : testParts) {
        if (!hasArgument(test.argument)) continue;
        // The session first, then the part into it, and only then the session becomes the window's.
        const std::shared_ptr<OpenFileSession> session =
            process.fileRegistry().createUnsaved(test.sessionName);
        session->setPart(test.make());
        hub.documentSessions().setPrimarySession(session);
        hub.documentSessions().setSelectedFeatureID(std::nullopt);
        return;
    }
    if (hasArgument("--test-text-scene")) {
        hub.setUseTextTestScene(true);
        hub.documentSessions().setSelectedFeatureID(std::nullopt);
        return;
    }
    const DocumentType type = process.pendingNewDocumentType().value_or(DocumentType::part);
    process.setPendingNewDocumentType(std::nullopt);
    hub.windowDocuments().newDocument(type);
}

VoidCompletion RootViewController::loadCompletion(std::function<void()> next, Opening opening) {
    const std::weak_ptr<RootViewController> weak = weak_from_this();
    ++loadsInFlight_;
    return [weak, next = std::move(next), opening](const std::exception_ptr& error) {
        if (const auto self = weak.lock()) {
            --self->loadsInFlight_;
            if (error && opening == Opening::recovery) {
                // The file stays where it is; the window gets a new part to work in.
                self->state_->errorMessage.set("Failed to recover an unsaved document: " + errorDescription(error));
                if (!self->hub()->documentSessions().primarySession())
                    self->hub()->windowDocuments().newDocument(DocumentType::part);
            } else if (error) {
                self->state_->errorMessage.set("Failed to open: " + errorDescription(error));
            } else if (!self->hub()->windowDocuments().unresolvedReferences().empty()) {
                self->state_->isShowingMissingFilesAlert.set(true);
            }
        }
        if (next) next();
    };
}

}  // namespace zintrel
