// zintrel: the desktop application. It opens one document window, or one window per document named
// on the command line.
//
//   zintrel [FILE...] [--test-scene | --test-simple-bool | --test-boolean-scene | --test-text-scene]
//           [--ui-testing [--assembly-wheel-axle | --assembly-document]] [--native-surface]
//           [--force-single-queue]
#include <algorithm>

#include <QApplication>

#include "AppOptions.hpp"
#include "Chat/ChatSidebarView.hpp"
#include "Scenes/AppSceneFactory.hpp"
#include "SharedUIModel/Agent/AppConfig.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "Shell/QtFileDialogs.hpp"
#include "Shell/QtMainExecutor.hpp"
#include "Shell/QtSettings.hpp"
#include "Shell/QtWindowManager.hpp"
#include "Workspace/FeatureTreeView.hpp"
#include "Workspace/ToolbarView.hpp"
#include "Wizards/WizardHosting.hpp"
#include "Workspace/WorkspaceViews.hpp"
#include "ZintrelClerk/ZintrelClerk.hpp"
#include "ZintrelCore/Platform/ProcessArgs.hpp"

int main(int argc, char** argv) {
    using namespace zintrel;
    ProcessArgs::set(argc, argv);
    QApplication application(argc, argv);
    restoreNumericLocale();
    QApplication::setApplicationName("Zintrel");
    // Qt has taken its own arguments ("-platform offscreen") out of these.
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments()) arguments.push_back(argument.toStdString());
    const AppOptions options = AppOptions::parse(arguments);
    FileRegistry::installMainExecutor(std::make_shared<QtMainExecutor>());
    // Sign-in restores the saved session in the background; UI tests run without it.
    ZintrelClerk::installMainExecutor(std::make_shared<QtMainExecutor>());
    if (std::find(arguments.begin(), arguments.end(), "--ui-testing") == arguments.end()) {
        ZintrelClerk::configureShared(AppConfig::clerkPublishableKey(), AppConfig::apiURL());
    }

    ShellServices services;
    services.arguments = ProcessArgs::get();
    services.fileDialogs = std::make_shared<QtFileDialogs>();
    services.autoAccept = std::make_shared<AutoAcceptSetting>(std::make_shared<QtSettings>());
    services.sceneFactory = std::make_shared<AppSceneFactory>();
    WindowViews views = workspaceViews({options.nativeSurface}, wizardPanels(services.fileDialogs));
    views.makeFeatureTree = makeFeatureTreeView;
    views.makeToolbar = makeToolbarView;
    ChatSidebarContext chat;
    chat.fileDialogs = services.fileDialogs;
    views.makeChatSidebar = makeChatSidebarView(std::move(chat));
    const std::shared_ptr<QtWindowManager> windows =
        QtWindowManager::create(std::move(services), std::move(views));

    // Each document named on the command line is handed to a window of its own, which opens it
    // when it appears.
    for (const std::filesystem::path& file : options.documents) {
        RootViewModel::setPendingOpenURL(file);
        windows->openDocumentWindow();
    }
    if (options.documents.empty()) windows->openDocumentWindow();
    return QApplication::exec();
}
