// NURBSCurve: the kernel's one exact curve, a rational B-spline in 3D space, and its evaluation.
// The record checks its definition when it is built and caches the weighted (homogeneous) control
// points and the parameter range, so evaluation never multiplies by weights or looks up range ends.
// The record lives in NURBSCurve.cpp, evaluation in NURBSCurveEvaluation.cpp, the makers and
// transforms in CurveMakers.cpp, interpolation in CurveInterpolation.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Geometry/CurveInterpolation.hpp"
#include "ZintrelCore/Geometry/CurveMakers.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Values/Plane.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

class Encoder;
class Decoder;
template <class T>
struct Codec;

// Why a curve definition was refused. Payloads are the offending counts and degree.
class NURBSCurveError : public ZintrelError {
public:
    struct InvalidDegree {
        int64_t degree;
        bool operator==(const InvalidDegree&) const = default;
    };
    struct InvalidRelation {
        int64_t degree;
        int64_t knotCount;
        int64_t controlPointCount;
        bool operator==(const InvalidRelation&) const = default;
    };
    struct WeightCountMismatch {
        int64_t weightCount;
        int64_t controlPointCount;
        bool operator==(const WeightCountMismatch&) const = default;
    };
    // A knot below its predecessor, or a parameter range that would be inverted or not a number.
    struct NonMonotonicKnots {
        bool operator==(const NonMonotonicKnots&) const = default;
    };
    using Case = std::variant<InvalidDegree, InvalidRelation, WeightCountMismatch, NonMonotonicKnots>;

    explicit NURBSCurveError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const NURBSCurveError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// The moving frame of a curve at one parameter. Stored as given; no equality.
struct FrenetFrame {
    Vec3d tangent;   // unit tangent
    Vec3d normal;    // unit principal normal, perpendicular to the tangent
    Vec3d binormal;  // tangent × normal, not normalised again
};

// One of a curve's lists as the curve hands it out: a read-only view into the curve's block, valid
// while the curve or a copy of it lives. It compares with a list holding the same values as two
// vectors compare (value by value, exactly). A vector of its own is made only where the reader asks
// for one: copiedList, or a place that takes a vector (a `const std::vector<T>&` parameter, a vector
// initialised from the list). Code written when the readers returned vectors compiles and reads the
// same values unchanged; the copy it now gets lives as long as that place needs it, and the curve
// keeps none.
template <class T>
class CurveList : public std::span<const T> {
public:
    using std::span<const T>::span;
    CurveList(std::span<const T> list) : std::span<const T>(list) {}
    operator std::vector<T>() const { return {this->begin(), this->end()}; }
    friend bool operator==(CurveList a, CurveList b) { return std::ranges::equal(a, b); }
};

class NURBSCurve {
public:
    // The basis-function scratch tables hold ten entries, of which a degree-9 curve fills 1 to 9.
    static constexpr int64_t maxDegree = 9;
    // The most control points of a curve that keeps its reversal (a line, a conic, a conic's exact
    // (u, v) curve): reversing one that short costs its allocations more than its points, and the
    // holes of a drilled face have theirs reversed at every cut. A traced curve of hundreds is
    // reversed afresh, in time that follows its points, rather than kept twice in the store for as
    // long as its body lives (a face trimmed by traced curves held 40% more).
    static constexpr std::size_t maxKeptReversal = 16;

    // Checks the definition (see validateNURBS), then caches (w·x, w·y, w·z, w) per control point and
    // the range knots[degree] … knots[controlPoints.size()]. Throws NURBSCurveError::NonMonotonicKnots
    // when that range would be inverted or has an end that is not a number, which after the checks
    // can only happen with fewer control points than the degree. Weights of any sign, zero included,
    // and an empty control-point list are accepted. The tolerance is carried, never read here.
    // The lists may be vectors, braced lists (made into vectors), another curve's lists or any mix:
    // all are read through views, so a curve's list handed in beside a vector is not first copied
    // into a vector of its own (it converts to one too, and a pair of overloads would be ambiguous).
    template <class Points = std::vector<Vec3d>, class Weights = std::vector<double>,
              class Knots = std::vector<double>>
    requires std::convertible_to<const Points&, std::span<const Vec3d>> &&
        std::convertible_to<const Weights&, std::span<const double>> &&
        std::convertible_to<const Knots&, std::span<const double>>
        NURBSCurve(int64_t degree, const Points& controlPoints, const Weights& weights, const Knots& knots,
                   double tolerance)
        : NURBSCurve(degree, std::span<const Vec3d>(controlPoints), std::span<const double>(weights),
                     std::span<const double>(knots), tolerance) {}
    // The same from views of lists: the values are copied into the curve's own block either way.
    NURBSCurve(int64_t degree, std::span<const Vec3d> controlPoints, std::span<const double> weights,
               std::span<const double> knots, double tolerance);

