// Universally unique identifiers: 16 bytes, random version 4 when new, written as 36 upper-case
// hexadecimal characters in groups 8-4-4-4-12 ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

class UUID {
public:
    // The nil UUID (all zero bytes). New identities come from random().
    constexpr UUID() = default;
    constexpr explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A random version-4 UUID. Thread-safe: one generator, seeded from the system's entropy source
    // on first use, serves every thread.
    static UUID random();
    // Parses the 36-character text form; hexadecimal digits in either case, hyphens exactly at
    // offsets 8, 13, 18 and 23, nothing else.
    static std::optional<UUID> fromString(std::string_view text);

    // The upper-case text form.
    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    // Reseeds the shared generator so that a test sees the same sequence of random UUIDs on every
    // run. Never called by the program itself.
    static void seedRandomGeneratorForTesting(std::uint64_t seed);

    friend constexpr auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

// A single-value container holding the text form; reading text that is no UUID fails as corrupted data.
template <>
struct Codec<UUID> {
    static void encode(Encoder& encoder, const UUID& uuid);
    static UUID decode(const Decoder& decoder);
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::UUID> {
    std::size_t operator()(const zintrel::UUID& uuid) const noexcept;
};
