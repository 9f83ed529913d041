// zintrel: the desktop application. It starts with one document window (the documents open at the
// last quit each reopen in a window of their own), hands it the documents named on the command
// line, and saves changed documents when it quits.
//
//   zintrel [FILE...] [--test-scene | --test-simple-bool | --test-boolean-scene | --test-text-scene]
//           [--ui-testing [--assembly-wheel-axle | --assembly-document]] [--native-surface]
//           [--force-single-queue] [--automation-socket=PATH]
#include <QApplication>

#include "SharedUIModel/Agent/AppConfig.hpp"
#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "ZintrelClerk/ZintrelClerk.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Platform/ProcessArgs.hpp"
#include "app/Automation/AutomationServer.hpp"
#include "app/AuxiliaryWindows.hpp"
#include "app/Chat/ChatSidebarView.hpp"
#include "app/Scenes/AppSceneFactory.hpp"
#include "app/Shell/Logic/AppOptions.hpp"
#include "app/Shell/QtFileDialogs.hpp"
#include "app/Shell/QtMainExecutor.hpp"
#include "app/Shell/QtSettings.hpp"
#include "app/Shell/ZintrelApplication.hpp"
#include "app/Wizards/WizardHosting.hpp"
#include "app/Workspace/FeatureTreeView.hpp"
#include "app/Workspace/ToolbarView.hpp"
#include "app/Workspace/WorkspaceViews.hpp"

int main(int argc, char** argv) {
    using namespace zintrel;
    ProcessArgs::set(argc, argv);
    QApplication qtApplication(argc, argv);
    restoreNumericLocale();
    QApplication::setApplicationName("Zintrel");
    // Qt has taken its own arguments ("-platform offscreen") out of these.
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments()) arguments.push_back(argument.toStdString());
    const AppOptions options = AppOptions::parse(arguments);
    const auto main = std::make_shared<QtMainExecutor>();
    // The sign-in state every window's chat sidebar shows and asks its tokens of. It goes after the
    // windows, when main returns; a sign-in still waiting for the browser then ends at once.
    ZintrelClerk signIn(main);

    const auto settings = std::make_shared<QtSettings>();
    ApplicationSetup setup;
    setup.arguments = arguments;
    setup.services.arguments = arguments;
    // The registry of open files and the rest every window shares, on the Qt event loop.
    setup.services.process = std::make_shared<EditorProcess>(FileRegistry::Configuration{main});
    // Under automation the dialogs take a test's scripted answers: a modal dialog would wait for a
    // person who is not there.
    const auto scriptedDialogs = options.automationSocket ? std::make_shared<ScriptedFileDialogs>() : nullptr;
    if (scriptedDialogs) {
        setup.services.fileDialogs = scriptedDialogs;
    } else {
        setup.services.fileDialogs = std::make_shared<QtFileDialogs>();
    }
    setup.services.autoAccept = std::make_shared<AutoAcceptSetting>(settings);
    setup.services.sceneFactory = std::make_shared<AppSceneFactory>();
    setup.views = workspaceViews({options.nativeSurface}, wizardPanels(setup.services.fileDialogs));
    setup.views.makeFeatureTree = makeFeatureTreeView;
    setup.views.makeToolbar = makeToolbarView;
    ChatSidebarContext chat;
    chat.clerk = &signIn;
    chat.fileDialogs = setup.services.fileDialogs;
    setup.views.makeChatSidebar = makeChatSidebarView(std::move(chat));
    setup.settings = settings;
    // Sign-in restores the saved session in the background; UI tests run without it.
    setup.configureSignIn = [&signIn] { signIn.configure(AppConfig::clerkPublishableKey(), AppConfig::apiURL()); };
    setup.auxiliaryWindows = auxiliaryWindowMakers();

    const std::shared_ptr<ZintrelApplication> application = ZintrelApplication::create(std::move(setup));
    application->start();
    std::unique_ptr<AutomationServer> automation;
    if (options.automationSocket) {
        try {
            automation = std::make_unique<AutomationServer>(
                *options.automationSocket,
                AutomationServer::Hooks{application, scriptedDialogs, FeatureTreeView::identifierRole});
        } catch (const std::exception& failure) {
            PlatformLog::console(std::string("[Automation] ") + failure.what());
        }
    }
    return QApplication::exec();
}
