// The NURBS curve record: definition checks, the cached homogeneous points and parameter range,
// the structural check of stored fields, the error's description and the serialised form.
#include "ZintrelCore/Geometry/NURBSCurve.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

constexpr int64_t minDegree = 1;

std::string decimalText(int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string curveErrorMessage(const NURBSCurveError::Case& c) {
    struct Describe {
        std::string operator()(const NURBSCurveError::InvalidDegree& e) const {
            return "NURBSCurveError.invalidDegree(degree: " + decimalText(e.degree) + ")";
        }
        std::string operator()(const NURBSCurveError::InvalidRelation& e) const {
            return "NURBSCurveError.invalidRelation(degree: " + decimalText(e.degree) +
                   ", knotCount: " + decimalText(e.knotCount) +
                   ", controlPointCount: " + decimalText(e.controlPointCount) + ")";
        }
        std::string operator()(const NURBSCurveError::WeightCountMismatch& e) const {
            return "NURBSCurveError.weightCountMismatch(weightCount: " + decimalText(e.weightCount) +
                   ", controlPointCount: " + decimalText(e.controlPointCount) + ")";
        }
        std::string operator()(const NURBSCurveError::NonMonotonicKnots&) const {
            return "NURBSCurveError.nonMonotonicKnots";
        }
    };
    return std::visit(Describe{}, c);
}

// The first failing definition check, in the order the checks must run, or nothing.
std::optional<NURBSCurveError::Case> definitionFault(int64_t degree, const std::vector<Vec3d>& controlPoints,
                                                     const std::vector<double>& weights,
                                                     const std::vector<double>& knots) {
    if (degree < minDegree || degree > NURBSCurve::maxDegree) return NURBSCurveError::InvalidDegree{degree};
    if (std::ssize(knots) - degree - 1 != std::ssize(controlPoints))
        return NURBSCurveError::InvalidRelation{degree, std::ssize(knots), std::ssize(controlPoints)};
    if (weights.size() != controlPoints.size())
        return NURBSCurveError::WeightCountMismatch{std::ssize(weights), std::ssize(controlPoints)};
    // Each knot against the one before it (the first against itself). A NaN never compares smaller.
    for (size_t i = 0; i < knots.size(); ++i) {
        if (knots[i] < knots[i == 0 ? 0 : i - 1]) return NURBSCurveError::NonMonotonicKnots{};
    }
    return std::nullopt;
}

// knots[degree] … knots[n]; refused when lower ≤ upper does not hold (inverted, or a NaN end).
ClosedRange parameterRangeOf(int64_t degree, const std::vector<double>& knots) {
    const double lower = knots[static_cast<size_t>(degree)];
    const double upper = knots[knots.size() - static_cast<size_t>(degree) - 1];
    if (!(lower <= upper)) throw NURBSCurveError(NURBSCurveError::NonMonotonicKnots{});
    return {lower, upper};
}

}  // namespace

NURBSCurveError::NURBSCurveError(Case c) : ZintrelError(curveErrorMessage(c)), value_(std::move(c)) {}

void NURBSCurve::validateNURBS(int64_t degree, const std::vector<Vec3d>& controlPoints,
                               const std::vector<double>& weights, const std::vector<double>& knots) {
    if (auto fault = definitionFault(degree, controlPoints, weights, knots)) throw NURBSCurveError(*fault);
}

NURBSCurve::NURBSCurve(int64_t degree, std::vector<Vec3d> controlPoints, std::vector<double> weights,
                       std::vector<double> knots, double tolerance)
    : degree_(degree),
      lists_(std::make_shared<Lists>(
          Lists{std::move(controlPoints), std::move(weights), std::move(knots), {}})),
      tolerance_(tolerance) {
    recheckAndCache();
}

void NURBSCurve::recheckAndCache() {
    Lists& lists = ownLists();
    validateNURBS(degree_, lists.controlPoints, lists.weights, lists.knots);
    lists.homogeneousControlPoints.resize(lists.controlPoints.size());
    for (size_t i = 0; i < lists.controlPoints.size(); ++i) {
        const Vec3d p = lists.controlPoints[i];
        const double w = lists.weights[i];
        lists.homogeneousControlPoints[i] = Vec4d(p.x * w, p.y * w, p.z * w, w);
    }
    paramRange_ = parameterRangeOf(degree_, lists.knots);
}

NURBSCurve::Lists& NURBSCurve::ownLists() {
    if (!lists_) {
        lists_ = std::make_shared<Lists>();
    } else if (lists_.use_count() > 1) {
        lists_ = std::make_shared<Lists>(*lists_);
    } else {
        lists_->reversed.clear();
    }
    return *lists_;
}

std::shared_ptr<const NURBSCurve> NURBSCurve::ReversedCurve::keep(std::shared_ptr<const NURBSCurve> made) const {
    std::shared_ptr<const NURBSCurve> kept;
    if (curve_.compare_exchange_strong(kept, made, std::memory_order_acq_rel)) return made;
    return kept;
}

// Constant-initialised (empty vectors), so reading it needs no guard.
const NURBSCurve::Lists NURBSCurve::noLists_;

bool NURBSCurve::operator==(const NURBSCurve& other) const {
    const Lists& a = lists();
    const Lists& b = other.lists();
    return degree_ == other.degree_ && a.controlPoints == b.controlPoints && a.weights == b.weights &&
           a.knots == b.knots && tolerance_ == other.tolerance_ &&
           a.homogeneousControlPoints == b.homogeneousControlPoints && paramRange_ == other.paramRange_;
}

