/*
 * Builds one top-level widget around the content, centres it at the content's own size and only
 * then applies the style's size; every later request to show it reuses that widget.
 */
#include "app/Shell/QtAuxiliaryWindow.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace zintrel {

QtAuxiliaryWindow::QtAuxiliaryWindow(QWidget* content, const AuxiliaryWindowStyle& style) {
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (style.resizable) flags |= Qt::WindowMinMaxButtonsHint;
    if (style.staysOnTop) flags |= Qt::WindowStaysOnTopHint;
    window_ = new QWidget(nullptr, flags);
    window_->setWindowTitle(style.title);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window_->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    if (style.contentSize) window_->resize(*style.contentSize);
    // Fixing comes last, because it freezes whatever size the window has by then, be it the
    // style's or the content's own.
    if (!style.resizable) window_->setFixedSize(window_->size());
}

// The guarded pointer is null once the widget is gone, and deleting null does nothing.
QtAuxiliaryWindow::~QtAuxiliaryWindow() { delete window_.data(); }

void QtAuxiliaryWindow::showInFront() {
    if (window_.isNull()) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace zintrel
