// The window's document actions: open, save, save as, link a part or an assembly file, convert the
// part into an assembly, and apply a constraint to the sketch selection. The file actions ask for a
// file through the window's dialogs and then call the hub; a failure becomes the window's error
// text, once, with a fixed prefix. A cancelled dialog changes nothing.
#include "RootViewController.hpp"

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

void RootViewController::openDocument() {
    const std::optional<std::filesystem::path> url =
        services_.fileDialogs->chooseFileToOpen({FileDialogs::documentExtensions(), "", ""});
    if (!url) return;
    viewModel()->loadDocument(*url, loadCompletion());
}

void RootViewController::saveDocument() {
    const RootViewModel& hub = *viewModel();
    if (const std::optional<std::filesystem::path> url = hub.currentFileURL(); url && !hub.isReadOnly()) {
        viewModel()->saveDocument(*url, failureShownAs("Failed to save: "));
        return;
    }
    saveDocumentAs();
}

void RootViewController::saveDocumentAs() {
    const RootViewModel& hub = *viewModel();
    std::string name = "Untitled";
    if (const std::optional<DOdi::DocumentV1_0> document = hub.currentDocument()) {
        name = document->metadata.name;
    } else if (const std::optional<DOdi::PartV1_0> part = hub.currentPart()) {
        name = part->name;
    }
    name += hub.isAssemblyDocument() ? ".zassembly" : ".zpart";
    const std::optional<std::filesystem::path> url =
        services_.fileDialogs->chooseFileToSave({FileDialogs::documentExtensions(), "", name});
    if (!url) return;
    viewModel()->saveDocument(*url, failureShownAs("Failed to save: "));
}

void RootViewController::linkExternal(const std::string& extension, const std::string& message,
                                      const std::string& prefix,
                                      void (RootViewModel::*link)(const std::filesystem::path&, VoidCompletion)) {
    const std::optional<std::filesystem::path> url = services_.fileDialogs->chooseFileToOpen({{extension}, message, ""});
    if (!url) return;
    ((*viewModel()).*link)(*url, failureShownAs(prefix));
}

void RootViewController::linkExternalPart() {
    linkExternal("zpart", "Select a part file to link", "Failed to link part: ", &RootViewModel::linkExternalPart);
}

void RootViewController::linkExternalAssembly() {
    linkExternal("zassembly", "Select an assembly file to link", "Failed to link assembly: ",
                 &RootViewModel::linkExternalAssembly);
}

void RootViewController::convertToAssembly() {
    RootViewModel& hub = *viewModel();
    std::optional<DOdi::DocumentV1_0> assembly = hub.convertToAssembly();
    if (!assembly) return;
    if (!hub.currentFileURL()) {
        hub.pushUndoCheckpoint();
        hub.setCurrentDocument(std::move(assembly));
        return;
    }
    const std::optional<DOdi::PartV1_0> part = hub.currentPart();
    const std::string name = (part ? part->name : std::string("Untitled")) + ".zassembly";
    const std::optional<std::filesystem::path> url =
        services_.fileDialogs->chooseFileToSave({{"zassembly"}, "Save as assembly document", name});
    if (!url) return;
    saveConvertedAssembly(std::move(*assembly), *url);
}

void RootViewController::saveConvertedAssembly(DOdi::DocumentV1_0 assembly, const std::filesystem::path& url) {
    const std::shared_ptr<OpenFileSession> session = viewModel()->primarySession();
    if (!session) return;
    const std::weak_ptr<RootViewController> weak = weak_from_this();
    // Edits of the part not yet written go to the part's own file first: an auto-save falling due
    // while the assembly is in the session would otherwise write the assembly over the part file.
    session->flushAutoSave([weak, session, assembly = std::move(assembly), url](const std::exception_ptr&) mutable {
        const auto self = weak.lock();
        if (!self || self->viewModel()->primarySession() != session) return;
        RootViewModel& hub = *self->viewModel();
        // What a failed save puts back: the part document, and the part (a save to a new file
        // renames the part after it first).
        std::optional<DOdi::DocumentV1_0> partDocument = hub.currentDocument();
        std::optional<DOdi::PartV1_0> part = hub.currentPart();
        hub.setCurrentDocument(std::move(assembly));
        hub.saveDocument(url, [weak, session, partDocument = std::move(partDocument),
                               part = std::move(part)](const std::exception_ptr& error) mutable {
            if (!error) return;
            const auto window = weak.lock();
            if (!window) return;
            RootViewModel& windowHub = *window->viewModel();
            if (windowHub.primarySession() == session) {
                windowHub.setCurrentDocument(std::move(partDocument));
                if (part) windowHub.setCurrentPart(std::move(part));
            }
            window->state_->errorMessage.set("Failed to convert to assembly: " + errorDescription(error));
        });
    });
}

void RootViewController::applyConstraint(SketchEditor::ConstraintKind kind) {
    const std::shared_ptr<SketchSceneControl> scene = viewModel()->sketchScene();
    SketchEditor* editor = scene ? scene->editor() : nullptr;
    if (editor == nullptr) {
        PlatformLog::console("⚠️ RootViewMac: Cannot apply constraint - no sketch scene or editor");
        return;
    }
    const std::string kindLabel(label(kind));
    const std::vector<DOdi::SketchConstraint> constraints = editor->constraintsForSelection(kind);
    if (constraints.empty()) {
        PlatformLog::console("⚠️ RootViewMac: Cannot build " + kindLabel + " constraint from current selection");
        return;
    }
    if (constraints.size() == 1 && constraints.front().kind == DOdi::SketchConstraint::Kind::coincident) {
        // The first point (and whatever is coincident with it) moves onto the second before the
        // constraint ties them.
        const DOdi::SketchConstraint& coincident = constraints.front();
        DOdi::Sketch& sketch = editor->sketch;
        sketch.moveEndpoint(coincident.point1, sketch.position(coincident.point2) - sketch.position(coincident.point1));
    }
    const EditorAction action = editor->applyConstraints(constraints, std::nullopt);
    if (action.kind == EditorAction::Kind::none) return;
    try {
        scene->updateSketch(editor->sketch);
    } catch (const std::exception&) {
        // The sketch stays in the scene; the document keeps what it had.
    }
    scene->clearEditorSelection();
    PlatformLog::console("✅ RootViewMac: Applied " + kindLabel + " constraint");
}

}  // namespace zintrel
