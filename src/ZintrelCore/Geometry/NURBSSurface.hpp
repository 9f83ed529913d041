// Tensor-product rational B-spline (NURBS) surfaces: the exact geometry of every B-rep face.
// Validated construction with cached homogeneous control points and parameter ranges; point
// evaluation with its edge rule; derivatives, normals and curvature; boundary curves, closedness,
// sample grids and copies; ruled surfaces, surfaces of revolution, drafted sweeps and the preview
// surfaces.
// A plain value: copies are independent and safe across threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

class Encoder;
class Decoder;
template <class T>
struct Codec;

class NURBSSurfaceError : public ZintrelError {
public:
    struct InvalidDegreeU {
        int64_t degree;
        bool operator==(const InvalidDegreeU&) const = default;
    };
    struct InvalidDegreeV {
        int64_t degree;
        bool operator==(const InvalidDegreeV&) const = default;
    };
    struct InvalidRelationU {
        int64_t degree;
        int64_t knotCount;
        int64_t controlPointCount;
        bool operator==(const InvalidRelationU&) const = default;
    };
    struct InvalidRelationV {
        int64_t degree;
        int64_t knotCount;
        int64_t controlPointCount;
        bool operator==(const InvalidRelationV&) const = default;
    };
    struct WeightRowCountMismatch {
        int64_t weightRowCount;
        int64_t controlPointRowCount;
        bool operator==(const WeightRowCountMismatch&) const = default;
    };
    struct WeightColumnCountMismatch {
        int64_t row;
        int64_t weightColCount;
        int64_t controlPointColCount;
        bool operator==(const WeightColumnCountMismatch&) const = default;
    };
    struct RuledSurfaceIncompatibleCurves {
        int64_t degree1;
        int64_t degree2;
        int64_t controlPointCount1;
        int64_t controlPointCount2;
        bool operator==(const RuledSurfaceIncompatibleCurves&) const = default;
    };
    // Kept for the stored error vocabulary; no operation raises it (a profile point on the axis
    // becomes a pole row instead).
    struct RevolutionPointOnAxis {
        int64_t controlPointIndex;
        bool operator==(const RevolutionPointOnAxis&) const = default;
    };
    struct EmptyControlPoints {
        bool operator==(const EmptyControlPoints&) const = default;
    };
    struct NonRectangularControlPoints {
        bool operator==(const NonRectangularControlPoints&) const = default;
    };
    // Also raised when the knots leave no parameter range (lower end above the upper end, or an
    // end knot that is not a number).
    struct NonMonotonicKnotsU {
        bool operator==(const NonMonotonicKnotsU&) const = default;
    };
    struct NonMonotonicKnotsV {
        bool operator==(const NonMonotonicKnotsV&) const = default;
    };
    // A revolve angle below the tolerance in magnitude, not a finite number, or beyond the
    // largest revolution the kernel builds (NURBSSurface::maxRevolutionSegments quarter turns).
    struct RevolutionInvalidAngle {
        bool operator==(const RevolutionInvalidAngle&) const = default;
    };
    using Case =
        std::variant<InvalidDegreeU, InvalidDegreeV, InvalidRelationU, InvalidRelationV,
                     WeightRowCountMismatch, WeightColumnCountMismatch, RuledSurfaceIncompatibleCurves,
                     RevolutionPointOnAxis, EmptyControlPoints, NonRectangularControlPoints,
                     NonMonotonicKnotsU, NonMonotonicKnotsV, RevolutionInvalidAngle>;

