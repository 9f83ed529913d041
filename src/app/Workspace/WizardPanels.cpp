/*
 * Builds plain task panels, each a title over a Cancel button, for hosts that need something to
 * show without the real wizards. Cancel never deletes the panel itself: it clears the panel's flag
 * in the window's state or, for part properties, calls the controller, and whoever watches that
 * closes the panel. Both routes hold weak pointers, so a click after the window is gone does
 * nothing.
 */
#include "app/Workspace/WizardPanels.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Workspace/Logic/CADContentController.hpp"

namespace zintrel {
namespace {

// A panel with its title and a Cancel button that runs `cancel`.
QWidget* placeholder(const char* name, const char* title, std::function<void()> cancel, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString("wizard.") + name);
    auto* column = new QVBoxLayout(panel);
    auto* heading = new QLabel(title, panel);
    heading->setStyleSheet("font-weight: 600;");
    column->addWidget(heading);
    column->addStretch(1);
    auto* button = new QPushButton("Cancel", panel);
    button->setObjectName(QString("wizard.") + name + ".cancel");
    // The panel is the connection's context object, so the callback is dropped together with the
    // panel.
    QObject::connect(button, &QPushButton::clicked, panel, std::move(cancel));
    column->addWidget(button, 0, Qt::AlignLeft);
    return panel;
}

// Cancel writes false into the panel's flag.
WizardPanels::Maker closing(const char* name, const char* title, ObservableProperty<bool> RootWindowState::*flag) {
    // Only the pointers `name` and `title` are captured, so the texts must outlive the maker;
    // string literals do.
    return [name, title, flag](CADContentController& host, QWidget* parent) {
        const std::weak_ptr<RootWindowState> window = host.arguments().state;
        return placeholder(name, title, [window, flag] {
            if (const auto state = window.lock()) ((*state).*flag).set(false);
        }, parent);
    };
}

}  // namespace

WizardPanels WizardPanels::stubs() {
    WizardPanels panels;
    panels.makeSketchCreation = closing("sketch", "New Sketch", &RootWindowState::isShowingSketchCreationWizard);
    panels.makeExtrude = closing("extrude", "Extrude", &RootWindowState::isShowingExtrudeWizard);
    panels.makeRevolve = closing("revolve", "Revolve", &RootWindowState::isShowingRevolveWizard);
    panels.makeExport = closing("export", "Export", &RootWindowState::isShowingExportWizard);
    // Cancel ends a session here instead of clearing a flag, so the controller must be owned by a
    // shared_ptr for the weak pointer to lock.
    panels.makePartProperties = [](CADContentController& host, QWidget* parent) {
        const std::weak_ptr<CADContentController> weak = host.weak_from_this();
        return placeholder("partProperties", "Part Properties", [weak] {
            if (const auto self = weak.lock()) self->cancelPartProperties();
        }, parent);
    };
    panels.makeMateCreation = closing("mate", "Add Mate", &RootWindowState::isShowingMateCreation);
    return panels;
}

}  // namespace zintrel
