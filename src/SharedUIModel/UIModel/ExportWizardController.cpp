/*
 * Runs the export panel: it keeps the chosen format and quality, asks for a destination, and
 * meshes and writes the part on a worker so the main thread stays free. The start of an export
 * closes the panel, and the job works from values captured at that moment. The outcome comes back
 * through a completion that logs it, calls the caller's callbacks and clears the exporting flag if
 * the controller still exists.
 */
#include "SharedUIModel/UIModel/ExportWizardController.hpp"

#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "ZintrelCore/Concurrency/SerialWorker.hpp"
#include "ZintrelCore/Files/FileExporter.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {

// Hands the controller out under shared ownership, which performExport relies on: shared_from_this
// throws for an object no shared_ptr owns.
std::shared_ptr<ExportWizardController> ExportWizardController::create(ExportWizardArguments arguments) {
    return std::shared_ptr<ExportWizardController>(new ExportWizardController(std::move(arguments)));
}

ExportWizardController::ExportWizardController(ExportWizardArguments arguments) : arguments_(std::move(arguments)) {}

void ExportWizardController::setSelectedFormat(ExportFormat format) {
    exportState_.modify([format](ExportWizardState& state) { state.selectedFormat = format; });
}

void ExportWizardController::setQualitySliderValue(double value) {
    qualitySliderValue_.set(value);
}

// Runs as the worker's job and reports failure by throwing; the completion receives the exception
// and turns it into text.
void ExportWizardController::exportPart(PartEvaluationService& evaluations, const DOdi::PartV1_0& part,
                                        double maximumError, const std::filesystem::path& url) {
    const std::shared_ptr<const PartEvaluation> evaluated = evaluations.evaluate(part);
    // evaluate does not throw a failed evaluation but returns it with its error set, so the error
    // has to be checked before the store is read.
    if (evaluated->error) std::rethrow_exception(evaluated->error);
    const Triangulation::Options options(maximumError, maxDepth, minEdgeLength, 0, false, 1.0, 4, 5);
    // A closed solid whose mesh came out open is refused here, before any file is written.
    const Mesh mesh = Triangulation::triangulateForExport(*evaluated->store, options);
    FileExporter::exportMesh(mesh, url, ExportFormat::stl);
}

std::string ExportWizardController::fileURLDescription(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "file://";
    // The byte must be unsigned: as a negative char, a value above 127 would give a negative index
    // into hex. Byte 0xC3 gives 12 and 3, written "%C3", and a space (0x20) becomes "%20". The
    // percent sign is not among the kept characters, so one in a file name becomes "%25" and
    // cannot be mistaken for an escape.
    for (const unsigned char c : std::filesystem::absolute(path).lexically_normal().string()) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        if (kept) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    return text;
}

std::string ExportWizardController::failureDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        // An exception with empty text falls through to the general sentence at the end, as does
        // one not derived from std::exception, so the result is never empty.
        if (*failure.what() != '\0') return failure.what();
    } catch (...) {
    }
    return "The operation could not be completed.";
}

// Must run on a controller that is still shared. Having no document sets an error for the panel to
// show; having no file dialogs, or a dismissed dialog, returns with the state unchanged.
void ExportWizardController::performExport() {
    const std::optional<DOdi::PartV1_0> part = arguments_.hub->currentPart();
    if (!part) {
        exportError_.set("No document to export");
        return;
    }
    if (!arguments_.fileDialogs) return;
    // The dialog runs events: the window may close, and the panel with it, before it returns.
    const std::shared_ptr<ExportWizardController> keptAlive = shared_from_this();
    const std::string extension(fileExtension(exportState_.untracked().selectedFormat));
    const std::optional<std::filesystem::path> url =
        arguments_.fileDialogs->chooseFileToSave({{extension}, "", part->name + "." + extension});
    // end() may have been called while the dialog was open; a path chosen after that is dropped.
    if (!url || ended_) return;

    // The export holds its own copies from here on: the panel goes at once.
    isExporting_.set(true);
    // Clears the message of an earlier attempt. The exporting flag is already set before the
    // callbacks below run, so a Return handled from within them starts no second export.
    exportError_.set(std::nullopt);
    if (arguments_.isPresented.set) arguments_.isPresented.set(false);
    if (arguments_.onExportStarted) arguments_.onExportStarted();

    std::shared_ptr<MainExecutor> main = arguments_.mainExecutor
                                             ? arguments_.mainExecutor
                                             : arguments_.hub->process().fileRegistry().services().main;
    // A worker of its own, let go with the completion on the main thread once its job has ended.
    auto worker = std::make_shared<SerialWorker>(main);
    // Worked out before the job is submitted, so moving the quality slider later does not alter an
    // export under way.
    const double maximum = maximumError();
    // The completion holds the controller only weakly, so a running export does not keep a closed
    // panel's controller alive. The callbacks and the target are copied into it and therefore
    // still work once the controller is gone.
    worker->submit([evaluations = arguments_.hub->partEvaluations(), part = *part, maximum,
                    target = *url] { exportPart(*evaluations, part, maximum, target); },
                   [worker, target = *url, onCompleted = arguments_.onExportCompleted,
                    onFailed = arguments_.onExportFailed, weak = weak_from_this()](std::exception_ptr error) {
                       if (!error) {
                           PlatformLog::console("[ExportWizardView] Exported to: " + fileURLDescription(target));
                           if (onCompleted) onCompleted(target.string());
                       } else {
                           const std::string description = failureDescription(error);
                           PlatformLog::console("[ExportWizardView] Export failed: " + description);
                           if (onFailed) onFailed(description);
                       }
                       if (const std::shared_ptr<ExportWizardController> self = weak.lock()) {
                           self->isExporting_.set(false);
                       }
                   });
}

// Returns whether the key was used. That is true even when performExport stops early, for instance
// at a dismissed dialog, and false only while an export is running.
bool ExportWizardController::handleReturn() {
    if (isExporting_.untracked()) return false;
    performExport();
    return true;
}

// Only asks for the panel to be closed; a job already submitted carries on and still reports its
// result.
void ExportWizardController::cancel() {
    if (arguments_.isPresented.set) arguments_.isPresented.set(false);
}

// Marks the panel as gone, which performExport checks once its dialog returns; a job already
// submitted is not stopped.
void ExportWizardController::end() {
    ended_ = true;
}

}  // namespace zintrel