    // The description is "NURBSSurfaceError.caseName(label: value, ...)".
    explicit NURBSSurfaceError(Case value);
    const Case& value() const { return value_; }
    bool operator==(const NURBSSurfaceError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// One of a surface's nets as the surface hands it out: rows of one length lying one after another in
// the surface's block, read-only and valid while the surface or a copy of it lives. A row is a
// CurveList view. It compares with a net of the same values, whether another view or rows of
// vectors, as nested vectors compare (value by value, exactly). A net of vectors of its own is made
// only where the reader asks for one: copiedNet, or a place that takes rows of vectors (as CurveList
// does for a list), so that code written when the readers returned nested vectors still compiles.
template <class T>
class SurfaceNet {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CurveList<T>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = CurveList<T>;

        iterator() = default;
        iterator(const T* row, std::size_t columns) : row_(row), columns_(columns) {}
        CurveList<T> operator*() const { return {row_, columns_}; }
        CurveList<T> operator[](difference_type n) const { return *(*this + n); }
        iterator& operator++() { return *this += 1; }
        iterator operator++(int) { return std::exchange(*this, *this + 1); }
        iterator& operator--() { return *this += -1; }
        iterator operator--(int) { return std::exchange(*this, *this - 1); }
        iterator& operator+=(difference_type n) {
            row_ += n * static_cast<difference_type>(columns_);
            return *this;
        }
        iterator& operator-=(difference_type n) { return *this += -n; }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        // Rows apart; the end of a net of empty rows is its beginning, as its row count is not kept here.
        friend difference_type operator-(iterator a, iterator b) {
            return a.columns_ == 0 ? 0 : (a.row_ - b.row_) / static_cast<difference_type>(a.columns_);
        }
        friend bool operator==(iterator a, iterator b) { return a.row_ == b.row_; }
        friend auto operator<=>(iterator a, iterator b) { return a.row_ <=> b.row_; }

    private:
        const T* row_ = nullptr;
        std::size_t columns_ = 0;
    };
    using const_iterator = iterator;
    using value_type = CurveList<T>;
    using size_type = std::size_t;

    SurfaceNet() = default;
    SurfaceNet(const T* entries, std::size_t rows, std::size_t columns)
        : entries_(entries), rows_(rows), columns_(columns) {}

    std::size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }
    CurveList<T> operator[](std::size_t row) const { return {entries_ + row * columns_, columns_}; }
    CurveList<T> front() const { return (*this)[0]; }
    CurveList<T> back() const { return (*this)[rows_ - 1]; }
    iterator begin() const { return {entries_, columns_}; }
    iterator end() const { return {entries_ + rows_ * columns_, columns_}; }
    // Every entry, row after row.
    CurveList<T> entries() const { return {entries_, rows_ * columns_}; }

    operator std::vector<std::vector<T>>() const {
        std::vector<std::vector<T>> net;
        net.reserve(rows_);
        for (const CurveList<T> row : *this) net.emplace_back(row.begin(), row.end());
        return net;
    }
    friend bool operator==(SurfaceNet a, SurfaceNet b) {
        return a.rows_ == b.rows_ && (a.rows_ == 0 || a.columns_ == b.columns_) &&
               std::ranges::equal(a.entries(), b.entries());
    }
    friend bool operator==(SurfaceNet a, const std::vector<std::vector<T>>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (!std::ranges::equal(a[i], b[i])) return false;
        return true;
    }

private:
    const T* entries_ = nullptr;
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
};

// A surface's net copied into rows of its own, to be changed and made into another surface.
template <class T>
std::vector<std::vector<T>> copiedNet(SurfaceNet<T> net) {
    return static_cast<std::vector<std::vector<T>>>(net);
}

class NURBSSurface {
public:
    // Per direction; the evaluation's scratch tables hold ten entries, indices 1...9 filled at 9.
    static constexpr int64_t maxDegree = 9;

    // controlPoints[i][j]: the row index i advances in v, the position j within a row in u.
    using ControlNet = std::vector<std::vector<Vec3d>>;
    using WeightNet = std::vector<std::vector<double>>;
    using HomogeneousNet = std::vector<std::vector<Vec4d>>;

