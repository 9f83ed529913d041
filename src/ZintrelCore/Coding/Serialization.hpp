// The kernel's serialisation core. Every serialisable type has one Codec<T>: encode() writes an
// ordered value tree through Encoder containers, decode() reads through an immutable Decoder view.
// The binary document payload (PayloadCoding.hpp) and JSON (JSONCoding.hpp) share both sides. Headers
// that only declare their types' codecs include CodecDeclarations.hpp; callers that only catch a
// codec's failure include CodingErrors.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Base/UTF8.hpp"
#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Coding/Bytes.hpp"
#include "ZintrelCore/Coding/CodecDeclarations.hpp"
#include "ZintrelCore/Coding/CodingErrors.hpp"
#include "ZintrelCore/Coding/NestingDepth.hpp"
#include "ZintrelCore/Coding/ScalarKind.hpp"
#include "ZintrelCore/Coding/internal/CodecFailures.hpp"
#include "ZintrelCore/Coding/internal/ScalarBits.hpp"
#include "ZintrelCore/Coding/internal/ViewHandles.hpp"

namespace zintrel {

// ---- Keys ----------------------------------------------------------------------------------------

// A key as a record reports it: its string form, and its integer form when it has one (an integer
// key, or a string key that spells an integer, as dictionary keys are read).
struct CodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;
    bool operator==(const CodingKey&) const = default;
};

// A key argument: a field name (string form only), an integer key (integer form; its string form is
// the decimal text) or a CodingKey with the forms it holds. It does not own the text.
struct KeyRef {
    std::string_view text;
    std::optional<std::int64_t> integer;
    bool textIsDecimalOfInteger = false;

    KeyRef(std::string_view name) : text(name) {}
    KeyRef(const char* name) : text(name) {}
    KeyRef(const std::string& name) : text(name) {}
    KeyRef(std::int64_t key) : integer(key), textIsDecimalOfInteger(true) {}
    KeyRef(int key) : integer(key), textIsDecimalOfInteger(true) {}
    KeyRef(const CodingKey& key) : text(key.stringValue), integer(key.intValue) {}
};

// ---- The value tree written by encoding -----------------------------------------------------------

class Encoder;
class KeyedEncoder;
class UnkeyedEncoder;
class SingleValueEncoder;
class EncodedValue;

// One value of an encoded tree, as the writers walk it: a record (insertion-ordered entries, a key
// written again replaces its value), a sequence, a single-value container, a scalar of exact width, a
// packed array of scalars, a fixed vector of float or double or an array of them (both written as
// sequences of framed scalars, but held flat), or nil. A view: cheap to copy, valid while its tree
// lives.
class EncodedNode {
public:
    enum class Kind : std::uint8_t {
        empty,
        nil,
        scalar,
        packed,
        vectorArray,
        fixedVector,
        record,
        sequence,
        single
    };
    struct Entry;
    template <class Item>
    class List;
    using Entries = List<Entry>;
    using Elements = List<EncodedNode>;

    inline Kind kind() const;
    // The scalar's kind; for packed arrays the element kind, for vector arrays the component kind.
    inline ScalarKind scalarKind() const;
    // A single-value container holding a date's seconds since 2001-01-01 (JSON writes it by strategy).
    inline bool isDate() const;
    // Bool, integer, Float and Double scalars: the value's bits (signed integers sign-extended,
    // Float in the low 32 bits).
    inline std::uint64_t scalarBits() const;
    // String and Data scalars.
    inline std::string_view text() const;
    // Packed arrays, fixed vectors and vector arrays: the scalars in native representation, back to back.
    inline std::span<const std::uint8_t> packedData() const;
    // Packed arrays: the element count; vector arrays: the vector count; a fixed vector: 1.
    std::size_t packedCount() const;
    // Scalar i of packedData() as scalarBits() would give it (vector components counted one by one).
    inline std::uint64_t packedBits(std::size_t i) const;
    // Fixed vectors and vector arrays: 2, 3 or 4.
    inline int vectorDimension() const;
    // A record's entries.
    inline Entries entries() const;
    // A sequence's elements; a single-value container's value (none while it is left empty).
    inline Elements elements() const;

