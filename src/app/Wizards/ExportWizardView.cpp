/*
 * Builds the export panel once and ties it to its controller, which holds the settings and the
 * export state. User actions only call the controller; sync() then copies the controller's state
 * back into the widgets through the view binding. No widget updates another directly, so a new
 * control needs both a call into the controller and a line in sync().
 */
#include "app/Wizards/ExportWizardView.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZintrelCore/Files/FileExporter.hpp"
#include "app/Shell/ViewBinding.hpp"
#include "app/Style/BusyIndicator.hpp"

namespace zintrel {

ExportWizardView::ExportWizardView(ExportWizardArguments arguments, QWidget* parent)
    : WizardPanelFrame(parent), controller_(ExportWizardController::create(std::move(arguments))) {
    setObjectName(QStringLiteral("wizard.export"));
    setTitle(QStringLiteral("Export"));
    // The close button, the exit command and the Cancel button further down all end in the same
    // cancel() call, so leaving the panel behaves alike whichever way is taken.
    QObject::connect(closeButton(), &QToolButton::clicked, this, [this] { controller_->cancel(); });
    onExitCommand = [this] { controller_->cancel(); };
    onReturn = [this] { return controller_->handleReturn(); };

    QVBoxLayout* column = body();
    column->addWidget(secondaryLabel(QStringLiteral("Configure export settings and click Export to choose a file location."),
                                     TextStyle::subheadline));
    column->addWidget(styledLabel(QStringLiteral("Quality"), TextStyle::subheadline, QFont::Medium));
    column->addWidget(secondaryLabel(QStringLiteral("Higher quality produces smoother surfaces with more triangles. Lower "
                                                    "quality exports faster with smaller file size."),
                                     TextStyle::caption));
    // The row has no parent yet. Its widgets get theirs when addLayout() puts the row into the
    // column.
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(secondaryLabel(QStringLiteral("Low"), TextStyle::caption));
    quality_ = new ContinuousSlider(0, 100);
    quality_->setObjectName(QStringLiteral("wizard.export.qualitySlider"));
    quality_->onMoved = [this](double value) { controller_->setQualitySliderValue(value); };
    sliderRow->addWidget(quality_, 1);
    sliderRow->addWidget(secondaryLabel(QStringLiteral("High"), TextStyle::caption));
    column->addLayout(sliderRow);

    auto* errorReadout = new QHBoxLayout;
    errorReadout->addWidget(secondaryLabel(QStringLiteral("Max Error:"), TextStyle::caption));
    maxError_ = new QLineEdit;
    maxError_->setObjectName(QStringLiteral("wizard.export.maxError"));
    maxError_->setFixedWidth(80);
    // Disabled because it is a readout: sync() writes the text, and nothing reads it back.
    maxError_->setEnabled(false);
    errorReadout->addWidget(maxError_);
    errorReadout->addStretch(1);
    column->addLayout(errorReadout);
    column->addWidget(divider());

    column->addWidget(styledLabel(QStringLiteral("Format"), TextStyle::subheadline, QFont::Medium));
    format_ = new QComboBox;
    format_->setObjectName(QStringLiteral("wizard.export.formatPicker"));
    format_->setFixedWidth(120);
    for (const ExportFormat format : allExportFormats) {
        // The raw value stored as item data is the key in both directions: the handler below
        // parses it and sync() searches for it, so the order of the items carries no meaning. Only
        // the data pointer is passed on, so both texts must end in a null character.
        format_->addItem(QString::fromUtf8(displayName(format).data()), QString::fromUtf8(rawValue(format).data()));
    }
    // activated fires for a user's choice but not for setCurrentIndex(), so sync() can set the
    // selection without calling back into the controller.
    QObject::connect(format_, &QComboBox::activated, this, [this](int index) {
        if (const std::optional<ExportFormat> format = exportFormatFromRawValue(format_->itemData(index).toString().toStdString()))
            controller_->setSelectedFormat(*format);
    });
    column->addWidget(format_);

    // Icon and text share one widget so that sync() can hide them together, which also frees the
    // row's space.
    errorRow_ = new QWidget;
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->addWidget(symbolLabel("exclamationmark.triangle.fill", SystemColors::yellow()));
    errorText_ = styledLabel(QString(), TextStyle::caption, QFont::Normal, SystemColors::red());
    errorText_->setObjectName(QStringLiteral("wizard.export.error"));
    errorLayout->addWidget(errorText_, 1);
    column->addWidget(errorRow_);
    column->addStretch(1);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("wizard.export.cancel"));
    // In a dialog, an auto-default button becomes the default while it has focus. Turning that off
    // here keeps Export the default button even when Cancel is focused.
    cancel->setAutoDefault(false);
    export_ = new QPushButton(QStringLiteral("Export"));
    export_->setObjectName(QStringLiteral("wizard.export.export"));
    export_->setAutoDefault(false);
    export_->setDefault(true);
    // The layout sits on the button itself, so the spinner appears centred where the label was.
    auto* spinnerLayout = new QHBoxLayout(export_);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinner_ = new BusyIndicator(export_);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    footer()->addWidget(cancel);
    footer()->addStretch(1);
    footer()->addWidget(export_);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { controller_->cancel(); });
    QObject::connect(export_, &QPushButton::clicked, this, [this] { controller_->performExport(); });

    // Comes last because sync() uses the controller and the widgets made above, which must exist
    // before its first run.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); }, ViewBinding::Timing::atOnce);
}

ExportWizardView::~ExportWizardView() {
    // The binding goes first, so nothing that end() changes can run sync() on a view being
    // destroyed.
    binding_.reset();
    controller_->end();
}

void ExportWizardView::sync() {
    const ExportWizardController& wizard = *controller_;
    quality_->setShownValue(wizard.qualitySliderValue());
    maxError_->setText(QString::fromStdString(wizard.maximumErrorText()));
    // findData() gives -1 for a format that is not in the list, which leaves the box with no
    // selection.
    format_->setCurrentIndex(format_->findData(QString::fromUtf8(rawValue(wizard.exportState().selectedFormat).data())));
    errorRow_->setVisible(wizard.exportError().has_value());
    errorText_->setText(QString::fromStdString(wizard.exportError().value_or("")));
    // While exporting, the label is emptied to make way for the spinner, and the disabled button
    // ignores a second click. All three lines follow the same flag, so the button returns to
    // normal once it clears.
    export_->setText(wizard.isExporting() ? QString() : QStringLiteral("Export"));
    export_->setEnabled(!wizard.isExporting());
    spinner_->setVisible(wizard.isExporting());
}

}  // namespace zintrel
