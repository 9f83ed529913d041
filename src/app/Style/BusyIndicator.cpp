/*
 * Shows ongoing work as a rotating ring of fading spokes. Showing the widget starts the timer,
 * each tick moves the phase on by one spoke and requests a repaint, and painting derives every
 * spoke's opacity from that phase. Hiding stops the timer but keeps the phase, so the next show
 * resumes at the same spoke.
 */
#include "app/Style/BusyIndicator.hpp"

#include <algorithm>

#include <QPainter>
#include <QTimerEvent>

#include "app/Style/SystemStyle.hpp"

namespace zintrel {

namespace {

constexpr int spokeCount = 12;
constexpr int stepMilliseconds = 80;

}  // namespace

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0;
    for (int i = 0; i < spokeCount; ++i) {
        // The spoke at the phase is opaque; those behind it fade.
        const int age = (phase_ - i + spokeCount) % spokeCount;
        // With phase 2, spoke 2 has age 0 and keeps the colour's full alpha, while spoke 3 has age
        // (2 - 3 + 12) % 12 = 11 and gets 0.3 of it.
        QPen pen(
            SystemColors::withOpacity(SystemColors::secondary(*this), 1.0 - 0.7 * age / (spokeCount - 1)),
            radius * 0.2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / spokeCount);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start(stepMilliseconds, this);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void BusyIndicator::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
    phase_ = (phase_ + 1) % spokeCount;
    update();
}

}  // namespace zintrel
