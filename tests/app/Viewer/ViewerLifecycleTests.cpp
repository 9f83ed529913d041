// The viewer widget's start, frames, resizes, tear-down and context menu, on lavapipe under Qt's
// offscreen platform, frames driven by a manual clock.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "AppTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Frame/ReadbackTarget.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/Viewer/ViewerTestSupport.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "app/Viewer/QtFrameClock.hpp"

namespace zintrel::test {
namespace {

// Takes the viewer widget and its host from the first showing through frames and resizes to
// deletion, then checks the sketch context menu. Many tests use a StartedViewer, where frames
// advance when the test ticks the clock, so a resize can be placed exactly between two frames.
// Outcomes are read from captured log lines, from the widget's sizes and painted pixels, or from a
// journal shared by the recording scenes. A start follows a fixed order: once the view is ready,
// Vulkan is initialized, the controller gets the scene and size, and then rendering starts.
int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
int countStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); }));
}

TEST(ViewerStart, IsRequestedOnceWhenShownWithASize) {
    const LogCapture capture;
    struct Case {
        const char* name;
        QSize shownAt;
        int requestsWhenShown;
    };
    // The sized widget asks for its start inside show(). The zero-sized one asks at the resize to
    // 300 x 200 instead, and the further resize to 320 x 200 must not ask again, so both cases end
    // at 1.
    for (const Case& c : {Case{"sized", {200, 100}, 1}, Case{"zero size, then laid out", {0, 0}, 0}}) {
        SCOPED_TRACE(c.name);
        CADViewerWidget widget;
        int requests = 0;
        widget.onViewReady = [&] { ++requests; };
        widget.resize(c.shownAt);
        widget.show();
        EXPECT_EQ(requests, c.requestsWhenShown);
        widget.resize(300, 200);
        widget.resize(320, 200);
        EXPECT_EQ(requests, 1);
    }
    // The capture spans both cases, so a count of 1 also shows that the sized widget didn't log a
    // deferral.
    EXPECT_EQ(count(capture.logLines(), PlatformLog::formatLogLine("CADViewerWidget", LogLevel::info,
                                                                   "Vulkan not initialized, but size is zero - "
                                                                   "deferring initialization until layout")),
              1);
}

TEST(ViewerStart, StartAndStopTwiceAndTheStartsPreconditions) {
    const LogCapture capture;
    CADViewerWidget unsized;
    unsized.resize(0, 0);
    try {
        unsized.initializeVulkan();
        // Reached when initializeVulkan() returns normally, which would otherwise let the test
        // pass without any exception.
        ADD_FAILURE() << "no size, no start";
    } catch (const VulkanError& error) {
        EXPECT_TRUE(error.description().starts_with("View has invalid size: ")) << error.description();
    }
    // Initialization failed above, so there is nothing to render with and the start has to throw
    // as well.
    EXPECT_THROW(unsized.startRendering(), VulkanError);

    StartedViewer viewer;
    ASSERT_TRUE(viewer.widget->isRendering());
    // The StartedViewer is already rendering, so this call must log and leave the running state
    // alone. That is why "Rendering started" appears once, and the second stop likewise adds no
    // second "Rendering stopped".
    viewer.widget->startRendering();
    viewer.widget->stopRendering();
    viewer.widget->stopRendering();
    const auto lines = capture.consoleLines();
    EXPECT_EQ(count(lines, "[CADViewerWidget] Already rendering"), 1);
    EXPECT_EQ(count(lines, "[CADViewerWidget] Rendering stopped"), 1);
    EXPECT_EQ(count(lines, "[CADViewerWidget] Rendering started"), 1);
    // A second showing after the start asks for nothing more.
    int requests = 0;
    // Replacing the callback here leaves the request made during the viewer's own start out of the
    // count.
    viewer.widget->onViewReady = [&] { ++requests; };
    viewer.widget->hide();
    viewer.widget->show();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(count(capture.logLines(), PlatformLog::formatLogLine("CADViewerWidget", LogLevel::info,
                                                                   "Vulkan already initialized, skipping onViewReady")),
              1);
}

