// The NURBS surface record: its error, the ordered validation, the cached homogeneous net and
// parameter ranges, the structural check that stored surfaces pass before evaluation, and the
// serialised form.
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

constexpr int64_t minDegree = 1;

// "name(label: value, ...)", or the bare name for a case without payload.
std::string caseText(std::string_view name,
                     std::initializer_list<std::pair<std::string_view, int64_t>> payload) {
    std::string text(name);
    if (payload.size() == 0) return text;
    text += '(';
    for (const auto& [label, value] : payload) {
        if (text.back() != '(') text += ", ";
        text.append(label).append(": ").append(std::to_string(value));
    }
    return text + ')';
}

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
bool isNonDecreasing(const std::vector<double>& knots) {
    for (std::size_t i = 1; i < knots.size(); ++i) {
        if (knots[i] < knots[i - 1]) return false;
    }
    return true;
}

// knots[degree] ... knots[count − degree − 1]. Only meaningful once the knot count matches the net.
ClosedRange rangeOf(const std::vector<double>& knots, int64_t degree) {
    return {knots[static_cast<std::size_t>(degree)],
            knots[knots.size() - 1 - static_cast<std::size_t>(degree)]};
}

// Ordered and free of NaN. A net with fewer than degree + 1 points passes the count checks yet can
// put the lower end above the upper end, and a NaN end knot passes the order check: neither leaves
// a range to evaluate on.
bool isUsableRange(ClosedRange range) {
    return range.lower <= range.upper;
}

// The constructor's checks in their order; the first failure, or nothing.
std::optional<NURBSSurfaceError::Case> firstViolation(int64_t degreeU, int64_t degreeV,
                                                      const NURBSSurface::ControlNet& controlPoints,
                                                      const NURBSSurface::WeightNet& weights,
                                                      const std::vector<double>& knotsU,
                                                      const std::vector<double>& knotsV) {
    using E = NURBSSurfaceError;
    if (!isDegreeInRange(degreeU)) return E::InvalidDegreeU{degreeU};
    if (!isDegreeInRange(degreeV)) return E::InvalidDegreeV{degreeV};
    if (controlPoints.empty() || controlPoints.front().empty()) return E::EmptyControlPoints{};
    const int64_t nV = std::ssize(controlPoints);
    const int64_t nU = std::ssize(controlPoints.front());
    for (const auto& row : controlPoints) {
        if (std::ssize(row) != nU) return E::NonRectangularControlPoints{};
    }
    if (std::ssize(knotsU) - degreeU - 1 != nU) return E::InvalidRelationU{degreeU, std::ssize(knotsU), nU};
    if (std::ssize(knotsV) - degreeV - 1 != nV) return E::InvalidRelationV{degreeV, std::ssize(knotsV), nV};
    if (std::ssize(weights) != nV) return E::WeightRowCountMismatch{std::ssize(weights), nV};
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (std::ssize(weights[i]) != nU)
            return E::WeightColumnCountMismatch{static_cast<int64_t>(i), std::ssize(weights[i]), nU};
    }
    if (!isNonDecreasing(knotsU)) return E::NonMonotonicKnotsU{};
    if (!isNonDecreasing(knotsV)) return E::NonMonotonicKnotsV{};
    if (!isUsableRange(rangeOf(knotsU, degreeU))) return E::NonMonotonicKnotsU{};
    if (!isUsableRange(rangeOf(knotsV, degreeV))) return E::NonMonotonicKnotsV{};
    return std::nullopt;
}

// (w·x, w·y, w·z, w) per control point, row by row.
NURBSSurface::HomogeneousNet homogeneousNet(const NURBSSurface::ControlNet& controlPoints,
                                            const NURBSSurface::WeightNet& weights) {
    NURBSSurface::HomogeneousNet net;
    net.reserve(controlPoints.size());
    for (std::size_t i = 0; i < controlPoints.size(); ++i) {
        std::vector<Vec4d> row;
        row.reserve(controlPoints[i].size());
        for (std::size_t j = 0; j < controlPoints[i].size(); ++j) {
            const Vec3d p = controlPoints[i][j];
            const double w = weights[i][j];
            row.push_back({p.x * w, p.y * w, p.z * w, w});
        }
        net.push_back(std::move(row));
    }
    return net;
}

template <class Row>
std::optional<std::string> shapeProblem(const std::vector<Row>& rows, std::string_view name, int64_t nV,
                                        int64_t nU) {
    if (std::ssize(rows) != nV) {
        return std::string(name) + " has " + std::to_string(rows.size()) + " rows for a net of " +
               std::to_string(nV) + " rows";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (std::ssize(rows[i]) != nU) {
            return std::string(name) + " row " + std::to_string(i) + " has " +
                   std::to_string(rows[i].size()) + " entries for rows of " + std::to_string(nU) +
                   " control points";
        }
    }
    return std::nullopt;
}

}  // namespace

