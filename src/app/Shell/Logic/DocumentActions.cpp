// The window's document actions: open, save, save as, link a part or an assembly file, convert the
// part into an assembly, and apply a constraint to the sketch selection. The file actions ask for a
// file through the window's dialogs and then call the hub; a failure becomes the window's error
// text, once, with a fixed prefix. A cancelled dialog changes nothing, and neither does an answer
// that comes after the window closed.
#include "app/Shell/Logic/RootViewController.hpp"

#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

VoidCompletion RootViewController::failureShownAs(std::string prefix) {
    const std::weak_ptr<RootWindowState> state = state_;
    return [state, prefix = std::move(prefix)](const std::exception_ptr& error) {
        if (!error) return;
        if (const auto s = state.lock()) s->errorMessage.set(prefix + errorDescription(error));
    };
}

void RootViewController::withChosenFile(ChooseFile choose, const FileDialogRequest& request,
                                        const std::function<void(const std::filesystem::path&)>& use) {
    // The dialog's event loop runs everything else too, the window's closing and the application's
    // quit among them: the controller stays while the dialog is open, and a window that let go of
    // its document meanwhile does nothing with the answer.
    const std::shared_ptr<RootViewController> keptAlive = shared_from_this();
    const std::shared_ptr<FileDialogs> dialogs = services_.fileDialogs;
    const std::optional<std::filesystem::path> url = ((*dialogs).*choose)(request);
    if (url && !closed_) use(*url);
}

void RootViewController::openDocument() {
    withChosenFile(&FileDialogs::chooseFileToOpen, {FileDialogs::documentExtensions(), "", ""},
                   [this](const std::filesystem::path& url) {
                       hub()->windowDocuments().loadDocument(url, loadCompletion());
                   });
}

void RootViewController::saveDocument() {
    const EditorHub& hub = *this->hub();
    if (const std::optional<std::filesystem::path> url = hub.currentFileURL(); url && !hub.isReadOnly()) {
        this->hub()->windowDocuments().saveDocument(*url, failureShownAs("Failed to save: "));
        return;
    }
    saveDocumentAs();
}

void RootViewController::saveDocumentAs() {
    const EditorHub& hub = *this->hub();
    std::string name = "Untitled";
    if (const std::optional<DOdi::DocumentV1_0> document = hub.currentDocument()) {
        name = document->metadata.name;
    } else if (const std::optional<DOdi::PartV1_0> part = hub.currentPart()) {
        name = part->name;
    }
    name += hub.isAssemblyDocument() ? ".zassembly" : ".zpart";
    withChosenFile(&FileDialogs::chooseFileToSave, {FileDialogs::documentExtensions(), "", name},
                   [this](const std::filesystem::path& url) {
                       this->hub()->windowDocuments().saveDocument(url, failureShownAs("Failed to save: "));
                   });
}

void RootViewController::linkExternal(const std::string& extension, const std::string& message,
                                      const std::string& prefix,
                                      void (AssemblyEditing::*link)(const std::filesystem::path&,
                                                                    VoidCompletion)) {
    withChosenFile(&FileDialogs::chooseFileToOpen, {{extension}, message, ""},
                   [this, &prefix, link](const std::filesystem::path& url) {
                       (hub()->assemblyEditing().*link)(url, failureShownAs(prefix));
                   });
}

void RootViewController::linkExternalPart() {
    linkExternal("zpart", "Select a part file to link",
                 "Failed to link part: ", &AssemblyEditing::linkExternalPart);
}

void RootViewController::linkExternalAssembly() {
    linkExternal("zassembly", "Select an assembly file to link",
                 "Failed to link assembly: ", &AssemblyEditing::linkExternalAssembly);
}

void RootViewController::convertToAssembly() {
    EditorHub& hub = *this->hub();
    std::optional<DOdi::DocumentV1_0> assembly = hub.assemblyEditing().convertToAssembly();
    if (!assembly) return;
    if (!hub.currentFileURL()) {
        // One undo step back to the part document: a snapshot of the part alone would have
        // nowhere to go once the document is an assembly.
        if (const std::shared_ptr<OpenFileSession> session = hub.documentSessions().primarySession()) {
            hub.pushDocumentUndoCheckpoint(session->buildDocumentForSave());
        }
        hub.markModified();
        hub.documentSessions().setCurrentDocument(std::move(assembly));
        return;
    }
    const std::optional<DOdi::PartV1_0> part = hub.currentPart();
    const std::string name = (part ? part->name : std::string("Untitled")) + ".zassembly";
    withChosenFile(&FileDialogs::chooseFileToSave, {{"zassembly"}, "Save as assembly document", name},
                   [this, &assembly](const std::filesystem::path& url) {
                       saveConvertedAssembly(std::move(*assembly), url);
                   });
}

void RootViewController::saveConvertedAssembly(DOdi::DocumentV1_0 assembly, const std::filesystem::path& url) {
    EditorHub& hub = *this->hub();
    const std::shared_ptr<OpenFileSession> session = hub.documentSessions().primarySession();
    if (!session) return;
    // What a failed save puts back: the part document, and the part (a save to a new file renames
    // the part after it first). Left in the session, the assembly would go into the part's file
    // with the next save or auto-save. The session holds off auto-saves while the save runs.
    std::optional<DOdi::DocumentV1_0> partDocument = hub.currentDocument();
    std::optional<DOdi::PartV1_0> part = hub.currentPart();
    hub.documentSessions().setCurrentDocument(std::move(assembly));
    const std::weak_ptr<RootViewController> weak = weak_from_this();
    hub.windowDocuments().saveDocument(
        url, [weak, session, partDocument = std::move(partDocument),
              part = std::move(part)](const std::exception_ptr& error) mutable {
            if (!error) return;
            const auto self = weak.lock();
            if (!self) return;
            EditorHub& window = *self->hub();
            if (window.documentSessions().primarySession() == session) {
                window.documentSessions().setCurrentDocument(std::move(partDocument));
                if (part) window.documentSessions().setCurrentPart(std::move(part));
            }
            self->state_->errorMessage.set("Failed to convert to assembly: " + errorDescription(error));
        });
}

void RootViewController::applyConstraint(SketchEditor::ConstraintKind kind) {
    // The hub applies it; the window says on the console why nothing happened, or that it did.
    const std::shared_ptr<SketchSceneControl> scene = hub()->sceneSwitching().sketchScene();
    const SketchEditor* editor = scene ? scene->editor() : nullptr;
    if (editor == nullptr) {
        PlatformLog::console("⚠️ RootViewMac: Cannot apply constraint - no sketch scene or editor");
        return;
    }
    const std::string kindLabel(label(kind));
    if (editor->constraintsForSelection(kind).empty()) {
        PlatformLog::console("⚠️ RootViewMac: Cannot build " + kindLabel + " constraint from current selection");
        return;
    }
    if (hub()->documentSessions().applyConstraint(kind))
        PlatformLog::console("✅ RootViewMac: Applied " + kindLabel + " constraint");
}

}  // namespace zintrel
