/*
 * Lays out the About window's content as one centred column and wires its two buttons to the
 * actions passed in. The constructor does all the work: it turns the application info into the
 * version line, and passes each optional curve to a helper that builds either a preview or a
 * failure label. After that the view only reacts to button presses.
 */
#include "app/TestWindows/AboutView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/TestWindows/NURBSPreviewView.hpp"
#include "app/TestWindows/TestWindowStyle.hpp"

namespace zintrel {

namespace {

constexpr int outerPadding = 24;
constexpr int rowPadding = 12;

// A caption over the curve's preview, or over the red failure text when there is no curve.
QWidget* previewColumn(const QString& caption, const std::optional<NURBSCurve>& curve,
                       std::string_view failureText, NURBSPreviewView*& preview, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(caption, column);
    title->setFont(fontOf(TextStyle::headline));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    if (curve) {
        // The reference is the caller's member pointer and is written on this branch alone, so
        // without a curve it keeps the null it was initialised with.
        preview = new NURBSPreviewView(*curve, AboutController::previewPointCount, true, false, column);
        preview->setFixedSize(AboutView::previewSide, AboutView::previewSide);
        layout->addWidget(preview, 0, Qt::AlignHCenter);
    } else {
        // The length is passed along because a string_view need not end in a zero byte.
        auto* failure = new QLabel(
            QString::fromUtf8(failureText.data(), static_cast<qsizetype>(failureText.size())), column);
        makeFailureLabel(*failure);
        layout->addWidget(failure, 0, Qt::AlignHCenter);
    }
    return column;
}

}  // namespace

AboutView::AboutView(std::function<void()> onOpenNURBSMaker, std::function<void()> onOpenNURBSSurface,
                     const ApplicationInfo& info, const AboutCurves& curves, QWidget* parent)
    : QWidget(parent) {
    setMinimumSize(leastWidth, leastHeight);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred when the window grows.
    column->addStretch(1);

    // Passing data() without a length works because the title views a whole string literal, which
    // ends in a zero byte.
    auto* title = new QLabel(QString::fromUtf8(AboutController::title.data()), this);
    title->setFont(fontOf(TextStyle::largeTitle, QFont::DemiBold));
    column->addWidget(title, 0, Qt::AlignHCenter);

    versionLabel_ = new QLabel(QString::fromStdString(AboutController::versionString(info)), this);
    versionLabel_->setObjectName("about.version");
    versionLabel_->setFont(fontOf(TextStyle::headline));
    // Naming a palette role instead of a fixed colour lets the label follow palette changes.
    versionLabel_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(versionLabel_, 0, Qt::AlignHCenter);

    // Created without a parent; addLayout below hands it to the column, which then owns it.
    auto* previews = new QHBoxLayout;
    previews->setSpacing(20);
    previews->setContentsMargins(rowPadding, rowPadding, rowPadding, rowPadding);
    previews->addStretch(1);
    previews->addWidget(previewColumn("Square", curves.squareCurve, AboutController::squareFailureText,
                                      squarePreview_, this));
    previews->addWidget(previewColumn("Circle", curves.circleCurve, AboutController::circleFailureText,
                                      circlePreview_, this));
    previews->addStretch(1);
    column->addLayout(previews);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->setContentsMargins(rowPadding, rowPadding, rowPadding, rowPadding);
    makerButton_ = makeProminentButton("Open NURBS Maker", this);
    surfaceButton_ = makeProminentButton("Open Surface Test", this);
    buttons->addStretch(1);
    buttons->addWidget(makerButton_);
    buttons->addWidget(surfaceButton_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    // The action moves into the connection, so it lives as long as the connection does. Calling an
    // empty std::function would throw std::bad_function_call, hence the test before the call.
    connect(makerButton_, &QPushButton::clicked, this, [action = std::move(onOpenNURBSMaker)] {
        if (action) action();
    });
    connect(surfaceButton_, &QPushButton::clicked, this, [action = std::move(onOpenNURBSSurface)] {
        if (action) action();
    });
}

}  // namespace zintrel
