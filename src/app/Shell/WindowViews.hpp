// The constructors a document window builds its views with: the feature tree, the CAD content, the
// toolbar's own items and the chat sidebar, each from its arguments. The application hands in the
// real views (the content is the CAD workspace's, app/Workspace); the stand-ins are a titled
// placeholder for the tree and the chat sidebar, no toolbar items and an empty content.
#pragma once

#include <functional>
#include <string_view>

#include <QColor>
#include <QIcon>

#include "app/Shell/Logic/WindowViewArguments.hpp"

class QWidget;

namespace zintrel {

struct WindowViews {
    std::function<QWidget*(FeatureTreeViewArguments arguments, QWidget* parent)> makeFeatureTree;
    std::function<QWidget*(CADContentViewArguments arguments, QWidget* parent)> makeContent;
    std::function<QWidget*(ToolbarViewArguments arguments, QWidget* parent)> makeToolbar;
    std::function<QWidget*(ChatSidebarArguments arguments, QWidget* parent)> makeChatSidebar;
    // The icon of a symbol name ("message.fill") in a colour, for the window's own toolbar items;
    // without it they show their labels alone.
    std::function<QIcon(std::string_view symbol, const QColor& color)> symbolIcon;

    static WindowViews standIns();
};

}  // namespace zintrel
