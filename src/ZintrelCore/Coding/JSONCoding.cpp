// The JSON writer over the value tree and the reader over nlohmann::json. The writer is our own
// so that Floats print as Floats, keys sort by their bytes and bad UTF-8 never throws; the reader
// wraps the parsed document in the decoder view the codecs already use for the binary payload.
#include "ZintrelCore/Coding/JSONCoding.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Coding/internal/DecoderBackend.hpp"
#include "ZintrelCore/Coding/internal/EncodedTree.hpp"
#include "ZintrelCore/Coding/internal/ScalarVisiting.hpp"

namespace zintrel {
namespace {

using json = nlohmann::json;
using Kind = DecodingError::Kind;

// ---- Base64 ------------------------------------------------------------------------------------------

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of base64Alphabet: 'a' gives 26, '0' gives 52. The padding sign '=' gives -1 like
// any foreign character, so base64Decoded has to deal with padding before it calls this.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// ---- Writing -----------------------------------------------------------------------------------------

class JSONWriter {
public:
    explicit JSONWriter(const JSONEncodingOptions& options) : options_(options) {}

    // Meant for one call per writer: the text is moved out at the end, and path_ starts empty at
    // the root.
    std::string write(const EncodedNode& root) {
        writeValue(root, 0);
        return std::move(out_);
    }

private:
    // Held by reference, so the options must outlive the writer.
    const JSONEncodingOptions& options_;
    std::string out_;
    std::vector<detail::PathStep> path_;  // keys and indices down to the value being written

    // Copies the current steps into owning path elements, since the error leaves the writer and
    // the tree behind. path_ runs from the root, so the error's path ends at the value being
    // written.
    [[noreturn]] void fail(std::string message) const {
        CodingPath path;
        for (const detail::PathStep& step : path_) path.push_back(step.owned());
        throw EncodingError(std::move(path), std::move(message));
    }

    // Two spaces for each level, so depth 2 gives a line break and four spaces. In compact output
    // this writes nothing, which lets callers invoke it unconditionally.
    void newline(int depth) {
        if (!options_.prettyPrinted) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(2 * depth), ' ');
    }

    void writeString(std::string_view text) {
        // Declared outside the if because text is pointed at it and is used until the end of the
        // function.
        std::string sanitized;
        if (!isValidUTF8(text)) {
            sanitized = replacingInvalidUTF8(text);
            text = sanitized;
        }
        out_ += '"';
        std::size_t run = 0;  // start of the characters not yet written, none of which needs escaping
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character are
            // 0x80 and above, would compare as negative, and would be escaped one by one.
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
            // Writes the pending unescaped characters in one piece before the escape, then starts
            // the next run after c. For a"b this appends a, then the escaped quote, and b follows
            // after the loop.
            out_.append(text.substr(run, i - run));
            run = i + 1;
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default: {
                    constexpr char hex[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_ += hex[(c >> 4) & 0x0F];
                    out_ += hex[c & 0x0F];
                }
            }
        }
        out_.append(text.substr(run));
        out_ += '"';
    }

    // Prints the shortest text that reads back as the same F, which is why a Float must not be
    // widened first: 0.1 as a Float prints 0.1, but the same value as a Double would print
    // 0.10000000149011612. JSON has no form for NaN or infinity, so these fail with the path. A
    // whole number such as 1.0 prints as 1, which the reader accepts for floating-point types.
    template <class F>
    void writeFloating(F value) {
        constexpr std::string_view typeName = sizeof(F) == 4 ? "Float" : "Double";
        if (std::isnan(value)) fail("Unable to encode " + std::string(typeName) + ".nan directly in JSON.");
        if (std::isinf(value))
            fail(std::string("Unable to encode ") + (value < 0 ? "-" : "") + std::string(typeName) +
                 ".infinity directly in JSON.");
        if (value == 0 && std::signbit(value)) {
            out_ += "-0.0";  // "-0" would read back as the integer 0 and lose the sign
            return;
        }
        std::array<char, 64> buffer;
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        out_.append(buffer.data(), result.ptr);
    }

    template <class I>
    void writeInteger(I value) {
        // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20
        // characters, so the conversion cannot run out of room.
        std::array<char, 24> buffer;
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        out_.append(buffer.data(), result.ptr);
    }