    // Throws the first failing of: degree outside 1…9, knot count ≠ control points + degree + 1,
    // weight count ≠ control-point count, a knot smaller than the one before it. A knot that is not
    // a number never compares smaller, so it passes.
    static void validateNURBS(int64_t degree, std::span<const Vec3d> controlPoints,
                              std::span<const double> weights, std::span<const double> knots);

    // For a decoder: the first structural fault of stored fields that evaluation could not survive
    // (degree outside 1…9, knot count ≠ control points + degree + 1, weight or cached homogeneous
    // count ≠ control-point count), described in words, or nothing. Knot order and the cached values
    // themselves are not examined: a stored curve keeps its stored cache.
    static std::optional<std::string> structuralProblem(int64_t degree, std::span<const Vec3d> controlPoints,
                                                        std::span<const double> weights,
                                                        std::span<const double> knots,
                                                        std::span<const Vec4d> homogeneousControlPoints);

    // validateNURBS passes on the stored definition; the caches are not compared with it.
    bool isValid() const noexcept;

    int64_t degree() const { return degree_; }
    // The lists are views into the curve's one block (see Lists).
    CurveList<Vec3d> controlPoints() const { return lists_.controlPoints(); }
    CurveList<double> weights() const { return lists_.weights(); }
    CurveList<double> knots() const { return lists_.knots(); }
    double tolerance() const { return tolerance_; }
    // Kernel-internal: the cache evaluation runs on.
    CurveList<Vec4d> homogeneousControlPoints() const { return lists_.homogeneousControlPoints(); }
    ClosedRange parameterRange() const { return paramRange_; }
    // Kernel-internal, for memory accounting: the heap block holding the lists (null for none).
    const void* listsBlock() const { return lists_.block(); }

    // ---- Evaluation. Nothing here throws.
    //
    // A curve read from a file may have fewer control points than degree + 1 (its range is then a
    // single value). Such a curve evaluates to its first control point, or to the origin when it has
    // none, and all its derivatives are zero.

    Vec3d startPoint() const;  // exactly the first control point
    Vec3d endPoint() const;    // exactly the last control point
    Vec3d midPoint() const;    // the point at (lower + upper)·0.5

    // C(t). Exactly the first or last control point when t equals a range end, even where the knot
    // vector is not clamped; outside the range the end piece is extrapolated.
    Vec3d point(double t) const;

    // C(u), C′(u), …, up to the count-th derivative (count + 1 vectors; none for a negative count),
    // with u = t pulled 1e-10 inside the range so that it is never an end and never outside. Cost
    // grows with count², so ask for what you need.
    std::vector<Vec3d> derivatives(double t, int64_t count) const;
    // C(u) and C′(u) as derivatives(t, 1) gives them, without allocating: the path of Newton loops.
    std::array<Vec3d, 2> firstDerivatives(double t) const;

    // C′/|C′|, or (1, 0, 0) when |C′| ≤ 1e-10 or is not a number.
    Vec3d tangent(double t) const;
    // |C′ × C″| / |C′|³, or 0 when |C′| < 1e-10 (units: 1/length).
    double curvature(double t) const;
    // Tangent as tangent(t); normal from the part of C″ perpendicular to it, or any unit
    // perpendicular when that part vanishes; binormal = tangent × normal.
    FrenetFrame frenetFrame(double t) const;

    // Length of the polyline through sampleCount + 1 evenly spaced parameters from `from` to `to`
    // (absent: the range ends). 0 when sampleCount ≤ 1 or when from < to does not hold.
    double estimateArcLength(std::optional<double> from, std::optional<double> to, int64_t sampleCount) const;

