#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ShellTestSupport.hpp"
#include "app/Wizards/ExportWizardView.hpp"
#include "WizardTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/TessellationTestSupport.hpp"

namespace zintrel {
namespace {

using namespace wizardtest;
using shelltest::DialogsThatRunEvents;
using tessellationtest::admeshReport;
using tessellationtest::admeshValue;

// What an export told its host, in order.
struct Outcome {
    std::vector<std::string> events;
    std::optional<std::string> completedPath;
    std::optional<std::string> failure;
};

class ExportWizardTest : public WizardFixture {
protected:
    void SetUp() override {
        WizardFixture::SetUp();
        hubRef->documentSessions().setCurrentPart(cylinder);
    }
    ExportWizardArguments arguments() {
        ExportWizardArguments made;
        made.hub = hubRef;
        made.isPresented = isPresented;
        made.onExportStarted = [this] { outcome.events.push_back("started"); };
        made.onExportCompleted = [this](const std::string& path) {
            outcome.events.push_back("completed");
            outcome.completedPath = path;
        };
        made.onExportFailed = [this](const std::string& message) {
            outcome.events.push_back("failed");
            outcome.failure = message;
        };
        made.fileDialogs = dialogs;
        made.mainExecutor = main;
        return made;
    }
    std::unique_ptr<ExportWizardView> panel() {
        auto view = std::make_unique<ExportWizardView>(arguments());
        view->show();
        return view;
    }
    // Runs the main executor until the export told its host how it ended.
    bool finish() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            main->runReady();
            if (!outcome.completedPath && !outcome.failure) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            return true;
        }
        return false;
    }
    static std::uint32_t triangles(const fs::path& stl) {
        const Bytes bytes = filestest::readBytes(stl);
        std::uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, sizeof count);
        return count;
    }

    DOdi::PartV1_0 cylinder = [] {
        DOdi::PartV1_0 made = DOdi::Primitives::cylinder(5, 10);
        made.name = "Bracket";
        return made;
    }();
    std::shared_ptr<shelltest::ScriptedFileDialogs> dialogs = std::make_shared<shelltest::ScriptedFileDialogs>();
    filestest::TempFolder files;
    Outcome outcome;
};

// The panel's words, and where its controls start: the quality at 67 on a slider from 0 to 100,
// its read-out not editable, STL the only format, no error shown.
TEST_F(ExportWizardTest, ThePanelShowsItsWordsAndStartsAt67) {
    const auto view = panel();
    const QStringList texts = shownTexts(*view);
    for (const char* text : {"Export", "Configure export settings and click Export to choose a file location.", "Quality",
                             "Higher quality produces smoother surfaces with more triangles. Lower quality exports faster "
                             "with smaller file size.",
                             "Low", "High", "Max Error:", "Format", "Cancel"}) {
        EXPECT_EQ(texts.count(QString::fromUtf8(text)), text == std::string("Export") ? 2 : 1) << text;
    }
    auto* slider = view->findChild<ContinuousSlider*>(QStringLiteral("wizard.export.qualitySlider"));
    EXPECT_EQ(slider->lower(), 0.0);
    EXPECT_EQ(slider->upper(), 100.0);
    EXPECT_NEAR(slider->shownValue(), 67.0, 1e-9);
    EXPECT_EQ(view->controller().qualitySliderValue(), 67.0);
    auto* readout = view->findChild<QLineEdit*>(QStringLiteral("wizard.export.maxError"));
    EXPECT_FALSE(readout->isEnabled());
    EXPECT_EQ(readout->width(), 80);
    auto* format = view->findChild<QComboBox*>(QStringLiteral("wizard.export.formatPicker"));
    ASSERT_EQ(format->count(), 1);
    EXPECT_EQ(format->itemText(0), QStringLiteral("STL"));
    EXPECT_EQ(format->itemData(0).toString(), QStringLiteral("STL"));
    EXPECT_EQ(view->controller().exportState().selectedFormat, ExportFormat::stl);
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("wizard.export.error"))->isVisibleTo(view.get()));
    EXPECT_NE(view->findChild<QPushButton*>(QStringLiteral("wizard.export.cancel")), nullptr);
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("wizard.export.export"))->isEnabled());
}

