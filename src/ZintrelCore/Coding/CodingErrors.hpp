// The coding path of a value and the errors that writing or reading it raises: what callers need to
// catch a codec's failure and say where it happened, without the codecs themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

struct CodingPathElement {
    enum class Kind : std::uint8_t { stringKey, integerKey, index };
    Kind kind = Kind::stringKey;
    std::string key;         // a string key
    std::int64_t value = 0;  // an integer key, or the index of a sequence element

    static CodingPathElement stringKey(std::string_view key) {
        return {Kind::stringKey, std::string(key), 0};
    }
    static CodingPathElement integerKey(std::int64_t key) { return {Kind::integerKey, {}, key}; }
    static CodingPathElement index(std::int64_t i) { return {Kind::index, {}, i}; }
    bool operator==(const CodingPathElement&) const = default;
};

// The keys and indices from the root to a value.
using CodingPath = std::vector<CodingPathElement>;

// "metadata.entries[2].kind": keys joined by dots (integer keys in decimal), indices in brackets;
// the root is the empty text.
std::string codingPathText(const CodingPath& path);

// A value that cannot be written (invalid value, in the terms of the encoders).
class EncodingError : public ZintrelError {
public:
    EncodingError(CodingPath codingPath, std::string message);
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& message() const { return message_; }

private:
    CodingPath codingPath_;
    std::string message_;
};

// Data that cannot be read as the requested type. For errors about one key or one element the
// path ends with that key or index; otherwise it names the failing value or container.
class DecodingError : public ZintrelError {
public:
    enum class Kind : std::uint8_t { dataCorrupted, keyNotFound, valueNotFound, typeMismatch };

    DecodingError(Kind kind, CodingPath codingPath, std::string message);
    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& message() const { return message_; }

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string message_;
};

}  // namespace zintrel
