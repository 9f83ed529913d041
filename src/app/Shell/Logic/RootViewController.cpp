// The window's state, the focused values it publishes, its handlers, the open-URL rule, the
// scene-error hand-off, the chat toggle and closing.
#include "app/Shell/Logic/RootViewController.hpp"

#include <algorithm>
#include <cctype>

#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Document/Materials.hpp"

namespace zintrel {

// An exception_ptr can't be inspected directly, so the error is rethrown and caught here to reach
// its text. A null pointer, an exception with an empty what(), and a thrown object not derived
// from std::exception all fall through to the fixed text, so the result is never empty.
std::string errorDescription(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        if (*failure.what() != '\0') return failure.what();
    } catch (...) {
    }
    return "Unknown error";
}

// Construction takes two steps because both calls below use weak_from_this(), which is still empty
// while the constructor runs. In the constructor they would capture dead pointers, and the
// published controller actions and the error watch would silently do nothing.
std::shared_ptr<RootViewController> RootViewController::create(ShellServices services) {
    std::shared_ptr<RootViewController> controller(new RootViewController(std::move(services)));
    controller->publishFocusedValues();
    controller->watchSceneErrors();
    return controller;
}

// The state is built from the member services_, not from the parameter, which has already been
// moved from. Members are initialised in declaration order, so services_ must stay declared before
// state_.
RootViewController::RootViewController(ShellServices services)
    : services_(std::move(services)),
      state_(std::make_shared<RootWindowState>(EditorHub::create(services_.process, services_.sceneFactory), services_.autoAccept)) {}

RootViewController::~RootViewController() = default;

// Matches a whole argument exactly; a prefix or a "name=value" form is not found.
bool RootViewController::hasArgument(std::string_view argument) const {
    return std::find(services_.arguments.begin(), services_.arguments.end(), argument) != services_.arguments.end();
}

void RootViewController::publishFocusedValues() {
    const std::weak_ptr<RootViewController> weak = weak_from_this();
    const std::weak_ptr<RootWindowState> state = state_;
    // Three weak handles are used, by what a slot needs: the controller for actions with dialogs
    // or window logic, the state for view flags, and the hub for edits that concern only the
    // document.
    const std::weak_ptr<EditorHub> hub = state_->hub;
    // Each slot holds the window weakly: a menu reading it after the window went finds nothing to do.
    const auto action = [weak](void (RootViewController::*member)()) -> FocusedAction {
        return [weak, member] {
            if (const auto self = weak.lock()) (self.get()->*member)();
        };
    };
    // Takes a plain function pointer, so the lambdas passed in can't capture anything. The hub
    // reaches them as an argument, locked for the length of the call.
    const auto hubAction = [hub](void (*command)(EditorHub&)) -> FocusedAction {
        return [hub, command] {
            if (const auto self = hub.lock()) command(*self);
        };
    };
    const auto binding = [state](ObservableProperty<bool> RootWindowState::*field) {
        return FocusedBinding<bool>{[state, field] {
                                        const auto s = state.lock();
                                        // Reads as false once the state is gone, whatever the
                                        // property last held.
                                        return s && ((*s).*field).get();
                                    },
                                    [state, field](bool value) {
                                        if (const auto s = state.lock()) ((*s).*field).set(value);
                                    }};
    };

    FocusedValues& values = *focusedValues_;
    values.editorHub = state_->hub;
    values.showWireframe = binding(&RootWindowState::showWireframe);
    values.showUVPreview = binding(&RootWindowState::showUVPreview);
    values.currentToolMode = {[state] {
                                  const auto s = state.lock();
                                  return s ? s->currentToolMode.get() : SketchEditorMode::select();
                              },
                              [state](SketchEditorMode mode) {
                                  if (const auto s = state.lock()) s->currentToolMode.set(mode);
                              }};
    values.showChatSidebar = binding(&RootWindowState::showChatSidebar);
    // Unlike the other bindings this one bypasses the window's state and goes straight to the
    // setting object from the services, the same one the state was created with.
    values.autoAcceptMode = {[autoAccept = services_.autoAccept] { return autoAccept->value(); },
                             [autoAccept = services_.autoAccept](bool value) { autoAccept->setValue(value); }};
    values.undoAction = hubAction([](EditorHub& editor) { editor.undoCheckpoints().undo(); });
    values.redoAction = hubAction([](EditorHub& editor) { editor.undoCheckpoints().redo(); });
    // Asks the undo manager at each call, so the answer follows every new checkpoint without the
    // slot being published again.
    values.canUndo = [hub] {
        const auto self = hub.lock();
        return self && self->undoCheckpoints().undoManager().canUndo();
    };
    values.canRedo = [hub] {
        const auto self = hub.lock();
        return self && self->undoCheckpoints().undoManager().canRedo();
    };
    values.openDocumentAction = action(&RootViewController::openDocument);
    values.saveDocumentAction = action(&RootViewController::saveDocument);
    values.saveDocumentAsAction = action(&RootViewController::saveDocumentAs);
    values.addInlinePartAction =
        hubAction([](EditorHub& editor) { editor.assemblyEditing().addInlinePart(); });
    values.addInlineSubAssemblyAction =
        hubAction([](EditorHub& editor) { editor.assemblyEditing().addInlineSubAssembly(); });
    // Written out because showMateCreation takes an argument and `action` accepts only members
    // without one. No id means a new mate; the feature tree passes an id to edit an existing one.
    values.addMateAction = [weak] {
        if (const auto self = weak.lock()) self->showMateCreation(std::nullopt);
    };
}

