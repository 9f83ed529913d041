// The content of the "NURBS Maker Test" window: a degree picker (1 to 9) and "Clear" above a
// square canvas where clicks add control points and drags move them; the curve of the points is
// rebuilt and drawn at every repaint (see NURBSMakerController for the rules).
#pragma once

#include <QWidget>

#include "app/TestWindows/Logic/NURBSMakerController.hpp"

class QComboBox;
class QPushButton;

namespace zintrel {

// The square drawing surface: gray background, the drawing, a blue rounded border on top. Its
// pointer events go to the controller.
class NURBSMakerCanvas : public QWidget {
public:
    explicit NURBSMakerCanvas(NURBSMakerController& controller, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CanvasSize laidOutSize() const { return {static_cast<double>(width()), static_cast<double>(height())}; }

    NURBSMakerController& controller_;
};

class NURBSMakerTestView : public QWidget {
public:
    static constexpr int minimumSide = 600;

    explicit NURBSMakerTestView(QWidget* parent = nullptr);

    NURBSMakerController& controller() { return controller_; }
    NURBSMakerCanvas* canvas() const { return canvas_; }
    QComboBox* degreePicker() const { return degreePicker_; }
    QPushButton* clearButton() const { return clearButton_; }

private:
    NURBSMakerController controller_;
    NURBSMakerCanvas* canvas_ = nullptr;
    QComboBox* degreePicker_ = nullptr;
    QPushButton* clearButton_ = nullptr;
};

}  // namespace zintrel
