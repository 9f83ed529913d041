// CompositeNURBSSurface: a rectangular grid of NURBS patches whose shared edges coincide, evaluated
// as one surface over one global (u, v) pair, and built by sweeping or revolving a composite outline
// member by member. Column boundaries come from row 0 and row boundaries from column 0; every patch
// is entered by a pure shift of its own parameters. A plain value with no serialised form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Geometry/CompositeNURBSCurve.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// One boundary of a patch: the edge at the lower or upper end of its u or v range.
enum class SurfaceEdge { uMin, uMax, vMin, vMax };

// Case names in case order (the index is the enumerator's value).
inline constexpr std::array<std::string_view, 4> surfaceEdgeCaseNames{"uMin", "uMax", "vMin", "vMax"};

// Why a grid could not be formed. Distances are in model units.
class CompositeNURBSSurfaceError : public ZintrelError {
public:
    // The patch at this position fails surface validation.
    struct InvalidSurface {
        int64_t row;
        int64_t col;
        bool operator==(const InvalidSurface&) const = default;
    };
    // edge1 of patch (row1, col1) does not touch edge2 of patch (row2, col2); maxDistance is the
    // largest distance between their paired samples (not a number when a pair has none).
    struct DisconnectedEdges {
        int64_t row1;
        int64_t col1;
        SurfaceEdge edge1;
        int64_t row2;
        int64_t col2;
        SurfaceEdge edge2;
        double maxDistance;
        bool operator==(const DisconnectedEdges&) const = default;
    };
    // No rows, or an empty first row.
    struct EmptySurfaces {
        bool operator==(const EmptySurfaces&) const = default;
    };
    // Some row is not as long as row 0.
    struct NonRectangularGrid {
        bool operator==(const NonRectangularGrid&) const = default;
    };
    using Case = std::variant<InvalidSurface, DisconnectedEdges, EmptySurfaces, NonRectangularGrid>;

    // The description is "CompositeNURBSSurfaceError.caseName(label: value, ...)".
    explicit CompositeNURBSSurfaceError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const CompositeNURBSSurfaceError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// Every way of making a grid gives it at least one row and a non-empty row 0, which evaluation
// relies on; a grid that has been moved from may only be assigned to or destroyed.
class CompositeNURBSSurface {
public:
    // surfaces[row][col]: u runs along a row (the column index), v across rows (the row index).
    using Grid = std::vector<std::vector<NURBSSurface>>;

    // Neighbouring edges touch when each of their paired samples lies closer than this. Model units.
    static constexpr double edgeTolerance = 1e-9;
    // Samples per edge in the touching test, at equal fractions of each patch's own range: edges
    // that coincide as point sets but are parameterised differently along them do not touch.
    static constexpr int64_t edgeSampleCount = 10;

    // Throws the first of: EmptySurfaces; NonRectangularGrid (the first row whose length differs
    // from row 0's); InvalidSurface for the first invalid patch, row by row (all patches are
    // validated before any edge is compared); DisconnectedEdges for the first neighbour pair that
    // does not touch, cells visited row by row, each against its right neighbour (uMax to uMin)
    // before the one in the next row (vMax to vMin). Costs 20 patch evaluations per neighbour pair.
    explicit CompositeNURBSSurface(Grid surfaces);

    // The 1 × 1 grid of this patch, whatever it is: nothing is validated, so isValid() tells.
    static CompositeNURBSSurface wrapping(NURBSSurface surface);

    // One row with a patch per outline member: each member swept along the rail with the draft
    // angle (NURBSSurface::draftedSweep with the member's own tolerance) about the control-point
    // centroid of the whole outline, so the patches of a closed outline share their scaling centre.
    // Throws the first sweep's NURBSSurfaceError, else the constructor's error.
    static CompositeNURBSSurface draftedSweep(const CompositeNURBSCurve& profile, const NURBSCurve& rail,
                                              Angle draftAngle);
    // One column with a row per outline member: each member revolved about the axis through the
    // angle (NURBSSurface::revolved with the member's own tolerance). Throws the first revolution's
    // NURBSSurfaceError, else the constructor's error.
    static CompositeNURBSSurface revolved(const CompositeNURBSCurve& profile, const Axis& axis, Angle angle);

    const Grid& surfaces() const { return surfaces_; }
    int64_t rows() const;
    int64_t cols() const;   // the length of row 0
    int64_t count() const;  // the number of patches, summed over all rows

    // The constructor's tests answered with false instead of an error.
    bool isValid() const;
    // Every row's first patch touches its last one along uMin / uMax (the touching test above).
    bool isClosedInU() const;
    // Every column's first patch touches its last one along vMin / vMax.
    bool isClosedInV() const;
    bool isClosed() const;  // closed in u and in v

    // 0 … the summed u spans of row 0's patches, and 0 … the summed v spans of column 0's.
    ClosedRange parameterRangeU() const { return {0, totalUSpan_}; }
    ClosedRange parameterRangeV() const { return {0, totalVSpan_}; }

    // ---- Evaluation at a global (u, v). Each coordinate is clamped to its range (one that is not a
    // number becomes 0); a coordinate on the boundary between two columns or rows belongs to the
    // later one, at the lower end of its range. Each call costs two bisections and delegates to
    // the patch's operation of the same name at the shifted local parameters, so derivatives are
    // the patch's own.

    Vec3d point(double u, double v) const;
    Vec3d normal(double u, double v) const;
    NURBSSurface::PointAndNormal pointAndNormal(double u, double v) const;
    NURBSSurface::PartialDerivatives partialDerivatives(double u, double v) const;
    NURBSSurface::SecondDerivatives secondDerivatives(double u, double v) const;
    double curvatureMagnitude(double u, double v) const;

    // result[i][j] = point(u_i, v_j) with u_i = (totalU / (uCount − 1))·i and v_j likewise: the outer
    // index runs in u. Counts of exactly 1 and 1 give the single point at (0, 0); any other
    // combination with a count below 2 gives no points.
    std::vector<std::vector<Vec3d>> evenlySpacedPoints(int64_t uCount, int64_t vCount) const;

    // Patches, spans and totals, doubles exactly.
    bool operator==(const CompositeNURBSSurface&) const = default;

private:
    friend struct CompositeNURBSSurfaceTestAccess;  // tests read the stored spans

    struct Unchecked {};
    CompositeNURBSSurface(Unchecked, Grid surfaces);

    // The patch holding global (u, v) and (u, v) as that patch's own parameters.
    struct LocalParameters {
        const NURBSSurface* surface;
        double u;
        double v;
    };
    LocalParameters locate(double u, double v) const;

    Grid surfaces_;
    std::vector<double> cumulativeUSpans_;  // running sums of row 0's u spans, one per column
    double totalUSpan_;
    std::vector<double> cumulativeVSpans_;  // running sums of each row's first v span, one per row
    double totalVSpan_;
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::SurfaceEdge> {
    std::size_t operator()(zintrel::SurfaceEdge edge) const noexcept {
        return std::hash<std::size_t>{}(static_cast<std::size_t>(edge));
    }
};