    // Takes the value as raw bits and picks the reading by kind. Signed kinds are read as 64-bit
    // two's complement, so a narrow negative value must arrive sign-extended: 0xFF for an int8
    // would print 255 rather than -1. A Float occupies the low 32 bits.
    void writeNumber(ScalarKind kind, std::uint64_t bits) {
        switch (kind) {
            case ScalarKind::boolean:
                out_ += bits ? "true" : "false";
                break;
            case ScalarKind::uint8:
            case ScalarKind::uint16:
            case ScalarKind::uint32:
            case ScalarKind::uint64:
                writeInteger(bits);
                break;
            case ScalarKind::int8:
            case ScalarKind::int16:
            case ScalarKind::int32:
            case ScalarKind::int64:
                writeInteger(static_cast<std::int64_t>(bits));
                break;
            case ScalarKind::float32:
                writeFloating(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
                break;
            case ScalarKind::float64:
                writeFloating(std::bit_cast<double>(bits));
                break;
            // Strings and bytes have no number form; writeValue writes them itself and does not
            // send them here.
            default:
                break;
        }
    }

    // Writes `count` items between the brackets, each by `writeItem(i)` with index i on the path.
    template <class WriteItem>
    void writeArray(std::size_t count, int depth, WriteItem&& writeItem) {
        out_ += '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) out_ += ',';
            newline(depth + 1);
            detail::PathStep step;
            step.present = true;
            step.kind = CodingPathElement::Kind::index;
            step.value = static_cast<std::int64_t>(i);
            // On the path only while the item is written, so that a failure inside writeItem names
            // this index; push and pop must stay paired or later errors would carry stale steps.
            path_.push_back(step);
            writeItem(i);
            path_.pop_back();
        }
        // Skipped for an empty array, which therefore prints as [] even when pretty-printed.
        if (count > 0) newline(depth);
        out_ += ']';
    }

    // A member's key as JSON shows it: the string key, or the integer key's decimal text.
    struct MemberKey {
        // Views either the entry's key or the digits below, so it is valid only as long as this
        // object and the entry's key are.
        std::string_view text;
        std::array<char, 20> digits;