// The slider's three marks and what the read-out shows.
TEST_F(ExportWizardTest, TheSliderSetsTheLargestError) {
    const auto view = panel();
    auto* readout = view->findChild<QLineEdit*>(QStringLiteral("wizard.export.maxError"));
    auto* slider = view->findChild<ContinuousSlider*>(QStringLiteral("wizard.export.qualitySlider"));
    EXPECT_EQ(readout->text(), QStringLiteral("0.0046"));
    EXPECT_FALSE(readout->isEnabled());
    EXPECT_NEAR(view->controller().maximumError(), 0.1 * std::pow(0.01, 0.67), 1e-15);
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(readout->text(), QStringLiteral("0.1000"));
    EXPECT_EQ(view->controller().maximumError(), 0.1);
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(readout->text(), QStringLiteral("0.0010"));
    EXPECT_NEAR(view->controller().maximumError(), 0.001, 1e-18);
    EXPECT_EQ(view->findChild<QComboBox*>(QStringLiteral("wizard.export.formatPicker"))->currentText(), QStringLiteral("STL"));
}

// What the panel shows, as the table of writers below compares it.
struct ExportPanelShown {
    QString readout;
    bool errorShown;
    QString error;
    QString exportText;
    bool exportEnabled;
    bool spinning;
    bool operator==(const ExportPanelShown&) const = default;
};
void PrintTo(const ExportPanelShown& shown, std::ostream* out) {
    printFields(out, shown.readout, shown.errorShown, shown.error, shown.exportText, shown.exportEnabled, shown.spinning);
}

