// The document pipeline: face meshes merged in the order of their identifiers, a whole mesh or an
// error (missing records, a failing face, cancellation before or during the call), and settings out
// of range clamped rather than trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel::Triangulation {
namespace {

using namespace std::chrono_literals;

FaceID faceWithFirstByte(std::uint8_t first) {
    for (;;) {
        const FaceID id = FaceID::generate();
        if (id.uuid().bytes()[0] == first) return id;
    }
}

FaceTriangulationResult fan(const FaceID& id, std::size_t vertices, double x) {
    FaceTriangulationResult result{id, {}, {}, {}};
    for (std::size_t i = 0; i < vertices; ++i) {
        result.vertices.push_back({x, static_cast<double>(i), 0});
        result.normals.push_back({0, 0, 1});
    }
    for (std::size_t i = 1; i + 1 < vertices; ++i)
        result.indices.insert(result.indices.end(),
                              {0, static_cast<int64_t>(i + 1), static_cast<int64_t>(i)});
    return result;
}

// The face whose identifier's text starts "0F" comes before the one starting "A1", whichever
// finished first; the second face's indices move past the first face's vertices.
TEST(MergeTriangulationResults, OrdersFacesByIdentifierAndShiftsIndices) {
    const FaceTriangulationResult early = fan(faceWithFirstByte(0x0F), 4, 1);
    const FaceTriangulationResult late = fan(faceWithFirstByte(0xA1), 3, 2);
    for (const auto& results : {std::vector{early, late}, std::vector{late, early}}) {
        const Mesh mesh = mergeTriangulationResults(results);
        ASSERT_EQ(mesh.vertices.size(), 7u);
        EXPECT_EQ(mesh.vertices[0], (Vec3f{1, 0, 0}));
        EXPECT_EQ(mesh.vertices[4], (Vec3f{2, 0, 0}));
        EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 2, 1, 0, 3, 2, 4, 6, 5}));
    }
    EXPECT_EQ(mergeTriangulationResults({}), Mesh());
}

TEST(TriangulationContext, RoundsToSinglePrecisionAndChecksIndices) {
    TriangulationContext context;
    EXPECT_EQ(context.addVertex({0.1, 1e300, -2}, {0, 0, 1}), 0);
    EXPECT_EQ(context.addVertex({1, 2, 3}, {0, 1, 0}), 1);
    context.addTriangle(0, 1, 1);
    const Mesh mesh = context.toMesh();
    EXPECT_EQ(mesh.vertices[0], (Vec3f{0.1f, std::numeric_limits<float>::infinity(), -2}));
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 1}));
    context.addTriangle(0, 1, -1);
    EXPECT_THROW(context.toMesh(), MeshError);
}

TEST(Triangulation, DocumentWithoutFacesGivesAnEmptyMesh) {
    EXPECT_EQ(triangulate(BRepDocument(1e-9), Options::defaultOptions()), Mesh());
}

// Missing records end the call with the store's error and no mesh: a curve when the edges are
// sampled, a surface when the seams are, a pcurve in one face's task while the others succeed.
TEST(Triangulation, MissingRecordsFailTheWholeCall) {
    const BRepSnapshot box = DOdi::evaluate(DOdi::Primitives::box(10, 20, 30)).store->snapshot();
    const auto attempt = [](const BRepMaps& maps) {
        return errortest::thrownCase<DocumentError>(
            [&] { triangulate(BRepDocument(BRepSnapshot(maps), 1e-9), Options::preview()); });
    };
    BRepMaps maps = box.maps();
    const CurveID curve = maps.edges.begin()->value.curve;
    maps.curves.erase(curve);
    EXPECT_EQ(attempt(maps), DocumentError::Case(DocumentError::CurveNotFound{curve}));

    maps = box.maps();
    const SurfaceID surface = maps.faces.begin()->value.surface;
    maps.surfaces.erase(surface);
    EXPECT_EQ(attempt(maps), DocumentError::Case(DocumentError::SurfaceNotFound{surface}));

    maps = box.maps();
    const Pcurve2DID pcurve = maps.coedges.begin()->value.pcurve;
    maps.pcurves.erase(pcurve);
    EXPECT_EQ(attempt(maps), DocumentError::Case(DocumentError::PcurveNotFound{pcurve}));

    maps = box.maps();
    const LoopID loop = maps.faces.begin()->value.outerLoop;
    maps.loops.erase(loop);
    EXPECT_EQ(attempt(maps), DocumentError::Case(DocumentError::LoopNotFound{loop}));
}

