// The byte string type of the codecs, on its own for the many types that only hold bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zintrel {

// A byte string: raw bytes in the binary payload, base64 text in JSON. A type of its own, because
// std::vector<std::uint8_t> is a packed array of UInt8 (the same bytes, but a JSON array of numbers).
class Bytes : public std::vector<std::uint8_t> {
public:
    using std::vector<std::uint8_t>::vector;
    Bytes() = default;
    explicit Bytes(std::span<const std::uint8_t> bytes)
        : std::vector<std::uint8_t>(bytes.begin(), bytes.end()) {}
};

}  // namespace zintrel