// The panel shows every write of its state, whoever makes it: its slider, the controller's actions
// called directly, the export's start and its end on the main thread, and two of them in a row.
TEST_F(ExportWizardTest, ThePanelShowsEveryWriter) {
    const auto slider = [](ExportWizardView& view) {
        return view.findChild<ContinuousSlider*>(QStringLiteral("wizard.export.qualitySlider"));
    };
    const auto exportButton = [](ExportWizardView& view) { return view.findChild<QPushButton*>(QStringLiteral("wizard.export.export")); };
    const QString none = QStringLiteral("No document to export");
    const struct {
        const char* writer;
        bool withPart;
        std::function<void(ExportWizardView& view)> write;
        ExportPanelShown shown;
    } cases[] = {
        {"the slider", true, [&](ExportWizardView& view) { slider(view)->triggerAction(QAbstractSlider::SliderToMinimum); },
         {"0.1000", false, "", "Export", true, false}},
        {"the controller's quality", true, [](ExportWizardView& view) { view.controller().setQualitySliderValue(100); },
         {"0.0010", false, "", "Export", true, false}},
        {"an export without a part", false, [&](ExportWizardView& view) { exportButton(view)->click(); },
         {"0.0046", true, none, "Export", true, false}},
        {"an export under way", true,
         [&](ExportWizardView& view) {
             dialogs->answers.push_back(files / "busy.stl");
             view.controller().performExport();
         },
         {"0.0046", false, "", "", false, true}},
        {"an export's end", true,
         [&](ExportWizardView& view) {
             dialogs->answers.push_back(files / "ended.stl");
             exportButton(view)->click();
             ASSERT_TRUE(finish());
         },
         {"0.0046", false, "", "Export", true, false}},
        {"the slider, then the controller", true,
         [&](ExportWizardView& view) {
             slider(view)->triggerAction(QAbstractSlider::SliderToMinimum);
             view.controller().setQualitySliderValue(100);
         },
         {"0.0010", false, "", "Export", true, false}},
        {"an export without a part, then the slider", false,
         [&](ExportWizardView& view) {
             view.controller().performExport();
             slider(view)->triggerAction(QAbstractSlider::SliderToMaximum);
         },
         {"0.0010", true, none, "Export", true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        outcome = {};
        ExportWizardArguments made = arguments();
        if (!c.withPart) made.hub = this->hub();
        ExportWizardView view(std::move(made));
        view.show();
        c.write(view);
        const auto* error = view.findChild<QLabel*>(QStringLiteral("wizard.export.error"));
        bool spinning = false;  // the busy indicator is the button's one child widget
        for (const QWidget* inside : exportButton(view)->findChildren<QWidget*>()) spinning = spinning || inside->isVisibleTo(&view);
        const ExportPanelShown shown{view.findChild<QLineEdit*>(QStringLiteral("wizard.export.maxError"))->text(), error->isVisibleTo(&view),
                          error->text(), exportButton(view)->text(), exportButton(view)->isEnabled(),
                          spinning};
        EXPECT_EQ(shown, c.shown);
        if (!outcome.events.empty()) {
            ASSERT_TRUE(finish());
        }
    }
}

// Quality 0, 67 and 100 on a cylinder: more triangles at each step, files of 84 + 50 n bytes that
// admesh finds closed and consistent; the log line, the callbacks and the proposed name.
TEST_F(ExportWizardTest, ExportsGrowFinerWithTheSlider) {
    std::vector<std::uint32_t> counts;
    for (const double quality : {0.0, 67.0, 100.0}) {
        LogCapture capture;
        outcome = {};
        isPresented.set(true);
        const fs::path target = files / ("cylinder-" + std::to_string(static_cast<int>(quality)) + ".stl");
        dialogs->answers.push_back(target);
        const auto view = panel();
        view->controller().setQualitySliderValue(quality);
        view->findChild<QPushButton*>(QStringLiteral("wizard.export.export"))->click();
        EXPECT_FALSE(isPresented.get());
        EXPECT_TRUE(view->controller().isExporting());
        ASSERT_TRUE(finish());
        EXPECT_EQ(outcome.events, (std::vector<std::string>{"started", "completed"}));
        EXPECT_EQ(outcome.completedPath, target.string());
        EXPECT_FALSE(view->controller().isExporting());
        EXPECT_EQ(linesStartingWith(capture, "[ExportWizardView]"),
                  std::vector<std::string>{"[ExportWizardView] Exported to: file://" + target.string()});
        const std::uint32_t n = triangles(target);
        EXPECT_EQ(fs::file_size(target), 84u + 50u * n);
        counts.push_back(n);
        const std::string report = admeshReport(target);
        ASSERT_NE(report.find("Results produced by ADMesh"), std::string::npos) << report;
        EXPECT_EQ(admeshValue(report, "Number of parts"), 1) << report;
        EXPECT_EQ(admeshValue(report, "Total disconnected facets"), 0) << report;
        EXPECT_EQ(admeshValue(report, "Backwards edges"), 0) << report;
        EXPECT_EQ(admeshValue(report, "Edges fixed"), 0) << report;
        EXPECT_EQ(admeshValue(report, "Facets added"), 0) << report;
        EXPECT_EQ(admeshValue(report, "Facets reversed"), 0) << report;
    }
    EXPECT_LT(counts[0], counts[1]);
    EXPECT_LT(counts[1], counts[2]);
    ASSERT_EQ(dialogs->requests.size(), 3u);
    EXPECT_TRUE(dialogs->requests[0].save);
    EXPECT_EQ(dialogs->requests[0].request.allowedExtensions, std::vector<std::string>{"stl"});
    EXPECT_EQ(dialogs->requests[0].request.proposedName, "Bracket.stl");
}

// No part: the inline error and no dialog; a cancelled dialog: the panel stays as it was; Escape,
// Cancel and the close symbol: closed, no callback.
TEST_F(ExportWizardTest, WhatDoesNotExportTellsNoOne) {
    {
        const auto empty = hub();
        ExportWizardArguments noPart = arguments();
        noPart.hub = empty;
        ExportWizardView view(std::move(noPart));
        view.show();
        view.findChild<QPushButton*>(QStringLiteral("wizard.export.export"))->click();
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("wizard.export.error"))->text(), QStringLiteral("No document to export"));
        EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("wizard.export.error"))->isVisibleTo(&view));
        EXPECT_TRUE(dialogs->requests.empty());
        EXPECT_TRUE(isPresented.get());
    }
    {
        const auto view = panel();
        view->controller().setQualitySliderValue(12);
        view->findChild<QPushButton*>(QStringLiteral("wizard.export.export"))->click();  // no answer: cancelled
        EXPECT_EQ(dialogs->requests.size(), 1u);
        EXPECT_TRUE(isPresented.get());
        EXPECT_EQ(view->controller().qualitySliderValue(), 12.0);
        EXPECT_FALSE(view->controller().isExporting());
    }
    const std::function<void(ExportWizardView&)> closings[] = {
        [](ExportWizardView& view) { QTest::keyClick(&view, Qt::Key_Escape); },
        [](ExportWizardView& view) { view.findChild<QPushButton*>(QStringLiteral("wizard.export.cancel"))->click(); },
        [](ExportWizardView& view) { view.closeButton()->click(); },
    };
    for (const auto& close : closings) {
        isPresented.set(true);
        const auto view = panel();
        close(*view);
        EXPECT_FALSE(isPresented.get());
    }
    main->runReady();
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_EQ(dialogs->requests.size(), 1u);
}

