// NURBS surface evaluation: points with the edge rule, first and second derivatives, normals and
// curvature, closedness, sample grids and transformed copies. Low-degree surfaces (degrees 1 to 3
// in each direction) run the kernels with compile-time degrees; the results are the same bits.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Geometry/NURBSSurfaceKernels.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel {
namespace {

using surfacekernels::withDegrees;

// The tolerance of a scaled or translated copy (model units); the source's is not carried over.
constexpr double transformedSurfaceTolerance = 1e-9;
// Paired samples along an edge for the closedness tests: at fractions k/10, k = 0 ... 10.
constexpr int closednessIntervals = 10;

// The parameter of sample i of count along a range: the range start for a single sample, else
// lower + step · i with step = (upper − lower) / (count − 1).
double gridParameter(ClosedRange range, int64_t sampleCount, int64_t i) {
    if (sampleCount == 1) return range.lower;
    const double step = (range.upper - range.lower) / static_cast<double>(sampleCount - 1);
    return range.lower + step * static_cast<double>(i);
}

// Eleven samples t_k = lower + (upper − lower) · (k/10); true unless some distance between the
// paired edge points exceeds the tolerance (a NaN distance does not).
template <class EdgePoints>
bool edgesCoincide(ClosedRange along, double tolerance, EdgePoints edgePoints) {
    for (int k = 0; k <= closednessIntervals; ++k) {
        const double t =
            along.lower + (along.upper - along.lower) * (static_cast<double>(k) / closednessIntervals);
        const auto [a, b] = edgePoints(t);
        if (tolerance < length(b - a)) return false;
    }
    return true;
}

// The curve through entry `index` of every row (a u edge), with the v degree and knots.
NURBSCurve columnCurve(const NURBSSurface& surface, std::size_t index) {
    std::vector<Vec3d> points;
    std::vector<double> weights;
    points.reserve(surface.controlPoints().size());
    weights.reserve(surface.controlPoints().size());
    for (std::size_t i = 0; i < surface.controlPoints().size(); ++i) {
        points.push_back(surface.controlPoints()[i][index]);
        weights.push_back(surface.weights()[i][index]);
    }
    return NURBSCurve(surface.degreeV(), std::move(points), std::move(weights), surface.knotsV(),
                      exactCurveRecordTolerance);
}

// The curve along row `index` (a v edge), with the u degree and knots.
NURBSCurve rowCurve(const NURBSSurface& surface, std::size_t index) {
    return NURBSCurve(surface.degreeU(), surface.controlPoints()[index], surface.weights()[index],
                      surface.knotsU(), exactCurveRecordTolerance);
}

template <class Transform>
NURBSSurface withControlPoints(const NURBSSurface& surface, Transform transform) {
    NURBSSurface::ControlNet net = copiedNet(surface.controlPoints());
    for (auto& row : net) {
        for (Vec3d& p : row) p = transform(p);
    }
    return NURBSSurface(surface.degreeU(), surface.degreeV(), std::move(net), copiedNet(surface.weights()),
                        copiedList(surface.knotsU()), copiedList(surface.knotsV()),
                        transformedSurfaceTolerance);
}

}  // namespace

Vec3d NURBSSurface::point(double u, double v) const {
    return withDegrees(*this, [&](auto p, auto q) { return surfacekernels::point(*this, p, q, u, v); });
}

bool NURBSSurface::isClosedInU(std::optional<double> tolerance) const {
    const ClosedRange ru = paramRangeU_;
    return edgesCoincide(paramRangeV_, tolerance.value_or(tolerance_), [&](double v) {
        return std::pair{point(ru.lower, v), point(ru.upper, v)};
    });
}

bool NURBSSurface::isClosedInV(std::optional<double> tolerance) const {
    const ClosedRange rv = paramRangeV_;
    return edgesCoincide(paramRangeU_, tolerance.value_or(tolerance_), [&](double u) {
        return std::pair{point(u, rv.lower), point(u, rv.upper)};
    });
}

std::vector<std::vector<Vec3d>> NURBSSurface::evenlySpacedPoints(int64_t uCount, int64_t vCount) const {
    std::vector<std::vector<Vec3d>> grid;
    if (uCount <= 0) return grid;
    const int64_t columns = std::max<int64_t>(vCount, 0);
    grid.reserve(static_cast<std::size_t>(uCount));
    for (int64_t i = 0; i < uCount; ++i) {
        const double u = gridParameter(paramRangeU_, uCount, i);
        std::vector<Vec3d> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int64_t j = 0; j < columns; ++j) row.push_back(point(u, gridParameter(paramRangeV_, vCount, j)));
        grid.push_back(std::move(row));
    }
    return grid;
}

struct NURBSSurface::SampleGrids {
    std::mutex mutex;
    // By interval count; a map's entries stay where they are as others join.
    std::map<int, std::vector<Vec3d>> byIntervals;
    // Entries join at the head under the mutex and are read without it; none leaves before the
    // last copy of the surface goes, when no reader is left.
    std::atomic<const DerivedEntry*> derived{nullptr};

    SampleGrids() = default;
    SampleGrids(const SampleGrids&) = delete;
    SampleGrids& operator=(const SampleGrids&) = delete;
    ~SampleGrids() {
        for (const DerivedEntry* entry = derived.load(std::memory_order_relaxed); entry;) {
            const DerivedEntry* next = entry->next;
            delete entry;
            entry = next;
        }
    }
};

