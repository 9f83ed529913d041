// A chain of segments used as one boundary or hole: validation, continuity, closure, even–odd
// containment and the repair of too-small arc radii.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZintrelCore/Sketch/SketchErrors.hpp"
#include "ZintrelCore/Sketch/SketchRecords.hpp"

namespace zintrel::DOdi {

struct Profile {
    std::vector<ProfileSegment> segments;
    // The sketch segment index of each profile segment; absent for profiles built directly.
    std::optional<std::vector<std::int64_t>> sourceSegmentIndices;

    bool isSingleCircle() const { return segments.size() == 1 && segments.front().isCircle(); }

    // The first failure of: no segments, circles mixed with other segments, an arc whose radius is
    // below half its chord, a gap between consecutive segments, a gap between last and first
    // (gaps and radii to 1e-9).
    std::optional<ProfileError> validate() const;
    bool isContinuous(double tolerance) const;
    bool isClosed(double tolerance) const;
    // Even–odd rule over the crossings of the ray from the point towards +x.
    bool contains(Vec2d point) const;
    // Crossings of the ray from the point towards +x with one segment. An end point on the ray counts
    // only when the segment goes on above the ray, for lines and arcs alike, so a ray through a
    // joint of two segments counts once or not at all.
    static int countRayIntersections(Vec2d from, const ProfileSegment& segment);
    // Arcs and fillets whose radius is below half their chord take exactly half the chord.
    void repairArcRadii();

    // Four lines counterclockwise from the corner with the largest coordinates.
    static Profile rectangle(Vec2d center, double width, double height);
    static Profile circle(Vec2d center, double radius);

    bool operator==(const Profile&) const = default;
};

}  // namespace zintrel::DOdi

namespace zintrel {
template <>
struct Codec<DOdi::Profile> {
    static void encode(Encoder& encoder, const DOdi::Profile& profile);
    static DOdi::Profile decode(const Decoder& decoder);
};
}  // namespace zintrel