        explicit MemberKey(const EncodedNode::Entry& entry) {
            if (!entry.intKey) {
                text = entry.key;
                return;
            }
            const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), *entry.intKey);
            text = {digits.data(), static_cast<std::size_t>(result.ptr - digits.data())};
        }
        // A copy's text would still point into the digits of the object it was copied from.
        MemberKey(const MemberKey&) = delete;
        MemberKey& operator=(const MemberKey&) = delete;
    };

    void writeMember(const EncodedNode::Entry& entry, bool first, int depth) {
        if (!first) out_ += ',';
        newline(depth + 1);
        // The temporary MemberKey lives until the end of this statement, so its text stays valid
        // while writeString reads it.
        writeString(MemberKey(entry).text);
        out_ += options_.prettyPrinted ? " : " : ":";
        detail::PathStep step;
        step.present = true;
        // The path keeps an integer key as an integer, although the JSON text shows it as a quoted
        // string.
        if (entry.intKey) {
            step.kind = CodingPathElement::Kind::integerKey;
            step.value = *entry.intKey;
        } else {
            step.key = entry.key;
        }
        path_.push_back(step);
        writeValue(entry.value, depth + 1);
        path_.pop_back();
    }

    void writeRecord(const EncodedNode& v, int depth) {
        const EncodedNode::Entries entries = v.entries();
        out_ += '{';
        if (options_.sortedKeys) {
            // Stable, so that a string key and an integer key of the same text keep their order.
            std::vector<std::uint32_t> order(entries.size());
            // Sorts positions instead of entries; the entries themselves stay in place and are
            // fetched by position when written.
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                // Compares text and not numbers, so the integer key 10 comes before 9. Both
                // temporaries live until the comparison is done.
                return MemberKey(entries[a]).text < MemberKey(entries[b]).text;
            });
            for (std::size_t i = 0; i < order.size(); ++i) writeMember(entries[order[i]], i == 0, depth);
        } else {
            bool first = true;
            for (const EncodedNode::Entry entry : entries) {
                writeMember(entry, first, depth);
                first = false;
            }
        }
        if (!entries.empty()) newline(depth);
        out_ += '}';
    }

    // A packed array, or one vector, or an array of vectors as an array of arrays.
    void writeNumbers(const EncodedNode& v, int depth) {
        const ScalarKind kind = v.scalarKind();
        const std::uint8_t* data = v.packedData().data();
        const std::size_t count = v.packedCount();
        // Recovers the element type from the stored kind, so that one body serves all packed
        // element types.
        detail::visitPrimitiveType(kind, [&]<class T>() {
            const auto number = [&](std::size_t i) {
                T value;
                // Copied out because the packed data is a plain byte buffer, which need not be
                // aligned for T.
                std::memcpy(&value, data + i * sizeof(T), sizeof(T));
                writeNumber(kind, detail::scalarBitsOf(value));
            };
            const auto dimension = static_cast<std::size_t>(v.vectorDimension());
            switch (v.kind()) {
                case EncodedNode::Kind::vectorArray:
                    writeArray(count, depth, [&](std::size_t i) {
                        // The components lie flat, one vector after another: in an array of
                        // three-component vectors, component 1 of vector 2 is number 2 * 3 + 1 =
                        // 7. The nested writeArray calls put both indices on the path, so a NaN
                        // there is reported as [2][1].
                        writeArray(dimension, depth + 1, [&](std::size_t c) { number(i * dimension + c); });
                    });
                    break;
                case EncodedNode::Kind::fixedVector:
                    // A fixed vector is a single array whose length is the dimension; the packed
                    // count is not used.
                    writeArray(dimension, depth, number);
                    break;
                default:
                    writeArray(count, depth, number);
                    break;
            }
        });
    }

    // Recurses through records, sequences and single values, with depth serving only the
    // indentation. A value that was never filled and an explicit nil both appear as null.
    void writeValue(const EncodedNode& v, int depth) {
        using K = EncodedNode::Kind;
        switch (v.kind()) {
            case K::empty:
            case K::nil:
                out_ += "null";
                break;
            case K::scalar:
                if (v.scalarKind() == ScalarKind::string)
                    writeString(v.text());
                else if (v.scalarKind() == ScalarKind::bytes) {
                    out_ += '"';
                    // JSON has no byte type, so bytes become a base64 string. Its alphabet
                    // contains nothing that needs escaping, so writeString is not needed.
                    out_ += base64Encoded(
                        {reinterpret_cast<const std::uint8_t*>(v.text().data()), v.text().size()});
                    out_ += '"';
                } else {
                    writeNumber(v.scalarKind(), v.scalarBits());
                }
                break;
            case K::packed:
            case K::vectorArray:
            case K::fixedVector:
                writeNumbers(v, depth);
                break;
            case K::record:
                writeRecord(v, depth);
                break;
            case K::sequence:
                writeArray(v.elements().size(), depth,
                           [&](std::size_t i) { writeValue(v.elements()[i], depth + 1); });
                break;
            case K::single: {
                // The single-value wrapper leaves no trace in JSON: the held value is written in
                // its place, at the same depth and with no step added to the path.
                const EncodedNode held = v.elements().front();
                // Text is written only for a value marked as a date that holds a Double, and only
                // under the iso8601 strategy. In all other cases the held value is written as it
                // is, so a date under the seconds strategy is a plain number.
                if (v.isDate() && options_.dateStrategy == DateCodingStrategy::iso8601 &&
                    held.kind() == K::scalar && held.scalarKind() == ScalarKind::float64) {
                    const std::optional<std::string> text =
                        Date(std::bit_cast<double>(held.scalarBits())).iso8601Text();
                    if (!text)
                        fail(
                            "Unable to write the date as ISO-8601 text: it is not finite or outside the "
                            "years 0000-9999.");
                    writeString(*text);
                } else {
                    writeValue(held, depth);
                }
                break;
            }
        }
    }
};

// ---- Reading -----------------------------------------------------------------------------------------

const json& jsonOf(const Decoder& at) {
    // Each Decoder made in this file carries a pointer to a json value inside the document that
    // withRoot owns, so the cast holds and the reference lasts as long as that document.
    return *static_cast<const json*>(at.node().data);
}