// ---- Scene errors ----

void RootViewController::watchSceneErrors() {
    const std::weak_ptr<RootViewController> weak = weak_from_this();
    // The first function reads both properties only so that they are tracked, hence the discarded
    // results. The second runs on a change and leads to sceneErrorChanged, which registers the
    // watch anew. A further property to be reported must be read here and handled there.
    withTracking(
        [this] {
            (void)hub()->sceneSwitching().lastSceneError();
            (void)hub()->documentSessions().lastEditRefusal();
        },
        [weak] {
            if (const auto self = weak.lock()) self->sceneErrorChanged();
        });
}

void RootViewController::sceneErrorChanged() {
    // Taken once: shown as the error text, then cleared, so the same error reported again shows
    // again. An edit refused because another process edits the file shows the same way.
    if (const std::optional<std::string> error = hub()->sceneSwitching().lastSceneError()) {
        state_->errorMessage.set(*error);
        hub()->sceneSwitching().setLastSceneError(std::nullopt);
    }
    // Handled second, so if both texts are waiting the refusal replaces the scene error in the
    // window, and both are cleared.
    if (const std::optional<std::string> refusal = hub()->documentSessions().lastEditRefusal()) {
        state_->errorMessage.set(*refusal);
        hub()->documentSessions().setLastEditRefusal(std::nullopt);
    }
    // Registering again comes last, after both values were cleared. Done earlier, the clearing
    // itself would count as a change and call this handler again.
    watchSceneErrors();
}

// ---- Handlers ----

void RootViewController::openInNewWindow() {
    if (const std::shared_ptr<WindowManager> windows = services_.windowManager.lock()) windows->openDocumentWindow();
}

// Decides between loading here and handing the file to a new window. A file with an unsupported
// extension is dropped without a message.
void RootViewController::openURL(const std::filesystem::path& url) {
    // extension() includes the dot, and the comparison is made in lower case without it:
    // "Bracket.ZPart" gives ".ZPart", then "ZPart", then "zpart". A name without an extension
    // stays empty, which the check before erase allows for.
    std::string extension = url.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes outside ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!EditorHub::supportedExtensions().contains(extension)) return;
    const EditorHub& hub = *this->hub();
    // A window still opening a document (a restored one, an earlier hand-over) keeps it: a second
    // load here would replace the first before it ever showed.
    const bool holdsDocument =
        hub.documentSessions().primarySession() && (hub.currentFileURL() || hub.hasUnsavedChanges());
    if (holdsDocument || loadsInFlight_ > 0) {
        // The URL is set before the window is requested, so it is already waiting when the new
        // window comes up. openEntryInNewWindow keeps the same order.
        services_.process->setPendingOpenURL(url);
        openInNewWindow();
        return;
    }
    // Reached by a window with no session, or with a session that has neither a file nor unsaved
    // changes. An untouched new document is thus replaced in place instead of leaving an empty
    // window behind.
    this->hub()->windowDocuments().loadDocument(url, loadCompletion());
}

