// Universally unique identifiers: 16 bytes, random version 4 when new, written as 36 upper-case
// hexadecimal characters in groups 8-4-4-4-12 ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZintrelCore/Coding/CodecDeclarations.hpp"

namespace zintrel {

class UUID {
public:
    // The nil UUID (all zero bytes). New identities come from random().
    constexpr UUID() = default;
    constexpr explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A random version-4 UUID. Thread-safe and lock-free: each thread draws from its own generator,
    // whose whole 256-bit state comes from the system's entropy source on the thread's first draw,
    // so that separate runs and threads never share a stream of identifiers.
    static UUID random();
    // Parses the 36-character text form; hexadecimal digits in either case, hyphens exactly at
    // offsets 8, 13, 18 and 23, nothing else.
    static std::optional<UUID> fromString(std::string_view text);

    // The upper-case text form.
    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    // Byte-wise exclusive-or of the stored bytes. Nested components get their identifiers this way
    // (a leaf id combined with every id on its path), and xoring with the same id again recovers
    // the original, so no version or variant bits are set: the result is usually no valid v4 UUID.
    constexpr UUID xored(const UUID& other) const {
        std::array<std::uint8_t, 16> result{};
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] = static_cast<std::uint8_t>(bytes_[i] ^ other.bytes_[i]);
        return UUID(result);
    }

    // For tests only: while a guard lives, random() on the thread that made it draws from a
    // generator seeded with `seed`, so that the test sees the same identifiers on every run; when the
    // guard ends, the thread draws on from its entropy-seeded generator (or from an enclosing guard's).
    // The program itself never makes one. Guards end in the reverse order of their start.
    class ScopedDeterministicSeed {
    public:
        explicit ScopedDeterministicSeed(std::uint64_t seed);
        ~ScopedDeterministicSeed();
        ScopedDeterministicSeed(const ScopedDeterministicSeed&) = delete;
        ScopedDeterministicSeed& operator=(const ScopedDeterministicSeed&) = delete;

    private:
        std::array<std::uint64_t, 4> outerState_;
        bool outerWasDeterministic_;
    };

    friend constexpr auto operator<=>(const UUID&, const UUID&) = default;
    // As two 64-bit words: the store's maps compare keys on every look-up, and the byte-wise
    // comparison of the arrays went out to a library call each time.
    friend constexpr bool operator==(const UUID& a, const UUID& b) {
        const auto x = std::bit_cast<std::array<std::uint64_t, 2>>(a.bytes_);
        const auto y = std::bit_cast<std::array<std::uint64_t, 2>>(b.bytes_);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }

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
