// The NURBS curve record: definition checks, the cached homogeneous points and parameter range,
// the structural check of stored fields, the error's description and the serialised form.
#include "ZintrelCore/Geometry/NURBSCurve.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

// Shared by the definition check and the structural check. The message in structuralProblem spells
// both degree limits out as text, so a changed limit has to be changed there too.
constexpr int64_t minDegree = 1;

// An int64_t takes at most 20 characters, 19 digits and a sign, so the buffer of 24 cannot run out
// and the result's error code needs no look.
std::string decimalText(int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// std::visit needs an overload for each alternative, so a case added to the variant without a text
// here does not compile.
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
std::optional<NURBSCurveError::Case> definitionFault(int64_t degree, std::span<const Vec3d> controlPoints,
                                                     std::span<const double> weights,
                                                     std::span<const double> knots) {
    // The degree goes first because the count check below does arithmetic with it. When several
    // things are wrong, this order decides which error the caller sees.
    if (degree < minDegree || degree > NURBSCurve::maxDegree) return NURBSCurveError::InvalidDegree{degree};
    // A cubic with 4 control points needs 8 knots: 8 - 3 - 1 = 4.
    if (std::ssize(knots) - degree - 1 != std::ssize(controlPoints))
        return NURBSCurveError::InvalidRelation{degree, std::ssize(knots), std::ssize(controlPoints)};
    if (weights.size() != controlPoints.size())
        return NURBSCurveError::WeightCountMismatch{std::ssize(weights), std::ssize(controlPoints)};
    // Each knot against the one before it (the first against itself). A NaN never compares smaller.
    for (size_t i = 0; i < knots.size(); ++i) {
        // Equal neighbours pass, since repeated knots are legal and clamped ends depend on them.
        if (knots[i] < knots[i == 0 ? 0 : i - 1]) return NURBSCurveError::NonMonotonicKnots{};
    }
    return std::nullopt;
}

// knots[degree] … knots[n]; refused when lower ≤ upper does not hold (inverted, or a NaN end).
ClosedRange parameterRangeOf(int64_t degree, std::span<const double> knots) {
    // Both indices rely on the count relation checked earlier. Degree 2 with knots 0 0 0 1 1 1
    // reads knots[2] = 0 and knots[3] = 1. With no control points the two indices swap ends, and
    // the range holds only if all knots are equal.
    const double lower = knots[static_cast<size_t>(degree)];
    const double upper = knots[knots.size() - static_cast<size_t>(degree) - 1];
    if (!(lower <= upper)) throw NURBSCurveError(NURBSCurveError::NonMonotonicKnots{});
    return {lower, upper};
}

}  // namespace

// The base is initialised before value_, so the message is built from c before c is moved from.
NURBSCurveError::NURBSCurveError(Case c) : ZintrelError(curveErrorMessage(c)), value_(std::move(c)) {}

// Throws the first fault found and changes nothing. It has to pass before parameterRangeOf runs,
// which indexes the knots by these counts unchecked.
void NURBSCurve::validateNURBS(int64_t degree, std::span<const Vec3d> controlPoints,
                               std::span<const double> weights, std::span<const double> knots) {
    if (auto fault = definitionFault(degree, controlPoints, weights, knots)) throw NURBSCurveError(*fault);
}

namespace {

// The block's counts are 32 bits wide: a curve of four billion points would not fit in memory anyway.
std::uint32_t blockCount(std::size_t count) {
    // Throws rather than let the cast cut the count short, which would leave a block whose header
    // disagrees with its size.
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("NURBS curve list too long");
    return static_cast<std::uint32_t>(count);
}

}  // namespace

