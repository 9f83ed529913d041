// The STL export panel ("wizard.export"): "Export", the quality slider between "Low" and "High"
// ("wizard.export.qualitySlider") with the largest error it stands for ("wizard.export.maxError",
// four decimals, read only), the format ("wizard.export.formatPicker"), the inline error
// ("wizard.export.error", shown only with a text), and Cancel ("wizard.export.cancel", Escape) and
// Export ("wizard.export.export", Return; a spinner while an export runs). The logic is
// ExportWizardController's; the host makes the panel when its flag turns true and destroys it when
// the flag turns false (which Export does as the export starts).
#pragma once

#include <memory>

#include "SharedUIModel/UIModel/ExportWizardController.hpp"
#include "app/Wizards/WizardWidgets.hpp"

class QComboBox;
class QPushButton;

namespace zintrel {

class BusyIndicator;
class ViewBinding;

class ExportWizardView : public WizardPanelFrame {
public:
    explicit ExportWizardView(ExportWizardArguments arguments, QWidget* parent = nullptr);
    ~ExportWizardView() override;

    ExportWizardController& controller() { return *controller_; }

private:
    // Shows the controller's state; run under read tracking, again after each change of it.
    void sync();

    std::shared_ptr<ExportWizardController> controller_;
    std::unique_ptr<ViewBinding> binding_;
    ContinuousSlider* quality_ = nullptr;
    QLineEdit* maxError_ = nullptr;
    QComboBox* format_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* export_ = nullptr;
    BusyIndicator* spinner_ = nullptr;
};

}  // namespace zintrel
