// How deep values may nest, and telling the decoders' refusal of deeper data from other decoding
// errors.
#pragma once

#include <cstddef>

#include "ZintrelCore/Coding/CodingErrors.hpp"

namespace zintrel {

// Containers (records, sequences, single values) nested deeper than this neither encode nor decode.
// It bounds the recursion that a crafted file can drive: the document tree of a real part is a few
// dozen levels deep, and each inline sub-assembly adds about six.
inline constexpr std::size_t maximumNestingDepth = 256;

// Whether the error refuses a value nested deeper than maximumNestingDepth. A reader that falls
// back to an older form of a value when its first reading fails lets this error through: the older
// form would fail as well, with a message that hides the cause.
bool isNestingTooDeep(const DecodingError& error);

}  // namespace zintrel
