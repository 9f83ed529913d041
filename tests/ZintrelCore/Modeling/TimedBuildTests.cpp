// The builder's timed entry as part evaluation runs it on the faces extrusion and revolution
// generate: every face counted, the solid built, and the stage laps taken inside the call (on the
// same steady clock as the caller's, so together never longer than the call).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "ZintrelCore/Modeling/ExtrudedFaces.hpp"
#include "ZintrelCore/Modeling/RevolvedFaces.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Support/TrimmedFaceFixtures.hpp"

namespace zintrel::timedbuildtests {
namespace {

constexpr double storeTolerance = 1e-9;
constexpr double pi = std::numbers::pi;

std::vector<NURBSCurve> polygon(const std::vector<Vec3d>& corners) {
    return solidtest::polygon(corners, storeTolerance);
}

// A 4 × 4 square about the origin in z = 0 with a round hole of radius 1, drafted outward by
// tan θ = 0.1 over a height of 2: two caps, four walls, one round wall.
std::vector<TrimmedFace> draftedSquareRing() {
    const std::vector<NURBSCurve> square = polygon({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}});
    const NURBSCurve hole = NURBSCurve::circle(1, Plane{{0, 0, 1}, {0, 0, 0}}, storeTolerance).reversed();
    return generateTrimmedFaces(square, {{hole}}, Plane{{0, 0, 1}, {0, 0, 0}}, 2, Angle::rad(std::atan(0.1)),
                                std::nullopt, std::nullopt, storeTolerance);
}

// The ring x ∈ [1, 4], z ∈ [0, 3] less x ∈ [2, 3], z ∈ [1, 2] in the xz plane, turned by 270° about
// the z axis: four outer and four inner sides, two caps.
std::vector<TrimmedFace> turnedRectangleRing() {
    const auto xz = [](double x, double z) { return Vec3d{x, 0, z}; };
    const std::vector<NURBSCurve> boundary = polygon({xz(1, 0), xz(4, 0), xz(4, 3), xz(1, 3)});
    const std::vector<NURBSCurve> hole = polygon({xz(2, 1), xz(2, 2), xz(3, 2), xz(3, 1)});
    return generateRevolveTrimmedFaces(boundary, {hole}, Plane{{0, -1, 0}, {0, 0, 0}},
                                       Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(270), std::nullopt,
                                       std::nullopt, storeTolerance);
}

TEST(TimedBuild, CountsEveryFaceAndLapsWithinTheCall) {
    struct Case {
        const char* name;
        std::function<std::vector<TrimmedFace>()> faces;
        int64_t faceCount;
        double volume;
    };
    // The drafted ring is a frustum of its profile's area A = 16 − π scaled by s = 1 + 2 · 0.1 = 1.2
    // at height 2: h/3 · A · (1 + s + s²). The turned ring sweeps its area 8 about x̄ = 2.5 through
    // 3π/2 (Pappus).
    const double ringArea = 16 - pi;
    const Case cases[] = {
        {"DraftedSquareRing", draftedSquareRing, 7, 2.0 / 3 * ringArea * (1 + 1.2 + 1.2 * 1.2)},
        {"TurnedRectangleRing", turnedRectangleRing, 10, 1.5 * pi * 8 * 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TrimmedFace> faces = c.faces();
        BRepDocument store(storeTolerance);
        const auto before = std::chrono::steady_clock::now();
        const TimedSolid built = buildSolidWithTiming(store, faces, store.tolerance());
        const double elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();

        EXPECT_EQ(built.timing.faceCount, c.faceCount);
        EXPECT_EQ(static_cast<int64_t>(faces.size()), c.faceCount);
        const ReconTimingInfo& t = built.timing;
        EXPECT_LE(t.validateMs + t.verticesMs + t.matchMs + t.createMs, elapsedMs);
        EXPECT_NEAR(solidtest::signedVolume(store, built.shape), c.volume, 1e-6 * c.volume);
    }
}

}  // namespace
}  // namespace zintrel::timedbuildtests
