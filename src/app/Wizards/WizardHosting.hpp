// The task panels as the CAD workspace hosts them: a WizardPanels whose makers build the real
// panels from the content's controller (the window's hub and state, the content's picked plane and
// callbacks), with the workspace's stand-ins for the panels not built yet.
#pragma once

#include "Workspace/WizardPanels.hpp"

namespace zintrel {

WizardPanels wizardPanels();

}  // namespace zintrel