    // For the writers: the tree, and the node's number in it.
    const detail::EncodedTree& tree() const { return *tree_; }
    std::uint32_t index() const { return index_; }

private:
    friend class EncodedValue;
    EncodedNode(const detail::EncodedTree& tree, std::uint32_t index) : tree_(&tree), index_(index) {}
    inline const auto& node() const;

    const detail::EncodedTree* tree_;
    std::uint32_t index_;
};

struct EncodedNode::Entry {
    std::string_view key;                // a string key (empty for an integer key)
    std::optional<std::int64_t> intKey;  // an integer key, never negative
    EncodedNode value;

    explicit inline Entry(EncodedNode value);
};

// The entries or elements of a container, in order.
template <class Item>
class EncodedNode::List {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Item operator*() const { return Item(EncodedNode(*tree_, *node_)); }
        Iterator& operator++() {
            ++node_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++node_;
            return before;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }

    private:
        friend class List;
        Iterator(const detail::EncodedTree* tree, const std::uint32_t* node) : tree_(tree), node_(node) {}
        const detail::EncodedTree* tree_ = nullptr;
        const std::uint32_t* node_ = nullptr;
    };

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Item operator[](std::size_t i) const { return Item(EncodedNode(*tree_, nodes_[i])); }
    Item front() const { return (*this)[0]; }
    Iterator begin() const { return {tree_, nodes_}; }
    Iterator end() const { return {tree_, nodes_ + count_}; }

private:
    friend class EncodedNode;
    List(const detail::EncodedTree* tree, const std::uint32_t* nodes, std::size_t count)
        : tree_(tree), nodes_(nodes), count_(count) {}

    const detail::EncodedTree* tree_;
    const std::uint32_t* nodes_;  // node numbers
    std::size_t count_;
};

// A finished tree, which it owns, seen as its root value.
class EncodedValue : public EncodedNode {
public:
    // The empty value.
    EncodedValue();
    EncodedValue(EncodedValue&&) noexcept;
    EncodedValue& operator=(EncodedValue&&) noexcept;
    ~EncodedValue();

private:
    template <class T>
    friend EncodedValue encodeValue(const T& value);
    explicit EncodedValue(detail::EncodedTreeOwner tree);

    detail::EncodedTreeOwner storage_;
};

// ---- Encoding --------------------------------------------------------------------------------------

// One position of the tree being written. A codec asks it for exactly one container (asking again for
// the same kind returns the same container; another kind is a programming error, std::logic_error)
// or writes one primitive into it. Encoders live only during the call that hands them out.
class Encoder {
public:
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    KeyedEncoder keyed();
    UnkeyedEncoder unkeyed();
    SingleValueEncoder single();
    CodingPath codingPath() const;

    // Primitive forms, written directly at this position; the built-in codecs use them.
    template <class T>
    requires isPrimitiveScalar<T>
    void encodePrimitive(T value) { setScalar(scalarKindOf<T>(), detail::scalarBitsOf(value)); }
    // Text that is not UTF-8 is written with U+FFFD replacements, so that it always reads back.
    void encodeString(std::string_view text);
    void encodeBytes(std::span<const std::uint8_t> bytes);
    template <class T>
    requires(isPrimitiveScalar<T> && !std::is_same_v<T, bool>) void encodePacked(std::span<const T> values) {
        setBytes(EncodedNode::Kind::packed, scalarKindOf<T>(), values.data(), values.size() * sizeof(T));
    }
    void encodePacked(const std::vector<bool>& values);
    // An array of 2-, 3- or 4-vectors of float or double: a sequence of sequences of framed scalars,
    // kept flat in the tree.
    template <class V>
    void encodeVectorArray(std::span<const V> vectors);
    // One 2-, 3- or 4-vector of float or double: a sequence of its framed components, kept flat.
    template <class V>
    void encodeFixedVector(const V& vector);
    // A date: a single-value container holding the seconds since 2001-01-01 00:00:00 UTC.
    void encodeDateSeconds(double seconds);

