/*
 * Shows the feature tree by passing the controller's nodes through an outline into a Qt item
 * model. On a change, sync() updates the model, and the outline announces the inserted, removed,
 * moved and changed rows, which the model turns into Qt's signals. applyState() then copies the
 * open rows, the selection and the rename from the controller to the view. User input takes the
 * opposite way, from the view's signals to the controller, and mostly ends in another
 * applyState(). The applying_ flag separates the two directions, so that changes made by the view
 * itself are not taken for the user's.
 */
#include "app/Workspace/FeatureTreeView.hpp"

#include <QAbstractItemModel>
#include <QAction>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "app/Shell/ViewBinding.hpp"
#include "app/Workspace/FeatureRow.hpp"
#include "app/Workspace/Logic/FeatureOutline.hpp"
#include "app/Workspace/Logic/FeatureRowModel.hpp"
#include "app/Workspace/SymbolIcons.hpp"

namespace zintrel {

namespace {

// What the outline needs to know about a node: its identity, how to take its children out, and
// whether two versions of it look the same as a row.
struct NodeTraits {
    static const UUID& id(const FeatureTreeNode& node) { return node.id; }
    static std::optional<std::vector<FeatureTreeNode>> takeChildren(FeatureTreeNode& node) {
        std::optional<std::vector<FeatureTreeNode>> children = std::move(node.children);
        // A moved-from optional still holds a value, so the reset is what leaves the node without
        // a child list. The returned optional keeps "no list" apart from "an empty list", which
        // hasChildren() relies on.
        node.children.reset();
        return children;
    }
    // Everything a row shows, colours and tooltip included (the nodes' own equality leaves those out).
    static bool sameRow(const FeatureTreeNode& a, const FeatureTreeNode& b) {
        return a.id == b.id && a.name == b.name && a.icon == b.icon && a.iconColor == b.iconColor &&
               a.tooltip == b.tooltip && a.showWarning == b.showWarning && a.statusText == b.statusText &&
               a.statusColor == b.statusColor && a.isDocument == b.isDocument && a.kind == b.kind &&
               a.isLinkedInstance == b.isLinkedInstance && a.featureID == b.featureID;
    }
};

using TreeOutline = Outline<FeatureTreeNode, NodeTraits>;
using Item = TreeOutline::Item;

QColor qColor(const Color& color) { return QColor::fromRgbF(color.r, color.g, color.b, color.a); }

}  // namespace

// The outline's rows as a Qt model: one column, the outline's items behind the indexes.
class FeatureTreeItemModel final : public QAbstractItemModel, public TreeOutline::Listener {
public:
    explicit FeatureTreeItemModel(QObject* parent) : QAbstractItemModel(parent) {}

    // The model passes itself as the listener, so the begin and end calls below arrive while the
    // outline is being changed.
    void update(std::vector<FeatureTreeNode> roots) { outline_.update(std::move(roots), this); }
    const TreeOutline& outline() const { return outline_; }

