// A document window's content: the 3D viewer ("content.cadViewer") with, stacked over it in this
// order, the rebuilding notice, the error banner, the read-only notice (why the document may not
// be changed) and the file notice (what the user should hear of the document's files that is no
// failure: where edits went when another program replaced the file), one below the other at the
// top, the export progress and success banners, the six
// task panels (each in its own WizardOverlay, made when its flag turns true and destroyed when it
// turns false), and the constraint value field. The viewer's keys (Backspace, Delete, Escape,
// Return, "r") go to the controller; the first four it claims over the menus' shortcuts while the
// viewer has the focus and a use for them (the application's shortcut rule asks). When the viewer cannot start, its area says why and the window goes on without it.
// Before the window saves or lets go of its document it ends the open panels (TaskPanelHost).
//
// Its logic is the CADContentController it owns; this widget lays out and follows it. Object
// names: "content", "content.rebuildingNotice", "content.errorBanner", "content.errorMessage",
// "content.errorDismiss", "content.readOnlyNotice", "content.readOnlyReason",
// "content.readOnlyDismiss", "content.fileNotice", "content.fileNoticeMessage",
// "content.fileNoticeDismiss", "content.exportProgress", "content.exportSuccess",
// "content.exportSuccessPath", "content.exportSuccessDismiss", "content.viewerFailure".
#pragma once

#include <array>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/Shell/Logic/ShortcutRule.hpp"
#include "app/Shell/TaskPanelHost.hpp"
#include "app/Viewer/CADViewerHost.hpp"
#include "app/Workspace/Logic/CADContentController.hpp"
#include "app/Workspace/WizardPanels.hpp"

class QLabel;

namespace zintrel {

class ConstraintValueInputOverlay;
class ViewBinding;
class WizardOverlay;

class CADContentView final : public QWidget, public ShortcutKeyClaimant, public TaskPanelHost {
public:
    // The six panels in their layer order.
    enum class Panel { sketchCreation, extrude, revolve, exportPart, partProperties, mateCreation };

    CADContentView(CADContentViewArguments arguments, CADViewerWidget::Options viewerOptions, WizardPanels panels,
                   QWidget* parent = nullptr);
    ~CADContentView() override;

    CADContentController& controller() { return *controller_; }
    const std::shared_ptr<CADContentController>& sharedController() const { return controller_; }
    CADViewerWidget* viewer() const { return coordinator_.cadView.data(); }
    // The overlay of an open panel, null while it is closed.
    WizardOverlay* panel(Panel which) const;
    ConstraintValueInputOverlay* constraintValueInput() const;

    // Escape, Delete, Backspace and Return are the viewer's while it has the focus and a use for
    // them (CADContentController::takesKey).
    bool claimsShortcutKey(const KeyChord& chord) const override;

    // Every panel's flag turns false and its overlay goes at once, the panel taking back what it
    // began as it goes (a part-properties session as on Cancel).
    void endTaskPanels() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildNotices();
    void placeNotices();
    void syncPanels();
    void syncConstraintValueInput();
    // The key the viewer takes for a Qt key, if it takes it ("r" is the debug refresh).
    std::optional<KeyCode> viewerKey(const QKeyEvent& event) const;

    std::shared_ptr<CADContentController> controller_;
    WizardPanels panels_;
    CADViewerHost host_;
    CADViewerHost::Coordinator coordinator_;
    QWidget* rebuilding_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* readOnlyNotice_ = nullptr;
    QLabel* readOnlyText_ = nullptr;
    QWidget* fileNotice_ = nullptr;
    QLabel* fileNoticeText_ = nullptr;
    QWidget* exportProgress_ = nullptr;
    QWidget* exportSuccess_ = nullptr;
    QLabel* exportSuccessPath_ = nullptr;
    QLabel* viewerFailure_ = nullptr;
    std::array<QPointer<WizardOverlay>, 6> overlays_;
    // The feature each feature panel was made for (a new one is made when it changes).
    std::array<std::optional<UUID>, 2> featurePanelIdentity_;
    QPointer<ConstraintValueInputOverlay> constraintValueInput_;
    std::vector<std::unique_ptr<ViewBinding>> bindings_;
};

}  // namespace zintrel
