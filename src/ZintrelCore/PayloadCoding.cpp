// The binary payload writer and reader.
// Writing measures every container's content bottom-up once, then fills one buffer of the exact
// size front to back. Reading parses a record's entry table once when it is opened and a sequence's
// element framing once to count it; every length is compared with the bytes that remain before it
// is used, so a damaged or hostile payload can make the reader fail but never read out of bounds,
// allocate from a length it was told, or recurse without bound.
#include "ZintrelCore/PayloadCoding.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace zintrel {
namespace {

using Kind = DecodingError::Kind;

// ---- Integer forms -----------------------------------------------------------------------------------

// Varint: 7-bit groups, least significant first, 0x80 on every byte but the last; after eight
// continued bytes the ninth holds bits 56-63 whole, so no value takes more than nine bytes.
std::size_t varintSize(std::uint64_t value) {
    // The count must match what putVarint writes for the same value, since the buffer is sized
    // from it. 127 takes one byte, 128 takes two, and the cap at nine covers values of 2^56 and
    // above, whose last byte carries eight bits instead of seven.
    std::size_t size = 1;
    while (value >= 0x80 && size < 9) {
        value >>= 7;
        ++size;
    }
    return size;
}

// Advances the caller's pointer and tests no bounds, so the room must have been measured
// beforehand. 300 goes out as AC 02: the low seven bits 2C with the continue bit set, then 300 >>
// 7 = 2.
void putVarint(std::uint8_t*& p, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        if (value < 0x80) {
            *p++ = static_cast<std::uint8_t>(value);
            return;
        }
        *p++ = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(value);
}

// False when the data ends before the varint does.
bool readVarint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value) {
    // Collects into a local so that value changes only on success; p, however, has moved past the
    // bytes read even when the result is false.
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        if (p == end) return false;
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        // The first byte without the continue bit ends the number. Longer spellings than the
        // writer's are accepted too: 80 00 reads as 0, just as 00 does.
        if (!(b & 0x80)) {
            value = v;
            return true;
        }
    }
    if (p == end) return false;
    // Eight groups of seven bits have filled bits 0 to 55, so this byte is taken whole, its top
    // bit being data and not a continue bit.
    value = v | static_cast<std::uint64_t>(*p++) << 56;
    return true;
}

// Puts the sign in bit 0 so that small negative numbers stay short: 0, -1, 1, -2 become 0, 1, 2,
// 3. The right shift copies the sign bit into all 64 places, so a negative number has its doubled
// bits inverted: -3 doubles to -6, which inverts to 5.
std::uint64_t zigZag(std::int64_t n) {
    return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}

// Undoes zigZag: an odd u yields an all-ones mask and an even one yields zero. For 5 that is 2 xor
// all ones, which is -3.
std::int64_t unZigZag(std::uint64_t u) {
    return static_cast<std::int64_t>((u >> 1) ^ (0 - (u & 1)));
}

// Width of a value's content in the payload, which is not always its width in memory: the 32- and
// 64-bit integers fall to the default because they travel as varints.
std::size_t fixedWidth(ScalarKind kind) {
    switch (kind) {
        case ScalarKind::boolean:
        case ScalarKind::uint8:
        case ScalarKind::int8:
            return 1;
        case ScalarKind::uint16:
        case ScalarKind::int16:
            return 2;
        case ScalarKind::float32:
            return 4;
        case ScalarKind::float64:
            return 8;
        default:
            return 0;  // varints, strings and data have no fixed width
    }
}

// The reader makes the same split by type in isVarintType. The two must name the same integers, or
// one side would frame a number in a way the other does not expect.
bool isVarintKind(ScalarKind kind) {
    return kind == ScalarKind::uint32 || kind == ScalarKind::uint64 || kind == ScalarKind::int32 ||
           kind == ScalarKind::int64;
}

bool isSignedVarint(ScalarKind kind) {
    return kind == ScalarKind::int32 || kind == ScalarKind::int64;
}

// ---- Writing ---------------------------------------------------------------------------------------

