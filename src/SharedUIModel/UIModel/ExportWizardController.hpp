// The STL export panel without its widgets: the quality slider (0 coarse to 100 fine, 67 at first)
// and the largest tessellation error it stands for, the format, the inline error, and Export, which
// asks for a file through the window's file dialogs and then runs the export: the part as it was
// when Export was pressed is evaluated, tessellated and written as binary STL on a worker thread of
// its own, never on the main thread, and the outcome comes back to the main thread as a console line
// and one of the host's callbacks. The file is written through a scratch file renamed over the
// target, so a failed export leaves an earlier file at that path whole.
//
// The panel closes as the export starts; the export runs to its end on its own copies (the part,
// the path, the callbacks), so two exports in a row both finish. Callbacks the host gives are its
// own to guard: a host that is gone (its window closed) drops them.
//
// The format, the slider, the inline error and the busy flag are observable values: a view reads
// them (and the answers built on them) under read tracking and follows every write, the export's
// end included. Main thread only; make it with create().
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/UIModel/FileDialogs.hpp"
#include "SharedUIModel/UIModel/WizardBinding.hpp"
#include "SharedUIModel/UIModel/WizardStates.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {

struct ExportWizardArguments {
    std::shared_ptr<EditorHub> hub;
    WizardBinding<bool> isPresented;
    std::function<void()> onExportStarted;
    // The written file's path.
    std::function<void(const std::string& path)> onExportCompleted;
    // The failure's description.
    std::function<void(const std::string& message)> onExportFailed;
    // Where the file is chosen; without them Export ends like a cancelled dialog.
    std::shared_ptr<FileDialogs> fileDialogs;
    // The main thread, where the outcome returns; the hub's file registry's when none.
    std::shared_ptr<MainExecutor> mainExecutor;
};

class ExportWizardController : public std::enable_shared_from_this<ExportWizardController> {
public:
    static constexpr double initialQuality = 67;
    // The tessellation settings besides the error: depth 4, edges from 1e-6, no aspect limit.
    static constexpr std::int64_t maxDepth = 4;
    static constexpr double minEdgeLength = 1e-6;

    static std::shared_ptr<ExportWizardController> create(ExportWizardArguments arguments);
    ExportWizardController(const ExportWizardController&) = delete;
    ExportWizardController& operator=(const ExportWizardController&) = delete;

    const ExportWizardState& exportState() const { return exportState_.get(); }
    void setSelectedFormat(ExportFormat format);
    double qualitySliderValue() const { return qualitySliderValue_.get(); }
    void setQualitySliderValue(double value);
    // The largest chordal error of the slider's position, and its read-out ("0.0046").
    double maximumError() const { return ExportWizardState::sliderValueToDetailLevel(qualitySliderValue()); }
    std::string maximumErrorText() const { return ExportWizardState::formatDetailLevel(maximumError()); }
    const std::optional<std::string>& exportError() const { return exportError_.get(); }
    bool isExporting() const { return isExporting_.get(); }

    // Export: "No document to export" without a current part; nothing when the dialog is cancelled
    // or the panel ended while it was open (the dialog's event loop runs the window's closing and
    // quitting too); else the panel closes and the export runs.
    void performExport();
    // Return: left to travel on while exporting, else Export.
    bool handleReturn();
    // Cancel, the close symbol, Escape: the panel closes, nothing else.
    void cancel();
    // The panel is gone: a dialog still open when it went starts no export when it is answered.
    void end();

    // The export itself, as performExport runs it on its worker: the part's B-rep from the window's
    // part evaluation, tessellation at `maximumError`, the atomic write. Throws the evaluation's,
    // the tessellation's or the writer's error.
    static void exportPart(PartEvaluationService& evaluations, const DOdi::PartV1_0& part, double maximumError,
                           const std::filesystem::path& url);
    // A path as a file URL ("file:///tmp/My%20Part.stl").
    static std::string fileURLDescription(const std::filesystem::path& path);
    // What a failure says: its description, or the generic text when it has none.
    static std::string failureDescription(const std::exception_ptr& error);

private:
    explicit ExportWizardController(ExportWizardArguments arguments);

    ExportWizardArguments arguments_;
    // Without ==, every write of the state notifies.
    ObservableProperty<ExportWizardState> exportState_;
    ObservableProperty<double> qualitySliderValue_{initialQuality};
    ObservableProperty<std::optional<std::string>> exportError_;
    ObservableProperty<bool> isExporting_{false};
    bool ended_ = false;
};

}  // namespace zintrel
