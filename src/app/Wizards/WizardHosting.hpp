// The task panels as the CAD workspace hosts them: a WizardPanels whose makers build the panels
// from the content's controller (the window's hub and state, the content's picked plane, picked
// mate faces, part-properties session, export notices and callbacks). The export panel asks for
// its file through `fileDialogs` (none: Export ends like a cancelled dialog).
#pragma once

#include <memory>

#include "SharedUIModel/UIModel/FileDialogs.hpp"
#include "app/Workspace/WizardPanels.hpp"

namespace zintrel {

WizardPanels wizardPanels(std::shared_ptr<FileDialogs> fileDialogs);

}  // namespace zintrel
