// JSON through the same codecs as the binary payload: our own writer over the value tree (exact
// float text, sorted keys, pretty printing, date strategies) and a reader over parsed JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

// How a Date is written and read: its seconds since 2001-01-01 as a number, or internet date-time
// text with whole seconds ("2026-12-12T01:50:41Z").
enum class DateCodingStrategy : std::uint8_t { secondsSinceReferenceDate, iso8601 };

struct JSONEncodingOptions {
    bool sortedKeys = false;     // object members by the UTF-8 bytes of their keys
    bool prettyPrinted = false;  // two-space indentation, one member or element per line
    DateCodingStrategy dateStrategy = DateCodingStrategy::secondsSinceReferenceDate;
};

// Writes JSON. Numbers: integers in decimal; Float and Double as the shortest text that reads back to
// the same value ("0.4" for the Float 0.4); a non-finite number is an EncodingError. Text that is not
// UTF-8 is written with U+FFFD replacements. Data is base64 text; integer keys are decimal text;
// dictionaries with other keys are arrays of alternating keys and values; a nil entry is null.
class JSONEncoder {
public:
    JSONEncodingOptions options;

    template <class T>
    std::string encode(const T& value) const {
        return write(encodeValue(value), options);
    }
    static std::string write(const EncodedValue& root, const JSONEncodingOptions& options);
};

struct JSONDecodingOptions {
    DateCodingStrategy dateStrategy = DateCodingStrategy::secondsSinceReferenceDate;
};

// Reads JSON (which must be valid UTF-8). Integers are range-checked for their type, and a Float
// from a number beyond its range fails; null counts as absent for decodeIfPresent, while a required
// value that is null fails with valueNotFound. Malformed JSON is a dataCorrupted DecodingError.
class JSONDecoder {
public:
    JSONDecodingOptions options;

    template <class T>
    T decode(std::string_view json) const {
        std::optional<T> result;
        auto read = [&result](const Decoder& root) { result.emplace(Codec<T>::decode(root)); };
        withRoot(
            json, [](const Decoder& root, void* context) { (*static_cast<decltype(read)*>(context))(root); },
            &read);
        return std::move(*result);
    }

private:
    // Parses the text and calls `callback` with its root position, which lives only during the call.
    void withRoot(std::string_view json, void (*callback)(const Decoder& root, void* context),
                  void* context) const;
};

// Standard base64 with padding (RFC 4648 section 4).
std::string base64Encoded(std::span<const std::uint8_t> bytes);
// Strict: the standard alphabet, padding to a multiple of four characters, no whitespace.
std::optional<Bytes> base64Decoded(std::string_view text);

}  // namespace zintrel
