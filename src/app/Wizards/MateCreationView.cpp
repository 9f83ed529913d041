/*
 * Builds the panel for adding or editing a mate and shows the controller's state in it. The
 * constructor lays out the kind picker, two face slots, flip box, value field and buttons once,
 * and sync() then hides or shows the parts the chosen kind needs. Choices, clears and committed
 * values go straight to the controller; the binding runs sync() after the state changes. The first
 * show event and the destructor tell the controller when the panel appears and disappears.
 */
#include "app/Wizards/MateCreationView.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Shell/ViewBinding.hpp"
#include "app/Wizards/WizardWidgets.hpp"
#include "app/Workspace/SymbolIcons.hpp"

namespace zintrel {

namespace {

// A divider above the section's content, the two shown or hidden together.
QWidget* section(QVBoxLayout* column, QWidget* content) {
    // The box is returned so that sync() can hide it; a hidden widget takes no room in a layout,
    // so the divider does not stay behind as a stray line.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(divider());
    layout->addWidget(content);
    column->addWidget(box);
    return box;
}

}  // namespace

// The controller comes first, in the initializer list, since the handlers and the first sync()
// work through it.
MateCreationView::MateCreationView(MateCreationArguments arguments, QWidget* parent)
    : QWidget(parent), controller_(MateCreationController::create(std::move(arguments))) {
    setObjectName(QStringLiteral("mate.panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    title_ = styledLabel(QString(), TextStyle::headline);
    column->addWidget(title_);

    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(QStringLiteral("Type")));
    kind_ = new QComboBox;
    kind_->setObjectName(QStringLiteral("mate.typePicker"));
    // The kind is stored as the item's data, so the order of the list need not match the values of
    // the enum.
    for (const MateCreationController::KindChoice& choice : MateCreationController::kinds()) {
        kind_->addItem(QString::fromLatin1(choice.label), static_cast<int>(choice.kind));
    }
    // activated is sent when the user picks an item, not when sync() sets the index, so showing
    // the state does not call setKind() again.
    QObject::connect(kind_, &QComboBox::activated, this, [this](int index) {
        controller_->setKind(static_cast<DOdi::MateKind>(kind_->itemData(index).toInt()));
    });
    kindRow->addWidget(kind_, 1);
    column->addLayout(kindRow);

    column->addWidget(divider());
    // This slot goes straight into the column because it stays visible for any kind; the second
    // one is wrapped in a section that sync() can hide.
    slotA_ = makeSlot(QStringLiteral("mate.refA"), SystemColors::blue(), &MateCreationController::clearReferenceA);
    column->addWidget(slotA_.box);
    slotB_ = makeSlot(QStringLiteral("mate.refB"), SystemColors::orange(), &MateCreationController::clearReferenceB);
    slotBSection_ = section(column, slotB_.box);

    flip_ = new QCheckBox(QStringLiteral("Flip Direction"));
    flip_->setObjectName(QStringLiteral("mate.flipToggle"));
    // toggled is also sent when code changes the box, which is why sync() blocks the signals
    // there.
    QObject::connect(flip_, &QCheckBox::toggled, this, [this](bool on) { controller_->setFlipped(on); });
    flipSection_ = section(column, flip_);

    auto* valueRow = new QWidget;
    auto* valueLayout = new QHBoxLayout(valueRow);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    valueLabel_ = new QLabel;
    value_ = new LocaleNumberField(LocaleNumberField::shortestDecimals);
    value_->setObjectName(QStringLiteral("mate.valueField"));
    value_->setPlaceholderText(QStringLiteral("Value"));
    value_->setFixedWidth(80);
    value_->onCommit = [this](double value) { controller_->setMateValue(value); };
    valueLayout->addWidget(valueLabel_);
    valueLayout->addWidget(value_);
    valueLayout->addStretch(1);
    valueSection_ = section(column, valueRow);

    column->addWidget(divider());
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("mate.cancel"));
    cancel->setAutoDefault(false);
    // Has no text and no object name yet: both depend on whether a mate is added or edited, and
    // sync() sets them.
    confirm_ = new QPushButton;
    confirm_->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { controller_->cancel(); });
    QObject::connect(confirm_, &QPushButton::clicked, this, [this] { controller_->submitMate(); });

    // Comes last because sync() uses the slots, sections and buttons made above.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); }, ViewBinding::Timing::atOnce);
}

// Ends the binding before disappear(), so that a state change made there does not reach widgets on
// their way out.
MateCreationView::~MateCreationView() {
    binding_.reset();
    controller_->disappear();
}