    // The index must come from this model: its internal pointer is taken to be an Item without a
    // check. An invalid index gives null.
    static const Item* itemOf(const QModelIndex& index) {
        return index.isValid() ? static_cast<const Item*>(index.internalPointer()) : nullptr;
    }
    QModelIndex indexOf(const Item* item) const {
        // Null becomes the invalid index, Qt's name for the root, so a null parent in the
        // announcements means the top level. The position comes from item->row, which has to be
        // current.
        return item ? createIndex(item->row, 0, const_cast<Item*>(item)) : QModelIndex();
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const auto& items = parent.isValid() ? itemOf(parent)->children : outline_.roots();
        if (column != 0 || row < 0 || row >= static_cast<int>(items.size())) return {};
        return createIndex(row, 0, items[static_cast<std::size_t>(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override {
        const Item* item = itemOf(child);
        return item ? indexOf(item->parent) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override {
        // By Qt's convention only column 0 has children.
        if (parent.column() > 0) return 0;
        return static_cast<int>(parent.isValid() ? itemOf(parent)->children.size() : outline_.roots().size());
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    bool hasChildren(const QModelIndex& parent) const override {
        // A row with an empty child list still opens (a part without features).
        return parent.isValid() ? itemOf(parent)->hasChildList : !outline_.roots().empty();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return QString("Features");
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const Item* item = itemOf(index);
        if (item == nullptr) return {};
        const FeatureTreeNode& node = item->node;
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole: return QString::fromStdString(node.name);
            case Qt::DecorationRole: return icon(node.icon.macSymbol(), node.iconColor);
            case Qt::ToolTipRole: return QString::fromStdString(node.tooltip.value_or(""));
            case FeatureTreeView::identifierRole: return QString::fromStdString(node.accessibilityID());
            case FeatureTreeView::nodeIDRole: return QString::fromStdString(node.id.uuidString());
            case FeatureRow::markKindRole:
                return static_cast<int>(
                    RowTrailingMark::choose(node.statusText, node.statusColor, node.showWarning, node.isLinkedInstance).kind);
            case FeatureRow::markTextRole: return QString::fromStdString(node.statusText.value_or(""));
            // Without a colour the variant is invalid, and FeatureRow paints the status text in
            // the secondary colour.
            case FeatureRow::markColorRole: return node.statusColor ? QVariant(qColor(*node.statusColor)) : QVariant();
            default: return {};
        }
    }

    // ---- The outline's announcements ----
    void beginInsert(const Item* parent, int first, int last) override { beginInsertRows(indexOf(parent), first, last); }
    void endInsert() override { endInsertRows(); }
    // Qt must hear of a removal before the items go, because it still asks for indexes and parents
    // in between. That is why the announcements come in pairs.
    void beginRemove(const Item* parent, int first, int last) override { beginRemoveRows(indexOf(parent), first, last); }
    void endRemove() override { endRemoveRows(); }
    void beginMove(const Item* parent, int from, int to) override {
        const QModelIndex at = indexOf(parent);
        // `to` is handed on unchanged, so it must follow Qt's numbering: the row before which the
        // moved one lands, counted before the move. Moving row 3 to the top is 3 and 0. Qt refuses
        // `from` and `from + 1` as targets, since neither moves anything.
        beginMoveRows(at, from, from, at, to);
    }
    void endMove() override { endMoveRows(); }
    void rowChanged(const Item& item) override {
        const QModelIndex at = indexOf(&item);
        // For a row with an open rename field the view answers this by calling the delegate's
        // setEditorData again, which is why that method compares the text before setting it.
        Q_EMIT dataChanged(at, at);
    }

private:
    // Drawing an icon costs more than the rest of a row; each symbol and colour is drawn once.
    const QIcon& icon(const std::string& symbol, const Color& color) const {
        // The colour part has a fixed length, "#" and eight hex digits, so a symbol and a colour
        // cannot run together into another pair's key.
        const QString key = QString::fromStdString(symbol) + qColor(color).name(QColor::HexArgb);
        auto found = icons_.find(key);
        if (found == icons_.end()) found = icons_.insert(key, symbolIcon(symbol, qColor(color)));
        // The reference lasts until the next insertion into the hash; data() copies the icon into
        // its result at once.
        return *found;
    }

    TreeOutline outline_;
    // Mutable because data() is const and fills the cache as rows are asked for.
    mutable QHash<QString, QIcon> icons_;
};

FeatureTreeView::FeatureTreeView(FeatureTreeViewArguments arguments, QWidget* parent)
    : QTreeView(parent), controller_(std::make_unique<FeatureTreeController>(std::move(arguments))) {
    setObjectName("sidebar.featureTree");
    setWindowTitle("Features");
    setMinimumWidth(200);
    model_ = new FeatureTreeItemModel(this);
    // setModel gives the view a new selection model, so the connection to selectionModel() below
    // has to come after it.
    setModel(model_);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The items are flagged editable, but no click or key opens an editor; applyState() opens the
    // rename field.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setContextMenuPolicy(Qt::CustomContextMenu);

    auto* row = new FeatureRow(
        [this] { return controller_->renameText(); },
        [this](const std::string& text) { controller_->setRenameText(text); },
        [this](const QModelIndex& index) {
            if (const std::optional<FeatureTreeNode> node = nodeAt(index)) controller_->commitRename(*node);
            applyState();
        },
        this);
    setItemDelegate(row);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection& selected) {
        // Deselecting is ignored, so clearing the selection does not change the selected id in the
        // controller.
        if (applying_ || selected.indexes().isEmpty()) return;
        if (const std::optional<FeatureTreeNode> node = nodeAt(selected.indexes().front())) {
            controller_->setSelectedNodeID(node->id);
        }
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // applyState() opens and closes rows itself, which raises the same signals. Without the
        // flag they would be written back and start applyState() again from within.
        if (const std::optional<FeatureTreeNode> node = nodeAt(index); node && !applying_) {
            controller_->setExpanded(node->id, true);
            applyState();  // other rows with the same id open too
        }
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const std::optional<FeatureTreeNode> node = nodeAt(index); node && !applying_) {
            controller_->setExpanded(node->id, false);
            applyState();
        }
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = indexAt(at);
        // The menu's event loop may close the window, which deletes the tree and its menu with it.
        const QPointer<QMenu> menu = makeContextMenu(index, this);
        if (menu.isNull()) return;
        menu->exec(viewport()->mapToGlobal(at));
        // If the tree was deleted while the menu was open, the pointer is null and this does
        // nothing. The lambda must not touch `this` after exec() for the same reason.
        delete menu.data();
    });

    // Created last, since sync() uses the controller, the model and the delegate set up above.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

// Ends the binding while the members its callback uses still exist. Left to the automatic order,
// renameIndex_ and lastNewlyCreated_ would go first, being declared after it.
FeatureTreeView::~FeatureTreeView() { binding_.reset(); }

void FeatureTreeView::syncNow() { binding_->syncNow(); }

void FeatureTreeView::sync() {
    model_->update(controller_->buildRoots());
    // Opens a newly created item on every change of the hub's value after the first look.
    const std::optional<UUID> newly = controller_->hub().documentSessions().newlyCreatedFeatureID();
    // The outer optional is empty before the first sync, the inner one while there is no new item.
    // If the first sync finds item A, it is only recorded; a later change to B is reported, and so
    // is a change to none.
    if (lastNewlyCreated_ && *lastNewlyCreated_ != newly) controller_->newlyCreatedChanged(newly);
    // Read again, because the call above may have changed the hub's value; the next sync compares
    // with what is there now.
    lastNewlyCreated_ = controller_->hub().documentSessions().newlyCreatedFeatureID();
    applyState();
}

void FeatureTreeView::applyState() {
    // Stays set until the end, so the selection and expansion handlers ignore the signals raised
    // by the changes below.
    applying_ = true;
    const TreeOutline& outline = model_->outline();
    outline.forEach([&](const Item& item) {
        if (!item.hasChildList) return;
        const QModelIndex index = model_->indexOf(&item);
        const bool open = controller_->isExpanded(item.node.id);
        // Rows already in the right state are left alone.
        if (isExpanded(index) != open) setExpanded(index, open);
    });

    // The selection: kept on the row showing the selected id when there is one, else the first
    // row with that id.
    const UUID selected = controller_->selectedNodeID();
    const std::optional<FeatureTreeNode> current = nodeAt(currentIndex());
    // The same id can stand in several rows, so a current row with the right id is kept even if it
    // is not the first. It must also be selected: clearSelection() leaves the current index in
    // place.
    if (!current || current->id != selected || !selectionModel()->isSelected(currentIndex())) {
        if (const Item* item = outline.find(selected)) {
            selectionModel()->setCurrentIndex(model_->indexOf(item), QItemSelectionModel::ClearAndSelect);
        } else {
            selectionModel()->clearSelection();
        }
    }

    // The rename field: open on the row being renamed, closed otherwise. A row that is gone ends
    // its rename without renaming anything.
    const std::optional<UUID>& renaming = controller_->renamingNodeID();
    const Item* renamed = nullptr;
    if (renaming) {
        // The persistent index is invalid once its row is removed. While it is valid and still
        // shows the renamed id, that row keeps the field, even if another row with the same id now
        // comes earlier.
        const Item* kept = static_cast<const Item*>(renameIndex_.isValid() ? renameIndex_.internalPointer() : nullptr);
        renamed = kept && kept->node.id == *renaming ? kept : outline.find(*renaming);
        if (renamed == nullptr) {
            controller_->endRename();
        }
    }
    // With no rename, or with its row gone, `renamed` is null and `wanted` is invalid: an open
    // field is closed and none is opened.
    const QModelIndex wanted = model_->indexOf(renamed);
    if (renameIndex_.isValid() && renameIndex_ != wanted) closePersistentEditor(renameIndex_);
    if (wanted.isValid() && renameIndex_ != wanted) {
        openPersistentEditor(wanted);
        // A field opened this way does not take the focus by itself. Without the focus, typing
        // would go elsewhere, and there would be no focus loss to end the rename.
        if (QWidget* field = indexWidget(wanted)) field->setFocus(Qt::OtherFocusReason);
    }
    renameIndex_ = wanted;
    applying_ = false;
}

std::optional<FeatureTreeNode> FeatureTreeView::nodeAt(const QModelIndex& index) const {
    const Item* item = FeatureTreeItemModel::itemOf(index);
    if (item == nullptr) return std::nullopt;
    // Returns a copy, so callers can go on using the node after the model has changed.
    return item->node;
}

QModelIndex FeatureTreeView::indexOfIdentifier(const QString& identifier) const {
    QModelIndex found;
    const std::string wanted = identifier.toStdString();
    model_->outline().forEach([&](const Item& item) {
        // forEach has no early exit here; testing `found` first keeps the first match and skips
        // comparing the remaining rows.
        if (!found.isValid() && item.node.accessibilityID() == wanted) found = model_->indexOf(&item);
    });
    return found;
}

QWidget* FeatureTreeView::renameField() const { return renameIndex_.isValid() ? indexWidget(renameIndex_) : nullptr; }

QMenu* FeatureTreeView::makeContextMenu(const QModelIndex& index, QWidget* parent) {
    const std::optional<FeatureTreeNode> node = nodeAt(index);
    if (!node) return nullptr;
    const std::vector<FeatureTreeMenuItem> items = controller_->menuItems(*node);
    if (items.empty()) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName("contextMenu");
    const QPointer<FeatureTreeView> self(this);
    for (const FeatureTreeMenuItem& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.label));
        action->setObjectName(QString::fromStdString(item.identifier));
        action->setProperty("destructive", item.isDestructive);
        // The action keeps the node's id and not its index, because the rows may be rebuilt while
        // the menu is open.
        const UUID nodeID = node->id;
        const ContextMenuAction chosen = item.action;
        connect(action, &QAction::triggered, this, [self, nodeID, chosen] {
            if (!self) return;
            self->controller_->perform(nodeID, chosen);
            // Shows the result at once, such as the rename field after "Rename".
            self->applyState();
        });
    }
    return menu;
}

void FeatureTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The event's position is in viewport coordinates, as indexAt() expects.
    if (const std::optional<FeatureTreeNode> node = nodeAt(indexAt(event->position().toPoint()))) {
        // An empty handler means the node has no double click action, and the event goes on to
        // QTreeView.
        if (const std::function<void()> handler = controller_->doubleClickHandler(*node)) {
            handler();
            event->accept();
            return;
        }
    }
    QTreeView::mouseDoubleClickEvent(event);
}

QWidget* makeFeatureTreeView(FeatureTreeViewArguments arguments, QWidget* parent) {
    return new FeatureTreeView(std::move(arguments), parent);
}

}  // namespace zintrel
