// The pcurve dispatcher over stored records: the surface kind read from the stored hint, and the
// store's not-found cases before any geometry work.
#include "ZintrelCore/BRep/BRepPcurves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Geometry/PlaneFrames.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/HintTestSupport.hpp"
#include "ZintrelCore/Support/PcurveTestSupport.hpp"

namespace zintrel::breppcurvestests {
namespace {

using hinttest::expectNear;
using pcurvetest::deviation;
using pcurvetest::Kind;
using pcurvetest::kindName;
using pcurvetest::kindOf;
// Tolerance given to the document, to the curve builders and to every inversion, so the fixtures
// and the code under test work to the same figure.
constexpr double tol = 1e-9;
// Bound for pcurves expected to come from the hint in closed form. It is a thousand times tighter
// than tol, so a result that is only good to the fitting tolerance can miss it.
constexpr double exact = 1e-12;
const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

NURBSCurve line(Vec3d a, Vec3d b) {
    return NURBSCurve::line(a, b, tol);
}

// A store holding three hinted faces and curves on them.
struct Store {
    BRepDocument document{tol};
    // The ids generated here and the unit segments below are placeholders. The constructor body
    // replaces each with the id the document returns or with the real curve.
    SurfaceID drafted = SurfaceID::generate();
    SurfaceID sphere = SurfaceID::generate();
    SurfaceID plane = SurfaceID::generate();
    CurveID draftedTop = CurveID::generate();
    CurveID latitude = CurveID::generate();
    CurveID planeArc = CurveID::generate();
    NURBSCurve draftedTopCurve = line({0, 0, 0}, {1, 0, 0});
    NURBSCurve latitudeCurve = line({0, 0, 0}, {1, 0, 0});
    NURBSCurve planeArcCurve = line({0, 0, 0}, {1, 0, 0});