namespace {

template <class T>
std::string_view bytesOf(const std::vector<T>& list) {
    return {reinterpret_cast<const char*>(list.data()), list.size() * sizeof(T)};
}

// Mixes a list's bytes into h a word at a time: the lists hold doubles only, so their bytes are whole
// 64-bit words, and a multiply per word costs a fraction of hashing them byte by byte (a builder
// hashes every pcurve it makes). Its length goes in too, so that lists split differently differ.
template <class T>
std::uint64_t mixedWords(std::uint64_t h, const std::vector<T>& list) {
    static_assert(sizeof(T) % sizeof(std::uint64_t) == 0);
    constexpr std::uint64_t odd = 0x9E3779B97F4A7C15ULL;
    const std::string_view bytes = bytesOf(list);
    for (std::size_t at = 0; at < bytes.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        h = std::rotl((h ^ word) * odd, 29);
    }
    return (h ^ list.size()) * odd;
}

}  // namespace

std::size_t NURBSCurve::listsHash() const {
    const Lists& a = lists();
    std::uint64_t h = static_cast<std::uint64_t>(degree_);
    h = mixedWords(h, a.controlPoints);
    h = mixedWords(h, a.weights);
    h = mixedWords(h, a.knots);
    h = mixedWords(h, a.homogeneousControlPoints);
    return static_cast<std::size_t>(h ^ (h >> 32));
}

bool NURBSCurve::shareListsOf(const NURBSCurve& other) {
    if (lists_ == other.lists_) return true;
    if (!lists_ || !other.lists_ || degree_ != other.degree_) return false;
    const Lists& a = *lists_;
    const Lists& b = *other.lists_;
    if (bytesOf(a.controlPoints) != bytesOf(b.controlPoints) || bytesOf(a.weights) != bytesOf(b.weights) ||
        bytesOf(a.knots) != bytesOf(b.knots) ||
        bytesOf(a.homogeneousControlPoints) != bytesOf(b.homogeneousControlPoints))
        return false;
    lists_ = other.lists_;
    return true;
}

NURBSCurve CurveListsPool::shared(NURBSCurve curve) {
    const std::size_t hash = curve.listsHash();
    const auto [first, last] = seen_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (curve.shareListsOf(it->second)) return curve;
    }
    seen_.emplace(hash, curve);
    return curve;
}

NURBSCurve::NURBSCurve(StoredFields, int64_t degree, std::vector<Vec3d> controlPoints,
                       std::vector<double> weights, std::vector<double> knots, double tolerance,
                       std::vector<Vec4d> homogeneousControlPoints, ClosedRange paramRange)
    : degree_(degree),
      lists_(std::make_shared<Lists>(Lists{std::move(controlPoints), std::move(weights), std::move(knots),
                                           std::move(homogeneousControlPoints)})),
      tolerance_(tolerance),
      paramRange_(paramRange) {
    if (auto problem = structuralProblem(degree_, lists_->controlPoints, lists_->weights, lists_->knots,
                                         lists_->homogeneousControlPoints))
        throw std::logic_error("stored NURBS curve used without its structural check: " + *problem);
}

std::optional<std::string> NURBSCurve::structuralProblem(int64_t degree,
                                                         const std::vector<Vec3d>& controlPoints,
                                                         const std::vector<double>& weights,
                                                         const std::vector<double>& knots,
                                                         const std::vector<Vec4d>& homogeneousControlPoints) {
    const int64_t n = std::ssize(controlPoints);
    if (degree < minDegree || degree > maxDegree)
        return "NURBS curve degree " + decimalText(degree) + " is outside 1 to 9";
    if (std::ssize(knots) != n + degree + 1)
        return "NURBS curve has " + decimalText(std::ssize(knots)) + " knots where " + decimalText(n) +
               " control points of degree " + decimalText(degree) + " need " + decimalText(n + degree + 1);
    if (std::ssize(weights) != n)
        return "NURBS curve has " + decimalText(std::ssize(weights)) + " weights for " + decimalText(n) +
               " control points";
    if (std::ssize(homogeneousControlPoints) != n)
        return "NURBS curve has " + decimalText(std::ssize(homogeneousControlPoints)) +
               " homogeneous control points for " + decimalText(n) + " control points";
    return std::nullopt;
}

bool NURBSCurve::isValid() const noexcept {
    return !definitionFault(degree_, controlPoints(), weights(), knots()).has_value();
}

void Codec<NURBSCurve>::encode(Encoder& encoder, const NURBSCurve& curve) {
    KeyedEncoder record = encoder.keyed();
    record.encode("degree", curve.degree_);
    record.encode("controlPoints", curve.controlPoints());
    record.encode("weights", curve.weights());
    record.encode("knots", curve.knots());
    record.encode("tolerance", curve.tolerance_);
    record.encode("homogeneousControlPoints", curve.homogeneousControlPoints());
    record.encode("paramRange", curve.paramRange_);
}

NURBSCurve Codec<NURBSCurve>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    const auto degree = record.decode<int64_t>("degree");
    auto controlPoints = record.decode<std::vector<Vec3d>>("controlPoints");
    auto weights = record.decode<std::vector<double>>("weights");
    auto knots = record.decode<std::vector<double>>("knots");
    const auto tolerance = record.decode<double>("tolerance");
    auto homogeneous = record.decode<std::vector<Vec4d>>("homogeneousControlPoints");
    const auto paramRange = record.decode<ClosedRange>("paramRange");
    if (auto problem = NURBSCurve::structuralProblem(degree, controlPoints, weights, knots, homogeneous))
        decoder.fail(DecodingError::Kind::dataCorrupted, *problem);
    return NURBSCurve(NURBSCurve::StoredFields{}, degree, std::move(controlPoints), std::move(weights),
                      std::move(knots), tolerance, std::move(homogeneous), paramRange);
}

}  // namespace zintrel
