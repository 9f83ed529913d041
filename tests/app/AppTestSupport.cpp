/*
 * Drives a viewer widget from the test's own thread and checks what widgets and fonts show.
 * Waiting rests on pumpUntil(), which runs Qt's events between looks at a condition; the two frame
 * waits add ticks of a manual clock to it, comparing the serial last painted with the one
 * recorded. StartedViewer puts widget and clock together for them, and runFrames() goes through
 * the same wait. The other helpers inspect label layout, pixels and fixed-pitch fonts, or follow
 * the process's threads through /proc, which ties those to Linux.
 */
#include "AppTestSupport.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocument>
#include <QPointingDevice>

#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel::test {

// The condition is looked at before the clock, so a condition that already holds succeeds even
// with a timeout of 0.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The 5 ms bound stops a steady stream of events from holding up the next look at the
        // condition, and the short sleep keeps an idle wait from taking a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void sendMouse(QWidget& receiver, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, at, receiver.mapToGlobal(at), button, buttons, modifiers,
                      QPointingDevice::primaryPointingDevice());
    // sendEvent delivers at once, so the event may live on the stack and the receiver has handled
    // it when this returns.
    QCoreApplication::sendEvent(&receiver, &event);
}

StartedViewer::StartedViewer(QSize size, CADViewerHost callbacks) : host(std::move(callbacks)) {
    widget.reset(host.makeWidget(coordinator));
    auto manual = std::make_unique<ManualFrameClock>();
    // The widget takes ownership of the clock two lines below; this plain pointer only borrows it
    // and is valid as long as the widget keeps that clock.
    clock = manual.get();
    widget->setFrameClock(std::move(manual));
    widget->resize(size);
    widget->show();
}

// Takes the widget down while the host and the coordinator it was made with are still alive.
StartedViewer::~StartedViewer() { widget.reset(); }

int64_t nextFrameSerial(const CADViewerWidget& viewer) {
    // With no scene yet the current frame counts as 0, which gives 1.
    return (viewer.scene() ? viewer.scene()->currentFrame() : 0) + 1;
}

bool paintedFrameFrom(CADViewerWidget& viewer, ManualFrameClock& clock, int64_t serial,
                      std::chrono::milliseconds timeout) {
    return pumpUntil(
        [&] {
            // A tick records nothing while the previous frame waits or no slot is free: tick again
            // until the frame is recorded, then let the render thread and the paint catch up.
            if (!viewer.scene() || viewer.scene()->currentFrame() < serial) clock.tick();
            // At least, not equal: with serial 5, a viewer that went from painting 4 to painting 6
            // has still satisfied the wait.
            return viewer.lastPaintedSerial() >= serial;
        },
        timeout);
}

bool paintedFrameAfterNow(CADViewerWidget& viewer, ManualFrameClock& clock, std::chrono::milliseconds timeout) {
    // A scene takes in its own changes (a rebuild, a mesh that arrived) at a tick.
    clock.tick();
    return pumpUntil(
        [&] {
            const std::shared_ptr<VulkanScene>& scene = viewer.scene();
            if (!scene) return false;
            // A size change reaches the scene at the next tick; a change waits for a free slot.
            if (scene->hasChangesToDraw() || viewer.hasPendingResize()) {
                clock.tick();
                return false;
            }
            // Reached only with no change left to draw, so the scene's current frame is the one
            // that holds them all.
            return viewer.lastPaintedSerial() >= scene->currentFrame();
        },
        timeout);
}

bool StartedViewer::runFrames(int ticks) {
    for (int i = 0; i < ticks; ++i) clock->tick();
    // False also when everything was painted but at another size than the widget's, not only after
    // a timeout.
    return paintedFrameAfterNow(*widget, *clock) && widget->renderSize() == widget->size();
}

