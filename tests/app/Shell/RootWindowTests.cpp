// A document window as a user meets it: its starting state, the chat toggle and the divider, the
// auto-accept switch shared by all windows, the values it publishes for its menus, scene errors
// in its banner, and closing it.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

#include "ShellTestSupport.hpp"
#include "app/Shell/Logic/DividerDrag.hpp"
#include "app/Shell/TestStateOverlay.hpp"

namespace zintrel {
namespace {

using namespace shelltest;

// Drives document windows and checks what they show, store and publish. openWindow gives a window
// whose state, actions and widgets a test changes; settle is called before widgets, tooltips or
// other windows are read, while state values can be read at once. Windows meet in the shared
// settings, in the process's list of hubs and in the console lines about the restore list. Some
// tests call start first, one of them with arguments that load an assembly and show the test
// overlay. The divider's arithmetic is also tested alone, with no window.
class RootWindowTest : public ShellFixture {};

TEST_F(RootWindowTest, ANewWindowStartsWithAnUntitledPartAndTheChatShown) {
    RootWindow& window = openWindow();
    RootWindowState& state = window.state();
    EXPECT_FALSE(state.isShowingExportWizard.get() || state.isShowingSketchCreationWizard.get() ||
                 state.isShowingExtrudeWizard.get() || state.isShowingRevolveWizard.get() ||
                 state.isShowingPartProperties.get() || state.isShowingMateCreation.get());
    EXPECT_EQ(state.partPropertiesTargetId.get(), std::nullopt);
    EXPECT_EQ(state.partPropertiesBeforeEdit.get(), std::nullopt);
    EXPECT_EQ(state.editingMateId.get(), std::nullopt);
    EXPECT_EQ(state.currentToolMode.get(), SketchEditorMode::select());
    EXPECT_FALSE(state.showWireframe.get());
    EXPECT_FALSE(state.showUVPreview.get());
    EXPECT_EQ(state.errorMessage.get(), std::nullopt);
    EXPECT_EQ(state.columnVisibility.get(), ColumnVisibility::automatic);
    EXPECT_EQ(state.editingFeature.get(), std::nullopt);
    EXPECT_FALSE(state.isEditingFeature.get());
    EXPECT_TRUE(state.showChatSidebar.get());
    EXPECT_TRUE(state.autoAcceptMode->value());  // never stored
    EXPECT_EQ(state.chatSidebarWidth.get(), 320);
    EXPECT_FALSE(state.isShowingMissingFilesAlert.get());
    EXPECT_FALSE(state.hasInitializedDocument.get());

    settle();
    EXPECT_EQ(window.windowTitle(), QString("Part 1 * - Zintrel CAD"));
    EXPECT_EQ(window.size(), QSize(1200, 800));
    EXPECT_EQ(window.minimumSize(), QSize(800, 500));
    ASSERT_NE(window.chatSidebar(), nullptr);
    EXPECT_EQ(window.chatSidebar()->width(), 320);
    EXPECT_EQ(window.chatSidebar()->objectName(), QString("chat.sidebar"));
    EXPECT_EQ(window.featureTree()->objectName(), QString("sidebar.featureTree"));
    EXPECT_EQ(window.featureTree()->minimumWidth(), 200);
    EXPECT_EQ(window.featureTree()->maximumWidth(), 350);
    EXPECT_EQ(window.splitView()->sizes().front(), 250);
    EXPECT_EQ(window.testOverlay(), nullptr);
    EXPECT_EQ(window.findChild<QWidget*>("test.segmentCount"), nullptr);
    EXPECT_EQ(window.chatToggle()->property("symbolName").toString(), QString("message.fill"));
    EXPECT_EQ(window.chatToggle()->toolTip(), QString("Hide Chat"));
    const QToolBar* toolbar = window.findChild<QToolBar*>("toolbar");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST_F(RootWindowTest, AutoAcceptIsOneStoredSettingForEveryWindow) {
    // Stored before a window opens, so both windows have to read false from the settings instead
    // of the default true.
    settings->values["autoAcceptMode"] = false;
    RootWindow& first = openWindow();
    RootWindow& second = openWindow();
    settle();
    EXPECT_FALSE(first.autoAcceptToggle()->isChecked());
    EXPECT_EQ(first.autoAcceptToggle()->toolTip(), QString("Agent changes require approval"));
    EXPECT_EQ(first.autoAcceptToggle()->property("symbolName").toString(), QString("checkmark.circle"));

    first.autoAcceptToggle()->trigger();
    settle();
    EXPECT_TRUE(settings->values.at("autoAcceptMode"));
    EXPECT_TRUE(second.autoAcceptToggle()->isChecked());
    EXPECT_EQ(second.autoAcceptToggle()->toolTip(), QString("Agent changes apply automatically"));
    EXPECT_EQ(second.autoAcceptToggle()->property("symbolName").toString(), QString("checkmark.circle.fill"));
    // The menus' binding is the same value.
    second.controller().focusedValues()->autoAcceptMode.set(false);
    settle();
    EXPECT_FALSE(first.autoAcceptToggle()->isChecked());
    EXPECT_FALSE(settings->values.at("autoAcceptMode"));
}

TEST_F(RootWindowTest, TheChatToggleTakesTheSidebarAwayAndBuildsANewOne) {
    RootWindow& window = openWindow();
    settle();
    // A QPointer turns null when its widget is destroyed, so the check below shows that the
    // sidebar is gone and not just hidden.
    const QPointer<QWidget> first = window.chatSidebar();
    ASSERT_FALSE(first.isNull());
    window.chatToggle()->trigger();
    settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(window.chatSidebar(), nullptr);
    EXPECT_EQ(window.divider(), nullptr);
    EXPECT_EQ(window.chatToggle()->property("symbolName").toString(), QString("message"));
    EXPECT_EQ(window.chatToggle()->toolTip(), QString("Show Chat"));
    EXPECT_FALSE(window.controller().focusedValues()->showChatSidebar.get());

    // The View menu's binding shows it again: a new sidebar at the width of before.
    window.state().chatSidebarWidth.set(400);
    // The width was set to 400 while no sidebar existed, so the new one has to take it from the
    // window's state rather than from the starting width of 320.
    window.controller().focusedValues()->showChatSidebar.set(true);
    settle();
    ASSERT_NE(window.chatSidebar(), nullptr);
    EXPECT_NE(window.divider(), nullptr);
    EXPECT_EQ(window.chatSidebar()->width(), 400);
    EXPECT_EQ(window.chatToggle()->toolTip(), QString("Hide Chat"));
}

// A width is the starting width plus how far the pointer went left of the press, held between 250
// and 600. From 320 with a press at 1000, a move to 950 gives 320 + 50 = 370.
TEST(DividerDrag, WidthsFollowThePointerWithinTheLimits) {
    const struct {
        const char* what;
        double start;
        std::vector<double> moves;  // pointer x, from 1000
        std::vector<std::optional<double>> widths;
    } cases[] = {
        {"under 10 points is no drag", 320, {1005, 990.5}, {std::nullopt, std::nullopt}},
        {"100 left, then back", 320, {950, 900, 1000}, {370, 420, 320}},
        {"far left stops at 600", 320, {100, 500}, {600, 600}},
        {"far right stops at 250", 320, {1400, 1080, 1040}, {250, 250, 280}},
        {"a start outside is brought in", 700, {1010}, {600}},
        {"exactly 250 stays", 260, {1010}, {250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DividerDrag drag;
        // Moves are measured from this press and not from each other: in the far right case 1080
        // gives 240, held at 250, and 1040 then gives 280, with no trace of the limit.
        drag.press(1000, 50, c.start);
        // The distance needed to start is 10: 990.5 is 9.5 away and yields nothing, while 1010 is
        // exactly 10 away and turns 260 into 250.
        for (std::size_t i = 0; i < c.moves.size(); ++i) EXPECT_EQ(drag.move(c.moves[i], 50), c.widths[i]);
        drag.release();
        EXPECT_FALSE(drag.isDragging());
    }
    DividerDrag drag;
    EXPECT_EQ(drag.move(0, 0), std::nullopt);  // no press
    drag.press(0, 0, 320);
    EXPECT_EQ(drag.move(0, 10), 320.0);  // 10 points down starts the drag, no width change
    EXPECT_TRUE(drag.isDragging());
    // NaN compares false with every number, so a clamp built on comparisons could let it through;
    // here it must come out as the lower limit.
    EXPECT_EQ(DividerDrag::clampWidth(std::nan("")), 250);
}

TEST_F(RootWindowTest, DraggingTheDividerResizesTheSidebar) {
    RootWindow& window = openWindow();
    settle();
    ResizableDivider* divider = window.divider();
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->width(), 10);
    EXPECT_EQ(divider->cursor().shape(), Qt::SplitHCursor);
    const QPoint middle(5, 200);
    // Presses and moves but does not release, so the test can look at the divider in mid-drag;
    // release() ends the drag. An offset is counted from the press point: {-40, -100} ends 100 to
    // the left, not 140.
    const auto dragTo = [&](std::vector<int> dxs) {
        test::sendMouse(*divider, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
        for (const int dx : dxs) test::sendMouse(*divider, QEvent::MouseMove, middle + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    };
    const auto release = [&] { test::sendMouse(*divider, QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton); };
    dragTo({-5});
    EXPECT_FALSE(divider->isDragging());
    release();
    EXPECT_EQ(window.state().chatSidebarWidth.get(), 320);

    // At rest only the thin grey line shows; from the first change of a drag the blue bar.
    const auto blueAtMiddle = [&] {
        // grab() paints the divider into an image, so this checks the pixels themselves; strong
        // blue with little red tells the bar from the grey line, whose channels are about equal.
        const QImage picture = divider->grab().toImage();
        const QColor middlePixel = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        return middlePixel.blue() > 200 && middlePixel.red() < 60;
    };
    EXPECT_FALSE(blueAtMiddle());
    dragTo({-40, -100});
    EXPECT_TRUE(divider->isDragging());
    EXPECT_TRUE(blueAtMiddle());
    EXPECT_EQ(window.state().chatSidebarWidth.get(), 420);
    settle();
    EXPECT_EQ(window.chatSidebar()->width(), 420);
    // The pointer's travel counts on the screen, not in the divider that moved with the width.
    dragTo({});
    // Ends a press that had no moves, so the width stays 420 and the next drag starts from there:
    // 100 to the right gives 320.
    release();
    dragTo({100});
    EXPECT_EQ(window.state().chatSidebarWidth.get(), 320);
    release();
    EXPECT_FALSE(divider->isDragging());
    EXPECT_FALSE(blueAtMiddle());
    // 320 + 2000 would be 2320 and stops at 600; the next drag starts at 600, and 600 - 3000 stops
    // at 250.
    dragTo({-2000});
    release();
    EXPECT_EQ(window.state().chatSidebarWidth.get(), 600);
    dragTo({3000});
    release();
    EXPECT_EQ(window.state().chatSidebarWidth.get(), 250);
}

// Sixteen is the hub, five bindings and ten actions and flags. The eleven slots tested as empty
// are left for a window's content to fill, such as copy and delete.
TEST_F(RootWindowTest, TheWindowPublishesItsSixteenValuesAndLeavesTheEditingOnesToTheContent) {
    RootWindow& window = openWindow();
    const FocusedValues& values = *window.controller().focusedValues();
    EXPECT_EQ(values.editorHub, window.hub());
    EXPECT_TRUE(values.showWireframe && values.showUVPreview && values.currentToolMode && values.showChatSidebar &&
                values.autoAcceptMode);
    EXPECT_TRUE(values.undoAction && values.redoAction && values.canUndo && values.canRedo && values.openDocumentAction &&
                values.saveDocumentAction && values.saveDocumentAsAction && values.addInlinePartAction &&
                values.addInlineSubAssemblyAction && values.addMateAction);
    // The light content publishes nothing of its own.
    EXPECT_FALSE(values.resetCameraAction || values.focusOnSelectionAction || values.copySelectionAction ||
                 values.cutSelectionAction || values.pasteAction || values.pasteGeometryOnlyAction || values.canCopy ||
                 values.canPaste || values.deleteSelectionAction || values.exitToolAction || values.canDeleteSelection);

    // Bindings write the window's state; flags are read when asked.
    values.showWireframe.set(true);
    EXPECT_TRUE(window.state().showWireframe.get());
    values.currentToolMode.set(SketchEditorMode::drawLine());
    EXPECT_EQ(window.state().currentToolMode.get(), SketchEditorMode::drawLine());
    // Asked again after each step because the flag reads the hub's present state: the checkpoint
    // makes undo possible, and undoing it makes redo possible instead.
    EXPECT_FALSE(values.canUndo());
    window.hub()->pushUndoCheckpoint();
    EXPECT_TRUE(values.canUndo());
    values.undoAction();
    EXPECT_FALSE(values.canUndo());
    EXPECT_TRUE(values.canRedo());
    values.addMateAction();
    EXPECT_TRUE(window.state().isShowingMateCreation.get());
    EXPECT_EQ(window.state().editingMateId.get(), std::nullopt);

    // A window that is gone leaves actions that do nothing.
    const std::shared_ptr<FocusedValues> kept = window.controller().focusedValues();
    // kept holds the published values alive past the window. The window reference must not be used
    // after this, which is why the calls below go through kept.
    window.close();
    settle();
    kept->saveDocumentAction();
    kept->showChatSidebar.set(false);
    EXPECT_FALSE(kept->showChatSidebar.get());
}

TEST_F(RootWindowTest, ASceneErrorShowsOnceAndIsTakenFromTheHub) {
    RootWindow& window = openWindow();
    // The window takes the error within this call, with no settle between, and the hub's copy is
    // back at nullopt afterwards.
    window.hub()->sceneSwitching().setLastSceneError(std::string("Device lost"));
    EXPECT_EQ(window.state().errorMessage.get(), std::optional<std::string>("Device lost"));
    EXPECT_EQ(window.hub()->sceneSwitching().lastSceneError(), std::nullopt);
    // Dismisses the error in the window; with both copies now empty, the same text from the hub
    // has to count as new.
    window.state().errorMessage.set(std::nullopt);
    // The same error again shows again; clearing it shows nothing.
    window.hub()->sceneSwitching().setLastSceneError(std::string("Device lost"));
    EXPECT_EQ(window.state().errorMessage.get(), std::optional<std::string>("Device lost"));
    window.state().errorMessage.set(std::string("other"));
    window.hub()->sceneSwitching().setLastSceneError(std::nullopt);
    EXPECT_EQ(window.state().errorMessage.get(), std::optional<std::string>("other"));
}

TEST_F(RootWindowTest, ClosingAWindowLetsGoOfItsFilesOnce) {
    start();
    RootWindow& window = openWindow();
    const std::shared_ptr<OpenFileSession> session = window.hub()->documentSessions().primarySession();
    ASSERT_NE(session, nullptr);
    // Weak, because a shared pointer held here would keep the hub alive and the expired check
    // could not pass. The session is held strongly, so the hub has to go even while its session is
    // still referenced.
    const std::weak_ptr<EditorHub> hub = window.hub();
    window.close();
    settle();
    EXPECT_TRUE(openWindows().empty());
    EXPECT_TRUE(hub.expired());
    // Closing rewrote the restore list once: one "persistOpenFileURLs" line.
    EXPECT_EQ(consoleLines("[StateRestore] persistOpenFileURLs").size(), 1U);
}

TEST_F(RootWindowTest, OpeningAndClosingTwentyWindowsLeavesNothingBehind) {
    start();
    std::vector<std::weak_ptr<EditorHub>> hubs;
    std::vector<std::weak_ptr<OpenFileSession>> sessions;
    for (int i = 0; i < 20; ++i) {
        RootWindow& window = openWindow();
        hubs.push_back(window.hub());
        sessions.push_back(window.hub()->documentSessions().primarySession());
    }
    // Counted before closing so that the empty list afterwards means something: twenty hubs were
    // registered and then removed.
    EXPECT_EQ(process->activeHubs().size(), 20U);
    closeAll();
    EXPECT_TRUE(process->activeHubs().empty());
    for (const auto& hub : hubs) EXPECT_TRUE(hub.expired());
    for (const auto& session : sessions) EXPECT_TRUE(session.expired());
}

TEST_F(RootWindowTest, TheTestOverlayPublishesTheDocumentAndLetsClicksThrough) {
    start({"--ui-testing", "--assembly-wheel-axle"});
    RootWindow& window = openWindow();
    settle();
    ASSERT_NE(window.testOverlay(), nullptr);
    // Reads the raw value from the label's property, since its text can carry a prefix such as
    // "ep:". A label that does not exist gives "(missing)", which matches none of the expected
    // values.
    const auto value = [&](const char* name) {
        const QLabel* label = window.findChild<QLabel*>(name);
        return label != nullptr ? label->property("value").toString().toStdString() : std::string("(missing)");
    };
    EXPECT_EQ(value("test.assemblyEntryCount"), "2");
    EXPECT_EQ(value("test.mateCount"), "0");
    EXPECT_EQ(value("test.featureCount"), "0");  // no part selected
    EXPECT_EQ(value("test.evaluationStatus"), "none");
    EXPECT_EQ(value("test.segmentCount"), "0");
    EXPECT_EQ(value("test.isProcessing"), "0");
    const QLabel* positions = window.findChild<QLabel*>("test.entryPositions");
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(positions->text().toStdString(), "ep:" + value("test.entryPositions"));
    EXPECT_EQ(positions->accessibleDescription().toStdString(), value("test.entryPositions"));
    const std::string entryPositions = value("test.entryPositions");
    EXPECT_EQ(std::count(entryPositions.begin(), entryPositions.end(), ';'), 1);
    EXPECT_TRUE(window.testOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The overlay covers its parent completely, which is why mouse events have to pass through it
    // to the widgets below.
    EXPECT_EQ(window.testOverlay()->geometry(), window.testOverlay()->parentWidget()->rect());

    // A document change shows at the next turn: a part selected, its features counted; its
    // evaluation, made on the pool (never while the overlay reads), once it is published.
    const DOdi::Assembly assembly = *window.hub()->currentAssembly();
    // Refers into the local copy of the assembly, which keeps axle valid while the selection
    // changes the document. std::get throws if the first entry is not an inline part.
    const auto& axle = std::get<DOdi::InlinePart>(assembly.entries.front().kind);
    window.hub()->documentSessions().setSelectedFeatureID(axle.part.features.front().id());
    settle();
    EXPECT_EQ(value("test.featureCount"), std::to_string(axle.part.features.size()));
    // Waits on the label, because the evaluation finishes on the pool at a time that settle is not
    // relied on to cover; on failure the status last shown is printed.
    EXPECT_TRUE(wait([&] { return value("test.evaluationStatus") == "ok:1"; })) << value("test.evaluationStatus");
}

}  // namespace
}  // namespace zintrel
