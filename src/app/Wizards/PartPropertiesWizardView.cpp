/*
 * Builds the panel that sets a part's material and colour tint, and shows its controller's state
 * in it. The constructor wires the material picker, the tint box, the colour button and the
 * strength slider to controller calls, and the binding runs sync() to bring the widgets up to
 * date. Picking a colour is the delicate path: the chooser may run an event loop in which the
 * panel itself is destroyed, so the code there checks that the panel still exists before touching
 * it.
 */
#include "app/Wizards/PartPropertiesWizardView.hpp"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Shell/ViewBinding.hpp"

namespace zintrel {

namespace {

// A filled circle of the colour with a faint outline.
QPixmap colorDot(const QColor& color, int side, const QColor& outline) {
    // The half-pixel inset keeps the outline inside the pixmap: with a side of 24 the circle runs
    // from 0.5 to 23.5, and the 0.5 wide pen adds 0.25 on either side.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(QPen(outline, 0.5));
    painter.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
    return pixmap;
}

// Asks for a colour in a modal dialog. The result is empty when the user cancels, when the colour
// is not valid, or when the dialog was destroyed while it ran.
std::optional<QColor> dialogColor(const QColor& current, QWidget* parent) {
    // The dialog's event loop runs the window's closing too, which takes the panel and, as its
    // child, the dialog with it: the dialog lives on the heap and is asked after only if it is left.
    const QPointer<QColorDialog> dialog = new QColorDialog(current, parent);
    dialog->setWindowTitle(QStringLiteral("Tint Color"));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The pointer turns null if the parent took the dialog with it; reading the colour or deleting
    // it would then touch freed memory.
    if (!dialog) return std::nullopt;
    const QColor chosen = dialog->selectedColor();
    // The colour is read before this, as it is gone with the dialog. Left undeleted, a dialog
    // would stay with the panel for each colour asked for.
    delete dialog.data();
    if (!accepted || !chosen.isValid()) return std::nullopt;
    return chosen;
}

}  // namespace

// An empty chooser is replaced by the dialog above, so chooseColor_ can be called without a test.
// A caller may pass its own function to get the colour another way.
PartPropertiesWizardView::PartPropertiesWizardView(PartPropertiesArguments arguments, ColorChooser chooseColor, QWidget* parent)
    : WizardPanelFrame(parent), controller_(std::move(arguments)), chooseColor_(chooseColor ? std::move(chooseColor) : dialogColor) {
    setObjectName(QStringLiteral("wizard.partProperties"));
    setTitle(QStringLiteral("Part Properties"));
    QObject::connect(closeButton(), &QToolButton::clicked, this, [this] { controller_.cancel(); });
    onExitCommand = [this] { controller_.cancel(); };
    // Return calls done() just as the Done button does.
    onReturn = [this] {
        controller_.done();
        return true;
    };

    QVBoxLayout* column = body();
    column->addWidget(styledLabel(QStringLiteral("Material"), TextStyle::subheadline, QFont::Medium));
    material_ = new QComboBox;
    material_->setObjectName(QStringLiteral("wizard.partProperties.materialPicker"));
    const std::vector<MaterialEntry>& catalogue = MaterialDatabase::allMaterials();
    // Stores the index in the catalogue as the item's data; selectMaterial() receives it, and
    // sync() finds the item by it.
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        material_->addItem(QString::fromStdString(catalogue[i].displayName()), static_cast<int>(i));
    }
    // activated reports the user's choice and not an index set by code, so sync() does not select
    // the material a second time.
    QObject::connect(material_, &QComboBox::activated, this, [this](int index) {
        controller_.selectMaterial(material_->itemData(index).toInt());
    });
    column->addWidget(material_);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(12);
    swatch_ = new QLabel;
    swatch_->setObjectName(QStringLiteral("wizard.partProperties.swatch"));
    swatch_->setFixedSize(24, 24);
    summary->addWidget(swatch_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    materialName_ = styledLabel(QString(), TextStyle::caption, QFont::Medium);
    density_ = secondaryLabel(QString(), TextStyle::caption2);
    density_->setObjectName(QStringLiteral("wizard.partProperties.density"));
    names->addWidget(materialName_);
    names->addWidget(density_);
    summary->addLayout(names, 1);
    column->addLayout(summary);
    column->addWidget(divider());

    column->addWidget(styledLabel(QStringLiteral("Color Tint"), TextStyle::subheadline, QFont::Medium));
    tint_ = new QCheckBox(QStringLiteral("Apply tint"));
    tint_->setObjectName(QStringLiteral("wizard.partProperties.tintToggle"));
    // Unlike the picker's signal, toggled also follows a change made by code, so sync() has to
    // block it.
    QObject::connect(tint_, &QCheckBox::toggled, this, [this](bool on) {
        controller_.setTintEnabled(on);
    });
    column->addWidget(tint_);

    tintControls_ = new QWidget;
    auto* tintColumn = new QVBoxLayout(tintControls_);
    tintColumn->setContentsMargins(0, 0, 0, 0);
    tintColor_ = new QPushButton(QStringLiteral("Tint Color"));
    tintColor_->setObjectName(QStringLiteral("wizard.partProperties.tintColorPicker"));
    tintColor_->setAutoDefault(false);
    QObject::connect(tintColor_, &QPushButton::clicked, this, [this] {
        const PartPropertiesState& state = controller_.state();
        const QColor current = QColor::fromRgbF(state.tintR, state.tintG, state.tintB);
        // The chooser may run events in which the panel goes (its window closing): then the colour
        // is no one's.
        const QPointer<PartPropertiesWizardView> alive(this);
        // A copy, because the member would be destroyed together with the panel while the function
        // is still running.
        const ColorChooser choose = chooseColor_;
        const std::optional<QColor> chosen = choose(current, this);
        if (!alive) return;
        // The chosen colour's red, green and blue in sRGB; its opacity is not the panel's.
        if (chosen) {
            // toRgb() converts a colour held in another form, such as HSV, and the parts are read
            // as fractions from 0 to 1: red 255, green 128, blue 0 become 1, about 0.502 and 0.
            const QColor rgb = chosen->toRgb();
            controller_.setTintColor(static_cast<float>(rgb.redF()), static_cast<float>(rgb.greenF()),
                                     static_cast<float>(rgb.blueF()));
        }
    });
    tintColumn->addWidget(tintColor_, 0, Qt::AlignLeft);
    auto* strengthRow = new QHBoxLayout;
    strengthRow->addWidget(secondaryLabel(QStringLiteral("Strength"), TextStyle::caption));
    strength_ = new ContinuousSlider(0, 1);
    strength_->setObjectName(QStringLiteral("wizard.partProperties.tintStrength"));
    strength_->onMoved = [this](double value) {
        controller_.setTintStrength(static_cast<float>(value));
    };
    strengthRow->addWidget(strength_, 1);
    strengthText_ = secondaryLabel(QString(), TextStyle::caption);
    // A fixed width keeps the slider from changing its length as the text gains or loses a digit.
    strengthText_->setFixedWidth(35);
    strengthText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    strengthRow->addWidget(strengthText_);
    tintColumn->addLayout(strengthRow);
    column->addWidget(tintControls_);
    column->addStretch(1);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("wizard.partProperties.cancel"));
    cancel->setAutoDefault(false);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("wizard.partProperties.done"));
    // With auto-default off on Cancel, Done and the colour button, none of them takes over as
    // default by getting the focus; Done is made the default by the next line.
    done->setAutoDefault(false);
    done->setDefault(true);
    footer()->addWidget(cancel);
    footer()->addStretch(1);
    footer()->addWidget(done);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { controller_.cancel(); });
    QObject::connect(done, &QPushButton::clicked, this, [this] { controller_.done(); });
    // Made last, since sync() writes to the widgets created above.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); }, ViewBinding::Timing::atOnce);
}

