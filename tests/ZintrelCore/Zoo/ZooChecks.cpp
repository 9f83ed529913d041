#include "ZintrelCore/Zoo/ZooChecks.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <numbers>
#include <sstream>
#include <thread>

#include <time.h>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Files/FileExporter.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Language/Validation.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Tessellation/TessellationTestSupport.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZINTREL_ZOO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZINTREL_ZOO_SANITIZED)
#define ZINTREL_ZOO_SANITIZED 1
#endif

namespace zintrel::zootest {
namespace zoochecks {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The processor time (user and system, all threads) this process has used so far.
double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What a step costs. Budgets judge its processor time, not its wall time: on a shared two-core
// runner under a full test run a step's wall time stretches tenfold and more (an export that takes
// 0.7 s alone took 10 s there), while an explosion costs processor time wherever it runs.
struct StepTimer {
    Clock::time_point wallStart = Clock::now();
    double processorStart = processorSeconds();
    double wall() const { return secondsSince(wallStart); }
    double processor() const { return processorSeconds() - processorStart; }
};

std::string figure(double value) {
    std::ostringstream text;
    text.precision(12);
    text << value;
    return text.str();
}

// The qualities the application meshes a part at: the document view's three passes, and the export
// dialog's slider at its coarse end, its initial position and its fine end (0.1 × 0.01^(s / 100) at
// the dialog's depth and shortest edge).
struct Quality {
    const char* name;
    Triangulation::Options options;
    bool exported;
};

Triangulation::Options exportOptions(double sliderValue) {
    return Triangulation::Options(0.1 * std::pow(0.01, sliderValue / 100), 4, 1e-6, 0, false, 1.0, 4, 5);
}

const std::vector<Quality>& qualities() {
    static const std::vector<Quality> all{
        {"the view's preview pass", Triangulation::Options::preview(), false},
        {"the view's second pass", Triangulation::Options::semiPreview(), false},
        {"the view's standard pass", Triangulation::Options::defaultOptions(), false},
        {"the export at its coarsest", exportOptions(0), true},
        {"the export at its initial quality", exportOptions(50), true},
        {"the export at its finest", exportOptions(100), true},
    };
    return all;
}
constexpr std::size_t standardViewQuality = 2;
constexpr std::size_t initialExportQuality = 4;

// Runs work(token) and cancels the token once the process has spent more than `seconds` of
// processor time on it: a mesh that explodes costs the run its budget, not minutes. Work that
// waits without computing is cancelled after ten times that of wall time.
template <class Work>
auto withDeadline(double seconds, Work&& work) {
    const CancellationToken token;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        const StepTimer timer;
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
            if (timer.processor() > seconds || timer.wall() > 10 * seconds) {
                token.cancel();
                return;
            }
        }
    });
    const auto stop = [&] {
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
    };
    try {
        auto result = work(token);
        stop();
        return result;
    } catch (...) {
        stop();
        throw;
    }
}

// With ZINTREL_ZOO_TIMES set, every step's time on the standard output, to see what the zoo costs.
void noteTime(const ZooPart& part, const std::string& step, double seconds) {
    static const bool wanted = std::getenv("ZINTREL_ZOO_TIMES") != nullptr;
    if (wanted) std::cout << "[zoo time] " << part.name << " | " << step << " | " << seconds << std::endl;
}

std::string errorText(const std::exception& error) {
    const std::string text = error.what();
    return text.empty() ? std::string(typeid(error).name()) : text;
}

// The box of the shape's vertices.
AABB vertexBox(const BRepDocument& store) {
    std::vector<Vec3d> points;
    for (const auto& entry : store.allVertices()) points.push_back(entry.value.position);
    return AABB(points);
}

// The body alone in a store of its own.
std::unique_ptr<BRepDocument> bodyAlone(const DOdi::EvaluatedPart& evaluated, std::size_t k) {
    auto alone = std::make_unique<BRepDocument>(evaluated.store->snapshot(), evaluated.store->tolerance());
    for (std::size_t other = 0; other < evaluated.bodies.size(); ++other)
        if (other != k) alone->removeShape(evaluated.bodies[other]);
    return alone;
}

