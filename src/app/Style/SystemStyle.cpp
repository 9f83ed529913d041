#include "Style/SystemStyle.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

namespace zintrel {

QColor SystemColors::withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor SystemColors::primary(const QWidget& widget) {
    return widget.palette().color(QPalette::WindowText);
}

QColor SystemColors::secondary(const QWidget& widget) {
    return widget.palette().color(QPalette::PlaceholderText);
}

QFont fontOf(TextStyle style, QFont::Weight weight) {
    QFont font = QApplication::font();
    switch (style) {
        case TextStyle::largeTitle:
            font.setPointSizeF(26);
            break;
        case TextStyle::headline:
            font.setPointSizeF(13);
            if (weight == QFont::Normal) weight = QFont::Bold;
            break;
        case TextStyle::body:
            font.setPointSizeF(13);
            break;
        case TextStyle::subheadline:
            font.setPointSizeF(11);
            break;
        case TextStyle::caption:
            font.setPointSizeF(10);
            break;
        case TextStyle::caption2:
            font.setPointSizeF(9);
            break;
    }
    font.setWeight(weight);
    return font;
}

QFont monospacedFontOf(TextStyle style) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(fontOf(style).pointSizeF());
    return font;
}

}  // namespace zintrel
