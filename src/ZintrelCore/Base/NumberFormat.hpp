// Locale-free text of numbers, as the kernel's messages show them.
// Everything goes through std::to_chars, so a process locale that writes "12,50" never leaks into
// an error text, a file or the assistant's view of a part.
#pragma once

#include <cstdint>
#include <string>

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// Shortest text that reads back to the same double, in the style messages use: integral values
// keep one decimal ("5.0"), very small or large magnitudes use an exponent ("1e-05", "1e+16"),
// and non-finite values read "nan", "inf" and "-inf".
std::string formatDouble(double value);

// The same for a 32-bit float: the shortest text that reads back to that float ("0.4").
std::string formatFloat(float value);

// Fixed notation with the given number of decimals, like printf's "%.Nf" in the C locale.
std::string formatFixed(double value, int decimals);

// "(x, y, z)" with each component as formatDouble writes it.
std::string formatVector(Vec3d v);
std::string formatVector(Vec2d v);

}  // namespace zintrel
