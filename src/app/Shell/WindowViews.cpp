/*
 * Supplies plain widgets for the four views of a document window, so that a window can be built
 * without the real ones. Each maker ignores its arguments, gives its widget a fixed object name
 * and leaves it owned by the parent.
 */
#include "app/Shell/WindowViews.hpp"

#include <QLabel>
#include <QVBoxLayout>


namespace zintrel {
namespace {

// A panel with a title, where a view of its own comes later.
QWidget* placeholder(const char* objectName, const char* title, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(objectName);
    auto* layout = new QVBoxLayout(panel);
    auto* heading = new QLabel(title, panel);
    heading->setStyleSheet("font-weight: 600;");
    layout->addWidget(heading);
    // The stretch takes up the spare height and keeps the title at the top.
    layout->addStretch(1);
    return panel;
}

}  // namespace

WindowViews WindowViews::standIns() {
    WindowViews views;
    views.makeFeatureTree = [](FeatureTreeViewArguments, QWidget* parent) {
        return placeholder("sidebar.featureTree", "Features", parent);
    };
    views.makeContent = [](CADContentViewArguments, QWidget* parent) {
        auto* content = new QWidget(parent);
        content->setObjectName("content");
        return content;
    };
    views.makeToolbar = [](ToolbarViewArguments, QWidget* parent) {
        auto* items = new QWidget(parent);
        items->setObjectName("toolbar.items");
        return items;
    };
    views.makeChatSidebar = [](ChatSidebarArguments, QWidget* parent) {
        return placeholder("chat.sidebar", "Assistant", parent);
    };
    // symbolIcon stays empty, so a caller must test it first: calling an empty std::function
    // throws.
    return views;
}

}  // namespace zintrel