void RootViewController::startEditingFeature(const DOdi::Feature& feature) {
    // An empty answer means there is no wizard to show for this feature, so the window's state
    // stays as it was.
    const std::optional<WizardRequest> request = hub()->documentSessions().startEditingFeature(feature);
    if (!request) return;
    // Set before the flags, so that whatever reacts to a wizard flag already finds the feature
    // being edited. Any request other than revolve opens the extrude wizard.
    state_->editingFeature.set(feature);
    state_->isEditingFeature.set(true);
    if (*request == WizardRequest::revolve) {
        state_->isShowingRevolveWizard.set(true);
    } else {
        state_->isShowingExtrudeWizard.set(true);
    }
}

// Resolves an assembly entry to a file in two steps: the path of the part's linked session, if
// there is one, and otherwise the URL recorded for the entry. An entry with no part id or with no
// file by either route is ignored.
void RootViewController::openEntryInNewWindow(const UUID& entryId) {
    const EditorHub& hub = *this->hub();
    const std::optional<UUID> partId = hub.assemblyEditing().partId(entryId);
    if (!partId) return;
    std::optional<std::filesystem::path> file;
    const LinkedSessions& linked = hub.documentSessions().linkedSessions();
    // The map can hold a null session for a part, so finding the key isn't enough; the pointer is
    // tested before its path is read.
    if (const auto found = linked.find(*partId); found != linked.end() && found->second) file = found->second->filePath();
    if (!file) file = hub.documentSessions().linkedFileURL(entryId);
    if (!file) return;
    services_.process->setPendingOpenURL(*file);
    openInNewWindow();
}

void RootViewController::showPartProperties(const UUID& targetId) {
    state_->partPropertiesTargetId.set(targetId);
    const std::optional<DOdi::PartV1_0> part = hub()->currentPart();
    // Keeps the properties as they were before the dialog can change them. Without a current part
    // the default material stands in, with the second property left unset. The flag that shows the
    // dialog is raised last, when target and snapshot are both in place.
    state_->partPropertiesBeforeEdit.set(part ? part->properties
                                              : DOdi::PartProperties{std::string(MaterialDatabase::defaultMaterialId), std::nullopt});
    state_->isShowingPartProperties.set(true);
}

void RootViewController::deleteEditingFeature() {
    // The feature is copied into a local because editingFeature is emptied below and the deletion
    // still needs it. The wizards are closed and the editing state reset first, so nothing on
    // screen refers to the feature by the time it is deleted. With no feature being edited,
    // nothing happens.
    const std::optional<DOdi::Feature> feature = state_->editingFeature.get();
    if (!feature) return;
    state_->isShowingExtrudeWizard.set(false);
    state_->isShowingRevolveWizard.set(false);
    state_->editingFeature.set(std::nullopt);
    state_->isEditingFeature.set(false);
    hub()->documentSessions().deleteFeature(*feature);
}

void RootViewController::showMateCreation(std::optional<UUID> mateId) {
    // Written even when empty: this clears an id left from an earlier edit, which would otherwise
    // turn "add mate" into editing that mate.
    state_->editingMateId.set(mateId);
    state_->isShowingMateCreation.set(true);
}

void RootViewController::toggleChatSidebar() { state_->showChatSidebar.set(!state_->showChatSidebar.get()); }

void RootViewController::windowWillClose() {
    if (closed_) return;
    // Set before the session is closed, so a second call arriving during the closing returns at
    // once. withChosenFile reads the same flag to drop a dialog's answer that comes too late.
    closed_ = true;
    hub()->windowDocuments().closeSession();
}

std::string RootViewController::missingFilesText() const {
    // Each unresolved path goes on a line of its own below the fixed message: two paths give the
    // message followed by two lines. With none, the message stands alone.
    std::string text(missingFilesMessage);
    for (const std::string& path : hub()->windowDocuments().unresolvedReferences()) text += "\n" + path;
    return text;
}

// ---- What the views are built with ----