// Content size of a scalar of a numeric or Bool kind given its bits.
std::size_t numberSize(ScalarKind kind, std::uint64_t bits) {
    // Varint kinds are settled first because fixedWidth gives 0 for them. Signed bits are taken as
    // a 64-bit number, so a negative int32 has to arrive sign-extended: -1 then costs one byte,
    // whereas zero-extended bits would be encoded as 4294967295, which the reader refuses as out
    // of range.
    if (kind == ScalarKind::uint32 || kind == ScalarKind::uint64) return varintSize(bits);
    if (isSignedVarint(kind)) return varintSize(zigZag(static_cast<std::int64_t>(bits)));
    return fixedWidth(kind);
}

// Writes a number's content: 16-bit integers little-endian, Float and Double big-endian.
void putNumber(std::uint8_t*& p, ScalarKind kind, std::uint64_t bits) {
    // Has to write exactly the number of bytes numberSize reports for the same kind and bits. Text
    // and raw bytes fall to the default and write nothing here, as writeBody copies them itself.
    switch (kind) {
        case ScalarKind::boolean:
        case ScalarKind::uint8:
        case ScalarKind::int8:
            *p++ = static_cast<std::uint8_t>(bits);
            break;
        case ScalarKind::uint16:
        case ScalarKind::int16:
            *p++ = static_cast<std::uint8_t>(bits);
            *p++ = static_cast<std::uint8_t>(bits >> 8);
            break;
        case ScalarKind::uint32:
        case ScalarKind::uint64:
            putVarint(p, bits);
            break;
        case ScalarKind::int32:
        case ScalarKind::int64:
            putVarint(p, zigZag(static_cast<std::int64_t>(bits)));
            break;
        case ScalarKind::float32:
            // Starts with the most significant byte whatever the host's byte order: 1.0f has the
            // bits 3F800000 and goes out as 3F 80 00 00.
            for (int shift = 24; shift >= 0; shift -= 8) *p++ = static_cast<std::uint8_t>(bits >> shift);
            break;
        case ScalarKind::float64:
            for (int shift = 56; shift >= 0; shift -= 8) *p++ = static_cast<std::uint8_t>(bits >> shift);
            break;
        default:
            break;
    }
}

// Bit 0 of the leading varint tells the two key forms apart: even is an integer key, odd a string
// length. Key 5 is the single byte 0A; key "ab" is 05 followed by its two bytes, three in all.
std::size_t keySize(const EncodedValue::Entry& entry) {
    if (entry.intKey) return varintSize(2 * static_cast<std::uint64_t>(*entry.intKey));
    return varintSize(2 * entry.key.size() + 1) + entry.key.size();
}

// True only when the nil is held directly; a single around another single that holds nil does not
// count, and is written with its own nested markers.
bool isNilSingle(const EncodedValue& v) {
    return v.kind() == EncodedValue::Kind::single && v.elements().front().kind() == EncodedValue::Kind::nil;
}

// A fixed vector's content: each component framed by the one-byte marker of its width.
std::uint64_t vectorContentSize(const EncodedValue& v) {
    // Three doubles take 3 · (1 + 8) = 27 bytes, three floats 3 · (1 + 4) = 15.
    return static_cast<std::uint64_t>(v.vectorDimension()) * (1 + fixedWidth(v.scalarKind()));
}

void writeVectorComponents(std::uint8_t*& p, const EncodedValue& v, std::size_t vectorIndex) {
    const int dimension = v.vectorDimension();
    // This is the ordinary length marker varint(2n) worked out in advance: 16 for a double, 8 for
    // a float. Both are below 0x80 and so fit in one byte.
    const auto scalarMarker = static_cast<std::uint8_t>(2 * fixedWidth(v.scalarKind()));
    for (int c = 0; c < dimension; ++c) {
        *p++ = scalarMarker;
        // Components of all vectors lie in one flat list, so with dimension 3 component 1 of
        // vector 2 is item 2 · 3 + 1 = 7.
        putNumber(p, v.scalarKind(), v.packedBits(vectorIndex * dimension + c));
    }
}

// Lengths precede contents in the format, so a container's size has to be known before its first
// byte is written. The first pass stores those sizes and the second looks them up, which avoids
// measuring nested containers again at each level. sizes_ is only appended to, so a writer serves
// a single root.
class PayloadWriter {
public:
    Bytes write(const EncodedValue& root) {
        // Measuring must come first: it yields the buffer size and also fills sizes_, which
        // writeValue reads.
        const std::uint64_t total = unframedSize(root);
        Bytes bytes(total);
        std::uint8_t* p = bytes.data();
        next_ = 0;
        writeValue(p, root, false);
        // The put functions advance p without a bounds test and rely on the two passes agreeing
        // byte for byte. A change to what measure counts therefore needs the matching change in
        // writeBody, and the other way round.
        if (p != bytes.data() + bytes.size()) throw std::logic_error("Payload size computed wrongly");
        return bytes;
    }

private:
    // Content sizes of the composite nodes (packed, vector array, record, sequence, single) in
    // pre-order; the writing pass consumes them in the same order.
    std::vector<std::uint64_t> sizes_;
    // Position in sizes_ of the next size the writing pass will take.
    std::size_t next_ = 0;

