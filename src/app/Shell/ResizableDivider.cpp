/*
 * Paints the bar and feeds mouse events to the drag tracker, which decides when a press has become
 * a drag and which width results. The widget stores no width itself: it reads the bound one at the
 * press and writes new ones back during moves.
 */
#include "app/Shell/ResizableDivider.hpp"

#include <QMouseEvent>
#include <QPainter>

namespace zintrel {

ResizableDivider::ResizableDivider(std::function<double()> width, std::function<void(double)> setWidth, QWidget* parent)
    : QWidget(parent), width_(std::move(width)), setWidth_(std::move(setWidth)) {
    setObjectName("chat.divider");
    setFixedWidth(static_cast<int>(DividerDrag::hitWidth));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SplitHCursor);
}

void ResizableDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // At a width of 10 the middle is 5, so the 1-point line spans 4.5 to 5.5 and the 4-point
    // highlight 3 to 7.
    const double middle = width() / 2.0;
    QColor grey = palette().color(QPalette::Mid);
    grey.setAlphaF(0.3F);
    painter.fillRect(QRectF(middle - DividerDrag::lineWidth / 2, 0, DividerDrag::lineWidth, height()), grey);
    if (drag_.isDragging()) {
        painter.fillRect(QRectF(middle - DividerDrag::highlightWidth / 2, 0, DividerDrag::highlightWidth, height()),
                         QColor(0, 122, 255));
    }
}

void ResizableDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Screen positions: the divider moves with the width it sets, the pointer's travel must not.
    const QPointF at = event->globalPosition();
    drag_.press(at.x(), at.y(), width_());
    event->accept();
}

void ResizableDivider::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->globalPosition();
    // The move itself can start the drag, so the state before it is kept, and a repaint is asked
    // for just when the highlight changes.
    const bool wasDragging = drag_.isDragging();
    if (const std::optional<double> width = drag_.move(at.x(), at.y())) setWidth_(*width);
    if (drag_.isDragging() != wasDragging) update();
    event->accept();
}

void ResizableDivider::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasDragging = drag_.isDragging();
    drag_.release();
    // A press that never became a drag lit no highlight, so there is nothing to repaint.
    if (wasDragging) update();
    event->accept();
}

}  // namespace zintrel