    struct PartialDerivatives {
        Vec3d du;
        Vec3d dv;
        bool operator==(const PartialDerivatives&) const = default;
    };
    struct SecondDerivatives {
        Vec3d duu;
        Vec3d dvv;
        Vec3d duv;
        bool operator==(const SecondDerivatives&) const = default;
    };
    struct PointAndNormal {
        Vec3d point;
        Vec3d normal;
        bool operator==(const PointAndNormal&) const = default;
    };

    // Throws NURBSSurfaceError for the first failing check, in this order: degreeU and degreeV
    // in 1...9; a net with at least one row and a non-empty first row; every row as long as the
    // first (nU points); knotsU holding nU + degreeU + 1 knots and knotsV nV + degreeV + 1; nV
    // weight rows of nU weights each; both knot vectors non-decreasing; and finally both
    // parameter ranges knots[degree] ... knots[count − degree − 1] ordered and free of NaN
    // (nonMonotonicKnotsU/V otherwise). Weights and the tolerance are not examined: zero and
    // negative values are accepted. The tolerance is a distance in model units.
    NURBSSurface(int64_t degreeU, int64_t degreeV, ControlNet controlPoints, WeightNet weights,
                 std::vector<double> knotsU, std::vector<double> knotsV, double tolerance);

    // The largest revolution built: this many quarter-turn arc segments (1024 full turns), so a
    // row of a surface of revolution holds at most 8193 points.
    static constexpr int64_t maxRevolutionSegments = 4096;

    // The ruled surface between two curves of equal degree and control-point count: two rows, the
    // control points and weights of `from` and then of `to`; u runs along the curves with the knots
    // of `from` (those of `to` are not used), v runs from `from` (v = 0) to `to` (v = 1) with knots
    // [0, 0, 1, 1]. Throws ruledSurfaceIncompatibleCurves (with both degrees and both counts), or
    // the constructor's error. The tolerance defaults to that of `from`.
    static NURBSSurface ruled(const NURBSCurve& from, const NURBSCurve& to,
                              std::optional<double> tolerance = std::nullopt);

    // The surface swept by the profile turning about the axis through the signed angle (right-hand
    // rule about the axis direction, which need not be a unit vector). u turns: degree 2 made of
    // max(1, ⌈|angle| / 90°⌉) exact rational arcs, knots doubled at each arc joint; v runs along the
    // profile with its degree and knots. A profile control point closer to the axis than the
    // tolerance (or exactly on it) gives a row collapsed to that point. Nothing snaps the last
    // column of a full turn onto the first. Throws revolutionInvalidAngle for an angle below the
    // tolerance in magnitude, not finite, or beyond maxRevolutionSegments quarter turns, else the
    // constructor's error. The tolerance (model units) defaults to the profile's.
    static NURBSSurface revolved(const NURBSCurve& profile, const Axis& axis, Angle angle,
                                 std::optional<double> tolerance = std::nullopt);

    // The profile translated along the rail and scaled as it goes, so that its walls lean by the
    // draft angle (DraftedSweep.cpp). Row i of the net is the profile placed at rail control point
    // R_i: every profile control point q becomes ((q − C)·k_i + C) + (R_i − R_0), with C the
    // scaling centre and k_i = draftedSweepScale(draftAngle, |R_i − R_0|). u runs along the profile
    // (its degree, knots and weights in every row), v along the rail (its degree and knots; its
    // weights are not used). The sweep is a tensor product with the rail's control polygon, so it
    // is exact for non-rational rails such as the straight rails of extrusions. Throws
    // emptyControlPoints for a rail without control points, else the constructor's error. The
    // tolerance (model units) defaults to the profile's.
    static NURBSSurface draftedSweep(const NURBSCurve& profile, const NURBSCurve& rail, Angle draftAngle,
                                     Vec3d scalingCenter, std::optional<double> tolerance = std::nullopt);
    // The same about the profile's control-point centroid (a repeated closing point counts twice).
    static NURBSSurface draftedSweep(const NURBSCurve& profile, const NURBSCurve& rail, Angle draftAngle,
                                     std::optional<double> tolerance = std::nullopt);