    // Returns the content size without the node's own length marker or nil indicator; framedSize
    // and unframedSize add those. As a side effect it appends to sizes_, so measuring a composite
    // node twice would shift the sizes of the nodes after it.
    std::uint64_t measure(const EncodedValue& v) {
        using K = EncodedValue::Kind;
        switch (v.kind()) {
            case K::scalar:
                if (v.scalarKind() == ScalarKind::string || v.scalarKind() == ScalarKind::bytes)
                    return v.text().size();
                return numberSize(v.scalarKind(), v.scalarBits());
            case K::packed: {
                std::uint64_t size = 0;
                // Varints differ in length and have to be summed one by one. Other kinds take the
                // size of the stored data directly, which relies on the elements being stored at
                // their payload width.
                if (isVarintKind(v.scalarKind())) {
                    const std::size_t count = v.packedCount();
                    for (std::size_t i = 0; i < count; ++i)
                        size += numberSize(v.scalarKind(), v.packedBits(i));
                } else {
                    size = v.packedData().size();
                }
                sizes_.push_back(size);
                return size;
            }
            case K::vectorArray: {
                // The extra byte is each vector's own marker: for three doubles 1 + 27 = 28 bytes
                // a vector, so ten vectors take 280.
                const std::uint64_t perVector = 1 + vectorContentSize(v);
                const std::uint64_t size = perVector * v.packedCount();
                sizes_.push_back(size);
                return size;
            }
            case K::fixedVector: {
                const std::uint64_t size = vectorContentSize(v);
                sizes_.push_back(size);
                return size;
            }
            case K::record: {
                // The slot is claimed before the children are measured, so the parent's size
                // stands ahead of theirs, the order in which writing meets them. It is kept as an
                // index because the children's push_back calls may move the vector's storage.
                const std::size_t slot = sizes_.size();
                sizes_.push_back(0);
                std::uint64_t size = 0;
                // Entries holding nil add neither key nor value, and writeBody skips them by the
                // same test; changing one side alone would make the sizes wrong.
                for (const auto& entry : v.entries())
                    if (entry.value.kind() != K::nil) size += keySize(entry) + framedSize(entry.value);
                sizes_[slot] = size;
                return size;
            }
            case K::sequence: {
                const std::size_t slot = sizes_.size();
                sizes_.push_back(0);
                std::uint64_t size = 0;
                // Unlike in a record, nil elements count here with one byte each, because dropping
                // one would shift the index of those after it.
                for (const auto& element : v.elements()) size += framedSize(element);
                sizes_[slot] = size;
                return size;
            }
            case K::single: {
                const std::size_t slot = sizes_.size();
                sizes_.push_back(0);
                const EncodedValue& held = v.elements().front();
                // The held value carries no length of its own, since it reaches to the end of what
                // encloses it. Nil is left at 0 because the byte that stands for it is added by
                // framedSize or unframedSize.
                const std::uint64_t size = held.kind() == K::nil ? 0 : unframedSize(held);
                sizes_[slot] = size;
                return size;
            }
            case K::empty:
            case K::nil:
                break;
        }
        return 0;
    }

    std::uint64_t framedSize(const EncodedValue& v) {
        if (v.kind() == EncodedValue::Kind::nil) return 1;
        // Runs before the nil test on purpose: measure gives a single its place in sizes_ even
        // when it holds nil, and writeValue takes that place before it tests for nil.
        const std::uint64_t content = measure(v);
        if (isNilSingle(v)) return 1;
        return varintSize(2 * content) + content;
    }

    // Size of a value that has no length in front, as at the root or inside a single. A single
    // then spends one byte to say whether a value follows, 00 before a value or 01 alone for nil.
    std::uint64_t unframedSize(const EncodedValue& v) {
        const std::uint64_t content = measure(v);
        if (v.kind() != EncodedValue::Kind::single) return content;
        return isNilSingle(v) ? 1 : 1 + content;
    }

