// The look the test windows share beyond the application's (Style/SystemStyle): the canvas painter
// that turns a CurveDrawing into pixels and the prominent (filled, accent-coloured) push button.
#pragma once

#include <QRectF>

#include "app/Style/SystemStyle.hpp"
#include "app/TestWindows/Logic/CurveCanvas.hpp"

class QLabel;
class QPainter;
class QPushButton;
class QWidget;

namespace zintrel {

// The space between a test window's edge and its content, and around its toolbars (pixels).
inline constexpr int testWindowPadding = 12;

// Paints the drawing in order, antialiased, with the canvas's origin at the painter's origin.
void paintCurveDrawing(QPainter& painter, const CurveDrawing& drawing);

// A push button filled with the accent colour, white text, rounded.
QPushButton* makeProminentButton(const QString& title, QWidget* parent = nullptr);
// A label whose text is shown in red (failure texts).
void makeFailureLabel(QLabel& label);

}  // namespace zintrel
