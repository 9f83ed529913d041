// UUID generation, text form and parsing.
#include "ZintrelCore/Values/UUID.hpp"

#include <bit>
#include <cstring>
#include <random>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
// Offsets of the hyphens in the text form, and the text length.
constexpr std::array<std::size_t, 4> hyphenOffsets = {8, 13, 18, 23};
constexpr std::size_t textLength = 36;

// xoshiro256** (Blackman and Vigna): 256 bits of state, fast, and with no statistical flaw that
// matters for identifiers. Identifiers need distinct streams, not secrecy: what makes them
// unique across runs is that the whole state is drawn from the system's entropy.
class Generator {
public:
    using State = std::array<std::uint64_t, 4>;

    explicit Generator(const State& state) : state_(state) {}

    static Generator fromEntropy() {
        std::random_device device;
        State state{};
        // An all-zero state would yield only zeros; it has probability 2^-256, but costs one test.
        while (state == State{})
            for (std::uint64_t& word : state) word = std::uint64_t{device()} << 32 | device();
        return Generator(state);
    }

    // The state splitmix64 expands from a 64-bit seed, never all zero.
    static Generator fromSeed(std::uint64_t seed) {
        State state{};
        for (std::uint64_t& word : state) {
            seed += 0x9E3779B97F4A7C15ULL;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            word = z ^ (z >> 31);
        }
        return Generator(state);
    }

    std::uint64_t next() {
        const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = std::rotl(state_[3], 45);
        return result;
    }

    const State& state() const { return state_; }

private:
    State state_;
};

// Each thread's generators: the entropy-seeded one, made on the thread's first draw, and the one a
// test's guard put in its place.
struct ThreadGenerators {
    std::optional<Generator> entropySeeded;
    std::optional<Generator> deterministic;

    Generator& current() {
        if (deterministic) return *deterministic;
        if (!entropySeeded) entropySeeded = Generator::fromEntropy();
        return *entropySeeded;
    }
};

ThreadGenerators& threadGenerators() {
    thread_local ThreadGenerators generators;
    return generators;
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

// Hex digit values by byte, -1 for anything else: one load per character, since reading a B-rep
// snapshot parses an identifier for every record.
constexpr std::array<std::int8_t, 256> hexValues = [] {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) value = -1;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    return table;
}();

int hexValue(char c) { return hexValues[static_cast<unsigned char>(c)]; }

}  // namespace

UUID UUID::random() {
    Generator& generator = threadGenerators().current();
    std::array<std::uint8_t, 16> bytes;
    const std::uint64_t high = generator.next();
    const std::uint64_t low = generator.next();
    std::memcpy(bytes.data(), &high, 8);
    std::memcpy(bytes.data() + 8, &low, 8);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
}

UUID::ScopedDeterministicSeed::ScopedDeterministicSeed(std::uint64_t seed) {
    ThreadGenerators& generators = threadGenerators();
    outerWasDeterministic_ = generators.deterministic.has_value();
    outerState_ = outerWasDeterministic_ ? generators.deterministic->state() : Generator::State{};
    generators.deterministic = Generator::fromSeed(seed);
}

UUID::ScopedDeterministicSeed::~ScopedDeterministicSeed() {
    ThreadGenerators& generators = threadGenerators();
    if (outerWasDeterministic_)
        generators.deterministic = Generator(outerState_);
    else
        generators.deterministic.reset();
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
