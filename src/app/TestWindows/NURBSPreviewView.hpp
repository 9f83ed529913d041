// A read-only drawing of one NURBS curve fitted to the largest centred square of the widget, with
// its numbered control points and its knots when asked (see NURBSPreviewController). The About
// window shows its square and circle with it.
#pragma once

#include <QWidget>

#include "app/TestWindows/Logic/NURBSPreviewController.hpp"

namespace zintrel {

class NURBSPreviewView : public QWidget {
public:
    NURBSPreviewView(NURBSCurve curve, std::int64_t pointCount, bool showControlPoints, bool showKnots,
                     QWidget* parent = nullptr);

    const NURBSPreviewController& controller() const { return controller_; }
    // The square the curve is drawn in, in widget coordinates.
    QRect canvasRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NURBSPreviewController controller_;
};

}  // namespace zintrel
