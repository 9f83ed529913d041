// The NURBS surface record: its error, the ordered validation, the cached homogeneous net and
// parameter ranges, the structural check that stored surfaces pass before evaluation, and the
// serialised form.
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

// Smallest degree isDegreeInRange accepts, so degree 0 is refused. The texts in structuralProblem
// spell the range out as 1...9, so a change to either bound has to be repeated there by hand.
constexpr int64_t minDegree = 1;

// "name(label: value, ...)", or the bare name for a case without payload.
std::string caseText(std::string_view name,
                     std::initializer_list<std::pair<std::string_view, int64_t>> payload) {
    std::string text(name);
    if (payload.size() == 0) return text;
    text += '(';
    for (const auto& [label, value] : payload) {
        // The opening bracket is still the last character only before the first pair, so this puts
        // a separator between pairs and none in front: row 2 and weightColCount 3 give "(row: 2,
        // weightColCount: 3".
        if (text.back() != '(') text += ", ";
        text.append(label).append(": ").append(std::to_string(value));
    }
    return text + ')';
}

// Visits the case with one lambda per alternative and no catch-all, so a new error case needs its
// own lambda here. Degree 0 in U reads "NURBSSurfaceError.invalidDegreeU(degree: 0)".
std::string surfaceErrorMessage(const NURBSSurfaceError::Case& value) {
    using E = NURBSSurfaceError;
    // clang-format off
    const std::string body = std::visit(Overloaded{
        [](const E::InvalidDegreeU& c) { return caseText("invalidDegreeU", {{"degree", c.degree}}); },
        [](const E::InvalidDegreeV& c) { return caseText("invalidDegreeV", {{"degree", c.degree}}); },
        [](const E::InvalidRelationU& c) {
            return caseText("invalidRelationU",
                            {{"degree", c.degree}, {"knotCount", c.knotCount}, {"controlPointCount", c.controlPointCount}});
        },
        [](const E::InvalidRelationV& c) {
            return caseText("invalidRelationV",
                            {{"degree", c.degree}, {"knotCount", c.knotCount}, {"controlPointCount", c.controlPointCount}});
        },
        [](const E::WeightRowCountMismatch& c) {
            return caseText("weightRowCountMismatch",
                            {{"weightRowCount", c.weightRowCount}, {"controlPointRowCount", c.controlPointRowCount}});
        },
        [](const E::WeightColumnCountMismatch& c) {
            return caseText("weightColumnCountMismatch", {{"row", c.row}, {"weightColCount", c.weightColCount},
                                                          {"controlPointColCount", c.controlPointColCount}});
        },
        [](const E::RuledSurfaceIncompatibleCurves& c) {
            return caseText("ruledSurfaceIncompatibleCurves",
                            {{"degree1", c.degree1}, {"degree2", c.degree2},
                             {"controlPointCount1", c.controlPointCount1}, {"controlPointCount2", c.controlPointCount2}});
        },
        [](const E::RevolutionPointOnAxis& c) {
            return caseText("revolutionPointOnAxis", {{"controlPointIndex", c.controlPointIndex}});
        },
        [](const E::EmptyControlPoints&) { return caseText("emptyControlPoints", {}); },
        [](const E::NonRectangularControlPoints&) { return caseText("nonRectangularControlPoints", {}); },
        [](const E::NonMonotonicKnotsU&) { return caseText("nonMonotonicKnotsU", {}); },
        [](const E::NonMonotonicKnotsV&) { return caseText("nonMonotonicKnotsV", {}); },
        [](const E::RevolutionInvalidAngle&) { return caseText("revolutionInvalidAngle", {}); },
    }, value);
    // clang-format on
    return "NURBSSurfaceError." + body;
}

bool isDegreeInRange(int64_t degree) {
    return degree >= minDegree && degree <= NURBSSurface::maxDegree;
}

// No knot greater than its successor; a comparison with NaN finds no decrease.
bool isNonDecreasing(std::span<const double> knots) {
    // Starting at 1 lets each knot look back at its predecessor and lets lists of zero or one knot
    // pass. Equal neighbours pass too, as repeated knots such as 0, 0, 0, 1, 1, 1 need.
    for (std::size_t i = 1; i < knots.size(); ++i) {
        if (knots[i] < knots[i - 1]) return false;
    }
    return true;
}