TEST(ViewerHost, HandsOverTheWidgetThenTheSceneBothBeforeTheFirstFrame) {
    const LogCapture capture;
    std::vector<std::string> order;
    CADViewerHost host;
    CADViewerWidget* handedOver = nullptr;
    CADViewerHost::SetSceneFunction setScene;
    host.onSetScene = [&](CADViewerHost::SetSceneFunction function) {
        order.push_back("setScene");
        // The function is kept beyond the callback, because it is called below both with the
        // widget alive and after it is gone.
        setScene = std::move(function);
    };
    host.onShowSketchContextMenu = [&](const CADViewerHost::ShowMenuFunction&) { order.push_back("showMenu"); };
    host.onCADViewReady = [&](CADViewerWidget* widget) {
        order.push_back("view");
        handedOver = widget;
        EXPECT_EQ(widget->objectName(), QString("content.cadViewer"));
        // Frame 0 and no rendering yet show that the host hands over the widget before the first
        // frame, which leaves the receiver time to set it up.
        EXPECT_EQ(widget->scene()->currentFrame(), 0);
        EXPECT_FALSE(widget->isRendering());
    };
    host.onSceneReady = [&](const std::shared_ptr<VulkanScene>& scene) {
        order.push_back("scene");
        EXPECT_EQ(scene->currentFrame(), 0);
    };
    // The callbacks must be in place before this line, since the four of them run during
    // construction, in the order checked next.
    StartedViewer viewer(QSize(160, 120), host);
    EXPECT_EQ(order, (std::vector<std::string>{"setScene", "showMenu", "view", "scene"}));
    EXPECT_EQ(handedOver, viewer.widget.get());
    EXPECT_EQ(viewer.coordinator.cadView, viewer.widget.get());
    ASSERT_TRUE(setScene);
    const auto text = std::make_shared<TextTestScene>();
    setScene(text);
    EXPECT_EQ(viewer.widget->controller().appScene(), text);
    EXPECT_TRUE(viewer.runFrames(3));
    EXPECT_EQ(countStartingWith(capture.consoleLines(), "[CADViewerHost]"), 0);
    // Once the widget is gone the handed-out function does nothing.
    viewer.widget.reset();
    // The function outlives the widget, so it has to notice that its target is gone rather than
    // reach through a stale pointer.
    EXPECT_NO_THROW(setScene(std::make_shared<TextTestScene>()));
}

