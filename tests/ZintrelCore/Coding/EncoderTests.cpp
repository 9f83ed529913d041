// The encoders driven by a seeded writer through every method codecs call (nested handles written
// out of order, rewritten keys, nil entries, every scalar, packed and vector form, dates, long and
// ill-formed text). A small value keeps its payload and JSON bytes, written out readable; large
// values are read back by an independent JSON parser, which must find one document in every option
// set, its keys sorted where asked and its dates the same instants.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"
#include "ZintrelCore/Values/UUID.hpp"
#include "ZintrelCore/Coding/internal/EncodedTree.hpp"

namespace zintrel {
namespace {

// A value whose codec writes random content: the same seed and budget always make the same calls.
// Only the engine's raw output is used (the standard fixes it; the distributions it leaves to each
// library), so the calls and the pinned bytes are the same on every platform.
struct RandomValue {
    std::uint64_t seed;
    int budget;  // roughly the number of values written
};

// A value inside a RandomValue, written by the writer of the enclosing RandomValue.
struct RandomChild {
    int depth;
};

// A value whose codec is the given body.
struct Body {
    std::function<void(Encoder&)> write;
};

}  // namespace

template <>
struct Codec<Body> {
    static void encode(Encoder& encoder, const Body& body) { body.write(encoder); }
};

template <>
struct Codec<RandomValue> {
    static void encode(Encoder& encoder, const RandomValue& value);
};
template <>
struct Codec<RandomChild> {
    static void encode(Encoder& encoder, const RandomChild& child);
};

namespace {

class RandomWriter {
public:
    RandomWriter(std::uint64_t seed, int budget) : rng_(seed), budget_(budget) {}

    // The root: a record of many entries, so that even a small budget writes a tree.
    void root(Encoder& encoder) {
        record(encoder.keyed(), 1, static_cast<std::size_t>(std::min(budget_, 24)));
    }

    void value(Encoder& encoder, int depth) {
        --budget_;
        const bool leafOnly = depth >= maximumDepth || budget_ <= 0;
        switch (leafOnly ? 3 : below(6)) {
            case 0:
            case 1:
                record(encoder.keyed(), depth + 1);
                if (chance(10)) encoder.keyed().encode("again", std::int64_t{7});  // the same record
                break;
            case 2:
                sequence(encoder.unkeyed(), depth + 1);
                break;
            case 3:
                if (chance(10)) {
                    single(encoder, depth + 1);
                    break;
                }
                [[fallthrough]];
            default:
                leaf(encoder);
                break;
        }
    }

private:
    static constexpr int maximumDepth = 24;
    std::mt19937_64 rng_;
    int budget_;
    int nextNestedKey_ = 0;
    int nextKey_ = 0;

    std::uint64_t below(std::uint64_t n) { return rng_() % n; }
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

    // Up to n entries or elements, usually few; now and then more than a small record holds.
    std::size_t count() {
        if (chance(8)) return 17 + below(40);
        return below(7);
    }

    // Mostly fresh field names; now and then a name from a small pool, which rewrites an entry
    // when the record already holds it, or a long key (its length marker takes two bytes).
    KeyRef stringKey(std::string& storage) {
        static constexpr std::array<const char*, 14> names = {
            "id", "uuid",   "name",         "a",  "b",   "position", "7",
            "",   "k\xC3(", "\xE2\x82\xAC", "_0", "x y", "Z",        "a"};
        const std::uint64_t choice = below(100);
        if (choice < 5) {
            storage = "long key " + std::string(60 + below(100), 'k');
            return storage;
        }
        if (choice < 30) return names[below(names.size())];
        storage = "field" + std::to_string(nextKey_++);
        return storage;
    }

    KeyRef anyKey(std::string& storage) {
        if (chance(15)) {
            static constexpr std::array<std::int64_t, 5> integers = {0, 7, 63, 64, 1'099'511'627'776};
            return chance(50) ? integers[below(integers.size())] : static_cast<std::int64_t>(below(200));
        }
        return stringKey(storage);
    }