// Failures reach the host with their text and leave no file: a part that does not evaluate, a part
// with nothing to draw, a target below a regular file. An old file at the target stays whole when the write fails.
TEST_F(ExportWizardTest, FailuresAreReportedAndWriteNothing) {
    {
        LogCapture capture;
        DOdi::PartV1_0 broken = cylinder;
        broken.cache.featureProfiles.clear();  // the extrude has no profiles to build from
        hubRef->documentSessions().setCurrentPart(broken);
        dialogs->answers.push_back(files / "broken.stl");
        const auto view = panel();
        view->controller().performExport();
        ASSERT_TRUE(finish());
        EXPECT_EQ(outcome.events, (std::vector<std::string>{"started", "failed"}));
        EXPECT_FALSE(fs::exists(files / "broken.stl"));
        EXPECT_EQ(linesStartingWith(capture, "[ExportWizardView] Export failed: "),
                  std::vector<std::string>{"[ExportWizardView] Export failed: " + *outcome.failure});
        hubRef->documentSessions().setCurrentPart(cylinder);
    }
    {
        // A part with nothing to draw: the evaluation says so, and no file.
        outcome = {};
        hubRef->documentSessions().setCurrentPart(
            DOdi::PartV1_0(UUID::random(), "Empty", {}, {}, DOdi::UnitSystem::mmgs, {}));
        dialogs->answers.push_back(files / "empty.stl");
        const auto view = panel();
        view->controller().performExport();
        ASSERT_TRUE(finish());
        EXPECT_EQ(outcome.failure, "Document has no body-producing features (extrude, revolve, etc.)");
        EXPECT_FALSE(fs::exists(files / "empty.stl"));
        hubRef->documentSessions().setCurrentPart(cylinder);
    }
    {
        outcome = {};
        filestest::writeBytes(files / "plain", Bytes{1, 2, 3});
        dialogs->answers.push_back(files / "plain" / "out.stl");
        const auto view = panel();
        view->controller().performExport();
        ASSERT_TRUE(finish());
        ASSERT_TRUE(outcome.failure.has_value());
        // The platform's text, in the process's language.
        EXPECT_EQ(*outcome.failure, "Failed to write file: " + std::error_code(ENOTDIR, std::generic_category()).message());
        EXPECT_EQ(filestest::readBytes(files / "plain"), (Bytes{1, 2, 3}));
    }
}