    // count points at evenly spaced parameters from the lower to the upper range end, the last one
    // exactly the end (so exactly the last control point). None for count ≤ 0; the single start
    // point for count 1 or a range of no length.
    std::vector<Vec3d> evenlySpacedPoints(int64_t count) const;

    // ---- Makers (CurveMakers.cpp). Each stores the given tolerance and ends in the validating
    // constructor, whose NURBSCurveError passes through beside the maker's own ArcError.
    //
    // Makers that take a plane place their points in its frame (u, v, n) built from the normal n as
    // stored (not normalised): u = (1, 0, 0) and v = (0, ±1, 0) when n.z is within 1e-9 of ±1,
    // else u = normalize((0, 0, 1) × n) and v = n × u. A local point (x, y, z) lands on
    // plane.point + x·u + y·v + z·n. For a unit normal the frame is right-handed and orthonormal,
    // so what runs counterclockwise about +Z locally runs counterclockwise about n.

    // Degree 1 from `from` to `to` on 0 … 1; equal end points give a curve of zero length.
    static NURBSCurve line(Vec3d from, Vec3d to, double tolerance);

    // The circular arc about center from startAngle to endAngle (radians from +X towards +Y),
    // counterclockwise for a positive sweep: degree 2, one rational Bézier piece per started
    // quarter turn, parameter 0 … 1 with double interior knots. A sweep beyond a full turn is
    // reduced by whole turns (a full turn stays one). With a plane the arc lies in it, centred on
    // plane.point; the center argument then only cancels out. Throws ArcError::InvalidSweepAngle
    // when |endAngle − startAngle| < 1e-9 radians (tested before the reduction) or is not finite.
    static NURBSCurve arc(Vec3d center, double radius, Angle startAngle, Angle endAngle,
                          const std::optional<Plane>& plane, double tolerance);

    // The arc of the given radius from `from` to `to` in the plane through them perpendicular to
    // plane.normal (its point is not read). Its centre lies to the left of the chord seen from the
    // tip of the normal. counterclockwise takes the shorter of the two arcs about that centre,
    // clockwise the longer one; for a half circle counterclockwise runs clockwise about the normal.
    // A radius up to 1e-9 below half the chord counts as half the chord. Throws ArcError:
    // CoincidentPoints when the chord is shorter than 1e-9 or runs along the normal (or the normal
    // is zero), RadiusTooSmall{radius, half the chord} for a smaller radius.
    static NURBSCurve arc(Vec3d from, Vec3d to, double radius, ArcDirection direction, const Plane& plane,
                          double tolerance);

    // The same in a plane parallel to XY, running about +Z: the end points must have equal z. The
    // arc lies at the mean of the two heights, so with unequal heights it misses its end points;
    // a chord whose projection onto XY is shorter than 1e-9 (a chord along Z) throws
    // ArcError::CoincidentPoints, as does a chord shorter than 1e-9.
    static NURBSCurve arc(Vec3d from, Vec3d to, double radius, ArcDirection direction, double tolerance);

    // The full circle of the given radius from (r, 0, 0), counterclockwise: seven points of two
    // half circles, parameter 0 … 1, passing (0, r, 0) at 1/4 and (−r, 0, 0) at 1/2 (the parameter
    // is not proportional to the angle). About the origin in z = 0, or placed in the plane.
    static NURBSCurve circle(double radius, const std::optional<Plane>& plane, double tolerance);

    // The full ellipse of semi-axes a (local x) and b (local y), from (a, 0, 0) through (0, b, 0)
    // at parameter 1/4. Placement: with both axes, local (x, y) lands on center + x·uAxis +
    // y·vAxis (axes as passed, neither normalised nor made perpendicular); otherwise with a plane,
    // in its frame about plane.point (center unused); otherwise about center in the XY directions.
    // A single axis without the other is ignored. Neither semi-axis is checked.
    static NURBSCurve ellipse(double semiMajor, double semiMinor, Vec3d center, std::optional<Vec3d> uAxis,
                              std::optional<Vec3d> vAxis, const std::optional<Plane>& plane,
                              double tolerance);

    // The closed axis-aligned square of the given side about the origin in z = 0, degree 1,
    // counterclockwise from the (+, +) corner, one quarter of the parameter range per side.
    static NURBSCurve square(double side, double tolerance);

    // ---- Interpolation (CurveInterpolation.cpp).