TEST(Triangulation, CancelledBeforeTheCallTessellatesNothing) {
    const DOdi::EvaluatedPart box = DOdi::evaluate(DOdi::Primitives::box(10, 20, 30));
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(triangulate(*box.store, Options::defaultOptions(), cancelled), CancellationError);
}

// Cancelled while its faces are being refined: the call throws the cancellation error. Every task
// has finished by then: under the address sanitizer a task still reading the call's snapshot or
// discretization after it returned would be reported.
TEST(Triangulation, CancelledDuringTheCallThrowsAfterEveryTaskEnds) {
    const DOdi::EvaluatedPart torus = DOdi::evaluate(DOdi::Primitives::torus(10, 3));
    const Options slow(0.0005, 8, 1e-7, 0, false, 1, 4, 5);
    for (const auto delay : {5ms, 40ms}) {
        CancellationToken token;
        std::thread canceller([token, delay] {
            std::this_thread::sleep_for(delay);
            token.cancel();
        });
        EXPECT_THROW(triangulate(*torus.store, slow, token), CancellationError);
        canceller.join();
    }
}

// Cancelled late in a mesh of many faces: the call throws instead of finishing the mesh and handing
// it back (the face work and the merge look at the token inside their loops, and the call once
// more after everything but the mesh is freed). Where the call ends cannot be known beforehand on a
// loaded machine, so the moment of cancelling homes in on it: a call that threw was cancelled too
// early to tell, one that had returned before the token was cancelled too late, and the next
// moment lies between the latest of the first and the earliest of the second. The moments so
// gather at the end of the call, where a mesh handed back after the cancellation shows (without
// the looks in the merge and after it, in most of the 40 runs), however long each run takes; a
// call that had returned already is the only one that may bring a mesh. Returns the runs that
// brought a mesh although cancelled before they returned.
std::size_t meshesHandedBackAfterLateCancelling(const BRepDocument& store, const Options& options) {
    using Clock = std::chrono::steady_clock;
    const auto wholeCall = [&] {
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(triangulate(store, options).indices.empty());
        return Clock::now() - start;
    };
    (void)wholeCall();
    Clock::duration early{0}, late = 2 * wholeCall();
    std::size_t meshesAfterCancelling = 0;
    for (int run = 0; run < 40; ++run) {
        const Clock::duration delay = early + (late - early) / 2;
        CancellationToken token;
        std::atomic<bool> threw{false};
        Clock::time_point returned;
        std::thread worker([&] {
            try {
                // The moment it returned, before its mesh is freed.
                const Mesh mesh = triangulate(store, options, token);
                returned = Clock::now();
            } catch (const CancellationError&) {
                threw = true;
            }
        });
        std::this_thread::sleep_for(delay);
        const Clock::time_point cancelled = Clock::now();
        token.cancel();
        worker.join();
        if (threw) {
            early = delay;
        } else {
            if (!(returned < cancelled)) ++meshesAfterCancelling;
            late = delay;
        }
        // Runs differ in length: once the bracket is narrower than that, it opens again.
        if (late - early < (late + early) / 200) {
            early = early * 97 / 100;
            late = late * 103 / 100;
        }
    }
    return meshesAfterCancelling;
}

// On a loaded machine the worker can be put aside between the call's last look at the token and
// the moment it notes its return, and a cancellation landing there reads as a mesh handed back
// late although the call could not have seen it. A call that truly hands meshes back late does so
// in most runs of every try, so a try that catches one is made once more, and only a second catch
// fails.
TEST(Triangulation, CancelledLateStillThrows) {
    const DOdi::EvaluatedPart plate = DOdi::evaluate(tessellationtest::platePart());
    const Options fine(0.001, 8, 1e-7, 0, false, 1, 4, 5);
    const std::size_t firstTry = meshesHandedBackAfterLateCancelling(*plate.store, fine);
    if (firstTry == 0) return;
    EXPECT_EQ(meshesHandedBackAfterLateCancelling(*plate.store, fine), 0u)
        << "a mesh came back after the call was cancelled (" << firstTry << " of 40 runs in the first try too)";
}