// A write that runs into the file size limit over an old STL: the writer's text reaches the host
// and the old file is whole, with no scratch file left beside it.
TEST_F(ExportWizardTest, AWriteCutShortLeavesTheOldFileWhole) {
    const fs::path target = files / "old.stl";
    dialogs->answers.push_back(target);
    {
        const auto view = panel();
        view->controller().setQualitySliderValue(0);
        view->controller().performExport();
        ASSERT_TRUE(finish());
    }
    ASSERT_TRUE(outcome.completedPath.has_value());
    const Bytes old = filestest::readBytes(target);
    outcome = {};
    dialogs->answers.push_back(target);
    const auto view = panel();
    view->controller().setQualitySliderValue(100);
    {
        const FileSizeLimit limit(old.size() + 100);
        view->controller().performExport();
        ASSERT_TRUE(finish());
    }
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(*outcome.failure, "Failed to write file: " + std::error_code(EFBIG, std::generic_category()).message());
    EXPECT_EQ(filestest::readBytes(target), old);
    EXPECT_EQ(files.names(), std::vector<std::string>{"old.stl"});
}

// The window closes (or the application quits) while the save dialog is open, taking the panel:
// the answer that comes after starts nothing and writes nothing.
TEST_F(ExportWizardTest, APanelThatWentWhileItsDialogWasOpenExportsNothing) {
    const auto running = std::make_shared<DialogsThatRunEvents>();
    running->answer = files / "late.stl";
    ExportWizardArguments made = arguments();
    made.fileDialogs = running;
    auto view = std::make_unique<ExportWizardView>(std::move(made));
    view->show();
    running->meanwhile = [&view] { view.reset(); };
    QPushButton* exportButton = view->findChild<QPushButton*>(QStringLiteral("wizard.export.export"));
    exportButton->click();
    EXPECT_EQ(view, nullptr);
    main->runReady();
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_TRUE(isPresented.get());
    EXPECT_FALSE(fs::exists(files / "late.stl"));
}

// Whatever the part is named, the proposed name is that name and ".stl", and the file lands where
// the dialog says.
TEST_F(ExportWizardTest, UnusualNamesProposeThemselvesAndTheFileLandsWhereChosen) {
    for (const std::string& name : {std::string("a/b"), std::string(300, 'x')}) {
        outcome = {};
        DOdi::PartV1_0 named = cylinder;
        named.name = name;
        hubRef->documentSessions().setCurrentPart(named);
        const fs::path target = files / "chosen.stl";
        fs::remove(target);
        dialogs->answers.push_back(target);
        const auto view = panel();
        view->controller().performExport();
        ASSERT_TRUE(finish());
        EXPECT_EQ(dialogs->requests.back().request.proposedName, name + ".stl");
        EXPECT_EQ(outcome.completedPath, target.string());
        EXPECT_TRUE(fs::is_regular_file(target));
    }
}

// Return exports, and is left alone while an export runs; two exports in a row both finish; the
// part exported is the one of the moment Export was pressed.
TEST_F(ExportWizardTest, ExportsRunOnTheirOwnCopies) {
    const auto view = panel();
    dialogs->answers.push_back(files / "first.stl");
    dialogs->answers.push_back(files / "second.stl");
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(view->controller().isExporting());
    EXPECT_FALSE(view->controller().handleReturn());
    hubRef->documentSessions().setCurrentPart(
        DOdi::Primitives::cube(3));  // changes nothing of the running export
    std::vector<std::string> completed;
    ExportWizardArguments second = arguments();
    second.onExportCompleted = [&completed](const std::string& path) { completed.push_back(path); };
    const auto other = ExportWizardController::create(std::move(second));
    other->performExport();
    ASSERT_TRUE(finish());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (completed.empty() && std::chrono::steady_clock::now() < until) {
        main->runReady();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(completed, std::vector<std::string>{(files / "second.stl").string()});
    EXPECT_EQ(outcome.completedPath, (files / "first.stl").string());
    // The first is the cylinder, the second the cube with its flat faces.
    EXPECT_LT(triangles(files / "second.stl"), triangles(files / "first.stl"));
    EXPECT_EQ(ExportWizardController::fileURLDescription("/tmp/My Part#1.stl"), "file:///tmp/My%20Part%231.stl");
}

}  // namespace
}  // namespace zintrel
