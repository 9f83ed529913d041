// The extrude or revolve panel ("wizard.extrude", "wizard.revolve"): the page title, the region page (the picked boundary, holes and
// axis) or the parameters page (Add or Subtract, then height and draft angle or the revolve angle,
// each a slider beside a number field), and Cancel, Back and Next or Done. The actions and the
// document changes are FeatureWizardController's; the panel shows its state and hands it the
// user's input.
//
// The host makes the panel when its flag turns true and destroys it when the flag turns false:
// showing it the first time starts the opening, destroying it ends it (an opening that did not
// finish takes its change back). Object names: "wizard.<mode>.cancel", ".back", ".next", ".done",
// ".operationPicker" (its segments ".operationPicker.add" and ".operationPicker.subtract"),
// "wizard.extrude.heightSlider", "wizard.extrude.draftAngleSlider", "wizard.revolve.angleSlider",
// and for the number fields "wizard.extrude.heightField", "wizard.extrude.draftAngleField",
// "wizard.revolve.angleField".
#pragma once

#include <memory>

#include <QWidget>

#include "SharedUIModel/UIModel/FeatureWizardController.hpp"
#include "app/Wizards/WizardWidgets.hpp"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace zintrel {

class ContinuousSlider;
class LocaleNumberField;
class ViewBinding;

class FeatureWizardView : public WizardPanelFrame {
public:
    explicit FeatureWizardView(FeatureWizardArguments arguments, QWidget* parent = nullptr);
    ~FeatureWizardView() override;

    FeatureWizardController& controller() { return *controller_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildRegionPage();
    QWidget* buildParametersPage();
    // A label, then a slider and a number field in a row.
    struct ParameterGroup {
        ContinuousSlider* slider = nullptr;
        LocaleNumberField* field = nullptr;
    };
    ParameterGroup addParameterGroup(QVBoxLayout* page, const QString& label, double lower, double upper, int decimals,
                                     const char* sliderName, const char* fieldName, void (FeatureWizardController::*set)(double));
    // Shows the controller's state; run under read tracking, again after each change of it.
    void sync();
    void syncRegionRows();
    QString name(const char* control) const;

    std::shared_ptr<FeatureWizardController> controller_;
    std::unique_ptr<ViewBinding> binding_;
    bool appeared_ = false;
    QStackedWidget* pages_ = nullptr;
    QVBoxLayout* regionRows_ = nullptr;
    QLabel* axisSymbol_ = nullptr;
    QLabel* axisText_ = nullptr;
    QToolButton* addSegment_ = nullptr;
    QToolButton* subtractSegment_ = nullptr;
    ParameterGroup height_;
    ParameterGroup draft_;
    ParameterGroup angle_;
    QPushButton* cancel_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* done_ = nullptr;
};

}  // namespace zintrel
