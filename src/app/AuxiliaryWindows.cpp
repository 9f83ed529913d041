/*
 * Fills a table of three makers, one per auxiliary window. Nothing is built until a maker is
 * called; each call then creates a new view and wraps it in a new QtAuxiliaryWindow, which the
 * caller owns through the unique_ptr.
 */
#include "app/AuxiliaryWindows.hpp"

#include "app/Shell/QtAuxiliaryWindow.hpp"
#include "app/TestWindows/AboutView.hpp"
#include "app/TestWindows/NURBSMakerTestView.hpp"
#include "app/TestWindows/NURBSSurfaceTestView.hpp"

namespace zintrel {

AuxiliaryWindowMakers auxiliaryWindowMakers() {
    AuxiliaryWindowMakers makers;
    // The two callbacks are passed on to the view, so this maker needs no knowledge of how the
    // test windows are opened.
    makers.makeAbout = [](std::function<void()> onOpenNURBSMaker, std::function<void()> onOpenNURBSSurface) {
        auto* view = new AboutView(std::move(onOpenNURBSMaker), std::move(onOpenNURBSSurface));
        view->setObjectName("about");
        // No starting size is given here, unlike for the two test windows.
        return std::make_unique<QtAuxiliaryWindow>(view, AuxiliaryWindowStyle{"About Zintrel", false, std::nullopt, true});
    };
    makers.makeNURBSMaker = [] {
        auto* view = new NURBSMakerTestView();
        view->setObjectName("nurbsMakerTest");
        return std::make_unique<QtAuxiliaryWindow>(view, AuxiliaryWindowStyle{"NURBS Maker Test", true, QSize(800, 600)});
    };
    makers.makeNURBSSurface = [] {
        auto* view = new NURBSSurfaceTestView();
        view->setObjectName("nurbsSurfaceTest");
        return std::make_unique<QtAuxiliaryWindow>(view,
                                                   AuxiliaryWindowStyle{"NURBS Surface Test", true, QSize(800, 600)});
    };
    return makers;
}

}  // namespace zintrel
