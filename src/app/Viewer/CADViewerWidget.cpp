/*
 * Shows a Vulkan-rendered scene in a Qt widget, either through a native surface or by painting
 * frames read back into memory. The first show with a usable size calls onViewReady, whose handler
 * is expected to call initializeVulkan and then startRendering. From then on a frame clock drives
 * frameTick, which applies size changes and updates the controller, while a render thread produces
 * frames. Input takes the other way in: event() turns Qt events into raw ones, and deliver passes
 * the translated result to the controller. Tear-down must stop the clock and the thread before the
 * Vulkan objects are released.
 */
#include "app/Viewer/CADViewerWidget.hpp"

#include <algorithm>
#include <chrono>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Frame/SurfaceRenderHelper.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"
#include "app/Viewer/NativeViewerSurface.hpp"
#include "app/Viewer/QtFrameClock.hpp"
#include "app/Viewer/QtInputEvents.hpp"

namespace zintrel {

namespace {

constexpr std::string_view logCategory = "CADViewerWidget";
// The menu item's role, kept on its action beside the raw value or index in its data.
constexpr const char* menuKindProperty = "zintrelMenuKind";

void console(const std::string& text) { PlatformLog::console("[CADViewerWidget] " + text); }
void info(const std::string& text) { PlatformLog::log(logCategory, LogLevel::info, text); }
void error(const std::string& text) { PlatformLog::log(logCategory, LogLevel::error, text); }

// One creation step of initializeVulkan, with its console lines; a VulkanError is printed in its
// debug form and passed on.
template <class Make>
void creationStep(const std::string& what, Make make) {
    console("Creating " + what + "...");
    try {
        make();
    } catch (const VulkanError& failure) {
        // Only a VulkanError gets this line; other exceptions pass through without one.
        console("ERROR: Failed to create " + what + ": " + failure.debugDescription());
        throw;
    }
    console(what + " created successfully");
}

}  // namespace

CADViewerWidget::CADViewerWidget(QWidget* parent, Options options) : QWidget(parent), options_(options) {
    info("setupView() starting...");
    // Frames are painted whole; nothing behind the widget shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Only a left press takes focus (done by hand), so no automatic click focus.
    setFocusPolicy(Qt::TabFocus);
    // A right press is the sketch view's own context menu request, not Qt's.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    info("setupView() complete");
}

// Done in the destructor body, while the members still exist, so that cleanup sets the order of
// release and not the order of declaration.
CADViewerWidget::~CADViewerWidget() { cleanup(); }

std::string rectangleText(const QRect& rectangle) {
    std::string text = "(";
    for (const int value : {rectangle.x(), rectangle.y(), rectangle.width(), rectangle.height()}) {
        // More than the opening bracket means a number is already there, so a comma comes first:
        // an 800 by 600 widget reads (0, 0, 800, 600).
        if (text.size() > 1) text += ", ";
        text += decimalText(value);
    }
    text += ")";
    return text;
}

// ---- Start ----

void CADViewerWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for instance when a minimised window is
    // restored; they do not start anything.
    if (event->spontaneous()) return;
    info("showEvent() called - bounds: " + rectangleText(rect()));
    // The instance is the first object initializeVulkan creates, so its presence marks a start
    // that has already been made.
    if (vulkanInstance_) {
        info("Vulkan already initialized, skipping onViewReady");
        return;
    }
    if (width() > 0 && height() > 0) {
        info("Vulkan not initialized yet and size valid, calling onViewReady callback");
        triggerViewReady();
    } else {
        info("Vulkan not initialized, but size is zero - deferring initialization until layout");
        pendingVulkanInit_ = true;
    }
}

void CADViewerWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The container is not in a layout, so it follows the widget's size by hand.
    if (nativeSurface_ && nativeSurface_->container() != nullptr) nativeSurface_->container()->setGeometry(rect());
    checkPendingVulkanInit();
}