// One allocation holds the header and, from arraysAt on, room for the four lists. Only the header
// is constructed: the numbers are raw until the caller writes them, so whoever makes a block must
// fill every list before it is read.
NURBSCurve::Lists::Lists(std::size_t pointCount, std::size_t knotCount) {
    // Both counts are checked before the allocation, so a throw here leaves nothing to free.
    const std::uint32_t points = blockCount(pointCount);
    const std::uint32_t knotsHeld = blockCount(knotCount);
    const std::size_t bytes =
        arraysAt + pointCount * (sizeof(Vec4d) + sizeof(Vec3d) + sizeof(double)) + knotCount * sizeof(double);
    block_ = ::new (::operator new(bytes)) Header{};
    block_->pointCount = points;
    block_->knotCount = knotsHeld;
}

// A copy shares the block. Relaxed order is enough for the increment, because the source's own
// reference keeps the block alive meanwhile.
NURBSCurve::Lists::Lists(const Lists& other) noexcept : block_(other.block_) {
    if (block_) block_->references.fetch_add(1, std::memory_order_relaxed);
}

NURBSCurve::Lists::~Lists() {
    // fetch_sub returns the count before the decrement, so 1 means this was the last owner.
    // Release hands on what this owner did with the block, and acquire lets the last one see all
    // of it before the block goes.
    if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The header was made by placement new, so its destructor is called by hand before the raw
        // memory is released.
        block_->~Header();
        ::operator delete(block_);
    }
}

// The acquire load pairs with the release in the destructor: an owner that reads 1 knows the
// former owners are done with the block and may write to it in place.
bool NURBSCurve::Lists::isShared() const {
    return block_ && block_->references.load(std::memory_order_acquire) > 1;
}

// The new block gets a fresh header, so the kept reversed curve is not carried over and the copy
// can be edited without leaving a stale one behind.
NURBSCurve::Lists NURBSCurve::Lists::copied() const {
    Lists copy(pointCount(), knotCount());
    std::ranges::copy(homogeneousControlPoints(), copy.homogeneousControlPoints().begin());
    std::ranges::copy(controlPoints(), copy.controlPoints().begin());
    std::ranges::copy(weights(), copy.weights().begin());
    std::ranges::copy(knots(), copy.knots().begin());
    return copy;
}

// Needs a block: unlike dropReversal, it does not test for an empty handle.
const NURBSCurve::ReversedCurve& NURBSCurve::Lists::reversed() const {
    return block_->reversed;
}

// The kept reversed curve describes the lists as they are now, so it must go before they are
// changed in place.
void NURBSCurve::Lists::dropReversal() {
    if (block_) block_->reversed.clear();
}

NURBSCurve::NURBSCurve(int64_t degree, std::span<const Vec3d> controlPoints, std::span<const double> weights,
                       std::span<const double> knots, double tolerance)
    : degree_(degree), tolerance_(tolerance) {
    // The counts are checked before the block is sized by them.
    validateNURBS(degree_, controlPoints, weights, knots);
    // Three lists are filled here and the homogeneous points by cache(), which completes the
    // block.
    lists_ = Lists(controlPoints.size(), knots.size());
    std::ranges::copy(controlPoints, lists_.controlPoints().begin());
    std::ranges::copy(weights, lists_.weights().begin());
    std::ranges::copy(knots, lists_.knots().begin());
    cache();
}

// For use after a field or list was edited. The lists are made this curve's own first, because
// cache() writes into the block. If the check throws, the edit stays, and the homogeneous points
// and range are still those from before it.
void NURBSCurve::recheckAndCache() {
    const Lists& lists = ownLists();
    validateNURBS(degree_, lists.controlPoints(), lists.weights(), lists.knots());
    cache();
}

// Writes straight into the block, so the caller must be its only owner, and the counts must have
// passed validateNURBS.
void NURBSCurve::cache() {
    Lists& lists = lists_;
    const std::span<const Vec3d> points = lists.controlPoints();
    const std::span<const double> weights = lists.weights();
    const std::span<Vec4d> homogeneous = lists.homogeneousControlPoints();
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec3d p = points[i];
        const double w = weights[i];
        // The point (2, 0, 0) with weight 0.5 becomes (1, 0, 0, 0.5); dividing by the last
        // component gives the point back. In this form knot insertion is plain linear blending.
        homogeneous[i] = Vec4d(p.x * w, p.y * w, p.z * w, w);
    }
    paramRange_ = parameterRangeOf(degree_, lists.knots());
}