// A panel hidden and shown again gets another show event; the flag keeps appear() to the first.
void MateCreationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    controller_->appear();
}

// Builds the prompt and the picked-face row together, and syncSlot() shows one of them. The prefix
// names the parts, so "mate.refA" gives "mate.refA.prompt", "mate.refA.selected" and
// "mate.refA.clear". The member pointer decides which reference the clear button empties.
MateCreationView::Slot MateCreationView::makeSlot(const QString& prefix, const QColor& color,
                                                  void (MateCreationController::*clear)()) {
    Slot slot;
    slot.box = new QWidget;
    auto* layout = new QVBoxLayout(slot.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    slot.label = secondaryLabel(QString(), TextStyle::subheadline);
    layout->addWidget(slot.label);
    slot.prompt = styledLabel(QStringLiteral("Click a face..."), TextStyle::body, QFont::Normal,
                              SystemColors::withOpacity(SystemColors::secondary(*this), 0.6));
    slot.prompt->setObjectName(prefix + QStringLiteral(".prompt"));
    layout->addWidget(slot.prompt);
    slot.selected = new QWidget;
    slot.selected->setObjectName(prefix + QStringLiteral(".selected"));
    auto* row = new QHBoxLayout(slot.selected);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* dot = new QLabel;
    QPixmap circle(8, 8);
    // A new pixmap has undefined content, so it is cleared before the dot is drawn.
    circle.fill(Qt::transparent);
    {
        // The inner block ends the painter, and with it the drawing, before the pixmap is handed
        // to the label.
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }
    dot->setPixmap(circle);
    dot->setFixedSize(8, 8);
    row->addWidget(dot);
    slot.name = styledLabel(QString(), TextStyle::body);
    slot.name->setWordWrap(true);
    row->addWidget(slot.name, 1);
    auto* clearButton = new QToolButton;
    clearButton->setObjectName(prefix + QStringLiteral(".clear"));
    clearButton->setAutoRaise(true);
    clearButton->setIcon(symbolIcon("xmark.circle.fill", SystemColors::secondary(*this)));
    clearButton->setIconSize(QSize(12, 12));
    QObject::connect(clearButton, &QToolButton::clicked, this, [this, clear] { ((*controller_).*clear)(); });
    row->addWidget(clearButton);
    layout->addWidget(slot.selected);
    return slot;
}

// Prompt and picked row have opposite visibility, so one shows at a time. Without a reference the
// old name stays in the hidden row and is replaced when a face is picked.
void MateCreationView::syncSlot(Slot& slot, const QString& label, const std::optional<DOdi::GeometricReference>& reference) {
    slot.label->setText(label);
    slot.prompt->setVisible(!reference);
    slot.selected->setVisible(reference.has_value());
    if (reference) slot.name->setText(QString::fromStdString(controller_->displayName(*reference)));
}

void MateCreationView::sync() {
    const MateCreationController& mate = *controller_;
    const MateWizardState& state = mate.state();
    title_->setText(QString::fromStdString(mate.title()));
    // Looks the kind up by its stored value; a kind missing from the list gives -1, which leaves
    // the picker with nothing selected.
    kind_->setCurrentIndex(kind_->findData(static_cast<int>(state.selectedKind)));
    syncSlot(slotA_, QString::fromStdString(mate.referenceALabel()), state.referenceA);
    syncSlot(slotB_, QStringLiteral("Reference B"), state.referenceB);
    slotBSection_->setVisible(mate.showsReferenceB());
    flipSection_->setVisible(mate.showsFlip());
    {
        // Without the blocker, setChecked() would send toggled and the handler would write the
        // value back to the controller while its state is being shown.
        const QSignalBlocker blocker(flip_);
        flip_->setChecked(state.isFlipped);
    }
    // One optional settles two things: without a label the whole value section is hidden, and with
    // one its text stands before the field.
    const std::optional<std::string> valueLabel = mate.valueLabel();
    valueSection_->setVisible(valueLabel.has_value());
    valueLabel_->setText(QString::fromStdString(valueLabel.value_or("")));
    value_->setValue(state.mateValue);
    confirm_->setText(QString::fromStdString(mate.confirmTitle()));
    // The object name changes with the button's role, so a lookup by name has to use the one for
    // the current mode.
    confirm_->setObjectName(mate.isEditMode() ? QStringLiteral("mate.update") : QStringLiteral("mate.create"));
    confirm_->setEnabled(state.isValid());
}

}  // namespace zintrel