    // Runs the codec of T into a fresh tree.
    template <class T>
    friend EncodedValue encodeValue(const T& value);

private:
    friend class KeyedEncoder;
    friend class UnkeyedEncoder;
    friend class SingleValueEncoder;

    Encoder(detail::EncodedTree& tree, std::uint32_t node, std::uint32_t depth)
        : tree_(tree), node_(node), depth_(depth) {}

    void setScalar(ScalarKind kind, std::uint64_t bits);
    void setBytes(EncodedNode::Kind kind, ScalarKind scalarKind, const void* data, std::size_t size);
    void setVectors(EncodedNode::Kind kind, ScalarKind scalarKind, int dimension, const void* data,
                    std::size_t count);
    void openContainer(EncodedNode::Kind kind);
    void setNil();
    [[noreturn]] void failHere(std::string message) const;
    // Throws EncodingError when the codec wrote nothing, or left a single-value container empty.
    void finish() const;

    detail::EncodedTree& tree_;
    std::uint32_t node_;
    std::uint32_t depth_;  // containers above this position
};

// A record being written. Handles are cheap to copy and stay valid while the tree lives; once the
// key of a nested container is written again, what its handle writes no longer reaches the output.
class KeyedEncoder {
public:
    // Writes the value under the key (a string key, or an integer key, which must not be negative);
    // a key written again keeps its place and takes the new value.
    template <class T>
    void encode(KeyRef key, const T& value);
    // An absent value writes nothing: the key stays absent.
    template <class T>
    void encodeIfPresent(KeyRef key, const std::optional<T>& value) {
        if (value) encode(key, *value);
    }
    // An explicit nil: absent in the binary payload, null in JSON.
    void encodeNil(KeyRef key);
    KeyedEncoder nestedKeyed(KeyRef key);
    UnkeyedEncoder nestedUnkeyed(KeyRef key);
    CodingPath codingPath() const;

private:
    friend class Encoder;
    explicit KeyedEncoder(detail::OpenContainer container) : container_(container) {}
    // The entry for the key, created or replaced, as an encoder position.
    Encoder slot(KeyRef key);

    detail::OpenContainer container_;
};

class UnkeyedEncoder {
public:
    template <class T>
    void encode(const T& value);
    // A nil element (in the binary payload the single byte 01).
    void encodeNil();
    KeyedEncoder nestedKeyed();
    UnkeyedEncoder nestedUnkeyed();
    std::size_t count() const;
    CodingPath codingPath() const;

private:
    friend class Encoder;
    explicit UnkeyedEncoder(detail::OpenContainer container) : container_(container) {}
    Encoder append();

    detail::OpenContainer container_;
};

class SingleValueEncoder {
public:
    // Writing again replaces the value.
    template <class T>
    void encode(const T& value);
    void encodeNil();

private:
    friend class Encoder;
    explicit SingleValueEncoder(detail::OpenContainer container) : container_(container) {}
    Encoder reset();

    detail::OpenContainer container_;
};

// ---- Decoding --------------------------------------------------------------------------------------

class Decoder;
class KeyedDecoder;
class UnkeyedDecoder;
class SingleValueDecoder;

// One position in the data being read: an immutable view, cheap to copy. Decoding never changes it,
// so a codec may read the same position again in another form after a failure. A decoder (and every
// container opened from it) is valid while the data it reads lives; back ends hand them out only for
// the duration of a decode call.
class Decoder {
public:
    KeyedDecoder keyed() const;
    UnkeyedDecoder unkeyed() const;
    SingleValueDecoder single() const;
    CodingPath codingPath() const;
    template <class T>
    T decode() const;
    // Fails at this position; codecs use it for values their own rules reject.
    [[noreturn]] void fail(DecodingError::Kind kind, std::string message) const;