FeatureTreeViewArguments RootViewController::featureTreeArguments() {
    // Callbacks that open a dialog, a wizard or a window go through the controller; those that
    // only edit the document go straight to the hub. Both are held weakly, so a callback that
    // outlives the window does nothing.
    const std::weak_ptr<RootViewController> weak = weak_from_this();
    const std::weak_ptr<EditorHub> hub = this->hub();
    FeatureTreeViewArguments arguments;
    arguments.hub = this->hub();
    arguments.onEditFeature = [weak](const DOdi::Feature& feature) {
        if (const auto self = weak.lock()) self->startEditingFeature(feature);
    };
    arguments.onDeleteFeature = [hub](const DOdi::Feature& feature) {
        if (const auto self = hub.lock()) self->documentSessions().deleteFeature(feature);
    };
    arguments.onRemoveEntry = [hub](const UUID& id) {
        if (const auto self = hub.lock()) self->assemblyEditing().removeAssemblyEntry(id);
    };
    arguments.onRenameEntry = [hub](const UUID& id, const std::string& name) {
        if (const auto self = hub.lock()) self->assemblyEditing().renameAssemblyEntry(id, name);
    };
    arguments.onOpenInNewWindow = [weak](const UUID& id) {
        if (const auto self = weak.lock()) self->openEntryInNewWindow(id);
    };
    arguments.onPartProperties = [weak](const UUID& id) {
        if (const auto self = weak.lock()) self->showPartProperties(id);
    };
    arguments.onDuplicateEntry = [hub](const UUID& id) {
        if (const auto self = hub.lock()) self->assemblyEditing().duplicateAssemblyEntry(id);
    };
    arguments.onRemoveMate = [hub](const UUID& id) {
        if (const auto self = hub.lock()) self->assemblyEditing().removeMate(id);
    };
    arguments.onEditMate = [weak](const UUID& id) {
        if (const auto self = weak.lock()) self->showMateCreation(id);
    };
    arguments.onFlipMate = [hub](const UUID& id) {
        if (const auto self = hub.lock()) self->assemblyEditing().flipMate(id);
    };
    return arguments;
}

CADContentViewArguments RootViewController::contentArguments() {
    const std::weak_ptr<RootViewController> weak = weak_from_this();
    // The content view receives the window's own registry, not a copy, so the editing slots it
    // fills appear beside those published in publishFocusedValues and reach the same menus.
    return {hub(), state_, focusedValues_, [weak] {
                if (const auto self = weak.lock()) self->deleteEditingFeature();
            }};
}

ToolbarViewArguments RootViewController::toolbarArguments() {
    const std::weak_ptr<RootViewController> weak = weak_from_this();
    const std::weak_ptr<RootWindowState> state = state_;
    // Only ever raises a flag; lowering it is left to others. It doesn't set editingFeature
    // either, unlike startEditingFeature, which records a feature before it shows the same extrude
    // or revolve wizard.
    const auto raise = [state](ObservableProperty<bool> RootWindowState::*flag) {
        return [state, flag] {
            if (const auto s = state.lock()) ((*s).*flag).set(true);
        };
    };
    const auto action = [weak](void (RootViewController::*member)()) {
        return [weak, member] {
            if (const auto self = weak.lock()) (self.get()->*member)();
        };
    };
    ToolbarViewArguments arguments;
    arguments.hub = this->hub();
    arguments.state = state_;
    arguments.onNewSketch = raise(&RootWindowState::isShowingSketchCreationWizard);
    arguments.onExtrude = raise(&RootWindowState::isShowingExtrudeWizard);
    arguments.onRevolve = raise(&RootWindowState::isShowingRevolveWizard);
    arguments.onExport = raise(&RootWindowState::isShowingExportWizard);
    arguments.onApplyConstraint = [weak](SketchEditor::ConstraintKind kind) {
        if (const auto self = weak.lock()) self->applyConstraint(kind);
    };
    // This and the two other slots read below are taken as they are now, so the toolbar and the
    // menus run the same action. They must already be published, which create() ensures, and a
    // slot replaced later isn't picked up by arguments built earlier.
    arguments.onAddInlinePart = focusedValues_->addInlinePartAction;
    arguments.onLinkExternalPart = action(&RootViewController::linkExternalPart);
    arguments.onAddInlineSubAssembly = focusedValues_->addInlineSubAssemblyAction;
    arguments.onLinkExternalAssembly = action(&RootViewController::linkExternalAssembly);
    arguments.onConvertToAssembly = action(&RootViewController::convertToAssembly);
    arguments.onAddMate = focusedValues_->addMateAction;
    return arguments;
}

ChatSidebarArguments RootViewController::chatSidebarArguments() {
    // The registry is passed along with the hub so the sidebar can use the window's published
    // bindings without knowing the controller.
    return {hub(), focusedValues_};
}

}  // namespace zintrel
