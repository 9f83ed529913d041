/*
 * Draws a sidebar row with its trailing mark and supplies the field that replaces the name during
 * a rename. Painting reads the mark's kind, text and colour from the model's roles and narrows the
 * name to make room. The rename field exchanges its text through the callbacks given to the
 * constructor: edits go out through one, the current text comes in through another, and Return or
 * losing the focus calls the third to commit.
 */
#include "app/Workspace/FeatureRow.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include "app/Style/SystemStyle.hpp"
#include "app/Workspace/Logic/FeatureRowModel.hpp"
#include "app/Workspace/SymbolIcons.hpp"

namespace zintrel {
namespace {

// The rename field: leaving it ends the rename as Return does.
class RenameField final : public QLineEdit {
public:
    RenameField(std::function<void()> onFocusLost, QWidget* parent) : QLineEdit(parent), onFocusLost_(std::move(onFocusLost)) {}

protected:
    // The event's reason is not looked at, so any loss of focus counts as leaving the field.
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (onFocusLost_) onFocusLost_();
    }

private:
    std::function<void()> onFocusLost_;
};

// An option without a widget falls back to the palette's placeholder colour.
QColor secondaryText(const QStyleOptionViewItem& option) {
    return option.widget ? SystemColors::secondary(*option.widget) : option.palette.color(QPalette::PlaceholderText);
}

constexpr int markSpacing = 6;
constexpr int markIconSize = 12;

}  // namespace

FeatureRow::FeatureRow(std::function<std::string()> renameText, std::function<void(const std::string&)> setRenameText,
                       std::function<void(const QModelIndex&)> commitRename, QObject* parent)
    : QStyledItemDelegate(parent),
      renameText_(std::move(renameText)),
      setRenameText_(std::move(setRenameText)),
      commitRename_(std::move(commitRename)) {}

void FeatureRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using Kind = RowTrailingMark::Kind;
    const auto kind = static_cast<Kind>(index.data(markKindRole).toInt());
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    QRect markArea;
    if (kind != Kind::none) {
        // The mark takes the right end of the row; the name is elided before it.
        const int width = kind == Kind::statusText
                              ? QFontMetrics(fontOf(TextStyle::caption)).horizontalAdvance(index.data(markTextRole).toString()) +
                                    markSpacing
                              : markIconSize + markSpacing;
        // An icon mark is 12 + 6 = 18 wide. With the row's right edge at 199, this area starts at
        // 181, the name ends there, and the icon below is drawn from 184.
        markArea = QRect(option.rect.right() - width, option.rect.top(), width, option.rect.height());
    }
    QStyleOptionViewItem named = option;
    // Without a mark the area is a null rectangle of width 0, so the name keeps the full row.
    named.rect.setRight(option.rect.right() - markArea.width());
    QStyledItemDelegate::paint(painter, named, index);
    if (kind == Kind::none) return;

    // The view paints its rows with the same painter; the font and pen set here must not carry
    // over to the next one.
    painter->save();
    if (kind == Kind::statusText) {
        painter->setFont(fontOf(TextStyle::caption));
        const QVariant color = index.data(markColorRole);
        painter->setPen(color.isValid() ? color.value<QColor>() : secondaryText(option));
        painter->drawText(markArea.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter,
                          index.data(markTextRole).toString());
    } else {
        const bool warning = kind == Kind::warning;
        const QColor color = warning ? SystemColors::orange() : secondaryText(option);
        const QIcon icon = symbolIcon(warning ? warningMarkSymbol : linkedInstanceMarkSymbol, color);
        const QRect square(markArea.right() - markIconSize - 2, markArea.center().y() - markIconSize / 2, markIconSize,
                           markIconSize);
        icon.paint(painter, square);
    }
    painter->restore();
}

QWidget* FeatureRow::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    // A persistent index follows its row when others are inserted or moved and turns invalid when
    // the row is removed. A late Return or focus loss then commits nothing instead of hitting
    // another row.
    const QPersistentModelIndex row(index);
    auto* field = new RenameField([commit = commitRename_, row] {
        if (row.isValid()) commit(row);
    }, parent);
    field->setObjectName("sidebar.renameField");
    field->setPlaceholderText("Name");
    field->setFrame(true);
    // setText does not raise textEdited, so filling the field in setEditorData does not write the
    // text back.
    connect(field, &QLineEdit::textEdited, field, [set = setRenameText_](const QString& text) { set(text.toStdString()); });
    connect(field, &QLineEdit::returnPressed, field, [commit = commitRename_, row] {
        if (row.isValid()) commit(row);
    });
    return field;
}

void FeatureRow::setEditorData(QWidget* editor, const QModelIndex&) const {
    // The field ends the rename itself (Return, leaving it); the view's own editing keys, which would
    // commit into the model and close the field a second time, stay out of it.
    editor->removeEventFilter(const_cast<FeatureRow*>(this));
    auto* field = static_cast<QLineEdit*>(editor);
    const QString text = QString::fromStdString(renameText_());
    // A rebuild that touches the row must not reset what is being typed.
    if (field->text() != text) field->setText(text);
}

void FeatureRow::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    // The field takes the name's place, right of the icon.
    const int iconWidth = row.decorationSize.width() + 4;
    // A 16 pixel icon moves the left edge by 20. The right edge stays, so the field also covers
    // the trailing mark.
    editor->setGeometry(option.rect.adjusted(iconWidth, 0, 0, 0));
}

}  // namespace zintrel