    void record(KeyedEncoder record, int depth) { this->record(record, depth, count()); }

    void record(KeyedEncoder record, int depth, std::size_t n) {
        std::vector<KeyedEncoder> laterRecords;
        std::vector<UnkeyedEncoder> laterSequences;
        for (std::size_t i = 0; i < n; ++i) {
            std::string storage;
            const KeyRef key = anyKey(storage);
            switch (below(10)) {
                case 0:
                    record.encodeNil(key);
                    break;
                case 1:
                    record.encodeIfPresent(key,
                                           chance(50) ? std::optional<double>{} : std::optional<double>{0.5});
                    break;
                case 2: {
                    // Nested containers under keys never written again, filled after their siblings.
                    const std::string nestedKey = "nested " + std::to_string(nextNestedKey_++);
                    if (chance(50))
                        laterRecords.push_back(record.nestedKeyed(nestedKey));
                    else
                        laterSequences.push_back(record.nestedUnkeyed(nestedKey));
                    break;
                }
                default:
                    record.encode(key, RandomChild{depth});
                    break;
            }
        }
        // Keys written again: the entry keeps its place and takes the last value.
        if (n > 0 && chance(30)) record.encode("a", std::string("rewritten"));
        if (n > 0 && chance(20)) record.encodeNil("a");
        for (KeyedEncoder& nested : laterRecords) this->record(nested, depth + 1);
        for (UnkeyedEncoder& nested : laterSequences) sequence(nested, depth + 1);
    }

    void sequence(UnkeyedEncoder sequence, int depth) {
        std::vector<KeyedEncoder> laterRecords;
        const std::size_t n = count();
        for (std::size_t i = 0; i < n; ++i) {
            switch (below(10)) {
                case 0:
                    sequence.encodeNil();
                    break;
                case 1:
                    laterRecords.push_back(sequence.nestedKeyed());
                    break;
                case 2:
                    this->sequence(sequence.nestedUnkeyed(), depth + 1);
                    break;
                default:
                    sequence.encode(RandomChild{depth});
                    break;
            }
        }
        if (sequence.count() != n) ADD_FAILURE() << "count " << sequence.count() << " after " << n;
        for (KeyedEncoder& nested : laterRecords) record(nested, depth + 1);
    }

    void single(Encoder& encoder, int depth) {
        SingleValueEncoder single = encoder.single();
        if (chance(20)) single.encodeNil();  // replaced below
        if (chance(30))
            single.encodeNil();
        else
            single.encode(RandomChild{depth});
    }

    std::uint64_t spreadBits() { return rng_() >> below(64); }

    template <class F>
    F finite() {
        using Bits = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;
        const std::array<F, 6> specials = {
            0, -F{0}, 1, F(0.1), std::numeric_limits<F>::denorm_min(), std::numeric_limits<F>::max()};
        if (chance(20)) return specials[below(specials.size())];
        const F value = std::bit_cast<F>(static_cast<Bits>(rng_()));
        if (!std::isfinite(value)) return static_cast<F>(below(1000)) / 8;
        return value;
    }

    std::string text() {
        static constexpr std::array<const char*, 16> pieces = {
            "a",    "b",    "Z",    " ",    "0",        "\"",           "\\",
            "\n",   "\t",   "\x01", "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
            "\xFF", "\xC3("};
        const std::size_t length = chance(5) ? 60 + below(300) : below(12);
        std::string result;
        for (std::size_t i = 0; i < length; ++i) result += pieces[below(pieces.size())];
        return result;
    }

    template <class T>
    std::vector<T> numbers(std::size_t n) {
        std::vector<T> values(n);
        for (T& v : values) {
            if constexpr (std::is_floating_point_v<T>)
                v = finite<T>();
            else
                v = static_cast<T>(spreadBits());
        }
        return values;
    }

    template <class V>
    std::vector<V> vectors(std::size_t n) {
        using S = typename IsFixedVector<V>::Scalar;
        std::vector<V> values(n);
        for (V& v : values)
            for (int c = 0; c < IsFixedVector<V>::dimension; ++c) v[c] = finite<S>();
        return values;
    }

