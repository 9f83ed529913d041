// Ready-to-evaluate parts for seven basic solids, each a sketch with one closed profile and one
// extrude or revolve of it, with the profile already chosen in the cache. Lengths in millimetres,
// stored unchecked.
#pragma once

#include "ZintrelCore/Document/Part.hpp"

namespace zintrel::DOdi {

struct Primitives {
    Primitives() = delete;

    // The box of three equal lengths.
    static PartV1_0 cube(double size);
    // A width × depth rectangle on the XY plane extruded by the height.
    static PartV1_0 box(double width, double depth, double height);
    static PartV1_0 cylinder(double radius, double height);
    // An equilateral triangle of the base size centred on its centroid, extruded straight: a prism.
    static PartV1_0 pyramid(double baseSize, double height);
    // Half discs and circles on the XZ plane turned a full revolution about the Z axis.
    static PartV1_0 sphere(double radius);
    static PartV1_0 torus(double majorRadius, double minorRadius);
    static PartV1_0 cone(double baseRadius, double height);
};

}  // namespace zintrel::DOdi
