#include "app/Shell/RootWindow.hpp"

#include <cmath>

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolBar>

#include "app/Shell/ResizableDivider.hpp"
#include "app/Shell/TaskPanelHost.hpp"
#include "app/Shell/TestStateOverlay.hpp"
#include "app/Shell/ViewBinding.hpp"

namespace zintrel {

RootWindow::RootWindow(ShellServices services, WindowViews views, QWidget* parent)
    : QMainWindow(parent), controller_(RootViewController::create(std::move(services))), views_(std::move(views)) {
    setObjectName("main-document");
    resize(defaultWidth, defaultHeight);
    setMinimumSize(minimumWidth, minimumHeight);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    mainArea_ = new QWidget(central);
    auto* mainLayout = new QHBoxLayout(mainArea_);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    splitView_ = new QSplitter(Qt::Horizontal, mainArea_);
    splitView_->setChildrenCollapsible(false);
    featureTree_ = views_.makeFeatureTree(controller_->featureTreeArguments(), splitView_);
    featureTree_->setMinimumWidth(treeMinimumWidth);
    featureTree_->setMaximumWidth(treeMaximumWidth);
    content_ = views_.makeContent(controller_->contentArguments(), splitView_);
    splitView_->addWidget(featureTree_);
    splitView_->addWidget(content_);
    splitView_->setStretchFactor(1, 1);
    splitView_->setSizes({treeIdealWidth, defaultWidth - treeIdealWidth});
    mainLayout->addWidget(splitView_);
    if (controller_->isUITesting()) testOverlay_ = new TestStateOverlay(hub(), mainArea_);
    row->addWidget(mainArea_, 1);
    setCentralWidget(central);

    buildToolbar();

    bindings_.push_back(std::make_unique<ViewBinding>(
        this, [this] { setWindowTitle(QString::fromStdString(hub()->windowTitle())); }));
    bindings_.push_back(std::make_unique<ViewBinding>(this, [this] { syncChatSidebar(); }));
    bindings_.push_back(std::make_unique<ViewBinding>(this, [this] { syncToolbar(); }));
    bindings_.push_back(std::make_unique<ViewBinding>(this, [this] { syncMissingFilesAlert(); }));
}

RootWindow::~RootWindow() {
    // A window deleted without being closed still lets go of its files, once.
    closeDocument();
    // The views go before the controller they were built from.
    delete missingFilesAlert_.data();
    delete centralWidget();
    bindings_.clear();
}

void RootWindow::buildToolbar() {
    QToolBar* toolbar = addToolBar("Toolbar");
    toolbar->setObjectName("toolbar");
    toolbar->setMovable(false);
    // Icon and label, as the window toolbar shows its items.
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The size the toolbar view's own buttons show their icons at.
    toolbar->setIconSize(QSize(16, 16));
    toolbar->addWidget(views_.makeToolbar(controller_->toolbarArguments(), toolbar));
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    const std::weak_ptr<RootViewController> weak = controller_;
    chatToggle_ = toolbar->addAction("Toggle Chat");
    chatToggle_->setObjectName("toolbar.chatToggle");
    connect(chatToggle_, &QAction::triggered, this, [this] {
        controller_->toggleChatSidebar();
        syncChatSidebar();
    });
    autoAcceptToggle_ = toolbar->addAction("Auto-Accept");
    autoAcceptToggle_->setObjectName("toolbar.autoAccept");
    autoAcceptToggle_->setCheckable(true);
    connect(autoAcceptToggle_, &QAction::toggled, this,
            [this](bool on) { controller_->state().autoAcceptMode->setValue(on); });
    for (QAction* action : {chatToggle_, autoAcceptToggle_}) {
        if (QWidget* button = toolbar->widgetForAction(action)) button->setObjectName(action->objectName());
    }
}

void RootWindow::syncToolbar() {
    // Each item names its symbol; the application's views draw it, when they can.
    const auto showSymbol = [this](QAction* action, const char* symbol) {
        action->setProperty("symbolName", symbol);
        if (views_.symbolIcon) action->setIcon(views_.symbolIcon(symbol, palette().color(QPalette::ButtonText)));
    };
    const bool chatShown = state().showChatSidebar.get();
    showSymbol(chatToggle_, chatShown ? "message.fill" : "message");
    chatToggle_->setToolTip(chatShown ? "Hide Chat" : "Show Chat");
    const bool autoAccept = state().autoAcceptMode->value();
    const QSignalBlocker quiet(autoAcceptToggle_);
    autoAcceptToggle_->setChecked(autoAccept);
    showSymbol(autoAcceptToggle_, autoAccept ? "checkmark.circle.fill" : "checkmark.circle");
    autoAcceptToggle_->setToolTip(autoAccept ? "Agent changes apply automatically" : "Agent changes require approval");
}

void RootWindow::syncChatSidebar() {
    const bool shown = state().showChatSidebar.get();
    const double width = state().chatSidebarWidth.get();
    auto* row = static_cast<QHBoxLayout*>(centralWidget()->layout());
    if (!shown) {
        // Hiding takes the sidebar away, and with it the chat state it made.
        delete chatSidebar_.data();
        delete divider_.data();
        return;
    }
    if (chatSidebar_.isNull()) {
        const std::weak_ptr<RootWindowState> state = controller_->sharedState();
        divider_ = new ResizableDivider(
            [state] {
                const auto s = state.lock();
                return s ? s->chatSidebarWidth.get() : RootWindowState::initialChatSidebarWidth;
            },
            [state](double value) {
                if (const auto s = state.lock()) s->chatSidebarWidth.set(value);
            },
            centralWidget());
        chatSidebar_ = views_.makeChatSidebar(controller_->chatSidebarArguments(), centralWidget());
        row->addWidget(divider_);
        row->addWidget(chatSidebar_);
    }
    chatSidebar_->setFixedWidth(static_cast<int>(std::lround(width)));
}

void RootWindow::syncMissingFilesAlert() {
    const bool showing = state().isShowingMissingFilesAlert.get();
    if (!showing || !missingFilesAlert_.isNull()) return;
    auto* alert = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(RootViewController::missingFilesTitle.data()),
                                  QString::fromStdString(controller_->missingFilesText()), QMessageBox::Ok, this);
    alert->setObjectName("alert.missingFiles");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    const std::weak_ptr<RootWindowState> state = controller_->sharedState();
    connect(alert, &QMessageBox::finished, this, [state] {
        if (const auto s = state.lock()) s->isShowingMissingFilesAlert.set(false);
    });
    missingFilesAlert_ = alert;
    alert->open();
}

void RootWindow::setVisible(bool visible) {
    // The document comes before the content is shown: the viewer gets ready while its window is
    // being shown, and sets up the scenes of whatever document (or test scene) the window has then.
    if (visible && !isVisible()) controller_->initializeTestDocument();
    QMainWindow::setVisible(visible);
}

void RootWindow::closeEvent(QCloseEvent* event) {
    closeDocument();
    QMainWindow::closeEvent(event);
}

void RootWindow::endTaskPanels() {
    // A window that let go of its document has nothing left to take back into it.
    if (controller_->hasClosed()) return;
    if (auto* host = dynamic_cast<TaskPanelHost*>(content_)) host->endTaskPanels();
}

void RootWindow::closeDocument() {
    if (controller_->hasClosed()) return;
    // What a panel takes back must land in the document before its session writes and closes it.
    endTaskPanels();
    controller_->windowWillClose();
}

}  // namespace zintrel
