/*
 * Builds the two-page panel for an extrude or a revolve and keeps it in step with its controller.
 * The constructor builds the region page and the parameters page, wires the buttons, and makes the
 * binding last, which runs sync() to copy the controller's state into the widgets. Input takes the
 * other way: clicks, slider moves and committed numbers call the controller, and the widgets
 * follow when sync() runs again. The first show event calls the controller's appear() and the
 * destructor calls its disappear(), so those two calls frame the panel's life.
 */
#include "app/Wizards/FeatureWizardView.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Shell/ViewBinding.hpp"
#include "app/Wizards/WizardWidgets.hpp"
#include "app/Workspace/SymbolIcons.hpp"

namespace zintrel {

namespace {

// A row of a symbol and a text, as the selection box and the axis row show them.
QWidget* symbolRow(std::string_view symbol, const QColor& color, const QString& text, std::optional<QColor> textColor,
                   QLabel** symbolOut = nullptr, QLabel** textOut = nullptr) {
    // The layout makes both labels children of the row, so they go when the row goes. The out
    // pointers may be null; the axis row passes them because sync() changes its symbol and text
    // later.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* mark = symbolLabel(symbol, color);
    QLabel* label = styledLabel(text, TextStyle::body, QFont::Normal, textColor);
    // Keeps the text on one line; the stretch after it takes the spare width, so symbol and text
    // stay at the left.
    label->setWordWrap(false);
    layout->addWidget(mark);
    layout->addWidget(label);
    layout->addStretch(1);
    if (symbolOut != nullptr) *symbolOut = mark;
    if (textOut != nullptr) *textOut = label;
    return row;
}

// Makes one half of the Add and Subtract picker, as wide as its share of the picker allows. The
// two halves are in no button group, so a click toggles the clicked one and leaves the other as it
// was; sync() has to set both.
QToolButton* segment(const QString& text, const QString& objectName) {
    auto* button = new QToolButton;
    button->setText(text);
    button->setCheckable(true);
    button->setObjectName(objectName);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// The controller is made in the initializer list because the body needs it at once: the object
// names use its mode word, and the page builders ask for its mode.
FeatureWizardView::FeatureWizardView(FeatureWizardArguments arguments, QWidget* parent)
    : WizardPanelFrame(parent), controller_(FeatureWizardController::create(std::move(arguments))) {

    FeatureWizardController& wizard = *controller_;
    setObjectName(QStringLiteral("wizard.") + QString::fromLatin1(wizard.modeWord()));
    QObject::connect(closeButton(), &QToolButton::clicked, this, [this] { controller_->cancelWizard(); });
    onExitCommand = [this] { controller_->cancelWizard(); };
    onReturn = [this] { return controller_->handleReturn(); };

    // The order of the two calls fixes the indexes sync() uses: 0 is the region page, 1 the
    // parameters page.
    pages_ = new QStackedWidget;
    pages_->addWidget(buildRegionPage());
    pages_->addWidget(buildParametersPage());
    // The pages bring their own margins of 12, so the body must add none.
    body()->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(pages_);

    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    back_ = new QPushButton(QStringLiteral("Back"));
    next_ = new QPushButton(QStringLiteral("Next"));
    done_ = new QPushButton(QStringLiteral("Done"));
    cancel_->setObjectName(name("cancel"));
    back_->setObjectName(name("back"));
    next_->setObjectName(name("next"));
    done_->setObjectName(name("done"));
    done_->setDefault(true);
    // With auto-default on, a button in a dialog becomes the default while it has the focus;
    // switching it off leaves that role with Done.
    for (QPushButton* button : {cancel_, back_, next_, done_}) button->setAutoDefault(false);
    footer()->addWidget(cancel_);
    footer()->addStretch(1);
    footer()->addWidget(back_);
    footer()->addWidget(next_);
    footer()->addWidget(done_);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { controller_->cancelWizard(); });
    QObject::connect(back_, &QPushButton::clicked, this, [this] { controller_->goBack(); });
    QObject::connect(next_, &QPushButton::clicked, this, [this] { controller_->goToParameters(); });
    QObject::connect(done_, &QPushButton::clicked, this, [this] { controller_->createFeature(); });

    // Must come after the widgets are made: sync() writes to the pages, rows and buttons through
    // pointers that are null until then.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); }, ViewBinding::Timing::atOnce);
}

// The binding goes first, so that a state change made during disappear() cannot run sync() on a
// panel that is being destroyed.
FeatureWizardView::~FeatureWizardView() {
    binding_.reset();
    controller_->disappear();
}

// Joins the mode word and the control's name: "extrude" and "cancel" give "wizard.extrude.cancel".
QString FeatureWizardView::name(const char* control) const {
    return QStringLiteral("wizard.") + QString::fromLatin1(controller_->modeWord()) + QStringLiteral(".") +
           QString::fromLatin1(control);
}

// Qt sends a show event each time the panel is shown again, for instance after being hidden;
// appeared_ lets appear() run for the first one alone.
void FeatureWizardView::showEvent(QShowEvent* event) {
    WizardPanelFrame::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    controller_->appear();
}

// Lays out the page but leaves the region box empty, since syncRegionRows() fills it. The axis
// labels are made for a revolve alone, and their null pointers tell sync() that there is no axis
// row.
QWidget* FeatureWizardView::buildRegionPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(16);
    column->addWidget(secondaryLabel(QStringLiteral("Move your mouse over closed regions to highlight them. Click to select as "
                                                    "boundary, Shift+click to add as hole."),
                                     TextStyle::caption));
    column->addWidget(styledLabel(QStringLiteral("Selected Regions:"), TextStyle::subheadline, QFont::Medium));