    // Primitive forms for the built-in codecs.
    template <class T>
    requires isPrimitiveScalar<T> T decodePrimitive()
    const;
    std::string decodeString() const;
    Bytes decodeBytes() const;
    template <class T>
    requires isPrimitiveScalar<T> std::vector<T> decodePacked()
    const;
    // Reads an array of 2-, 3- or 4-vectors of float or double in one pass when the data has the
    // form the writers produce. False (and `out` untouched) sends the caller to the general path,
    // which reads every legal form and reports every fault.
    template <class V>
    bool decodeVectorArray(std::vector<V>& out) const;
    // The same for one vector.
    template <class V>
    bool decodeFixedVector(V& out) const;
    double decodeDateSeconds() const;

    // ---- For back ends: how a position is made and what it holds.
    struct Node {
        const void* data = nullptr;  // binary: the value's bytes; JSON: the json value
        std::size_t size = 0;
        std::uint32_t flags = 0;  // back-end specific (binary: nil, marker consumed)
    };
    Decoder(const detail::DecoderBackend& backend, Node node, std::shared_ptr<const detail::PathLink> parent,
            detail::PathStep step, std::uint32_t depth)
        : backend_(&backend), node_(node), parent_(std::move(parent)), step_(step), depth_(depth) {}
    const Node& node() const { return node_; }
    const detail::DecoderBackend& backend() const { return *backend_; }
    const std::shared_ptr<const detail::PathLink>& parentLink() const { return parent_; }
    const detail::PathStep& step() const { return step_; }
    // Containers between the root and this position.
    std::uint32_t depth() const { return depth_; }

private:
    // `out` points to std::vector<VecN<S>>, or to one VecN<S>, of the kind's scalar S.
    bool decodeVectorArrayInto(ScalarKind kind, int dimension, void* out) const;
    bool decodeFixedVectorInto(ScalarKind kind, int dimension, void* out) const;

    const detail::DecoderBackend* backend_;
    Node node_;
    std::shared_ptr<const detail::PathLink> parent_;
    detail::PathStep step_;
    std::uint32_t depth_;
};

class KeyedDecoder {
public:
    // Every key of the record in its stored order (binary) or sorted (JSON); string keys that spell
    // an integer carry that integer too.
    std::vector<CodingKey> allKeys() const;
    bool contains(KeyRef key) const;
    // The value under the key; keyNotFound when absent. A key stored both as an integer and as a
    // string fails as corrupted data.
    Decoder decoder(KeyRef key) const;
    // Nothing when the key is absent (or, in JSON, holds null).
    std::optional<Decoder> decoderIfPresent(KeyRef key) const;
    template <class T>
    T decode(KeyRef key) const;
    template <class T>
    std::optional<T> decodeIfPresent(KeyRef key) const;
    KeyedDecoder nestedKeyed(KeyRef key) const;
    UnkeyedDecoder nestedUnkeyed(KeyRef key) const;
    CodingPath codingPath() const;
    [[noreturn]] void fail(DecodingError::Kind kind, std::string message) const;

    explicit KeyedDecoder(std::shared_ptr<const detail::KeyedContainerImpl> impl) : impl_(std::move(impl)) {}

private:
    std::shared_ptr<const detail::KeyedContainerImpl> impl_;
};

// A sequence being read; reading advances it (copies advance independently).
class UnkeyedDecoder {
public:
    std::size_t count() const;
    bool isAtEnd() const { return index_ >= count(); }
    std::size_t currentIndex() const { return index_; }
    // True, and the element consumed, when the next element is nil; otherwise nothing is consumed.
    bool decodeNil();
    // The next element; valueNotFound past the last one.
    Decoder next();
    // Reads the next element; the sequence advances only when the read succeeds.
    template <class T>
    T decode();
    // Nothing at the end or for a nil element.
    template <class T>
    std::optional<T> decodeIfPresent();
    KeyedDecoder nestedKeyed() { return next().keyed(); }
    UnkeyedDecoder nestedUnkeyed();
    CodingPath codingPath() const;
    [[noreturn]] void fail(DecodingError::Kind kind, std::string message) const;

    explicit UnkeyedDecoder(std::shared_ptr<const detail::UnkeyedContainerImpl> impl);

private:
    Decoder peek() const;
    void advance();

    std::shared_ptr<const detail::UnkeyedContainerImpl> impl_;
    std::size_t index_ = 0;
    std::size_t cursor_ = 0;  // back-end position of element index_
};

