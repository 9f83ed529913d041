// The part-properties panel ("wizard.partProperties"): "Part Properties", the material
// ("wizard.partProperties.materialPicker") with its swatch, name and density, the tint switch
// ("wizard.partProperties.tintToggle") and, while it is on, the tint colour
// ("wizard.partProperties.tintColorPicker", a colour dialog without opacity) and strength
// ("wizard.partProperties.tintStrength" with its percentage), and Cancel
// ("wizard.partProperties.cancel", Escape) and Done ("wizard.partProperties.done", Return). The
// logic is PartPropertiesController's; closing is the host's (through onDone and onCancel).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QColor>

#include "SharedUIModel/UIModel/PartPropertiesController.hpp"
#include "app/Wizards/WizardWidgets.hpp"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace zintrel {

class ViewBinding;

class PartPropertiesWizardView : public WizardPanelFrame {
public:
    // Asks the user for a colour, starting from `current`; none when the choice was cancelled.
    using ColorChooser = std::function<std::optional<QColor>(const QColor& current, QWidget* parent)>;

    // Without a chooser the toolkit's colour dialog asks (opacity not offered).
    explicit PartPropertiesWizardView(PartPropertiesArguments arguments, ColorChooser chooseColor = nullptr,
                                      QWidget* parent = nullptr);
    ~PartPropertiesWizardView() override;

    PartPropertiesController& controller() { return controller_; }

private:
    // Shows the controller's state; run under read tracking, again after each change of it.
    void sync();

    PartPropertiesController controller_;
    ColorChooser chooseColor_;
    QComboBox* material_ = nullptr;
    QLabel* swatch_ = nullptr;
    QLabel* materialName_ = nullptr;
    QLabel* density_ = nullptr;
    QCheckBox* tint_ = nullptr;
    QWidget* tintControls_ = nullptr;
    QPushButton* tintColor_ = nullptr;
    ContinuousSlider* strength_ = nullptr;
    QLabel* strengthText_ = nullptr;
    // Declared last, so it goes first: nothing is shown into a panel being taken down.
    std::unique_ptr<ViewBinding> binding_;
};

}  // namespace zintrel
