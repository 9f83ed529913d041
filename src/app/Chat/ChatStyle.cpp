/*
 * Supplies the colours, icons, fonts and small widgets the chat's views are drawn with, mostly by
 * forwarding to the application's shared style. Nothing is stored here: each call asks the shared
 * style again, and tints are built on gray and turned by css() into text for style sheets and
 * message markup. The pixmaps and widgets need a running QApplication, so call these functions
 * only after it exists.
 */
#include "app/Chat/ChatStyle.hpp"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include "app/Style/BusyIndicator.hpp"
#include "app/Style/SystemStyle.hpp"
#include "app/Workspace/SymbolIcons.hpp"

namespace zintrel::chatStyle {

QColor blue() {
    return SystemColors::blue();
}
QColor orange() {
    return SystemColors::orange();
}
// A fixed colour, unlike its neighbours, which follow SystemColors.
QColor purple() {
    return QColor(175, 82, 222);
}
QColor green() {
    return SystemColors::green();
}
QColor gray() {
    return SystemColors::gray();
}
QColor red() {
    return SystemColors::red();
}

QColor color(ToolCallColor color) {
    switch (color) {
        case ToolCallColor::blue:
            return blue();
        case ToolCallColor::orange:
            return orange();
        case ToolCallColor::purple:
            return purple();
        case ToolCallColor::green:
            return green();
        case ToolCallColor::gray:
            return gray();
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new one is not handled.
    return gray();
}

QColor secondaryText(const QWidget& widget) {
    return SystemColors::secondary(widget);
}
QColor tertiaryText(const QWidget& widget) {
    return SystemColors::withOpacity(SystemColors::secondary(widget), 0.6);
}

QColor secondaryTint(double opacity) {
    return SystemColors::withOpacity(gray(), opacity);
}

// Both members are strings, so swapping the tint and the font family would still compile.
RichTextStyle messageTextStyle() {
    return {css(secondaryTint(0.2)).toStdString(), fixedPitchFamily().toStdString()};
}

QString css(const QColor& color) {
    // HexRgb drops alpha, so only opaque colours take this path: purple() gives "#af52de". An
    // alpha of 51 gives 51/255, written "0.20", with a point in every locale.
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QString("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 2));
}

QIcon icon(std::string_view symbol, const QColor& color) {
    return symbolIcon(symbol, color);
}

QLabel* iconLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolIcon(symbol, color).pixmap(size, size));
    // The icon may yield a smaller pixmap than asked for; the fixed size keeps the label's place
    // square regardless.
    label->setFixedSize(size, size);
    // Keeps the symbol's name readable from the label, as the pixmap cannot tell it. The length is
    // passed because a string_view need not end in a null.
    label->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    return label;
}

QFont font(TextStyle style, bool medium) {
    // The shared styles where there is one; the sizes in between as the platform draws them.
    QFont made;
    switch (style) {
        case TextStyle::caption2:
            made = fontOf(zintrel::TextStyle::caption2);
            break;
        case TextStyle::caption:
            made = fontOf(zintrel::TextStyle::caption);
            break;
        case TextStyle::body:
            made = fontOf(zintrel::TextStyle::body);
            break;
        case TextStyle::headline:
            made = fontOf(zintrel::TextStyle::headline);
            break;
        case TextStyle::subheadline:
        case TextStyle::title3:
        case TextStyle::title2: {
            made = fontOf(zintrel::TextStyle::body);
            const double points[] = {11.5, 15, 17};
            made.setPointSizeF(points[static_cast<int>(style) - static_cast<int>(TextStyle::subheadline)]);
            break;
        }
    }
    // Replaces whatever weight the shared style set, the headline's included; without `medium`
    // that weight stays.
    if (medium) made.setWeight(QFont::Medium);
    return made;
}

QSize ElidedLabel::minimumSizeHint() const {
    // A minimum width of 0 lets a layout squeeze the label below its text's width, which is when
    // the ellipsis appears.
    return {0, QLabel::minimumSizeHint().height()};
}

// Replaces QLabel's own painting, so the label's alignment is ignored and markup would show
// literally. The cut is worked out at every paint from the current width, so it follows a resize.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

QWidget* busyIndicator(QWidget* parent) {
    auto* indicator = new BusyIndicator(parent);
    indicator->setObjectName("chat.progress");
    return indicator;
}

}  // namespace zintrel::chatStyle
