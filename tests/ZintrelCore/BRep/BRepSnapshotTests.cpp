// Snapshots and read access: the provider's eleven operations answered alike by the store and a
// snapshot, isolation from later store changes, stores made from snapshots, the serialised form
// through both back ends, deterministic bytes, and damaged input.
#include "ZintrelCore/BRep/BRepSnapshot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZintrelCore/Support/BRepSnapshotChecks.hpp"
#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/BRep/BRepDocument.hpp"

namespace zintrel::brepsnapshottests {
namespace {

using breptest::addTetrahedron;
using breptest::expectDecodingFailure;
using breptest::Tetrahedron;
using breptest::unitCorners;
using Case = DocumentError::Case;
using Json = nlohmann::ordered_json;
using Kind = DecodingError::Kind;

// Checks read access, isolation and the saved form of snapshots on small hand-built stores.
// Contents builds one store and a snapshot that adds two dangling records, and the parametrised
// fixture wraps that snapshot in either implementation of BRepDataProvider, comparing answers with
// the snapshot's own maps. The remaining tests compare encoded bytes before and after store
// changes or a round trip, then feed incomplete, contradictory or randomly altered input to the
// decoders. The helper here turns a thrown DocumentError into its case, so a test can compare the
// reported identifier as well as the kind.
std::optional<Case> thrown(const std::function<void()>& call) {
    return errortest::thrownCase<DocumentError>(call);
}

// A tetrahedron, records with hints, and a face whose surface record is missing and an edge whose
// curve record is missing (as a damaged cache could hold them).
struct Contents {
    std::shared_ptr<BRepDocument> store = std::make_shared<BRepDocument>(1e-9);
    Tetrahedron tetrahedron = addTetrahedron(*store, unitCorners);
    CurveID hintedCurve = store->addCurve(breptest::lineCurve({0, 0, 0}, {0, 0, 2}),
                                          CurveElementType::Line{{0, 0, 0}, {0, 0, 2}});
    SurfaceID hintedSurface =
        store->addSurface(breptest::flatPatch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                          SurfaceGeometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 1}});
    FaceID faceWithoutSurface = FaceID::generate();
    SurfaceID missingSurface = SurfaceID::generate();
    EdgeID edgeWithoutCurve = EdgeID::generate();
    CurveID missingCurve = CurveID::generate();
    // Members are initialised in declaration order and this initialiser reads the store, the
    // tetrahedron and the four identifiers above, so it has to stay below them.
    BRepSnapshot snapshot = withDanglingRecords();

    // Works on a copy of the store's maps, so the two dangling records exist only in the returned
    // snapshot and the store member stays without them.
    BRepSnapshot withDanglingRecords() const {
        BRepMaps maps = store->snapshot().maps();
        // The loop identifier is freshly generated as well, so it names no stored loop. That does
        // not disturb the geometry tests, which go from a face to its surface and expect the
        // missing surface to be reported.
        maps.faces.insertOrAssign(
            faceWithoutSurface,
            Face{faceWithoutSurface, missingSurface, LoopID::generate(), {}, tetrahedron.shell, true});
        // Both vertices are real ones of the tetrahedron, so the curve is the only reference of
        // this edge that leads nowhere.
        maps.edges.insertOrAssign(edgeWithoutCurve, Edge{edgeWithoutCurve, missingCurve, 0, 1,
                                                         tetrahedron.vertices[0], tetrahedron.vertices[1]});
        return BRepSnapshot(maps);
    }
};

// ---- The provider over both implementations ---------------------------------------------------------

struct ProviderKind {
    const char* name;
    // The provider over the contents, and anything it needs kept alive.
    std::function<std::shared_ptr<const BRepDataProvider>(const BRepSnapshot&)> make;
};

class BRepDataProviderTest : public ::testing::TestWithParam<ProviderKind> {
protected:
    // Has to be declared before the provider, whose initialiser reads the snapshot. Both
    // implementations are made from that snapshot rather than from the contents' store, so both
    // hold the dangling records.
    Contents contents;
    std::shared_ptr<const BRepDataProvider> provider = GetParam().make(contents.snapshot);
};

TEST_P(BRepDataProviderTest, WholeMapsAreTheContentsInOrder) {
    const BRepSnapshot& s = contents.snapshot;
    EXPECT_EQ(provider->allFaces(), s.faces());
    // Keys are compared as a list in addition to the maps, which pins the order of the entries
    // whatever map equality takes into account.
    EXPECT_EQ(provider->allFaces().keys(), s.faces().keys());
    EXPECT_EQ(provider->allEdges(), s.edges());
    EXPECT_EQ(provider->allEdges().keys(), s.edges().keys());
}