std::string describeJSON(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::object:
            return "a dictionary";
        case json::value_t::array:
            return "an array";
        case json::value_t::string:
            return "a string";
        case json::value_t::boolean:
            return "a bool";
        case json::value_t::binary:
            return "binary data";
        case json::value_t::discarded:
            return "nothing";
        default:
            return "a number";
    }
}

[[noreturn]] void failTypeMismatch(const Decoder& at, std::string_view expected) {
    at.fail(Kind::typeMismatch, "Expected to decode " + std::string(expected) + " but found " +
                                    describeJSON(jsonOf(at)) + " instead.");
}

// The JSON number text of a parsed value, for messages.
std::string numberText(const json& j) {
    // Prints the parsed value, not the source characters, so 1.50 in the text shows as 1.5 in the
    // message.
    return j.dump();
}

detail::PathStep keyStep(std::string_view key) {
    detail::PathStep step;
    step.present = true;
    step.key = key;
    return step;
}

const detail::DecoderBackend& backendOf(const Decoder& at) {
    return at.backend();
}

// Presents a JSON object as a keyed container. It keeps references to the object and the backend,
// which must outlive it, and relies on JSONBackend::keyed having checked that the value is an
// object. Its members are decoded one level deeper than the value itself.
class JSONRecord final : public detail::KeyedContainerImpl {
public:
    explicit JSONRecord(const Decoder& at) : object_(jsonOf(at)), backend_(backendOf(at)) {
        parent = at.parentLink();
        step = at.step();
        depth = at.depth() + 1;
    }

    std::vector<CodingKey> allKeys() const override {
        std::vector<CodingKey> keys;
        keys.reserve(object_.size());
        for (const auto& [key, value] : object_.items())
            keys.push_back({key, detail::integerValueOfKeyText(key)});
        return keys;
    }

    // A member whose value is null counts as present here, while find can be told to treat it as
    // absent.
    bool contains(const KeyRef& key) const override { return object_.contains(stringForm(key)); }

    std::optional<Decoder> find(const KeyRef& key, const std::shared_ptr<const detail::PathLink>& self,
                                bool nullCountsAsAbsent) const override {
        const auto it = object_.find(stringForm(key));
        if (it == object_.end()) return std::nullopt;
        if (nullCountsAsAbsent && it->is_null()) return std::nullopt;
        // The step takes its key from the member in the document, not from the temporary text that
        // stringForm built for the lookup.
        return Decoder(backend_, {&*it, 0, 0}, self, keyStep(it.key()), depth);
    }

private:
    // Object keys in JSON are always strings, so an integer key is looked up by its decimal text:
    // 12 finds "12". The flag promises that key.integer is set.
    static std::string stringForm(const KeyRef& key) {
        return key.textIsDecimalOfInteger ? std::to_string(*key.integer) : std::string(key.text);
    }

    const json& object_;
    const detail::DecoderBackend& backend_;
};

// The counterpart of JSONRecord for arrays, with the same lifetimes; JSONBackend::unkeyed has
// checked the type beforehand.
class JSONSequence final : public detail::UnkeyedContainerImpl {
public:
    explicit JSONSequence(const Decoder& at) : array_(jsonOf(at)), backend_(backendOf(at)) {
        parent = at.parentLink();
        step = at.step();
        depth = at.depth() + 1;
    }

    std::size_t count() const override { return array_.size(); }

    // The unnamed second argument is the cursor, which is not needed because JSON elements are
    // reached by index. The index must be below count().
    Decoder element(std::size_t index, std::size_t,
                    const std::shared_ptr<const detail::PathLink>& self) const override {
        detail::PathStep indexStep;
        indexStep.present = true;
        indexStep.kind = CodingPathElement::Kind::index;
        indexStep.value = static_cast<std::int64_t>(index);
        return Decoder(backend_, {&array_[index], 0, 0}, self, indexStep, depth);
    }

    // Elements take no varying space here, so the cursor simply counts along.
    std::size_t cursorAfter(std::size_t, std::size_t cursor) const override { return cursor + 1; }
    bool isNilElement(std::size_t index, std::size_t) const override { return array_[index].is_null(); }

private:
    const json& array_;
    const detail::DecoderBackend& backend_;
};