// How many triangles a mesh of the solid should need at a tolerance e, worked out from its geometry
// before meshing: a face's boundary takes the chords its edges need for half the tolerance (the
// count the chordal rule gives a curve of its length and largest bending), a plane region then
// about as many triangles as boundary points, and a curved face as many triangles as fit in its
// area, a triangle being at most 2.6 e / κ in area where it bends by κ (a chord of its circumcircle
// then strays e). The area and bending come from a grid over the box of the face's (u, v) curves,
// which holds the face. The geometry is read once per part, the count made for each tolerance.
class TriangleEstimate {
public:
    explicit TriangleEstimate(const BRepSnapshot& snapshot) {
        std::unordered_map<std::string, std::size_t> edgeIndex;
        for (const auto& entry : snapshot.edges()) {
            const NURBSCurve curve = snapshot.curveGeometry(entry.key());
            const ClosedRange range = curve.parameterRange();
            double bending = 0;
            for (int i = 0; i <= 64; ++i) {
                const std::vector<Vec3d> d = curve.derivatives(range.lower + (range.upper - range.lower) * i / 64, 2);
                const double speed = length(d[1]);
                if (speed > 1e-12) bending = std::max(bending, length(cross(d[1], d[2])) / (speed * speed * speed));
            }
            edgeIndex[entry.key().description()] = edges_.size();
            edges_.push_back({curve.estimateArcLength(std::nullopt, std::nullopt, 64), bending});
        }
        for (const auto& faceEntry : snapshot.faces()) {
            const Face& face = faceEntry.value;
            std::vector<LoopID> loops{face.outerLoop};
            loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
            loops_ += static_cast<double>(loops.size());
            Vec2d lo{1e300, 1e300}, hi{-1e300, -1e300};
            for (const LoopID& loopID : loops)
                for (const CoedgeID& coedgeID : snapshot.loop(loopID).coedges) {
                    const Coedge coedge = snapshot.coedge(coedgeID);
                    ++edges_[edgeIndex.at(coedge.edge.description())].uses;
                    for (const Vec2d p : snapshot.pcurve(coedge.pcurve).geometry.controlPoints()) {
                        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
                        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
                    }
                }
            const NURBSSurface surface = snapshot.surfaceGeometry(faceEntry.key());
            bentArea_ += tessellationtest::bentArea(surface, lo, hi);
        }
    }

    double triangles(double e) const {
        double count = 2 * loops_ + bentArea_ / (2.6 * e);  // a hole adds two triangles to a region's n − 2
        for (const Edge& edge : edges_) {
            const double chords = edge.bending > 1e-10 ? std::ceil(edge.length / std::sqrt(8 * (e / 2) / edge.bending)) : 1;
            count += edge.uses * std::clamp(chords, 2.0, 1024.0);
        }
        return count;
    }

private:
    struct Edge {
        double length;
        double bending;
        int uses = 0;
    };
    std::vector<Edge> edges_;
    double loops_ = 0;
    double bentArea_ = 0;  // ∬ κ dA over the faces' boxes
};

// The genus of a closed mesh, its corners welded by exact position: each connected piece of Euler
// characteristic χ has (2 − χ) / 2 handles. A second reading of the solid's through holes, beside
// the B-rep's own (a full turn's faces meet along circles their loops leave out, so the B-rep's
// count of vertices, edges and faces does not give its genus).
std::int64_t meshGenus(const Mesh& mesh) {
    const std::vector<std::int64_t> ids = meshcheck::weldedIds(mesh, 0);
    std::vector<std::int64_t> parent(ids.size());
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<std::int64_t>(i);
    const auto root = [&](std::int64_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<std::int64_t> vertices;
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
    std::int64_t faces = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::int64_t a = ids[mesh.indices[t]], b = ids[mesh.indices[t + 1]], c = ids[mesh.indices[t + 2]];
        if (a == b || b == c || c == a) continue;
        ++faces;
        for (const auto& [p, q] : {std::pair{a, b}, {b, c}, {c, a}}) {
            vertices.push_back(p);
            edges.emplace_back(std::min(p, q), std::max(p, q));
            parent[root(p)] = root(q);
        }
    }
    const auto distinct = [](auto& list) {
        std::sort(list.begin(), list.end());
        return static_cast<std::int64_t>(std::unique(list.begin(), list.end()) - list.begin());
    };
    std::vector<std::int64_t> pieces;
    for (const std::int64_t v : vertices) pieces.push_back(root(v));
    const std::int64_t euler = distinct(vertices) - distinct(edges) + faces;
    return (2 * distinct(pieces) - euler) / 2;
}

