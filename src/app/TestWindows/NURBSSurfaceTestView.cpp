/*
 * Shows one of several demonstration surfaces in a 3D viewer, or a failure text in its place. A
 * click on a segment leads through select to showSelection, which asks for the surface and then
 * either fills the preview or shows the label. The preview widget is made on the first success and
 * kept from then on; later choices only give its viewer a new scene. The preview identity doubles
 * as the record of success: it is empty exactly while the last attempt failed.
 */
#include "app/TestWindows/NURBSSurfaceTestView.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/TestWindows/Logic/SurfacePreviewScene.hpp"
#include "app/TestWindows/TestWindowStyle.hpp"

namespace zintrel {

namespace {

// The renderer clears to the window's colour, so the preview sits on the window like the rest.
std::array<float, 4> backgroundOf(const QWidget& widget) {
    const QColor color = widget.palette().color(QPalette::Window);
    return {static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
            static_cast<float>(color.blueF()), 1};
}

}  // namespace

NURBSSurfacePreviewView::NURBSSurfacePreviewView(NURBSSurface surface, std::int64_t uCount,
                                                 std::int64_t vCount, bool showWireframe, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The host is a temporary with no callbacks set; makeWidget copies what it needs into the
    // widget. It also records the widget in the coordinator, which must happen before startAfresh
    // looks the viewer up there.
    layout->addWidget(CADViewerHost().makeWidget(coordinator_, this));
    startAfresh(std::move(surface), uCount, vCount, showWireframe);
}

NURBSSurfacePreviewView::~NURBSSurfacePreviewView() {
    // Rendering stops here, while the coordinator and the scene still exist; the viewer itself is
    // a child and goes later, in the QWidget destructor. The pointer is null if the viewer was
    // deleted earlier.
    if (CADViewerWidget* widget = coordinator_.cadView.data())
        CADViewerHost::dismantleWidget(*widget, coordinator_);
}

void NURBSSurfacePreviewView::showSurface(NURBSSurface surface, std::int64_t uCount, std::int64_t vCount,
                                          bool showWireframe) {
    scene_->showSurface(std::move(surface), uCount, vCount, showWireframe);
}

void NURBSSurfacePreviewView::startAfresh(NURBSSurface surface, std::int64_t uCount, std::int64_t vCount,
                                          bool showWireframe) {
    // The background is read from the palette now, so a later palette change shows only in the
    // next scene made.
    scene_ = std::make_shared<SurfacePreviewScene>(std::move(surface), uCount, vCount, showWireframe,
                                                   backgroundOf(*this));
    if (CADViewerWidget* widget = viewer()) widget->controller().setScene(scene_);
}

NURBSSurfaceTestView::NURBSSurfaceTestView(DemonstrationSurfaceMakers makers, QWidget* parent)
    : QWidget(parent), makers_(std::move(makers)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->setContentsMargins(testWindowPadding, testWindowPadding, testWindowPadding, testWindowPadding);

    auto* title = new QLabel("Surface Test", this);
    title->setFont(fontOf(TextStyle::largeTitle));
    title->setContentsMargins(0, testWindowPadding, 0, 0);
    column->addWidget(title, 0, Qt::AlignHCenter);

    // The segmented picker: one checkable segment per surface, exactly one checked.
    auto* picker = new QHBoxLayout;
    picker->setContentsMargins(testWindowPadding, 0, testWindowPadding, 0);
    picker->setSpacing(0);
    picker->addWidget(new QLabel("Surface Type", this));
    picker->addSpacing(8);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    for (const SurfaceType type : allSurfaceTypes) {
        auto* segment = new QToolButton(this);
        const std::string_view name = rawValueOf(type);
        segment->setText(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The enum value serves as the button id; segment() and the click handler convert it back
        // the same way.
        segments_->addButton(segment, static_cast<int>(type));
        picker->addWidget(segment);
    }
    column->addLayout(picker);

    failureLabel_ = new QLabel(this);
    makeFailureLabel(*failureLabel_);
    failureLabel_->setAlignment(Qt::AlignCenter);
    failureLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(failureLabel_, 1);

    // The signal comes from clicks only, so setChecked in showSelection does not lead back into
    // select.
    connect(segments_, &QButtonGroup::idClicked, this,
            [this](int id) { select(static_cast<SurfaceType>(id)); });
    showSelection();
}

QAbstractButton* NURBSSurfaceTestView::segment(SurfaceType type) const {
    return segments_->button(static_cast<int>(type));
}

void NURBSSurfaceTestView::select(SurfaceType type) {
    // Choosing the surface already shown does nothing and keeps its camera. After a failure the
    // identity is empty, so a second click on the same segment tries the maker again.
    if (type == selectedSurfaceType_ && !previewIdentity_.empty()) return;
    selectedSurfaceType_ = type;
    showSelection();
}

void NURBSSurfaceTestView::showSelection() {
    // Needed for calls that did not come from a click; the exclusive group unchecks the previous
    // segment.
    segment(selectedSurfaceType_)->setChecked(true);
    std::optional<NURBSSurface> surface =
        NURBSSurfaceController::currentSurface(selectedSurfaceType_, makers_);
    if (!surface) {
        previewIdentity_.clear();
        failureLabel_->setText(
            QString::fromStdString(NURBSSurfaceController::failureText(selectedSurfaceType_)));
        failureLabel_->show();
        // Hidden rather than deleted, so the next success can reuse the viewer. It is still null
        // if no surface has succeeded yet.
        if (preview_) preview_->hide();
        return;
    }
    const SampleCounts counts = NURBSSurfaceController::sampleCounts(selectedSurfaceType_);
    previewIdentity_ = NURBSSurfaceController::previewIdentity(selectedSurfaceType_);
    failureLabel_->hide();
    if (preview_) {
        preview_->startAfresh(std::move(*surface), counts.u, counts.v, false);
        preview_->show();
    } else {
        preview_ = new NURBSSurfacePreviewView(std::move(*surface), counts.u, counts.v, false, this);
        preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Index 2 follows the title (0) and the picker (1), so the preview goes in just before the
        // failure label. Only one of the two is visible, and that one takes the stretch.
        static_cast<QVBoxLayout*>(layout())->insertWidget(2, preview_, 1);
    }
}

}  // namespace zintrel