    Store() {
        // A drafted wall from its line hint; the curve is its top, not its profile.
        const CurveElementType::Line wallLine{{0, 0, 0}, {10, 0, 0}};
        // The top edge below must use the same height 4, angle 10° and centre (5, -3, 0), or it no
        // longer lies on this wall.
        const hinttest::HintedFace wall =
            hinttest::extrudedFace("wall", wallLine, {0, 0, 4}, Angle::deg(10), Vec3d{5, -3, 0});
        drafted = document.addSurface(wall.surface, wall.hint);
        // The factor is 1 + 4·tan 10° ≈ 1.7053 about (5, -3, 0). The start (0, 0, 0) goes to about
        // (-3.527, 2.116, 4) and the end (10, 0, 0) to about (13.527, 2.116, 4), which is why the
        // case expects v = 1 with u from 0 to 1.
        draftedTopCurve = line(wallLine.start, wallLine.end)
                              .scaled(1 + 4 * std::tan(Angle::deg(10).radians()), {5, -3, 0})
                              .translated({0, 0, 4});
        // Stored without a hint of its own, like the other two curves, so only the surface record
        // carries one.
        draftedTop = document.addCurve(draftedTopCurve, std::nullopt);

        // A sphere sector from its half-circle hint, turned by −100°, and a latitude circle on it.
        const CurveElementType::Arc half = hinttest::arc({0, 0, 0}, 1, 270, 90, {0, -1, 0});
        const hinttest::HintedFace ball = hinttest::revolvedFace("ball", half, zAxis, Angle::deg(-100));
        sphere = document.addSurface(ball.surface, ball.hint);
        // 0.71 is a parameter of the profile curve, not an angle, and comes back as the constant v
        // of the expected pcurve. The turn has to be the sphere's own -100°, sign included, for u
        // to run from 0 to 1.
        latitudeCurve = arcAround(zAxis, hinttest::profileCurve(half).point(0.71), Angle::deg(-100), tol);
        latitude = document.addCurve(latitudeCurve, std::nullopt);

        // A plane hint whose axes are not unit vectors: its ranges are distances along the unit axes.
        const hinttest::HintedFace flat =
            hinttest::planarFace("flat", {1, 1, 0}, {2, 0, 0}, {0, 0, 3}, {-1, 3}, {0, 2});
        plane = document.addSurface(flat.surface, flat.hint);
        // With distances along unit axes from (1, 1, 0), the face covers x from 0 to 4 and z from
        // 0 to 2 at y = 1. The arc's circle spans x 1.5 to 2.5 and z 0.5 to 1.5, so it stays
        // inside.
        planeArcCurve =
            NURBSCurve::arc({2, 1, 1}, 0.5, Angle::deg(0), Angle::deg(300), Plane{{0, 1, 0}, {2, 1, 1}}, tol);
        planeArc = document.addCurve(planeArcCurve, std::nullopt);
    }
};

TEST(InvertCurveToUVFromRecords, BuildsTheProfileFromTheHint) {
    const Store store;
    struct RecordCase {
        const char* name;
        CurveID curve;
        SurfaceID surface;
        // Refers to a curve held by the store, which therefore has to outlive the case table.
        const NURBSCurve& geometry;
        Kind kind;
        // Expected (u, v) at parameters 0 and 1, in that order, so a reversed pcurve fails too.
        // Empty where only kind and deviation are checked.
        std::optional<std::pair<Vec2d, Vec2d>> ends;
    };
    const RecordCase cases[] = {
        {"DraftedTop",
         store.draftedTop,
         store.drafted,
         store.draftedTopCurve,
         Kind::straight,
         {{{0, 1}, {1, 1}}}},
        {"NegativeSphereLatitude",
         store.latitude,
         store.sphere,
         store.latitudeCurve,
         Kind::straight,
         {{{0, 0.71}, {1, 0.71}}}},
        {"PlaneWithLongAxes", store.planeArc, store.plane, store.planeArcCurve, Kind::mapped, std::nullopt},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const NURBSCurve2D pcurve = invertCurveToUV(c.curve, c.surface, store.document, tol, 3);
        // The geometry is read back from the record, so the deviation is measured on the surface
        // the dispatcher was given.
        const NURBSSurface surface = store.document.surface(c.surface).geometry;
        EXPECT_EQ(kindName(kindOf(pcurve, c.geometry)), kindName(c.kind));
        EXPECT_LE(deviation(pcurve, c.geometry, surface), exact);
        if (c.ends) {
            expectNear(pcurve.point(0), c.ends->first, exact);
            expectNear(pcurve.point(1), c.ends->second, exact);
        }
        // A snapshot answers as the store does.
        EXPECT_EQ(invertCurveToUV(c.curve, c.surface, store.document.snapshot(), tol, 3), pcurve);
    }
}

TEST(InvertCurveToUVFromRecords, FaceWithoutUsableHintIsFittedBySamples) {
    BRepDocument document(tol);
    // A radial segment turned about z sweeps a flat quarter ring between radii 1 and 2. The circle
    // of radius 1.5 runs along its middle.
    const NURBSCurve ring = line({1, 0, 0}, {2, 0, 0});
    const NURBSSurface surface = NURBSSurface::revolved(ring, zAxis, Angle::deg(90), tol);
    const NURBSCurve circle = arcAround(zAxis, {1.5, 0, 0}, Angle::deg(90), tol);
    const CurveID curve = document.addCurve(circle, std::nullopt);
    // No hint; and an arc hint of no sweep, which describes no curve.
    const CurveElementType::Arc empty = hinttest::arc({1.5, 0, 0}, 0.5, 30, 30, {0, -1, 0});
    // Both passes use the same curve and surface geometry and differ only in the hint, so the
    // sampled kind follows from the hint alone.
    for (const std::optional<SurfaceGeometry>& hint :
         {std::optional<SurfaceGeometry>{}, std::optional<SurfaceGeometry>{SurfaceGeometry::Revolved{
                                                empty, zAxis, Angle::deg(90), SeamHint::none}}}) {
        SCOPED_TRACE(hint ? "EmptyArcHint" : "NoHint");
        const SurfaceID id = document.addSurface(surface, hint);
        const NURBSCurve2D pcurve = invertCurveToUV(curve, id, document, tol, 3);
        EXPECT_EQ(kindName(kindOf(pcurve, circle)), kindName(Kind::sampled));
        // A fit through samples is held to 1e-8, not to the 1e-12 asked of the hinted faces.
        EXPECT_LE(deviation(pcurve, circle, surface), 10 * tol);
    }
}

TEST(InvertCurveToUVFromRecords, MissingRecordsThrowTheirNotFoundCases) {
    const Store store;
    const CurveID missingCurve = CurveID::generate();
    const SurfaceID missingSurface = SurfaceID::generate();
    // Returns the case of the DocumentError that the inversion throws. The expected cases carry
    // the id, so the error must also name the record that was asked for.
    const auto thrown = [&](const CurveID& curve, const SurfaceID& surface,
                            const BRepDataProvider& provider) {
        return errortest::thrownCase<DocumentError>(
            [&] { invertCurveToUV(curve, surface, provider, tol, 3); });
    };
    const BRepSnapshot snapshot = store.document.snapshot();
    // The casts give both pointers one type, without which the braced list could not be deduced.
    // The snapshot is a named local because the loop keeps only its address.
    for (const BRepDataProvider* provider : {static_cast<const BRepDataProvider*>(&store.document),
                                             static_cast<const BRepDataProvider*>(&snapshot)}) {
        // The surface exists here and the curve exists in the next check, so each failure has a
        // single possible cause.
        EXPECT_EQ(thrown(missingCurve, store.plane, *provider),
                  DocumentError::Case(DocumentError::CurveNotFound{missingCurve}));
        EXPECT_EQ(thrown(store.planeArc, missingSurface, *provider),
                  DocumentError::Case(DocumentError::SurfaceNotFound{missingSurface}));
        // The curve is looked up first.
        EXPECT_EQ(thrown(missingCurve, missingSurface, *provider),
                  DocumentError::Case(DocumentError::CurveNotFound{missingCurve}));
    }
}

// A provider that reads records from a saved file on demand, whose surface records are damaged.
class DamagedSurfaces final : public BRepDataProvider {
public:
    // Keeps a reference and copies nothing, so the document must outlive the provider.
    explicit DamagedSurfaces(const BRepDocument& store) : store_(store) {}
    IDMap<FaceID, Face> allFaces() const override { return store_.allFaces(); }
    IDMap<EdgeID, Edge> allEdges() const override { return store_.allEdges(); }
    Face face(const FaceID& id) const override { return store_.face(id); }
    Edge edge(const EdgeID& id) const override { return store_.edge(id); }
    Coedge coedge(const CoedgeID& id) const override { return store_.coedge(id); }
    Loop loop(const LoopID& id) const override { return store_.loop(id); }
    // Curves still resolve. The curve is looked up before the surface, so a failure here would
    // hide the damaged record.
    Curve curve(const CurveID& id) const override { return store_.curve(id); }
    Pcurve2D pcurve(const Pcurve2DID& id) const override { return store_.pcurve(id); }
    Surface surface(const SurfaceID&) const override { throw damaged(); }
    // Throws as surface() does, so reading the surface by way of a face meets the same error.
    NURBSSurface surfaceGeometry(const FaceID&) const override { throw damaged(); }
    NURBSCurve curveGeometry(const EdgeID& id) const override { return store_.curveGeometry(id); }

