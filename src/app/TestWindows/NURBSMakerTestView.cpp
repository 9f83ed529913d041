/*
 * Lets the user build a NURBS curve by hand: pointer events on a square canvas go to a controller,
 * and each repaint asks that controller for a drawing at the canvas's present size. The view owns
 * the controller and lends it by reference to the canvas, so the degree picker, the clear button
 * and the pointer all change one state. A change is not drawn at once; it schedules an update, and
 * the next paint reads the controller again.
 */
#include "app/TestWindows/NURBSMakerTestView.hpp"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/TestWindows/TestWindowStyle.hpp"

namespace zintrel {

namespace {

constexpr double borderRadius = 8;
constexpr double borderWidth = 2;

CanvasPoint canvasPoint(const QMouseEvent& event) {
    return {event.position().x(), event.position().y()};
}

// Holds the canvas as the largest centred square that fits inside its padding.
class SquareArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Placing the child by hand on each size change takes the place of a layout. The padding comes
    // off first, then the shorter side sets the square and half of the leftover centres it: a 600
    // by 524 widget leaves 576 by 500, so the side is 500 and the child lands at (50, 12).
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const QRect area =
            rect().adjusted(testWindowPadding, testWindowPadding, -testWindowPadding, -testWindowPadding);
        // A widget smaller than twice the padding gives a negative area, which becomes an empty
        // square.
        const int side = std::max(0, std::min(area.width(), area.height()));
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->setGeometry(area.x() + (area.width() - side) / 2, area.y() + (area.height() - side) / 2,
                               side, side);
        }
    }
};

}  // namespace

NURBSMakerCanvas::NURBSMakerCanvas(NURBSMakerController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {}

void NURBSMakerCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor background = SystemColors::gray();
    background.setAlphaF(0.2F);
    painter.fillRect(rect(), background);
    paintCurveDrawing(painter, controller_.draw(laidOutSize()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SystemColors::blue(), borderWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so half of its width, 1 here, comes off each side to keep
    // the border inside the widget.
    const double inset = borderWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), borderRadius,
                            borderRadius);
}

void NURBSMakerCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    controller_.handleDragChanged(canvasPoint(*event), controller_.gestureSize(laidOutSize()));
    update();
}

void NURBSMakerCanvas::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no button of its own, so the held buttons are tested instead.
    if (!(event->buttons() & Qt::LeftButton)) return;
    controller_.handleDragChanged(canvasPoint(*event), controller_.gestureSize(laidOutSize()));
    update();
}

void NURBSMakerCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    controller_.handleDragEnded(canvasPoint(*event), controller_.gestureSize(laidOutSize()));
    update();
}

NURBSMakerTestView::NURBSMakerTestView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(minimumSide, minimumSide);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->setContentsMargins(0, 0, 0, 0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(20);
    toolbar->setContentsMargins(testWindowPadding, testWindowPadding, testWindowPadding, 0);
    auto* degreeLabel = new QLabel("Degree", this);
    degreePicker_ = new QComboBox(this);
    degreePicker_->setObjectName("nurbsMaker.degree");
    for (std::int64_t degree = NURBSMakerController::minimumDegree;
         degree <= NURBSMakerController::maximumDegree; ++degree) {
        degreePicker_->addItem(QString::number(degree), QVariant::fromValue<qlonglong>(degree));
    }
    // Items stand in degree order from the minimum, so the index is the degree less the minimum.
    // Set before the signal is connected, it does not write back to the controller.
    degreePicker_->setCurrentIndex(
        static_cast<int>(controller_.degree() - NURBSMakerController::minimumDegree));
    degreeLabel->setBuddy(degreePicker_);
    clearButton_ = makeProminentButton("Clear", this);
    clearButton_->setObjectName("nurbsMaker.clear");
    toolbar->addWidget(degreeLabel);
    toolbar->addWidget(degreePicker_);
    toolbar->addStretch(1);
    toolbar->addWidget(clearButton_);
    column->addLayout(toolbar);

    auto* canvasArea = new SquareArea(this);
    canvasArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    canvas_ = new NURBSMakerCanvas(controller_, canvasArea);
    canvas_->setObjectName("nurbsMaker.canvas");
    column->addWidget(canvasArea, 1);

    connect(degreePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports index -1 when no item is current.
        if (index < 0) return;
        controller_.setDegree(degreePicker_->itemData(index).toLongLong());
        canvas_->update();
    });
    connect(clearButton_, &QPushButton::clicked, this, [this] {
        controller_.clear();
        canvas_->update();
    });
}

}  // namespace zintrel
