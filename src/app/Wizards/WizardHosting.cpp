#include "WizardHosting.hpp"

#include "FeatureWizardView.hpp"
#include "SketchCreationWizardView.hpp"
#include "Workspace/CADContentController.hpp"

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
    const std::shared_ptr<RootViewModel>& hub = host.viewModel();
    FeatureWizardArguments arguments;
    arguments.viewModel = hub;
    arguments.mode = mode;
    arguments.isPresented = bindingTo(window, mode == FeatureWizardMode::extrude ? window->isShowingExtrudeWizard
                                                                                 : window->isShowingRevolveWizard);
    arguments.sketchScene = hub->sketchScene();
    arguments.documentScene = hub->documentScene();
    arguments.onFeatureCreated = [weak = host.weak_from_this()](const DOdi::Feature& feature) {
        if (const auto alive = weak.lock()) alive->handleFeatureCreated(feature);
    };
    arguments.onSwitchToDocumentView = onHost(host, &CADContentController::switchToDocumentViewForPreview);
    arguments.onSwitchToSketchView = onHost(host, &CADContentController::switchToSketchViewForSelection);
    arguments.editingFeatureBinding = bindingTo(window, window->editingFeature);
    arguments.isEditingBinding = bindingTo(window, window->isEditingFeature);
    return new FeatureWizardView(std::move(arguments), parent);
}

}  // namespace

WizardPanels wizardPanels() {
    WizardPanels panels = WizardPanels::stubs();
    panels.makeSketchCreation = [](CADContentController& host, QWidget* parent) -> QWidget* {
        const std::shared_ptr<RootWindowState>& window = host.arguments().state;
        SketchCreationArguments arguments;
        arguments.viewModel = host.viewModel();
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