    // The drafted sweep's scale law, k = tan(draftAngle)·distance + 1, where distance is the
    // straight distance (model units, not negative) from the rail's first control point: not a
    // length along the rail. A positive draft enlarges the profile with distance, a negative one
    // shrinks it, and k reaches 0 (the profile collapses onto the centre) at distance
    // −1 / tan(draftAngle). Whoever maps points of a drafted surface back to its profile must undo
    // exactly this factor; a caller holding a signed height passes its magnitude, so the law is the
    // same on both sides of the profile.
    static double draftedSweepScale(Angle draftAngle, double distance);

    // A surface closed in u (its first and last columns one curve) started again at u: every row
    // as NURBSCurve::restartedAt gives it, so that the new surface at (s, v) is this one at
    // (s + (u − uMin), v), taken round the u range, whose ends now meet at the column through u.
    // The range, the v direction and the tolerance stay as they were. A u within 1e-10 of a range
    // end gives the surface as it is. Whether the surface closes is the caller's to know.
    NURBSSurface reseamedInU(double u) const;

    // The flat rectangle width × height centred on the origin in z = 0, u along +x, v along +y,
    // so its normal is +z. Negative sizes mirror the net; zero sizes give a degenerate record.
    static NURBSSurface plane(double width, double height);
    // The exact half sphere of the given radius about the origin with y >= 0, as one bicubic
    // rational Bézier patch: v = 0 collapses to the north pole (0, 0, r) and v = 1 to the south
    // pole, u = 0 is the meridian through (r, 0, 0) and u = 1 the one through (−r, 0, 0).
    static NURBSSurface hemisphere(double radius);

    int64_t degreeU() const { return degreeU_; }
    int64_t degreeV() const { return degreeV_; }
    // The nets and knots are views into the surface's one block (see Lists).
    SurfaceNet<Vec3d> controlPoints() const { return lists_.controlPoints(); }
    SurfaceNet<double> weights() const { return lists_.weights(); }
    CurveList<double> knotsU() const { return lists_.knotsU(); }
    CurveList<double> knotsV() const { return lists_.knotsV(); }
    double tolerance() const { return tolerance_; }
    // (w·x, w·y, w·z, w) per control point, in the shape of the net.
    SurfaceNet<Vec4d> homogeneousControlPoints() const { return lists_.homogeneousControlPoints(); }
    ClosedRange parameterRangeU() const { return paramRangeU_; }
    ClosedRange parameterRangeV() const { return paramRangeV_; }
    // Kernel-internal, for memory accounting: the heap block holding the nets (null for none).
    const void* listsBlock() const { return lists_.block(); }

    // True when the stored defining fields pass the constructor's checks (the tolerance and the
    // cached fields are not looked at). Never throws.
    bool isValid() const noexcept;

    // The first structural problem that would let evaluation read outside its tables, as text,
    // or nothing: degrees outside 1...9, an empty or ragged net, knot counts that do not match
    // the net, weights or homogeneous points not shaped like the net. Values (knot order, ranges,
    // cache contents) are not judged. Run on every surface read from a file.
    static std::optional<std::string> structuralProblem(int64_t degreeU, int64_t degreeV,
                                                        const ControlNet& controlPoints,
                                                        const WeightNet& weights,
                                                        const std::vector<double>& knotsU,
                                                        const std::vector<double>& knotsV,
                                                        const HomogeneousNet& homogeneousControlPoints);

    // ---- Evaluation -----------------------------------------------------------------------------