// What the part was made of, for its meshes and its placements.
struct MadePart {
    std::string tag;  // "" for the part as written, else its scale: in file names and noted times
    DOdi::EvaluatedPart evaluated;
    std::vector<std::int64_t> faceCounts;  // of each body alone
    double volume = 0;                     // of all bodies, by their formulas
    std::optional<BRepSnapshot> snapshot;
    std::vector<meshcheck::AnalyticSurface> surfaces;  // the exact surfaces of the faces that have one
    std::size_t pieces = 0;
    std::optional<TriangleEstimate> estimate;
    std::vector<std::pair<FaceID, tessellationtest::FaceNeed>> needs;  // each face's, for its own count
};

// The mesh at one quality: closed and consistently wound, no triangle collapsed or folded over,
// within the setting of the exact surfaces (or, where a face has no analytic form, as the
// tessellation measured it), within the triangle estimate, enclosing the solids' volume to within
// the chordal error over their area; exported, binary STL that admesh finds nothing to mend in.
// The export at the dialog's initial quality must keep within the budget; any mesh is cancelled at
// six times the budget (false: the finer qualities are then not tried).
bool checkMesh(const ZooPart& part, const MadePart& made, const Quality& quality, double budget,
               const tessellationtest::TempFolder& folder, std::size_t qualityIndex) {
    SCOPED_TRACE(std::string("mesh at ") + quality.name + " (max error " + figure(quality.options.maxError()) + ")");
    const BRepDocument& store = *made.evaluated.store;
    const double e = quality.options.maxError();
    const bool timed = qualityIndex == initialExportQuality;
    const double giveUp = 6 * budget;
    const StepTimer timer;
    Triangulation::TriangulationReport report;
    const auto path = folder / (part.name + made.tag + "-" + std::to_string(qualityIndex) + ".stl");
    try {
        report = withDeadline(giveUp, [&](const CancellationToken& token) {
            if (!quality.exported) return Triangulation::triangulateWithReport(store, quality.options, token);
            // As the export dialog does: a closed solid whose mesh is open is refused before writing.
            Triangulation::TriangulationReport exported;
            exported.mesh = Triangulation::triangulateForExport(store, quality.options, token);
            FileExporter::exportMesh(exported.mesh, path, ExportFormat::stl);
            return exported;
        });
    } catch (const CancellationError&) {
        ADD_FAILURE() << "gave up after " << figure(timer.processor()) << " s of processor time ("
                      << figure(timer.wall()) << " s of wall time; six times the budget of " << figure(budget)
                      << " s)";
        return false;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "failed: " << errorText(error);
        return true;
    }
    const double seconds = timer.processor();
    noteTime(part, quality.name + made.tag, seconds);
    if (timed) {
        EXPECT_LE(seconds, budget) << "export took " << figure(seconds) << " s of processor time ("
                                   << figure(timer.wall()) << " s of wall time), budget " << figure(budget)
                                   << " s";
    }
    const Mesh& mesh = report.mesh;
    if (!mesh.validate()) {
        ADD_FAILURE() << "the mesh's lists do not fit together";
        return true;
    }
    // Bodies of one part are not joined: each closed body uses an edge once each way, and bodies that
    // meet along an edge use it once each way apiece.
    const int uses = static_cast<int>(part.bodies.size()) * (part.touching ? 2 : 1);
    const std::vector<std::string> problems = tessellationtest::manifoldProblems(mesh, 0, uses);
    EXPECT_TRUE(problems.empty()) << "not closed and consistently wound: " << problems.size() << " edges, first "
                                  << problems.front();
    EXPECT_EQ(tessellationtest::collapsedTriangles(mesh), 0u) << "collapsed triangles";
    EXPECT_EQ(tessellationtest::foldedTriangles(mesh), 0u) << "folded triangles";

    const double slack = tessellationtest::singlePrecisionSlack(mesh);
    if (static_cast<std::int64_t>(made.surfaces.size()) == store.faceCount()) {
        const double deviation = tessellationtest::meshDeviation(mesh, made.surfaces);
        EXPECT_LE(deviation, e + slack) << "strays " << figure(deviation) << " from its surfaces";
    } else {
        // A face without an analytic form (a revolved hole's wall): the tessellation's own measure;
        // for an export, that of a second call with its report (the mesh is the same).
        const Triangulation::TriangulationReport measured =
            quality.exported ? Triangulation::triangulateWithReport(store, quality.options) : report;
        EXPECT_TRUE(measured.withinTolerance) << "the tessellation says it did not reach the setting";
        EXPECT_LE(measured.deviation, e) << "strays " << figure(measured.deviation)
                                         << " from its surfaces (as measured by the tessellation)";
    }
    const double triangles = static_cast<double>(mesh.indices.size() / 3);
    const double estimate = made.estimate->triangles(e);
    EXPECT_LE(triangles, 10 * estimate) << figure(triangles) << " triangles, " << figure(triangles / estimate)
                                        << " times the estimate " << figure(estimate);
    // No face explodes while the others keep the whole under its estimate: at the view's standard
    // pass each face, meshed alone as the tessellation meshes it, keeps within a small factor of
    // its own need.
    if (qualityIndex == standardViewQuality)
        tessellationtest::expectFacesWithinTheirNeed(*made.snapshot, made.needs, quality.options);
    const double enclosed = meshcheck::enclosedVolume(mesh);
    const double area = tessellationtest::meshArea(mesh);
    EXPECT_NEAR(enclosed, made.volume, area * e + made.volume * 1e-6) << "the mesh encloses " << figure(enclosed);

    if (!quality.exported) return true;
    const std::string report_ = tessellationtest::admeshReport(path);
    if (report_.find("Results produced by ADMesh") == std::string::npos) {
        ADD_FAILURE() << "admesh did not run (scripts/install-deps installs it):\n" << report_;
        return true;
    }
    for (const char* label : {"Total disconnected facets", "Degenerate facets", "Edges fixed", "Facets removed",
                              "Facets added", "Facets reversed", "Backwards edges"}) {
        if (part.touching && (std::string(label) == "Backwards edges" || std::string(label) == "Facets reversed"))
            continue;
        EXPECT_EQ(tessellationtest::admeshValue(report_, label), 0) << "admesh: " << label << "\n" << report_;
    }
    if (!part.touching) {
        EXPECT_EQ(tessellationtest::admeshValue(report_, "Number of parts"),
                  static_cast<double>(made.pieces))
            << "admesh: number of parts\n"
            << report_;
    }
    std::filesystem::remove(path);
    return true;
}