NURBSSurface::SampleGridsSlot::~SampleGridsSlot() {
    delete grids_.load(std::memory_order_relaxed);
}

NURBSSurface::SampleGrids& NURBSSurface::SampleGridsSlot::get() const {
    SampleGrids* grids = grids_.load(std::memory_order_acquire);
    if (grids != nullptr) return *grids;
    auto made = std::make_unique<SampleGrids>();
    if (grids_.compare_exchange_strong(grids, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *grids;  // another thread's, kept first
}

const NURBSSurface::DerivedEntry* NURBSSurface::derivedEntries() const {
    // A surface never sampled has no entries: asking does not make its grids.
    const SampleGrids* grids = lists_.sampleGrids().peek();
    return grids != nullptr ? grids->derived.load(std::memory_order_acquire) : nullptr;
}

void NURBSSurface::keepDerivedEntry(const void* kind, std::shared_ptr<const void> data) const {
    SampleGrids& cache = lists_.sampleGrids().get();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    const DerivedEntry* head = cache.derived.load(std::memory_order_relaxed);
    int kept = 0;
    for (const DerivedEntry* entry = head; entry; entry = entry->next) kept += entry->kind == kind;
    if (kept >= maxDerivedEntries) return;
    cache.derived.store(new DerivedEntry{kind, std::move(data), head}, std::memory_order_release);
}

const std::vector<Vec3d>& NURBSSurface::sampleGrid(int intervals) const {
    SampleGrids& cache = lists_.sampleGrids().get();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.byIntervals.find(intervals);
    if (found != cache.byIntervals.end()) return found->second;
    std::vector<Vec3d> points;
    points.reserve(static_cast<std::size_t>(intervals + 1) * static_cast<std::size_t>(intervals + 1));
    for (int i = 0; i <= intervals; ++i) {
        const double u = paramRangeU_.lower + (paramRangeU_.upper - paramRangeU_.lower) * i / intervals;
        for (int j = 0; j <= intervals; ++j) {
            points.push_back(point(u, paramRangeV_.lower + (paramRangeV_.upper - paramRangeV_.lower) * j / intervals));
        }
    }
    return cache.byIntervals.emplace(intervals, std::move(points)).first->second;
}

NURBSCurve NURBSSurface::boundaryUMin() const {
    return columnCurve(*this, 0);
}

NURBSCurve NURBSSurface::boundaryUMax() const {
    return columnCurve(*this, controlPoints().front().size() - 1);
}

NURBSCurve NURBSSurface::boundaryVMin() const {
    return rowCurve(*this, 0);
}

NURBSCurve NURBSSurface::boundaryVMax() const {
    return rowCurve(*this, controlPoints().size() - 1);
}

NURBSSurface NURBSSurface::scaled(double factor) const {
    return withControlPoints(*this, [factor](Vec3d p) { return p * Vec3d(factor); });
}

NURBSSurface NURBSSurface::translated(Vec3d offset) const {
    return withControlPoints(*this, [offset](Vec3d p) { return p + offset; });
}

NURBSSurface::PartialDerivatives NURBSSurface::partialDerivatives(double u, double v) const {
    const auto first = withDegrees(
        *this, [&](auto p, auto q) { return surfacekernels::firstDerivatives(*this, p, q, u, v); });
    return {first.du, first.dv};
}

NURBSSurface::SecondDerivatives NURBSSurface::secondDerivatives(double u, double v) const {
    return withDegrees(
               *this,
               [&](auto p, auto q) { return surfacekernels::firstAndSecondDerivatives(*this, p, q, u, v); })
        .second;
}

Vec3d NURBSSurface::normal(double u, double v) const {
    const PartialDerivatives d = partialDerivatives(u, v);
    return surfacekernels::unitNormal(d.du, d.dv);
}

NURBSSurface::PointAndNormal NURBSSurface::pointAndNormal(double u, double v) const {
    return withDegrees(*this,
                       [&](auto p, auto q) { return surfacekernels::pointAndNormal(*this, p, q, u, v); });
}

// From the first (E, F, G) and second (L, M, N) fundamental forms: mean curvature
// H = (E·N + G·L − 2·F·M) / (2·det), Gaussian K = (L·N − M·M) / det with det = E·G − F·F; the
// principal curvatures are H ± sqrt(H² − K), and a negative discriminant (rounding) gives |H|.
double NURBSSurface::curvatureMagnitude(double u, double v) const {
    const auto d = withDegrees(
        *this, [&](auto p, auto q) { return surfacekernels::firstAndSecondDerivatives(*this, p, q, u, v); });
    const Vec3d su = d.first.du;
    const Vec3d sv = d.first.dv;
    const double E = dot(su, su);
    const double F = dot(su, sv);
    const double G = dot(sv, sv);
    // A singular form (det = |Su × Sv|², so a degenerate normal too) has no principal curvatures.
    if (isSingularForm(E, F, G)) return 0;
    const Vec3d unit = normalize(cross(su, sv));
    const double L = dot(unit, d.second.duu);
    const double M = dot(unit, d.second.duv);
    const double N = dot(unit, d.second.dvv);
    const double det = E * G - F * F;

    const double H = (E * N + G * L - 2 * F * M) / (2 * det);
    const double K = (L * N - M * M) / det;
    const double discriminant = H * H - K;
    if (discriminant < 0) return std::abs(H);
    const double s = std::sqrt(discriminant);
    return std::max(std::abs(H - s), std::abs(H + s));
}

}  // namespace zintrel
