// Speed of the boolean's stages below its driver on a box of 10 with a cylinder of radius 2 through
// it (the subtraction the driver should finish in about 1.4 ms): trimming every intersecting face
// pair's curves to both faces, splitting every face along its curves, and classifying every
// sub-face against the other solid. The intersections are computed once, outside the timings.
#include <benchmark/benchmark.h>

#include <memory>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Boolean/FaceReadouts.hpp"
#include "ZintrelCore/Boolean/FaceSplitting.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Boolean/SubFaceClassification.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"

namespace {

using namespace zintrel;
constexpr double tolerance = 1e-9;
constexpr double pi = std::numbers::pi;

// A solid in a document of its own. The store is held by shared pointer, so copying an operand
// copies the face list but shares the document. A face's position in `faces` is the index by which
// the loops, pairs and curve tables below refer to it.
struct Operand {
    std::shared_ptr<BRepDocument> store;
    std::vector<FaceID> faces;
};

// Extrudes the closed profile from z0 up to z1 in a fresh store, then gathers the faces of every
// shell into one flat list. The curves must already lie at height z0, since the plane passed to
// the extrusion is built from z0 alone.
Operand extruded(std::vector<NURBSCurve> curves, std::vector<CurveElementType> hints, double z0, double z1) {
    Operand operand{std::make_shared<BRepDocument>(tolerance), {}};
    const ShapeID shape =
        extrude(*operand.store, curves, {}, Plane{{0, 0, 1}, {0, 0, z0}}, z1 - z0, Angle::zero(), hints);
    for (const ShellID& shell : operand.store->shape(shape).shells) {
        for (const FaceID& face : operand.store->shell(shell).faces) operand.faces.push_back(face);
    }
    return operand;
}

Operand box() {
    const std::vector<Vec3d> c{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    std::vector<NURBSCurve> curves;
    std::vector<CurveElementType> hints;
    for (size_t i = 0; i < 4; ++i) {
        // The modulo closes the square: at i = 3 the line runs from c[3] back to c[0]. The hint
        // repeats the same two ends, so curve and hint stay paired by index.
        curves.push_back(NURBSCurve::line(c[i], c[(i + 1) % 4], tolerance));
        hints.push_back(CurveElementType::Line{c[i], c[(i + 1) % 4]});
    }
    return extruded(curves, hints, 0, 10);
}

// Runs from z = -1 to 11, one unit past the box at each end, so its flat ends never coincide with
// the box's bottom and top at 0 and 10. With radius 2 about (5, 5) it spans 3 to 7 in x and y,
// clear of the box's sides.
Operand cylinder() {
    const Plane plane{{0, 0, 1}, {5, 5, -1}};
    return extruded({NURBSCurve::arc({5, 5, -1}, 2, Angle::zero(), Angle::rad(2 * pi), plane, tolerance)},
                    {CurveElementType::Arc{{5, 5, -1}, 2, Angle::zero(), Angle::fullRotation(), plane,
                                           ArcDirection::counterclockwise}},
                    -1, 11);
}

// `a` and `b` are positions in the two operands' face lists, not face identities.
struct Pair {
    size_t a;
    size_t b;
    SSIResult result;
};

// Both operands and what each stage needs from the one before: trim loops per face, untrimmed
// intersections per face pair, and the trimmed curves per face. The constructor fills them in that
// order, as trimming reads both the loops and the pairs.
struct Scene {
    Operand a = box();
    Operand b = cylinder();
    std::vector<Pair> pairs;
    std::vector<TrimLoops> loopsA;
    std::vector<TrimLoops> loopsB;
    SSITable curvesA;
    SSITable curvesB;

    Scene() {
        // Pushed in face order, so loopsA[i] belongs to a.faces[i]; trim() relies on this.
        for (const FaceID& f : a.faces) loopsA.push_back(extractUVLoops(f, *a.store));
        for (const FaceID& f : b.faces) loopsB.push_back(extractUVLoops(f, *b.store));
        for (size_t i = 0; i < a.faces.size(); ++i) {
            const Surface sa = a.store->surface(a.store->face(a.faces[i]).surface);
            for (size_t j = 0; j < b.faces.size(); ++j) {
                const Surface sb = b.store->surface(b.store->face(b.faces[j]).surface);
                SSIResult r = computeSSI(sa.geometry, sa.geometryHint, sb.geometry, sb.geometryHint, tolerance);
                // Pairs with any other relation are dropped here, so trimming visits just the
                // intersecting ones.
                if (r.relation == SSISurfaceRelation::intersecting) pairs.push_back({i, j, std::move(r)});
            }
        }
        trim();
    }

    // Rebuilds both curve tables from the stored pairs and returns the number of trimmed pieces.
    // The tables are cleared first because each call appends; otherwise a second call would double
    // every face's curves.
    size_t trim() {
        curvesA.clear();
        curvesB.clear();
        size_t pieces = 0;
        for (const Pair& p : pairs) {
            for (const TrimmedSSICurve& piece : trimSSICurves(p.result, loopsA[p.a], loopsB[p.b], tolerance)) {
                // Each piece is filed under both faces it lies on, with the (u, v) curve belonging
                // to that face and the same 3D curve and hint. The three lists grow together, so
                // one index names one piece in all of them. A face without pieces gets no entry.
                FaceSSIData& da = curvesA[static_cast<int64_t>(p.a)];
                da.pcurves.push_back(piece.pcurveA);
                da.curves3D.push_back(piece.curve3D);
                da.curveHints.push_back(piece.curveHint);
                FaceSSIData& db = curvesB[static_cast<int64_t>(p.b)];
                db.pcurves.push_back(piece.pcurveB);
                db.curves3D.push_back(piece.curve3D);
                db.curveHints.push_back(piece.curveHint);
                ++pieces;
            }
        }
        return pieces;
    }

    static std::vector<SubFace> split(const Operand& operand, const SSITable& table) {
        std::vector<SubFace> all;
        for (size_t i = 0; i < operand.faces.size(); ++i) {
            const Face face = operand.store->face(operand.faces[i]);
            // A face no curve crosses has no entry, yet still goes through splitFace with empty
            // lists, so its sub-faces are in the result too.
            const auto entry = table.find(static_cast<int64_t>(i));
            std::vector<SubFace> subFaces =
                entry == table.end() ? splitFace(face, *operand.store, {}, {}, std::nullopt, std::nullopt, tolerance)
                                     : splitFace(face, *operand.store, entry->second.pcurves, entry->second.curves3D,
                                                 entry->second.curveHints, std::nullopt, tolerance);
            all.insert(all.end(), subFaces.begin(), subFaces.end());
        }
        return all;
    }
};

const Scene& scene() {
    // Built on the first call and shared from then on. The benchmarks call it before their loops,
    // so building is not timed.
    static const Scene s;
    return s;
}

void BM_Trimming(benchmark::State& state) {
    // A copy, since trim() rewrites the tables and the shared scene must stay as it is for the
    // other benchmarks.
    Scene s = scene();
    size_t pieces = 0;
    for (auto _ : state) {
        pieces = s.trim();
        benchmark::DoNotOptimize(s.curvesA);
    }
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_Trimming)->Unit(benchmark::kMicrosecond);

void BM_SplitFaces(benchmark::State& state) {
    const Scene& s = scene();
    size_t subFaces = 0;
    for (auto _ : state) {
        // One iteration splits both solids, so the time reported is for the two together.
        const auto a = Scene::split(s.a, s.curvesA);
        const auto b = Scene::split(s.b, s.curvesB);
        subFaces = a.size() + b.size();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    state.counters["subFaces"] = static_cast<double>(subFaces);
}
BENCHMARK(BM_SplitFaces)->Unit(benchmark::kMicrosecond);

void BM_Classification(benchmark::State& state) {
    const Scene& s = scene();
    // Split once before the loop, leaving classification alone in the timing.
    const auto a = Scene::split(s.a, s.curvesA);
    const auto b = Scene::split(s.b, s.curvesB);
    for (auto _ : state) {
        // Crosswise: the sub-faces of one solid are tested against the other's faces, which must
        // come with the store that holds them.
        auto ca = classifySubFacesWithTiming(a, s.b.faces, *s.b.store, tolerance);
        auto cb = classifySubFacesWithTiming(b, s.a.faces, *s.a.store, tolerance);
        benchmark::DoNotOptimize(ca);
        benchmark::DoNotOptimize(cb);
    }
    state.counters["subFaces"] = static_cast<double>(a.size() + b.size());
}
BENCHMARK(BM_Classification)->Unit(benchmark::kMicrosecond);

}  // namespace