class SingleValueDecoder {
public:
    bool decodeNil() const;
    template <class T>
    T decode() const;
    // The held value's position (a nil position when the container holds nil).
    const Decoder& decoder() const { return value_; }

    explicit SingleValueDecoder(Decoder value) : value_(std::move(value)) {}

private:
    Decoder value_;
};

// ---- Codecs ----------------------------------------------------------------------------------------

template <class T>
EncodedValue encodeValue(const T& value) {
    detail::EncodedTreeOwner tree = detail::makeEncodedTree();
    {
        Encoder encoder(*tree, 0, 0);
        Codec<T>::encode(encoder, value);
        encoder.finish();
    }
    return EncodedValue(std::move(tree));
}

template <class T>
requires isPrimitiveScalar<T>
struct Codec<T> {
    static void encode(Encoder& encoder, T value) { encoder.encodePrimitive(value); }
    static T decode(const Decoder& decoder) { return decoder.decodePrimitive<T>(); }
};

template <>
struct Codec<std::string> {
    static void encode(Encoder& encoder, const std::string& value) { encoder.encodeString(value); }
    static std::string decode(const Decoder& decoder) { return decoder.decodeString(); }
};

template <>
struct Codec<Bytes> {
    static void encode(Encoder& encoder, const Bytes& value) { encoder.encodeBytes(value); }
    static Bytes decode(const Decoder& decoder) { return decoder.decodeBytes(); }
};

// An optional as a value: a single-value container holding nil or the value. (An optional record
// field is written with encodeIfPresent and read with decodeIfPresent instead.)
template <class T>
struct Codec<std::optional<T>> {
    static void encode(Encoder& encoder, const std::optional<T>& value) {
        SingleValueEncoder single = encoder.single();
        if (value)
            single.encode(*value);
        else
            single.encodeNil();
    }
    static std::optional<T> decode(const Decoder& decoder) {
        const SingleValueDecoder single = decoder.single();
        if (single.decodeNil()) return std::nullopt;
        return single.decode<T>();
    }
};

template <class T>
struct IsFixedVector : std::false_type {};
template <class T>
struct IsFixedVector<Vec2<T>> : std::true_type {
    using Scalar = T;
    static constexpr int dimension = 2;
};
template <class T>
struct IsFixedVector<Vec3<T>> : std::true_type {
    using Scalar = T;
    static constexpr int dimension = 3;
};
template <class T>
struct IsFixedVector<Vec4<T>> : std::true_type {
    using Scalar = T;
    static constexpr int dimension = 4;
};

// Arrays of fixed vectors of float or double take the flat fast path on both sides.
template <class V>
inline constexpr bool isFlatVector = [] {
    if constexpr (IsFixedVector<V>::value) {
        using S = typename IsFixedVector<V>::Scalar;
        return (std::is_same_v<S, float> || std::is_same_v<S, double>)&&sizeof(V) ==
               sizeof(S) * IsFixedVector<V>::dimension;
    } else {
        return false;
    }
}();

// A fixed vector: a sequence of its N components in index order, each framed as a scalar of T.
// Reading requires exactly N elements.
template <class V>
requires IsFixedVector<V>::value struct Codec<V> {
    using Scalar = typename IsFixedVector<V>::Scalar;
    static constexpr int dimension = IsFixedVector<V>::dimension;

    static void encode(Encoder& encoder, const V& v) {
        if constexpr (isFlatVector<V>) {
            encoder.encodeFixedVector(v);
        } else {
            UnkeyedEncoder sequence = encoder.unkeyed();
            for (int i = 0; i < dimension; ++i) sequence.encode(v[i]);
        }
    }
    static V decode(const Decoder& decoder) {
        if constexpr (isFlatVector<V>) {
            V v;
            if (decoder.decodeFixedVector(v)) return v;
        }
        UnkeyedDecoder sequence = decoder.unkeyed();
        if (sequence.count() != static_cast<std::size_t>(dimension)) failWrongCount(sequence);
        V v;
        for (int i = 0; i < dimension; ++i) v[i] = sequence.decode<Scalar>();
        return v;
    }

private:
    [[noreturn]] static void failWrongCount(const UnkeyedDecoder& sequence) {
        sequence.fail(DecodingError::Kind::dataCorrupted,
                      "Expected vector with exactly " + std::to_string(dimension) + " elements.");
    }
};

