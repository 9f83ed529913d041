// Helpers of the document model tests: fixed identifiers, JSON in and out with sorted keys, and
// small records to build documents from.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ZintrelCore/Document/Document.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"

namespace zintrel::doctest {

// The UUID 00000000-0000-0000-0000-0000000000NN.
inline UUID fixedId(int n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    return UUID(bytes);
}

// Its text form, for JSON written by hand.
inline std::string idText(int n) { return fixedId(n).uuidString(); }

template <class T>
std::string toJSON(const T& value) {
    JSONEncoder encoder;
    encoder.options.sortedKeys = true;
    return encoder.encode(value);
}

template <class T>
T fromJSON(std::string_view json) {
    return JSONDecoder().decode<T>(json);
}

// Whether the JSON text holds the quoted key anywhere.
inline bool hasKey(const std::string& json, std::string_view key) {
    return json.find("\"" + std::string(key) + "\":") != std::string::npos;
}

// The error of a required key that is absent; the path ends with the key.
inline testing::ExpectedDecodingError missingKey(std::string path) {
    return {DecodingError::Kind::keyNotFound, "Missing value for key", std::move(path)};
}

inline const std::string invalidKeyCount = "Invalid number of keys found, expected one.";

// A part without features and an empty cache.
inline std::string minimalPartJSON(int id = 1, std::string_view name = "P") {
    return R"({"id":")" + idText(id) + R"(","name":")" + std::string(name) +
           R"(","features":[],"cache":{"featureProfiles":[]}})";
}

inline DOdi::PartV1_0 namedPart(std::string name, int id = 1) {
    return {fixedId(id), std::move(name), {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs, DOdi::PartProperties{}};
}

// Rotation matrices of quaternions (x, y, z, w), to check placements against.
using Matrix = std::array<std::array<double, 3>, 3>;

inline Matrix rotationMatrix(const Vec4d& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

inline Vec3d rotate(const Matrix& m, Vec3d v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

inline Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

}  // namespace zintrel::doctest