    // The surface point. On a range end (u tested before v) only the boundary column or row of the
    // net is evaluated, so edges and corners are exactly the net's; so too within 1e-10 of one where
    // that is the same point (samePoint at the surface's tolerance) as the net's sum there, which
    // is taken otherwise (a parameter gap of 1e-10 is 4e-7 of space up a wall 4,000 high whose
    // parameter runs over 0 … 1). Parameters further
    // outside extend the end spans' polynomials. A zero weight sum or NaN input gives non-finite
    // components; nothing throws.
    Vec3d point(double u, double v) const;

    // Whether the edges u = uMin and u = uMax coincide: eleven paired samples along v, each within
    // the tolerance (default: the surface's own). A NaN distance does not count as apart.
    bool isClosedInU(std::optional<double> tolerance = std::nullopt) const;
    bool isClosedInV(std::optional<double> tolerance = std::nullopt) const;

    // result[i][j] = point(uMin + du·i, vMin + dv·j) with du = (uMax − uMin) / (uCount − 1): the
    // outer index runs in u, unlike the net's rows. A count of 1 samples only its range start;
    // a count of 0 or less gives no samples in that direction.
    std::vector<std::vector<Vec3d>> evenlySpacedPoints(int64_t uCount, int64_t vCount) const;

    // The surface points of the (intervals + 1) × (intervals + 1) parameter grid, entry
    // i·(intervals + 1) + j at u_i = uMin + (uMax − uMin)·i / intervals (outer) and v_j likewise:
    // evaluated once per surface on first use and kept with it (its copies share them), so the
    // starts of point inversion and ray casting cost no evaluations after the first. Safe to call
    // from several threads. intervals must be positive.
    const std::vector<Vec3d>& sampleGrid(int intervals) const;

    // Data a module above derives from the surface (and from inputs of its own, such as a hint and
    // a tolerance) and keeps with it as the sample grids are kept: shared by the surface's copies,
    // gone with the last of them, never changed once kept. `kind` tells one module's data from
    // another's (the address of a constant of that module); its entries are Ts. findDerived gives
    // the newest entry of the kind that `matches` accepts, or null, without taking a lock; the
    // pointer lives as long as the surface. keepDerived keeps `made` and gives it back, unless the
    // kind already has maxDerivedEntries entries: then it gives `made` back unkept (inputs that
    // change with every call do not grow the surface). Both are safe from several threads (two
    // threads may both keep an entry for the same inputs; either is then found).
    static constexpr int maxDerivedEntries = 4;
    template <class T, class Matches>
    const T* findDerived(const void* kind, const Matches& matches) const {
        for (const DerivedEntry* entry = derivedEntries(); entry; entry = entry->next) {
            if (entry->kind != kind) continue;
            const T* data = static_cast<const T*>(entry->data.get());
            if (matches(*data)) return data;
        }
        return nullptr;
    }
    template <class T>
    std::shared_ptr<const T> keepDerived(const void* kind, std::shared_ptr<const T> made) const {
        keepDerivedEntry(kind, made);
        return made;
    }

    // The four edges as curves with tolerance 1e-9: u = uMin and u = uMax are the first and last
    // entries of every row (degree and knots of v), v = vMin and v = vMax the first and last rows
    // (degree and knots of u). Throw what the curve's constructor throws, which a surface built by
    // the constructor never makes it do.
    NURBSCurve boundaryUMin() const;
    NURBSCurve boundaryUMax() const;
    NURBSCurve boundaryVMin() const;
    NURBSCurve boundaryVMax() const;

    // Every control point multiplied by the factor (uniform scaling about the origin) or moved by
    // the offset. Degrees, weights and knots are kept; the copy's tolerance is 1e-9.
    NURBSSurface scaled(double factor) const;
    NURBSSurface translated(Vec3d offset) const;

    // ---- Derivatives, normals, curvature ---------------------------------------------------------
    // Each parameter is first pulled 1e-10 inside its range (a range no wider than 2e-10 gives its
    // midpoint), so these never sit on an edge and never extrapolate.

