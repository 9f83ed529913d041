// The binary payload reader. It parses a record's entry table once when it is opened and a
// sequence's element framing once to count it; every length is compared with the bytes that remain
// before it is used, so a damaged or hostile payload can make the reader fail but never read out of
// bounds, allocate from a length it was told, or recurse without bound.
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Base/LargeBlocks.hpp"
#include "ZintrelCore/Coding/internal/DecoderBackend.hpp"
#include "ZintrelCore/Coding/internal/PayloadVarints.hpp"
#include "ZintrelCore/Coding/internal/ScalarVisiting.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>

namespace zintrel {
namespace {

using Kind = DecodingError::Kind;
using detail::readVarint;
using detail::unZigZag;

template <class T>
constexpr bool isVarintType = std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> ||
                              std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>;

constexpr std::uint32_t nilFlag = 1;     // the position holds the nil marker
constexpr std::uint32_t framedFlag = 2;  // the parent consumed a length-or-nil marker for it

const std::uint8_t* bytesOf(const Decoder& at) {
    return static_cast<const std::uint8_t*>(at.node().data);
}

detail::PathStep indexStep(std::size_t index) {
    detail::PathStep step;
    step.present = true;
    step.kind = CodingPathElement::Kind::index;
    step.value = static_cast<std::int64_t>(index);
    return step;
}

// One framed value after a key or in a sequence: the nil marker, or varint(2n) and n bytes.
struct FramedValue {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool isNil = false;
};

// False when the length varint or the value bytes are cut short.
bool readFramedValue(const std::uint8_t*& p, const std::uint8_t* end, FramedValue& value) {
    if (*p & 1) {
        value = {nullptr, 0, true};
        ++p;
        return true;
    }
    std::uint64_t marker = 0;
    if (!readVarint(p, end, marker)) return false;
    const std::uint64_t length = marker / 2;
    if (length > static_cast<std::uint64_t>(end - p)) return false;
    value = {p, static_cast<std::size_t>(length), false};
    p += length;
    return true;
}

struct BinaryEntry {
    std::string_view key;  // a string key's text (checked UTF-8)
    std::int64_t intKey = 0;
    bool isIntKey = false;
    FramedValue value;
};

std::string keyText(const BinaryEntry& entry) {
    return entry.isIntKey ? std::to_string(entry.intKey) : std::string(entry.key);
}

bool keyLess(const BinaryEntry& a, const BinaryEntry& b) {
    if (a.isIntKey != b.isIntKey) return a.isIntKey;
    if (a.isIntKey) return a.intKey < b.intKey;
    return a.key < b.key;
}

bool keyEqual(const BinaryEntry& a, const BinaryEntry& b) {
    return a.isIntKey == b.isIntKey && (a.isIntKey ? a.intKey == b.intKey : a.key == b.key);
}

const detail::DecoderBackend& binaryBackend();

// Records up to this many entries are searched linearly; larger ones (dictionaries) through an
// index sorted by key, which also finds duplicate keys in O(n log n).
constexpr std::size_t largestLinearRecord = 16;
constexpr std::size_t typicalRecordSize = 8;

class BinaryRecord final : public detail::KeyedContainerImpl {
public:
    BinaryRecord(const Decoder& at) {
        parent = at.parentLink();
        step = at.step();
        depth = at.depth() + 1;
        parse(bytesOf(at), at.node().size);
        checkDuplicates();
    }

    std::vector<CodingKey> allKeys() const override {
        std::vector<CodingKey> keys;
        keys.reserve(entries_.size());
        for (const BinaryEntry& e : entries_) {
            if (e.isIntKey)
                keys.push_back({std::to_string(e.intKey), e.intKey});
            else
                keys.push_back({std::string(e.key), detail::integerValueOfKeyText(e.key)});
        }
        return keys;
    }

    bool contains(const KeyRef& key) const override {
        const auto [intEntry, stringEntry] = lookup(key);
        return intEntry != nullptr || stringEntry != nullptr;
    }