TEST_P(BRepDataProviderTest, LookUpsReturnTheStoredRecords) {
    const BRepSnapshot& s = contents.snapshot;
    // The face and edge with dangling references are in these maps too: a plain look-up returns
    // the record without following what it refers to.
    for (const auto& [id, face] : s.faces()) EXPECT_EQ(provider->face(id), face);
    for (const auto& [id, edge] : s.edges()) EXPECT_EQ(provider->edge(id), edge);
    for (const auto& [id, coedge] : s.coedges()) EXPECT_EQ(provider->coedge(id), coedge);
    for (const auto& [id, loop] : s.loops()) EXPECT_EQ(provider->loop(id), loop);
    for (const auto& [id, curve] : s.curves()) EXPECT_EQ(provider->curve(id), curve);
    for (const auto& [id, pcurve] : s.pcurves()) EXPECT_EQ(provider->pcurve(id), pcurve);
    for (const auto& [id, surface] : s.surfaces()) EXPECT_EQ(provider->surface(id), surface);
    // Makes sure a curve with a hint was really among those compared; otherwise the loops above
    // could pass without a hint ever being returned.
    ASSERT_TRUE(provider->curve(contents.hintedCurve).geometryHint.has_value());
}

TEST_P(BRepDataProviderTest, GeometryFollowsTheFaceOrEdgeToItsRecord) {
    const Tetrahedron& t = contents.tetrahedron;
    // Relies on the tetrahedron listing its faces and surfaces in the same order, so that index i
    // names a face and its own surface. Only the tetrahedron's faces are used, because the face
    // without a surface would throw.
    for (std::size_t i = 0; i < t.faces.size(); ++i)
        EXPECT_EQ(provider->surfaceGeometry(t.faces[i]), provider->surface(t.surfaces[i]).geometry);
    for (const EdgeID& edge : t.edges)
        EXPECT_EQ(provider->curveGeometry(edge), provider->curve(provider->edge(edge).curve).geometry);
}

TEST_P(BRepDataProviderTest, MissingIdentifiersThrowTheirKindsNotFoundCase) {
    const FaceID face = FaceID::generate();
    const EdgeID edge = EdgeID::generate();
    const CoedgeID coedge = CoedgeID::generate();
    const LoopID loop = LoopID::generate();
    const CurveID curve = CurveID::generate();
    const Pcurve2DID pcurve = Pcurve2DID::generate();
    const SurfaceID surface = SurfaceID::generate();
    // The expected case carries the identifier that was asked for, so an error of the right kind
    // naming another identifier fails as well.
    EXPECT_EQ(thrown([&] { provider->face(face); }), Case(DocumentError::FaceNotFound{face}));
    EXPECT_EQ(thrown([&] { provider->edge(edge); }), Case(DocumentError::EdgeNotFound{edge}));
    EXPECT_EQ(thrown([&] { provider->coedge(coedge); }), Case(DocumentError::CoedgeNotFound{coedge}));
    EXPECT_EQ(thrown([&] { provider->loop(loop); }), Case(DocumentError::LoopNotFound{loop}));
    EXPECT_EQ(thrown([&] { provider->curve(curve); }), Case(DocumentError::CurveNotFound{curve}));
    EXPECT_EQ(thrown([&] { provider->pcurve(pcurve); }), Case(DocumentError::PcurveNotFound{pcurve}));
    EXPECT_EQ(thrown([&] { provider->surface(surface); }), Case(DocumentError::SurfaceNotFound{surface}));
    // With an unknown face or edge the first of the two steps fails, so the error names the face
    // or edge and not a surface or curve.
    EXPECT_EQ(thrown([&] { provider->surfaceGeometry(face); }), Case(DocumentError::FaceNotFound{face}));
    EXPECT_EQ(thrown([&] { provider->curveGeometry(edge); }), Case(DocumentError::EdgeNotFound{edge}));
    // The second step reports the identifier taken from the face or edge.
    EXPECT_EQ(thrown([&] { provider->surfaceGeometry(contents.faceWithoutSurface); }),
              Case(DocumentError::SurfaceNotFound{contents.missingSurface}));
    EXPECT_EQ(thrown([&] { provider->curveGeometry(contents.edgeWithoutCurve); }),
              Case(DocumentError::CurveNotFound{contents.missingCurve}));
}

