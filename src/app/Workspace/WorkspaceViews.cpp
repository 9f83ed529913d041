#include "app/Workspace/WorkspaceViews.hpp"

#include "app/Workspace/CADContentView.hpp"
#include "app/Workspace/SymbolIcons.hpp"

namespace zintrel {

WindowViews workspaceViews(CADViewerWidget::Options viewerOptions, WizardPanels panels) {
    WindowViews views = WindowViews::standIns();
    views.symbolIcon = symbolIcon;
    views.makeContent = [viewerOptions, panels = std::move(panels)](CADContentViewArguments arguments,
                                                                     QWidget* parent) -> QWidget* {
        return new CADContentView(std::move(arguments), viewerOptions, panels, parent);
    };
    return views;
}

}  // namespace zintrel