    void writeValue(std::uint8_t*& p, const EncodedValue& v, bool framed) {
        using K = EncodedValue::Kind;
        if (v.kind() == K::nil) {
            *p++ = 0x01;
            return;
        }
        std::uint64_t content = 0;
        if (v.kind() == K::scalar) {
            // Scalars have no place in sizes_, so theirs is worked out again; for them measure
            // leaves sizes_ alone.
            content = measure(v);
        } else {
            content = sizes_[next_++];
        }
        // Tested only after the size has been taken from sizes_; returning earlier would leave
        // next_ one behind and give later containers the wrong lengths.
        if (isNilSingle(v)) {
            *p++ = 0x01;
            return;
        }
        // Doubling the length keeps bit 0 clear, which sets a length apart from the nil marker 01.
        // A three-byte string gets 06 and an empty one 00, so empty and nil stay distinct.
        if (framed)
            putVarint(p, 2 * content);
        else if (v.kind() == K::single)
            *p++ = 0x00;  // the nil indicator: a value follows
        writeBody(p, v);
    }

    void writeBody(std::uint8_t*& p, const EncodedValue& v) {
        using K = EncodedValue::Kind;
        switch (v.kind()) {
            case K::scalar:
                if (v.scalarKind() == ScalarKind::string || v.scalarKind() == ScalarKind::bytes) {
                    std::memcpy(p, v.text().data(), v.text().size());
                    p += v.text().size();
                } else {
                    putNumber(p, v.scalarKind(), v.scalarBits());
                }
                break;
            case K::packed: {
                const std::size_t count = v.packedCount();
                // Goes element by element even for fixed widths, because putNumber also sets the
                // byte order the format asks for.
                for (std::size_t i = 0; i < count; ++i) putNumber(p, v.scalarKind(), v.packedBits(i));
                break;
            }
            case K::vectorArray: {
                // For three doubles this is 2 · 27 = 54. One byte is enough only while the content
                // stays below 64 bytes, because a marker of 0x80 or more would need a second one.
                const auto vectorMarker = static_cast<std::uint8_t>(2 * vectorContentSize(v));
                const std::size_t count = v.packedCount();
                for (std::size_t i = 0; i < count; ++i) {
                    *p++ = vectorMarker;
                    writeVectorComponents(p, v, i);
                }
                break;
            }
            case K::fixedVector:
                writeVectorComponents(p, v, 0);
                break;
            case K::record:
                for (const auto& entry : v.entries()) {
                    if (entry.value.kind() == K::nil) continue;  // nil under a key: the key is absent
                    if (entry.intKey) {
                        // The key form is encoded exactly as keySize counted it.
                        putVarint(p, 2 * static_cast<std::uint64_t>(*entry.intKey));
                    } else {
                        putVarint(p, 2 * entry.key.size() + 1);
                        std::memcpy(p, entry.key.data(), entry.key.size());
                        p += entry.key.size();
                    }
                    writeValue(p, entry.value, true);
                }
                break;
            case K::sequence:
                for (const auto& element : v.elements()) writeValue(p, element, true);
                break;
            case K::single:
                // Unframed, because writeValue has already put the length or the indicator of this
                // single in front. A single nested directly inside writes its own 00 or 01 here.
                writeValue(p, v.elements().front(), false);
                break;
            case K::empty:
            case K::nil:
                break;
        }
    }
};

// ---- Reading ---------------------------------------------------------------------------------------

constexpr std::uint32_t nilFlag = 1;     // the position holds the nil marker
constexpr std::uint32_t framedFlag = 2;  // the parent consumed a length-or-nil marker for it

// The node's data pointer is null for a nil value, so callers look at the nil flag or the size
// before reading through it.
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
    // Points into the payload. It is null for nil, while an empty value has a real pointer and
    // size 0; isNil is what tells the two apart.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool isNil = false;
};