    void leaf(Encoder& encoder) {
        switch (below(22)) {
            case 0:
                encoder.encodePrimitive(chance(50));
                break;
            case 1:
                encoder.encodePrimitive(static_cast<std::uint8_t>(rng_()));
                break;
            case 2:
                encoder.encodePrimitive(static_cast<std::int8_t>(rng_()));
                break;
            case 3:
                encoder.encodePrimitive(static_cast<std::uint16_t>(rng_()));
                break;
            case 4:
                encoder.encodePrimitive(static_cast<std::int16_t>(rng_()));
                break;
            case 5:
                encoder.encodePrimitive(static_cast<std::uint32_t>(spreadBits()));
                break;
            case 6:
                encoder.encodePrimitive(spreadBits());
                break;
            case 7:
                encoder.encodePrimitive(static_cast<std::int32_t>(spreadBits()));
                break;
            case 8:
                encoder.encodePrimitive(chance(50) ? static_cast<std::int64_t>(spreadBits())
                                                   : -static_cast<std::int64_t>(spreadBits() >> 1));
                break;
            case 9:
                encoder.encodePrimitive(finite<float>());
                break;
            case 10:
                encoder.encodePrimitive(finite<double>());
                break;
            case 11:
            case 12:
                encoder.encodeString(text());
                break;
            case 13: {
                const std::string raw = text();
                encoder.encodeBytes({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
                break;
            }
            case 14:
                packed(encoder);
                break;
            case 15:
                vectorArray(encoder);
                break;
            case 16:
                fixedVector(encoder);
                break;
            case 17:
                Codec<Date>::encode(encoder, Date(static_cast<double>(below(6'000'000'000)) - 3e9 +
                                                  static_cast<double>(below(4)) / 4));
                break;
            case 18:
                Codec<std::optional<std::int64_t>>::encode(encoder, std::nullopt);
                break;
            case 19: {
                std::array<std::uint8_t, 16> bytes;
                for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng_());
                Codec<UUID>::encode(encoder, UUID(bytes));
                break;
            }
            case 20:
                Codec<ClosedRange>::encode(encoder, {-1.5, static_cast<double>(below(100))});
                break;
            default:
                Codec<std::vector<std::string>>::encode(encoder, {text(), text()});
                break;
        }
    }

    std::size_t arrayLength() { return chance(10) ? 100 + below(400) : below(6); }

    void packed(Encoder& encoder) {
        const std::size_t n = arrayLength();
        switch (below(12)) {
            case 0: {
                std::vector<bool> values(n);
                for (std::size_t i = 0; i < n; ++i) values[i] = chance(50);
                encoder.encodePacked(values);
                break;
            }
            case 1:
                encoder.encodePacked(std::span<const std::uint8_t>(numbers<std::uint8_t>(n)));
                break;
            case 2:
                encoder.encodePacked(std::span<const std::int8_t>(numbers<std::int8_t>(n)));
                break;
            case 3:
                encoder.encodePacked(std::span<const std::uint16_t>(numbers<std::uint16_t>(n)));
                break;
            case 4:
                encoder.encodePacked(std::span<const std::int16_t>(numbers<std::int16_t>(n)));
                break;
            case 5:
                encoder.encodePacked(std::span<const std::uint32_t>(numbers<std::uint32_t>(n)));
                break;
            case 6:
                encoder.encodePacked(std::span<const std::uint64_t>(numbers<std::uint64_t>(n)));
                break;
            case 7:
                encoder.encodePacked(std::span<const std::int32_t>(numbers<std::int32_t>(n)));
                break;
            case 8:
                encoder.encodePacked(std::span<const std::int64_t>(numbers<std::int64_t>(n)));
                break;
            case 9:
                encoder.encodePacked(std::span<const float>(numbers<float>(n)));
                break;
            default:
                encoder.encodePacked(std::span<const double>(numbers<double>(n)));
                break;
        }
    }

    void vectorArray(Encoder& encoder) {
        const std::size_t n = arrayLength();
        switch (below(6)) {
            case 0:
                encoder.encodeVectorArray(std::span<const Vec2f>(vectors<Vec2f>(n)));
                break;
            case 1:
                encoder.encodeVectorArray(std::span<const Vec3f>(vectors<Vec3f>(n)));
                break;
            case 2:
                encoder.encodeVectorArray(std::span<const Vec4f>(vectors<Vec4f>(n)));
                break;
            case 3:
                encoder.encodeVectorArray(std::span<const Vec2d>(vectors<Vec2d>(n)));
                break;
            case 4:
                encoder.encodeVectorArray(std::span<const Vec3d>(vectors<Vec3d>(n)));
                break;
            default:
                encoder.encodeVectorArray(std::span<const Vec4d>(vectors<Vec4d>(n)));
                break;
        }
    }

    void fixedVector(Encoder& encoder) {
        switch (below(4)) {
            case 0:
                encoder.encodeFixedVector(vectors<Vec2f>(1)[0]);
                break;
            case 1:
                encoder.encodeFixedVector(vectors<Vec3f>(1)[0]);
                break;
            case 2:
                encoder.encodeFixedVector(vectors<Vec4d>(1)[0]);
                break;
            default:
                encoder.encodeFixedVector(vectors<Vec3d>(1)[0]);
                break;
        }
    }
};

// The writer of the RandomValue being encoded; its children draw from the same stream.
RandomWriter* activeWriter = nullptr;

}  // namespace

void Codec<RandomValue>::encode(Encoder& encoder, const RandomValue& value) {
    RandomWriter writer(value.seed, value.budget);
    RandomWriter* const outer = std::exchange(activeWriter, &writer);
    try {
        writer.root(encoder);
    } catch (...) {
        activeWriter = outer;
        throw;
    }
    activeWriter = outer;
}

void Codec<RandomChild>::encode(Encoder& encoder, const RandomChild& child) {
    activeWriter->value(encoder, child.depth);
}

namespace {

constexpr JSONEncodingOptions compact{};
constexpr JSONEncodingOptions sortedPrettyISO{
    .sortedKeys = true, .prettyPrinted = true, .dateStrategy = DateCodingStrategy::iso8601};

std::string json(const RandomValue& value, JSONEncodingOptions options) {
    JSONEncoder encoder;
    encoder.options = options;
    return encoder.encode(value);
}

TEST(Encoder, SmallRandomValueKeepsItsBytes) {
    const RandomValue value{13, 6};
    EXPECT_EQ(
        testing::hexText(PayloadEncoder().encode(value)),
        "0D 66 69 65 6C 64 30 10 3F E0 00 00 00 00 00 00 0D 66 69 65 6C 64 31 0A C3 A9 7F 22 FF 0D 66 69 "
        "65 6C 64 32 78 80 01 10 3F E0 00 00 00 00 00 00 03 62 36 10 ED 8B A5 24 A3 17 5F DD 10 66 3C 71 "
        "DE 6F 01 AA A7 10 F3 A3 ED B4 BA F5 F8 9A 0D 66 69 65 6C 64 37 02 2C 11 6E 65 73 74 65 64 20 30 "
        "00 11 6E 65 73 74 65 64 20 31 2C 11 6E 65 73 74 65 64 20 32 00 03 61 12 72 65 77 72 69 74 74 65 "
        "6E 0D 66 69 65 6C 64 38 22 0A 0A 5C EF BF BD 14 20 30 5C 62 EF BF BD 01 20 5A");
    EXPECT_EQ(json(value, compact),
              "{\"field0\":0.5,\"field1\":\"w6l/Iv8=\",\"field2\":{\"64\":0.5,\"b\":[-4.879382553836406e+219,"
              "3.021622829360779e+184,-1.1147099862549046e+249],\"field7\":44,\"nested 0\":[],\"a\":null},"
              "\"nested 1\":{\"nested 2\":{},\"a\":\"rewritten\"},\"field8\":[\"\\n\\\\\xEF\xBF\xBD\","
              "\" 0\\\\b\xEF\xBF\xBD\\u0001 Z\"],\"a\":null}");
    EXPECT_EQ(json(value, sortedPrettyISO),
              "{\n  \"a\" : null,\n  \"field0\" : 0.5,\n  \"field1\" : \"w6l/Iv8=\",\n  \"field2\" : {\n"
              "    \"64\" : 0.5,\n    \"a\" : null,\n    \"b\" : [\n      -4.879382553836406e+219,\n"
              "      3.021622829360779e+184,\n      -1.1147099862549046e+249\n    ],\n    \"field7\" : 44,\n"
              "    \"nested 0\" : []\n  },\n  \"field8\" : [\n    \"\\n\\\\\xEF\xBF\xBD\",\n"
              "    \" 0\\\\b\xEF\xBF\xBD\\u0001 Z\"\n  ],\n  \"nested 1\" : {\n    \"a\" : \"rewritten\",\n"
              "    \"nested 2\" : {}\n  }\n}");
}

// Every object's keys ascending by their UTF-8 bytes (std::string compares bytes as unsigned char),
// at every depth. A string key and an integer key of the same text are both written, one after the
// other (the sort keeps their order), so a key may repeat the one before it, never come before it.
// Read from the text as the parser meets the keys, without building a document: an ordered
// document of a large value cost a fifth of this program's time, and kept one of two equal keys.
class SortedKeysCheck : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        value();
        levels_.push_back({true});
        return true;
    }
    bool key(string_t& key) override {
        Level& level = levels_.back();
        if (level.previous && key < *level.previous)
            ADD_FAILURE() << "key '" << key << "' after '" << *level.previous << "' in " << path();
        level.previous = key;
        return true;
    }
    bool end_object() override {
        levels_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        value();
        levels_.push_back({false});
        return true;
    }
    bool end_array() override {
        levels_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        ADD_FAILURE() << error.what();
        return false;
    }

private:
    // An object or array being read: the last key met in an object, the elements begun in an array.
    struct Level {
        bool object;
        std::optional<std::string> previous;
        std::size_t elements = 0;
    };
    std::vector<Level> levels_;

    // A value begins: in an array, its next element.
    bool value() {
        if (!levels_.empty() && !levels_.back().object) ++levels_.back().elements;
        return true;
    }
    // Where the innermost object lies, as ".key[index]…" from the root.
    std::string path() const {
        std::string at;
        for (std::size_t i = 0; i + 1 < levels_.size(); ++i)
            at += levels_[i].object ? "." + *levels_[i].previous : "[" + std::to_string(levels_[i].elements - 1) + "]";
        return at.empty() ? "the root" : at;
    }
};

void expectKeysSorted(const std::string& text) {
    SortedKeysCheck check;
    EXPECT_TRUE(nlohmann::json::sax_parse(text, &check));
}

// The same document, except that where the first holds a date as seconds since the reference date
// the second may hold it as Internet date-time text of the same instant, fractions dropped towards
// the past. Counts the dates compared.
void expectSameDocumentUpToDateForm(const nlohmann::json& seconds, const nlohmann::json& iso,
                                    std::size_t& dates, const std::string& path = "") {
    if (seconds.is_number() && iso.is_string()) {
        const std::optional<Date> date = Date::fromISO8601(iso.get<std::string>());
        if (!date) {
            ADD_FAILURE() << "no date text at " << path << ": " << iso.get<std::string>();
            return;
        }
        EXPECT_EQ(date->timeIntervalSinceReferenceDate(), std::floor(seconds.get<double>())) << path;
        ++dates;
        return;
    }
    if (seconds.type() != iso.type() || seconds.size() != iso.size()) {
        ADD_FAILURE() << "different values at " << path;
        return;
    }
    if (seconds.is_object()) {
        for (const auto& [key, member] : seconds.items()) {
            if (!iso.contains(key)) {
                ADD_FAILURE() << "key '" << key << "' missing at " << path;
                continue;
            }
            expectSameDocumentUpToDateForm(member, iso.at(key), dates, path + "." + key);
        }
    } else if (seconds.is_array()) {
        for (std::size_t i = 0; i < seconds.size(); ++i)
            expectSameDocumentUpToDateForm(seconds[i], iso[i], dates, path + "[" + std::to_string(i) + "]");
    } else {
        EXPECT_EQ(seconds, iso) << path;
    }
}

// Values of megabytes of JSON: a separate run labelled long.
TEST(EncoderLongRun, LargeRandomValuesReadAlikeInEveryJSONForm) {
    for (const RandomValue value : {RandomValue{1, 3000}, RandomValue{2, 3000}, RandomValue{3, 20000}}) {
        SCOPED_TRACE(value.seed);
        const std::string compactText = json(value, compact);
        // Parsed without exceptions, a text that is no JSON document reads as discarded: one pass
        // both checks it and reads it.
        const nlohmann::json document = nlohmann::json::parse(compactText, nullptr, false);
        ASSERT_FALSE(document.is_discarded());
        ASSERT_TRUE(document.is_object());
        // Writing is deterministic: the same value gives the same bytes again.
        EXPECT_EQ(json(value, compact), compactText);
        EXPECT_EQ(PayloadEncoder().encode(value), PayloadEncoder().encode(value));

        const std::string sortedText = json(value, {.sortedKeys = true});
        const std::string prettyText = json(value, {.prettyPrinted = true});
        const std::string isoText = json(value, sortedPrettyISO);
        const nlohmann::json sorted = nlohmann::json::parse(sortedText, nullptr, false);
        const nlohmann::json pretty = nlohmann::json::parse(prettyText, nullptr, false);
        const nlohmann::json iso = nlohmann::json::parse(isoText, nullptr, false);
        for (const nlohmann::json* parsed : {&sorted, &pretty, &iso}) ASSERT_FALSE(parsed->is_discarded());
        EXPECT_EQ(sorted, document);
        EXPECT_EQ(pretty, document);
        // Sorting and indentation change nothing but order and white space.
        EXPECT_EQ(sortedText.size(), compactText.size());
        expectKeysSorted(sortedText);
        expectKeysSorted(isoText);

        std::size_t dates = 0;
        expectSameDocumentUpToDateForm(document, iso, dates);
        EXPECT_GT(dates, 0u);
    }
}

TEST(Encoder, RecordsOfEverySizeFindKeysWrittenAgain) {
    // Small records look keys up one by one, larger ones through an index: both sides of the change,
    // string and integer keys mixed, each written again in reverse order.
    for (const std::int64_t n : {1, 15, 16, 17, 18, 40}) {
        SCOPED_TRACE(n);
        const EncodedValue tree = encodeValue(Body{[n](Encoder& e) {
            KeyedEncoder record = e.keyed();
            for (std::int64_t i = 0; i < n; ++i) {
                if (i % 3 == 0)
                    record.encode(i, i);
                else
                    record.encode("k" + std::to_string(i), i);
            }
            for (std::int64_t i = n - 1; i >= 0; --i) {
                if (i % 3 == 0)
                    record.encode(i, -i);
                else
                    record.encode("k" + std::to_string(i), -i);
            }
        }});
        const auto entries = tree.entries();
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            const auto& entry = entries[static_cast<std::size_t>(i)];
            if (i % 3 == 0)
                EXPECT_EQ(entry.intKey, i);
            else
                EXPECT_EQ(entry.key, "k" + std::to_string(i));
            EXPECT_EQ(entry.value.scalarBits(), static_cast<std::uint64_t>(-i));
        }
    }
}

TEST(Encoder, KeysAreTheirTextWhereverItCameFrom) {
    // One buffer holds two different keys in turn, and a literal repeats the first: the key text
    // decides, not the address it was passed at.
    const EncodedValue tree = encodeValue(Body{[](Encoder& e) {
        KeyedEncoder record = e.keyed();
        std::array<char, 2> buffer = {'a', 'b'};
        record.encode(std::string_view(buffer.data(), 2), std::int64_t{1});
        buffer = {'c', 'd'};
        record.encode(std::string_view(buffer.data(), 2), std::int64_t{2});
        record.encode("ab", std::int64_t{3});
        record.encode(std::string("cd"), std::int64_t{4});
        record.encode("k\xFF", std::int64_t{5});  // stored with U+FFFD
        record.encode("k\xEF\xBF\xBD", std::int64_t{6});
    }});
    const auto entries = tree.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "ab");
    EXPECT_EQ(entries[0].value.scalarBits(), 3u);
    EXPECT_EQ(entries[1].key, "cd");
    EXPECT_EQ(entries[1].value.scalarBits(), 4u);
    EXPECT_EQ(entries[2].key, "k\xEF\xBF\xBD");
    EXPECT_EQ(entries[2].value.scalarBits(), 6u);
}

TEST(Encoder, ErrorsDeepInALargeTreeNameTheirPath) {
    // The failing value sits after many siblings, below a single-value container, next to a key
    // whose first value was replaced.
    const auto deep = [](std::function<void(Encoder&)> fail) {
        return Body{[fail](Encoder& e) {
            KeyedEncoder record = e.keyed();
            record.encode("before", std::vector<std::string>(100, "x"));
            record.encode("items", std::vector<std::int64_t>{1});
            UnkeyedEncoder items = record.nestedUnkeyed("items");
            for (std::int64_t i = 0; i < 40; ++i) items.encode(i);
            KeyedEncoder inner = items.nestedKeyed();
            inner.encode("x", 1.0);
            inner.encode("wrapped", Body{[fail](Encoder& w) { w.single().encode(Body{fail}); }});
        }};
    };
    struct Case {
        const char* name;
        std::function<void(Encoder&)> fail;
        const char* message;
        const char* path;
    };
    const Case cases[] = {
        {"EmptySingleValue",
         [](Encoder& e) { e.keyed().encode("empty", Body{[](Encoder& c) { c.single(); }}); },
         "No value or nil encoded in single value container", "items[40].wrapped.empty"},
        {"NothingWritten", [](Encoder& e) { e.unkeyed().encode(Body{[](Encoder&) {}}); },
         "Value encoded nothing: no container was requested", "items[40].wrapped[0]"},
        {"NegativeIntegerKey", [](Encoder& e) { e.keyed().nestedKeyed(7).encode(std::int64_t{-2}, true); },
         "Invalid integer value for coding key", "items[40].wrapped.7.-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool json : {false, true}) {
            try {
                if (json)
                    JSONEncoder().encode(deep(c.fail));
                else
                    PayloadEncoder().encode(deep(c.fail));
                ADD_FAILURE() << "encoded";
            } catch (const EncodingError& error) {
                EXPECT_EQ(error.message(), c.message);
                EXPECT_EQ(codingPathText(error.codingPath()), c.path);
            }
        }
    }
    // Nesting one level too deep names the whole chain of indices.
    try {
        PayloadEncoder().encode(testing::chainOfDepth(maximumNestingDepth + 1));
        ADD_FAILURE() << "encoded";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.message(), "Nesting too deep: more than 256 nested containers");
        EXPECT_EQ(error.codingPath(), CodingPath(maximumNestingDepth, CodingPathElement::index(0)));
    }
}

TEST(Encoder, AHandleOfAReplacedContainerNoLongerReachesTheOutput) {
    const Bytes expected = PayloadEncoder().encode(std::map<std::string, std::int64_t>{{"a", 1}});
    const Bytes written = PayloadEncoder().encode(Body{[](Encoder& e) {
        KeyedEncoder record = e.keyed();
        KeyedEncoder old = record.nestedKeyed("a");
        UnkeyedEncoder oldList = old.nestedUnkeyed("list");
        record.encode("a", std::int64_t{1});
        old.encode("x", 2.0);
        for (std::int64_t i = 0; i < 100; ++i) oldList.encode(i);
    }});
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace zintrel
