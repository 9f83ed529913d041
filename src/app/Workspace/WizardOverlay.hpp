// The frame every task panel is shown in over the 3D viewer: 280 points wide, as high as the panel
// asks at that width (its wrapped prose laid out there) within 300 to 600 (a shorter panel centred
// in it, a taller one cut off), 12 points in from
// the viewer area's top-left corner, on a rounded, nearly opaque backdrop with a soft shadow. The
// overlay is exactly the panel's rectangle, so clicks and drags anywhere else reach the viewer.
// It takes the keyboard focus for the panel when shown, without a focus ring. It knows nothing of
// the panel and cannot close itself: the content removes it when the panel's flag turns false.
#pragma once

#include <QWidget>

namespace zintrel {

// The backdrop of what floats over the viewer: the window colour, nearly opaque, in the widget's
// rectangle with rounded corners.
void paintFloatingBackdrop(QWidget& widget, double cornerRadius);

class WizardOverlay final : public QWidget {
public:
    // Takes the panel as its child; `area` is the viewer area it is placed over (its parent).
    WizardOverlay(QWidget* panel, QWidget* area);

    QWidget* panel() const { return panel_; }
    // Follows the panel's size hint and the area.
    void place();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* panel_;
};

}  // namespace zintrel