void CADViewerWidget::checkPendingVulkanInit() {
    // Runs at each resize but acts only when an earlier show found no size. Both sides must be
    // positive: 800 by 0 keeps waiting.
    if (!pendingVulkanInit_ || vulkanInstance_ || width() <= 0 || height() <= 0) return;
    info("Deferred Vulkan init: now have valid size - bounds: " + rectangleText(rect()));
    triggerViewReady();
}

void CADViewerWidget::triggerViewReady() {
    // Cleared before the callback, so a resize during the start cannot trigger a second one
    // through checkPendingVulkanInit.
    pendingVulkanInit_ = false;
    if (onViewReady) {
        info("onViewReady callback is set, calling it...");
        onViewReady();
    } else {
        error("WARNING: onViewReady callback is nil!");
    }
}

QSize CADViewerWidget::clampedRenderSize(QSize size) const {
    // The native surface draws in device pixels, the readback image in points (scaled up when painted).
    if (nativeSurface_) {
        const auto [w, h] = nativeSurface_->drawableSize();
        size = QSize(static_cast<int>(w), static_cast<int>(h));
    }
    // The cap of 2 to the power 30 keeps the conversion to int positive. Each side is limited on
    // its own: with a limit of 4096, a size of 5000 by 1000 becomes 4096 by 1000, and paintEvent
    // stretches a readback image of that size over the widget.
    const auto limit = static_cast<int>(std::min<uint32_t>(maxImageDimension_, 1U << 30));
    return QSize(std::min(size.width(), limit), std::min(size.height(), limit));
}

// Builds instance, device, render helper and scene in that order, since each is made from the ones
// before it. A failing step throws and leaves the earlier objects in place until cleanup. The
// caller must make sure that the widget has a size; otherwise this throws before creating
// anything.
void CADViewerWidget::initializeVulkan() {
    info("initializeVulkan() called - bounds: " + rectangleText(rect()));
    if (width() <= 0 || height() <= 0) {
        const VulkanError invalid(VulkanError::Custom{"View has invalid size: " + rectangleText(rect())});
        error("ERROR: " + invalid.description());
        throw invalid;
    }
    creationStep("VulkanInstance", [&] {
        vulkanInstance_ = std::make_shared<VulkanInstance>(
            options_.nativeSurface ? NativeViewerSurface::instanceExtensions() : std::vector<std::string>{});
    });
    creationStep("VulkanDevice", [&] {
        vulkanDevice_ = std::make_shared<VulkanDevice>(vulkanInstance_);
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(vulkanDevice_->physicalDevice(), &properties);
        // Must be read before the next step, where clampedRenderSize uses it as the limit.
        maxImageDimension_ = properties.limits.maxImageDimension2D;
    });
    creationStep(options_.nativeSurface ? "SurfaceSwapchain" : "ReadbackTarget", [&] {
        const QSize pixels = clampedRenderSize(size());
        createRenderHelper(static_cast<uint32_t>(pixels.width()), static_cast<uint32_t>(pixels.height()));
        renderSize_ = pixels;
        // Recorded in widget units, unlike renderSize_, so that applyPendingResize finds nothing
        // to do until the widget's size really changes.
        appliedSize_ = size();
    });
    creationStep("VulkanScene", [&] { scene_ = std::make_shared<VulkanScene>(vulkanDevice_, renderHelper_); });
    console("✓ Vulkan initialized successfully");
}