// False when the length varint or the value bytes are cut short.
bool readFramedValue(const std::uint8_t*& p, const std::uint8_t* end, FramedValue& value) {
    // Reads a byte without comparing p with end, so the caller must make sure that one remains.
    // Bit 0 of a varint's first byte is bit 0 of its value, and lengths are doubled, so any odd
    // first byte means nil, and just that byte is consumed.
    if (*p & 1) {
        value = {nullptr, 0, true};
        ++p;
        return true;
    }
    std::uint64_t marker = 0;
    if (!readVarint(p, end, marker)) return false;
    const std::uint64_t length = marker / 2;
    // Compared as a number before p moves, so a huge length cannot carry the pointer past the
    // data. Marker 06 asks for three bytes and fails when two are left.
    if (length > static_cast<std::uint64_t>(end - p)) return false;
    value = {p, static_cast<std::size_t>(length), false};
    p += length;
    return true;
}

// One row of a record's entry table. The key text and the value are views into the payload and
// stay valid only as long as it does. Lookups also fill one in with just a key, as a probe for
// keyEqual and keyLess.
struct BinaryEntry {
    std::string_view key;  // a string key's text (checked UTF-8)
    std::int64_t intKey = 0;
    bool isIntKey = false;
    FramedValue value;
};

std::string keyText(const BinaryEntry& entry) {
    return entry.isIntKey ? std::to_string(entry.intKey) : std::string(entry.key);
}

// Integer keys sort ahead of string keys, then by number or by text. Two keys are equivalent in
// this order exactly when keyEqual holds, which the duplicate check and the binary search both
// depend on. Integer 5 and the string "5" are different keys here.
bool keyLess(const BinaryEntry& a, const BinaryEntry& b) {
    if (a.isIntKey != b.isIntKey) return a.isIntKey;
    if (a.isIntKey) return a.intKey < b.intKey;
    return a.key < b.key;
}

bool keyEqual(const BinaryEntry& a, const BinaryEntry& b) {
    return a.isIntKey == b.isIntKey && (a.isIntKey ? a.intKey == b.intKey : a.key == b.key);
}

// Declared early because containers make child decoders with this backend, whose class in turn
// creates the containers.
const detail::DecoderBackend& binaryBackend();

// Records up to this many entries are searched linearly; larger ones (dictionaries) through an
// index sorted by key, which also finds duplicate keys in O(n log n).
constexpr std::size_t largestLinearRecord = 16;
constexpr std::size_t typicalRecordSize = 8;

// A keyed container over one record's bytes. The table is built and checked in the constructor and
// not changed afterwards, so later lookups only search it and hand out decoders for slices of the
// payload.
class BinaryRecord final : public detail::KeyedContainerImpl {
public:
    BinaryRecord(const Decoder& at) {
        // The path fields come before parse because the failure functions report the error's
        // position from them.
        parent = at.parentLink();
        step = at.step();
        depth = at.depth() + 1;
        parse(bytesOf(at), at.node().size);
        checkDuplicates();
    }

    std::vector<CodingKey> allKeys() const override {
        // Keys come out in stored order, including those whose value is nil. Integer keys also get
        // their decimal text, and string keys the integer, if any, that integerValueOfKeyText
        // derives from them.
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
        // Duplicate checking lets integer 5 and string "5" stand side by side as different keys.
        // They clash only when a caller asks for a key that matches both, and neither can then be
        // preferred.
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
        // The framed flag tells single() that the marker has been read already; without it the
        // first byte of the value would be taken for a nil indicator.
        const std::uint32_t flags = framedFlag | (entry->value.isNil ? nilFlag : 0);
        return Decoder(binaryBackend(), {entry->value.data, entry->value.size, flags}, self, childStep,
                       depth);
    }

private:
    // In stored order. findEntry returns pointers into this vector, so it must not grow after
    // construction.
    std::vector<BinaryEntry> entries_;
    std::vector<std::uint32_t> sorted_;  // entry indices by key, for large records

    [[noreturn]] void failParse(const char* message) const {
        detail::throwDecodingError(Kind::dataCorrupted, parent, step, message);
    }