// Runs every test of the fixture once per provider. The last argument turns the name into the
// test's suffix, so names must be unique and made of characters GoogleTest accepts there, without
// spaces.
INSTANTIATE_TEST_SUITE_P(
    BothImplementations, BRepDataProviderTest,
    ::testing::Values(
        ProviderKind{"Snapshot",
                     [](const BRepSnapshot& s) { return std::make_shared<const BRepSnapshot>(s); }},
        ProviderKind{"Store",
                     [](const BRepSnapshot& s) { return std::make_shared<const BRepDocument>(s, 1e-9); }}),
    [](const ::testing::TestParamInfo<ProviderKind>& kind) { return std::string(kind.param.name); });

// ---- Snapshots of a store ------------------------------------------------------------------------------

TEST(BRepSnapshot, LaterStoreChangesDoNotReachASnapshot) {
    BRepDocument store(1e-9);
    const Tetrahedron t = addTetrahedron(store, unitCorners);
    const BRepSnapshot snapshot = store.snapshot();
    // The encoded bytes serve as a baseline for the whole snapshot, so a change leaking into a map
    // that is not checked by name below still shows up.
    const Bytes before = PayloadEncoder().encode(snapshot);
    // Held as a separate value, so the later comparison is with the coedge as it was before its
    // partner was set.
    const Coedge coedgeBefore = snapshot.coedge(t.coedges[0]);
    // Taken without copying: the snapshot's records are the store's.
    EXPECT_EQ(snapshot.surfaces().find(t.surfaces[0]), store.allSurfaces().find(t.surfaces[0]));

    // The changes differ in kind on purpose: records altered in place, entries added, a second
    // solid built, and the first shape removed. Each of them touches maps that the snapshot was
    // sharing with the store a moment ago.
    store.linkPartners(t.coedges[0], t.coedges[5]);
    store.updateShell(t.shell, {});
    store.addVertex({7, 7, 7});
    const Tetrahedron other = addTetrahedron(store, {{{3, 0, 0}, {4, 0, 0}, {3, 1, 0}, {3, 0, 1}}});
    store.removeShape(t.shape);

    EXPECT_EQ(PayloadEncoder().encode(snapshot), before);
    EXPECT_EQ(snapshot.shapes().keys(), std::vector<ShapeID>{t.shape});
    EXPECT_EQ(snapshot.faces().keys(), t.faces);
    EXPECT_EQ(snapshot.coedge(t.coedges[0]), coedgeBefore);
    EXPECT_EQ(snapshot.shells().find(t.shell)->faces, t.faces);
    // The counterpart to the checks above: the store itself did change and now lists only the
    // second shape.
    EXPECT_EQ(store.allShapeIDs(), std::vector<ShapeID>{other.shape});
}

TEST(BRepSnapshot, AStoreMadeFromASnapshotHoldsItsMapsAndTheGivenTolerance) {
    const Contents c;
    // The tolerance differs from the 1e-9 of the store behind the snapshot, so reading back 0.25
    // shows that it comes from the argument. The dangling records must be accepted and kept as
    // they are.
    auto store = std::make_shared<BRepDocument>(c.snapshot, 0.25);
    EXPECT_EQ(store->tolerance(), 0.25);
    EXPECT_EQ(store->snapshot(), c.snapshot);
    EXPECT_EQ(store->allFaceIDs(), c.snapshot.faces().keys());
    EXPECT_EQ(store->allVertexIDs(), c.snapshot.vertices().keys());

    // Isolation in the other direction: changing a store made from a snapshot must not alter that
    // snapshot.
    const Bytes before = PayloadEncoder().encode(c.snapshot);
    store->removeShape(c.tetrahedron.shape);
    store->addVertex({1, 1, 1});
    EXPECT_EQ(PayloadEncoder().encode(c.snapshot), before);
    // Confirms that the removal and the new vertex took effect; without a real change the byte
    // comparison above would prove nothing.
    EXPECT_NE(store->snapshot(), c.snapshot);
}

