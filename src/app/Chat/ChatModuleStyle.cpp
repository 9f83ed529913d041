/*
 * Draws the chat views' symbols and tinted backgrounds. A single symbol takes the same path as a
 * row of them: each glyph is painted into one transparent pixmap, which becomes the icon. A tint
 * stays a named colour with an opacity until a widget is at hand, since primary and secondary
 * depend on that widget; TintedPanel resolves its own tint each time it paints.
 */
#include "app/Chat/ChatModuleStyle.hpp"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/Style/SystemStyle.hpp"
#include "app/Workspace/SymbolIcons.hpp"

namespace zintrel {

QIcon chatSymbol(std::string_view name, int side, QColor color) {
    return chatSymbolRow({name}, side, color);
}

QIcon chatSymbolRow(const std::vector<std::string_view>& names, int side, QColor color) {
    if (names.empty() || side <= 0) return {};
    const int gap = side / 4;
    // A quarter of the side separates neighbours, with none after the last: three symbols at side
    // 16 have gaps of 4 and need 3 * 20 - 4 = 56 points.
    QPixmap pixmap(static_cast<int>(names.size()) * (side + gap) - gap, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (std::size_t i = 0; i < names.size(); ++i) {
        painter.drawPixmap(static_cast<int>(i) * (side + gap), 0,
                           symbolIcon(names[i], color).pixmap(side, side));
    }
    // Painting ends here so that the icon takes its copy of a pixmap no painter is still working
    // on.
    painter.end();
    return QIcon(pixmap);
}

QLabel* makeSymbolLabel(std::string_view name, int side, QColor color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString("symbol.") +
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    label->setPixmap(symbolIcon(name, color).pixmap(side, side));
    label->setFixedSize(side, side);
    return label;
}

QColor colorOf(ChatColor color, const QWidget& widget) {
    switch (color) {
        case ChatColor::blue:
            return SystemColors::blue();
        case ChatColor::white:
            return Qt::white;
        case ChatColor::primary:
            return SystemColors::primary(widget);
        case ChatColor::secondary:
            return SystemColors::secondary(widget);
        case ChatColor::orange:
            return SystemColors::orange();
        case ChatColor::green:
            return SystemColors::green();
        case ChatColor::black:
            return Qt::black;
    }
    // Reached only by a value outside the listed enumerators; it falls back to the primary colour.
    return SystemColors::primary(widget);
}

QColor colorOf(TintedColor tint, const QWidget& widget) {
    return SystemColors::withOpacity(colorOf(tint.color, widget), tint.opacity);
}

TintedPanel::TintedPanel(TintedColor tint, int radius, int padding, QWidget* parent)
    : QWidget(parent), tint_(tint), radius_(radius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
}

void TintedPanel::setTint(TintedColor tint) {
    // An unchanged tint schedules no repaint, so callers can set it freely on each refresh.
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

void TintedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorOf(tint_, *this));
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace zintrel
