// What the panels' tests share: a window's hub on a part document with "Sketch 1" on XY (a 40 × 20
// rectangle and a circle of radius 5, both centred at the origin) and the hub's recording scenes,
// the sketch's two regions as the sketch scene reports them, and the panel's flag.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "SharedUIModel/UIModel/FeatureWizardController.hpp"
#include "SharedUIModel/UIModel/WizardBinding.hpp"
#include "Support/HubTestSupport.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"
#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"

#include <sys/resource.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLocale>

namespace zintrel::wizardtest {

using namespace hubtest;

inline std::vector<DOdi::ProfileSegment> ringSegments() {
    using DOdi::ProfileSegment;
    return {ProfileSegment::line({-20, -10}, {20, -10}), ProfileSegment::line({20, -10}, {20, 10}),
            ProfileSegment::line({20, 10}, {-20, 10}), ProfileSegment::line({-20, 10}, {-20, -10}),
            ProfileSegment::circle({0, 0}, 5)};
}

inline DOdi::Sketch ringSketch(const std::string& name = "Sketch 1") {
    return DOdi::Sketch(UUID::random(), name, DOdi::SketchPlane::xy, ringSegments(), {}, {}, {});
}

// The rectangle's region and the circle's.
inline DOdi::Region rectangleRegion() { return DOdi::Region({0, 1, 2, 3}, {true, true, true, true}, ringSegments()); }
inline DOdi::Region circleRegion() { return DOdi::Region({4}, {true}, ringSegments()); }

// Lines of the console that begin with the text.
inline std::vector<std::string> linesStartingWith(const LogCapture& capture, const std::string& start) {
    std::vector<std::string> lines;
    for (const std::string& line : capture.consoleLines())
        if (line.starts_with(start)) lines.push_back(line);
    return lines;
}

// How far the plane of face `b` lies from that of face `a` along a's normal, both placed as the
// assembly stores its entries.
inline double planeGap(const DOdi::Assembly& assembly, const DOdi::GeometricReference& a, const DOdi::GeometricReference& b) {
    const auto placed = [&](const DOdi::GeometricReference& reference) {
        return AssemblyMateBridge::resolveGeometry(reference, assembly)->transformed(assembly.entry(reference.entryId)->transform);
    };
    const ResolvedGeometry first = placed(a);
    const ResolvedGeometry second = placed(b);
    const Vec3d d = second.point() - first.point();
    const Vec3d n = first.direction();
    return (d.x * n.x + d.y * n.y + d.z * n.z) / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

// The words a person sees on a panel: its labels, its buttons and switches, its pickers' choices.
inline QStringList shownTexts(QWidget& view) {
    QStringList texts;
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->isVisibleTo(&view) && !label->text().isEmpty()) texts << label->text();
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&view) && !button->text().isEmpty()) texts << button->text();
    for (QComboBox* box : view.findChildren<QComboBox*>())
        if (box->isVisibleTo(&view)) texts << box->currentText();
    return texts;
}

// What a panel shows, printed as a failed comparison of it shows it: "{field, field, ...}".
inline std::string describe(const QString& text) { return testing::PrintToString(text.toStdString()); }
template <class T>
std::string describe(const T& value) {
    return testing::PrintToString(value);
}
template <class... Fields>
void printFields(std::ostream* out, const Fields&... fields) {
    const char* separator = "";
    *out << "{";
    ((*out << separator << describe(fields), separator = ", "), ...);
    *out << "}";
}

// Counts the changes a view that reads `read` under tracking hears of, while the counter lives.
struct ChangeCounter : std::enable_shared_from_this<ChangeCounter> {
    std::function<void()> read;
    int changes = 0;

    static std::shared_ptr<ChangeCounter> following(std::function<void()> read) {
        auto counter = std::make_shared<ChangeCounter>();
        counter->read = std::move(read);
        counter->arm();
        return counter;
    }
    void arm() {
        withTracking(read, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                ++self->changes;
                self->arm();
            }
        });
    }
};

// Files may grow to `bytes` while it lives: a write beyond fails with EFBIG instead of ending the
// process with a signal. The limit is the whole process's, so it lives only around one write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

// Puts a locale in place for the life of the guard.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous_); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale previous_ = QLocale();
};

class WizardFixture : public HubFixture {
protected:
    void SetUp() override {
        sketch = ringSketch();
        original = DOdi::PartV1_0(UUID::random(), "Part 1", {sketch}, {}, DOdi::UnitSystem::mmgs, {});
        primary = partSession(original);
        hubRef = hub();
        hubRef->documentSessions().setPrimarySession(primary);
        hubRef->setupScenes();
        hubRef->documentSessions().setSelectedFeatureID(sketch.id());
        factory->log->take();
    }

    // The feature panel's arguments with the hub, its scenes and the fixture's flag.
    FeatureWizardArguments featureWizardArguments(FeatureWizardMode mode) const {
        FeatureWizardArguments arguments;
        arguments.hub = hubRef;
        arguments.mode = mode;
        arguments.isPresented = isPresented;
        arguments.sketchScene = hubRef->sceneSwitching().sketchScene();
        arguments.documentScene = hubRef->sceneSwitching().documentScene();
        return arguments;
    }
    // The ring picked as the boundary and the circle as a hole, as the scene reports them.
    void pickRing() const {
        sketchScene()->onRegionSelected(rectangleRegion(), false);
        sketchScene()->onRegionSelected(circleRegion(), true);
        sketchScene()->selectedProfiles = SketchSceneControl::SelectedProfiles{{rectangleRegion().profile()}, {circleRegion().profile()}};
    }

    std::shared_ptr<scenetest::RecordingSketchScene> sketchScene() const { return factory->sketchScene(); }
    std::shared_ptr<scenetest::RecordingDocumentScene> documentScene() const { return factory->documentScene(); }
    std::size_t undoSteps() const { return hubRef->undoCheckpoints().undoManager().undoStack().size(); }
    DOdi::PartV1_0 currentPart() const { return *hubRef->currentPart(); }

    DOdi::Sketch sketch = ringSketch();
    DOdi::PartV1_0 original{UUID::random(), "Part 1", {}, {}, DOdi::UnitSystem::mmgs, {}};
    std::shared_ptr<OpenFileSession> primary;
    std::shared_ptr<EditorHub> hubRef;
    WizardBinding<bool> isPresented = WizardBinding<bool>::holding(true);
};

}  // namespace zintrel::wizardtest