// The integer of a JSON number, if it is one (integral floating-point numbers included), within T.
template <class T>
std::optional<T> integerOf(const json& j) {
    // Must be asked first, because is_number_integer is also true for unsigned numbers, and values
    // above the int64 range would be misread there. The parser stores non-negative integers as
    // unsigned, so 300 for a UInt8 ends here: 300 > 255 gives nothing.
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
        return std::nullopt;
    }
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        // For an unsigned T the minimum is 0, which turns away negative numbers. The v < 0 test
        // keeps a negative value out of the unsigned comparison, where -1 would become the largest
        // uint64 and be refused for signed types too.
        if (v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
            (v < 0 ||
             static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return static_cast<T>(v);
        return std::nullopt;
    }
    const double v = j.get<double>();
    // 2^63 and 2^64 are exact doubles; the range check comes before any conversion.
    constexpr double twoTo63 = 9223372036854775808.0;
    // Fractions are refused, not rounded: 1.5 gives nothing, whereas 3.0 and 1e2 go on as 3 and
    // 100.
    if (!(v == std::floor(v))) return std::nullopt;
    if (std::is_signed_v<T>) {
        // The upper bound is exclusive because 2^63 itself is not an int64; converting a double
        // outside the target's range would be undefined behaviour.
        if (!(v >= -twoTo63 && v < twoTo63)) return std::nullopt;
        // Passes the whole number through the integer branches above, which apply T's own limits:
        // 300.0 for an Int8 becomes 300 and is refused there. The recursion ends after this one
        // step, as the new value is stored as an integer.
        return integerOf<T>(json(static_cast<std::int64_t>(v)));
    }
    if (!(v >= 0 && v < 2 * twoTo63)) return std::nullopt;
    return integerOf<T>(json(static_cast<std::uint64_t>(v)));
}

class JSONBackend final : public detail::DecoderBackend {
public:
    explicit JSONBackend(const JSONDecodingOptions& options) : options_(options) {}

    // Null is reported as a missing value, any other wrong type as a mismatch. The same
    // distinction holds in unkeyed and decodeScalar.
    std::shared_ptr<const detail::KeyedContainerImpl> keyed(const Decoder& at) const override {
        const json& j = jsonOf(at);
        if (j.is_null())
            at.fail(Kind::valueNotFound, "Cannot get keyed decoding container -- found null value instead.");
        if (!j.is_object()) failTypeMismatch(at, "Dictionary<String, Any>");
        return std::make_shared<JSONRecord>(at);
    }

    std::shared_ptr<const detail::UnkeyedContainerImpl> unkeyed(const Decoder& at) const override {
        const json& j = jsonOf(at);
        if (j.is_null())
            at.fail(Kind::valueNotFound,
                    "Cannot get unkeyed decoding container -- found null value instead.");
        if (!j.is_array()) failTypeMismatch(at, "Array<Any>");
        return std::make_shared<JSONSequence>(at);
    }

    // JSON has no wrapper for a single value, so the result views the same node with the same
    // path. Only the depth grows.
    Decoder single(const Decoder& at) const override {
        return Decoder(*this, at.node(), at.parentLink(), at.step(), at.depth() + 1);
    }

    bool isNil(const Decoder& at) const override { return jsonOf(at).is_null(); }

