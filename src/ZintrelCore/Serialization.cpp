// The back-end-independent half of serialisation: coding paths and errors, UTF-8 checks, building
// the value tree, the decoder containers' bookkeeping, and the codecs that are not templates.
#include "ZintrelCore/Serialization.hpp"

#include <cmath>
#include <cstring>

#include "ZintrelCore/NumberFormat.hpp"

namespace zintrel {
namespace {

// Records of up to 16 entries are scanned one by one in KeyedEncoder::slot. The first lookup that
// finds 17 or more builds a key index, which stays with the container from then on.
constexpr std::size_t largestLinearlySearchedRecord = 16;
constexpr std::size_t smallRecordCapacity = 8;
constexpr std::size_t smallSequenceCapacity = 4;

// Gives, for example, "Key not found at faces[2].edge: Missing value for key". An empty path,
// meaning the root value, leaves out the " at ..." part.
std::string errorDescription(std::string_view kindText, const CodingPath& path, const std::string& message) {
    std::string text(kindText);
    if (!path.empty()) text += " at " + codingPathText(path);
    return text + ": " + message;
}

std::string_view decodingKindText(DecodingError::Kind kind) {
    switch (kind) {
        case DecodingError::Kind::dataCorrupted:
            return "Data corrupted";
        case DecodingError::Kind::keyNotFound:
            return "Key not found";
        case DecodingError::Kind::valueNotFound:
            return "Value not found";
        case DecodingError::Kind::typeMismatch:
            return "Type mismatch";
    }
    // Reached only when kind holds a value that none of the cases above names.
    return "Decoding error";
}

// Shared by Encoder::openContainer and detail::checkNestingDepth, so that writing and reading
// report the same limit in the same words.
std::string nestingTooDeepMessage() {
    return "Nesting too deep: more than " + std::to_string(maximumNestingDepth) + " nested containers";
}

// Length of the well-formed UTF-8 sequence starting at text[i], or the length of its maximal
// ill-formed prefix (at least 1) with `valid` false.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i, bool& valid) {
    // Plain char may be signed, in which case a byte such as 0xC2 would be negative and fail each
    // of the range tests below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    valid = false;
    std::size_t length = 0;
    // Only the second byte has a range that depends on the lead byte, and narrowing it is enough
    // to reject overlong forms, surrogates and values past U+10FFFF. Later bytes use the full 80
    // to BF.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) {
        valid = true;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        else if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        else if (lead == 0xF4)
            high = 0x8F;  // past U+10FFFF
    } else {
        // Bytes 80 to BF are continuation bytes without a lead, C0 and C1 could only begin
        // overlong forms, and F5 and above would pass U+10FFFF. Each is an ill-formed unit of
        // length 1.
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // The text ends inside the sequence, so the bytes present form the ill-formed prefix: E2
        // 82 at the very end gives 2.
        if (i + k >= text.size()) return k;
        const unsigned char b = byte(i + k);
        const bool inRange = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        // The offending byte is left out of the length, so the caller examines it again as a
        // possible start. E2 41 gives 1, and the letter A that follows survives.
        if (!inRange) return k;
    }
    valid = true;
    return length;
}

detail::PathStep stepOfKey(const KeyRef& key) {
    detail::PathStep step;
    step.present = true;
    // The integer is dereferenced without a check, so a KeyRef that sets textIsDecimalOfInteger
    // must also carry an integer.
    if (key.textIsDecimalOfInteger) {
        step.kind = CodingPathElement::Kind::integerKey;
        step.value = *key.integer;
    } else {
        step.kind = CodingPathElement::Kind::stringKey;
        step.key = key.text;
    }
    return step;
}

}  // namespace

