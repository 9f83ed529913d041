// Helpers shared by the serialisation tests: bytes from hex text, round trips through both back
// ends, and checks of a decoding error's kind, message and coding path.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "ZintrelCore/JSONCoding.hpp"
#include "ZintrelCore/PayloadCoding.hpp"
#include "ZintrelCore/Serialization.hpp"

namespace zintrel::testing {

// "0B 6D 61" or "0b6d61"; spaces are ignored. '"text"' inserts the text's bytes.
inline Bytes hexBytes(std::string_view text) {
    // The closing quote is looked up before anything is copied, so spaces between quotes are kept
    // as bytes. For example, 02 "m a" gives 02 6D 20 61.
    Bytes bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            for (std::size_t k = i + 1; k < end; ++k) bytes.push_back(static_cast<std::uint8_t>(text[k]));
            i = end + 1;
        } else {
            // The two digits of a byte must stand together, because a space is skipped only
            // between bytes. Text that does not start with a hex digit makes std::stoi throw.
            bytes.push_back(
                static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
            i += 2;
        }
    }
    return bytes;
}

// Writes the high four bits first, so 0x0B becomes "0B". hexBytes reads the result back to the
// same bytes, and an empty input gives an empty string.
inline std::string hexText(const Bytes& bytes) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

template <class T>
T payloadRoundTrip(const T& value) {
    const Bytes bytes = PayloadEncoder().encode(value);
    return PayloadDecoder().decode<T>(bytes);
}

template <class T>
T jsonRoundTrip(const T& value, JSONEncodingOptions options = {}) {
    JSONEncoder encoder;
    encoder.options = options;
    JSONDecoder decoder;
    // Dates must be read with the strategy that wrote them, or the round trip would compare two
    // different formats.
    decoder.options.dateStrategy = options.dateStrategy;
    return decoder.decode<T>(encoder.encode(value));
}

struct ExpectedDecodingError {
    DecodingError::Kind kind;
    std::string message;
    std::string path;  // as codingPathText writes it
};

// The checks are non-fatal, so one run reports a wrong kind, message and path together. An
// exception of another type is not caught here and reaches the test framework.
template <class Read>
void expectDecodingError(Read&& read, const ExpectedDecodingError& expected) {
    try {
        read();
        ADD_FAILURE() << "no DecodingError; expected \"" << expected.message << "\"";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), expected.kind) << error.description();
        EXPECT_EQ(error.message(), expected.message);
        EXPECT_EQ(codingPathText(error.codingPath()), expected.path) << error.description();
    }
}

// T cannot be deduced from the arguments, so the caller names it. The decoded value is dropped,
// since the error is what counts.
template <class T>
void expectPayloadError(const Bytes& bytes, const ExpectedDecodingError& expected) {
    expectDecodingError([&] { PayloadDecoder().decode<T>(bytes); }, expected);
}

}  // namespace zintrel::testing