// Sets renderHelper_ for either mode. The native branch takes no notice of width and height and
// leaves readbackHelper_ null, which is how paintEvent and cleanup can tell whether there are
// frames to read.
void CADViewerWidget::createRenderHelper(uint32_t width, uint32_t height) {
    if (options_.nativeSurface) {
        if (!nativeSurface_) {
            nativeSurface_ = std::make_shared<NativeViewerSurface>(this);
            // paintEvent paints nothing once the native surface exists, so the widget can no
            // longer promise to cover its whole area.
            setAttribute(Qt::WA_OpaquePaintEvent, false);
        }
        auto swapchain = std::make_shared<SurfaceSwapchain>(vulkanInstance_, vulkanDevice_, nativeSurface_,
                                                            VulkanConfig::framesInFlight, MSAAQuality::x4);
        renderHelper_ = std::make_shared<SurfaceRenderHelper>(std::move(swapchain));
        return;
    }
    readbackHelper_ = std::make_shared<HeadlessRenderHelper>(vulkanDevice_, width, height, MSAAQuality::x4);
    renderHelper_ = readbackHelper_;
    // Render thread: a published frame asks for one paint; later frames ride on it until it ran.
    readbackHelper_->readbackTarget()->setFrameObserver([this, pending = paintPending_](const ReadbackFrame&) {
        if (pending->exchange(true)) return;
        // Queued, so framePublished runs on the widget's thread, the only one that may call
        // update(). With the widget as context, Qt drops the call if the widget is destroyed
        // first. If three frames arrive before it runs, the first posts the call and the other two
        // return above.
        QMetaObject::invokeMethod(this, [this] { framePublished(); }, Qt::QueuedConnection);
    });
}

// ---- Rendering ----

void CADViewerWidget::setFrameClock(std::unique_ptr<FrameClock> clock) {
    // The clock in use is not replaced while rendering; the one passed in is then destroyed on
    // return.
    if (isRendering_) return;
    frameClock_ = std::move(clock);
}

// Needs the scene from initializeVulkan and throws without it. The size is settled before the
// render thread starts, and the thread runs before the first tick can arrive. isRendering_ is set
// last, so an exception on the way leaves it false.
void CADViewerWidget::startRendering() {
    if (!scene_) throw VulkanError(VulkanError::Custom{"Scene not initialized"});
    if (isRendering_) {
        console("Already rendering");
        return;
    }
    applyPendingResize();
    scene_->startRenderThread();
    // A clock given through setFrameClock is kept, and so is the one from an earlier start.
    // Otherwise the period follows the screen's refresh rate, or 60 Hz when there is no screen.
    if (!frameClock_) {
        const QScreen* display = screen();
        frameClock_ = std::make_unique<QtFrameClock>(
            QtFrameClock::periodForRefreshRate(display != nullptr ? display->refreshRate() : 60.0));
    }
    frameClock_->start([this] { frameTick(); });
    isRendering_ = true;
    console("Rendering started");
}

void CADViewerWidget::stopRendering() {
    if (!isRendering_) return;
    // The clock goes first: a tick after the thread had stopped could start it again through
    // applyPendingResize while isRendering_ is still true.
    if (frameClock_) frameClock_->stop();
    if (scene_) scene_->stopRenderThread();
    isRendering_ = false;
    console("Rendering stopped");
}

void CADViewerWidget::frameTick() {
    if (!isRendering_ || !scene_) return;
    // Comes before the update, so the controller works with the new size in the same tick.
    applyPendingResize();
    controller_.update();
}

void CADViewerWidget::requestFrame() {
    if (scene_) scene_->requestFrame();
}

void CADViewerWidget::resizeRenderer(uint32_t width, uint32_t height) { scene_->resize(width, height); }

// Called from startRendering and from each tick, not from resizeEvent, so a burst of resizes costs
// one: if the width passes 640, 700 and 720 between two ticks, only 720 reaches the renderer. An
// empty size is skipped and the last good one stays in force.
void CADViewerWidget::applyPendingResize() {
    const QSize size = this->size();
    if (size == appliedSize_ || size.width() <= 0 || size.height() <= 0) return;
    // Taken as applied also when it fails: the same size is not tried again on every tick.
    appliedSize_ = size;
    const QSize pixels = clampedRenderSize(size);
    const auto w = static_cast<uint32_t>(pixels.width()), h = static_cast<uint32_t>(pixels.height());
    try {
        if (scene_) {
            // With a scene the resize goes through it; before that, the helper is resized alone.
            // With neither there is nothing to resize, and the change is not counted.
            resizeRenderer(w, h);
        } else if (renderHelper_) {
            renderHelper_->resize(w, h);
        } else {
            return;
        }
    } catch (const std::exception& failure) {
        error(std::string("Failed to resize: ") + failure.what());
        return;
    }
    renderSize_ = pixels;
    ++appliedResizes_;
    if (!scene_) return;
    // A failed resize left the render thread stopped; this good one brings it back.
    if (isRendering_ && !scene_->isRenderThreadRunning()) {
        try {
            scene_->startRenderThread();
        } catch (const std::exception& failure) {
            error(std::string("Failed to restart rendering: ") + failure.what());
        }
    }
    // The controller is given widget units, not the clamped pixels the renderer received.
    controller_.resize(static_cast<float>(size.width()), static_cast<float>(size.height()));
}