// Keys are joined by dots and indices are attached in brackets: key "faces", index 2, key "edge"
// gives "faces[2].edge". A key in first place gets no dot, and the empty path gives an empty
// string.
std::string codingPathText(const CodingPath& path) {
    std::string text;
    for (const CodingPathElement& element : path) {
        switch (element.kind) {
            case CodingPathElement::Kind::stringKey:
                if (!text.empty()) text += '.';
                text += element.key;
                break;
            case CodingPathElement::Kind::integerKey:
                if (!text.empty()) text += '.';
                text += std::to_string(element.value);
                break;
            case CodingPathElement::Kind::index:
                text += "[" + std::to_string(element.value) + "]";
                break;
        }
    }
    return text;
}

// The base class is initialised before the members, so errorDescription reads the path and the
// message before they are moved from. DecodingError relies on the same order.
EncodingError::EncodingError(CodingPath codingPath, std::string message)
    : ZintrelError(errorDescription("Invalid value", codingPath, message)),
      codingPath_(std::move(codingPath)),
      message_(std::move(message)) {}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string message)
    : ZintrelError(errorDescription(decodingKindText(kind), codingPath, message)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      message_(std::move(message)) {}

// These names differ from the enumerators in places: int64 gives "Int", float64 gives "Double" and
// bytes gives "Data". Neither can be derived from the other.
std::string_view scalarTypeName(ScalarKind kind) {
    switch (kind) {
        case ScalarKind::boolean:
            return "Bool";
        case ScalarKind::uint8:
            return "UInt8";
        case ScalarKind::int8:
            return "Int8";
        case ScalarKind::uint16:
            return "UInt16";
        case ScalarKind::int16:
            return "Int16";
        case ScalarKind::uint32:
            return "UInt32";
        case ScalarKind::uint64:
            return "UInt64";
        case ScalarKind::int32:
            return "Int32";
        case ScalarKind::int64:
            return "Int";
        case ScalarKind::float32:
            return "Float";
        case ScalarKind::float64:
            return "Double";
        case ScalarKind::string:
            return "String";
        case ScalarKind::bytes:
            return "Data";
    }
    return "?";
}

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII, eight bytes at a time where possible.
        if (i + 8 <= text.size()) {
            // Copying with memcpy avoids the alignment and aliasing trouble of reading the
            // characters through a 64-bit pointer.
            std::uint64_t block;
            std::memcpy(&block, text.data() + i, 8);
            // The mask picks the top bit of each of the eight bytes, which ASCII never sets. Byte
            // order does not matter because only "none set" is tested.
            if (!(block & 0x8080808080808080ULL)) {
                i += 8;
                continue;
            }
        }
        // Handles the ASCII bytes that precede a multi-byte character within a mixed block, and a
        // tail shorter than eight bytes.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        bool valid = false;
        i += utf8SequenceAt(text, i, valid);
        if (!valid) return false;
    }
    return true;
}

// Each maximal ill-formed prefix becomes a single U+FFFD, not one per byte: E2 82 41 turns into
// one replacement followed by A. The loop ends because utf8SequenceAt returns at least 1 even on
// failure.
std::string replacingInvalidUTF8(std::string_view text) {
    std::string result;
    // Enough for valid text. The result can still outgrow it, since one bad byte is replaced by
    // three.
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool valid = false;
        const std::size_t length = utf8SequenceAt(text, i, valid);
        if (valid)
            result.append(text.substr(i, length));
        else
            result += "\xEF\xBF\xBD";
        i += length;
    }
    return result;
}