std::vector<std::string> labelsNotShownWhole(const QWidget& root) {
    std::vector<std::string> cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        const QString text = label->text();
        // With AutoText, QLabel decides by the text itself whether it is rich, so the same test is
        // repeated here. Rich labels are left out, as plain font metrics do not describe their
        // layout.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        // Visibility is asked relative to root, so the check also works on a root that is not on
        // screen itself.
        if (!label->isVisibleTo(&root) || text.isEmpty() || rich) continue;
        const std::string name = (label->objectName().isEmpty() ? text : label->objectName()).toStdString();
        // What the label itself lays its text out in: the height it needs at its width when it
        // wraps (its longest word at the least), else one line's width and height.
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        if (label->wordWrap()) {
            // A label 30 px high whose text needs 45 px at its width is reported as "45 px of
            // wrapped text in 30".
            const int height = label->heightForWidth(label->width());
            if (height > label->height())
                cut.push_back(name + ": " + std::to_string(height) + " px of wrapped text in " +
                              std::to_string(label->height()));
            int widestWord = 0;
            // Height alone would miss this case: lines break between words, so a single word wider
            // than the room is cut however high the label is.
            for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
            if (widestWord > room.width())
                cut.push_back(name + ": a word " + std::to_string(widestWord) + " px wide in " +
                              std::to_string(room.width()));
        } else {
            const QSize needed = label->minimumSizeHint();
            if (needed.width() > label->width())
                cut.push_back(name + ": " + std::to_string(needed.width()) + " px of text in " +
                              std::to_string(label->width()));
            if (needed.height() > label->height())
                cut.push_back(name + ": a line of " + std::to_string(needed.height()) + " px in " +
                              std::to_string(label->height()));
        }
        // Inside every widget around it, as each of them clips what it holds.
        for (const QWidget* inner = label; inner != &root && inner->parentWidget() != nullptr;
             inner = inner->parentWidget()) {
            // The label's own rectangle is carried up one parent at a time. The first widget that
            // cuts it ends the walk, so a label gets at most one such entry.
            const QRect shown(label->mapTo(inner->parentWidget(), QPoint(0, 0)), label->size());
            if (!inner->parentWidget()->rect().contains(shown)) {
                cut.push_back(name + ": cut by " + inner->parentWidget()->objectName().toStdString());
                break;
            }
        }
    }
    return cut;
}

double brightShare(const QImage& image, QRect area, int floor) {
    int64_t bright = 0, total = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <= in both loops.
    // An empty area runs neither and gives 0.0.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++total;
            if (c.red() >= floor && c.green() >= floor && c.blue() >= floor) ++bright;
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(bright) / static_cast<double>(total);
}

bool fixedPitchFaceInstalled() {
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        // QFontInfo describes the face actually matched, which may differ from the family asked
        // for.
        if (QFontInfo(QFont(family)).fixedPitch()) return true;
    }
    return false;
}

::testing::AssertionResult drawsFixedPitch(const QFont& font) {
    const QFontInfo face(font);
    if (!face.fixedPitch()) return ::testing::AssertionFailure() << face.family().toStdString() << " is proportional";
    const QFontMetricsF metrics(font);
    // The narrow 'i' sets the measure and the others must match it exactly; a face that only
    // claims to be fixed-pitch fails at the first letter that differs.
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('i'));
    for (const QChar letter : QStringLiteral("Wm0.{\"")) {
        if (metrics.horizontalAdvance(letter) != advance)
            return ::testing::AssertionFailure() << face.family().toStdString() << ": '" << QString(letter).toStdString()
                                                 << "' advances " << metrics.horizontalAdvance(letter) << ", 'i' "
                                                 << advance;
    }
    return ::testing::AssertionSuccess() << face.family().toStdString();
}

std::vector<int> threadsNamed(std::string_view name) {
    std::vector<int> ids;
    std::error_code failure;
    // With the error code, a folder that cannot be opened gives an empty result instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", failure)) {
        std::string taskName;
        // A thread that left while the folder was read has no name to read: it is not counted.
        if (!std::getline(std::ifstream(task.path() / "comm"), taskName) || taskName != name) continue;
        ids.push_back(std::stoi(task.path().filename().string()));
    }
    return ids;
}

// Watches ids rather than a name, so threads started later under the same name do not prolong the
// wait. An empty list returns true at once.
bool waitUntilThreadsLeft(const std::vector<int>& ids, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto present = [](int id) {
        return std::filesystem::exists(std::filesystem::path("/proc/self/task") / std::to_string(id));
    };
    while (std::any_of(ids.begin(), ids.end(), present)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zintrel::test
