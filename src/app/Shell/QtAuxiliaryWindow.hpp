// A window the application keeps once made (About, the NURBS test windows) on Qt: a top-level
// widget around its content with a title, made resizable or not, shown again, in front and active,
// on every request; closing it only hides it.
#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "app/Shell/Logic/AppDelegate.hpp"

namespace zintrel {

struct AuxiliaryWindowStyle {
    QString title;
    bool resizable = true;
    // Set after the window was centred on the screen; none leaves the content's own size.
    std::optional<QSize> contentSize;
    // Kept above the document windows, as a panel is.
    bool staysOnTop = false;
};

class QtAuxiliaryWindow final : public AuxiliaryWindow {
public:
    // The window takes the content.
    QtAuxiliaryWindow(QWidget* content, const AuxiliaryWindowStyle& style);
    ~QtAuxiliaryWindow() override;

    void showInFront() override;
    QWidget* window() const { return window_.data(); }

private:
    QPointer<QWidget> window_;
};

}  // namespace zintrel