TEST(ViewerHost, ANewInputCallbackTakesOverAtTheNextUpdateAndTheFocusCallbackStays) {
    const LogCapture capture;
    int first = 0, second = 0, focusFirst = 0, focusSecond = 0;
    CADViewerHost host;  // no scene callbacks at all: the viewer still runs
    host.onInputEvent = [&](const InputEvent&) { ++first; };
    host.onFocusRequested = [&] { ++focusFirst; };
    StartedViewer viewer(QSize(120, 90), host);
    EXPECT_TRUE(viewer.runFrames(2));
    sendMouse(*viewer.widget, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    viewer.host.onInputEvent = [&](const InputEvent&) { ++second; };
    viewer.host.onFocusRequested = [&] { ++focusSecond; };
    // New callbacks take effect through this call. The release and press after it both go to the
    // second input callback, giving 2, while the first keeps its single press. The focus callback
    // is not replaced, so the second left press raises the first focus counter to 2.
    viewer.host.updateWidget(*viewer.widget);
    sendMouse(*viewer.widget, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    sendMouse(*viewer.widget, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(focusFirst, 2);
    EXPECT_EQ(focusSecond, 0);
    // Dismantling stops the frames; the stack stays until the widget goes.
    CADViewerHost::dismantleWidget(*viewer.widget, viewer.coordinator);
    EXPECT_FALSE(viewer.widget->isRendering());
    EXPECT_NE(viewer.widget->scene(), nullptr);
    EXPECT_FALSE(viewer.clock->isRunning());
}

TEST(ViewerFrames, TheTextSceneIsPaintedIntoTheWidget) {
    const LogCapture capture;
    CADViewerHost host;
    host.onSetScene = [](const CADViewerHost::SetSceneFunction& setScene) { setScene(std::make_shared<TextTestScene>()); };
    StartedViewer viewer(QSize(640, 480), host);
    // The scene's camera assumes 1280 x 720 until the first resize.
    viewer.widget->resize(640, 360);
    ASSERT_TRUE(viewer.runFrames(5));
    const QImage picture = viewer.widget->grab().toImage();
    // QWidget::grab() returns device pixels, so this equality also relies on a device pixel ratio
    // of 1.
    ASSERT_EQ(picture.size(), QSize(640, 360));
    // The title, white, in the top tenth of the view across its middle; the background is the
    // renderer's initial blue.
    EXPECT_GT(brightShare(picture, QRect(200, 30, 240, 30)), 0.05);
    EXPECT_EQ(picture.pixelColor(5, 355), QColor(100, 149, 237));
}

TEST(ViewerFrames, AResizeStormRebuildsOncePerTickAndEndsAtTheFinalSize) {
    const LogCapture capture;
    StartedViewer viewer(QSize(100, 80));
    ASSERT_TRUE(viewer.runFrames(1));
    const int64_t before = viewer.widget->appliedResizes();
    // Resizes between two ticks collapse into one rebuild. Ticks come at i = 25, 50, 75 and 100,
    // so at i = 50, for example, the counter stands at before + 2 although the size has changed 50
    // times.
    for (int i = 1; i <= 100; ++i) {
        viewer.widget->resize(100 + i, 80 + (i % 7));
        if (i % 25 == 0) {
            viewer.clock->tick();
            EXPECT_EQ(viewer.widget->appliedResizes(), before + i / 25);
        }
    }
    // Zero sizes are passed over.
    viewer.widget->resize(0, 0);
    viewer.clock->tick();
    viewer.widget->resize(173, 91);
    ASSERT_TRUE(viewer.runFrames(2));
    // Four rebuilds from the loop plus one for 173 x 91. The tick at size zero adds none.
    EXPECT_EQ(viewer.widget->appliedResizes(), before + 5);
    // The static cast does no check; it holds as long as this widget's render helper is a
    // HeadlessRenderHelper. Reading the frame itself shows that the final size reached the
    // rendered picture and not just the widget's bookkeeping.
    const auto frame = std::static_pointer_cast<HeadlessRenderHelper>(viewer.widget->renderHelper())
                           ->readbackTarget()->newestFrame();
    EXPECT_EQ(frame->width, 173U);
    EXPECT_EQ(frame->height, 91U);
    EXPECT_EQ(viewer.widget->controller().lastWidth(), 173.0F);
}

// A widget whose renderer refuses one resize.
class FailingResizeWidget final : public CADViewerWidget {
public:
    // Counts down to zero, after which resizes go through to the base class.
    int failuresLeft = 1;

protected:
    void resizeRenderer(uint32_t width, uint32_t height) override {
        if (failuresLeft > 0) {
            --failuresLeft;
            // The scene's own resize stops its thread before it can fail.
            scene()->stopRenderThread();
            // The message must match the tail of the error line that the test looks for in the
            // log.
            throw VulkanError(VulkanError::Custom{"out of memory for the targets"});
        }
        CADViewerWidget::resizeRenderer(width, height);
    }
};

TEST(ViewerFrames, AFailedResizeIsLoggedAndTheNextGoodOneRestartsTheFrames) {
    const LogCapture capture;
    FailingResizeWidget widget;
    auto manual = std::make_unique<ManualFrameClock>();
    // The widget takes ownership of the clock in the next line, so this raw pointer is what the
    // test keeps for ticking. It is valid while the widget holds that clock.
    ManualFrameClock* clock = manual.get();
    widget.setFrameClock(std::move(manual));
    // The start is spelled out here because the widget is a subclass built by the test itself. The
    // callback has to be set before show(), which triggers it at once since the size is already
    // valid.
    widget.onViewReady = [&] {
        widget.initializeVulkan();
        widget.controller().initialize(widget.scene(), 120, 90);
        widget.startRendering();
    };
    widget.resize(120, 90);
    widget.show();
    ASSERT_TRUE(widget.isRendering());
    widget.resize(140, 100);
    // The resize is applied in the tick, so the exception is thrown and has to be caught there; it
    // must end as a log line and not escape to the caller.
    clock->tick();
    EXPECT_EQ(count(capture.logLines(), PlatformLog::formatLogLine("CADViewerWidget", LogLevel::error,
                                                                   "Failed to resize: out of memory for the targets")),
              1);
    EXPECT_FALSE(widget.scene()->isRenderThreadRunning());
    // The failed size is not tried again on every tick.
    clock->tick();
    EXPECT_EQ(widget.failuresLeft, 0);
    widget.resize(150, 110);
    clock->tick();
    // The new size goes through to the base resize, and the render thread stopped by the failure
    // must be running again after this tick.
    EXPECT_TRUE(widget.scene()->isRenderThreadRunning());
    // Painting follows the tick with some delay, so the loop keeps ticking and handling events
    // until a frame is on screen and the render size is the new one.
    ASSERT_TRUE(pumpUntil([&] {
        clock->tick();
        return widget.lastPaintedSerial() > 0 && widget.renderSize() == QSize(150, 110);
    }));
}

TEST(ViewerFrames, ASizeBeyondTheDevicesLimitIsClampedAndScaled) {
    const LogCapture capture;
    StartedViewer viewer(QSize(64, 8));
    ASSERT_TRUE(viewer.runFrames(1));
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(viewer.widget->vulkanDevice()->physicalDevice(), &properties);
    // The limit is read from the device, so the test fits whichever one it runs on. With a limit
    // of 16384 the widget becomes 16484 wide, and the height of 8 keeps such a picture at 131072
    // pixels.
    const int limit = static_cast<int>(properties.limits.maxImageDimension2D);
    viewer.widget->resize(limit + 100, 8);
    // Taken before the tick that applies the resize, so the wait further down can be tied to
    // frames from the resize onwards.
    const int64_t resized = nextFrameSerial(*viewer.widget);
    viewer.clock->tick();
    EXPECT_EQ(viewer.widget->renderSize(), QSize(limit, 8));
    // The render size is clamped, yet the controller still gets the widget's full width.
    EXPECT_EQ(viewer.widget->controller().lastWidth(), static_cast<float>(limit + 100));
    // Frames of the clamped size reach the widget, scaled up.
    ASSERT_TRUE(paintedFrameFrom(*viewer.widget, *viewer.clock, resized));
    EXPECT_EQ(std::static_pointer_cast<HeadlessRenderHelper>(viewer.widget->renderHelper())
                  ->readbackTarget()->newestFrame()->width,
              static_cast<uint32_t>(limit));
}

TEST(ViewerFrames, InputBeforeTheStartAndAfterTheStopTouchesNothingStale) {
    const LogCapture capture;
    const auto journal = std::make_shared<Journal>();
    auto early = std::make_shared<RecordingPlainScene>("early", journal);
    StartedViewer viewer(QSize(100, 80));
    sendMouse(*viewer.widget, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    viewer.widget->controller().setScene(early);
    viewer.widget->stopRendering();
    sendMouse(*viewer.widget, QEvent::MouseMove, {6, 6}, Qt::NoButton, Qt::LeftButton);
    // The press went out before this scene was set, so the one event is the move sent after
    // rendering stopped. Stopping the frames doesn't cut the scene off from input.
    EXPECT_EQ(early->events.size(), 1U);
    viewer.clock->tick();  // stopped: nothing
    EXPECT_FALSE(viewer.clock->isRunning());
}

TEST(ViewerFrames, ClosingWhileFramesAreInFlightNeitherHangsNorTouchesReleasedObjects) {
    const LogCapture capture;
    for (int round = 0; round < 3; ++round) {
        CADViewerHost host;
        host.onSetScene = [](const CADViewerHost::SetSceneFunction& setScene) {
            setScene(std::make_shared<TextTestScene>());
        };
        CADViewerHost::Coordinator coordinator;
        // The widget comes back as a plain pointer without a parent, and the test deletes it
        // below.
        auto* widget = host.makeWidget(coordinator);
        // The real clock, at a fast pace, so frames are recorded, in flight and published.
        widget->setFrameClock(std::make_unique<QtFrameClock>(std::chrono::milliseconds(2)));
        widget->resize(200, 150);
        widget->show();
        ASSERT_TRUE(pumpUntil([&] { return widget->paintedFrames() > 0; }));
        // A frame still being drawn or published when the widget goes.
        for (int i = 0; i < 3; ++i) widget->frameTick();
        delete widget;
        // The coordinator's reference must clear itself on deletion; otherwise it would be left
        // pointing at freed memory.
        EXPECT_TRUE(coordinator.cadView.isNull());
        // Runs what is still queued after the deletion. A leftover notification that used the
        // widget would show up here, inside the same round.
        QCoreApplication::processEvents();
    }
}

// ---- Context menu ----

class ViewerMenu : public ::testing::Test {
protected:
    void SetUp() override {
        viewer = std::make_unique<StartedViewer>(QSize(300, 600));
        // Each pair holds the menu title and the identifier that is handed back to the scene when
        // the item is chosen.
        sketch->kinds = {{"Horizontal", "horizontal"}, {"Distance", "distance"}};
        viewer->widget->controller().setScene(sketch);
        // Setting the scene may write to the journal too. Clearing it leaves the menu's own calls
        // for the tests to compare.
        journal->clear();
    }
    // Returns the menu that this call opened, or null when the widget's menu pointer didn't
    // change. The comparison matters because an earlier menu may still be set on the widget.
    QMenu* show(std::vector<SketchContextMenuModel::RemovableEntry> constraints,
                std::vector<SketchContextMenuModel::RemovableEntry> fillets) {
        QMenu* before = viewer->widget->contextMenu();
        viewer->widget->showSketchContextMenu(constraints, fillets, 200, 150);
        QMenu* menu = viewer->widget->contextMenu();
        return menu == before ? nullptr : menu;
    }
    // Matches the full text and returns null if no item has it. The tests use the result directly,
    // so the title must be one the menu shows.
    QAction* find(QMenu* menu, const QString& title) {
        for (QAction* action : menu->actions()) {
            if (action->text() == title) return action;
        }
        return nullptr;
    }

    const LogCapture quiet;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingSketchScene> sketch = std::make_shared<RecordingSketchScene>("sketch", journal);
    // Declared last and therefore destroyed first, while the sketch scene, the journal and the log
    // capture still exist.
    std::unique_ptr<StartedViewer> viewer;
};

TEST_F(ViewerMenu, ShowsTheModelsItemsAndHandsTheChoiceToTheActiveSketchScene) {
    QMenu* menu = show({{7, "Coincident"}}, {{3, "Fillet"}});
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> outline;
    for (QAction* action : menu->actions()) {
        // Writes the menu as plain text: "-" for a separator and a leading "# " for a disabled
        // item, which here marks the headings.
        outline.push_back(action->isSeparator() ? "-" : (action->isEnabled() ? "" : "# ") + action->text().toStdString());
    }
    EXPECT_EQ(outline, (std::vector<std::string>{"# Add Constraint", "Horizontal", "Distance", "-", "# Remove Constraint",
                                                 "Remove Coincident", "-", "Remove Fillet"}));
    EXPECT_EQ(viewer->widget->lastMenuScreenPosition(), (Vec2f{200, 150}));
    // trigger() fires the action without a mouse click. The journal follows the order of these
    // calls, not the order of the menu, and ids 7 and 3 come back exactly as they were passed in.
    find(menu, "Remove Coincident")->trigger();
    find(menu, "Distance")->trigger();
    find(menu, "Remove Fillet")->trigger();
    // Applying a constraint also passes on the position at which the menu was opened, 200 x 150.
    EXPECT_EQ(*journal, (Journal{"sketch.removeConstraint(7)", "sketch.applyConstraintFromMenu(distance, 200 x 150)",
                                 "sketch.removeFilletOrChamfer(3)"}));
    menu->close();
}

TEST_F(ViewerMenu, ANothingMenuOrANonSketchSceneShowsNothing) {
    sketch->kinds.clear();
    // With no constraint kinds and nothing to remove there is no item to offer, so no menu opens
    // and the stored position stays empty.
    EXPECT_EQ(show({}, {}), nullptr);
    EXPECT_FALSE(viewer->widget->lastMenuScreenPosition().has_value());
    // The flags alone are enough for a menu, and it then holds a single item without headings or
    // separators.
    sketch->constructionFlags = {true, false};
    QMenu* menu = show({}, {});
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QString("Toggle Construction"));
    menu->close();

    sketch->editor = false;
    // A removable constraint would normally fill the menu, so the null result comes from the scene
    // having no editor. The document scene below gets the same entry and shows nothing either.
    EXPECT_EQ(show({{1, "Fixed"}}, {}), nullptr);
    viewer->widget->controller().setScene(std::make_shared<RecordingDocumentScene>("document", journal));
    EXPECT_EQ(show({{1, "Fixed"}}, {}), nullptr);
}

TEST_F(ViewerMenu, AChoiceAfterASceneSwitchGoesToTheSceneActiveThen) {
    QMenu* menu = show({{7, "Coincident"}}, {});
    ASSERT_NE(menu, nullptr);
    // The action is kept across two scene switches to show that its target is looked up when it is
    // triggered, not when the menu is built.
    QAction* remove = find(menu, "Remove Coincident");
    viewer->widget->controller().setScene(std::make_shared<RecordingDocumentScene>("document", journal));
    journal->clear();
    // A document scene is active now, so the choice is dropped; the sketch scene that opened the
    // menu must not get it.
    remove->trigger();
    EXPECT_TRUE(journal->empty());
    const auto other = std::make_shared<RecordingSketchScene>("other", journal);
    viewer->widget->controller().setScene(other);
    journal->clear();
    remove->trigger();
    // The same action now reaches the new sketch scene, still with id 7 from the time the menu was
    // built.
    EXPECT_EQ(*journal, Journal{"other.removeConstraint(7)"});
    menu->close();
}

}  // namespace
}  // namespace zintrel::test
