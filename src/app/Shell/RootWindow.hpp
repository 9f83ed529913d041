// A document window: the feature tree and the CAD content side by side in a split view (with the
// test overlay over them under "--ui-testing"), then, while the chat is shown, the divider and the
// chat sidebar; a toolbar with the toolbar view's items, the chat toggle ("toolbar.chatToggle") and
// the auto-accept switch; the title of the hub's document; the "Missing File References" alert.
// Its logic is the RootViewController it owns. When first shown it gives itself its document;
// closing it lets go of its files, once, after its content's task panels ended (TaskPanelHost).
#pragma once

#include <filesystem>
#include <memory>

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "app/Shell/Logic/RootViewController.hpp"
#include "app/Shell/ResizableDivider.hpp"
#include "app/Shell/WindowViews.hpp"

class QAction;
class QSplitter;

namespace zintrel {

class TestStateOverlay;
class ViewBinding;

class RootWindow final : public QMainWindow {
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 800;
    static constexpr int minimumWidth = 800;
    static constexpr int minimumHeight = 500;
    // The feature tree's column.
    static constexpr int treeMinimumWidth = 200;
    static constexpr int treeIdealWidth = 250;
    static constexpr int treeMaximumWidth = 350;

    RootWindow(ShellServices services, WindowViews views, QWidget* parent = nullptr);
    ~RootWindow() override;

    // Showing the window the first time gives it its document (and each later time says so).
    void setVisible(bool visible) override;

    RootViewController& controller() { return *controller_; }
    const std::shared_ptr<EditorHub>& hub() const { return controller_->hub(); }
    RootWindowState& state() { return controller_->state(); }

    // Ends the content's open task panels as their Cancel would, when the content hosts any
    // (TaskPanelHost): before the window's document is saved or let go, so that no preview or live
    // edit the user has not accepted is written. Nothing once the window let go of its document.
    void endTaskPanels();

    // A document handed to the window from outside (the command line, the file manager).
    void openURL(const std::filesystem::path& url) { controller_->openURL(url); }

    QWidget* featureTree() const { return featureTree_; }
    QWidget* content() const { return content_; }
    QSplitter* splitView() const { return splitView_; }
    // Null while the chat is hidden.
    QWidget* chatSidebar() const { return chatSidebar_; }
    ResizableDivider* divider() const { return divider_; }
    TestStateOverlay* testOverlay() const { return testOverlay_; }
    QAction* chatToggle() const { return chatToggle_; }
    QAction* autoAcceptToggle() const { return autoAcceptToggle_; }
    QMessageBox* missingFilesAlert() const { return missingFilesAlert_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The panels end, then the window lets go of its files; once.
    void closeDocument();
    void buildToolbar();
    void syncChatSidebar();
    void syncToolbar();
    void syncMissingFilesAlert();

    std::shared_ptr<RootViewController> controller_;
    WindowViews views_;
    QWidget* mainArea_ = nullptr;
    QSplitter* splitView_ = nullptr;
    QWidget* featureTree_ = nullptr;
    QWidget* content_ = nullptr;
    TestStateOverlay* testOverlay_ = nullptr;
    QPointer<ResizableDivider> divider_;
    QPointer<QWidget> chatSidebar_;
    QAction* chatToggle_ = nullptr;
    QAction* autoAcceptToggle_ = nullptr;
    QPointer<QMessageBox> missingFilesAlert_;
    std::vector<std::unique_ptr<ViewBinding>> bindings_;
};

}  // namespace zintrel