// Defined here, where ViewBinding is a complete type, which deleting the binding needs.
PartPropertiesWizardView::~PartPropertiesWizardView() = default;

void PartPropertiesWizardView::sync() {
    const PartPropertiesState& state = controller_.state();
    const MaterialEntry& material = controller_.selectedMaterial();
    {
        // Keeps the index change silent while the state is being shown.
        const QSignalBlocker blocker(material_);
        material_->setCurrentIndex(material_->findData(state.selectedMaterialIndex));
    }
    // The swatch shows the material's own base colour; the tint appears on the colour button's
    // icon instead.
    const Vec3f base = material.appearance().baseColor;
    swatch_->setPixmap(colorDot(QColor::fromRgbF(base.x, base.y, base.z), 24, SystemColors::withOpacity(SystemColors::primary(*this), 0.2)));
    materialName_->setText(QString::fromStdString(material.displayName()));
    density_->setText(QString::fromStdString(controller_.densityText()));
    {
        // Without it, setting the box would send toggled and call setTintEnabled() from within the
        // display of the state.
        const QSignalBlocker blocker(tint_);
        tint_->setChecked(state.tintEnabled);
    }
    // Hides the colour button and the strength row in one step while the tint is off; they are
    // still updated below, so they are current when shown again.
    tintControls_->setVisible(state.tintEnabled);
    tintColor_->setIcon(QIcon(colorDot(QColor::fromRgbF(state.tintR, state.tintG, state.tintB), 14, Qt::gray)));
    strength_->setShownValue(state.tintStrength);
    strengthText_->setText(QString::fromStdString(controller_.strengthText()));
}

}  // namespace zintrel
