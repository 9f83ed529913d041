/*
 * Shows the hub's test values in a stack of tiny labels laid over the parent. The constructor
 * names the labels, then a ViewBinding runs sync, which fills in their values and runs again after
 * a change. An event filter on the parent keeps the overlay at the parent's size and above its
 * siblings.
 */
#include "app/Shell/TestStateOverlay.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVBoxLayout>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "app/Shell/Logic/TestStateValues.hpp"
#include "app/Shell/ViewBinding.hpp"

namespace zintrel {

TestStateOverlay::TestStateOverlay(std::shared_ptr<EditorHub> hub, QWidget* parent)
    : QWidget(parent), hub_(std::move(hub)) {
    setObjectName("test.overlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the small stack is drawn (at 1 % opacity); the rest of the overlay paints nothing.
    auto* stack = new QWidget(this);
    stack->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* effect = new QGraphicsOpacityEffect(stack);
    effect->setOpacity(0.01);
    stack->setGraphicsEffect(effect);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    QFont font = stack->font();
    font.setPointSizeF(1);
    // Only the identifiers are used from this first set; sync fills in the values before the
    // constructor returns.
    const std::array<TestStateValue, 9> values = testStateValues(*hub_, false);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        auto* label = new QLabel(stack);
        label->setObjectName(QString::fromUtf8(values[i].identifier.data(), static_cast<qsizetype>(values[i].identifier.size())));
        label->setFont(font);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label, 0, Qt::AlignHCenter);
        labels_[i] = label;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack, 0, Qt::AlignRight | Qt::AlignBottom);
    // No layout of the parent manages the overlay, so it follows resizes through this filter. The
    // parent must not be null.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    raise();
    // Made last, because the binding calls sync at once and that needs every label in place.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

TestStateOverlay::~TestStateOverlay() = default;

void TestStateOverlay::sync() {
    const std::array<TestStateValue, 9> values =
        testStateValues(*hub_, hub_->sceneSwitching().isSceneProcessing());
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const QString value = QString::fromStdString(values[i].value);
        labels_[i]->setText(QString::fromStdString(values[i].text()));
        labels_[i]->setProperty("value", value);
        labels_[i]->setAccessibleDescription(value);
    }
}

bool TestStateOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    // The resize is only observed here, so the parent still handles it itself.
    return QWidget::eventFilter(watched, event);
}

}  // namespace zintrel