    // The caller must pass in out a pointer to an object of exactly the type that kind names:
    // bool, std::string, Bytes or the matching number type. It is written only after all checks
    // have succeeded.
    void decodeScalar(const Decoder& at, ScalarKind kind, void* out) const override {
        const json& j = jsonOf(at);
        const std::string typeName(scalarTypeName(kind));
        if (j.is_null())
            at.fail(Kind::valueNotFound, "Expected " + typeName + " value but found null instead.");
        switch (kind) {
            case ScalarKind::boolean:
                if (!j.is_boolean()) failTypeMismatch(at, typeName);
                *static_cast<bool*>(out) = j.get<bool>();
                return;
            case ScalarKind::string:
                if (!j.is_string()) failTypeMismatch(at, typeName);
                *static_cast<std::string*>(out) = j.get_ref<const std::string&>();
                return;
            case ScalarKind::bytes: {
                if (!j.is_string()) failTypeMismatch(at, typeName);
                std::optional<Bytes> bytes = base64Decoded(j.get_ref<const std::string&>());
                if (!bytes) at.fail(Kind::dataCorrupted, "Encountered Data is not valid Base64.");
                *static_cast<Bytes*>(out) = std::move(*bytes);
                return;
            }
            default:
                break;
        }
        // Only number kinds are left at this point. In the parsed document true and false are not
        // numbers, so they do not decode as 1 and 0.
        if (!j.is_number()) failTypeMismatch(at, typeName);
        detail::visitPrimitiveType(kind, [&]<class T>() {
            if constexpr (std::is_floating_point_v<T>) {
                const double value = j.get<double>();
                const auto narrowed =
                    static_cast<T>(value);  // IEEE conversion: a Float overflows to infinity
                // A finite number that becomes infinite is out of range, such as 1e39 for a Float.
                // Mere loss of precision is accepted.
                if (std::isinf(narrowed) && std::isfinite(value)) failDoesNotFit(at, typeName);
                *static_cast<T*>(out) = narrowed;
            } else if constexpr (!std::is_same_v<T, bool>) {
                storeInteger<T>(at, typeName, out);
            }
        });
    }

    // Goes through the ordinary sequence decoder, so a bad element is reported with its own index
    // on the path.
    void decodePacked(const Decoder& at, ScalarKind kind, void* out) const override {
        detail::visitPrimitiveType(kind, [&]<class T>() { readArray<T>(at, out); });
    }

    // A result of false raises no error; it means that this shortcut does not apply and the
    // general path has to decode the value.
    bool decodeVectorArray(const Decoder& at, ScalarKind kind, int dimension, void* out) const override {
        return detail::visitVectorType(kind, dimension, [&]<class V>() { return readVectors<V>(at, out); });
    }

    bool decodeFixedVector(const Decoder& at, ScalarKind kind, int dimension, void* out) const override {
        return detail::visitVectorType(kind, dimension, [&]<class V>() { return readVector<V>(at, out); });
    }

    double decodeDateSeconds(const Decoder& at) const override {
        // Decoding goes through the single-value view, so null or a wrong type raises the usual
        // errors before any date is parsed.
        const SingleValueDecoder single = at.single();
        if (options_.dateStrategy == DateCodingStrategy::secondsSinceReferenceDate)
            return single.decode<double>();
        const std::string text = single.decode<std::string>();
        const std::optional<Date> date = Date::fromISO8601(text);
        if (!date)
            single.decoder().fail(Kind::dataCorrupted, "Expected date string to be ISO8601-formatted.");
        return date->timeIntervalSinceReferenceDate();
    }

private:
    JSONDecodingOptions options_;

    [[noreturn]] static void failDoesNotFit(const Decoder& at, const std::string& typeName) {
        at.fail(Kind::dataCorrupted,
                "Parsed JSON number <" + numberText(jsonOf(at)) + "> does not fit in " + typeName + ".");
    }

    // Fractions and values out of range both end as dataCorrupted, not as a type mismatch, because
    // the value is a number: 1.5 for an Int32, or 300 for a UInt8.
    template <class T>
    static void storeInteger(const Decoder& at, const std::string& typeName, void* out) {
        const std::optional<T> value = integerOf<T>(jsonOf(at));
        if (!value) failDoesNotFit(at, typeName);
        *static_cast<T*>(out) = *value;
    }

    template <class T>
    static void readArray(const Decoder& at, void* out) {
        auto& values = *static_cast<std::vector<T>*>(out);
        UnkeyedDecoder sequence = at.unkeyed();
        values.reserve(sequence.count());
        while (!sequence.isAtEnd()) values.push_back(sequence.next().decodePrimitive<T>());
    }

