// The closed areas of a sketch: end points joined into graph nodes (by touching or by coincident
// constraints), the planar graph walked turning as far right as possible, every closing walk kept as
// a region. Construction segments and projected reference geometry take no part. A finder holds its
// own copy of the sketch and finds the regions once, when it is made: its answers never go stale, and
// a sketch that changes needs a finder of its own.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"

namespace zintrel::DOdi {

struct BoundingBox2D {
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    bool operator==(const BoundingBox2D&) const = default;
};

// The same geometry run the other way: ends swapped, an arc's direction flipped (radius kept); a
// circle unchanged.
ProfileSegment reversed(const ProfileSegment& segment);

class Region {
public:
    // `segments` is the sketch's whole segment list; an index outside it stays in the indices but
    // gives no profile segment.
    Region(std::vector<std::int64_t> segmentIndices, std::vector<bool> segmentDirections,
           const std::vector<ProfileSegment>& segments);

    const std::vector<std::int64_t>& segmentIndices() const { return segmentIndices_; }
    // True where the chain runs through the segment from its start to its end.
    const std::vector<bool>& segmentDirections() const { return segmentDirections_; }
    const Profile& profile() const { return profile_; }
    const BoundingBox2D& boundingBox() const { return boundingBox_; }

    // Even–odd count of the crossings of the ray from the point towards +x.
    bool contains(Vec2d point) const;
    static BoundingBox2D boundingBox(const ProfileSegment& segment);

    bool operator==(const Region&) const = default;

private:
    std::vector<std::int64_t> segmentIndices_;
    std::vector<bool> segmentDirections_;
    Profile profile_;
    BoundingBox2D boundingBox_;
};

struct ClassifiedRegions {
    std::vector<Region> boundaries;
    std::vector<Region> holes;
};

class RegionFinder {
public:
    struct Edge {
        std::int64_t neighbor;
        std::int64_t segmentIndex;
        bool forward;
    };

    explicit RegionFinder(Sketch sketch);

    const Sketch& sketch() const { return sketch_; }
    const std::map<EndpointRef, std::int64_t>& endpointGroups() const { return endpointGroups_; }
    // Indexed by node number, which runs from 0 without gaps.
    const std::vector<Vec2d>& groupPositions() const { return groupPositions_; }
    const std::vector<std::vector<Edge>>& adjacency() const { return adjacency_; }

    // Every closed walk once (by segment set), nodes visited in ascending order, then every
    // non-construction circle in segment order. `regions` without the copy; a finder made for the
    // one call hands its regions over.
    std::vector<Region> findRegions() const& { return regions_; }
    std::vector<Region> findRegions() && { return std::move(regions_); }
    const std::vector<Region>& regions() const { return regions_; }
    // The region with the smallest box area whose boundary encloses the point; the first on ties.
    // Looks through the regions found, so a query per pointer event costs only the point tests.
    std::optional<Region> regionContaining(Vec2d point) const;
    // A region is a hole when another region's box holds its box and that region's boundary holds
    // its box centre; a region inside a hole is a hole too. Both lists keep the input order.
    static ClassifiedRegions classifyRegions(const std::vector<Region>& regions);

private:
    std::optional<Edge> findNextEdgeRightHand(std::int64_t currentGroup, std::int64_t previousGroup,
                                              std::int64_t incomingSegment) const;
    std::vector<Region> walkRegions() const;

    Sketch sketch_;
    std::map<EndpointRef, std::int64_t> endpointGroups_;
    std::vector<Vec2d> groupPositions_;
    std::vector<std::vector<Edge>> adjacency_;
    std::vector<Region> regions_;
};

}  // namespace zintrel::DOdi
