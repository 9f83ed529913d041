// The sidebar's feature tree: a QTreeView ("sidebar.featureTree", headed "Features") over the rows
// of the window's document. Every change the hub reports rebuilds the rows and updates the model
// in place, so open rows, the selection, the scroll position and an open rename field stay as
// they were. The selection is the hub's selected feature (the document root while there is none),
// a newly created item opens, each row has its context menu, a double click edits an extrude,
// revolve or mate, and "Rename" turns a row into its rename field ("sidebar.renameField").
//
// Each row carries its accessibility identifier under `identifierRole`, where UI automation
// finds it.
#pragma once

#include <memory>
#include <optional>

#include <QTreeView>

#include "app/Workspace/Logic/FeatureTreeController.hpp"

class QMenu;

namespace zintrel {

class FeatureTreeItemModel;
class ViewBinding;

class FeatureTreeView final : public QTreeView {
public:
    // A row's accessibility identifier ("sidebar.feature.Sketch 1", "sidebar.documentRoot", ...).
    static constexpr int identifierRole = Qt::UserRole + 1;
    // The row's node id as text.
    static constexpr int nodeIDRole = Qt::UserRole + 2;

    FeatureTreeView(FeatureTreeViewArguments arguments, QWidget* parent = nullptr);
    ~FeatureTreeView() override;

    FeatureTreeController& controller() { return *controller_; }
    // The first row with the identifier, depth first; invalid when there is none.
    QModelIndex indexOfIdentifier(const QString& identifier) const;
    // The row's node; none for an invalid index.
    std::optional<FeatureTreeNode> nodeAt(const QModelIndex& index) const;
    // The row's context menu as it would open now (owned by the caller); null for no items.
    QMenu* makeContextMenu(const QModelIndex& index, QWidget* parent);
    // The open rename field, if any.
    QWidget* renameField() const;
    // Brings the view in line with the hub and the tree's own state now.
    void syncNow();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void sync();
    void applyState();
    void rowDataChanged();

    std::unique_ptr<FeatureTreeController> controller_;
    FeatureTreeItemModel* model_ = nullptr;
    std::unique_ptr<ViewBinding> binding_;
    std::optional<std::optional<UUID>> lastNewlyCreated_;  // none before the first sync
    bool applying_ = false;
    QPersistentModelIndex renameIndex_;
};

// The window's constructor of its sidebar tree.
QWidget* makeFeatureTreeView(FeatureTreeViewArguments arguments, QWidget* parent);

}  // namespace zintrel