    std::optional<Decoder> find(const KeyRef& key, const std::shared_ptr<const detail::PathLink>& self,
                                bool) const override {
        // An entry holding the nil marker counts as present; reading it then fails as a nil value.
        const auto [intEntry, stringEntry] = lookup(key);
        if (intEntry && stringEntry) {
            detail::PathStep keyStep;
            keyStep.present = true;
            keyStep.key = stringEntry->key;
            detail::throwDecodingError(Kind::dataCorrupted, self, keyStep,
                                       "Found value for int and string key");
        }
        const BinaryEntry* entry = intEntry ? intEntry : stringEntry;
        if (!entry) return std::nullopt;
        detail::PathStep childStep;
        childStep.present = true;
        if (entry->isIntKey) {
            childStep.kind = CodingPathElement::Kind::integerKey;
            childStep.value = entry->intKey;
        } else {
            childStep.key = entry->key;
        }
        const std::uint32_t flags = framedFlag | (entry->value.isNil ? nilFlag : 0);
        return Decoder(binaryBackend(), {entry->value.data, entry->value.size, flags}, self, childStep,
                       depth);
    }

private:
    std::vector<BinaryEntry> entries_;
    std::vector<std::uint32_t> sorted_;  // entry indices by key, for large records

    [[noreturn]] void failParse(const char* message) const {
        detail::throwDecodingError(Kind::dataCorrupted, parent, step, message);
    }

    void parse(const std::uint8_t* p, std::size_t size) {
        const std::uint8_t* const end = p + size;
        entries_.reserve(typicalRecordSize);
        while (p < end) {
            BinaryEntry entry;
            std::uint64_t key = 0;
            if (!readVarint(p, end, key)) failParse("Premature end of data decoding key");
            if (key & 1) {
                const std::uint64_t length = key / 2;
                if (length > static_cast<std::uint64_t>(end - p))
                    failParse("Premature end of data decoding string key bytes");
                entry.key = {reinterpret_cast<const char*>(p), static_cast<std::size_t>(length)};
                if (!isValidUTF8(entry.key))
                    detail::throwDecodingError(
                        Kind::dataCorrupted, parent, step,
                        "Non-UTF8 string found (" + std::to_string(length) + " bytes)");
                p += length;
            } else {
                entry.isIntKey = true;
                entry.intKey = static_cast<std::int64_t>(key / 2);
            }
            if (p == end) failParse("Premature end of data decoding element after key");
            if (!readFramedValue(p, end, entry.value))
                failParse("Premature end of data decoding element length");
            entries_.push_back(entry);
        }
    }

    [[noreturn]] void failDuplicate(const BinaryEntry& entry) const {
        detail::throwDecodingError(Kind::dataCorrupted, parent, step,
                                   "Multiple values for key '" + keyText(entry) + "' in keyed container");
    }

    // The duplicate reported is the first repetition in stored order.
    void checkDuplicates() {
        if (entries_.size() <= largestLinearRecord) {
            for (std::size_t i = 1; i < entries_.size(); ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (keyEqual(entries_[i], entries_[j])) failDuplicate(entries_[i]);
            return;
        }
        sorted_.resize(entries_.size());
        std::iota(sorted_.begin(), sorted_.end(), 0u);
        std::stable_sort(sorted_.begin(), sorted_.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keyLess(entries_[a], entries_[b]); });
        std::optional<std::uint32_t> firstRepeat;
        for (std::size_t i = 1; i < sorted_.size(); ++i)
            if (keyEqual(entries_[sorted_[i]], entries_[sorted_[i - 1]]))
                if (!firstRepeat || sorted_[i] < *firstRepeat) firstRepeat = sorted_[i];
        if (firstRepeat) failDuplicate(entries_[*firstRepeat]);
    }

    const BinaryEntry* findEntry(const BinaryEntry& probe) const {
        if (sorted_.empty()) {
            for (const BinaryEntry& e : entries_)
                if (keyEqual(e, probe)) return &e;
            return nullptr;
        }
        const auto it =
            std::lower_bound(sorted_.begin(), sorted_.end(), probe,
                             [&](std::uint32_t i, const BinaryEntry& p) { return keyLess(entries_[i], p); });
        if (it != sorted_.end() && keyEqual(entries_[*it], probe)) return &entries_[*it];
        return nullptr;
    }

