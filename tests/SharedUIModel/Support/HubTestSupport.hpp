// Helpers of the editor hub tests: small parts with named features, sessions of parts never saved
// (nothing reaches the disk: the manual executor's clock never moves, so no auto-save runs), and
// the synthetic assembly every hub test walks:
//
//   root: [0] P inline part
//         [1] S inline sub-assembly: [0] Q inline part, [1] I instance of the shared part X
//         [2] E linked part (session loaded)
//         [3] L linked assembly (session loaded): [0] R inline part
//         [4] M linked part (no session)
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "Support/RecordingScenes.hpp"
#include "Support/SessionTestSupport.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel {

// The hub's private state and walks, for the tests.
struct EditorHubTestAccess {
    static bool needsRefreshOnSceneReady(const EditorHub& hub) {
        return hub.sceneSwitching_.needsRefreshOnSceneReady_.untracked();
    }
    static bool suppressDidSetRefresh(const EditorHub& hub) { return hub.sceneSwitching_.suppressDidSetRefresh_.untracked(); }
    static void setSuppressDidSetRefresh(EditorHub& hub, bool value) { hub.sceneSwitching_.suppressDidSetRefresh_.set(value); }
    // The version counters as the hub itself moves them, observers included.
    static void setAssemblyContentVersion(EditorHub& hub, std::int64_t value) {
        hub.sceneSwitching_.setAssemblyContentVersion(value);
    }
    static void setDocumentVersion(EditorHub& hub, std::int64_t value) { hub.sceneSwitching_.setDocumentVersion(value); }
    static void setMateVersion(EditorHub& hub, std::int64_t value) { hub.sceneSwitching_.setMateVersion(value); }
    static void setSelectionVersion(EditorHub& hub, std::uint64_t value) { hub.sceneSwitching_.setSelectionVersion(value); }
    static const std::optional<DOdi::CameraState>& pendingCameraState(const EditorHub& hub) {
        return hub.sceneSwitching_.pendingCameraState_.untracked();
    }
    static void setPendingCameraState(EditorHub& hub, std::optional<DOdi::CameraState> camera) {
        hub.sceneSwitching_.setPendingCameraState(camera);
    }
    static const std::optional<UUID>& loadedSketchID(const EditorHub& hub) {
        return hub.sceneSwitching_.loadedSketchID_.untracked();
    }
    static std::optional<UUID> editingLinkedPartId(const EditorHub& hub) { return hub.documentSessions_.editingLinkedPartId(); }
    static UUID unnamespaceFeatureID(const UUID& id, const PartPath& path, const DOdi::Assembly& assembly,
                                     const LinkedSessions& sessions) {
        return DocumentSessions::unnamespaceFeatureID(id, path, assembly, sessions);
    }
    static std::optional<PartPath> findPartPathIfPresent(const DOdi::Assembly& assembly, const UUID& target,
                                                         const LinkedSessions& sessions) {
        return DocumentSessions::findPartPathIfPresent(assembly, target, sessions);
    }
    static std::optional<DOdi::PartV1_0> resolvePartRecursive(const EditorHub& hub, const DOdi::Assembly& assembly,
                                                              const PartPath& path) {
        return hub.documentSessions_.resolvePartRecursive(assembly, path);
    }
    static bool updatePartAtPath(EditorHub& hub, const PartPath& path, DOdi::Assembly& assembly,
                                 const DOdi::PartV1_0& part) {
        return hub.documentSessions_.updatePartAtPath(path, assembly, part);
    }
    static std::vector<EditorHub::CollectedPart> collectPartsWithIds(const EditorHub& hub,
                                                                        const DOdi::Assembly& assembly,
                                                                        const DOdi::EntryTransform& parent,
                                                                        const std::vector<UUID>& ancestors) {
        return hub.collectPartsWithIds(assembly, parent, ancestors);
    }
};

}  // namespace zintrel

