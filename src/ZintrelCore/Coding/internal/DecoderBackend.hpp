// Internal to the serialisation core: what a reading back end implements (the binary payload's and
// JSON's), the containers it opens, the links from which a failure's coding path is built, and the
// checks both back ends share. Codecs read only through Decoder and its container views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel::detail {

// A container opened for reading, and the link its children keep to build their coding paths.
struct PathLink {
    virtual ~PathLink() = default;
    std::shared_ptr<const PathLink> parent;
    PathStep step;  // this container's position in its parent
};

// The interface each back end implements over its data.
class DecoderBackend {
public:
    virtual ~DecoderBackend() = default;
    virtual std::shared_ptr<const KeyedContainerImpl> keyed(const Decoder& at) const = 0;
    virtual std::shared_ptr<const UnkeyedContainerImpl> unkeyed(const Decoder& at) const = 0;
    virtual Decoder single(const Decoder& at) const = 0;
    virtual bool isNil(const Decoder& at) const = 0;
    // `out` points to the C++ type of the kind (bool, std::uint8_t, ..., std::string, Bytes).
    virtual void decodeScalar(const Decoder& at, ScalarKind kind, void* out) const = 0;
    // `out` points to std::vector of the kind's C++ type.
    virtual void decodePacked(const Decoder& at, ScalarKind kind, void* out) const = 0;
    // `out` points to std::vector<VecN<float or double>>; false leaves it untouched.
    virtual bool decodeVectorArray(const Decoder& at, ScalarKind kind, int dimension, void* out) const = 0;
    // `out` points to VecN<float or double>; false leaves it untouched.
    virtual bool decodeFixedVector(const Decoder& at, ScalarKind kind, int dimension, void* out) const = 0;
    virtual double decodeDateSeconds(const Decoder& at) const = 0;
};

class KeyedContainerImpl : public PathLink {
public:
    virtual std::vector<CodingKey> allKeys() const = 0;
    virtual bool contains(const KeyRef& key) const = 0;
    // The value under the key, or nothing when absent (JSON null counts as absent when asked).
    virtual std::optional<Decoder> find(const KeyRef& key, const std::shared_ptr<const PathLink>& self,
                                        bool nullCountsAsAbsent) const = 0;
    std::uint32_t depth = 0;
};

class UnkeyedContainerImpl : public PathLink {
public:
    virtual std::size_t count() const = 0;
    // The element at `index`, found at the back end's `cursor`.
    virtual Decoder element(std::size_t index, std::size_t cursor,
                            const std::shared_ptr<const PathLink>& self) const = 0;
    virtual std::size_t cursorAfter(std::size_t index, std::size_t cursor) const = 0;
    virtual bool isNilElement(std::size_t index, std::size_t cursor) const = 0;
    std::uint32_t depth = 0;
};

CodingPath codingPathOf(const std::shared_ptr<const PathLink>& link, const PathStep& last);
[[noreturn]] void throwDecodingError(DecodingError::Kind kind, const std::shared_ptr<const PathLink>& link,
                                     const PathStep& last, std::string message);
// The container depth check shared by both back ends: a container opened at `at` sits one level deeper.
void checkNestingDepth(const Decoder& at);

// The integer a dictionary key's text spells: an optional sign and decimal digits within Int64,
// as the platform's integer parsing reads it ("+5" and "05" spell 5).
std::optional<std::int64_t> integerValueOfKeyText(std::string_view text);

}  // namespace zintrel::detail