    // The entries under the key's integer form and under its string form.
    std::pair<const BinaryEntry*, const BinaryEntry*> lookup(const KeyRef& key) const {
        const BinaryEntry* intEntry = nullptr;
        if (key.integer && *key.integer >= 0) {
            BinaryEntry probe;
            probe.isIntKey = true;
            probe.intKey = *key.integer;
            intEntry = findEntry(probe);
        }
        BinaryEntry probe;
        std::string decimal;
        if (key.textIsDecimalOfInteger) {
            decimal = std::to_string(*key.integer);
            probe.key = decimal;
        } else {
            probe.key = key.text;
        }
        return {intEntry, findEntry(probe)};
    }
};

class BinarySequence final : public detail::UnkeyedContainerImpl {
public:
    BinarySequence(const Decoder& at) : data_(bytesOf(at)), size_(at.node().size) {
        parent = at.parentLink();
        step = at.step();
        depth = at.depth() + 1;
        const std::uint8_t* p = data_;
        const std::uint8_t* const end = data_ + size_;
        FramedValue value;
        while (p < end) {
            if (!readFramedValue(p, end, value))
                detail::throwDecodingError(Kind::dataCorrupted, parent, step,
                                           "Premature end of data decoding element length");
            ++count_;
        }
    }

    std::size_t count() const override { return count_; }

    Decoder element(std::size_t index, std::size_t cursor,
                    const std::shared_ptr<const detail::PathLink>& self) const override {
        const FramedValue value = valueAt(cursor);
        const std::uint32_t flags = framedFlag | (value.isNil ? nilFlag : 0);
        return Decoder(binaryBackend(), {value.data, value.size, flags}, self, indexStep(index), depth);
    }

    std::size_t cursorAfter(std::size_t, std::size_t cursor) const override {
        const std::uint8_t* p = data_ + cursor;
        FramedValue value;
        readFramedValue(p, data_ + size_, value);  // checked when the sequence was opened
        return static_cast<std::size_t>(p - data_);
    }

    bool isNilElement(std::size_t, std::size_t cursor) const override { return data_[cursor] & 1; }

private:
    FramedValue valueAt(std::size_t cursor) const {
        const std::uint8_t* p = data_ + cursor;
        FramedValue value;
        readFramedValue(p, data_ + size_, value);
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t count_ = 0;
};

// The bits of a big-endian word: one load and, on little-endian hosts, one byte swap.
template <class Bits>
Bits loadBigEndian(const std::uint8_t* p) {
    Bits bits;
    std::memcpy(&bits, p, sizeof(Bits));
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(Bits) == 4)
            bits = __builtin_bswap32(bits);
        else
            bits = __builtin_bswap64(bits);
    }
    return bits;
}

template <class T>
T loadBigEndianFloat(const std::uint8_t* p) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    return std::bit_cast<T>(loadBigEndian<Bits>(p));
}

// Reserves room for `count` elements and asks for huge pages for it: the arrays of a large mesh
// take tens of megabytes, which cost a page fault every 4 KiB as they are first written.
template <class T>
void reserveLarge(std::vector<T>& values, std::size_t count) {
    values.reserve(count);
    if constexpr (!std::is_same_v<T, bool>) detail::adviseHugePages(values.data(), count * sizeof(T));
}

