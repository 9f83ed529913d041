// A small indeterminate progress indicator: a ring of twelve spokes whose brightest spoke turns
// while the indicator is visible (it runs no timer while hidden). 16 × 16 points, in the secondary
// text colour.
#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace zintrel {

class BusyIndicator : public QWidget {
public:
    static constexpr int side = 16;

    explicit BusyIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }
    int phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer timer_;
    int phase_ = 0;
};

}  // namespace zintrel
