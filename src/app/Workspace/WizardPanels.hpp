// The task panels the content hosts over the viewer, one constructor each: the new-sketch panel,
// the extrude and revolve panels, the export panel, the part-properties panel and the mate panel.
// The content makes a panel when its flag in the window's state turns true (a feature panel also
// when another feature is opened for editing) and destroys it when the flag turns false; each is
// made with the content's controller, from which it takes what it needs: the window's hub and
// state (its flag, the edited feature or mate), and the controller's callbacks (face picking, a
// created feature, the two scene switches, the part-properties session, the export notices, the
// mate's picked faces).
//
// The application's panels are those of app/Wizards (`wizardPanels()`). `stubs()` makes titled
// panels whose Cancel closes them as the real ones do, for the workspace's own tests, which host
// panels without linking app/Wizards.
#pragma once

#include <functional>

class QWidget;

namespace zintrel {

class CADContentController;

struct WizardPanels {
    using Maker = std::function<QWidget*(CADContentController& host, QWidget* parent)>;
    Maker makeSketchCreation;
    Maker makeExtrude;
    Maker makeRevolve;
    Maker makeExport;
    Maker makePartProperties;
    Maker makeMateCreation;

    static WizardPanels stubs();
};

}  // namespace zintrel
