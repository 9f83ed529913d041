#include "app/Workspace/WizardOverlay.hpp"

#include <algorithm>

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include "app/Workspace/Logic/WorkspaceLayout.hpp"

namespace zintrel {

WizardOverlay::WizardOverlay(QWidget* panel, QWidget* area) : QWidget(area), panel_(panel) {
    setObjectName("content.wizardOverlay");
    panel_->setParent(this);
    // The panel holds the focus without drawing a ring around itself.
    panel_->setAttribute(Qt::WA_MacShowFocusRect, false);
    panel_->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(panel_);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, static_cast<int>(0.3 * 255)));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    panel_->installEventFilter(this);
    area->installEventFilter(this);
    place();
}

void WizardOverlay::place() {
    // The height the panel asks for at the frame's width (wrapped prose is taller there than in the
    // panel's own hint, laid out at a width of its choosing), and never below what it needs.
    const int width = static_cast<int>(WizardPanelFrameRect::width);
    const int hinted = panel_->hasHeightForWidth() ? panel_->heightForWidth(width) : panel_->sizeHint().height();
    const int panelHeight = std::max({hinted, panel_->minimumSizeHint().height(), panel_->minimumHeight()});
    const WizardPanelFrameRect frame = WizardPanelFrameRect::forContent(panelHeight);
    const int height = static_cast<int>(frame.height);
    setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), width, height);
    // The panel at its own height, centred; what does not fit is cut off by the overlay's bounds.
    const int shown = std::min(panelHeight, height);
    panel_->setGeometry(0, std::max(0, (height - shown) / 2), width, panelHeight > height ? panelHeight : shown);
}

void WizardOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    panel_->setFocus(Qt::OtherFocusReason);
}

void paintFloatingBackdrop(QWidget& widget, double cornerRadius) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor backdrop = widget.palette().color(QPalette::Window);
    backdrop.setAlphaF(0.94F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backdrop);
    painter.drawRoundedRect(QRectF(widget.rect()), cornerRadius, cornerRadius);
}

void WizardOverlay::paintEvent(QPaintEvent*) { paintFloatingBackdrop(*this, WizardPanelFrameRect::cornerRadius); }

bool WizardOverlay::eventFilter(QObject* watched, QEvent* event) {
    const bool resized = event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest;
    if (resized && (watched == panel_ || watched == parentWidget())) place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace zintrel
