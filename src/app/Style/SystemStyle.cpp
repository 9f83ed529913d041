#include "app/Style/SystemStyle.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>

namespace zintrel {

namespace {

// The system's fixed font when it resolves to a face Qt reports as fixed-pitch; otherwise the first
// installed family for Latin text that does. Which face "monospace" gives depends on the font
// packages installed: with some it is a face whose spacing fontconfig leaves unset, which Qt takes
// for proportional. A listed family counts only when asking for it gives that very face, since an
// alias such as "Monospace" is listed as fixed-pitch and resolves to whatever "monospace" does.
QString lookUpFixedPitchFamily() {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(system).fixedPitch()) return system.family();
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        if (!QFontDatabase::isFixedPitch(family) || QFontDatabase::isPrivateFamily(family)) continue;
        const QFontInfo face{QFont(family)};
        if (face.fixedPitch() && face.family() == family) return family;
    }
    return system.family();  // no fixed-pitch face installed: the closest there is
}

}  // namespace

QString fixedPitchFamily() {
    static const QString family = lookUpFixedPitchFamily();
    return family;
}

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
    font.setFamily(fixedPitchFamily());
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(fontOf(style).pointSizeF());
    return font;
}

}  // namespace zintrel