// knots[degree] ... knots[count − degree − 1]. Only meaningful once the knot count matches the net.
ClosedRange rangeOf(std::span<const double> knots, int64_t degree) {
    // For degree 2 and knots 0, 0, 0, 1, 1, 1 this takes knots[2] = 0 and knots[3] = 1. With fewer
    // than degree + 1 knots the unsigned subtraction would wrap, so the count check has to come
    // first.
    return {knots[static_cast<std::size_t>(degree)],
            knots[knots.size() - 1 - static_cast<std::size_t>(degree)]};
}

// Ordered and free of NaN. A net with fewer than degree + 1 points passes the count checks yet can
// put the lower end above the upper end, and a NaN end knot passes the order check: neither leaves
// a range to evaluate on.
bool isUsableRange(ClosedRange range) {
    // Degree 3 with two points and knots 0, 1, 2, 3, 4, 5 gives lower = knots[3] = 3 and upper =
    // knots[2] = 2, which is refused. Equal ends are accepted, so a range of zero length passes.
    return range.lower <= range.upper;
}

// The constructor's checks in their order; the first failure, or nothing. On nets of vectors, or
// on a surface's own nets (rectangular by then).
template <class ControlNet, class WeightNet>
std::optional<NURBSSurfaceError::Case> firstViolation(int64_t degreeU, int64_t degreeV,
                                                      const ControlNet& controlPoints,
                                                      const WeightNet& weights,
                                                      std::span<const double> knotsU,
                                                      std::span<const double> knotsV) {
    using E = NURBSSurfaceError;
    // The degrees come first because the later arithmetic and the indices in rangeOf build on
    // them: once they are in range, the subtractions below cannot overflow.
    if (!isDegreeInRange(degreeU)) return E::InvalidDegreeU{degreeU};
    if (!isDegreeInRange(degreeV)) return E::InvalidDegreeV{degreeV};
    // Has to precede the reads of front() below, which need at least one row. A first row without
    // points counts as empty as well.
    if (controlPoints.empty() || controlPoints.front().empty()) return E::EmptyControlPoints{};
    // The outer index of the net runs along V and the inner one along U: the number of rows goes
    // with degreeV and knotsV, the length of a row with degreeU and knotsU.
    const int64_t nV = std::ssize(controlPoints);
    const int64_t nU = std::ssize(controlPoints.front());
    for (const auto& row : controlPoints) {
        if (std::ssize(row) != nU) return E::NonRectangularControlPoints{};
    }
    // A direction with n points needs n + degree + 1 knots: 8 knots at degree 3 leave 8 − 3 − 1 =
    // 4 points. The signed size makes too short a list come out negative, where an unsigned one
    // would wrap to a huge count.
    if (std::ssize(knotsU) - degreeU - 1 != nU) return E::InvalidRelationU{degreeU, std::ssize(knotsU), nU};
    if (std::ssize(knotsV) - degreeV - 1 != nV) return E::InvalidRelationV{degreeV, std::ssize(knotsV), nV};
    if (std::ssize(weights) != nV) return E::WeightRowCountMismatch{std::ssize(weights), nV};
    // Looks at each row separately so that the error can name the first row whose length is off;
    // its index counts from 0.
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (std::ssize(weights[i]) != nU)
            return E::WeightColumnCountMismatch{static_cast<int64_t>(i), std::ssize(weights[i]), nU};
    }
    if (!isNonDecreasing(knotsU)) return E::NonMonotonicKnotsU{};
    if (!isNonDecreasing(knotsV)) return E::NonMonotonicKnotsV{};
    // Safe to index by now, because the relation checks above fixed the knot counts. An unusable
    // range is reported under the same case as a decreasing knot list, so that case can also arise
    // from knots that do ascend.
    if (!isUsableRange(rangeOf(knotsU, degreeU))) return E::NonMonotonicKnotsU{};
    if (!isUsableRange(rangeOf(knotsV, degreeV))) return E::NonMonotonicKnotsV{};
    return std::nullopt;
}

// Compares a net with the nV by nU shape of the control net and words the first difference, or
// returns nothing. Given the control net itself, the row count matches by construction and only a
// row of another length than the first can be found.
template <class Row>
std::optional<std::string> shapeProblem(const std::vector<Row>& rows, std::string_view name, int64_t nV,
                                        int64_t nU) {
    if (std::ssize(rows) != nV) {
        return std::string(name) + " has " + std::to_string(rows.size()) + " rows for a net of " +
               std::to_string(nV) + " rows";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (std::ssize(rows[i]) != nU) {
            // Reads, for example, "weights row 1 has 3 entries for rows of 4 control points".
            return std::string(name) + " row " + std::to_string(i) + " has " +
                   std::to_string(rows[i].size()) + " entries for rows of " + std::to_string(nU) +
                   " control points";
        }
    }
    return std::nullopt;
}

}  // namespace

