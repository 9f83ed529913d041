// The mate panel ("mate.panel"): "Add Mate" or "Edit Mate", the kind ("mate.typePicker"), the
// face slots ("mate.refA", "mate.refB": ".prompt" while empty, else ".selected" with the face's
// name and ".clear"), the flip ("mate.flipToggle") for a coincident mate, the value
// ("mate.valueField", the user's locale) for a coincident or angle mate, and Cancel ("mate.cancel")
// and Create ("mate.create") or Update ("mate.update"). No keys of its own: the 3D view's Escape
// closes it. The logic is MateCreationController's; the host makes the panel when its flag turns
// true and destroys it when the flag turns false.
#pragma once

#include <memory>

#include <QWidget>

#include "SharedUIModel/UIModel/MateCreationController.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace zintrel {

class LocaleNumberField;
class ViewBinding;

class MateCreationView : public QWidget {
public:
    explicit MateCreationView(MateCreationArguments arguments, QWidget* parent = nullptr);
    ~MateCreationView() override;

    MateCreationController& controller() { return *controller_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One face slot: its label, the prompt, and the row of the picked face.
    struct Slot {
        QWidget* box = nullptr;
        QLabel* label = nullptr;
        QLabel* prompt = nullptr;
        QWidget* selected = nullptr;
        QLabel* name = nullptr;
    };
    Slot makeSlot(const QString& prefix, const QColor& color, void (MateCreationController::*clear)());
    // Shows the controller's state; run under read tracking, again after each change of it.
    void sync();
    void syncSlot(Slot& slot, const QString& label, const std::optional<DOdi::GeometricReference>& reference);

    std::shared_ptr<MateCreationController> controller_;
    std::unique_ptr<ViewBinding> binding_;
    bool appeared_ = false;
    QLabel* title_ = nullptr;
    QComboBox* kind_ = nullptr;
    Slot slotA_;
    Slot slotB_;
    QWidget* slotBSection_ = nullptr;
    QWidget* flipSection_ = nullptr;
    QCheckBox* flip_ = nullptr;
    QWidget* valueSection_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    LocaleNumberField* value_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

}  // namespace zintrel
