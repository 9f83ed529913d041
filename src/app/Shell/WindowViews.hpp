// The constructors a document window builds its views with: the feature tree, the CAD content, the
// toolbar's own items and the chat sidebar, each from its arguments. The application hands in the
// real views; the defaults are stand-ins (a titled placeholder for the tree and the sidebar, no
// toolbar items, and the viewer with the window's scenes and the error banner as the content).
#pragma once

#include <functional>

#include "WindowViewArguments.hpp"
#include "Viewer/CADViewerWidget.hpp"

class QWidget;

namespace zintrel {

struct WindowViews {
    std::function<QWidget*(FeatureTreeViewArguments arguments, QWidget* parent)> makeFeatureTree;
    std::function<QWidget*(CADContentViewArguments arguments, QWidget* parent)> makeContent;
    std::function<QWidget*(ToolbarViewArguments arguments, QWidget* parent)> makeToolbar;
    std::function<QWidget*(ChatSidebarArguments arguments, QWidget* parent)> makeChatSidebar;

    // The stand-ins; the content's viewer is made with `viewerOptions`.
    static WindowViews standIns(CADViewerWidget::Options viewerOptions = {});
};

}  // namespace zintrel