    PartialDerivatives partialDerivatives(double u, double v) const;
    SecondDerivatives secondDerivatives(double u, double v) const;
    // Unit du × dv, or (0, 0, 1) where that cross product is 1e-10 long or shorter.
    Vec3d normal(double u, double v) const;
    // Inside the rectangle both from one pass at the pulled parameters; within 1e-10 of an edge
    // (tested before pulling) exactly point(u, v) and normal(u, v).
    PointAndNormal pointAndNormal(double u, double v) const;
    // The largest absolute principal curvature, in 1/model units; 0 where the first fundamental form
    // is singular (isSingularForm of Tolerances.hpp; the normal degenerate included).
    double curvatureMagnitude(double u, double v) const;

    // All ten fields in declaration order, doubles exactly (the nets by value, also where two
    // copies share them).
    bool operator==(const NURBSSurface& other) const;

private:
    friend struct Codec<NURBSSurface>;
    friend struct NURBSSurfaceTestAccess;  // tests reach the stored-fields path

    // The stored fields exactly as read, for the decoder: nothing validated or recomputed. The
    // decoder runs structuralProblem first and reports its text as corrupted data; this constructor
    // refuses (std::logic_error) what that check finds, so a forgotten check fails loudly instead of
    // letting evaluation read outside the net.
    struct StoredFields {};
    NURBSSurface(StoredFields, int64_t degreeU, int64_t degreeV, ControlNet controlPoints, WeightNet weights,
                 std::vector<double> knotsU, std::vector<double> knotsV, double tolerance,
                 HomogeneousNet homogeneousControlPoints, ClosedRange paramRangeU, ClosedRange paramRangeV);

    // The sample grids made so far and the derived data kept (defined where they are made). Not part
    // of the surface's value.
    struct SampleGrids;
    // Where they are kept: made on the first grid or entry asked for, since most faces of a large
    // body are never sampled (every wall of an extruded polygon would otherwise hold an empty
    // table and its lock). Several threads may ask at once: the first to finish keeps its grids.
    class SampleGridsSlot {
    public:
        SampleGridsSlot() = default;
        SampleGridsSlot(const SampleGridsSlot&) = delete;
        SampleGridsSlot& operator=(const SampleGridsSlot&) = delete;
        ~SampleGridsSlot();

        // The grids, made now when none were.
        SampleGrids& get() const;
        // The grids, or null when none were made.
        const SampleGrids* peek() const { return grids_.load(std::memory_order_acquire); }

    private:
        mutable std::atomic<SampleGrids*> grids_{nullptr};
    };

