// The bar between a document window's main area and its chat sidebar: a 10-point-wide hit area with
// a 1-point grey line in its middle, lit by a 4-point blue bar while it is dragged, and the
// left-right resize cursor anywhere over it. Dragging sets the width it is bound to (owned by the
// caller) as DividerDrag computes it.
#pragma once

#include <functional>

#include <QWidget>

#include "app/Shell/Logic/DividerDrag.hpp"

namespace zintrel {

class ResizableDivider final : public QWidget {
public:
    // `width` reads the bound width, `setWidth` writes it.
    ResizableDivider(std::function<double()> width, std::function<void(double)> setWidth, QWidget* parent = nullptr);

    bool isDragging() const { return drag_.isDragging(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<double()> width_;
    std::function<void(double)> setWidth_;
    DividerDrag drag_;
};

}  // namespace zintrel