// Readers on other threads keep reading a snapshot while the store that shares its maps changes.
TEST(BRepSnapshot, IsSafeToReadFromThreadsWhileTheStoreChanges) {
    BRepDocument store(1e-9);
    const Tetrahedron t = addTetrahedron(store, unitCorners);
    // Together with the four corners of the tetrahedron this makes the 204 vertices the readers
    // count.
    for (int i = 0; i < 200; ++i) store.addVertex({double(i), 1, 1});
    const auto snapshot = std::make_shared<const BRepSnapshot>(store.snapshot());
    std::atomic<bool> failed{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        // Each reader holds its own shared pointer to the snapshot, but refers to the tetrahedron
        // and the flag by reference, so the threads must be joined before this scope ends.
        readers.emplace_back([snapshot, &t, &failed] {
            for (int round = 0; round < 200; ++round) {
                std::size_t vertices = 0;
                // Counts only entries whose key matches the record's own identifier, so a torn or
                // misplaced record lowers the total below 204.
                for (const auto& entry : snapshot->vertices())
                    vertices += entry.key() == entry.value.id ? 1 : 0;
                const IDMap<FaceID, Face> faces = snapshot->allFaces();
                if (vertices != 204 || faces.size() != 4 ||
                    snapshot->surfaceGeometry(t.faces[round % 4]).degreeU() != 1)
                    failed = true;
            }
        });
    }
    // Runs while the readers are at work, changing vertices and the shell and finally removing the
    // shape whose faces they are reading. Joining earlier would take away the overlap the test is
    // about.
    for (int i = 0; i < 200; ++i) {
        store.addVertex({-double(i), 0, 0});
        store.updateShell(t.shell, {});
    }
    store.removeShape(t.shape);
    for (std::thread& reader : readers) reader.join();
    EXPECT_FALSE(failed);
}

// ---- Serialised form -----------------------------------------------------------------------------------

constexpr std::array<const char*, 10> mapKeys{"vertices", "edges",  "coedges",  "loops",  "faces",
                                              "shells",   "shapes", "surfaces", "curves", "pcurves"};

TEST(BRepSnapshot, AnEmptySnapshotWritesAllTenMaps) {
    const BRepSnapshot empty = BRepDocument(1e-9).snapshot();
    const Json json = Json::parse(JSONEncoder().encode(empty));
    // The exact count also rules out further keys, such as the store's tolerance, which is not
    // part of the saved form.
    ASSERT_EQ(json.size(), 10u);
    for (const char* key : mapKeys) EXPECT_EQ(json.at(key), Json::array()) << key;
    EXPECT_EQ(testing::payloadRoundTrip(empty), empty);
    EXPECT_EQ(testing::jsonRoundTrip(empty), empty);
}

TEST(BRepSnapshot, MapsAreSequencesAlternatingIdentifierAndValue) {
    BRepDocument store(1e-9);
    const VertexID a = store.addVertex({1, 2, 3});
    const VertexID b = store.addVertex({4, 5, 6});
    const Json json = Json::parse(JSONEncoder().encode(store.snapshot()));
    // Two vertices give four elements: 0 and 2 are identifiers, 1 and 3 the records filed under
    // them. The tests of damaged JSON below index into this layout. An ordered_json compares its
    // keys in order, so "id" must also come before "position".
    const Json expected =
        Json::array({Json{{"uuid", a.uuid().uuidString()}},
                     Json{{"id", {{"uuid", a.uuid().uuidString()}}}, {"position", {1.0, 2.0, 3.0}}},
                     Json{{"uuid", b.uuid().uuidString()}},
                     Json{{"id", {{"uuid", b.uuid().uuidString()}}}, {"position", {4.0, 5.0, 6.0}}}});
    EXPECT_EQ(json["vertices"], expected);
}

TEST(BRepSnapshot, RoundTripsThroughBothBackEndsInMapOrder) {
    const Contents c;
    const Bytes bytes = PayloadEncoder().encode(c.snapshot);
    for (const BRepSnapshot& back :
         {PayloadDecoder().decode<BRepSnapshot>(bytes), testing::jsonRoundTrip(c.snapshot)}) {
        EXPECT_EQ(back, c.snapshot);
        EXPECT_EQ(back.faces().keys(), c.snapshot.faces().keys());
        EXPECT_EQ(back.coedges().keys(), c.snapshot.coedges().keys());
        EXPECT_EQ(back.curves().keys(), c.snapshot.curves().keys());
        // Encoding the copy again must give the original bytes, which also holds the JSON route to
        // the order and exact values of the binary one.
        EXPECT_EQ(PayloadEncoder().encode(back), bytes);
        EXPECT_EQ(back.curve(c.hintedCurve), c.snapshot.curve(c.hintedCurve));
    }
}

