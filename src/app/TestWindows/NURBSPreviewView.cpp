/*
 * Paints one curve into the largest centred square of the widget, asking the controller for a
 * fresh drawing at every paint.
 */
#include "app/TestWindows/NURBSPreviewView.hpp"

#include <algorithm>

#include <QPainter>

#include "app/TestWindows/TestWindowStyle.hpp"

namespace zintrel {

NURBSPreviewView::NURBSPreviewView(NURBSCurve curve, std::int64_t pointCount, bool showControlPoints,
                                   bool showKnots, QWidget* parent)
    : QWidget(parent), controller_(std::move(curve), pointCount, showControlPoints, showKnots) {}

// The leftover space is halved: a 300 by 200 widget gives a square of 200 at (50, 0).
QRect NURBSPreviewView::canvasRect() const {
    const int side = std::min(width(), height());
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void NURBSPreviewView::paintEvent(QPaintEvent*) {
    const QRect canvas = canvasRect();
    if (canvas.isEmpty()) return;
    QPainter painter(this);
    // The drawing's coordinates start at the square's corner, not the widget's.
    painter.translate(canvas.topLeft());
    paintCurveDrawing(painter, controller_.draw({static_cast<double>(canvas.width()),
                                                 static_cast<double>(canvas.height())}));
}

}  // namespace zintrel
