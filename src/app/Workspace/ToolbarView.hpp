// The window toolbar's own items: the part, sketch or assembly tools as the editor's context asks,
// laid out as tool buttons with their icon over their label. Each item is a QAction named by its
// accessibility identifier, and the button that shows it carries the same name. The items follow
// the hub through observation: the layout when the context changes, enabled states with the
// read-only flag and the assembly's size, the pressed tool with the window's tool mode, and the
// Constraints menu's entries with every change of the sketch selection and again when it opens.
// The toolbar keeps no state of its own and writes only the window's tool mode.
#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "app/Shell/Logic/WindowViewArguments.hpp"
#include "app/Workspace/Logic/ToolbarModel.hpp"

class QAction;
class QHBoxLayout;
class QMenu;
class QToolButton;

namespace zintrel {

class ViewBinding;

class ToolbarView final : public QWidget {
public:
    ToolbarView(ToolbarViewArguments arguments, QWidget* parent = nullptr);
    ~ToolbarView() override;

    // The layout shown now.
    ToolbarLayout layout() const { return layout_; }
    // The item's action by identifier (or by label for the one item without an identifier);
    // null when the layout has no such item.
    QAction* itemAction(const QString& name) const;
    // The entries of the item's menu, in order, sections' titles left out.
    std::vector<QAction*> menuEntries(const QString& name) const;
    // The item's menu; null for a button.
    QMenu* itemMenu(const QString& name) const;

private:
    struct Shown {
        ToolbarItem item;
        QAction* action = nullptr;
        QToolButton* button = nullptr;
        QMenu* menu = nullptr;
        std::vector<QAction*> entries;  // the menu's entries, in order
    };

    ToolbarInputs readInputs() const;
    void sync();
    void rebuild(std::vector<ToolbarItem> items);
    void refresh(std::vector<ToolbarItem> items);
    void fillMenu(Shown& shown);
    void refreshConstraintMenu();
    void perform(const ToolbarCommand& command);
    void toolToggled(const SketchEditorMode& mode, bool on);

    ToolbarViewArguments arguments_;
    ToolbarLayout layout_ = ToolbarLayout::part;
    QHBoxLayout* row_ = nullptr;
    std::vector<std::unique_ptr<Shown>> shown_;
    std::vector<QWidget*> separators_;
    std::unique_ptr<ViewBinding> binding_;
};

// The window's constructor of its toolbar items.
QWidget* makeToolbarView(ToolbarViewArguments arguments, QWidget* parent);

}  // namespace zintrel