// A single-value container holding the seconds as a Double; JSON writes and reads it by the chosen
// date strategy.
template <>
struct Codec<Date> {
    static void encode(Encoder& encoder, const Date& date) {
        encoder.encodeDateSeconds(date.timeIntervalSinceReferenceDate());
    }
    static Date decode(const Decoder& decoder) { return Date(decoder.decodeDateSeconds()); }
};

// A closed range: the sequence lower, upper. Reading fails as corrupted data when the bounds are
// inverted or either is not a number, so no inverted range ever comes out of a file.
template <>
struct Codec<ClosedRange> {
    static void encode(Encoder& encoder, const ClosedRange& range);
    static ClosedRange decode(const Decoder& decoder);
};

// A view of a list (a record's arrays kept in one block of its own) is written as the list it
// views: packed for an integer, Float or Double; flat for fixed vectors of float or double;
// otherwise a sequence of framed elements. Written only; it reads back as a list.
template <class T>
requires(!std::is_same_v<T, bool>) struct Codec<std::span<const T>> {
    static void encode(Encoder& encoder, std::span<const T> values) {
        if constexpr (isPrimitiveScalar<T>) {
            encoder.encodePacked(values);
        } else if constexpr (isFlatVector<T>) {
            encoder.encodeVectorArray(values);
        } else {
            UnkeyedEncoder sequence = encoder.unkeyed();
            for (const T& value : values) sequence.encode(value);
        }
    }
};

// Lists: packed when the element is Bool, an integer, Float or Double; flat for fixed vectors of
// float or double; otherwise a sequence of framed elements.
template <class T, class A>
struct Codec<std::vector<T, A>> {
    static void encode(Encoder& encoder, const std::vector<T, A>& values) {
        if constexpr (std::is_same_v<T, bool>) {
            encoder.encodePacked(std::vector<bool>(values.begin(), values.end()));
        } else {
            Codec<std::span<const T>>::encode(encoder, std::span<const T>(values.data(), values.size()));
        }
    }
    static std::vector<T, A> decode(const Decoder& decoder) {
        if constexpr (isPrimitiveScalar<T>) {
            auto packed = decoder.decodePacked<T>();
            if constexpr (std::is_same_v<std::vector<T, A>, std::vector<T>>)
                return packed;
            else
                return std::vector<T, A>(packed.begin(), packed.end());
        } else {
            std::vector<T, A> values;
            if constexpr (isFlatVector<T> && std::is_same_v<std::vector<T, A>, std::vector<T>>) {
                if (decoder.decodeVectorArray(values)) return values;
            }
            // No reserve from the count: a one-byte nil element would claim sizeof(T) bytes, so damaged
            // data could ask for hundreds of times its own size before the first element fails.
            UnkeyedDecoder sequence = decoder.unkeyed();
            while (!sequence.isAtEnd()) values.push_back(sequence.decode<T>());
            return values;
        }
    }
};

// Sets: written in their (ascending) iteration order, packed like lists; duplicates read as one.
template <class T, class C, class A>
struct Codec<std::set<T, C, A>> {
    static void encode(Encoder& encoder, const std::set<T, C, A>& values) {
        if constexpr (isPrimitiveScalar<T>) {
            Codec<std::vector<T>>::encode(encoder, std::vector<T>(values.begin(), values.end()));
        } else {
            UnkeyedEncoder sequence = encoder.unkeyed();
            for (const T& value : values) sequence.encode(value);
        }
    }
    static std::set<T, C, A> decode(const Decoder& decoder) {
        if constexpr (isPrimitiveScalar<T>) {
            const auto packed = decoder.decodePacked<T>();
            return std::set<T, C, A>(packed.begin(), packed.end());
        } else {
            std::set<T, C, A> values;
            UnkeyedDecoder sequence = decoder.unkeyed();
            while (!sequence.isAtEnd()) values.insert(sequence.decode<T>());
            return values;
        }
    }
};