// Equal pcurves are common (every wall of an extruded polygon has the four sides of its (u, v)
// square): read back, a snapshot keeps one copy of the lists of each distinct pcurve (a zero of the
// other sign is written differently, so it is distinct), and each use still behaves as a value of
// its own: one changed in place leaves the others as they were read.
TEST(BRepSnapshot, EqualPcurvesReadBackShareOneCopyOfTheirLists) {
    BRepDocument store(1e-9);
    // The fifth side equals the first except for the sign of one zero, so it must be kept as a
    // distinct pcurve.
    const std::vector<std::pair<Vec2d, Vec2d>> sides{
        {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}, {{-0.0, 0}, {1, 0}}};
    std::vector<Pcurve2DID> ids;
    for (int wall = 0; wall < 6; ++wall)
        for (const auto& [from, to] : sides) ids.push_back(store.addPcurve(breptest::uvLine(from, to)));
    const Bytes bytes = PayloadEncoder().encode(store.snapshot());
    for (const BRepSnapshot& back :
         {PayloadDecoder().decode<BRepSnapshot>(bytes), testing::jsonRoundTrip(store.snapshot())}) {
        // Collects the addresses of the control point lists. Six walls of five sides store 30
        // pcurves, yet only five different addresses may appear.
        std::set<const Vec3d*> copies;
        for (const auto& [id, pcurve] : back.pcurves())
            copies.insert(pcurve.geometry.curve3D().controlPoints().data());
        EXPECT_EQ(copies.size(), sides.size());
        EXPECT_EQ(back, store.snapshot());

        // The first side starts at the origin, so the moved curve starts at (1, 1, 0). The loop
        // then looks at identifiers 0, 5, 10 and so on up to 25, the same side on the six walls,
        // and expects the origin in all of them, the one just used included.
        NURBSCurve changed = std::move(back.pcurve(ids[0]).geometry.curve3D()).translated({1, 1, 0});
        EXPECT_EQ(changed.startPoint(), (Vec3d{1, 1, 0}));
        for (std::size_t wall = 0; wall < ids.size(); wall += sides.size())
            EXPECT_EQ(back.pcurve(ids[wall]).geometry.curve3D().startPoint(), (Vec3d{0, 0, 0})) << wall;
        EXPECT_EQ(PayloadEncoder().encode(back), bytes);
    }
}

// The same operations with the generator reseeded make the same store, saved as the same bytes.
TEST(BRepSnapshot, TheSameOperationsSaveTheSameBytes) {
    const auto build = [] {
        // Must be in force before the first record is added, since identifiers are generated as
        // the store is filled. Each call of the lambda starts again from the same seed, so both
        // stores draw the same identifiers.
        const UUID::ScopedDeterministicSeed seed(2024);
        auto store = std::make_shared<BRepDocument>(1e-9);
        const Tetrahedron first = addTetrahedron(*store, unitCorners);
        addTetrahedron(*store, {{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}}});
        // Includes a removal, so the order left behind after deleting entries has to be
        // reproducible too, not just that of a store that only grew.
        store->removeShape(first.shape);
        return store;
    };
    const auto first = build();
    const auto second = build();
    const Bytes bytes = PayloadEncoder().encode(first->snapshot());
    EXPECT_EQ(PayloadEncoder().encode(first->snapshot()), bytes);
    EXPECT_EQ(PayloadEncoder().encode(second->snapshot()), bytes);
    EXPECT_EQ(JSONEncoder().encode(second->snapshot()), JSONEncoder().encode(first->snapshot()));
    EXPECT_EQ(first->allVertexIDs(), second->allVertexIDs());
}

TEST(BRepSnapshot, ReadingRequiresEveryMapAndIgnoresOtherKeys) {
    const Contents c;
    const Json full = Json::parse(JSONEncoder().encode(c.snapshot));
    for (const char* key : mapKeys) {
        SCOPED_TRACE(key);
        // Starts from the full form on each pass, so exactly one map is absent and the error can
        // be tied to its key.
        Json missing = full;
        missing.erase(key);
        expectDecodingFailure([&] { (void)JSONDecoder().decode<BRepSnapshot>(missing.dump()); },
                              Kind::keyNotFound, key);
    }
    Json extra = full;
    extra["tolerance"] = 1e-9;
    EXPECT_EQ(JSONDecoder().decode<BRepSnapshot>(extra.dump()), c.snapshot);
}