// The little-endian word of the eight bytes at p.
std::uint64_t loadLittleEndian64(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Bit i set where byte i of the word has its high bit clear, that is where a varint ends (or, as
// the ninth byte of one, might end without it).
std::uint64_t varintEndBits(std::uint64_t word) {
    const std::uint64_t ends = (~word & 0x8080808080808080u) >> 7;  // bit 0 of each such byte
    return (ends * 0x0102040810204080u) >> 56;                      // byte k's bit moved to bit k
}

// The number of bytes with the high bit clear. Every one of them ends a varint (the ninth byte of a
// varint ends it whatever it holds), so this never exceeds the number of varints the bytes hold, and
// equals it when none is nine bytes long.
std::size_t countVarintEnds(const std::uint8_t* p, const std::uint8_t* end) {
    std::size_t count = 0;
    for (; end - p >= 8; p += 8) {
        const std::uint64_t ends = (~loadLittleEndian64(p) & 0x8080808080808080u) >> 7;
        count += (ends * 0x0101010101010101u) >> 56;  // the sum of the eight bytes, each 0 or 1
    }
    for (; p < end; ++p) count += *p < 0x80;
    return count;
}

// The value of a varint of 1 to 8 bytes, the first bytes of the word, whose last byte has the high
// bit clear: its 7-bit groups gathered in pairs, fours and eights.
std::uint64_t shortVarintValue(std::uint64_t word, int length) {
    if (length < 8) word &= (std::uint64_t{1} << (8 * length)) - 1;
    word &= 0x7F7F7F7F7F7F7F7Fu;
    word = (word & 0x007F007F007F007Fu) | (word & 0x7F007F007F007F00u) >> 1;
    word = (word & 0x00003FFF00003FFFu) | (word & 0x3FFF00003FFF0000u) >> 2;
    return (word & 0x000000000FFFFFFFu) | (word & 0x0FFFFFFF00000000u) >> 4;
}

// For each length from 1 to 8 bytes, the ends of as many varints of that length as fit in 64
// bytes, back to back from the first.
constexpr std::array<std::uint64_t, 9> uniformVarintEnds = [] {
    std::array<std::uint64_t, 9> table{};
    for (int length = 1; length <= 8; ++length)
        for (int last = length - 1; last < 64; last += length) table[length] |= std::uint64_t{1} << last;
    return table;
}();

// Decodes the 64 / length varints of `length` bytes that start at p.
template <int length, class Take>
void readUniformVarints(const std::uint8_t* p, Take& take) {
    for (int k = 0; k < 64 / length; ++k) take(shortVarintValue(loadLittleEndian64(p + k * length), length));
}

// Where the 64 bytes at p hold varints of one length back to back (as the indices of a large mesh
// mostly do), reads them and gives their number of bytes; otherwise reads nothing and gives 0.
template <class Take>
int readUniformVarintWindow(const std::uint8_t* p, std::uint64_t ends, Take& take) {
    const int length = std::countr_zero(ends) + 1;  // of the first varint (65 when none ends)
    if (length > 8) return 0;
    const int covered = 64 / length * length;
    const std::uint64_t coveredBits = covered == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << covered) - 1;
    if ((ends & coveredBits) != uniformVarintEnds[length]) return 0;
    switch (length) {
        case 1: readUniformVarints<1>(p, take); break;
        case 2: readUniformVarints<2>(p, take); break;
        case 3: readUniformVarints<3>(p, take); break;
        case 4: readUniformVarints<4>(p, take); break;
        case 5: readUniformVarints<5>(p, take); break;
        case 6: readUniformVarints<6>(p, take); break;
        case 7: readUniformVarints<7>(p, take); break;
        default: readUniformVarints<8>(p, take); break;
    }
    return covered;
}

// Reads the varints of [p, end) as readVarint does, one after another, handing each value to
// `take`; stops at the end, or where a varint is cut short (false, p at its start). Sixty-four bytes
// at a time, the bytes that end varints are found at once and the varints between them are decoded
// from one load each, so that no varint waits for the length of the one before it; a varint of nine
// bytes, and the last ones, go byte by byte.
template <class Take>
bool readVarints(const std::uint8_t*& p, const std::uint8_t* end, Take&& take) {
    constexpr std::ptrdiff_t window = 64;
    while (end - p >= window + 8) {  // eight bytes more: the load of a varint starting at the window's end
        std::uint64_t ends = 0;
        for (int i = 0; i < window / 8; ++i) ends |= varintEndBits(loadLittleEndian64(p + 8 * i)) << (8 * i);
        if (const int uniform = readUniformVarintWindow(p, ends, take)) {
            p += uniform;
            continue;
        }
        int from = 0;
        while (ends != 0) {
            const int last = std::countr_zero(ends);
            const int length = last - from + 1;
            if (length > 8) break;
            take(shortVarintValue(loadLittleEndian64(p + from), length));
            ends &= ends - 1;
            from = last + 1;
        }
        p += from;
        if (from == 0) {  // a nine-byte varint starts here
            std::uint64_t value = 0;
            readVarint(p, end, value);
            take(value);
        }
    }
    while (p < end) {
        const std::uint8_t* const start = p;
        std::uint64_t value = 0;
        if (!readVarint(p, end, value)) {
            p = start;
            return false;
        }
        take(value);
    }
    return true;
}

class BinaryBackend final : public detail::DecoderBackend {
public:
    std::shared_ptr<const detail::KeyedContainerImpl> keyed(const Decoder& at) const override {
        failIfNilContainer(at);
        return std::make_shared<BinaryRecord>(at);
    }

    std::shared_ptr<const detail::UnkeyedContainerImpl> unkeyed(const Decoder& at) const override {
        failIfNilContainer(at);
        return std::make_shared<BinarySequence>(at);
    }

    Decoder single(const Decoder& at) const override {
        const std::uint32_t flags = at.node().flags;
        Decoder::Node held{at.node().data, at.node().size, 0};
        if (flags & framedFlag) {
            // The parent's marker already said nil or gave the length: the data is the value.
            if (flags & nilFlag) held.flags = nilFlag;
        } else {
            const std::uint8_t* p = bytesOf(at);
            const std::size_t size = at.node().size;
            if (size == 0)
                at.fail(Kind::dataCorrupted,
                        "Premature end of data while decoding element with nil indicator");
            if (p[0] == 0x01) {
                if (size > 1)
                    at.fail(Kind::dataCorrupted,
                            std::to_string(size - 1) + " additional bytes found after nil indicator");
                held = {nullptr, 0, nilFlag};
            } else if (p[0] == 0x00) {
                held = {p + 1, size - 1, 0};
            } else {
                at.fail(Kind::dataCorrupted, "Found unexpected nil indicator " + std::to_string(p[0]));
            }
        }
        // A single-value container adds no step to the coding path.
        return Decoder(*this, held, at.parentLink(), at.step(), at.depth() + 1);
    }

    bool isNil(const Decoder& at) const override { return at.node().flags & nilFlag; }

    void decodeScalar(const Decoder& at, ScalarKind kind, void* out) const override {
        if (at.node().flags & nilFlag)
            at.fail(Kind::valueNotFound,
                    "Found nil instead of expected type " + std::string(scalarTypeName(kind)));
        const std::uint8_t* p = bytesOf(at);
        const std::size_t size = at.node().size;
        switch (kind) {
            case ScalarKind::string: {
                const std::string_view text(reinterpret_cast<const char*>(p), size);
                if (!isValidUTF8(text))
                    at.fail(Kind::dataCorrupted,
                            "Non-UTF8 string found (" + std::to_string(size) + " bytes)");
                static_cast<std::string*>(out)->assign(text);
                return;
            }
            case ScalarKind::bytes:
                static_cast<Bytes*>(out)->assign(p, p + size);
                return;
            default:
                break;
        }
        detail::visitPrimitiveType(kind, [&]<class T>() { *static_cast<T*>(out) = numberAt<T>(at, kind); });
    }

    void decodePacked(const Decoder& at, ScalarKind kind, void* out) const override {
        if (at.node().flags & nilFlag)
            at.fail(Kind::valueNotFound,
                    "Found nil instead of expected type Array<" + std::string(scalarTypeName(kind)) + ">");
        detail::visitPrimitiveType(kind, [&]<class T>() { readPacked<T>(at, kind, out); });
    }

    bool decodeVectorArray(const Decoder& at, ScalarKind kind, int dimension, void* out) const override {
        return detail::visitVectorType(kind, dimension, [&]<class V>() { return readVectors<V>(at, out); });
    }

    bool decodeFixedVector(const Decoder& at, ScalarKind kind, int dimension, void* out) const override {
        return detail::visitVectorType(kind, dimension, [&]<class V>() { return readVector<V>(at, out); });
    }

    double decodeDateSeconds(const Decoder& at) const override { return at.single().decode<double>(); }

private:
    static void failIfNilContainer(const Decoder& at) {
        if (at.node().flags & nilFlag) at.fail(Kind::valueNotFound, "Container requested, but `nil` found");
    }

    [[noreturn]] static void failOutOfRange(const Decoder& at, ScalarKind kind, const std::string& value) {
        at.fail(Kind::dataCorrupted, "Decoded value '" + value + "' is out of range for type " +
                                         std::string(scalarTypeName(kind)));
    }


    // A whole primitive's content: a varint that must use every byte, or exactly the type's width.
    template <class T>
    static T numberAt(const Decoder& at, ScalarKind kind) {
        const std::uint8_t* p = bytesOf(at);
        const std::size_t size = at.node().size;
        if constexpr (isVarintType<T>) {
            const std::uint8_t* q = p;
            std::uint64_t value = 0;
            if (!readVarint(q, p + size, value))
                at.fail(Kind::dataCorrupted, "Premature end of data decoding variable length integer");
            if (q != p + size)
                at.fail(Kind::dataCorrupted, "Found " + std::to_string(p + size - q) +
                                                 " unused bytes during variable length integer decoding");
            return varintAs<T>(at, kind, value);
        } else {
            if (size != sizeof(T))
                at.fail(Kind::dataCorrupted, "Invalid size " + std::to_string(size) + " for type " +
                                                 std::string(scalarTypeName(kind)));
            return fixedAs<T>(at, p);
        }
    }

    // A varint as T: zig-zag for the signed types, range-checked for the 32-bit ones.
    template <class T>
    static T varintAs(const Decoder& at, ScalarKind kind, std::uint64_t value) {
        if constexpr (std::is_same_v<T, std::uint32_t>) {
            if (value > UINT32_MAX) failOutOfRange(at, kind, std::to_string(value));
            return static_cast<std::uint32_t>(value);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
            const std::int64_t signedValue = unZigZag(value);
            if (signedValue < INT32_MIN || signedValue > INT32_MAX)
                failOutOfRange(at, kind, std::to_string(signedValue));
            return static_cast<std::int32_t>(signedValue);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return unZigZag(value);
        } else {
            return value;
        }
    }

    // sizeof(T) bytes: 16-bit integers little-endian, Float and Double big-endian, Bool 00 or 01.
    template <class T>
    static T fixedAs(const Decoder& at, const std::uint8_t* p) {
        if constexpr (std::is_same_v<T, bool>) {
            if (p[0] > 1)
                at.fail(Kind::dataCorrupted, "Found invalid boolean value '" + std::to_string(p[0]) + "'");
            return p[0] == 1;
        } else if constexpr (std::is_floating_point_v<T>) {
            return loadBigEndianFloat<T>(p);
        } else if constexpr (sizeof(T) == 2) {
            return static_cast<T>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
        } else {
            return static_cast<T>(p[0]);
        }
    }

    // Elements back to back until the content is used up; the count follows from the bytes present.
    // The vector is reserved for the elements the bytes are seen to hold, never for more.
    template <class T>
    static void readPacked(const Decoder& at, ScalarKind kind, void* out) {
        auto& values = *static_cast<std::vector<T>*>(out);
        const std::uint8_t* p = bytesOf(at);
        const std::uint8_t* const end = p + at.node().size;
        const auto failCutShort = [&] {
            at.fail(Kind::dataCorrupted, "Premature end of data decoding " + std::string(scalarTypeName(kind)));
        };
        if constexpr (isVarintType<T>) {
            reserveLarge(values, countVarintEnds(p, end));
            if (!readVarints(p, end, [&](std::uint64_t value) { values.push_back(varintAs<T>(at, kind, value)); }))
                failCutShort();
        } else {
            const std::size_t count = at.node().size / sizeof(T);
            reserveLarge(values, count);
            if constexpr (std::is_same_v<T, bool>) {
                for (std::size_t i = 0; i < count; ++i, p += sizeof(T)) values.push_back(fixedAs<T>(at, p));
            } else {
                // Converted a block at a time into a buffer that stays in the first-level cache, then
                // appended: the loop that swaps the bytes has no capacity check in it.
                constexpr std::size_t blockSize = 512;
                std::array<T, blockSize> block;
                for (std::size_t done = 0; done < count;) {
                    const std::size_t n = std::min(blockSize, count - done);
                    for (std::size_t i = 0; i < n; ++i) block[i] = fixedAs<T>(at, p + (done + i) * sizeof(T));
                    values.insert(values.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
                    done += n;
                }
            }
            if (at.node().size % sizeof(T) != 0) failCutShort();
        }
    }

    // One vector in the writers' form: each component framed by the one-byte marker of its width.
    template <class V>
    static bool readVector(const Decoder& at, void* out) {
        using S = typename IsFixedVector<V>::Scalar;
        constexpr int dimension = IsFixedVector<V>::dimension;
        constexpr std::size_t componentSize = 1 + sizeof(S);
        constexpr auto scalarMarker = static_cast<std::uint8_t>(2 * sizeof(S));
        if ((at.node().flags & nilFlag) || at.depth() + 1 > maximumNestingDepth) return false;
        if (at.node().size != dimension * componentSize) return false;
        const std::uint8_t* p = bytesOf(at);
        for (int c = 0; c < dimension; ++c)
            if (p[c * componentSize] != scalarMarker) return false;
        V& vector = *static_cast<V*>(out);
        for (int c = 0; c < dimension; ++c) vector[c] = loadBigEndianFloat<S>(p + c * componentSize + 1);
        return true;
    }

    // The writers' form only: every vector framed by one marker byte, every component by the marker
    // of its width. Anything else (nil elements, long-form varints, other counts) is left to the
    // general path. The markers are checked in the same pass that converts the components; the
    // vector is reserved for the count the bytes hold, and a marker out of place anywhere drops what
    // was read.
    template <class V>
    static bool readVectors(const Decoder& at, void* out) {
        using S = typename IsFixedVector<V>::Scalar;
        constexpr int dimension = IsFixedVector<V>::dimension;
        constexpr std::size_t componentSize = 1 + sizeof(S);
        constexpr std::size_t vectorSize = 1 + dimension * componentSize;
        constexpr auto vectorMarker = static_cast<std::uint8_t>(2 * dimension * componentSize);
        constexpr auto scalarMarker = static_cast<std::uint8_t>(2 * sizeof(S));
        if ((at.node().flags & nilFlag) || at.depth() + 2 > maximumNestingDepth) return false;
        const std::size_t size = at.node().size;
        if (size % vectorSize != 0) return false;
        const std::uint8_t* p = bytesOf(at);
        const std::size_t count = size / vectorSize;
        std::vector<V> vectors;
        reserveLarge(vectors, count);
        unsigned misplaced = 0;
        for (const std::uint8_t* v = p; v < p + size; v += vectorSize) {
            misplaced |= v[0] ^ vectorMarker;
            V vector;
            for (int c = 0; c < dimension; ++c) {
                misplaced |= v[1 + c * componentSize] ^ scalarMarker;
                vector[c] = loadBigEndianFloat<S>(v + 2 + c * componentSize);
            }
            vectors.push_back(vector);
        }
        if (misplaced != 0) return false;
        *static_cast<std::vector<V>*>(out) = std::move(vectors);
        return true;
    }
};

const detail::DecoderBackend& binaryBackend() {
    static const BinaryBackend backend;
    return backend;
}

}  // namespace

Decoder PayloadDecoder::rootDecoder(std::span<const std::uint8_t> payload) {
    return Decoder(binaryBackend(), {payload.data(), payload.size(), 0}, nullptr, {}, 0);
}

}  // namespace zintrel
