/*
 * Builds the floating bar in which a constraint's value is typed and keeps it in step with the
 * controller's state. Typed text goes from the field into that state, and the binding carries
 * state changes back to the field, the flip button and the bar's position. The buttons, Return and
 * Escape call controller actions and change nothing in the widget themselves. Event filters on the
 * field and on the parent area handle the special keys and follow the area's size.
 */
#include "app/Workspace/ConstraintValueInputOverlay.hpp"

#include <cmath>

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "app/Shell/ViewBinding.hpp"
#include "app/Style/SystemStyle.hpp"
#include "app/Workspace/Logic/WorkspaceLayout.hpp"
#include "app/Workspace/SymbolIcons.hpp"
#include "app/Workspace/WizardOverlay.hpp"

namespace zintrel {
namespace {

QToolButton* symbolButton(const char* objectName, std::string_view symbol, int side, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(symbolIcon(symbol, SystemColors::primary(*parent)));
    // Integer arithmetic: a side of 24 gives a 16 pixel icon, a side of 22 gives 44 / 3 = 14.
    button->setIconSize(QSize(side * 2 / 3, side * 2 / 3));
    button->setAutoRaise(true);
    button->setFixedSize(side, side);
    // Keeps Tab from moving the focus off the value field onto a button.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

ConstraintValueInputOverlay::ConstraintValueInputOverlay(std::shared_ptr<CADContentController> controller, QWidget* area)
    : QWidget(area), controller_(std::move(controller)) {
    setObjectName("content.constraintValue");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    flip_ = symbolButton("content.constraintValueFlip", "arrow.left.arrow.right", 24, this);
    field_ = new QLineEdit(this);
    field_->setObjectName("content.constraintValueField");
    field_->setFrame(false);
    field_->setFixedWidth(80);
    QFont monospace = monospacedFontOf(TextStyle::body);
    monospace.setPointSize(12);
    field_->setFont(monospace);
    field_->setStyleSheet("background: transparent;");
    auto* cancel = symbolButton("content.constraintValueCancel", "xmark", 22, this);
    auto* commit = symbolButton("content.constraintValueCommit", "checkmark", 22, this);
    row->addWidget(flip_);
    row->addWidget(field_);
    row->addWidget(cancel);
    row->addWidget(commit);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // The alpha is cut, not rounded: 0.25 * 255 = 63.75 becomes 63.
    shadow->setColor(QColor(0, 0, 0, static_cast<int>(0.25 * 255)));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);

    const std::weak_ptr<CADContentController> weak = controller_;
    // The handlers hold a weak pointer, so the connections do not keep the controller alive. It is
    // locked for the length of the call; if it is gone, the click does nothing.
    const auto act = [weak](void (CADContentController::*action)()) {
        return [weak, action] {
            if (const auto self = weak.lock()) (self.get()->*action)();
        };
    };
    connect(flip_, &QToolButton::clicked, this, act(&CADContentController::flipConstraint));
    connect(cancel, &QToolButton::clicked, this, act(&CADContentController::cancelConstraintValue));
    connect(commit, &QToolButton::clicked, this, act(&CADContentController::commitConstraintValue));
    connect(field_, &QLineEdit::returnPressed, this, act(&CADContentController::commitConstraintValue));
    // textEdited reports the user's edits but not setText, so text written by the binding below
    // does not come back through here.
    connect(field_, &QLineEdit::textEdited, this, [weak](const QString& text) {
        if (const auto self = weak.lock()) self->state().constraintValueText.set(text.toStdString());
    });
    field_->installEventFilter(this);
    area->installEventFilter(this);

    binding_ = std::make_unique<ViewBinding>(this, [this] {
        CADContentController::State& state = controller_->state();
        const QString text = QString::fromStdString(state.constraintValueText.get());
        // setText moves the cursor to the end and drops the selection, so it is skipped while the
        // field already shows the text, as it does right after the user typed it.
        if (field_->text() != text) field_->setText(text);
        flip_->setVisible(state.constraintIsFlippable.get());
        (void)state.constraintValuePosition.get();
        // place() reads the state through untracked(), so the get() calls in this callback are
        // what tie it to the position and the flip flag.
        place();
    });
}

// Defined here because the header only forward declares ViewBinding, and the unique_ptr needs the
// complete type to delete it.
ConstraintValueInputOverlay::~ConstraintValueInputOverlay() = default;

void ConstraintValueInputOverlay::place() {
    const CADContentController::State& state = controller_->state();
    const bool flippable = state.constraintIsFlippable.untracked();
    const QWidget* area = parentWidget();
    const ViewPoint centre = ConstraintValueBar::centre(state.constraintValuePosition.untracked(), flippable,
                                                        area->width(), area->height());
    const double width = ConstraintValueBar::width(flippable);
    // Turns the centre into a top left corner: a bar 150 wide centred at x = 200 starts at 125.
    setGeometry(static_cast<int>(std::lround(centre.x - width / 2)),
                static_cast<int>(std::lround(centre.y - ConstraintValueBar::height / 2)), static_cast<int>(width),
                static_cast<int>(ConstraintValueBar::height));
}

void ConstraintValueInputOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
    const QPointer<QLineEdit> field = field_;
    // The field is the timer's context object, so the call is dropped if the field is destroyed
    // first.
    QTimer::singleShot(selectAllDelayMilliseconds, field_, [field] {
        if (!field.isNull()) field->selectAll();
    });
}

// A capsule: the corners are half the bar's height.
void ConstraintValueInputOverlay::paintEvent(QPaintEvent*) { paintFloatingBackdrop(*this, height() / 2.0); }

bool ConstraintValueInputOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        const auto* key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride
                              ? static_cast<QKeyEvent*>(event)
                              : nullptr;
        // The field's own keys come first: Escape cancels here, and neither it nor the editing keys
        // reach the viewer or the menus' shortcuts while the field has the focus.
        if (key != nullptr && event->type() == QEvent::ShortcutOverride) {
            switch (key->key()) {
                case Qt::Key_Escape:
                case Qt::Key_Delete:
                case Qt::Key_Backspace:
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    // Accepting the override makes Qt send the key on as an ordinary KeyPress
                    // instead of triggering a shortcut. Return therefore still reaches
                    // returnPressed, and Escape comes back to the branch below.
                    event->accept();
                    return true;
                default:
                    break;
            }
        }
        if (key != nullptr && event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape) {
            controller_->cancelConstraintValue();
            return true;
        }
    }
    // Qt delivers the resize after the new size is set, so place() already reads the area's new
    // width and height.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace zintrel
