// A sketch: a named plane, the segments drawn on it, the constraints tying them, the construction
// set and projected reference geometry. Segments, constraints and the construction set change only
// through the sketch's own operations, which keep every stored index naming the same geometry.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Sketch/SketchConstraint.hpp"
#include "ZintrelCore/Sketch/SketchErrors.hpp"
#include "ZintrelCore/Sketch/SketchRecords.hpp"

namespace zintrel::DOdi {

class Sketch {
public:
    Sketch(UUID id, std::string sketchName, SketchPlane sketchPlane, std::vector<ProfileSegment> segments,
           std::vector<SketchConstraint> constraints, std::set<std::int64_t> constructionSegmentIndices,
           std::vector<ReferenceElement> references)
        : name(std::move(sketchName)),
          plane(sketchPlane),
          id_(id),
          segments_(std::move(segments)),
          constraints_(std::move(constraints)),
          construction_(std::move(constructionSegmentIndices)),
          referenceGeometry(std::move(references)) {}

    const UUID& id() const { return id_; }
    const std::vector<ProfileSegment>& segments() const { return segments_; }
    const std::vector<SketchConstraint>& constraints() const { return constraints_; }
    const std::set<std::int64_t>& constructionSegmentIndices() const { return construction_; }

    // The point an endpoint reference names; (0, 0) for the origin and for indices naming nothing.
    Vec2d position(EndpointRef ref) const;

    // ---- Segments and index upkeep ----
    std::int64_t totalSegmentCount() const;
    // A sketch segment or a reference element's projected segment; nothing outside the index domain.
    std::optional<ProfileSegment> segment(std::int64_t index) const;
    void updateSegment(std::int64_t index, const ProfileSegment& segment);
    void setConstruction(bool flag, std::int64_t index);
    bool isConstruction(std::int64_t index) const { return construction_.contains(index); }
    std::int64_t addSegment(const ProfileSegment& segment);
    // At the position clamped into [0, segment count]; indices at or above it move up.
    void insertSegment(const ProfileSegment& segment, std::int64_t position);
    // Drops the constraints on the segment, moves higher indices down and drops constraints whose
    // indices name nothing any more.
    void removeSegment(std::int64_t index);
    static std::vector<std::int64_t> segmentIndices(const SketchConstraint& constraint);
    // The constraint for copied segments (old index → new index); nothing when an index other than
    // a point's origin is missing from the map.
    static std::optional<SketchConstraint> remapConstraintIndices(
        const SketchConstraint& constraint, const std::unordered_map<std::int64_t, std::int64_t>& map);

    // ---- Coincidence and moves ----
    std::vector<EndpointRef> coincidentEndpoints(EndpointRef ref) const;
    bool areCoincident(EndpointRef a, EndpointRef b) const;
    std::vector<std::pair<std::int64_t, SketchConstraint>> constraintsForEndpoint(EndpointRef ref) const;
    // Moves the endpoint and every endpoint tied to it; each point moves once (a circle's start and
    // end are one point).
    void moveEndpoint(EndpointRef ref, Vec2d offset);
    void moveEndpointDirect(EndpointRef ref, Vec2d offset);
    // Moves the segment and the endpoints tied to its ends, each point once.
    void moveSegment(std::int64_t index, Vec2d offset);

    // ---- Constraints ----
    // The new constraint's index, or why it was refused (the sketch is then unchanged).
    std::variant<std::int64_t, ConstraintError> addConstraint(const SketchConstraint& constraint);
    std::optional<ConstraintError> validateConstraint(const SketchConstraint& constraint) const;
    void removeConstraint(std::int64_t index);
    void replaceConstraint(std::int64_t index, const SketchConstraint& constraint);

    // ---- Corners ----
    // Rounds or cuts the corner from the end of segment i to the start of the next (the last wraps
    // to the first); the new segment's index, or nothing when no corner treatment fits. The distance
    // must be finite and above zero.
    std::optional<std::int64_t> applyFillet(std::int64_t index, double radius);
    std::optional<std::int64_t> applyChamfer(std::int64_t index, double distance);
    bool removeFilletOrChamfer(std::int64_t index);

    bool operator==(const Sketch&) const = default;

    std::string name;
    SketchPlane plane;

private:
    std::optional<std::int64_t> applyCornerTreatment(std::int64_t index, double distance, bool isFillet);
    void shiftIndicesForInsertion(std::int64_t position);
    void setEndpointPosition(EndpointRef ref, Vec2d point);
    bool isSegmentIndex(std::int64_t index) const {
        return index >= 0 && index < static_cast<std::int64_t>(segments_.size());
    }
    bool removeFirstCoincident(EndpointRef a, EndpointRef b);
    bool removeTangentConstraint(std::int64_t p, std::int64_t q);

    UUID id_;
    std::vector<ProfileSegment> segments_;
    std::vector<SketchConstraint> constraints_;
    std::set<std::int64_t> construction_;

public:
    std::vector<ReferenceElement> referenceGeometry;
};

}  // namespace zintrel::DOdi

namespace zintrel {
// Construction indices and reference geometry are written only when present; construction indices
// ascending.
template <>
struct Codec<DOdi::Sketch> {
    static void encode(Encoder& encoder, const DOdi::Sketch& sketch);
    static DOdi::Sketch decode(const Decoder& decoder);
};
}  // namespace zintrel