    auto* box = new QFrame;
    box->setObjectName(name("selectedRegions"));
    // A plain child widget does not paint its palette's window colour unless this is on, and the
    // tint set below would not show.
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    QColor fill = SystemColors::secondary(*this);
    fill.setAlphaF(0.1f);
    palette.setColor(QPalette::Window, fill);
    box->setPalette(palette);
    regionRows_ = new QVBoxLayout(box);
    regionRows_->setContentsMargins(8, 8, 8, 8);
    regionRows_->setSpacing(4);
    column->addWidget(box);

    if (controller_->mode() == FeatureWizardMode::revolve) {
        column->addWidget(divider());
        column->addWidget(secondaryLabel(QStringLiteral("Click on a line segment to select it as the revolve axis."), TextStyle::caption));
        // The empty text and the hollow circle are placeholders until sync() sets them from the
        // state.
        QWidget* axisRow = symbolRow("circle", SystemColors::secondary(*this), QString(), std::nullopt, &axisSymbol_, &axisText_);
        axisRow->setObjectName(name("axisRow"));
        column->addWidget(axisRow);
    }
    column->addStretch(1);
    return page;
}

// Builds the operation picker and then the number groups of the current mode. Groups of the other
// mode keep null pointers, which sync() skips.
QWidget* FeatureWizardView::buildParametersPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(16);

    auto* operationRow = new FittingRow;
    operationRow->addWidget(new QLabel(QStringLiteral("Operation:")));
    auto* picker = new QWidget;
    picker->setObjectName(name("operationPicker"));
    picker->setFixedWidth(150);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    addSegment_ = segment(QStringLiteral("Add"), name("operationPicker.add"));
    subtractSegment_ = segment(QStringLiteral("Subtract"), name("operationPicker.subtract"));
    segments->addWidget(addSegment_);
    segments->addWidget(subtractSegment_);
    operationRow->addWidget(picker);
    column->addWidget(operationRow);
    // A segment chosen replaces the operation, join included; the lit segment follows the state.
    QObject::connect(addSegment_, &QToolButton::clicked, this, [this] {
        controller_->setBooleanOperation(DOdi::BooleanOperation::none);
        // The click has already toggled the button, while the operation may be the same as before.
        // Clicking a lit Add unlights it and sets none again, so without this call nothing need
        // bring the light back.
        sync();
    });
    QObject::connect(subtractSegment_, &QToolButton::clicked, this, [this] {
        controller_->setBooleanOperation(DOdi::BooleanOperation::subtract);
        sync();
    });
    column->addWidget(divider());

    if (controller_->mode() == FeatureWizardMode::extrude) {
        // The bounds go to the slider; the field is given just its number of decimals.
        height_ = addParameterGroup(column, QStringLiteral("Height:"), -50, 50, 2, "wizard.extrude.heightSlider",
                                    "wizard.extrude.heightField", &FeatureWizardController::setExtrudeHeight);
        draft_ = addParameterGroup(column, QStringLiteral("Draft Angle (deg):"), -45, 45, 1, "wizard.extrude.draftAngleSlider",
                                   "wizard.extrude.draftAngleField", &FeatureWizardController::setDraftAngle);
    } else {
        angle_ = addParameterGroup(column, QStringLiteral("Revolve Angle (deg):"), 1, 360, 1, "wizard.revolve.angleSlider",
                                   "wizard.revolve.angleField", &FeatureWizardController::setRevolveAngle);
    }
    column->addStretch(1);
    return page;
}

