// UUID generation, text form and parsing.
#include "ZintrelCore/Values/UUID.hpp"

#include <cstring>
#include <mutex>
#include <random>

namespace zintrel {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
// Offsets of the hyphens in the text form, and the text length.
constexpr std::array<std::size_t, 4> hyphenOffsets = {8, 13, 18, 23};
constexpr std::size_t textLength = 36;

struct SharedGenerator {
    std::mutex mutex;
    std::mt19937_64 engine{std::random_device{}()};
};

SharedGenerator& sharedGenerator() {
    static SharedGenerator generator;
    return generator;
}

using UUIDText = std::array<char, textLength>;

UUIDText textOf(const std::array<std::uint8_t, 16>& bytes) {
    UUIDText text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = hexDigits[bytes[i] >> 4];
        text[at++] = hexDigits[bytes[i] & 0x0F];
    }
    return text;
}

// The text form as a codec value without a string of its own: identifiers are the most frequent
// value in a B-rep document.
struct TextOfUUID {
    const UUID& uuid;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

UUID UUID::random() {
    std::array<std::uint8_t, 16> bytes;
    {
        SharedGenerator& generator = sharedGenerator();
        const std::lock_guard lock(generator.mutex);
        const std::uint64_t high = generator.engine();
        const std::uint64_t low = generator.engine();
        std::memcpy(bytes.data(), &high, 8);
        std::memcpy(bytes.data() + 8, &low, 8);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
}

void UUID::seedRandomGeneratorForTesting(std::uint64_t seed) {
    SharedGenerator& generator = sharedGenerator();
    const std::lock_guard lock(generator.mutex);
    generator.engine.seed(seed);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != textLength) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    std::size_t hyphen = 0;
    for (std::size_t i = 0; i < textLength;) {
        if (hyphen < hyphenOffsets.size() && i == hyphenOffsets[hyphen]) {
            if (text[i] != '-') return std::nullopt;
            ++hyphen;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    const UUIDText text = textOf(bytes_);
    return {text.data(), text.size()};
}

template <>
struct Codec<TextOfUUID> {
    static void encode(Encoder& encoder, const TextOfUUID& value) {
        const UUIDText text = textOf(value.uuid.bytes());
        encoder.encodeString({text.data(), text.size()});
    }
};

void Codec<UUID>::encode(Encoder& encoder, const UUID& uuid) {
    encoder.single().encode(TextOfUUID{uuid});
}

UUID Codec<UUID>::decode(const Decoder& decoder) {
    const SingleValueDecoder single = decoder.single();
    const std::string text = single.decode<std::string>();
    const std::optional<UUID> uuid = UUID::fromString(text);
    if (!uuid)
        single.decoder().fail(DecodingError::Kind::dataCorrupted,
                              "Attempted to decode UUID from invalid UUID string.");
    return *uuid;
}

}  // namespace zintrel

std::size_t std::hash<zintrel::UUID>::operator()(const zintrel::UUID& uuid) const noexcept {
    std::uint64_t high;
    std::uint64_t low;
    std::memcpy(&high, uuid.bytes().data(), 8);
    std::memcpy(&low, uuid.bytes().data() + 8, 8);
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
