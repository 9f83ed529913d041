// Telling the decoders' refusal of too deeply nested data from other decoding errors.
#pragma once

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

// Whether the error refuses a value nested deeper than maximumNestingDepth. A reader that falls
// back to an older form of a value when its first reading fails lets this error through: the older
// form would fail as well, with a message that hides the cause.
bool isNestingTooDeep(const DecodingError& error);

}  // namespace zintrel