// The bodies the part makes: as many as designed, each a closed valid solid of its volume (within the
// share given) and genus. Returns each body's face count. The genus is read from a mesh at the
// view's preview settings; for a copy of the part made s times larger, at those settings times s
// (the same mesh, scaled: the application's own settings at that size are the mesh checks' work).
std::vector<std::int64_t> checkBodies(const std::vector<ZooBody>& designed,
                                      const DOdi::EvaluatedPart& evaluated, bool full, double s = 1,
                                      double volumeShare = 1e-9) {
    std::vector<std::int64_t> faceCounts;
    if (evaluated.bodies.size() != designed.size()) {
        ADD_FAILURE() << evaluated.bodies.size() << " bodies, designed " << designed.size();
        return faceCounts;
    }
    for (std::size_t k = 0; k < evaluated.bodies.size(); ++k) {
        SCOPED_TRACE("body " + std::to_string(k));
        const std::unique_ptr<BRepDocument> alone = bodyAlone(evaluated, k);
        faceCounts.push_back(alone->faceCount());
        const AABB box = vertexBox(*alone);
        if (full) {
            const double size = box.diagonalLength();
            solidtest::expectClosedValidSolid(*alone, {alone->faceCount(), alone->edgeCount(), alone->vertexCount()},
                                              std::max(1e-6, 1e-9 * size));
        } else {
            for (const BRepValidationError& finding : alone->validate()) ADD_FAILURE() << finding.description();
        }
        const double expected = designed[k].volume;
        const double volume = solidtest::signedVolume(*alone, evaluated.bodies[k], box.center());
        EXPECT_LE(std::abs(volume - expected), volumeShare * expected)
            << "volume " << figure(volume) << ", designed " << figure(expected) << " (relative error "
            << figure(std::abs(volume - expected) / expected) << ")";
        if (!full) continue;
        try {
            const Triangulation::Options& preview = Triangulation::Options::preview();
            const Mesh mesh = Triangulation::triangulate(
                *alone,
                Triangulation::Options(preview.maxError() * s, preview.maxDepth(),
                                       preview.minEdgeLength() * s, preview.maxAspectRatio(), false, 1.0,
                                       preview.debugUVFacesPerRow(), preview.targetDeviationTasks()));
            const std::int64_t genus = meshGenus(mesh);
            EXPECT_EQ(genus, designed[k].genus)
                << "genus " << genus << " (of its preview mesh), designed " << designed[k].genus;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "its preview mesh failed: " << errorText(error);
        }
    }
    return faceCounts;
}

