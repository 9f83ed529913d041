// The state of one document window around its editor hub: which panel is open, the sketch tool, the
// display switches, the error text, the column visibility, the chat sidebar's visibility and width,
// the shared auto-accept setting, and the two flags of the missing-files alert and the UI-testing
// start-up. The window makes it with a new hub; the start-up, the document actions, the handlers
// and the views read and write it. Every field is observable, so the views follow it through read
// tracking. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Document/Features.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Values/UUID.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"
#include "app/Shell/Logic/Settings.hpp"

namespace zintrel {

// Which columns of the window's split view show: the toolkit's choice, or tree and content both.
enum class ColumnVisibility { automatic, all };

struct RootWindowState {
    static constexpr double initialChatSidebarWidth = 320;

    RootWindowState(std::shared_ptr<EditorHub> editorHub, std::shared_ptr<AutoAcceptSetting> autoAccept)
        : hub(std::move(editorHub)), autoAcceptMode(std::move(autoAccept)) {}
    RootWindowState(const RootWindowState&) = delete;
    RootWindowState& operator=(const RootWindowState&) = delete;

    // The window's editor hub, for the window's lifetime.
    const std::shared_ptr<EditorHub> hub;
    ObservableProperty<bool> isShowingExportWizard{false};
    ObservableProperty<bool> isShowingSketchCreationWizard{false};
    ObservableProperty<bool> isShowingExtrudeWizard{false};
    ObservableProperty<bool> isShowingRevolveWizard{false};
    ObservableProperty<bool> isShowingPartProperties{false};
    // The target of the open part-properties panel, as the feature tree gave it.
    ObservableProperty<std::optional<UUID>> partPropertiesTargetId;
    // The properties as they were when the panel opened (restored on Cancel).
    ObservableProperty<std::optional<DOdi::PartProperties>> partPropertiesBeforeEdit;
    ObservableProperty<bool> isShowingMateCreation{false};
    // The mate being edited; none for a new mate.
    ObservableProperty<std::optional<UUID>> editingMateId;
    ObservableProperty<SketchEditorMode> currentToolMode{SketchEditorMode::select()};
    ObservableProperty<bool> showWireframe{false};
    ObservableProperty<bool> showUVPreview{false};
    // The text the content shows as its error banner; none hides it.
    ObservableProperty<std::optional<std::string>> errorMessage;
    ObservableProperty<ColumnVisibility> columnVisibility{ColumnVisibility::automatic};
    // The feature the extrude or revolve panel edits, and whether it edits one.
    ObservableProperty<std::optional<DOdi::Feature>> editingFeature;
    ObservableProperty<bool> isEditingFeature{false};
    ObservableProperty<bool> showChatSidebar{true};
    // "autoAcceptMode" of the stored settings: one value for every window, kept across runs.
    const std::shared_ptr<AutoAcceptSetting> autoAcceptMode;
    ObservableProperty<double> chatSidebarWidth{initialChatSidebarWidth};
    ObservableProperty<bool> isShowingMissingFilesAlert{false};
    // The UI-testing start-up ran in this window.
    ObservableProperty<bool> hasInitializedDocument{false};
};

}  // namespace zintrel