    // The path is the key "surfaces" followed by index 2, which codingPathText renders as
    // "surfaces[2]".
    static DecodingError damaged() {
        return DecodingError(DecodingError::Kind::dataCorrupted,
                             {CodingPathElement::stringKey("surfaces"), CodingPathElement::index(2)},
                             "Premature end of data");
    }

private:
    const BRepDocument& store_;
};

// A damaged record is the file's fault, not a pcurve that cannot be fitted: its DecodingError
// reaches the caller unchanged.
TEST(InvertCurveToUVFromRecords, ADamagedRecordFailsWithItsDecodingError) {
    const Store store;
    const DamagedSurfaces provider(store.document);
    try {
        invertCurveToUV(store.planeArc, store.plane, provider, tol, 3);
        // Reached only when nothing was thrown; without it the test would pass silently. An
        // exception of another type passes the handler below and googletest reports it as a
        // failure.
        ADD_FAILURE() << "a damaged surface gave a pcurve";
    } catch (const DecodingError& error) {
        // Kind, path and message are checked separately, so an error rethrown with the same kind
        // but a lost path or reworded message still fails.
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(codingPathText(error.codingPath()), "surfaces[2]");
        EXPECT_EQ(error.message(), "Premature end of data");
    }
}

}  // namespace
}  // namespace zintrel::breppcurvestests