// Evaluates the part as the application does, timed against the budget.
std::optional<DOdi::EvaluatedPart> evaluated(const ZooPart& part, const DOdi::PartV1_0& built, double budget,
                                             const std::string& step) {
    const StepTimer timer;
    try {
        DOdi::EvaluatedPart result = DOdi::evaluate(built);
        const double seconds = timer.processor();
        noteTime(part, step, seconds);
        EXPECT_LE(seconds, budget) << "evaluation took " << figure(seconds) << " s of processor time ("
                                   << figure(timer.wall()) << " s of wall time), budget " << figure(budget)
                                   << " s";
        return result;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "evaluation failed: " << errorText(error);
        return std::nullopt;
    }
}

}  // namespace zoochecks

using namespace zoochecks;

const std::vector<placementtest::Placement>& placements() {
    // Turned about slanted axes by 0.7° (a little off square), 37.5° and 161°, and moved away from
    // the origin by one to thirty metres; and turned by a hair where it stands (4.5e-5 rad), its
    // planes and axes just off square: far beyond the angle below which two directions are
    // parallel, yet close enough that a frame or a closed form kept for square ones lies r × 4.5e-5
    // off.
    static const std::vector<placementtest::Placement> all{
        {"turned 0.7 degrees and moved", {1, 2, 2}, 0.7 * std::numbers::pi / 180, {1000, -2000, 1500}},
        {"turned 37.5 degrees and moved", {-3, 1, 4}, 37.5 * std::numbers::pi / 180, {-4000, 2500, 3000}},
        {"turned 161 degrees and moved", {2, -5, 1}, 161 * std::numbers::pi / 180, {20000, 10000, -30000}},
        {"turned by a hair", {-3, 1, 4}, 4.5e-5, {0, 0, 0}},
    };
    return all;
}

double timeBudgetSeconds() {
#if defined(ZINTREL_ZOO_SANITIZED)
    double seconds = 8;
#elif !defined(__OPTIMIZE__)
    double seconds = 10;
#else
    double seconds = 1;
#endif
    if (const char* scale = std::getenv("ZINTREL_ZOO_TIME_SCALE")) {
        const double factor = std::strtod(scale, nullptr);
        if (factor > 0) seconds *= factor;
    }
    return seconds;
}

