#include "Chat/ChatStyle.hpp"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>

#include "Workspace/SymbolIcons.hpp"

namespace zintrel::chatStyle {

QColor blue() {
    return QColor(0, 122, 255);
}
QColor orange() {
    return QColor(255, 149, 0);
}
QColor purple() {
    return QColor(175, 82, 222);
}
QColor green() {
    return QColor(52, 199, 89);
}
QColor gray() {
    return QColor(142, 142, 147);
}
QColor red() {
    return QColor(255, 59, 48);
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
    return gray();
}

namespace {
QColor textAt(const QWidget& widget, double opacity) {
    QColor text = widget.palette().color(QPalette::WindowText);
    text.setAlphaF(static_cast<float>(opacity));
    return text;
}
}  // namespace

QColor secondaryText(const QWidget& widget) {
    return textAt(widget, 0.55);
}
QColor tertiaryText(const QWidget& widget) {
    return textAt(widget, 0.35);
}

QColor secondaryTint(double opacity) {
    QColor tint = gray();
    tint.setAlphaF(static_cast<float>(opacity));
    return tint;
}

QString css(const QColor& color) {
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
    label->setFixedSize(size, size);
    label->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    return label;
}

QFont font(TextStyle style, bool medium) {
    QFont font = QApplication::font();
    double points = 13;
    switch (style) {
        case TextStyle::caption2:
            points = 10;
            break;
        case TextStyle::caption:
            points = 10.5;
            break;
        case TextStyle::subheadline:
            points = 11.5;
            break;
        case TextStyle::body:
            points = 13;
            break;
        case TextStyle::headline:
            points = 13;
            font.setBold(true);
            break;
        case TextStyle::title3:
            points = 15;
            break;
        case TextStyle::title2:
            points = 17;
            break;
    }
    font.setPointSizeF(points);
    if (medium) font.setWeight(QFont::Medium);
    return font;
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

QWidget* busyIndicator(int size, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size * 2, std::max(4, size / 3));
    bar->setObjectName("chat.progress");
    return bar;
}

}  // namespace zintrel::chatStyle