// Dictionaries: string keys → a record with string keys (reading also takes integer keys, as their
// decimal text); Int keys → a record with integer keys (negative keys fail to encode); other keys →
// the alternating sequence key, value, key, value ...
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> {
    static void encode(Encoder& encoder, const std::map<K, V, C, A>& map) {
        if constexpr (std::is_same_v<K, std::string> || std::is_same_v<K, std::int64_t>) {
            KeyedEncoder record = encoder.keyed();
            for (const auto& [key, value] : map) record.encode(KeyRef(key), value);
        } else {
            UnkeyedEncoder sequence = encoder.unkeyed();
            for (const auto& [key, value] : map) {
                sequence.encode(key);
                sequence.encode(value);
            }
        }
    }
    static std::map<K, V, C, A> decode(const Decoder& decoder) {
        std::map<K, V, C, A> map;
        if constexpr (std::is_same_v<K, std::string> || std::is_same_v<K, std::int64_t>) {
            const KeyedDecoder record = decoder.keyed();
            for (const CodingKey& key : record.allKeys()) {
                if constexpr (std::is_same_v<K, std::string>) {
                    map.insert_or_assign(key.stringValue, record.decode<V>(key));
                } else {
                    if (!key.intValue) detail::failStringKeyForIntDictionary(record);
                    map.insert_or_assign(*key.intValue, record.decode<V>(key));
                }
            }
        } else {
            UnkeyedDecoder sequence = decoder.unkeyed();
            if (sequence.count() % 2 != 0) detail::failOddKeyValueSequence(sequence);
            while (!sequence.isAtEnd()) {
                K key = sequence.decode<K>();
                map.insert_or_assign(std::move(key), sequence.decode<V>());
            }
        }
        return map;
    }
};

// ---- Tagged unions and enumerations ----------------------------------------------------------------

// A tagged union's case: the record {caseName: {payload}}. The payload record holds the case's values
// under their labels, or "_0", "_1" ... when unlabelled; a case without values has an empty record.
template <class WritePayload>
void encodeCase(Encoder& encoder, std::string_view caseName, WritePayload&& writePayload) {
    KeyedEncoder payload = encoder.keyed().nestedKeyed(caseName);
    writePayload(payload);
}
void encodeCase(Encoder& encoder, std::string_view caseName);

struct DecodedCase {
    std::size_t index;     // into the table of case names
    KeyedDecoder payload;  // the case's payload record
};
// Reads the case of a tagged union: the record must hold exactly one key that names a known case
// (keys naming no case are ignored), otherwise typeMismatch "Invalid number of keys found, expected
// one."; the value under it must be a record.
DecodedCase decodeCase(const Decoder& decoder, std::span<const std::string_view> caseNames);

// Payload-free enumerations written as tagged unions ({"clockwise": {}}). The enumerators must be
// 0, 1, ... in the order of the name table.
template <class E, std::size_t N>
void encodeEnumCase(Encoder& encoder, E value, const std::array<std::string_view, N>& caseNames) {
    encodeCase(encoder, caseNames.at(static_cast<std::size_t>(value)));
}
template <class E, std::size_t N>
E decodeEnumCase(const Decoder& decoder, const std::array<std::string_view, N>& caseNames) {
    return static_cast<E>(decodeCase(decoder, caseNames).index);
}

// Enumerations with raw values: a single-value container holding the raw value (a text or an integer).
template <class E, class Raw>
struct RawValueCase {
    E value;
    Raw raw;
};

template <class E, class Raw, std::size_t N>
void encodeRawValue(Encoder& encoder, E value, const std::array<RawValueCase<E, Raw>, N>& table) {
    for (const auto& entry : table) {
        if (entry.value != value) continue;
        if constexpr (std::is_same_v<Raw, std::string_view>)
            encoder.single().encode(std::string(entry.raw));
        else
            encoder.single().encode(entry.raw);
        return;
    }
    throw std::logic_error("encodeRawValue: a case missing from its raw value table");
}