namespace zoochecks {

// Reads what the meshes are checked against from the made part's store.
void readGeometry(MadePart& made) {
    made.snapshot.emplace(made.evaluated.store->snapshot());
    made.surfaces = tessellationtest::exactSurfaces(*made.snapshot);
    made.pieces = tessellationtest::solidPieces(*made.snapshot);
    made.estimate.emplace(*made.snapshot);
    made.needs = tessellationtest::faceNeeds(*made.snapshot);
}

// The part meshed at every quality, coarse to fine; once a mesh gives up, the finer ones are not tried.
void checkMeshes(const ZooPart& part, const MadePart& made, double budget) {
    const tessellationtest::TempFolder folder;
    double gaveUpAt = 0;  // the largest setting at which meshing gave up
    for (std::size_t q = 0; q < qualities().size(); ++q) {
        const Quality& quality = qualities()[q];
        if (quality.options.maxError() <= gaveUpAt) continue;  // finer still: it would give up too
        if (!checkMesh(part, made, quality, budget, folder, q))
            gaveUpAt = std::max(gaveUpAt, quality.options.maxError());
    }
}

// A rewritten text of the part (placed or scaled) built and evaluated as the application does.
std::optional<DOdi::EvaluatedPart> evaluatedText(const ZooPart& part, const std::string& text, double budget,
                                                 const std::string& step) {
    std::optional<DOdi::PartV1_0> built;
    try {
        built = DSLPRepParser::parseDocument(text);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the rewritten text does not build: " << error.what() << "\n" << text;
        return std::nullopt;
    }
    return evaluated(part, *built, budget, step);
}

void expectFaceCounts(const std::vector<std::int64_t>& faceCounts,
                      const std::vector<std::int64_t>& asWritten) {
    if (faceCounts.size() != asWritten.size()) return;
    for (std::size_t k = 0; k < faceCounts.size(); ++k)
        EXPECT_EQ(faceCounts[k], asWritten[k])
            << "body " << k << " has " << faceCounts[k] << " faces, as written " << asWritten[k];
}

// How near a copy's volumes must come to s³ times the design's, as a share of them. The text
// holds ten decimals at most, so where the design gives a length to more places than the smaller
// copy can hold (0.1234567891 made 100 times smaller), that length moves by up to 5e-11 there, and
// the centre of a half circle through two such points by the square root of that (a slot's end
// 0.05 wide: 2e-6): about 3e-7 of a small slotted plate's volume. Such a copy is held to 1e-6, every
// other to 1e-9 as the part itself.
double scaledVolumeShare(const std::string& partText, const std::string& scaled, double s) {
    return placementtest::scaledText(scaled, 1 / s) == placementtest::scaledText(partText, 1) ? 1e-9 : 1e-6;
}

// The copy of the part made s times larger: its text written so, built and evaluated as the
// application does, the same bodies of s³ times the volumes, the same genus and face counts as the
// part as written, and (when asked) its meshes at every quality the application offers, whose
// settings are lengths of the document and stay as they are.
void checkScaledCopy(const ZooPart& part, const std::vector<std::int64_t>& asWritten, const Scale& scale,
                     double budget, bool meshed) {
    SCOPED_TRACE(std::string("scaled: ") + scale.name);
    std::string text;
    try {
        text = placementtest::scaledText(part.text, scale.factor);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "cannot scale the text: " << error.what();
        return;
    }
    std::vector<ZooBody> designed = part.bodies;
    for (ZooBody& body : designed) body.volume *= scale.factor * scale.factor * scale.factor;
    const std::optional<DOdi::EvaluatedPart> scaled =
        evaluatedText(part, text, budget, std::string("evaluation ") + scale.name);
    if (!scaled) return;
    MadePart copy;
    copy.tag = scale.tag;
    copy.evaluated = *scaled;
    copy.faceCounts =
        checkBodies(designed, *scaled, true, scale.factor, scaledVolumeShare(part.text, text, scale.factor));
    expectFaceCounts(copy.faceCounts, asWritten);
    if (!meshed || copy.faceCounts.size() != designed.size()) return;
    for (const ZooBody& body : designed) copy.volume += body.volume;
    readGeometry(copy);
    checkMeshes(part, copy, budget);
}

// Runs checks known to fail (a part, or a scaled copy of it, on the list of known failures) with
// their failures intercepted. Returns what the run says of them, or nothing when they pass: the run
// then prints the line scripts/test looks for, so that the entry can go.
std::optional<std::string> knownFailureRun(const std::string& what, const KnownFailure& known,
                                           const std::function<void()>& checks) {
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        checks();
    }
    std::string report;
    bool asRecorded = false;
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed()) continue;
        ++failures;
        const std::string message = result.message();
        if (message.find(known.error) != std::string::npos) asRecorded = true;
        if (failures <= 3) report += message.substr(0, 2000) + "\n";
    }
    if (failures == 0) {
        std::cout << "[zoo] " << what
                  << " is on the list of known failures but passes every check now: take it off the list "
                     "(tests/ZintrelCore/Zoo/KnownFailures.cpp)"
                  << std::endl;
        return std::nullopt;
    }
    return "[zoo] " + what + ": known failure, " +
           (asRecorded ? std::string("still failing as recorded")
                       : "failing otherwise than recorded (\"" + known.error + "\")") +
           " (" + std::to_string(failures) + " failed checks)\n" + known.note + "\n" + report;
}

}  // namespace zoochecks

