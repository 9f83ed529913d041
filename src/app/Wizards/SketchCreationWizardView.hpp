// The new-sketch panel ("wizard.sketch"): "New Sketch", the name field ("wizard.sketch.nameField"), the chosen
// plane, the three standard planes as PlaneButtons ("wizard.sketch.planeXY", "…planeXZ",
// "…planeYZ"), the button that picks a face in the viewer (no identifier), and Cancel
// ("wizard.sketch.cancel", Escape) and Create ("wizard.sketch.create", Return). The logic is
// SketchCreationController's. The host makes the panel when its flag turns true and destroys it
// when the flag turns false; the panel starts (default name, watching the picked plane) when it is
// first shown.
#pragma once

#include <memory>

#include <QAbstractButton>
#include <QWidget>

#include "SharedUIModel/UIModel/SketchCreationController.hpp"
#include "app/Wizards/WizardWidgets.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zintrel {

class ViewBinding;

// One standard plane: its title and subtitle, a checkmark and a blue tint while selected; the
// whole rounded rectangle is the click target.
class PlaneButton : public QAbstractButton {
public:
    PlaneButton(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    const QString& title() const { return title_; }
    const QString& subtitle() const { return subtitle_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString subtitle_;
    bool selected_ = false;
};

class SketchCreationWizardView : public WizardPanelFrame {
public:
    explicit SketchCreationWizardView(SketchCreationArguments arguments, QWidget* parent = nullptr);
    ~SketchCreationWizardView() override;

    SketchCreationController& controller() { return *controller_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows the controller's state; run under read tracking, again after each change of it.
    void sync();

    std::shared_ptr<SketchCreationController> controller_;
    std::unique_ptr<ViewBinding> binding_;
    bool appeared_ = false;
    QLineEdit* name_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    QLabel* statusText_ = nullptr;
    PlaneButton* planes_[3] = {};
    QPushButton* pick_ = nullptr;
    QPushButton* create_ = nullptr;
};

}  // namespace zintrel