// Gives lists that may be written without another curve noticing: an empty handle gets a block of
// no points and no knots, a shared block is copied, and a block owned alone is kept but loses its
// reversed curve. Every change to the lists has to go through here first.
NURBSCurve::Lists& NURBSCurve::ownLists() {
    if (!lists_) {
        lists_ = Lists(0, 0);
    } else if (lists_.isShared()) {
        lists_ = lists_.copied();
    } else {
        lists_.dropReversal();
    }
    return lists_;
}

// The first curve stored wins. If another thread got there before, the failed exchange loads its
// curve into kept, and that one is returned, so all callers share one object. The strong form
// matters: a spurious failure would leave kept null.
std::shared_ptr<const NURBSCurve> NURBSCurve::ReversedCurve::keep(std::shared_ptr<const NURBSCurve> made) const {
    std::shared_ptr<const NURBSCurve> kept;
    if (curve_.compare_exchange_strong(kept, made, std::memory_order_acq_rel)) return made;
    return kept;
}

// Compares values, not bytes: a weight of 0.0 equals -0.0, and a NaN weight or knot makes a curve
// unequal even to itself. The derived points and range count too, because a decoded curve carries
// them as stored.
bool NURBSCurve::operator==(const NURBSCurve& other) const {
    return degree_ == other.degree_ && std::ranges::equal(controlPoints(), other.controlPoints()) &&
           std::ranges::equal(weights(), other.weights()) && std::ranges::equal(knots(), other.knots()) &&
           tolerance_ == other.tolerance_ &&
           std::ranges::equal(homogeneousControlPoints(), other.homogeneousControlPoints()) &&
           paramRange_ == other.paramRange_;
}