namespace zintrel::hubtest {

using Access = EditorHubTestAccess;

// Counts the notifications of whatever `read` reads, tracking again after each one, for as long as
// the counter lives.
class NotificationCounter {
public:
    explicit NotificationCounter(std::function<void()> read)
        : state_(std::make_shared<State>(State{std::move(read), 0})) {
        track(state_);
    }
    int count() const { return state_->count; }

private:
    struct State {
        std::function<void()> read;
        int count;
    };
    static void track(const std::shared_ptr<State>& state) {
        withTracking(state->read, [weak = std::weak_ptr<State>(state)] {
            if (const auto alive = weak.lock()) {
                ++alive->count;
                track(alive);
            }
        });
    }
    std::shared_ptr<State> state_;
};

using namespace sessiontest;

// The assembly a document or a session's document holds.
inline const DOdi::Assembly& assemblyOf(const DOdi::DocumentV1_0& document) {
    return std::get<DOdi::Assembly>(document.content);
}
inline const DOdi::Assembly& assemblyOf(const OpenFileSession& session) {
    return std::get<DOdi::Assembly>(session.document()->content);
}

// How many times `call` was recorded in `calls`.
inline int count(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// A sketch of one closed square named `name` with its own id.
inline DOdi::Sketch square(const std::string& name, UUID id = UUID::random(), double size = 10) {
    using DOdi::ProfileSegment;
    return DOdi::Sketch(id, name, DOdi::SketchPlane::xy,
                        {ProfileSegment::line({0, 0}, {size, 0}), ProfileSegment::line({size, 0}, {size, size}),
                         ProfileSegment::line({size, size}, {0, size}), ProfileSegment::line({0, size}, {0, 0})},
                        {}, {}, {});
}

inline DOdi::Extrude extrusion(const std::string& name, const UUID& sketchId, double height = 5) {
    return DOdi::Extrude(UUID::random(), name, sketchId, height, Angle::zero(), DOdi::BooleanOperation::none);
}

// A part named `name` holding a sketch and an extrude of it.
inline DOdi::PartV1_0 part(const std::string& name) {
    const DOdi::Sketch sketch = square(name + " Sketch");
    return DOdi::PartV1_0(UUID::random(), name, {sketch, extrusion(name + " Extrude", sketch.id())}, {},
                          DOdi::UnitSystem::mmgs, {});
}

inline const UUID& firstFeature(const DOdi::PartV1_0& part) { return part.features.front().id(); }

inline DOdi::AssemblyEntry placed(DOdi::AssemblyEntry entry, Vec3d position) {
    entry.transform.position = position;
    return entry;
}

// The synthetic assembly with everything the tests look up in it.
struct SyntheticAssembly {
    DOdi::PartV1_0 p = part("P");
    DOdi::PartV1_0 q = part("Q");
    DOdi::PartV1_0 x = part("X");
    DOdi::PartV1_0 e = part("E");
    DOdi::PartV1_0 r = part("R");
    DOdi::PartV1_0 m = part("M");
    UUID linkedAssemblyKey = UUID::random();  // the partId L's link stores

    DOdi::AssemblyEntry entryP = placed(DOdi::AssemblyEntry::inlinePart(p), {1, 0, 0});
    DOdi::AssemblyEntry entryQ = placed(DOdi::AssemblyEntry::inlinePart(q), {0, 5, 0});
    DOdi::AssemblyEntry entryI = placed(DOdi::AssemblyEntry::partInstance(x.id()), {0, 0, 7});
    DOdi::Assembly s{"S", {entryQ, entryI}, {{x.id(), x}}, {}};
    DOdi::AssemblyEntry entryS = placed(DOdi::AssemblyEntry::inlineAssembly(s), {10, 0, 0});
    DOdi::AssemblyEntry entryE = placed(DOdi::AssemblyEntry::externalPart({"parts/e.zpart", e.id(), std::nullopt}), {0, 20, 0});
    DOdi::AssemblyEntry entryR = placed(DOdi::AssemblyEntry::inlinePart(r), {0, 0, 3});
    DOdi::Assembly l{"L", {entryR}, {}, {}};
    DOdi::AssemblyEntry entryL =
        placed(DOdi::AssemblyEntry::externalAssembly({"l.zassembly", linkedAssemblyKey, std::nullopt}), {30, 0, 0});
    DOdi::AssemblyEntry entryM = DOdi::AssemblyEntry::externalPart({"m.zpart", m.id(), std::string("M")});
    DOdi::Assembly root{"Root", {entryP, entryS, entryE, entryL, entryM}, {}, {}};
};

class HubFixture : public ::testing::Test {
protected:
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    filestest::TempFolder folder;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (folder.path() / "data").string()};
    std::shared_ptr<scenetest::RecordingSceneFactory> factory = std::make_shared<scenetest::RecordingSceneFactory>();
    // What the test's windows share, as an application's windows do, its file registry on the
    // test's executor.
    std::shared_ptr<EditorProcess> process =
        std::make_shared<EditorProcess>(FileRegistry::Configuration{main});

    ~HubFixture() override {
        stopSessions();
        if (process) process->fileRegistry().removeAll();
        main->runReady();
    }

    // Stops the sessions the test made and lets them go.
    void stopSessions() {
        for (const auto& session : sessions_) session->stopAll();
        sessions_.clear();
    }

    std::shared_ptr<EditorHub> hub() { return EditorHub::create(process, factory); }

    // A session of `part` (at `path`, or never saved); its document, when given, replaces the
    // session's.
    std::shared_ptr<OpenFileSession> session(DOdi::PartV1_0 part, std::optional<DOdi::DocumentV1_0> document = std::nullopt,
                                             std::optional<fs::path> path = std::nullopt) {
        SessionServices services;
        services.main = main;
        services.sessionId = "HUB-TEST";
        services.processId = 4242;
        auto made = OpenFileSession::create(std::move(part), std::move(path), std::move(services));
        if (document) made->setDocument(std::move(document));
        sessions_.push_back(made);
        return made;
    }
    std::shared_ptr<OpenFileSession> partSession(const DOdi::PartV1_0& part) {
        return session(part, DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part.name), part});
    }
    std::shared_ptr<OpenFileSession> assemblySession(const DOdi::Assembly& assembly) {
        return session(part("Placeholder"), DOdi::DocumentV1_0{DOdi::newDocumentMetadata(assembly.name), assembly});
    }

    // A hub showing the synthetic assembly, with the sessions of E and L.
    struct AssemblyWindow {
        SyntheticAssembly tree;
        std::shared_ptr<EditorHub> hub;
        std::shared_ptr<OpenFileSession> primary;
        std::shared_ptr<OpenFileSession> sessionE;
        std::shared_ptr<OpenFileSession> sessionL;
    };
    AssemblyWindow assemblyWindow(bool withScenes = false) {
        AssemblyWindow window;
        window.hub = hub();
        window.primary = assemblySession(window.tree.root);
        window.sessionE = partSession(window.tree.e);
        window.sessionL = assemblySession(window.tree.l);
        window.hub->documentSessions().setLinkedSessions(
            {{window.tree.e.id(), window.sessionE}, {window.tree.linkedAssemblyKey, window.sessionL}});
        window.hub->documentSessions().setPrimarySession(window.primary);
        if (withScenes) window.hub->setupScenes();
        return window;
    }

    // The assembly in a session's document.
    static const DOdi::Assembly& assemblyIn(const OpenFileSession& session) {
        return std::get<DOdi::Assembly>(session.document()->content);
    }

private:
    std::vector<std::shared_ptr<OpenFileSession>> sessions_;
};

}  // namespace zintrel::hubtest
