#include "ZintrelCore/Base/CRC32.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel {
namespace {

struct CrcCase {
    std::string_view name;
    std::string_view input;
    uint32_t expected;
};

void PrintTo(const CrcCase& c, std::ostream* os) {
    *os << c.name;
}

class CRC32Vectors : public ::testing::TestWithParam<CrcCase> {};

// Published values, cross-checked with zlib's crc32.
TEST_P(CRC32Vectors, MatchesPublishedValue) {
    const CrcCase& c = GetParam();
    EXPECT_EQ(CRC32::compute(c.input), c.expected);
    const std::vector<uint8_t> bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(CRC32::compute(std::span<const uint8_t>(bytes)), c.expected);
}

using namespace std::string_view_literals;

constexpr char zeroBytes[32] = {};
constexpr char ffBytes[33] =
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";

INSTANTIATE_TEST_SUITE_P(
    Known, CRC32Vectors,
    ::testing::Values(CrcCase{"Empty", "", 0x00000000u}, CrcCase{"CheckString", "123456789", 0xCBF43926u},
                      CrcCase{"QuickBrownFox", "The quick brown fox jumps over the lazy dog", 0x414FA339u},
                      CrcCase{"SingleA", "a", 0xE8B7BE43u}, CrcCase{"SingleZeroByte", "\0"sv, 0xD202EF8Du},
                      CrcCase{"ThirtyTwoZeroBytes", std::string_view(zeroBytes, 32), 0x190A55ADu},
                      CrcCase{"ThirtyTwoFFBytes", std::string_view(ffBytes, 32), 0xFF6CAB0Bu}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The textbook bit-at-a-time form of the same checksum, independent of the lookup table.
uint32_t bitwiseCrc(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Bytes from a fixed 64-bit LCG (top byte of each state), so the expected value can be reproduced
// with zlib outside this test.
std::vector<uint8_t> lcgBytes(std::size_t count) {
    std::vector<uint8_t> bytes(count);
    uint64_t state = 0;
    for (uint8_t& b : bytes) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        b = static_cast<uint8_t>(state >> 56);
    }
    return bytes;
}

TEST(CRC32, OneMegabyteBufferMatchesZlibAndTheBitwiseForm) {
    const std::vector<uint8_t> bytes = lcgBytes(std::size_t{1} << 20);
    const uint32_t crc = CRC32::compute(bytes);
    EXPECT_EQ(crc, 0xF73F2389u);  // zlib.crc32 of the same bytes
    EXPECT_EQ(crc, bitwiseCrc(bytes));
}

// A checksum extended piece by piece equals the checksum of the whole.
TEST(CRC32, PiecewiseChecksumEqualsTheWhole) {
    const std::vector<uint8_t> bytes = lcgBytes(100'003);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{100'003},
                                    std::size_t{1} << 40}) {
        uint32_t crc = 0;
        for (std::span<const uint8_t> rest = bytes; !rest.empty(); rest = rest.subspan(std::min(piece, rest.size())))
            crc = CRC32::extend(crc, rest.first(std::min(piece, rest.size())));
        EXPECT_EQ(crc, CRC32::compute(bytes)) << "pieces of " << piece;
    }
    EXPECT_EQ(CRC32::extend(0, {}), 0u);
    EXPECT_EQ(CRC32::extend(CRC32::compute(bytes), {}), CRC32::compute(bytes));
}

// The folding paths run on blocks of many bytes with the rest taken byte by byte; every start
// alignment and lengths around their block sizes must give the textbook checksum.
TEST(CRC32, EveryAlignmentAndBlockRemainderAgreesWithTheBitwiseForm) {
    const std::vector<uint8_t> bytes = lcgBytes(70'000);
    for (const std::size_t offset : {0, 1, 3, 7, 8, 15, 31, 33, 63}) {
        for (const std::size_t length : {15, 16, 17, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1023, 1024, 1025,
                                         4095, 4096, 4097, 65'535, 65'536, 65'537}) {
            const std::vector<uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
            ASSERT_EQ(CRC32::compute(std::span(bytes).subspan(offset, length)), bitwiseCrc(piece))
                << "offset " << offset << ", length " << length;
        }
    }
}

TEST(CRC32, EveryByteValueAndEveryPrefixAgreeWithTheBitwiseForm) {
    std::vector<uint8_t> allBytes(256);
    for (std::size_t i = 0; i < allBytes.size(); ++i) allBytes[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(CRC32::compute(allBytes), 0x29058C73u);  // zlib.crc32(bytes(range(256)))
    for (std::size_t n = 0; n <= allBytes.size(); ++n) {
        const std::vector<uint8_t> prefix(allBytes.begin(),
                                          allBytes.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(CRC32::compute(prefix), bitwiseCrc(prefix)) << "prefix length " << n;
    }
}

}  // namespace
}  // namespace zintrel
