// Internal to the serialisation core: the failures the built-in codec templates report, with their
// documented texts, defined out of line so that every codec instantiation shares one copy.
#pragma once

#include <string>
#include <string_view>

namespace zintrel {

class Decoder;
class KeyedDecoder;
class UnkeyedDecoder;

namespace detail {
// Dictionaries whose keys are neither strings nor Int: the sequence key, value, key, value ...
[[noreturn]] void failOddKeyValueSequence(const UnkeyedDecoder& sequence);
[[noreturn]] void failStringKeyForIntDictionary(const KeyedDecoder& record);
// "Cannot initialize <typeName> from invalid <rawTypeName> value <rawText>".
[[noreturn]] void failInvalidRawValue(const Decoder& decoder, std::string_view typeName,
                                      std::string_view rawTypeName, const std::string& rawText);
}  // namespace detail

}  // namespace zintrel
