// Number text without the C locale: std::to_chars gives shortest round-trip digits, which are then
// laid out in the message style (a ".0" on integral values, a signed two-digit exponent).
#include "ZintrelCore/Base/NumberFormat.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace zintrel {
namespace {

// Magnitudes outside [1e-4, 2^53) are written with an exponent; inside, in plain decimals.
constexpr double smallestPlainMagnitude = 1e-4;
constexpr double largestPlainMagnitude = 9007199254740992.0;  // 2^53

template <class T>
std::string formatShortest(T value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 64> buffer{};
    const T magnitude = std::fabs(value);
    const bool scientific =
        magnitude != 0 && (magnitude < T(smallestPlainMagnitude) || magnitude >= T(largestPlainMagnitude));
    const auto format = scientific ? std::chars_format::scientific : std::chars_format::fixed;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    std::string text(buffer.data(), result.ptr);
    if (!scientific) {
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }
    // to_chars writes "1e-05" already; make sure the exponent has a sign and at least two digits.
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    char sign = '+';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
        sign = exponent[0];
        exponent.erase(0, 1);
    }
    if (exponent.size() < 2) exponent.insert(0, 2 - exponent.size(), '0');
    return mantissa + 'e' + sign + exponent;
}

}  // namespace

std::string formatDouble(double value) {
    return formatShortest(value);
}

std::string formatFloat(float value) {
    return formatShortest(value);
}

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

std::string formatVector(Vec3d v) {
    std::string text = "(";
    text += formatDouble(v.x);
    text += ", ";
    text += formatDouble(v.y);
    text += ", ";
    text += formatDouble(v.z);
    text += ")";
    return text;
}

std::string formatVector(Vec2d v) {
    std::string text = "(";
    text += formatDouble(v.x);
    text += ", ";
    text += formatDouble(v.y);
    text += ")";
    return text;
}

}  // namespace zintrel
