// The binary document payload: the compact, schema-driven encoding of a value tree that follows the
// 16-byte file header. No type information travels: records carry UTF-8 key names or integer keys,
// every framed value is preceded by varint(2 × length) or the nil marker 01, and the reader is told
// the types by the codecs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

// Writes a value's payload. Record entries come out in the order the codec wrote them, so equal
// values always give equal bytes.
class PayloadEncoder {
public:
    template <class T>
    Bytes encode(const T& value) const {
        return write(encodeValue(value));
    }
    // The payload of an encoded tree; its root is written unframed.
    static Bytes write(const EncodedValue& root);
    // The same payload handed to `consume` in pieces of up to a mebibyte, front to back, each valid
    // only during its call, so that a large payload never needs a buffer of its own size. Returns
    // the payload's size.
    static std::uint64_t writeInPieces(const EncodedValue& root,
                                       const std::function<void(std::span<const std::uint8_t>)>& consume);
};

// Reads a value from a whole payload: a root record or sequence runs to the last byte, a root
// primitive must fill the bytes exactly. Every malformed input fails with a DecodingError; no
// length read from the data is trusted before it is checked against the bytes that remain, and
// containers nest at most maximumNestingDepth deep.
class PayloadDecoder {
public:
    template <class T>
    T decode(std::span<const std::uint8_t> payload) const {
        return Codec<T>::decode(rootDecoder(payload));
    }
    // The root position of a payload; it reads the bytes in place, so they must outlive it.
    static Decoder rootDecoder(std::span<const std::uint8_t> payload);
};

}  // namespace zintrel
