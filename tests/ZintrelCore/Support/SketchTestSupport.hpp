// Sketches the sketch tests share: a closed square tied at its corners, and a sketch holding every
// segment kind, every constraint kind and a reference element.
#pragma once

#include <cstdint>
#include <numbers>
#include <set>
#include <vector>

#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"

namespace zintrel::sketchtest {

using DOdi::EndpointRef;
using DOdi::GeometryRef;
using DOdi::ProfileSegment;
using DOdi::Sketch;
using DOdi::SketchConstraint;

// The result of fromString is dereferenced unchecked, so the text must be a well-formed UUID.
// Meant for literals.
inline UUID fixedUUID(const char* text) { return *UUID::fromString(text); }

// The id, name and plane are the same at each call, so two such sketches differ only in their
// segments. The three empty lists are the constraints, the construction segments and the reference
// elements.
inline Sketch emptySketch(std::vector<ProfileSegment> segments = {}) {
    return Sketch(fixedUUID("6F9619FF-8B86-D011-B42D-00C04FC964FF"), "Sketch 1", DOdi::SketchPlane::xy,
                  std::move(segments), {}, {}, {});
}

// (0,0)→(10,0)→(10,10)→(0,10)→(0,0), each corner tied by one coincident constraint.
inline Sketch tiedSquare() {
    // Each line starts at the point where the one before it ends, so the coincident constraints
    // below already hold as drawn.
    Sketch sketch = emptySketch({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10}),
                                 ProfileSegment::line({10, 10}, {0, 10}), ProfileSegment::line({0, 10}, {0, 0})});
    for (std::int64_t k = 0; k < 4; ++k)
        sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % 4)));
    return sketch;
}

// The order matters, as everyConstraintKind and fullSketch refer to segments by position: 0 line,
// 1 arc, 2 circle, 3 fillet, 4 chamfer. All but the circle join end to start. The arc's ends lie
// 10 apart, twice its radius of 5, so it is a half circle.
inline std::vector<ProfileSegment> everySegmentKind() {
    return {ProfileSegment::line({0, 0}, {10, 0}),
            ProfileSegment::arc({10, 0}, {10, 10}, 5, ArcDirection::counterclockwise),
            ProfileSegment::circle({20, 20}, 3),
            ProfileSegment::fillet({10, 10}, {8, 12}, 2, ArcDirection::clockwise),
            ProfileSegment::chamfer({8, 12}, {0, 12})};
}

// The list covers the kinds and is not a system the segments satisfy: the diameter of 10 is set on
// a circle of radius 3, and segment 4 is called vertical though both its ends have y = 12. Its
// indices assume the order of everySegmentKind.
inline std::vector<SketchConstraint> everyConstraintKind() {
    // The end of the line and the start of the arc, both at (10, 0).
    const EndpointRef a = EndpointRef::end(0);
    const EndpointRef b = EndpointRef::start(1);
    return {SketchConstraint::coincident(a, b),
            SketchConstraint::horizontal(0),
            SketchConstraint::vertical(4),
            SketchConstraint::distance(GeometryRef::point(EndpointRef::start(0)), GeometryRef::line(4), 25),
            SketchConstraint::horizontalDistance(GeometryRef::point(a), GeometryRef::point(EndpointRef::origin), 3.5),
            SketchConstraint::verticalDistance(GeometryRef::line(0), GeometryRef::point(b), -1.25),
            SketchConstraint::lineLength(0, 10),
            SketchConstraint::radius(1, 5),
            SketchConstraint::diameter(2, 10),
            SketchConstraint::angle(0, 4, std::numbers::pi / 2),
            SketchConstraint::parallel(0, 4),
            SketchConstraint::perpendicular(0, 5),
            SketchConstraint::tangent(0, 1),
            SketchConstraint::equalLength(0, 4),
            SketchConstraint::equalRadius(1, 3),
            SketchConstraint::pointOnLine(EndpointRef::end(3), 0),
            SketchConstraint::pointOnCircle(EndpointRef::start(0), 2),
            SketchConstraint::symmetric(EndpointRef::start(0), EndpointRef::end(0), 5),
            SketchConstraint::midpoint(EndpointRef::origin, 0),
            SketchConstraint::fixed(EndpointRef::start(3))};
}

// Every segment kind, every constraint kind, a construction segment and a reference element.
inline Sketch fullSketch() {
    DOdi::ReferenceElement element{fixedUUID("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                                   fixedUUID("00000000-0000-0000-0000-000000000001"),
                                   ProfileSegment::line({-5, -5}, {-5, 5}), true};
    // Shares its id with emptySketch, but not its name or plane. The set names the circle (2) and
    // the chamfer (4) and iterates in ascending order, however it is written here.
    return Sketch(fixedUUID("6F9619FF-8B86-D011-B42D-00C04FC964FF"), "Full", DOdi::SketchPlane::xz,
                  everySegmentKind(), everyConstraintKind(), std::set<std::int64_t>{4, 2}, {element});
}

}  // namespace zintrel::sketchtest