namespace {

// A view, not a copy: it is good only while the list lives. Comparing two such views compares
// length and bits, so 0.0 and -0.0 differ.
template <class T>
std::string_view bytesOf(std::span<const T> list) {
    return {reinterpret_cast<const char*>(list.data()), list.size() * sizeof(T)};
}

// Mixes a list's bytes into h a word at a time: the lists hold doubles only, so their bytes are whole
// 64-bit words, and a multiply per word costs a fraction of hashing them byte by byte (a builder
// hashes every pcurve it makes). Its length goes in too, so that lists split differently differ.
template <class T>
std::uint64_t mixedWords(std::uint64_t h, std::span<const T> list) {
    // Keeps the loop below from reading past the end of a list whose bytes are not whole words.
    static_assert(sizeof(T) % sizeof(std::uint64_t) == 0);
    // Multiplying by an odd number modulo 2^64 can be undone, so no bits are lost. A product
    // carries changes only upward, and the rotation brings them back down for the next word.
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

// Covers just what shareListsOf compares, the degree and the bytes of the four lists, so curves
// that can share always hash alike. Tolerance and range are left out, since they lie outside the
// block.
std::size_t NURBSCurve::listsHash() const {
    std::uint64_t h = static_cast<std::uint64_t>(degree_);
    h = mixedWords(h, controlPoints());
    h = mixedWords(h, weights());
    h = mixedWords(h, knots());
    h = mixedWords(h, homogeneousControlPoints());
    // Folds the upper half into the lower, so the upper bits still count where only the low ones
    // are used.
    return static_cast<std::size_t>(h ^ (h >> 32));
}

// True means both curves now hold one block; false leaves this curve as it was. Tolerance and
// range stay this curve's own either way.
bool NURBSCurve::shareListsOf(const NURBSCurve& other) {
    if (lists_.sameBlock(other.lists_)) return true;
    if (!lists_ || !other.lists_ || degree_ != other.degree_) return false;
    // Bits are compared rather than values, so that taking the other block cannot change a single
    // stored number, not even the sign of a zero.
    if (bytesOf(controlPoints()) != bytesOf(other.controlPoints()) ||
        bytesOf(weights()) != bytesOf(other.weights()) || bytesOf(knots()) != bytesOf(other.knots()) ||
        bytesOf(homogeneousControlPoints()) != bytesOf(other.homogeneousControlPoints()))
        return false;
    lists_ = other.lists_;
    return true;
}

// The hash only narrows the search; shareListsOf decides, so a collision cannot merge different
// curves.
NURBSCurve CurveListsPool::shared(NURBSCurve curve) {
    const std::size_t hash = curve.listsHash();
    const auto [first, last] = seen_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (curve.shareListsOf(it->second)) return curve;
    }
    // The pool keeps a copy that shares the block. The lists therefore live at least as long as
    // this entry, and a later edit of the returned curve copies them first.
    seen_.emplace(hash, curve);
    return curve;
}

// Takes the homogeneous points and the range as given instead of deriving them, so a decoded curve
// keeps its stored numbers exactly. Callers must run structuralProblem beforehand; failing it here
// is a programming error, hence the logic_error.
NURBSCurve::NURBSCurve(StoredFields, int64_t degree, std::vector<Vec3d> controlPoints,
                       std::vector<double> weights, std::vector<double> knots, double tolerance,
                       std::vector<Vec4d> homogeneousControlPoints, ClosedRange paramRange)
    : degree_(degree), tolerance_(tolerance), paramRange_(paramRange) {
    if (auto problem = structuralProblem(degree_, controlPoints, weights, knots, homogeneousControlPoints))
        throw std::logic_error("stored NURBS curve used without its structural check: " + *problem);
    lists_ = Lists(controlPoints.size(), knots.size());
    std::ranges::copy(homogeneousControlPoints, lists_.homogeneousControlPoints().begin());
    std::ranges::copy(controlPoints, lists_.controlPoints().begin());
    std::ranges::copy(weights, lists_.weights().begin());
    std::ranges::copy(knots, lists_.knots().begin());
}

// Checks the degree and the list sizes only, which is what the block and its indexing depend on.
// Knots out of order pass here, and isValid reports them afterwards.
std::optional<std::string> NURBSCurve::structuralProblem(int64_t degree, std::span<const Vec3d> controlPoints,
                                                         std::span<const double> weights,
                                                         std::span<const double> knots,
                                                         std::span<const Vec4d> homogeneousControlPoints) {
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

// Runs the definition checks again without throwing, which tells something new for curves built
// from stored fields. It does not compare the homogeneous points or the range with the lists.
bool NURBSCurve::isValid() const noexcept {
    return !definitionFault(degree_, controlPoints(), weights(), knots()).has_value();
}

// The key names are the stored form and must match those in decode. The derived points and range
// are written as well, because decode reads them back rather than computing them.
void Codec<NURBSCurve>::encode(Encoder& encoder, const NURBSCurve& curve) {
    KeyedEncoder record = encoder.keyed();
    record.encode("degree", curve.degree_);
    const NURBSCurve::Lists& lists = curve.lists_;
    record.encode("controlPoints", lists.controlPoints());
    record.encode("weights", lists.weights());
    record.encode("knots", lists.knots());
    record.encode("tolerance", curve.tolerance_);
    record.encode("homogeneousControlPoints", lists.homogeneousControlPoints());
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
    // Must come before the constructor, so that bad data is reported as a decoding error and not
    // as the constructor's logic_error.
    if (auto problem = NURBSCurve::structuralProblem(degree, controlPoints, weights, knots, homogeneous))
        decoder.fail(DecodingError::Kind::dataCorrupted, *problem);
    return NURBSCurve(NURBSCurve::StoredFields{}, degree, std::move(controlPoints), std::move(weights),
                      std::move(knots), tolerance, std::move(homogeneous), paramRange);
}

}  // namespace zintrel