const std::vector<Scale>& scales() {
    static const std::vector<Scale> all{{"made 100 times larger", "-x100", 100},
                                        {"made 100 times smaller", "-x0.01", 0.01}};
    return all;
}

std::vector<std::string> runChecks(const ZooPart& part, ScaledCopies scaledCopies) {
    SCOPED_TRACE("part " + part.name);
    const double budget = timeBudgetSeconds() * part.timeScale;
    // As the assistant's tools check a text: parse, build and evaluate.
    const StepTimer timer;
    const ValidationResult validation = validateDSL(part.text);
    noteTime(part, "validation", timer.processor());
    if (!validation.success || !validation.document) {
        ADD_FAILURE() << "does not validate:\n" << validation.formattedOutput << "\n" << part.text;
        return {};
    }
    const std::optional<DOdi::EvaluatedPart> made =
        evaluated(part, *validation.document, budget, "evaluation");
    if (!made) return {};
    MadePart part_;
    part_.evaluated = *made;
    part_.faceCounts = checkBodies(part.bodies, *made, true);
    if (::testing::Test::HasFatalFailure() || part_.faceCounts.size() != part.bodies.size()) return {};
    for (const ZooBody& body : part.bodies) part_.volume += body.volume;
    readGeometry(part_);
    checkMeshes(part, part_, budget);

    for (const placementtest::Placement& placement : placements()) {
        SCOPED_TRACE(std::string("placed: ") + placement.name);
        std::string text;
        try {
            text = placementtest::placedText(part.text, placement);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "cannot place the text: " << error.what();
            continue;
        }
        const std::optional<DOdi::EvaluatedPart> placed =
            evaluatedText(part, text, budget, std::string("evaluation ") + placement.name);
        if (!placed) continue;
        expectFaceCounts(checkBodies(part.bodies, *placed, false), part_.faceCounts);
    }

    std::vector<std::string> stillFailing;
    if (scaledCopies == ScaledCopies::none) return stillFailing;
    for (const Scale& scale : scales()) {
        const bool meshed = scaledCopies == ScaledCopies::meshed ||
                            (scaledCopies == ScaledCopies::smallerMeshed && scale.factor < 1);
        const auto copyChecks = [&] { checkScaledCopy(part, part_.faceCounts, scale, budget, meshed); };
        const auto known =
            std::find_if(part.knownScaledFailures.begin(), part.knownScaledFailures.end(),
                         [&](const KnownFailure& failure) { return failure.scale == scale.name; });
        if (known == part.knownScaledFailures.end()) {
            copyChecks();
        } else if (std::optional<std::string> said =
                       knownFailureRun(part.name + " " + scale.name, *known, copyChecks)) {
            stillFailing.push_back(*said);
        }
    }
    return stillFailing;
}

void checkZooPart(const ZooPart& part, ScaledCopies scaledCopies) {
    std::vector<std::string> stillFailing;
    if (!part.knownFailure) {
        stillFailing = runChecks(part, scaledCopies);
    } else if (std::optional<std::string> said =
                   knownFailureRun(part.name, *part.knownFailure, [&] { runChecks(part, scaledCopies); })) {
        stillFailing.push_back(*said);
    }
    if (stillFailing.empty()) return;
    std::string said;
    for (const std::string& one : stillFailing) said += one;
    GTEST_SKIP() << said;
}

}  // namespace zintrel::zootest