    // An array of exactly N numbers within the component type's range; false for anything else.
    template <class V>
    static bool vectorOf(const json& j, V& vector) {
        using S = typename IsFixedVector<V>::Scalar;
        constexpr auto dimension = static_cast<std::size_t>(IsFixedVector<V>::dimension);
        // The length must match exactly; a shorter or longer array is not filled up or cut off.
        if (!j.is_array() || j.size() != dimension) return false;
        for (std::size_t c = 0; c < dimension; ++c) {
            if (!j[c].is_number()) return false;
            const double value = j[c].get<double>();
            const auto component = static_cast<S>(value);
            // Returns false for a component too large for the scalar type. The components before
            // it have already been assigned by then, so the vector must not be used after a false
            // result.
            if (std::isinf(component) && std::isfinite(value)) return false;
            vector[static_cast<int>(c)] = component;
        }
        return true;
    }

    template <class V>
    static bool readVector(const Decoder& at, void* out) {
        // The array would open one more nesting level. Beyond the limit the shortcut steps aside,
        // so that it cannot accept what is nested too deeply.
        if (at.depth() + 1 > maximumNestingDepth) return false;
        return vectorOf(jsonOf(at), *static_cast<V*>(out));
    }

    // Arrays of such arrays; anything else takes the general path, which reports the fault.
    template <class V>
    static bool readVectors(const Decoder& at, void* out) {
        const json& j = jsonOf(at);
        // Two levels are counted here, the outer array and the vectors within it.
        if (!j.is_array() || at.depth() + 2 > maximumNestingDepth) return false;
        // Filled locally and moved out at the end, so out stays untouched when one of the elements
        // does not fit.
        std::vector<V> vectors(j.size());
        for (std::size_t i = 0; i < j.size(); ++i)
            if (!vectorOf(j[i], vectors[i])) return false;
        *static_cast<std::vector<V>*>(out) = std::move(vectors);
        return true;
    }
};

}  // namespace

std::string JSONEncoder::write(const EncodedValue& root, const JSONEncodingOptions& options) {
    return JSONWriter(options).write(root);
}

// The document and the backend are locals here, and all decoders point into them. The callback
// must therefore finish decoding before it returns and must not keep a Decoder.
void JSONDecoder::withRoot(std::string_view text, void (*callback)(const Decoder& root, void* context),
                           void* context) const {
    json document;
    // Only the parsing is inside the try block; whatever the callback throws reaches the caller
    // unchanged. Parsing covers the whole text, so anything but whitespace after the value is an
    // error.
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::exception& error) {
        // Syntax errors, and numbers beyond the range of a double (out_of_range), which are no
        // parse_error but fail the text all the same.
        throw DecodingError(Kind::dataCorrupted, {},
                            std::string("The given data was not valid JSON. (") + error.what() + ")");
    }
    const JSONBackend backend(options);
    // The root has no parent link, an empty step and depth 0, so an error about the root value
    // itself has an empty path.
    callback(Decoder(backend, {&document, 0, 0}, nullptr, {}, 0), context);
}

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Rounds up to whole groups: 5 bytes give (5 + 2) / 3 = 2 groups, hence 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            static_cast<std::uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        // Cuts 24 bits into four 6-bit indices from the top down: 4D 61 6E gives 19, 22, 5 and 46,
        // which is "TWFu".
        for (int shift = 18; shift >= 0; shift -= 6) text += base64Alphabet[(group >> shift) & 0x3F];
    }
    // One or two bytes may remain. Missing bits are taken as zero and missing characters become
    // '=': 4D gives "TQ==", and 4D 61 gives "TWE=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (rest == 2) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        text += base64Alphabet[(group >> 18) & 0x3F];
        text += base64Alphabet[(group >> 12) & 0x3F];
        text += rest == 2 ? base64Alphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

// Accepts only the exact form that base64Encoded produces in length and alphabet: line breaks,
// spaces or absent padding give nothing. Empty text gives an empty byte string.
std::optional<Bytes> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Text that is not empty has at least four characters after the length check, so looking at
    // the second to last is within bounds.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Only the last one or two characters of the final group may be padding. An '='
            // anywhere else reaches base64Value, gives -1 and fails the whole text.
            const bool isPadding = last && k >= 4 - padding;
            const int value = isPadding ? 0 : base64Value(text[i + k]);
            if (value < 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        // Each padding sign stands for one byte less in the last group: "TQ==" has padding 2 and
        // yields only 4D, while "TWE=" has padding 1 and yields 4D 61.
        if (!last || padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (!last || padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

}  // namespace zintrel