    // The non-rational curve through points[i] at parameter t[i], with t the given parameters
    // (used as they are) or chord-length ones on 0 … 1. Two points give the line with knots
    // (0, 0, 1, 1) whatever the parameters; otherwise the degree is min(degree, n − 1), degree 1
    // is the polyline with knots (t0, t0, t1, …, tn−1, tn−1), higher degrees get averaged knots and
    // control points from the dense collocation system. Throws, in this order:
    // InterpolationError InsufficientPoints (fewer than two points), ParameterCountMismatch,
    // InvalidParameters (not strictly increasing, NaN included; coincident consecutive points
    // under chord length); NURBSCurveError::InvalidDegree for a degree below 1, or a working
    // degree above 9 (refused before the system is built); InterpolationError::SingularSystem.
    // Cost: O(n³) for n points.
    static NURBSCurve interpolating(const std::vector<Vec3d>& points,
                                    const std::optional<std::vector<double>>& parameters, int64_t degree,
                                    double tolerance);

    // ---- Splitting (CurveSplitting.cpp). The pieces keep this curve's parameter values and its
    // tolerance; both meet exactly at the cut, where they share one control point.

    // Two parameters are one place, where a curve is cut, when they differ by rounding alone, or by
    // less than 1e-10 where the stretch between them has no length in space either (noLengthBetween,
    // at the curve's tolerance): a gap in parameter units alone is a different length on every
    // curve (1e-3 of space on a line 1e7 long over 0 … 1). A range end is the place of a cut within
    // the curve's tolerance (at least 1e-10) by the same rule.

    // The pieces before and after t (clamped into the range), by inserting t until its multiplicity
    // equals the degree. A knot at the place of t is t. Throws NURBSCurveError::InvalidRelation for a
    // parameter that is not a number or whose knot multiplicity already exceeds the degree (at the
    // place of either range end of a clamped curve, which leaves no piece on one side), and passes
    // on the constructor's errors.
    std::pair<NURBSCurve, NURBSCurve> split(double t) const;

    // The piece between two parameters, each clamped into the range. An end at the place of a range
    // end is not cut. Throws NURBSCurveError::InvalidRelation when the clamped interval is empty,
    // reversed, of no length or not a number; split's errors pass through.
    NURBSCurve subCurve(double from, double to) const;

    // A closed curve (its ends one point) started again at t: the same points in the same order,
    // from C(t) round to C(t), over the same range, so that the new curve at s is this one at
    // s + (t − lower), taken round the range. Its control points are this curve's from split(t)
    // on, then those before it; the joint at the old start keeps the degree's multiplicity (the
    // curve is as smooth there as the pieces meet). A t within 1e-10 of a range end, or not a
    // number, gives the curve as it is, and its knots are matched in parameter units alone, so
    // that a surface's rows, each started again at one parameter, all get the same knots. split's
    // errors pass through; whether the ends meet is the caller's to know.
    NURBSCurve restartedAt(double t) const;

    // How many knots lie at the place of t (the nearest knot's count where it does, else 0).
    int64_t knotMultiplicity(double t) const;

    // The index s of the knot span [knots[s], knots[s + 1]) holding t for a curve of this degree
    // (n = knots − degree − 1 control points): n − 1 at or past knots[n], `degree` at or before
    // knots[degree], otherwise by bisection. Short lists give min(knots − 1, degree) (0 for none or a
    // negative degree); never reads outside the list, NaN included.
    static int64_t findKnotSpan(double t, std::span<const double> knots, int64_t degree);

    // ---- Transforms (CurveMakers.cpp): new control points with this curve's degree, weights,
    // knots and tolerance, through the validating constructor. No factor is refused: 0 collapses
    // the curve onto the centre, a negative factor reflects it through the centre.

    // On a curve about to be discarded (an rvalue) each works in its lists instead of copying them,
    // with the same result and the same checks.

    NURBSCurve translated(Vec3d offset) const&;
    NURBSCurve translated(Vec3d offset) &&;
    NURBSCurve scaled(double factor) const;  // about the origin
    NURBSCurve scaled(double factor, Vec3d center) const&;
    NURBSCurve scaled(double factor, Vec3d center) &&;
    // Points and weights in reverse order; knot k becomes (lower + upper) − k of the parameter
    // range, read from the last knot to the first, so the range is kept. For a curve of at most
    // maxKeptReversal control points, made once per curve and its copies (they share it), and
    // handed out again on every later call.
    NURBSCurve reversed() const&;
    NURBSCurve reversed() &&;
    // The unweighted mean of the control points (a repeated closing point counts twice), or the
    // zero vector without control points.
    Vec3d controlPointCentroid() const;