NURBSSurfaceError::NURBSSurfaceError(Case value)
    : ZintrelError(surfaceErrorMessage(value)), value_(std::move(value)) {}

NURBSSurface::NURBSSurface(int64_t degreeU, int64_t degreeV, ControlNet controlPoints, WeightNet weights,
                           std::vector<double> knotsU, std::vector<double> knotsV, double tolerance) {
    if (auto violation = firstViolation(degreeU, degreeV, controlPoints, weights, knotsU, knotsV)) {
        throw NURBSSurfaceError(std::move(*violation));
    }
    HomogeneousNet homogeneous = homogeneousNet(controlPoints, weights);
    paramRangeU_ = rangeOf(knotsU, degreeU);
    paramRangeV_ = rangeOf(knotsV, degreeV);
    degreeU_ = degreeU;
    degreeV_ = degreeV;
    lists_ = std::make_shared<const Lists>(Lists{std::move(controlPoints), std::move(weights),
                                                 std::move(knotsU), std::move(knotsV),
                                                 std::move(homogeneous)});
    tolerance_ = tolerance;
}

// Constant-initialised (empty vectors), so reading it needs no guard.
const NURBSSurface::Lists NURBSSurface::noLists_;

bool NURBSSurface::operator==(const NURBSSurface& other) const {
    const Lists& a = lists();
    const Lists& b = other.lists();
    return degreeU_ == other.degreeU_ && degreeV_ == other.degreeV_ && a.controlPoints == b.controlPoints &&
           a.weights == b.weights && a.knotsU == b.knotsU && a.knotsV == b.knotsV &&
           tolerance_ == other.tolerance_ && a.homogeneousControlPoints == b.homogeneousControlPoints &&
           paramRangeU_ == other.paramRangeU_ && paramRangeV_ == other.paramRangeV_;
}

NURBSSurface::NURBSSurface(StoredFields, int64_t degreeU, int64_t degreeV, ControlNet controlPoints,
                           WeightNet weights, std::vector<double> knotsU, std::vector<double> knotsV,
                           double tolerance, HomogeneousNet homogeneousControlPoints, ClosedRange paramRangeU,
                           ClosedRange paramRangeV)
    : degreeU_(degreeU),
      degreeV_(degreeV),
      lists_(std::make_shared<const Lists>(Lists{std::move(controlPoints), std::move(weights),
                                                 std::move(knotsU), std::move(knotsV),
                                                 std::move(homogeneousControlPoints)})),
      tolerance_(tolerance),
      paramRangeU_(paramRangeU),
      paramRangeV_(paramRangeV) {
    // The arguments were moved into the lists: read them back from there.
    if (auto problem = structuralProblem(degreeU_, degreeV_, this->controlPoints(), this->weights(),
                                         this->knotsU(), this->knotsV(), this->homogeneousControlPoints())) {
        throw std::logic_error("stored NURBS surface used without its structural check: " + *problem);
    }
}

bool NURBSSurface::isValid() const noexcept {
    return !firstViolation(degreeU_, degreeV_, controlPoints(), weights(), knotsU(), knotsV()).has_value();
}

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
    if (std::ssize(knotsU) != nU + degreeU + 1) {
        return "knotsU has " + std::to_string(knotsU.size()) + " knots where " +
               std::to_string(nU + degreeU + 1) + " are needed";
    }
    if (std::ssize(knotsV) != nV + degreeV + 1) {
        return "knotsV has " + std::to_string(knotsV.size()) + " knots where " +
               std::to_string(nV + degreeV + 1) + " are needed";
    }
    if (auto problem = shapeProblem(weights, "weights", nV, nU)) return problem;
    return shapeProblem(homogeneousControlPoints, "homogeneousControlPoints", nV, nU);
}

void Codec<NURBSSurface>::encode(Encoder& encoder, const NURBSSurface& surface) {
    KeyedEncoder record = encoder.keyed();
    record.encode("degreeU", surface.degreeU_);
    record.encode("degreeV", surface.degreeV_);
    record.encode("controlPoints", surface.controlPoints());
    record.encode("weights", surface.weights());
    record.encode("knotsU", surface.knotsU());
    record.encode("knotsV", surface.knotsV());
    record.encode("tolerance", surface.tolerance_);
    record.encode("homogeneousControlPoints", surface.homogeneousControlPoints());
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
    if (auto problem = NURBSSurface::structuralProblem(degreeU, degreeV, controlPoints, weights, knotsU,
                                                       knotsV, homogeneous))
        decoder.fail(DecodingError::Kind::dataCorrupted, "NURBS surface: " + *problem);
    return NURBSSurface(NURBSSurface::StoredFields{}, degreeU, degreeV, std::move(controlPoints),
                        std::move(weights), std::move(knotsU), std::move(knotsV), tolerance,
                        std::move(homogeneous), paramRangeU, paramRangeV);
}

}  // namespace zintrel