// The base class is initialised before value_, so the message is formed from the case while it is
// still intact and only then is the case moved into the member.
NURBSSurfaceError::NURBSSurfaceError(Case value)
    : ZintrelError(surfaceErrorMessage(value)), value_(std::move(value)) {}

namespace {

// The block's counts are 32 bits wide: a net of four billion points would not fit in memory anyway.
std::uint32_t blockCount(std::size_t count) {
    // Throws where the cast below would silently drop the upper bits and leave the header with a
    // smaller count than the lists have.
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("NURBS surface net too large");
    return static_cast<std::uint32_t>(count);
}

}  // namespace

// Allocates one block for the header and all five arrays and leaves the array entries unwritten;
// listsOf fills them right after.
NURBSSurface::Lists::Lists(std::size_t rows, std::size_t columns, std::size_t knotUCount,
                           std::size_t knotVCount) {
    const std::uint32_t rowsHeld = blockCount(rows);
    const std::uint32_t columnsHeld = blockCount(columns);
    // Rows and columns have each passed the 32-bit limit by now, so their product fits a 64-bit
    // size; the product must then meet the same limit itself. A net of 4 rows by 3 columns has 12
    // entries.
    const std::size_t entries = static_cast<std::size_t>(blockCount(rows * columns));
    // Each entry takes one homogeneous point, one control point and one weight. One knot count is
    // widened before the addition, as the sum of two 32-bit counts could wrap. Both knot counts
    // are checked here, which keeps the plain casts below lossless.
    const std::size_t bytes = arraysAt + entries * (sizeof(Vec4d) + sizeof(Vec3d) + sizeof(double)) +
                              (blockCount(knotUCount) + std::size_t{blockCount(knotVCount)}) * sizeof(double);
    // Only the header is constructed in the raw storage, which is why the destructor ends it by
    // hand and releases the block with the matching operator delete.
    block_ = ::new (::operator new(bytes)) Header{};
    block_->rows = rowsHeld;
    block_->columns = columnsHeld;
    block_->knotUCount = static_cast<std::uint32_t>(knotUCount);
    block_->knotVCount = static_cast<std::uint32_t>(knotVCount);
}

// A copy shares the block and duplicates no entries, so writing through one copy would change the
// others: entries are to be written before the first copy is made.
NURBSSurface::Lists::Lists(const Lists& other) noexcept : block_(other.block_) {
    // Relaxed order is enough for taking a reference: the source already holds one, so the count
    // cannot fall to zero meanwhile.
    if (block_) block_->references.fetch_add(1, std::memory_order_relaxed);
}

NURBSSurface::Lists::~Lists() {
    // fetch_sub returns the count before the decrement, so 1 marks the last owner. Acquire-release
    // order makes everything the other owners did with the block happen before it is freed.
    if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Ends the header alone; no destructor runs for the array entries, so their types must not
        // need one.
        block_->~Header();
        ::operator delete(block_);
    }
}

// Requires rectangular nets of equal shape: the block is sized from the first row and the copies
// below are not bounds checked, so a longer row would run past its array. Both constructors test
// the shapes before they call this.
NURBSSurface::Lists NURBSSurface::listsOf(const ControlNet& controlPoints, const WeightNet& weights,
                                          const std::vector<double>& knotsU,
                                          const std::vector<double>& knotsV,
                                          const HomogeneousNet* homogeneousControlPoints) {
    const std::size_t columns = controlPoints.empty() ? 0 : controlPoints.front().size();
    Lists lists(controlPoints.size(), columns, knotsU.size(), knotsV.size());
    auto points = lists.controlPointEntries().begin();
    // The returned end position carries over to the next row, which lays rows out without gaps:
    // with 3 columns, row 1, column 2 lands at entry 1·3 + 2 = 5.
    for (const auto& row : controlPoints) points = std::ranges::copy(row, points).out;
    auto weighted = lists.weightEntries().begin();
    for (const auto& row : weights) weighted = std::ranges::copy(row, weighted).out;
    std::ranges::copy(knotsU, lists.knotUEntries().begin());
    std::ranges::copy(knotsV, lists.knotVEntries().begin());
    auto homogeneous = lists.homogeneousEntries().begin();
    // A given homogeneous net is copied value for value, so a stored surface keeps exactly the
    // numbers it was saved with instead of newly rounded products.
    if (homogeneousControlPoints != nullptr) {
        for (const auto& row : *homogeneousControlPoints)
            homogeneous = std::ranges::copy(row, homogeneous).out;
    } else {
        // (w·x, w·y, w·z, w) per control point, row by row.
        const std::span<const Vec3d> p = lists.controlPointEntries();
        const std::span<const double> w = lists.weightEntries();
        // Reads the points and weights back from the block, so it must follow their copies above.
        // Point (2, 4, 6) with weight 0.5 becomes (1, 2, 3, 0.5).
        for (std::size_t k = 0; k < p.size(); ++k)
            homogeneous[k] = {p[k].x * w[k], p[k].y * w[k], p[k].z * w[k], w[k]};
    }
    return lists;
}