    // Field by field, the lists by value (a curve holding a NaN differs from its copy, as it did
    // when each copy held lists of its own).
    bool operator==(const NURBSCurve& other) const;

    // ---- One copy of lists made many times over (see CurveListsPool).

    // A hash of the degree and of the lists' bytes: curves whose lists hold the same bytes hash alike.
    std::size_t listsHash() const;
    // Takes other's lists when the degrees are equal and the four lists hold exactly the same bytes
    // (so +0 and −0 keep lists of their own, as they are written differently), and answers whether
    // the two now share them. The tolerance and the range stay this curve's. Nothing changes for a
    // reader: the lists are never written once shared (see ownLists).
    bool shareListsOf(const NURBSCurve& other);

private:
    friend struct Codec<NURBSCurve>;
    friend struct NURBSCurveTestAccess;  // tests reach the stored-fields path and the kernels

    // Stored fields exactly as read from a file: nothing is validated or recomputed. The decoder
    // runs structuralProblem first and reports its text as corrupted data; this constructor refuses
    // (std::logic_error) what that check finds, so a forgotten check fails loudly instead of letting
    // evaluation read outside the lists.
    struct StoredFields {};
    NURBSCurve(StoredFields, int64_t degree, std::vector<Vec3d> controlPoints, std::vector<double> weights,
               std::vector<double> knots, double tolerance, std::vector<Vec4d> homogeneousControlPoints,
               ClosedRange paramRange);

    // Low degrees have evaluation kernels specialised at compile time; `general` runs the code for
    // any degree, which the specialised kernels must match bit for bit.
    enum class EvaluationPath { fastest, general };

    Vec3d point(double t, EvaluationPath path) const;
    // Fills out[0 … out.size() − 1] with C(u), C′(u), … (the body of derivatives(), no allocation).
    void derivatives(double t, std::span<Vec3d> out, EvaluationPath path) const;
    // After the lists were changed in place: the validating constructor's checks and caches again.
    void recheckAndCache();
    // The caches of lists of its own that passed the checks.
    void cache();
    // Span index s with degree ≤ s ≤ n − 1 for every u, NaN included (needs n ≥ degree + 1).
    int64_t findSpan(double u) const;
    bool hasFullSpan() const;  // at least degree + 1 control points
    // A unit vector perpendicular to v (built from the axis v leans on least), or the zero vector.
    static Vec3d arbitraryPerpendicular(Vec3d v);

    // The lists of a curve, shared by its copies. A curve is a value that never changes once made,
    // so a copy (every loop of a face read out of the store, a record written back) takes a
    // reference instead of a copy of its contents; only the rvalue transforms write, and they write
    // on lists of their own (ownLists).
    //
    // The four lists lie in one heap block behind a small header, homogeneous points first, then
    // control points, weights and knots: a line is one block of 208 bytes where four vectors and
    // their holder took five blocks and 368 bytes, and a large body holds tens of thousands of
    // curves (its first build faults in every page they take, at 12 µs a page on our machines).
    //
    // The header also keeps the curve reversed once it was asked for (up to maxKeptReversal control
    // points): every boolean reads the loops of the faces it cuts out of the store, the curve of
    // each coedge that runs against its edge reversed, and would otherwise copy and reverse the same
    // lists again each time. Lists copied to be written start without it, and lists written in place
    // drop it. Several threads may read one curve: the first to finish its reversal keeps it.
    class ReversedCurve {
    public:
        ReversedCurve() = default;
        ReversedCurve(const ReversedCurve&) = delete;
        ReversedCurve& operator=(const ReversedCurve&) = delete;

        std::shared_ptr<const NURBSCurve> get() const { return curve_.load(std::memory_order_acquire); }
        // The one kept: `made`, or the one another thread kept first.
        std::shared_ptr<const NURBSCurve> keep(std::shared_ptr<const NURBSCurve> made) const;
        void clear() { curve_.store(nullptr, std::memory_order_release); }

