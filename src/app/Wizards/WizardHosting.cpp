#include "app/Wizards/WizardHosting.hpp"

#include "app/Wizards/ExportWizardView.hpp"
#include "app/Wizards/FeatureWizardView.hpp"
#include "app/Wizards/MateCreationView.hpp"
#include "app/Wizards/PartPropertiesWizardView.hpp"
#include "app/Wizards/SketchCreationWizardView.hpp"
#include "app/Workspace/Logic/CADContentController.hpp"

namespace zintrel {
namespace {

// A binding to a field of an object the panel may outlive (the window's state, the content's
// controller): reads give the field's type's empty value and writes do nothing once it is gone.
template <class Owner, class T>
WizardBinding<T> bindingTo(const std::shared_ptr<Owner>& owner, ObservableProperty<T>& field) {
    const std::weak_ptr<Owner> weak = owner;
    ObservableProperty<T>* property = &field;
    return {[weak, property] { return weak.lock() ? property->get() : T{}; },
            [weak, property](T value) {
                if (const auto alive = weak.lock()) property->set(std::move(value));
            }};
}

// Calls the content's operation while the content is there.
std::function<void()> onHost(CADContentController& host, void (CADContentController::*operation)()) {
    return [weak = host.weak_from_this(), operation] {
        if (const auto alive = weak.lock()) ((*alive).*operation)();
    };
}

QWidget* makeFeaturePanel(CADContentController& host, QWidget* parent, FeatureWizardMode mode) {
    const std::shared_ptr<RootWindowState>& window = host.arguments().state;
    const std::shared_ptr<EditorHub>& hub = host.hub();
    FeatureWizardArguments arguments;
    arguments.hub = hub;
    arguments.mode = mode;
    arguments.isPresented = bindingTo(window, mode == FeatureWizardMode::extrude ? window->isShowingExtrudeWizard
                                                                                 : window->isShowingRevolveWizard);
    arguments.sketchScene = hub->sceneSwitching().sketchScene();
    arguments.documentScene = hub->sceneSwitching().documentScene();
    arguments.onFeatureCreated = [weak = host.weak_from_this()](const DOdi::Feature& feature) {
        if (const auto alive = weak.lock()) alive->handleFeatureCreated(feature);
    };
    arguments.onSwitchToDocumentView = onHost(host, &CADContentController::switchToDocumentViewForPreview);
    arguments.onSwitchToSketchView = onHost(host, &CADContentController::switchToSketchViewForSelection);
    arguments.editingFeatureBinding = bindingTo(window, window->editingFeature);
    arguments.isEditingBinding = bindingTo(window, window->isEditingFeature);
    return new FeatureWizardView(std::move(arguments), parent);
}

// Calls the content's operation with a value while the content is there.
template <class T>
std::function<void(const T&)> onHost(CADContentController& host, void (CADContentController::*operation)(const T&)) {
    return [weak = host.weak_from_this(), operation](const T& value) {
        if (const auto alive = weak.lock()) ((*alive).*operation)(value);
    };
}

QWidget* makeMatePanel(CADContentController& host, QWidget* parent) {
    const std::shared_ptr<RootWindowState>& window = host.arguments().state;
    const std::shared_ptr<EditorHub>& hub = host.hub();
    const std::shared_ptr<CADContentController> content = host.shared_from_this();
    MateCreationArguments arguments;
    arguments.hub = hub;
    arguments.isPresented = bindingTo(window, window->isShowingMateCreation);
    arguments.documentScene = hub->sceneSwitching().documentScene();
    arguments.referenceA = bindingTo(content, host.state().mateReferenceA);
    arguments.referenceB = bindingTo(content, host.state().mateReferenceB);
    // The mate the tree asked to edit, where it is stored in the assembly; a deleted one opens a new mate.
    if (const std::optional<UUID>& id = window->editingMateId.untracked()) {
        if (const std::optional<DOdi::Assembly> assembly = hub->currentAssembly()) arguments.editingMate = assembly->findMate(*id);
    }
    return new MateCreationView(std::move(arguments), parent);
}

}  // namespace

WizardPanels wizardPanels(std::shared_ptr<FileDialogs> fileDialogs) {
    WizardPanels panels = WizardPanels::stubs();
    panels.makeExport = [fileDialogs](CADContentController& host, QWidget* parent) -> QWidget* {
        const std::shared_ptr<RootWindowState>& window = host.arguments().state;
        ExportWizardArguments arguments;
        arguments.hub = host.hub();
        arguments.isPresented = bindingTo(window, window->isShowingExportWizard);
        // The notices are the content's; an export that ends after its window closed tells no one.
        arguments.onExportStarted = onHost(host, &CADContentController::exportStarted);
        arguments.onExportCompleted = onHost<std::string>(host, &CADContentController::exportCompleted);
        arguments.onExportFailed = onHost<std::string>(host, &CADContentController::exportFailed);
        arguments.fileDialogs = fileDialogs;
        return new ExportWizardView(std::move(arguments), parent);
    };
    panels.makePartProperties = [](CADContentController& host, QWidget* parent) -> QWidget* {
        PartPropertiesArguments arguments;
        arguments.onChange = onHost<DOdi::PartProperties>(host, &CADContentController::applyPartProperties);
        arguments.onDone = onHost(host, &CADContentController::partPropertiesDone);
        arguments.onCancel = onHost(host, &CADContentController::cancelPartProperties);
        const std::optional<DOdi::PartProperties>& before = host.window().partPropertiesBeforeEdit.untracked();
        arguments.properties = before ? *before : host.currentPartProperties();
        return new PartPropertiesWizardView(std::move(arguments), nullptr, parent);
    };
    panels.makeMateCreation = makeMatePanel;
    panels.makeSketchCreation = [](CADContentController& host, QWidget* parent) -> QWidget* {
        const std::shared_ptr<RootWindowState>& window = host.arguments().state;
        SketchCreationArguments arguments;
        arguments.hub = host.hub();
        arguments.isPresented = bindingTo(window, window->isShowingSketchCreationWizard);
        arguments.onPickFromViewer = onHost(host, &CADContentController::enableFaceSelectionMode);
        arguments.pickedFacePlane = bindingTo(host.shared_from_this(), host.state().pickedFacePlane);
        return new SketchCreationWizardView(std::move(arguments), parent);
    };
    panels.makeExtrude = [](CADContentController& host, QWidget* parent) {
        return makeFeaturePanel(host, parent, FeatureWizardMode::extrude);
    };
    panels.makeRevolve = [](CADContentController& host, QWidget* parent) {
        return makeFeaturePanel(host, parent, FeatureWizardMode::revolve);
    };
    return panels;
}

}  // namespace zintrel
