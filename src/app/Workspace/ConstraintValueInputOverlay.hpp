// The small floating field in which a dimensional constraint's value is typed: a capsule with the
// flip button (only for a constraint that flips), the value field, cancel and commit, placed above
// the dimension's point and kept inside the viewer area. Shown, it takes the focus and selects the
// whole text 0.05 s later, so typing replaces the value; Return commits, Escape cancels (and goes
// no further). The text lives in the content's state; the overlay only reports the three actions.
// It is exactly the bar's rectangle: the rest of the viewer keeps its input.
//
// Object names: "content.constraintValue" (the bar), "content.constraintValueField",
// "content.constraintValueFlip", "content.constraintValueCancel", "content.constraintValueCommit".
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "app/Workspace/Logic/CADContentController.hpp"

class QLineEdit;
class QToolButton;

namespace zintrel {

class ViewBinding;

class ConstraintValueInputOverlay final : public QWidget {
public:
    static constexpr int selectAllDelayMilliseconds = 50;

    // Over `area` (the viewer area, its parent), following the controller's constraint value state.
    ConstraintValueInputOverlay(std::shared_ptr<CADContentController> controller, QWidget* area);
    ~ConstraintValueInputOverlay() override;

    QLineEdit* field() const { return field_; }
    QToolButton* flipButton() const { return flip_; }
    // Places the bar for the state's position in the area as it is now.
    void place();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<CADContentController> controller_;
    QLineEdit* field_ = nullptr;
    QToolButton* flip_ = nullptr;
    std::unique_ptr<ViewBinding> binding_;
};

}  // namespace zintrel