// Fails as corrupted data, "Cannot initialize <typeName> from invalid String value mmx", for a raw
// value that names no case.
template <class E, class Raw, std::size_t N>
E decodeRawValue(const Decoder& decoder, std::string_view typeName,
                 const std::array<RawValueCase<E, Raw>, N>& table) {
    const SingleValueDecoder single = decoder.single();
    if constexpr (std::is_same_v<Raw, std::string_view>) {
        const std::string raw = single.decode<std::string>();
        for (const auto& entry : table)
            if (entry.raw == raw) return entry.value;
        detail::failInvalidRawValue(single.decoder(), typeName, "String", raw);
    } else {
        const Raw raw = single.decode<Raw>();
        for (const auto& entry : table)
            if (entry.raw == raw) return entry.value;
        detail::failInvalidRawValue(single.decoder(), typeName, scalarTypeName(scalarKindOf<Raw>()),
                                    std::to_string(raw));
    }
}

// ---- Template definitions --------------------------------------------------------------------------

template <class V>
void Encoder::encodeVectorArray(std::span<const V> vectors) {
    static_assert(isFlatVector<V>, "encodeVectorArray takes 2-, 3- or 4-vectors of float or double");
    using S = typename IsFixedVector<V>::Scalar;
    setVectors(EncodedNode::Kind::vectorArray, scalarKindOf<S>(), IsFixedVector<V>::dimension, vectors.data(),
               vectors.size());
}

template <class V>
void Encoder::encodeFixedVector(const V& vector) {
    static_assert(isFlatVector<V>, "encodeFixedVector takes 2-, 3- or 4-vectors of float or double");
    using S = typename IsFixedVector<V>::Scalar;
    setVectors(EncodedNode::Kind::fixedVector, scalarKindOf<S>(), IsFixedVector<V>::dimension, &vector, 1);
}

template <class T>
void KeyedEncoder::encode(KeyRef key, const T& value) {
    Encoder child = slot(key);
    Codec<T>::encode(child, value);
    child.finish();
}

template <class T>
void UnkeyedEncoder::encode(const T& value) {
    Encoder child = append();
    Codec<T>::encode(child, value);
    child.finish();
}

template <class T>
void SingleValueEncoder::encode(const T& value) {
    Encoder child = reset();
    Codec<T>::encode(child, value);
    child.finish();
}

template <class T>
T Decoder::decode() const {
    return Codec<T>::decode(*this);
}

template <class V>
bool Decoder::decodeVectorArray(std::vector<V>& out) const {
    static_assert(isFlatVector<V>, "decodeVectorArray takes 2-, 3- or 4-vectors of float or double");
    using S = typename IsFixedVector<V>::Scalar;
    return decodeVectorArrayInto(scalarKindOf<S>(), IsFixedVector<V>::dimension, &out);
}

template <class V>
bool Decoder::decodeFixedVector(V& out) const {
    static_assert(isFlatVector<V>, "decodeFixedVector takes 2-, 3- or 4-vectors of float or double");
    using S = typename IsFixedVector<V>::Scalar;
    return decodeFixedVectorInto(scalarKindOf<S>(), IsFixedVector<V>::dimension, &out);
}

template <class T>
T KeyedDecoder::decode(KeyRef key) const {
    return Codec<T>::decode(decoder(key));
}

template <class T>
std::optional<T> KeyedDecoder::decodeIfPresent(KeyRef key) const {
    const std::optional<Decoder> value = decoderIfPresent(key);
    if (!value) return std::nullopt;
    return Codec<T>::decode(*value);
}

template <class T>
T UnkeyedDecoder::decode() {
    T value = Codec<T>::decode(peek());
    advance();
    return value;
}

template <class T>
std::optional<T> UnkeyedDecoder::decodeIfPresent() {
    if (isAtEnd() || decodeNil()) return std::nullopt;
    return decode<T>();
}

template <class T>
T SingleValueDecoder::decode() const {
    return Codec<T>::decode(value_);
}

}  // namespace zintrel