// Takes an optional sign and decimal digits. Empty text, a lone sign, any other character and
// values outside the Int64 range give nullopt. Different texts can share a value ("7", "+7" and
// "007" all give 7), so a result does not show that the text is the usual spelling of the number.
std::optional<std::int64_t> detail::integerValueOfKeyText(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude as unsigned so that Int64.min stays in range.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the unsigned value cannot wrap. With magnitude
        // 922337203685477580 a digit 8 passes and reaches exactly 2^63, while a digit 9 lowers the
        // bound to 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // 2^63 is in range only with a minus sign; the largest positive value is one less.
    if (!negative && magnitude == limit) return std::nullopt;
    // The subtraction is unsigned, where 0 - 2^63 is again 2^63 and converts to Int64.min.
    // Negating a signed value instead would overflow there.
    if (negative) return static_cast<std::int64_t>(0 - magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// Steps stay in this light form while coding goes on and become path elements only when a path is
// asked for. Only the member that matches the kind is read: key for string keys, value for integer
// keys and indices.
CodingPathElement detail::PathStep::owned() const {
    switch (kind) {
        case CodingPathElement::Kind::stringKey:
            return CodingPathElement::stringKey(key);
        case CodingPathElement::Kind::integerKey:
            return CodingPathElement::integerKey(value);
        case CodingPathElement::Kind::index:
            return CodingPathElement::index(value);
    }
    return {};
}

// ---- The value tree --------------------------------------------------------------------------------

EncodedValue::EncodedValue() = default;
EncodedValue::EncodedValue(EncodedValue&&) noexcept = default;
EncodedValue& EncodedValue::operator=(EncodedValue&&) noexcept = default;
EncodedValue::~EncodedValue() = default;

// text_ doubles as the byte buffer for packed values. The span points into it, so it holds only as
// long as this value is neither changed nor destroyed.
std::span<const std::uint8_t> EncodedValue::packedData() const {
    return {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()};
}

// Counts elements, or whole vectors for the two vector kinds: 48 bytes of float64 with dimension 3
// are 48 / (8 * 3) = 2 vectors. The dimension must not be 0 for those kinds, as it becomes part of
// the divisor.
std::size_t EncodedValue::packedCount() const {
    std::size_t width = 1;
    switch (scalarKind_) {
        case ScalarKind::uint16:
        case ScalarKind::int16:
            width = 2;
            break;
        case ScalarKind::uint32:
        case ScalarKind::int32:
        case ScalarKind::float32:
            width = 4;
            break;
        case ScalarKind::uint64:
        case ScalarKind::int64:
        case ScalarKind::float64:
            width = 8;
            break;
        default:
            break;
    }
    if (kind_ == Kind::vectorArray || kind_ == Kind::fixedVector) width *= dimension_;
    return text_.size() / width;
}

// Walks from this container out to the root, so positions are gathered innermost first and
// reversed at the end. Containers opened without a step, such as one directly inside a
// single-value container, add nothing.
CodingPath EncodedValue::Container::codingPath() const {
    CodingPath path;
    for (const Container* c = this; c != nullptr; c = c->parent)
        if (c->hasPosition) path.push_back(c->position);
    return {path.rbegin(), path.rend()};
}

// ---- Encoding --------------------------------------------------------------------------------------

CodingPath Encoder::codingPath() const {
    CodingPath path = parent_ ? parent_->codingPath() : CodingPath{};
    if (step_.present) path.push_back(step_.owned());
    return path;
}

void Encoder::failHere(std::string message) const {
    throw EncodingError(codingPath(), std::move(message));
}

// Asking again for the same kind returns the container already open, so a value can add its fields
// through several calls to keyed(). A different kind, or a slot already holding a primitive or
// nil, is a programming mistake and throws logic_error, not EncodingError.
EncodedValue::Container& Encoder::openContainer(EncodedValue::Kind kind) {
    if (slot_.kind_ == kind) return *slot_.container_;
    if (slot_.kind_ != EncodedValue::Kind::empty)
        throw std::logic_error("A value asked for two different kinds of container");
    // A container at exactly maximumNestingDepth is still allowed. The check comes before the slot
    // is touched, so a failure leaves the slot empty.
    if (depth_ + 1 > maximumNestingDepth) failHere(nestingTooDeepMessage());
    // The container lives on the heap so that its address stays the same when the parent's entries
    // or elements are moved by growth. Child containers and open encoders keep plain pointers to
    // it.
    auto container = std::make_unique<EncodedValue::Container>();
    container->parent = parent_;
    container->hasPosition = step_.present;
    if (step_.present) container->position = step_.owned();
    container->depth = depth_ + 1;
    // Most records have a handful of fields and most sequences are small vectors: one allocation
    // up front instead of a growth series.
    if (kind == EncodedValue::Kind::record)
        container->entries.reserve(smallRecordCapacity);
    else
        container->elements.reserve(kind == EncodedValue::Kind::single ? 1 : smallSequenceCapacity);
    slot_.kind_ = kind;
    slot_.container_ = std::move(container);
    return *slot_.container_;
}

KeyedEncoder Encoder::keyed() {
    return KeyedEncoder(openContainer(EncodedValue::Kind::record));
}

UnkeyedEncoder Encoder::unkeyed() {
    return UnkeyedEncoder(openContainer(EncodedValue::Kind::sequence));
}

SingleValueEncoder Encoder::single() {
    return SingleValueEncoder(openContainer(EncodedValue::Kind::single));
}

// Rejects only a slot that holds a container, so a second primitive simply replaces the first.
// Kinds whose payload goes into text_ pass 0 for bits.
void Encoder::setScalar(ScalarKind kind, std::uint64_t bits) {
    if (slot_.container_) throw std::logic_error("A value asked for a container and wrote a primitive");
    slot_.kind_ = EncodedValue::Kind::scalar;
    slot_.scalarKind_ = kind;
    slot_.bits_ = bits;
}

void Encoder::encodeString(std::string_view text) {
    // Comes first so that the container check throws before any text is stored.
    setScalar(ScalarKind::string, 0);
    if (isValidUTF8(text))
        slot_.text_.assign(text);
    else
        slot_.text_ = replacingInvalidUTF8(text);
}

// Bytes share text_ with strings but skip the UTF-8 check, so scalarKind_ must be consulted before
// the content is treated as text.
void Encoder::encodeBytes(std::span<const std::uint8_t> bytes) {
    setScalar(ScalarKind::bytes, 0);
    slot_.text_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Encoder::setPacked(ScalarKind kind, const void* data, std::size_t count, std::size_t width) {
    // Called for its container check and for the element kind; the slot's own kind is then changed
    // from scalar to packed. The elements are copied as they lie in memory, so three int32 values
    // take 12 bytes.
    setScalar(kind, 0);
    slot_.kind_ = EncodedValue::Kind::packed;
    slot_.text_.assign(static_cast<const char*>(data), count * width);
}

void Encoder::encodePacked(const std::vector<bool>& values) {
    // std::vector<bool> packs its bits and has no array of elements to copy, so it is first
    // widened to one byte per value.
    std::string bytes(values.size(), '\0');
    for (std::size_t i = 0; i < values.size(); ++i) bytes[i] = values[i] ? 1 : 0;
    setPacked(ScalarKind::boolean, bytes.data(), bytes.size(), 1);
}

// The data must be count * dimension numbers without gaps, of float for float32 and of 8 bytes for
// any other kind. Two vectors of three doubles copy 2 * 8 * 3 = 48 bytes. The dimension is kept in
// one byte, so it cannot exceed 255.
void Encoder::setVectors(EncodedValue::Kind kind, ScalarKind scalarKind, int dimension, const void* data,
                         std::size_t count) {
    const std::size_t width = scalarKind == ScalarKind::float32 ? 4 : 8;
    setScalar(scalarKind, 0);
    slot_.kind_ = kind;
    slot_.dimension_ = static_cast<std::uint8_t>(dimension);
    slot_.text_.assign(static_cast<const char*>(data), count * width * static_cast<std::size_t>(dimension));
}

// A date is a single-value container around a double, with the flag on the outer slot to tell it
// from an ordinary number. Opening the container first means a slot already in use throws before
// the flag is set.
void Encoder::encodeDateSeconds(double seconds) {
    SingleValueEncoder container = single();
    slot_.isDate_ = true;
    container.encode(seconds);
}

// An empty record or sequence passes, because keyed() and unkeyed() set the kind as soon as they
// are called. A single-value container must have received a value or nil.
void Encoder::finish() const {
    if (slot_.kind_ == EncodedValue::Kind::empty)
        failHere("Value encoded nothing: no container was requested");
    if (slot_.kind_ == EncodedValue::Kind::single && slot_.container_->elements.empty())
        failHere("No value or nil encoded in single value container");
}

// Finds the entry for the key or appends one, and returns an encoder that writes into it. A
// repeated key keeps its original place in the record and gets a new value. Integer keys and
// string keys never match each other.
Encoder KeyedEncoder::slot(KeyRef key) {
    EncodedValue::Container& c = *container_;
    const bool isInt = key.textIsDecimalOfInteger;
    if (isInt && *key.integer < 0) {
        // No entry exists yet for the rejected key, so its step is added to the record's path by
        // hand.
        CodingPath path = c.codingPath();
        path.push_back(CodingPathElement::integerKey(*key.integer));
        throw EncodingError(std::move(path), "Invalid integer value for coding key");
    }
    // Declared outside the branch because text may view it until the end of the function. Keys are
    // compared after replacement, so two keys that differ only in ill-formed bytes, such as FF and
    // FE, become the same key.
    std::string sanitized;
    std::string_view text = key.text;
    if (!isInt && !isValidUTF8(text)) {
        sanitized = replacingInvalidUTF8(text);
        text = sanitized;
    }
    const auto matches = [&](const EncodedValue::Entry& e) {
        return isInt ? (e.intKey && *e.intKey == *key.integer) : (!e.intKey && e.key == text);
    };

    std::optional<std::size_t> existing;
    if (c.entries.size() <= largestLinearlySearchedRecord) {
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            if (matches(c.entries[i])) existing = i;
    } else {
        // Built once from all present entries and then extended with each new one below. The
        // stored positions stay right because this function only appends entries or overwrites
        // their values.
        if (!c.keyIndex) {
            c.keyIndex = std::make_unique<EncodedValue::Container::KeyIndex>();
            for (std::size_t i = 0; i < c.entries.size(); ++i) {
                const auto& e = c.entries[i];
                if (e.intKey)
                    c.keyIndex->intKeys.emplace(*e.intKey, i);
                else
                    c.keyIndex->stringKeys.emplace(e.key, i);
            }
        }
        if (isInt) {
            const auto found = c.keyIndex->intKeys.find(*key.integer);
            if (found != c.keyIndex->intKeys.end()) existing = found->second;
        } else {
            const auto found = c.keyIndex->stringKeys.find(std::string(text));
            if (found != c.keyIndex->stringKeys.end()) existing = found->second;
        }
    }

    EncodedValue::Entry* entry = nullptr;
    if (existing) {
        entry = &c.entries[*existing];
        // Back to empty, so that the new value may be of any kind. Otherwise openContainer would
        // add to the old container or throw. Encoders still open on the old value must not be used
        // after this.
        entry->value = EncodedValue();
    } else {
        entry = &c.entries.emplace_back();
        if (isInt)
            entry->intKey = *key.integer;
        else
            entry->key.assign(text);
        if (c.keyIndex) {
            if (isInt)
                c.keyIndex->intKeys.emplace(*key.integer, c.entries.size() - 1);
            else
                c.keyIndex->stringKeys.emplace(entry->key, c.entries.size() - 1);
        }
    }
    detail::PathStep step;
    step.present = true;
    step.kind = isInt ? CodingPathElement::Kind::integerKey : CodingPathElement::Kind::stringKey;
    // Taken from the entry, so error paths show the key as stored, after any replacement of
    // ill-formed bytes.
    step.key = entry->key;
    step.value = isInt ? *key.integer : 0;
    // The encoder refers to the value inside c.entries. Adding another key may move the entries,
    // so finish with this encoder first. Containers opened through it stay where they are.
    return Encoder(entry->value, container_, step, c.depth);
}

void KeyedEncoder::encodeNil(KeyRef key) {
    Encoder child = slot(key);
    child.slot_.kind_ = EncodedValue::Kind::nil;
}

// The child encoder may go away because the result points to the container on the heap. Calling
// this twice with one key starts afresh, whereas calling keyed() twice on one encoder continues
// the same record.
KeyedEncoder KeyedEncoder::nestedKeyed(KeyRef key) {
    Encoder child = slot(key);
    return child.keyed();
}

UnkeyedEncoder KeyedEncoder::nestedUnkeyed(KeyRef key) {
    Encoder child = slot(key);
    return child.unkeyed();
}

Encoder UnkeyedEncoder::append() {
    EncodedValue::Container& c = *container_;
    // May move the earlier elements, so an encoder from a previous append() must no longer be
    // used.
    c.elements.emplace_back();
    detail::PathStep step;
    step.present = true;
    step.kind = CodingPathElement::Kind::index;
    step.value = static_cast<std::int64_t>(c.elements.size() - 1);
    return Encoder(c.elements.back(), container_, step, c.depth);
}

void UnkeyedEncoder::encodeNil() {
    Encoder child = append();
    child.slot_.kind_ = EncodedValue::Kind::nil;
}

KeyedEncoder UnkeyedEncoder::nestedKeyed() {
    Encoder child = append();
    return child.keyed();
}

UnkeyedEncoder UnkeyedEncoder::nestedUnkeyed() {
    Encoder child = append();
    return child.unkeyed();
}

// Drops what was written before, so the last value wins and there is never more than one element.
// The empty step keeps this layer out of error paths.
Encoder SingleValueEncoder::reset() {
    EncodedValue::Container& c = *container_;
    c.elements.clear();
    c.elements.emplace_back();
    return Encoder(c.elements.back(), container_, {}, c.depth);
}

void SingleValueEncoder::encodeNil() {
    Encoder child = reset();
    child.slot_.kind_ = EncodedValue::Kind::nil;
}

// ---- Decoding --------------------------------------------------------------------------------------

CodingPath detail::codingPathOf(const std::shared_ptr<const PathLink>& link, const PathStep& last) {
    // Gathers the innermost step first, then follows the parent links to the root, and returns the
    // reverse. Links without a step are skipped.
    CodingPath path;
    if (last.present) path.push_back(last.owned());
    for (const PathLink* l = link.get(); l != nullptr; l = l->parent.get())
        if (l->step.present) path.push_back(l->step.owned());
    return {path.rbegin(), path.rend()};
}

void detail::throwDecodingError(DecodingError::Kind kind, const std::shared_ptr<const PathLink>& link,
                                const PathStep& last, std::string message) {
    // The path is put together only here, on failure; ordinary decoding just carries the links.
    throw DecodingError(kind, codingPathOf(link, last), std::move(message));
}

// Runs before the backend opens a container, which bounds how deep nested input can drive
// recursive decoding. The limit matches the one in Encoder::openContainer.
void detail::checkNestingDepth(const Decoder& at) {
    if (at.depth() + 1 > maximumNestingDepth)
        at.fail(DecodingError::Kind::dataCorrupted, nestingTooDeepMessage());
}

KeyedDecoder Decoder::keyed() const {
    detail::checkNestingDepth(*this);
    return KeyedDecoder(backend_->keyed(*this));
}

UnkeyedDecoder Decoder::unkeyed() const {
    detail::checkNestingDepth(*this);
    return UnkeyedDecoder(backend_->unkeyed(*this));
}

SingleValueDecoder Decoder::single() const {
    // A single-value container counts as a level of nesting, as it does when encoding.
    detail::checkNestingDepth(*this);
    return SingleValueDecoder(backend_->single(*this));
}

CodingPath Decoder::codingPath() const {
    return detail::codingPathOf(parent_, step_);
}

void Decoder::fail(DecodingError::Kind kind, std::string message) const {
    detail::throwDecodingError(kind, parent_, step_, std::move(message));
}

template <class T>
requires isPrimitiveScalar<T> T Decoder::decodePrimitive()
const {
    T value{};
    // The kind tells the backend which type the pointer refers to, so the two must agree.
    // decodePacked passes a pointer to a whole std::vector<T> under the element's kind.
    backend_->decodeScalar(*this, scalarKindOf<T>(), &value);
    return value;
}

template <class T>
requires isPrimitiveScalar<T> std::vector<T> Decoder::decodePacked()
const {
    std::vector<T> values;
    backend_->decodePacked(*this, scalarKindOf<T>(), &values);
    return values;
}

// The two templates are defined in this source file, so other translation units can link only to
// the types listed here. A new primitive needs a line of its own.
#define ZINTREL_INSTANTIATE_PRIMITIVE(T)            \
    template T Decoder::decodePrimitive<T>() const; \
    template std::vector<T> Decoder::decodePacked<T>() const;
ZINTREL_INSTANTIATE_PRIMITIVE(bool)
ZINTREL_INSTANTIATE_PRIMITIVE(std::uint8_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::int8_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::uint16_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::int16_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::uint32_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::uint64_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::int32_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::int64_t)
ZINTREL_INSTANTIATE_PRIMITIVE(float)
ZINTREL_INSTANTIATE_PRIMITIVE(double)
#undef ZINTREL_INSTANTIATE_PRIMITIVE

std::string Decoder::decodeString() const {
    std::string value;
    backend_->decodeScalar(*this, ScalarKind::string, &value);
    return value;
}

Bytes Decoder::decodeBytes() const {
    Bytes value;
    backend_->decodeScalar(*this, ScalarKind::bytes, &value);
    return value;
}

double Decoder::decodeDateSeconds() const {
    return backend_->decodeDateSeconds(*this);
}

std::vector<CodingKey> KeyedDecoder::allKeys() const {
    return impl_->allKeys();
}

bool KeyedDecoder::contains(KeyRef key) const {
    return impl_->contains(key);
}

Decoder KeyedDecoder::decoder(KeyRef key) const {
    std::optional<Decoder> value = impl_->find(key, impl_, false);
    // The missing key is added below the record, so the error names the key itself and not just
    // the record that lacks it.
    if (!value)
        detail::throwDecodingError(DecodingError::Kind::keyNotFound, impl_, stepOfKey(key),
                                   "Missing value for key");
    return std::move(*value);
}

std::optional<Decoder> KeyedDecoder::decoderIfPresent(KeyRef key) const {
    return impl_->find(key, impl_, true);
}

KeyedDecoder KeyedDecoder::nestedKeyed(KeyRef key) const {
    return decoder(key).keyed();
}

UnkeyedDecoder KeyedDecoder::nestedUnkeyed(KeyRef key) const {
    return decoder(key).unkeyed();
}

CodingPath KeyedDecoder::codingPath() const {
    return detail::codingPathOf(impl_->parent, impl_->step);
}

// Reports the record's own position, without any key; to blame one entry, call fail on that
// entry's decoder.
void KeyedDecoder::fail(DecodingError::Kind kind, std::string message) const {
    detail::throwDecodingError(kind, impl_->parent, impl_->step, std::move(message));
}

UnkeyedDecoder::UnkeyedDecoder(std::shared_ptr<const detail::UnkeyedContainerImpl> impl)
    : impl_(std::move(impl)) {}

std::size_t UnkeyedDecoder::count() const {
    return impl_->count();
}

Decoder UnkeyedDecoder::peek() const {
    // The error names the position that was asked for: after three elements the path ends in [3].
    if (isAtEnd()) {
        detail::PathStep step;
        step.present = true;
        step.kind = CodingPathElement::Kind::index;
        step.value = static_cast<std::int64_t>(index_);
        detail::throwDecodingError(DecodingError::Kind::valueNotFound, impl_, step,
                                   "No more elements to decode");
    }
    return impl_->element(index_, cursor_, impl_);
}

void UnkeyedDecoder::advance() {
    // The cursor belongs to the current index, so it must be moved on before index_ changes.
    cursor_ = impl_->cursorAfter(index_, cursor_);
    ++index_;
}

Decoder UnkeyedDecoder::next() {
    // Past the end peek() throws and the position stays. Otherwise the position moves before the
    // caller decodes the element, so an element that then fails to decode has already been passed.
    Decoder element = peek();
    advance();
    return element;
}

// Moves on only when the element is nil. Any other element stays in place for the next decode
// call.
bool UnkeyedDecoder::decodeNil() {
    peek();  // fails past the end
    if (!impl_->isNilElement(index_, cursor_)) return false;
    advance();
    return true;
}

UnkeyedDecoder UnkeyedDecoder::nestedUnkeyed() {
    return next().unkeyed();
}

CodingPath UnkeyedDecoder::codingPath() const {
    return detail::codingPathOf(impl_->parent, impl_->step);
}

void UnkeyedDecoder::fail(DecodingError::Kind kind, std::string message) const {
    detail::throwDecodingError(kind, impl_->parent, impl_->step, std::move(message));
}

bool SingleValueDecoder::decodeNil() const {
    return value_.backend().isNil(value_);
}

// ---- Codecs ----------------------------------------------------------------------------------------

void Codec<ClosedRange>::encode(Encoder& encoder, const ClosedRange& range) {
    // Written as [lower, upper]; decode tells the bounds apart by order alone.
    UnkeyedEncoder sequence = encoder.unkeyed();
    sequence.encode(range.lower);
    sequence.encode(range.upper);
}

ClosedRange Codec<ClosedRange>::decode(const Decoder& decoder) {
    UnkeyedDecoder sequence = decoder.unkeyed();
    if (sequence.count() != 2)
        sequence.fail(DecodingError::Kind::dataCorrupted, "Expected range with exactly 2 elements.");
    const double lower = sequence.decode<double>();
    const double upper = sequence.decode<double>();
    // Must come before the order test: every comparison with NaN is false, so lower > upper would
    // let it through. Equal bounds are accepted.
    if (std::isnan(lower) || std::isnan(upper))
        decoder.fail(DecodingError::Kind::dataCorrupted,
                     "Cannot initialize ClosedRange with a bound that is not a number");
    if (lower > upper)
        decoder.fail(DecodingError::Kind::dataCorrupted,
                     "Cannot initialize ClosedRange with a lowerBound (" + formatDouble(lower) +
                         ") greater than upperBound (" + formatDouble(upper) + ")");
    return {lower, upper};
}

void detail::failOddKeyValueSequence(const UnkeyedDecoder& sequence) {
    sequence.fail(DecodingError::Kind::dataCorrupted,
                  "Expected collection of key-value pairs; encountered odd-length array instead.");
}

void detail::failStringKeyForIntDictionary(const KeyedDecoder& record) {
    record.fail(DecodingError::Kind::typeMismatch, "Expected Int key but found String key instead.");
}

void detail::failInvalidRawValue(const Decoder& decoder, std::string_view typeName,
                                 std::string_view rawTypeName, const std::string& rawText) {
    decoder.fail(DecodingError::Kind::dataCorrupted, "Cannot initialize " + std::string(typeName) +
                                                         " from invalid " + std::string(rawTypeName) +
                                                         " value " + rawText);
}

// Writes a case without associated values as a record with one key and an empty record as its
// value, such as {"none": {}}. The returned encoder is dropped because opening the nested record
// is all that is needed.
void encodeCase(Encoder& encoder, std::string_view caseName) {
    encoder.keyed().nestedKeyed(caseName);
}

// Returns the index of the case and the record holding its values: with names "line" and "arc",
// {"arc": {...}} gives 1 and the inner record. Unknown keys are ignored, but no known key, or more
// than one, is a type mismatch.
DecodedCase decodeCase(const Decoder& decoder, std::span<const std::string_view> caseNames) {
    const KeyedDecoder record = decoder.keyed();
    std::size_t knownKeys = 0;
    std::size_t found = 0;
    for (const CodingKey& key : record.allKeys()) {
        for (std::size_t i = 0; i < caseNames.size(); ++i) {
            if (caseNames[i] != key.stringValue) continue;
            ++knownKeys;
            found = i;
            break;
        }
    }
    if (knownKeys != 1)
        record.fail(DecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    return {found, record.nestedKeyed(caseNames[found])};
}

}  // namespace zintrel