void CADViewerWidget::framePublished() {
    // Cleared before the repaint is asked for, so a frame published from here on posts a new
    // request. Frames that arrived in between are not lost to the display, because paintEvent
    // takes the newest one.
    paintPending_->store(false);
    update();
}

void CADViewerWidget::paintEvent(QPaintEvent*) {
    if (nativeSurface_) return;
    const auto started = std::chrono::steady_clock::now();
    QPainter painter(this);
    // Holding the frame by shared pointer matters: the QImage below does not copy the bytes, so
    // they must stay alive until the painting is done.
    const std::shared_ptr<const ReadbackFrame> frame =
        readbackHelper_ ? readbackHelper_->readbackTarget()->newestFrame() : nullptr;
    // Until the first frame is published the widget is black, since it has promised to paint its
    // whole area.
    if (!frame) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // B8G8R8A8 bytes on a little-endian machine are Qt's 0xAARRGGBB words: no conversion.
    const QImage image(frame->bgra.data(), static_cast<int>(frame->width), static_cast<int>(frame->height),
                       static_cast<qsizetype>(frame->width) * 4, QImage::Format_RGB32);
    // Equal sizes need no scaling. They differ after a resize until a frame of the new size
    // arrives, or when the size was clamped; the image is then stretched to fill the widget.
    if (image.size() == size()) {
        painter.drawImage(QPoint(0, 0), image);
    } else {
        painter.drawImage(rect(), image);
    }
    // A repaint of the same frame, such as after the window was uncovered, is not counted again.
    if (frame->serial != lastPaintedSerial_) {
        lastPaintedSerial_ = frame->serial;
        ++paintedFrames_;
    }
    // Ended by hand so that the time measured below includes finishing the paint.
    painter.end();
    paintSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// ---- Tear-down ----

void CADViewerWidget::cleanup() {
    // The order matters: the render thread stops before anything it uses is released, the scene
    // goes before the helper and device it was built from, and the instance goes last. The null
    // checks let this run after a start that never happened or stopped halfway.
    stopRendering();
    controller_.cleanup();
    // The render thread is gone: no frame observer call can be running now.
    if (readbackHelper_) readbackHelper_->readbackTarget()->setFrameObserver(nullptr);
    if (scene_) {
        scene_->cleanup();
        scene_.reset();
    }
    readbackHelper_.reset();
    renderHelper_.reset();
    vulkanDevice_.reset();
    vulkanInstance_.reset();
    console("Cleaned up");
}

// ---- Input, cursor, menu ----

bool CADViewerWidget::event(QEvent* event) {
    // Input is taken here, ahead of Qt's separate handlers, and accepted so that it does not
    // travel on to the parent. Whatever rawInputEvent does not recognise goes to QWidget::event,
    // which calls handlers such as showEvent and paintEvent.
    if (const std::optional<RawInputEvent> raw = rawInputEvent(*event, isActiveWindow())) {
        deliver(*raw);
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Focus and event are separate results: a raw event may ask for focus, give an event, do both or
// do neither. Focus is taken first, so the widget already has it when the controller handles the
// event.
void CADViewerWidget::deliver(const RawInputEvent& raw) {
    const TranslatedInput translated = input_.translate(raw);
    if (translated.requestsFocus) {
        setFocus(Qt::MouseFocusReason);
        if (onFocusRequested) onFocusRequested();
    }
    if (translated.event) controller_.handleInput(*translated.event);
}

void CADViewerWidget::setCursorMode(bool isDrawingMode) {
    const Qt::CursorShape shape = isDrawingMode ? Qt::CrossCursor : Qt::ArrowCursor;
    if (shape == currentCursor_) return;
    currentCursor_ = shape;
    setCursor(shape);
}

void CADViewerWidget::showSketchContextMenu(const std::vector<SketchContextMenuModel::RemovableEntry>& removableConstraints,
                                            const std::vector<SketchContextMenuModel::RemovableEntry>& removableFilletChamfers,
                                            float x, float y) {
    // The cast also gives null when there is no scene, so the menu appears only over a sketch
    // scene that has an editor.
    const auto* sketch = dynamic_cast<const ViewerSketchScene*>(controller_.appScene().get());
    if (sketch == nullptr || !sketch->hasEditor()) return;
    const std::vector<SketchContextMenuItem> items =
        SketchContextMenuModel::build(sketch->applicableConstraintKinds(), removableConstraints,
                                      removableFilletChamfers, sketch->selectedSegmentConstructionFlags());
    if (items.empty()) return;
    // Kept for menuItemChosen, because a constraint is applied at the place where the menu was
    // opened, not where the item was clicked.
    lastMenuScreenPosition_ = Vec2f{x, y};
    // Deleted later rather than at once, since this call may come while the old menu is still
    // handling an event.
    if (contextMenu_) contextMenu_->deleteLater();
    auto* menu = new QMenu(this);
    for (const SketchContextMenuItem& item : items) {
        using Kind = SketchContextMenuItem::Kind;
        if (item.kind == Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.title));
        if (item.kind == Kind::heading) {
            action->setEnabled(false);
            continue;
        }
        action->setProperty(menuKindProperty, static_cast<int>(item.kind));
        if (item.kind == Kind::applyConstraint) action->setData(QString::fromStdString(item.rawValue));
        if (item.kind == Kind::removeConstraint || item.kind == Kind::removeFilletOrChamfer) {
            // The stored type must stay qlonglong: menuItemChosen acts only on a LongLong value.
            action->setData(static_cast<qlonglong>(item.index));
        }
        connect(action, &QAction::triggered, this, [this, action] { menuItemChosen(action); });
    }
    contextMenu_ = menu;
    // popup returns at once, so the choice arrives later through the triggered signal. The
    // position is in widget coordinates and has to be mapped to the screen.
    menu->popup(mapToGlobal(QPointF(x, y)).toPoint());
}

void CADViewerWidget::menuItemChosen(const QAction* action) {
    // The scene active now, which need not be the one the menu was built for.
    const std::shared_ptr<Scene> scene = controller_.appScene();
    // The local shared pointer keeps the scene alive during the call, even if the action makes the
    // viewer switch scenes.
    auto* sketch = dynamic_cast<ViewerSketchScene*>(scene.get());
    if (sketch == nullptr) return;
    using Kind = SketchContextMenuItem::Kind;
    const QVariant value = action->data();
    switch (static_cast<Kind>(action->property(menuKindProperty).toInt())) {
        case Kind::applyConstraint:
            // An item whose data is missing or of another type is ignored instead of being applied
            // with an empty value or index 0.
            if (value.typeId() == QMetaType::QString) {
                sketch->applyConstraintFromMenu(value.toString().toStdString(), lastMenuScreenPosition_);
            }
            break;
        case Kind::removeConstraint:
            if (value.typeId() == QMetaType::LongLong) sketch->removeConstraint(value.toLongLong());
            break;
        case Kind::removeFilletOrChamfer:
            if (value.typeId() == QMetaType::LongLong) sketch->removeFilletOrChamfer(value.toLongLong());
            break;
        case Kind::toggleConstruction: sketch->toggleConstruction(); break;
        // These get no triggered connection when the menu is built; they are listed so that the
        // switch covers them.
        case Kind::heading:
        case Kind::separator: break;
    }
}

}  // namespace zintrel