NURBSSurface::NURBSSurface(int64_t degreeU, int64_t degreeV, ControlNet controlPoints, WeightNet weights,
                           std::vector<double> knotsU, std::vector<double> knotsV, double tolerance) {
    // Runs before anything is indexed or allocated, as rangeOf and listsOf both rely on the counts
    // it has confirmed. It covers degrees, shapes and knots; the values of the weights and the
    // tolerance are taken as given.
    if (auto violation = firstViolation(degreeU, degreeV, controlPoints, weights, knotsU, knotsV)) {
        throw NURBSSurfaceError(std::move(*violation));
    }
    paramRangeU_ = rangeOf(knotsU, degreeU);
    paramRangeV_ = rangeOf(knotsV, degreeV);
    degreeU_ = degreeU;
    degreeV_ = degreeV;
    // The null pointer asks listsOf to compute the homogeneous net from the points and weights.
    lists_ = listsOf(controlPoints, weights, knotsU, knotsV, nullptr);
    tolerance_ = tolerance;
}

// The homogeneous net and the ranges are compared too, although the public constructor derives
// them: a decoded surface carries its stored ones, which need not equal a fresh computation.
// Tolerances compare exactly, so a NaN tolerance makes a surface unequal even to itself.
bool NURBSSurface::operator==(const NURBSSurface& other) const {
    return degreeU_ == other.degreeU_ && degreeV_ == other.degreeV_ &&
           controlPoints() == other.controlPoints() && weights() == other.weights() &&
           knotsU() == other.knotsU() && knotsV() == other.knotsV() && tolerance_ == other.tolerance_ &&
           homogeneousControlPoints() == other.homogeneousControlPoints() &&
           paramRangeU_ == other.paramRangeU_ && paramRangeV_ == other.paramRangeV_;
}

// The StoredFields tag selects this constructor, which keeps the ranges and the homogeneous net as
// given and tests structure only, not knot order.
NURBSSurface::NURBSSurface(StoredFields, int64_t degreeU, int64_t degreeV, ControlNet controlPoints,
                           WeightNet weights, std::vector<double> knotsU, std::vector<double> knotsV,
                           double tolerance, HomogeneousNet homogeneousControlPoints, ClosedRange paramRangeU,
                           ClosedRange paramRangeV)
    : degreeU_(degreeU),
      degreeV_(degreeV),
      tolerance_(tolerance),
      paramRangeU_(paramRangeU),
      paramRangeV_(paramRangeV) {
    // Checked before the nets are laid out one row after another, which needs them rectangular.
    if (auto problem = structuralProblem(degreeU, degreeV, controlPoints, weights, knotsU, knotsV,
                                         homogeneousControlPoints)) {
        // A logic error and not a NURBSSurfaceError, because decode has already run the same
        // check: arriving here means a caller left it out.
        throw std::logic_error("stored NURBS surface used without its structural check: " + *problem);
    }
    lists_ = listsOf(controlPoints, weights, knotsU, knotsV, &homogeneousControlPoints);
}

// Repeats the public constructor's checks on the surface's own lists. It can be false for a
// decoded surface, whose knots may decrease. The ranges are derived afresh from the knots, so the
// stored ranges and homogeneous net have no say in the result.
bool NURBSSurface::isValid() const noexcept {
    return !firstViolation(degreeU_, degreeV_, controlPoints(), weights(), knotsU(), knotsV()).has_value();
}