// Settings that are not numbers or out of range are clamped, never passed on: the box still comes
// out whole.
TEST(Triangulation, SettingsOutOfRangeStillGiveAWholeMesh) {
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    const DOdi::EvaluatedPart box = DOdi::evaluate(DOdi::Primitives::box(10, 20, 30));
    const Mesh mesh = triangulate(*box.store, Options(notANumber, -4, notANumber, -1, false, notANumber, -1, 0));
    EXPECT_TRUE(mesh.validate());
    EXPECT_TRUE(tessellationtest::manifoldProblems(mesh, 0).empty());
    EXPECT_NEAR(tessellationtest::enclosedVolume(mesh), 6000, 1e-9);
}

// A revolve through the axis laid out flat: the end caps' straight edges give many triangles of points
// in line, some with a neighbour in line as well, which once sent their repair round in a circle.
TEST(Triangulation, UVLayoutOfCapsWithPointsInLineFinishes) {
    DOdi::Profile profile{{}, std::nullopt};
    const std::vector<Vec2d> corners{{0, -8}, {4.75, 1.5}, {9.5, 0}, {4.75, -4}};
    for (std::size_t i = 0; i < corners.size(); ++i)
        profile.segments.push_back(DOdi::ProfileSegment::line(corners[i], corners[(i + 1) % corners.size()]));
    const DOdi::EvaluatedPart part = DOdi::evaluate(tessellationtest::revolvedPart(
        DOdi::SketchPlane::xz, profile, Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(15)));
    const Mesh mesh = triangulate(*part.store, Options(0.1, 0, 1e-6, 0, true, 1, 4, 1));
    EXPECT_TRUE(mesh.validate());
    for (const Vec3f& v : mesh.vertices) EXPECT_EQ(v.z, 0);
}

// Faces are meshed in batches (on the calling thread when there is one): each comes back in the
// order asked for, as it is meshed alone. A box's six faces make one batch; a plate with four holes
// at a fine setting, its faces asked for last first, several (its flat sides hold over 600 loop
// points each). A missing record in one of the plate's faces still ends the whole call.
TEST(Triangulation, FacesInBatchesComeBackInOrderAsMeshedAlone) {
    const Options fine(0.001, 8, 1e-7, 0, false, 1, 4, 5);
    const DOdi::EvaluatedPart box = DOdi::evaluate(DOdi::Primitives::box(10, 20, 30));
    const DOdi::EvaluatedPart plate = DOdi::evaluate(tessellationtest::platePart());
    for (const BRepSnapshot& snapshot : {box.store->snapshot(), plate.store->snapshot()}) {
        const EdgeDiscretization edges = discretizeEdges(snapshot, fine);
        const SeamDiscretization seams = discretizeSeams(snapshot, fine);
        std::vector<std::pair<FaceID, int64_t>> faces;
        for (const auto& entry : snapshot.faces())
            faces.emplace_back(entry.key(), static_cast<int64_t>(faces.size()));
        std::reverse(faces.begin(), faces.end());
        const std::vector<FaceTriangulationResult> results =
            triangulateFaces(faces, snapshot, fine, edges, seams);
        ASSERT_EQ(results.size(), faces.size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const FaceTriangulationResult alone = triangulateFaceToResult(
                faces[i].first, faces[i].second, snapshot, fine, edges, seams, CancellationToken());
            EXPECT_EQ(results[i].faceID, faces[i].first);
            EXPECT_EQ(results[i].vertices, alone.vertices);
            EXPECT_EQ(results[i].normals, alone.normals);
            EXPECT_EQ(results[i].indices, alone.indices);
            EXPECT_EQ(results[i].deviation, alone.deviation);
            EXPECT_EQ(results[i].withinTolerance, alone.withinTolerance);
        }
    }
    BRepMaps maps = plate.store->snapshot().maps();
    std::optional<Pcurve2DID> last;
    for (const auto& entry : maps.coedges) last = entry.value.pcurve;
    const Pcurve2DID pcurve = *last;
    maps.pcurves.erase(pcurve);
    EXPECT_EQ(errortest::thrownCase<DocumentError>(
                  [&] { triangulate(BRepDocument(BRepSnapshot(maps), 1e-9), fine); }),
              DocumentError::Case(DocumentError::PcurveNotFound{pcurve}));
}

// However the faces' tasks and batches were scheduled, the same document gives the same mesh.
TEST(Triangulation, SameDocumentSameMesh) {
    const DOdi::EvaluatedPart cone = DOdi::evaluate(DOdi::Primitives::cone(5, 8));
    const Mesh first = triangulate(*cone.store, Options::defaultOptions());
    const Mesh second = triangulate(*cone.store, Options::defaultOptions());
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace zintrel::Triangulation
