// The look the test windows share: the system colours their drawings use, the canvas painter
// that turns a CurveDrawing into pixels, the text styles of their titles and captions, and the
// prominent (filled, accent-coloured) push button.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

#include "TestWindows/CurveCanvas.hpp"

class QLabel;
class QPainter;
class QPushButton;
class QWidget;

namespace zintrel {

struct SystemColors {
    static QColor gray() { return {142, 142, 147}; }
    static QColor red() { return {255, 59, 48}; }
    static QColor blue() { return {0, 122, 255}; }
    static QColor green() { return {52, 199, 89}; }
    static QColor orange() { return {255, 149, 0}; }
};

enum class TextStyle { largeTitle, headline, caption, caption2 };
// The font of a text style, from the application's font.
QFont fontOf(TextStyle style, QFont::Weight weight = QFont::Normal);

// Paints the drawing in order, antialiased, with the canvas's origin at the painter's origin.
void paintCurveDrawing(QPainter& painter, const CurveDrawing& drawing);

// A push button filled with the accent colour, white text, rounded.
QPushButton* makeProminentButton(const QString& title, QWidget* parent = nullptr);
// A label whose text is shown in red (failure texts).
void makeFailureLabel(QLabel& label);

}  // namespace zintrel
