// The solid builder: turns a list of independent trimmed faces into one closed shape of a B-rep
// store. It checks that every loop is closed and free of zero-length curves, merges curve end points
// into shared vertices, pairs the curve uses of neighbouring faces into shared edges, and creates the
// surfaces, curves, edges, faces, loops, coedges (with pcurves, orientation and partners), the shell
// and the shape. Extrusion, revolution and the Boolean driver all build their solids this way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Modeling/TrimmedFace.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// Why a build failed. faceIndex is the face's position in the input list, loopIndex 0 for the outer
// loop and h + 1 for hole h, edgeIndex the curve's position in its loop. Two errors are equal when
// they are the same case with equal integer payloads: gaps and points are reported, not compared.
class SolidBuilderError : public ZintrelError {
public:
    // "Face f, loop l: loop has no edges"
    struct EmptyLoop {
        int64_t faceIndex;
        int64_t loopIndex;
        bool operator==(const EmptyLoop&) const = default;
    };
    // "Face f, loop l, edge e: edge has zero length": shorter, by ten chords, than the store
    // tolerance, or with an empty or reversed parameter range.
    struct DegenerateEdge {
        int64_t faceIndex;
        int64_t loopIndex;
        int64_t edgeIndex;
        bool operator==(const DegenerateEdge&) const = default;
    };
    // "Face f, loop l: loop not closed (gap: g)": the last curve ends away from the first's start.
    struct LoopNotClosed {
        int64_t faceIndex;
        int64_t loopIndex;
        double gap;  // model units; not a number when an end point is not finite
        bool operator==(const LoopNotClosed& o) const {
            return faceIndex == o.faceIndex && loopIndex == o.loopIndex;
        }
    };
    // "Face f, loop l, edge e not connected to next edge (gap: g)"
    struct LoopEdgesDisconnected {
        int64_t faceIndex;
        int64_t loopIndex;
        int64_t edgeIndex;
        double gap;  // model units; not a number when an end point is not finite
        bool operator==(const LoopEdgesDisconnected& o) const {
            return faceIndex == o.faceIndex && loopIndex == o.loopIndex && edgeIndex == o.edgeIndex;
        }
    };
    // "Unpaired edge from s to t - missing adjacent face": an open curve use no other use joins.
    struct UnpairedEdge {
        Vec3d startPos;
        Vec3d endPos;
        bool operator==(const UnpairedEdge&) const { return true; }
    };
    // "Non-manifold edge from s to t - has n coedges (expected 2)". Part of the error's vocabulary,
    // never raised by the builder: an edge with another number of uses keeps them without partners.
    struct NonManifoldEdge {
        Vec3d startPos;
        Vec3d endPos;
        int64_t coedgeCount;
        bool operator==(const NonManifoldEdge& o) const { return coedgeCount == o.coedgeCount; }
    };
    // "Face f: failed to invert point p to UV": no pcurve could be fitted to the curve starting at p.
    struct PointInversionFailed {
        Vec3d point;
        int64_t faceIndex;
        bool operator==(const PointInversionFailed& o) const { return faceIndex == o.faceIndex; }
    };
    // "No faces provided to build solid"
    struct NoFaces {
        bool operator==(const NoFaces&) const = default;
    };
    using Case = std::variant<EmptyLoop, DegenerateEdge, LoopNotClosed, LoopEdgesDisconnected, UnpairedEdge,
                              NonManifoldEdge, PointInversionFailed, NoFaces>;

    // The description is the English text quoted with each case.
    explicit SolidBuilderError(Case c);
    const Case& value() const { return value_; }

    // The case with its labelled payload, as the wrapping errors of extrusion, revolution and the
    // Boolean driver quote it: "loopNotClosed(faceIndex: 0, loopIndex: 1, gap: 0.5)",
    // "unpairedEdge(startPos: (0.0, 0.0, 0.0), endPos: (1.0, 0.0, 0.0))", "noFaces".
    std::string structuralText() const;

    bool operator==(const SolidBuilderError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// Wall-clock time of each stage of one build, in milliseconds on a monotonic clock, and the number of
// input faces. Measurements: nothing compares them.
struct ReconTimingInfo {
    double validateMs;  // loop validation
    double verticesMs;  // vertex merge
    double matchMs;     // edge matching
    double createMs;    // entity creation
    int64_t faceCount;
};

// A built shape with the times its stages took.
struct TimedSolid {
    ShapeID shape;
    ReconTimingInfo timing;
};

// Builds one closed shape into the store from the faces and returns its identifier with the stage
// timings. `loopTolerance` (model units) bounds the gap between consecutive curve ends of a loop and
// merges end points closer than it into one vertex (a stored vertex of any shape within it is
// reused); zero-length curves and crowded edge pairing are judged at the store's own tolerance.
// Extrusion and revolution pass the store tolerance, the Boolean driver max(100·t, 1e-4).
//
// Throws SolidBuilderError: noFaces for an empty list (no clock read); a loop failure; unpairedEdge
// or pointInversionFailed from entity creation. A DocumentError of the store passes unchanged. The
// build is one transaction of the store: after any failure the store holds exactly what it held
// before the call.
TimedSolid buildSolidWithTiming(BRepDocument& store, const std::vector<TrimmedFace>& faces,
                                double loopTolerance);

// The same, taking the faces over: a face's surface and its curves that become edges, when every
// pcurve of the face is given, and its given pcurves move into the store instead of being copied
// (what is left of the faces afterwards is unspecified). The entry points of extrusion and
// revolution and the Boolean driver build this way. A vertex of `notReused` is never reused: the
// Boolean driver lists the vertices of an operand's face it built the result from a copy of, with
// that face's seam moved (the operand's seam vertices lie beside the cut; reused, they would pull
// the result's corners onto the seam the copy moved away).
TimedSolid buildSolidWithTiming(BRepDocument& store, std::vector<TrimmedFace>&& faces, double loopTolerance,
                                std::span<const VertexID> notReused = {});

// buildSolidWithTiming at the store's tolerance, without the timings.
ShapeID buildSolid(BRepDocument& store, const std::vector<TrimmedFace>& faces);

// The length the builder judges an edge by: the polyline through ten equal parameter steps; 0 for
// an empty or reversed parameter range.
double edgeLength(const NURBSCurve& curve);

// Whether the builder refuses the curve as an edge of zero length (degenerateEdge): shorter, by
// edgeLength, than the store tolerance. The profile checks ask it before anything is built.
bool isDegenerateEdge(const NURBSCurve& curve, double storeTolerance);

}  // namespace zintrel
