// The logic of one document window, free of the toolkit: its state around a new editor hub, what
// the window does when it first appears (a handed-in, restored, new or test document), the document
// actions of the File menu and the toolbar (open, save, save as, link a part or an assembly,
// convert to an assembly, apply a constraint) with their dialogs, the handlers it gives the feature
// tree, the content and the toolbar, the open-URL rule, the hand-off of scene errors to the error
// banner, the chat toggle, the focused values it publishes, and closing its files once when the
// window closes.
//
// Asynchronous work (loads, saves, links) completes on the main thread and holds the controller
// weakly: a window closed meanwhile is simply not told. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "SharedUIModel/UIModel/FileDialogs.hpp"
#include "app/Shell/Logic/FocusedValues.hpp"
#include "app/Shell/Logic/RootWindowState.hpp"
#include "app/Shell/Logic/Settings.hpp"
#include "app/Shell/Logic/WindowManager.hpp"
#include "app/Shell/Logic/WindowViewArguments.hpp"

namespace zintrel {

class SceneFactory;

// What every document window of the application shares.
struct ShellServices {
    // The process's command-line arguments; switches match whole arguments.
    std::vector<std::string> arguments;
    // Opens further windows (the restore chain, documents handed in to a window that has one).
    std::weak_ptr<WindowManager> windowManager;
    std::shared_ptr<FileDialogs> fileDialogs;
    std::shared_ptr<AutoAcceptSetting> autoAccept;
    // Makes each window's scenes once its viewer is ready; none makes no scenes.
    std::shared_ptr<SceneFactory> sceneFactory;
    // What the windows' hubs share: the file registry, the live windows, what the next window
    // opens, the quit and the restore list. One per application (copies of the services share
    // it), made by whoever puts the application together.
    std::shared_ptr<EditorProcess> process;
};

// The text an error shows the user: its description, or "Unknown error" when it has none.
std::string errorDescription(const std::exception_ptr& error);

class RootViewController : public std::enable_shared_from_this<RootViewController> {
public:
    // The texts the window shows and prints.
    static constexpr std::string_view missingFilesTitle = "Missing File References";
    static constexpr std::string_view missingFilesMessage = "The following referenced files could not be found:";

    // A controller with a new hub (made with the services' scene factory) and a new state.
    static std::shared_ptr<RootViewController> create(ShellServices services);
    ~RootViewController();
    RootViewController(const RootViewController&) = delete;
    RootViewController& operator=(const RootViewController&) = delete;

    const std::shared_ptr<EditorHub>& hub() const { return state_->hub; }
    RootWindowState& state() { return *state_; }
    const std::shared_ptr<RootWindowState>& sharedState() const { return state_; }
    const std::shared_ptr<FocusedValues>& focusedValues() const { return focusedValues_; }
    const ShellServices& services() const { return services_; }
    // Whether the process's arguments hold `argument` as a whole argument.
    bool hasArgument(std::string_view argument) const;
    bool isUITesting() const { return hasArgument("--ui-testing"); }

    // ---- When the window appears ----
    // Gives the window its document the first time it is shown: UI-testing documents, a handed-in
    // file, the next restored file (opening one more window once it has loaded), a test document
    // under its switch, the text test scene, or a new document of the pending type.
    void initializeTestDocument();

    // ---- Document actions ----
    void openDocument();
    // Writes the document to its own file; asks for a file (save as) when it has none or is
    // read-only.
    void saveDocument();
    void saveDocumentAs();
    void linkExternalPart();
    void linkExternalAssembly();
    // An untitled part becomes an assembly at once, as one undo step. A saved part is saved as a
    // new assembly file: the window holds the assembly once the save succeeds; a failed save puts
    // the part document back and shows why.
    void convertToAssembly();
    void applyConstraint(SketchEditor::ConstraintKind kind);

    // ---- Handlers of the window ----
    // A document handed to the window from outside: ignored unless it has a document extension;
    // opened here when the window holds nothing or an untitled unchanged document and is not
    // opening another one already, else in a new window.
    void openURL(const std::filesystem::path& url);
    void startEditingFeature(const DOdi::Feature& feature);
    void openEntryInNewWindow(const UUID& entryId);
    void showPartProperties(const UUID& targetId);
    void deleteEditingFeature();
    // Opens the mate panel for a new mate, or for the mate with the id.
    void showMateCreation(std::optional<UUID> mateId);
    void toggleChatSidebar();
    // Lets go of the window's files; runs once, however often the window reports closing.
    void windowWillClose();
    bool hasClosed() const { return closed_; }

    // ---- What the views are built with ----
    FeatureTreeViewArguments featureTreeArguments();
    CADContentViewArguments contentArguments();
    ToolbarViewArguments toolbarArguments();
    ChatSidebarArguments chatSidebarArguments();

    // The message of the missing-files alert: the line above and one path per line.
    std::string missingFilesText() const;

private:
    explicit RootViewController(ShellServices services);
    void publishFocusedValues();
    void watchSceneErrors();
    void sceneErrorChanged();
    void openInNewWindow();
    // A file opened, or an unsaved document the last run left recovered.
    enum class Opening { file, recovery };
    // The completion of a load this window asked for: the alert for missing linked files, or the
    // error text (after a failed recovery also a new part to work in); then `next`, whatever the
    // outcome.
    VoidCompletion loadCompletion(std::function<void()> next = nullptr, Opening opening = Opening::file);
    // A completion that shows `prefix` and the error's description when the operation failed.
    VoidCompletion failureShownAs(std::string prefix);
    using ChooseFile = std::optional<std::filesystem::path> (FileDialogs::*)(const FileDialogRequest&);
    // Asks the window's dialogs for a file and hands it to `use`; nothing when the dialog is
    // cancelled or the window closed while it was open.
    void withChosenFile(ChooseFile choose, const FileDialogRequest& request,
                        const std::function<void(const std::filesystem::path&)>& use);
    // Opens a file chosen in an open dialog for one kind of document and hands it to `link`.
    void linkExternal(const std::string& extension, const std::string& message, const std::string& prefix,
                      void (AssemblyEditing::*link)(const std::filesystem::path&, VoidCompletion));
    void saveConvertedAssembly(DOdi::DocumentV1_0 assembly, const std::filesystem::path& url);

    ShellServices services_;
    std::shared_ptr<RootWindowState> state_;
    std::shared_ptr<FocusedValues> focusedValues_ = std::make_shared<FocusedValues>();
    // Loads this window started that have not reported back.
    int loadsInFlight_ = 0;
    bool closed_ = false;
};

}  // namespace zintrel