    void parse(const std::uint8_t* p, std::size_t size) {
        const std::uint8_t* const end = p + size;
        // The record does not state its number of entries, so this is only a starting guess; the
        // table grows with entries actually found.
        entries_.reserve(typicalRecordSize);
        while (p < end) {
            BinaryEntry entry;
            std::uint64_t key = 0;
            if (!readVarint(p, end, key)) failParse("Premature end of data decoding key");
            // For the bytes 05 61 62 02 07 the key varint is 5: odd, so a string of 5 / 2 = 2
            // bytes, "ab". The marker 02 then frames one byte, 07, as the value.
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
                // Halving leaves at most 2^63 - 1, so the cast cannot produce a negative key.
                entry.intKey = static_cast<std::int64_t>(key / 2);
            }
            // Needed because readFramedValue looks at the first byte without testing for the end.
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
        // Comparing in pairs costs at most 16 · 15 / 2 = 120 comparisons and needs no index. The
        // outer loop goes in stored order, so the first hit is the earliest repetition.
        if (entries_.size() <= largestLinearRecord) {
            for (std::size_t i = 1; i < entries_.size(); ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (keyEqual(entries_[i], entries_[j])) failDuplicate(entries_[i]);
            return;
        }
        sorted_.resize(entries_.size());
        std::iota(sorted_.begin(), sorted_.end(), 0u);
        // Stability keeps equal keys in stored order, so of two equal neighbours the right one is
        // the later entry and thus the repetition.
        std::stable_sort(sorted_.begin(), sorted_.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keyLess(entries_[a], entries_[b]); });
        // Neighbours are met in key order, so the smallest entry index has to be tracked. In
        // miniature, keys stored as b, a, b, a sort to indices 1, 3, 0, 2; the repeats are 3 and
        // 2, and entry 2 is reported.
        std::optional<std::uint32_t> firstRepeat;
        for (std::size_t i = 1; i < sorted_.size(); ++i)
            if (keyEqual(entries_[sorted_[i]], entries_[sorted_[i - 1]]))
                if (!firstRepeat || sorted_[i] < *firstRepeat) firstRepeat = sorted_[i];
        if (firstRepeat) failDuplicate(entries_[*firstRepeat]);
    }

    const BinaryEntry* findEntry(const BinaryEntry& probe) const {
        // An empty index means the record is small enough for the linear search, or has no entries
        // at all.
        if (sorted_.empty()) {
            for (const BinaryEntry& e : entries_)
                if (keyEqual(e, probe)) return &e;
            return nullptr;
        }
        // The search must use the same order as the sort. It stops at the first key not less than
        // the probe, which may be a larger one, hence the equality test that follows.
        const auto it =
            std::lower_bound(sorted_.begin(), sorted_.end(), probe,
                             [&](std::uint32_t i, const BinaryEntry& p) { return keyLess(entries_[i], p); });
        if (it != sorted_.end() && keyEqual(entries_[*it], probe)) return &entries_[*it];
        return nullptr;
    }

