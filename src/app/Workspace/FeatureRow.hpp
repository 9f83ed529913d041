// One row of the sidebar tree: its icon in the row's colour, its name, and at most one mark at the
// right edge (the status text in its colour, else an orange warning triangle, else the link of a
// linked instance). While the row is renamed its name becomes a one-line field ("sidebar.renameField",
// placeholder "Name") that holds the tree's rename text; Return or leaving the field ends the rename.
#pragma once

#include <functional>
#include <string>

#include <QStyledItemDelegate>

namespace zintrel {

class FeatureRow final : public QStyledItemDelegate {
public:
    // Roles of the row's trailing mark: its kind (RowTrailingMark::Kind), the status text and colour.
    static constexpr int markKindRole = Qt::UserRole + 10;
    static constexpr int markTextRole = Qt::UserRole + 11;
    static constexpr int markColorRole = Qt::UserRole + 12;

    FeatureRow(std::function<std::string()> renameText, std::function<void(const std::string&)> setRenameText,
               std::function<void(const QModelIndex&)> commitRename, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The field holds the tree's rename text; the model is never written through the field.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<std::string()> renameText_;
    std::function<void(const std::string&)> setRenameText_;
    std::function<void(const QModelIndex&)> commitRename_;
};

}  // namespace zintrel