    // The nets and knots, shared by the copies of a surface: it never changes once made, so a copy
    // (a face's surface read out of the store for every boolean, a record written back) takes a
    // reference instead of a copy of its contents. The lists are made once for each surface made,
    // never for another one, so its copies, and they alone, share its grids.
    //
    // They lie in one heap block behind a small header, the homogeneous net first, then the control
    // points, the weights (each net row after row) and the two knot vectors: a plane takes one block
    // of 368 bytes where its holder, a vector per net and per row and two knot vectors took twelve
    // blocks and about 800 bytes, and every face of a body has its surface.
    //
    // A counted reference to one block; none for a moved-from surface, which reads as one with
    // empty lists.
    class Lists {
    public:
        Lists() = default;
        // A block for a net of rows × columns and the two knot counts, its values not yet written.
        Lists(std::size_t rows, std::size_t columns, std::size_t knotUCount, std::size_t knotVCount);
        Lists(const Lists& other) noexcept;
        Lists(Lists&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
        Lists& operator=(Lists other) noexcept {
            std::swap(block_, other.block_);
            return *this;
        }
        ~Lists();

        const void* block() const { return block_; }
        // Made on first use, shared by the copies.
        const SampleGridsSlot& sampleGrids() const { return block_->sampleGrids; }

        SurfaceNet<Vec4d> homogeneousControlPoints() const { return {homogeneousData(), rows(), columns()}; }
        SurfaceNet<Vec3d> controlPoints() const { return {controlPointData(), rows(), columns()}; }
        SurfaceNet<double> weights() const { return {weightData(), rows(), columns()}; }
        CurveList<double> knotsU() const { return {knotUData(), knotUCount()}; }
        CurveList<double> knotsV() const { return {knotVData(), knotVCount()}; }
        // The entries to write, each net row after row, while the block is this surface's alone.
        std::span<Vec4d> homogeneousEntries() { return {homogeneousData(), rows() * columns()}; }
        std::span<Vec3d> controlPointEntries() { return {controlPointData(), rows() * columns()}; }
        std::span<double> weightEntries() { return {weightData(), rows() * columns()}; }
        std::span<double> knotUEntries() { return {knotUData(), knotUCount()}; }
        std::span<double> knotVEntries() { return {knotVData(), knotVCount()}; }

    private:
        struct Header {
            std::atomic<std::uint32_t> references{1};
            std::uint32_t rows = 0;
            std::uint32_t columns = 0;
            std::uint32_t knotUCount = 0;
            std::uint32_t knotVCount = 0;
            SampleGridsSlot sampleGrids{};
        };
        static_assert(alignof(Header) <= alignof(std::max_align_t));
        static constexpr std::size_t arraysAt =
            (sizeof(Header) + alignof(Vec4d) - 1) / alignof(Vec4d) * alignof(Vec4d);

        std::size_t rows() const { return block_ ? block_->rows : 0; }
        std::size_t columns() const { return block_ ? block_->columns : 0; }
        std::size_t knotUCount() const { return block_ ? block_->knotUCount : 0; }
        std::size_t knotVCount() const { return block_ ? block_->knotVCount : 0; }
        Vec4d* homogeneousData() const {
            return block_ ? reinterpret_cast<Vec4d*>(reinterpret_cast<char*>(block_) + arraysAt) : nullptr;
        }
        Vec3d* controlPointData() const {
            return block_ ? reinterpret_cast<Vec3d*>(homogeneousData() + rows() * columns()) : nullptr;
        }
        double* weightData() const {
            return block_ ? reinterpret_cast<double*>(controlPointData() + rows() * columns()) : nullptr;
        }
        double* knotUData() const { return block_ ? weightData() + rows() * columns() : nullptr; }
        double* knotVData() const { return block_ ? knotUData() + knotUCount() : nullptr; }

        Header* block_ = nullptr;
    };
    // A block holding the nets and knots given (rectangular, as checked before) and the homogeneous
    // net: computed from them, or as given.
    static Lists listsOf(const ControlNet& controlPoints, const WeightNet& weights,
                         const std::vector<double>& knotsU, const std::vector<double>& knotsV,
                         const HomogeneousNet* homogeneousControlPoints);

    int64_t degreeU_;
    int64_t degreeV_;
    Lists lists_;
    double tolerance_;
    ClosedRange paramRangeU_;
    ClosedRange paramRangeV_;

    // One kept piece of derived data, in a list newest first whose links never change once read.
    struct DerivedEntry {
        const void* kind;
        std::shared_ptr<const void> data;
        const DerivedEntry* next;
    };
    // The head of the list (acquiring what its writer released).
    const DerivedEntry* derivedEntries() const;
    void keepDerivedEntry(const void* kind, std::shared_ptr<const void> data) const;
};

// The record of the ten fields under their names, in declaration order; the nets are sequences of
// rows. Reading keeps every value as stored (knot order and the caches are not judged), but refuses
// as corrupted data a surface whose degrees or shapes would let evaluation read outside its tables
// (see structuralProblem).
template <>
struct Codec<NURBSSurface> {
    static void encode(Encoder& encoder, const NURBSSurface& surface);
    static NURBSSurface decode(const Decoder& decoder);
};

}  // namespace zintrel
