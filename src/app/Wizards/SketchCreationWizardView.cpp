#include "app/Wizards/SketchCreationWizardView.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Shell/ViewBinding.hpp"
#include "app/Wizards/WizardWidgets.hpp"
#include "app/Workspace/SymbolIcons.hpp"

namespace zintrel {

// ---- PlaneButton ----

PlaneButton::PlaneButton(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), title_(title), subtitle_(subtitle) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PlaneButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QSize PlaneButton::sizeHint() const {
    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    QFont captionFont = font();
    captionFont.setPointSizeF(std::max(6.0, font().pointSizeF() - 1));
    const int height = QFontMetrics(titleFont).height() + 2 + QFontMetrics(captionFont).height() + 20;
    return {220, height};
}

void PlaneButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 8, 8);
    if (selected_) {
        QColor tint = SystemColors::blue();
        tint.setAlphaF(0.1f);
        painter.fillPath(outline, tint);
    }
    QColor stroke = selected_ ? SystemColors::blue() : QColor(Qt::gray);
    if (!selected_) stroke.setAlphaF(0.3f);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(outline);

    const QRect content = rect().adjusted(10, 10, -10, -10);
    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    QFont captionFont = font();
    captionFont.setPointSizeF(std::max(6.0, font().pointSizeF() - 1));
    painter.setFont(titleFont);
    painter.setPen(SystemColors::primary(*this));
    const int titleHeight = QFontMetrics(titleFont).height();
    painter.drawText(QRect(content.left(), content.top(), content.width() - 20, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, title_);
    painter.setFont(captionFont);
    painter.setPen(SystemColors::secondary(*this));
    painter.drawText(QRect(content.left(), content.top() + titleHeight + 2, content.width() - 20, QFontMetrics(captionFont).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, subtitle_);
    if (selected_) {
        const QIcon check = symbolIcon("checkmark", SystemColors::blue());
        check.paint(&painter, QRect(content.right() - 14, content.center().y() - 7, 14, 14));
    }
}

// ---- The panel ----

namespace {

struct StandardPlane {
    const char* title;
    const char* subtitle;
    const DOdi::SketchPlane* plane;
    const char* identifier;
};

const StandardPlane standardPlanes[] = {
    {"XY Plane (Front)", "Z = 0, looking along +Z", &DOdi::SketchPlane::xy, "wizard.sketch.planeXY"},
    {"XZ Plane (Top)", "Y = 0, looking along -Y", &DOdi::SketchPlane::xz, "wizard.sketch.planeXZ"},
    {"YZ Plane (Right)", "X = 0, looking along +X", &DOdi::SketchPlane::yz, "wizard.sketch.planeYZ"},
};

}  // namespace

SketchCreationWizardView::SketchCreationWizardView(SketchCreationArguments arguments, QWidget* parent)
    : WizardPanelFrame(parent), controller_(SketchCreationController::create(std::move(arguments))) {
    setObjectName(QStringLiteral("wizard.sketch"));
    setTitle(QStringLiteral("New Sketch"));
    QObject::connect(closeButton(), &QToolButton::clicked, this, [this] { controller_->cancel(); });
    onExitCommand = [this] { controller_->cancel(); };
    onReturn = [this] { return controller_->handleReturn(); };

    QVBoxLayout* column = body();
    column->addWidget(secondaryLabel(QStringLiteral("Select a plane for the new sketch."), TextStyle::subheadline));
    name_ = new QLineEdit;
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setObjectName(QStringLiteral("wizard.sketch.nameField"));
    column->addWidget(name_);
    QObject::connect(name_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { controller_->setSketchName(text.toStdString()); });

    auto* status = new QHBoxLayout;
    statusSymbol_ = new QLabel;
    statusSymbol_->setFixedSize(14, 14);
    statusText_ = new QLabel;
    status->addWidget(statusSymbol_);
    status->addWidget(statusText_);
    status->addStretch(1);
    column->addLayout(status);

    column->addWidget(styledLabel(QStringLiteral("Standard Planes"), TextStyle::subheadline, QFont::Medium));
    auto* planes = new QVBoxLayout;
    planes->setSpacing(8);
    for (std::size_t i = 0; i < std::size(standardPlanes); ++i) {
        const StandardPlane& standard = standardPlanes[i];
        auto* button = new PlaneButton(QString::fromUtf8(standard.title), QString::fromUtf8(standard.subtitle));
        button->setObjectName(QString::fromLatin1(standard.identifier));
        const DOdi::SketchPlane* plane = standard.plane;
        QObject::connect(button, &QAbstractButton::clicked, this, [this, plane] { controller_->selectPlane(*plane); });
        planes->addWidget(button);
        planes_[i] = button;
    }
    column->addLayout(planes);
    column->addWidget(divider());
    column->addWidget(styledLabel(QStringLiteral("From 3D Model"), TextStyle::subheadline, QFont::Medium));
    column->addWidget(secondaryLabel(QStringLiteral("Click a planar face in the 3D viewer to use it as the sketch plane."), TextStyle::caption));
    pick_ = new QPushButton;
    pick_->setIcon(symbolIcon("hand.tap", SystemColors::primary(*this)));
    pick_->setAutoDefault(false);
    QObject::connect(pick_, &QPushButton::clicked, this, [this] { controller_->pickFromViewer(); });
    auto* pickRow = new QHBoxLayout;
    pickRow->addWidget(pick_);
    pickRow->addStretch(1);
    column->addLayout(pickRow);
    column->addStretch(1);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("wizard.sketch.cancel"));
    cancel->setAutoDefault(false);
    create_ = new QPushButton(QStringLiteral("Create"));
    create_->setObjectName(QStringLiteral("wizard.sketch.create"));
    create_->setAutoDefault(false);
    create_->setDefault(true);
    footer()->addWidget(cancel);
    footer()->addStretch(1);
    footer()->addWidget(create_);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { controller_->cancel(); });
    QObject::connect(create_, &QPushButton::clicked, this, [this] { controller_->createSketch(); });

    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); }, ViewBinding::Timing::atOnce);
}

SketchCreationWizardView::~SketchCreationWizardView() = default;

void SketchCreationWizardView::showEvent(QShowEvent* event) {
    WizardPanelFrame::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    controller_->appear();
}

void SketchCreationWizardView::sync() {
    const SketchCreationController& wizard = *controller_;
    const SketchCreationState& state = wizard.state();
    const QString name = QString::fromStdString(wizard.sketchName());
    if (name_->text() != name) name_->setText(name);
    const bool chosen = state.selectedPlane.has_value();
    statusSymbol_->setPixmap(symbolPixmap(chosen ? "checkmark.circle.fill" : "circle",
                                        chosen ? SystemColors::green() : SystemColors::secondary(*this), 14));
    statusText_->setText(chosen ? QString::fromStdString(SketchCreationController::planeName(*state.selectedPlane))
                                : QStringLiteral("No plane selected"));
    setTextColor(statusText_, chosen ? SystemColors::primary(*this) : SystemColors::secondary(*this));
    for (std::size_t i = 0; i < std::size(standardPlanes); ++i) planes_[i]->setSelected(wizard.isSelected(*standardPlanes[i].plane));
    pick_->setText(state.isPickingFromViewer ? QStringLiteral("Picking... click a face") : QStringLiteral("Pick Face from Viewer"));
    pick_->setEnabled(!state.isPickingFromViewer);
    create_->setEnabled(wizard.canCreate());
}

}  // namespace zintrel