    private:
        mutable std::atomic<std::shared_ptr<const NURBSCurve>> curve_;
    };
    // A counted reference to one block of lists; none for a moved-from curve, which reads as one
    // with empty lists.
    class Lists {
    public:
        Lists() = default;
        // A block for pointCount points and knotCount knots, its values not yet written.
        Lists(std::size_t pointCount, std::size_t knotCount);
        Lists(const Lists& other) noexcept;
        Lists(Lists&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
        Lists& operator=(Lists other) noexcept {
            std::swap(block_, other.block_);
            return *this;
        }
        ~Lists();

        explicit operator bool() const { return block_ != nullptr; }
        const void* block() const { return block_; }
        bool sameBlock(const Lists& other) const { return block_ == other.block_; }
        // Whether another curve holds this block too (and it must not be written).
        bool isShared() const;
        // The same values in a block of their own, with no reversal kept.
        Lists copied() const;
        const ReversedCurve& reversed() const;
        void dropReversal();

        std::size_t pointCount() const { return block_ ? block_->pointCount : 0; }
        std::size_t knotCount() const { return block_ ? block_->knotCount : 0; }
        std::span<const Vec4d> homogeneousControlPoints() const { return {homogeneousData(), pointCount()}; }
        std::span<const Vec3d> controlPoints() const { return {controlPointData(), pointCount()}; }
        std::span<const double> weights() const { return {weightData(), pointCount()}; }
        std::span<const double> knots() const { return {knotData(), knotCount()}; }
        std::span<Vec4d> homogeneousControlPoints() { return {homogeneousData(), pointCount()}; }
        std::span<Vec3d> controlPoints() { return {controlPointData(), pointCount()}; }
        std::span<double> weights() { return {weightData(), pointCount()}; }
        std::span<double> knots() { return {knotData(), knotCount()}; }

    private:
        struct Header {
            std::atomic<std::uint32_t> references{1};
            std::uint32_t pointCount = 0;
            std::uint32_t knotCount = 0;
            ReversedCurve reversed{};
        };
        static_assert(alignof(Header) <= alignof(std::max_align_t));
        static constexpr std::size_t arraysAt =
            (sizeof(Header) + alignof(Vec4d) - 1) / alignof(Vec4d) * alignof(Vec4d);

        Vec4d* homogeneousData() const {
            return block_ ? reinterpret_cast<Vec4d*>(reinterpret_cast<char*>(block_) + arraysAt) : nullptr;
        }
        Vec3d* controlPointData() const {
            return block_ ? reinterpret_cast<Vec3d*>(homogeneousData() + block_->pointCount) : nullptr;
        }
        double* weightData() const {
            return block_ ? reinterpret_cast<double*>(controlPointData() + block_->pointCount) : nullptr;
        }
        double* knotData() const { return block_ ? weightData() + block_->pointCount : nullptr; }

        Header* block_ = nullptr;
    };
    // The lists to write: this curve's alone, copied first when a copy shares them.
    Lists& ownLists();

    int64_t degree_;
    Lists lists_;
    double tolerance_;
    ClosedRange paramRange_;
};

// A curve's list copied into a vector of its own, to be changed and made into another curve.
template <class T>
std::vector<T> copiedList(std::span<const T> list) {
    return {list.begin(), list.end()};
}

// The curves a builder has made so far, by their lists' bytes: a curve passed through shared()
// takes the lists of an earlier one holding the same bytes. An extruded n-gon's side faces have the
// same four (u, v) curves, the sides of their unit square; the body then keeps one copy of those
// lists instead of 4n. Nothing a reader sees changes, saved bytes included. The pool keeps every
// distinct curve's lists alive while it lives, so it belongs to one build.
class CurveListsPool {
public:
    NURBSCurve shared(NURBSCurve curve);

private:
    std::unordered_multimap<std::size_t, NURBSCurve> seen_;
};

// The record of the seven fields under their names, in declaration order. Reading keeps every value
// as stored (knot order and the caches are not judged), but refuses as corrupted data a curve whose
// counts or degree would let evaluation read outside its lists (see structuralProblem).
template <>
struct Codec<NURBSCurve> {
    static void encode(Encoder& encoder, const NURBSCurve& curve);
    static NURBSCurve decode(const Decoder& decoder);
};

}  // namespace zintrel
