#include "WindowViews.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "StandInContentView.hpp"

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
    layout->addStretch(1);
    return panel;
}

}  // namespace

WindowViews WindowViews::standIns(CADViewerWidget::Options viewerOptions) {
    WindowViews views;
    views.makeFeatureTree = [](FeatureTreeViewArguments, QWidget* parent) {
        return placeholder("sidebar.featureTree", "Features", parent);
    };
    views.makeContent = [viewerOptions](CADContentViewArguments arguments, QWidget* parent) -> QWidget* {
        return new StandInContentView(std::move(arguments), viewerOptions, parent);
    };
    views.makeToolbar = [](ToolbarViewArguments, QWidget* parent) {
        auto* items = new QWidget(parent);
        items->setObjectName("toolbar.items");
        return items;
    };
    views.makeChatSidebar = [](ChatSidebarArguments, QWidget* parent) {
        return placeholder("chat.sidebar", "Assistant", parent);
    };
    return views;
}

}  // namespace zintrel