// Slider and field of a group share one setter, passed as a member pointer, so the same code
// serves height, draft angle and revolve angle. The new widgets get their parent when the group is
// added to the page's layout.
FeatureWizardView::ParameterGroup FeatureWizardView::addParameterGroup(QVBoxLayout* page, const QString& label, double lower,
                                                                       double upper, int decimals, const char* sliderName,
                                                                       const char* fieldName,
                                                                       void (FeatureWizardController::*set)(double)) {
    auto* group = new QVBoxLayout;
    group->setSpacing(4);
    group->addWidget(styledLabel(label, TextStyle::subheadline));
    auto* row = new QHBoxLayout;
    ParameterGroup made;
    made.slider = new ContinuousSlider(lower, upper);
    made.slider->setObjectName(QString::fromLatin1(sliderName));
    made.field = new LocaleNumberField(decimals);
    made.field->setObjectName(QString::fromLatin1(fieldName));
    made.field->setFixedWidth(60);
    row->addWidget(made.slider, 1);
    row->addWidget(made.field);
    group->addLayout(row);
    page->addLayout(group);
    made.slider->onMoved = [this, set](double value) { (controller_.get()->*set)(value); };
    made.field->onCommit = [this, set](double value) { (controller_.get()->*set)(value); };
    return made;
}

// Throws the rows away and builds them anew from the state, so no row has to be matched with a
// region.
void FeatureWizardView::syncRegionRows() {
    // takeAt() returns null once the layout is empty, which ends the loop. A layout item does not
    // own its widget, so both are deleted.
    while (QLayoutItem* item = regionRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const FeatureWizardState& state = controller_->state();
    if (state.hasBoundary) regionRows_->addWidget(symbolRow("checkmark.circle.fill", SystemColors::green(), QStringLiteral("Boundary"), std::nullopt));
    // Holes are counted from 0 but shown from 1: a count of 2 gives "Hole 1" and "Hole 2".
    for (int i = 0; i < state.holeCount; ++i) {
        regionRows_->addWidget(symbolRow("checkmark.circle.fill", SystemColors::orange(), QStringLiteral("Hole %1").arg(i + 1), std::nullopt));
    }
    if (!state.hasBoundary && state.holeCount == 0) {
        regionRows_->addWidget(secondaryLabel(QStringLiteral("(No regions selected)"), TextStyle::caption));
    }
}

void FeatureWizardView::sync() {
    const FeatureWizardController& wizard = *controller_;
    const FeatureWizardState& state = wizard.state();
    const int page = wizard.currentPage();
    setTitle(QString::fromStdString(wizard.title()));
    // Any page number other than 0 shows the parameters page, by the same test that swaps Next for
    // Done below.
    pages_->setCurrentIndex(page == 0 ? 0 : 1);

    syncRegionRows();
    // Null for an extrude, whose region page has no axis row.
    if (axisText_ != nullptr) {
        axisSymbol_->setPixmap(symbolPixmap(state.hasAxis ? "checkmark.circle.fill" : "circle",
                                          state.hasAxis ? SystemColors::green() : SystemColors::secondary(*this), 14));
        axisText_->setText(state.hasAxis ? QStringLiteral("Axis: Selected") : QStringLiteral("Axis: Not selected"));
        setTextColor(axisText_, state.hasAxis ? SystemColors::primary(*this) : SystemColors::orange());
    }

    // An operation that is neither none nor subtract, such as join, leaves both segments unlit.
    // setChecked() does not send clicked, so the handlers that call sync() are not run from here.
    addSegment_->setChecked(state.booleanOperation == DOdi::BooleanOperation::none);
    subtractSegment_->setChecked(state.booleanOperation == DOdi::BooleanOperation::subtract);
    const auto show = [](const ParameterGroup& group, double value) {
        // A group the current mode did not build has no slider and no field to write to.
        if (group.slider == nullptr) return;
        group.slider->setShownValue(value);
        group.field->setValue(value);
    };
    show(height_, state.extrudeHeight);
    show(draft_, state.draftAngle);
    show(angle_, state.revolveAngle);

    back_->setVisible(wizard.offersBack());
    next_->setVisible(page == 0);
    next_->setEnabled(wizard.canProceed());
    done_->setVisible(page != 0);
}

}  // namespace zintrel
