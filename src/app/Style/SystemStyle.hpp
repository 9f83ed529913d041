// The look the application's views share: the platform's standard colours by name (the values of
// the system palette the views were designed against), the text styles of titles, headlines and
// captions, and the secondary text colour of the current palette.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace zintrel {

struct SystemColors {
    static QColor gray() { return {142, 142, 147}; }
    static QColor red() { return {255, 59, 48}; }
    static QColor blue() { return {0, 122, 255}; }
    static QColor green() { return {52, 199, 89}; }
    static QColor orange() { return {255, 149, 0}; }
    static QColor yellow() { return {255, 204, 0}; }
    // The colour at an opacity from 0 to 1.
    static QColor withOpacity(QColor color, double opacity);
    // The text colours of the widget's palette: primary (its text) and secondary (its placeholder
    // text, a dimmed grey).
    static QColor primary(const QWidget& widget);
    static QColor secondary(const QWidget& widget);
};

enum class TextStyle { largeTitle, headline, body, subheadline, caption, caption2 };
// The font of a text style, from the application's font; headlines are bold unless a weight is
// given.
QFont fontOf(TextStyle style, QFont::Weight weight = QFont::Normal);
// The same with the fixed-pitch family (code, JSON).
QFont monospacedFontOf(TextStyle style);
// The family of the fixed-pitch face code is shown in, found once: the system's fixed font when it
// resolves to a fixed-pitch face, else an installed family that does. Needs the application.
QString fixedPitchFamily();

}  // namespace zintrel
