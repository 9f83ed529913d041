// The views a document window of the application is made of: the CAD content view with its task
// panels, and the window's stand-ins for the rest until their own views replace them.
#pragma once

#include "app/Shell/WindowViews.hpp"
#include "app/Viewer/CADViewerWidget.hpp"
#include "app/Workspace/WizardPanels.hpp"

namespace zintrel {

// The content is a CADContentView with a viewer made with `viewerOptions` and these panels; the
// window's toolbar items take their icons from the symbol glyphs.
WindowViews workspaceViews(CADViewerWidget::Options viewerOptions = {}, WizardPanels panels = WizardPanels::stubs());

}  // namespace zintrel
