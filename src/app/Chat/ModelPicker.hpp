// The chat module's model pickers. `ModelPicker` is the selection control titled "Model" in one of
// three presentations: `automatic` is the platform's default (a combo box), `menu` a pull-down
// button with a menu, `segmented` a row of segments per provider; the options are the same in all:
// the model table under provider headers or as one flat list, each row with the "wrench.slash"
// symbol when the model takes no tools and the "eye" when it reads images. `CompactModelPicker` is
// a small pull-down whose label is the current model's name with a chevron and whose menu has a
// check mark on the current model. Both write the chosen model through the binding they are given
// and keep nothing of their own: what they show comes from the binding, again whenever an
// observable value it reads changes, after each choice and whenever the menu opens. Main thread
// only.
#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "app/Chat/Logic/ModelPickerOptions.hpp"

class QAbstractButton;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

namespace zintrel {

class ViewBinding;

class ModelPicker : public QWidget {
public:
    using PickerStyle = ModelPickerStyle;
    // The item data role of a combo box row that holds the model's id, and of the symbol names
    // the row shows (a string list).
    static constexpr int modelIdRole = Qt::UserRole + 1;
    static constexpr int symbolsRole = Qt::UserRole + 2;

    ModelPicker(ModelBinding selection, PickerStyle style, bool showProviderSections,
                QWidget* parent = nullptr);
    ~ModelPicker() override;

    PickerStyle style() const { return style_; }
    bool showsProviderSections() const { return showProviderSections_; }
    // The control of the style: the combo box (automatic), the pull-down button (menu) or none.
    QComboBox* comboBox() const { return comboBox_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    // The segments (segmented), in table order, each with the model id as its object name's tail.
    const std::vector<QAbstractButton*>& segments() const { return segments_; }
    // Shows the binding's model as chosen now.
    void sync();

private:
    void choose(Model model);

    ModelBinding selection_;
    PickerStyle style_;
    bool showProviderSections_;
    QComboBox* comboBox_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    std::vector<QAbstractButton*> segments_;
    std::unique_ptr<ViewBinding> binding_;
};

class CompactModelPicker : public QWidget {
public:
    explicit CompactModelPicker(ModelBinding selection, QWidget* parent = nullptr);
    ~CompactModelPicker() override;

    QToolButton* button() const { return button_; }
    // The menu, rebuilt from the binding each time it opens (never while one of its entries is
    // being chosen).
    QMenu* menu() const { return menu_; }
    void rebuildMenu();
    // Shows the binding's model in the label now.
    void sync();

private:
    ModelBinding selection_;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
    std::unique_ptr<ViewBinding> binding_;
};

}  // namespace zintrel