// Tests just what laying out and indexing the lists depends on: degrees, counts and row lengths.
// Knot order and values are left to isValid. Returns the first problem as text, or nothing.
std::optional<std::string> NURBSSurface::structuralProblem(int64_t degreeU, int64_t degreeV,
                                                           const ControlNet& controlPoints,
                                                           const WeightNet& weights,
                                                           const std::vector<double>& knotsU,
                                                           const std::vector<double>& knotsV,
                                                           const HomogeneousNet& homogeneousControlPoints) {
    if (!isDegreeInRange(degreeU)) return "degreeU " + std::to_string(degreeU) + " is outside 1...9";
    if (!isDegreeInRange(degreeV)) return "degreeV " + std::to_string(degreeV) + " is outside 1...9";
    if (controlPoints.empty() || controlPoints.front().empty())
        return std::string("the control net is empty");
    const int64_t nV = std::ssize(controlPoints);
    const int64_t nU = std::ssize(controlPoints.front());
    if (auto problem = shapeProblem(controlPoints, "controlPoints", nV, nU)) return problem;
    // Five points in U at degree 3 need 5 + 3 + 1 = 9 knots.
    if (std::ssize(knotsU) != nU + degreeU + 1) {
        return "knotsU has " + std::to_string(knotsU.size()) + " knots where " +
               std::to_string(nU + degreeU + 1) + " are needed";
    }
    if (std::ssize(knotsV) != nV + degreeV + 1) {
        return "knotsV has " + std::to_string(knotsV.size()) + " knots where " +
               std::to_string(nV + degreeV + 1) + " are needed";
    }
    if (auto problem = shapeProblem(weights, "weights", nV, nU)) return problem;
    // The last check's result is the answer for the whole: nothing here means every check passed.
    return shapeProblem(homogeneousControlPoints, "homogeneousControlPoints", nV, nU);
}

namespace {

// A net is written as the sequence of its rows, each as the list it is: what a net of rows of
// vectors writes.
template <class T>
void encodeNet(KeyedEncoder& record, std::string_view key, SurfaceNet<T> net) {
    UnkeyedEncoder rows = record.nestedUnkeyed(key);
    for (const CurveList<T> row : net) rows.encode(std::span<const T>(row));
}

}  // namespace

// Writes the derived homogeneous net and ranges along with the defining fields, since decode
// restores them without recomputing. The keys have to match those decode reads.
void Codec<NURBSSurface>::encode(Encoder& encoder, const NURBSSurface& surface) {
    KeyedEncoder record = encoder.keyed();
    record.encode("degreeU", surface.degreeU_);
    record.encode("degreeV", surface.degreeV_);
    encodeNet(record, "controlPoints", surface.controlPoints());
    encodeNet(record, "weights", surface.weights());
    record.encode("knotsU", std::span<const double>(surface.knotsU()));
    record.encode("knotsV", std::span<const double>(surface.knotsV()));
    record.encode("tolerance", surface.tolerance_);
    encodeNet(record, "homogeneousControlPoints", surface.homogeneousControlPoints());
    record.encode("paramRangeU", surface.paramRangeU_);
    record.encode("paramRangeV", surface.paramRangeV_);
}

NURBSSurface Codec<NURBSSurface>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    const auto degreeU = record.decode<int64_t>("degreeU");
    const auto degreeV = record.decode<int64_t>("degreeV");
    auto controlPoints = record.decode<NURBSSurface::ControlNet>("controlPoints");
    auto weights = record.decode<NURBSSurface::WeightNet>("weights");
    auto knotsU = record.decode<std::vector<double>>("knotsU");
    auto knotsV = record.decode<std::vector<double>>("knotsV");
    const auto tolerance = record.decode<double>("tolerance");
    auto homogeneous = record.decode<NURBSSurface::HomogeneousNet>("homogeneousControlPoints");
    const auto paramRangeU = record.decode<ClosedRange>("paramRangeU");
    const auto paramRangeV = record.decode<ClosedRange>("paramRangeV");
    // Checked before construction so that a malformed record is reported through the decoder as
    // corrupted data, not as the constructor's logic error. The lists are only read here and moved
    // afterwards.
    if (auto problem = NURBSSurface::structuralProblem(degreeU, degreeV, controlPoints, weights, knotsU,
                                                       knotsV, homogeneous))
        decoder.fail(DecodingError::Kind::dataCorrupted, "NURBS surface: " + *problem);
    return NURBSSurface(NURBSSurface::StoredFields{}, degreeU, degreeV, std::move(controlPoints),
                        std::move(weights), std::move(knotsU), std::move(knotsV), tolerance,
                        std::move(homogeneous), paramRangeU, paramRangeV);
}

}  // namespace zintrel