TEST(BRepSnapshot, PairsMustBeCompleteAndTheLaterOfTwoWins) {
    BRepDocument store(1e-9);
    const VertexID a = store.addVertex({1, 2, 3});
    const VertexID b = store.addVertex({4, 5, 6});
    const Json full = Json::parse(JSONEncoder().encode(store.snapshot()));

    Json odd = full;
    // Drops the record of the second vertex and leaves its identifier without a value: three
    // elements, an odd count.
    odd["vertices"].erase(3);
    expectDecodingFailure([&] { (void)JSONDecoder().decode<BRepSnapshot>(odd.dump()); }, Kind::dataCorrupted,
                          "vertices");

    Json twice = full;
    // Appends a second pair for the first vertex. The result keeps two keys with that vertex still
    // in first place, but its position is now (7, 8, 9).
    twice["vertices"].push_back(full["vertices"][0]);
    twice["vertices"].push_back(
        Json{{"id", {{"uuid", a.uuid().uuidString()}}}, {"position", {7.0, 8.0, 9.0}}});
    const BRepSnapshot read = JSONDecoder().decode<BRepSnapshot>(twice.dump());
    EXPECT_EQ(read.vertices().keys(), (std::vector<VertexID>{a, b}));
    EXPECT_EQ(read.vertices().find(a)->position, (Vec3d{7, 8, 9}));

    // An entry filed under another identifier than its own can only be damage.
    Json misfiled = full;
    // Puts the second vertex's identifier in front of the first vertex's record, so the key and
    // the record's own id disagree although both are well formed.
    misfiled["vertices"][0] = full["vertices"][2];
    expectDecodingFailure([&] { (void)JSONDecoder().decode<BRepSnapshot>(misfiled.dump()); },
                          Kind::dataCorrupted, "vertices");

    Json badValue = full;
    // The index in the expected path counts elements of the flat sequence, not pairs: element 3 is
    // the record of the second vertex.
    badValue["vertices"][3].erase("position");
    expectDecodingFailure([&] { (void)JSONDecoder().decode<BRepSnapshot>(badValue.dump()); },
                          Kind::keyNotFound, "vertices[3].position");
}

// Whatever a damaged cache holds, reading fails with a DecodingError or yields a snapshot that every
// reader can use.
void readDamaged(std::span<const std::uint8_t> bytes) {
    // Only a DecodingError is accepted. Another exception, from decoding or from using the result,
    // leaves this function and fails the test.
    try {
        snapshotcheck::useAsEveryReaderDoes(PayloadDecoder().decode<BRepSnapshot>(bytes));
    } catch (const DecodingError&) {
    }
}

TEST(BRepSnapshot, DamagedBytesFailAsDecodingErrorsOrReadSafely) {
    const Contents c;
    const Bytes bytes = PayloadEncoder().encode(c.snapshot);
    // Runs the undamaged snapshot through the same use first, which shows that the dangling
    // records alone do not upset the readers.
    snapshotcheck::useAsEveryReaderDoes(PayloadDecoder().decode<BRepSnapshot>(bytes));
    // The step grows with the length: every length up to 64 is tried, then every second one, and
    // around 640 every eleventh. Short prefixes are covered closely without decoding every long
    // one.
    for (std::size_t length = 0; length < bytes.size(); length += 1 + length / 64)
        readDamaged(std::span(bytes.data(), length));
    // For the last 64 lengths a failure is required, not merely allowed: 1000 bytes would give 936
    // to 999. Taking the minimum keeps the unsigned subtraction from wrapping when there are fewer
    // than 64 bytes.
    for (std::size_t length = bytes.size() - std::min<std::size_t>(bytes.size(), 64); length < bytes.size();
         ++length)
        EXPECT_THROW((void)PayloadDecoder().decode<BRepSnapshot>(std::span(bytes.data(), length)),
                     DecodingError);

    // A fixed seed repeats the same sequence of damage on each run with a given standard library,
    // so a failing trial can be reproduced.
    std::mt19937 rng{0};
    std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (int trial = 0; trial < 1500; ++trial) {
        Bytes damaged = bytes;
        // Cycles through one to four overwritten bytes. A position may be drawn twice or receive
        // the value it already had, so this is an upper limit on the bytes that differ.
        const int flips = 1 + trial % 4;
        for (int f = 0; f < flips; ++f) damaged[position(rng)] = static_cast<std::uint8_t>(value(rng));
        readDamaged(damaged);
    }
}

}  // namespace
}  // namespace zintrel::brepsnapshottests