    // The entries under the key's integer form and under its string form.
    std::pair<const BinaryEntry*, const BinaryEntry*> lookup(const KeyRef& key) const {
        const BinaryEntry* intEntry = nullptr;
        // Parsed integer keys are never negative, so a negative key can only be stored as text.
        if (key.integer && *key.integer >= 0) {
            BinaryEntry probe;
            probe.isIntKey = true;
            probe.intKey = *key.integer;
            intEntry = findEntry(probe);
        }
        // Declared ahead of the branch because the probe's key is a view of it and must still be
        // valid when findEntry runs.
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

// An unkeyed container that keeps no table of its elements. They are reached by cursor, a byte
// offset into the data: the caller starts at 0, moves on with cursorAfter and stops after count()
// elements.
class BinarySequence final : public detail::UnkeyedContainerImpl {
public:
    BinarySequence(const Decoder& at) : data_(bytesOf(at)), size_(at.node().size) {
        parent = at.parentLink();
        step = at.step();
        depth = at.depth() + 1;
        const std::uint8_t* p = data_;
        const std::uint8_t* const end = data_ + size_;
        FramedValue value;
        // Walks all elements once, checking that each frame fits. The later walks rely on this and
        // ignore readFramedValue's result.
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
        // Only the cursor locates the element; the index serves the coding path alone, so the
        // caller has to keep the two in step. The cursor must lie before the end of the data.
        const FramedValue value = valueAt(cursor);
        const std::uint32_t flags = framedFlag | (value.isNil ? nilFlag : 0);
        return Decoder(binaryBackend(), {value.data, value.size, flags}, self, indexStep(index), depth);
    }

    // For the data 02 07 01 02 09 the cursors run 0, 2, 3, 5: a one-byte value, a nil, another
    // one-byte value, and then the end.
    std::size_t cursorAfter(std::size_t, std::size_t cursor) const override {
        const std::uint8_t* p = data_ + cursor;
        FramedValue value;
        readFramedValue(p, data_ + size_, value);  // checked when the sequence was opened
        return static_cast<std::size_t>(p - data_);
    }

    // The same bit test as in readFramedValue, made without decoding the element.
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

// Builds the number by shifting, so neither the host's byte order nor the alignment of p matters:
// 3F 80 00 00 gives 3F800000, which is 1.0f. The caller must have checked that sizeof(T) bytes are
// there.
template <class T>
T loadBigEndianFloat(const std::uint8_t* p) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<Bits>(bits << 8) | p[i];
    return std::bit_cast<T>(bits);
}

// Interprets a decoder's node, which is a slice of the payload plus flags. It has no state of its
// own, so one instance serves all decoders. Container calls parse the slice; scalar and array
// calls read it in place.
class BinaryBackend final : public detail::DecoderBackend {
public:
    std::shared_ptr<const detail::KeyedContainerImpl> keyed(const Decoder& at) const override {
        // A nil node has no data and size 0, which would otherwise pass as a record without
        // entries.
        failIfNilContainer(at);
        return std::make_shared<BinaryRecord>(at);
    }

    std::shared_ptr<const detail::UnkeyedContainerImpl> unkeyed(const Decoder& at) const override {
        failIfNilContainer(at);
        return std::make_shared<BinarySequence>(at);
    }

    Decoder single(const Decoder& at) const override {
        const std::uint32_t flags = at.node().flags;
        // The held node starts without the framed flag: a value inside a single has no length of
        // its own, so a further single inside it reads an indicator byte, just as writeValue puts
        // one there.
        Decoder::Node held{at.node().data, at.node().size, 0};
        if (flags & framedFlag) {
            // The parent's marker already said nil or gave the length: the data is the value.
            if (flags & nilFlag) held.flags = nilFlag;
        } else {
            const std::uint8_t* p = bytesOf(at);
            const std::size_t size = at.node().size;
            // The indicator byte is mandatory for an unframed single, so empty data is an error
            // here and not an empty value. It also has to be ruled out before p[0] is read.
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

    // Looks only at the flag set by the parent or by single(). For the root, whose flags are 0, a
    // leading 01 is recognised only once a single container has been opened.
    bool isNil(const Decoder& at) const override { return at.node().flags & nilFlag; }

    // The kind and the object behind out have to match: a std::string for string, Bytes for bytes,
    // and otherwise the primitive type of that kind, since the pointer is cast without a check.
    void decodeScalar(const Decoder& at, ScalarKind kind, void* out) const override {
        if (at.node().flags & nilFlag)
            at.fail(Kind::valueNotFound,
                    "Found nil instead of expected type " + std::string(scalarTypeName(kind)));
        const std::uint8_t* p = bytesOf(at);
        const std::size_t size = at.node().size;
        switch (kind) {
            // The slice is the text itself, as its length came from the frame or the end of the
            // data.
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

    // A false result means the data is not in the compact form; out has not been touched then, so
    // the caller can still read it another way.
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

    template <class T>
    static constexpr bool isVarintType =
        std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> ||
        std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>;

    // A whole primitive's content: a varint that must use every byte, or exactly the type's width.
    template <class T>
    static T numberAt(const Decoder& at, ScalarKind kind) {
        const std::uint8_t* p = bytesOf(at);
        const std::size_t size = at.node().size;
        if constexpr (isVarintType<T>) {
            // Advances a copy so that the distance to the end shows what is left over: 05 00 reads
            // as 5 with one unused byte and is refused.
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
            // The sign has to be restored before the range test. 4294967295 decodes to -2147483648
            // and is accepted, while 4294967296 decodes to 2147483648 and is refused.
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
            // Bytes 34 12 give 0x1234. Going through uint16 first lets the same line serve int16,
            // where FF FF becomes -1.
            return static_cast<T>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
        } else {
            return static_cast<T>(p[0]);
        }
    }

    // Elements back to back until the content is used up; the count follows from the bytes present.
    template <class T>
    static void readPacked(const Decoder& at, ScalarKind kind, void* out) {
        // Elements are appended to whatever the vector already holds, and those read before a
        // failure remain in it.
        auto& values = *static_cast<std::vector<T>*>(out);
        const std::uint8_t* p = bytesOf(at);
        const std::uint8_t* const end = p + at.node().size;
        const std::string cutShort = "Premature end of data decoding " + std::string(scalarTypeName(kind));
        if constexpr (isVarintType<T>) {
            while (p < end) {
                std::uint64_t value = 0;
                if (!readVarint(p, end, value)) at.fail(Kind::dataCorrupted, cutShort);
                values.push_back(varintAs<T>(at, kind, value));
            }
        } else {
            // The count comes from the bytes present, so the reservation is bounded by the
            // payload's own size. Ten bytes of float32 give two elements and a remainder of two,
            // which is reported as cut short.
            const std::size_t count = at.node().size / sizeof(T);
            values.reserve(count);
            for (std::size_t i = 0; i < count; ++i, p += sizeof(T)) values.push_back(fixedAs<T>(at, p));
            if (at.node().size % sizeof(T) != 0) at.fail(Kind::dataCorrupted, cutShort);
        }
    }

    // One vector in the writers' form: each component framed by the one-byte marker of its width.
    template <class V>
    static bool readVector(const Decoder& at, void* out) {
        using S = typename IsFixedVector<V>::Scalar;
        constexpr int dimension = IsFixedVector<V>::dimension;
        constexpr std::size_t componentSize = 1 + sizeof(S);
        constexpr auto scalarMarker = static_cast<std::uint8_t>(2 * sizeof(S));
        // Read as a sequence, the components would sit one level below this decoder, so the
        // nesting limit is applied as if that level had been opened.
        if ((at.node().flags & nilFlag) || at.depth() + 1 > maximumNestingDepth) return false;
        // Fixes the size before any marker is read, which keeps the unchecked accesses below in
        // range. Three floats must be exactly 15 bytes, with markers at offsets 0, 5 and 10.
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
    // general path.
    template <class V>
    static bool readVectors(const Decoder& at, void* out) {
        using S = typename IsFixedVector<V>::Scalar;
        constexpr int dimension = IsFixedVector<V>::dimension;
        constexpr std::size_t componentSize = 1 + sizeof(S);
        constexpr std::size_t vectorSize = 1 + dimension * componentSize;
        constexpr auto vectorMarker = static_cast<std::uint8_t>(2 * dimension * componentSize);
        constexpr auto scalarMarker = static_cast<std::uint8_t>(2 * sizeof(S));
        // Two levels this time, one for the vectors and one for their components.
        if ((at.node().flags & nilFlag) || at.depth() + 2 > maximumNestingDepth) return false;
        const std::size_t size = at.node().size;
        // Empty data passes with a count of 0 and yields an empty list.
        if (size % vectorSize != 0) return false;
        const std::uint8_t* p = bytesOf(at);
        const std::size_t count = size / vectorSize;
        // All markers are verified before out is touched. Filling while checking would leave a
        // partly overwritten list behind when a later vector turns out to be in another form.
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* v = p + i * vectorSize;
            if (v[0] != vectorMarker) return false;
            for (int c = 0; c < dimension; ++c)
                if (v[1 + c * componentSize] != scalarMarker) return false;
        }
        auto& vectors = *static_cast<std::vector<V>*>(out);
        // Replaces the length of the list instead of appending; every component is then
        // overwritten.
        vectors.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Skips the vector's marker and the first component's. From there steps of one
            // component land on the numbers themselves: offsets 2, 11 and 20 for three doubles.
            const std::uint8_t* v = p + i * vectorSize + 2;
            for (int c = 0; c < dimension; ++c) vectors[i][c] = loadBigEndianFloat<S>(v + c * componentSize);
        }
        return true;
    }
};

const detail::DecoderBackend& binaryBackend() {
    // Created on first use and kept until the program ends, so decoders can refer to it without
    // owning it.
    static const BinaryBackend backend;
    return backend;
}

}  // namespace

Bytes PayloadEncoder::write(const EncodedValue& root) {
    // A fresh writer for each call, because the sizes gathered for one root must not mix with
    // those of another.
    return PayloadWriter().write(root);
}

Decoder PayloadDecoder::rootDecoder(std::span<const std::uint8_t> payload) {
    // The bytes are not copied: decoders and containers point into the payload, so it must outlive
    // them. Flags of 0 mark the root as unframed, which makes single() expect a nil indicator
    // there.
    return Decoder(binaryBackend(), {payload.data(), payload.size(), 0}, nullptr, {}, 0);
}

}  // namespace zintrel
