// The binary payload writer. It measures the payload in one pass over the value tree, noting the
// size of every container, then writes it front to back, into one buffer of the exact size or a
// window at a time.
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Base/LargeBlocks.hpp"
#include "ZintrelCore/Coding/internal/EncodedTree.hpp"
#include "ZintrelCore/Coding/internal/PayloadVarints.hpp"
#include "ZintrelCore/Coding/internal/ScalarVisiting.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>

namespace zintrel {
namespace {

using detail::putVarint;
using detail::varintSize;
using detail::zigZag;

// ---- Scalar kinds in the payload ---------------------------------------------------------------------

std::size_t fixedWidth(ScalarKind kind) {
    switch (kind) {
        case ScalarKind::boolean:
        case ScalarKind::uint8:
        case ScalarKind::int8:
            return 1;
        case ScalarKind::uint16:
        case ScalarKind::int16:
            return 2;
        case ScalarKind::float32:
            return 4;
        case ScalarKind::float64:
            return 8;
        default:
            return 0;  // varints, strings and data have no fixed width
    }
}

// Calls visit.template operator()<T>() with the C++ type of a varint kind (UInt32, UInt64, Int32, Int64).
template <class Visit>
decltype(auto) visitVarintType(ScalarKind kind, Visit&& visit) {
    switch (kind) {
        case ScalarKind::uint32:
            return visit.template operator()<std::uint32_t>();
        case ScalarKind::uint64:
            return visit.template operator()<std::uint64_t>();
        case ScalarKind::int32:
            return visit.template operator()<std::int32_t>();
        case ScalarKind::int64:
            return visit.template operator()<std::int64_t>();
        default:
            throw std::logic_error("visitVarintType: not a varint kind");
    }
}

bool isVarintKind(ScalarKind kind) {
    return kind == ScalarKind::uint32 || kind == ScalarKind::uint64 || kind == ScalarKind::int32 ||
           kind == ScalarKind::int64;
}

bool isSignedVarint(ScalarKind kind) {
    return kind == ScalarKind::int32 || kind == ScalarKind::int64;
}

// ---- Writing ---------------------------------------------------------------------------------------

// Content size of a scalar of a numeric or Bool kind given its bits.
std::size_t numberSize(ScalarKind kind, std::uint64_t bits) {
    if (kind == ScalarKind::uint32 || kind == ScalarKind::uint64) return varintSize(bits);
    if (isSignedVarint(kind)) return varintSize(zigZag(static_cast<std::int64_t>(bits)));
    return fixedWidth(kind);
}

// Writes a number's content: 16-bit integers little-endian, Float and Double big-endian.
void putNumber(std::uint8_t*& p, ScalarKind kind, std::uint64_t bits) {
    switch (kind) {
        case ScalarKind::boolean:
        case ScalarKind::uint8:
        case ScalarKind::int8:
            *p++ = static_cast<std::uint8_t>(bits);
            break;
        case ScalarKind::uint16:
        case ScalarKind::int16:
            *p++ = static_cast<std::uint8_t>(bits);
            *p++ = static_cast<std::uint8_t>(bits >> 8);
            break;
        case ScalarKind::uint32:
        case ScalarKind::uint64:
            putVarint(p, bits);
            break;
        case ScalarKind::int32:
        case ScalarKind::int64:
            putVarint(p, zigZag(static_cast<std::int64_t>(bits)));
            break;
        case ScalarKind::float32:
            for (int shift = 24; shift >= 0; shift -= 8) *p++ = static_cast<std::uint8_t>(bits >> shift);
            break;
        case ScalarKind::float64:
            for (int shift = 56; shift >= 0; shift -= 8) *p++ = static_cast<std::uint8_t>(bits >> shift);
            break;
        default:
            break;
    }
}

// Stores the word's eight bytes at p, least significant first.
void storeLittleEndian64(std::uint8_t* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof word);
}

// Stores the native bytes of a 4- or 8-byte value at `from` big-endian at p.
template <class Bits>
void storeBigEndian(std::uint8_t* p, const std::uint8_t* from) {
    Bits bits;
    std::memcpy(&bits, from, sizeof bits);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(Bits) == 4)
            bits = __builtin_bswap32(bits);
        else
            bits = __builtin_bswap64(bits);
    }
    std::memcpy(p, &bits, sizeof bits);
}

// The 7-bit groups of a value below 2^56, one in the low bits of each byte, least significant
// first: a varint's bytes without their continuation bits.
std::uint64_t spreadVarintGroups(std::uint64_t value) {
    value = (value & 0x000000000FFFFFFFu) | (value & 0x00FFFFFFF0000000u) << 4;
    value = (value & 0x00003FFF00003FFFu) | (value & 0x0FFFC0000FFFC000u) << 2;
    return (value & 0x007F007F007F007Fu) | (value & 0x3F803F803F803F80u) << 1;
}

// Where the writer puts the payload, front to back: a window [cursor, limit) that it fills and that
// is handed on when more room is needed. The writer asks for room of the exact size of what it
// writes next, so that a sink holding the whole payload at its exact size never runs out.
class PayloadSink {
public:
    PayloadSink(std::uint8_t* start, std::uint8_t* limit) : cursor_(start), limit_(limit) {}
    PayloadSink(const PayloadSink&) = delete;
    PayloadSink& operator=(const PayloadSink&) = delete;

    std::size_t available() const { return static_cast<std::size_t>(limit_ - cursor_); }
    std::uint8_t* cursor() { return cursor_; }
    // At least n contiguous bytes at the cursor (n no more than a small window holds).
    std::uint8_t* room(std::size_t n) {
        if (available() < n) handOn();
        return cursor_;
    }
    void advance(std::size_t n) { cursor_ += n; }
    void putByte(std::uint8_t byte) {
        *room(1) = byte;
        advance(1);
    }
    void putVarint(std::uint64_t value) {
        std::uint8_t* const start = room(varintSize(value));
        std::uint8_t* end = start;
        zintrel::putVarint(end, value);
        advance(static_cast<std::size_t>(end - start));
    }
    void putBytes(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            if (available() == 0) handOn();
            const std::size_t piece = std::min(size, available());
            std::memcpy(cursor_, data, piece);
            cursor_ += piece;
            data += piece;
            size -= piece;
        }
    }

protected:
    ~PayloadSink() = default;
    // Hands on what the window holds and makes room; called once a window is full.
    virtual void handOn() = 0;
    void reset(std::uint8_t* start, std::uint8_t* limit) {
        cursor_ = start;
        limit_ = limit;
    }

private:
    std::uint8_t* cursor_;
    std::uint8_t* limit_;
};

// The whole payload in one buffer of its exact size.
class BufferSink final : public PayloadSink {
public:
    using PayloadSink::PayloadSink;

private:
    void handOn() override { throw std::logic_error("Payload size computed wrongly"); }
};

// The payload a window at a time, each handed to a consumer while it is still in the cache.
class StreamSink final : public PayloadSink {
public:
    static constexpr std::size_t windowSize = std::size_t{1} << 20;

    explicit StreamSink(const std::function<void(std::span<const std::uint8_t>)>& consume)
        : PayloadSink(nullptr, nullptr), window_(new std::uint8_t[windowSize]), consume_(consume) {
        reset(window_.get(), window_.get() + windowSize);
    }
    void finish() {
        if (cursor() != window_.get()) handOn();
    }

private:
    void handOn() override {
        consume_({window_.get(), static_cast<std::size_t>(cursor() - window_.get())});
        reset(window_.get(), window_.get() + windowSize);
    }

    std::unique_ptr<std::uint8_t[]> window_;
    const std::function<void(std::span<const std::uint8_t>)>& consume_;
};

// Sizes first, in one pass over the tree that notes the content size of every container and packed
// integer array; then the bytes front to back, each length marker taken from those notes. The
// writer reads the tree's nodes directly, by their numbers.
class PayloadWriter {
public:
    explicit PayloadWriter(const EncodedNode& root)
        : tree_(root.tree()), root_(root.index()), notedSizes_(root.tree().nodeCount()) {
        const Node& n = node(root_);
        size_ = isNil(n) ? 1 : measure(root_) + (n.kind == K::single ? 1 : 0);
    }

    // The payload's size in bytes.
    std::uint64_t size() const { return size_; }
    void write(PayloadSink& out) const { writeUnframed(out, root_); }

private:
    using Node = detail::EncodedTree::Node;
    using K = EncodedNode::Kind;

    const detail::EncodedTree& tree_;
    std::uint32_t root_;
    std::vector<std::uint64_t> notedSizes_;  // by node number: the content sizes measure() notes
    std::uint64_t size_ = 0;

    const Node& node(std::uint32_t index) const { return tree_.node(index); }

    // Nil, or a single-value container holding nil: both are the marker 01.
    bool isNil(const Node& n) const {
        return n.kind == K::nil || (n.kind == K::single && node(n.content.children.first).kind == K::nil);
    }

    // Sizes that take more than a look at the node itself are noted by measure().
    static bool isNoted(const Node& n) {
        return n.kind == K::record || n.kind == K::sequence || n.kind == K::single ||
               (n.kind == K::packed && isVarintKind(n.scalarKind));
    }

    // A fixed vector's content: each component framed by the one-byte marker of its width.
    static std::uint64_t vectorContentSize(const Node& n) {
        return static_cast<std::uint64_t>(n.dimension) * (1 + fixedWidth(n.scalarKind));
    }

    // The content size of a node whose size is not noted.
    static std::uint64_t directSize(const Node& n) {
        switch (n.kind) {
            case K::scalar:
                if (n.scalarKind == ScalarKind::string || n.scalarKind == ScalarKind::bytes)
                    return n.content.bytes.size;
                return numberSize(n.scalarKind, n.content.bits);
            case K::packed:
                return n.content.bytes.size;
            case K::vectorArray:
                return n.content.bytes.size / (n.dimension * fixedWidth(n.scalarKind)) * (1 + vectorContentSize(n));
            case K::fixedVector:
                return vectorContentSize(n);
            default:
                return 0;
        }
    }

    std::uint64_t contentSize(std::uint32_t index) const {
        const Node& n = node(index);
        return isNoted(n) ? notedSizes_[index] : directSize(n);
    }

    std::size_t keySize(const Node& entry) const {
        if (entry.flags & detail::EncodedTree::integerKeyFlag)
            return varintSize(2 * static_cast<std::uint64_t>(tree_.integerKey(entry)));
        const std::size_t length = tree_.stringKey(entry).size();
        return varintSize(2 * length + 1) + length;
    }

    // ---- The sizing pass.

    // The node's content size, noted for the writing pass.
    std::uint64_t measure(std::uint32_t index) {
        const Node& n = node(index);
        if (!isNoted(n)) return directSize(n);
        std::uint64_t size = 0;
        switch (n.kind) {
            case K::packed:
                size = visitVarintType(n.scalarKind, [&]<class T>() { return packedVarintsSize<T>(n); });
                break;
            case K::record:
                for (const std::uint32_t child : tree_.children(n)) {
                    const Node& entry = node(child);
                    if (entry.kind != K::nil) size += keySize(entry) + measureFramed(child);
                }
                break;
            case K::sequence:
                for (const std::uint32_t child : tree_.children(n)) size += measureFramed(child);
                break;
            case K::single: {
                const std::uint32_t held = n.content.children.first;
                const Node& heldNode = node(held);
                if (heldNode.kind != K::nil)
                    size = isNil(heldNode) ? 1 : measure(held) + (heldNode.kind == K::single ? 1 : 0);
                break;
            }
            default:
                break;
        }
        notedSizes_[index] = size;
        return size;
    }

    std::uint64_t measureFramed(std::uint32_t index) {
        if (isNil(node(index))) return 1;
        const std::uint64_t content = measure(index);
        return varintSize(2 * content) + content;
    }

    // ---- The writing pass.

    // The nil marker; or varint(2 × content length) and the content.
    void writeFramed(PayloadSink& out, std::uint32_t index) const {
        if (isNil(node(index))) {
            out.putByte(0x01);
            return;
        }
        out.putVarint(2 * contentSize(index));
        writeContent(out, index);
    }

    // The nil marker; or the content, after the indicator 00 when it is a single-value container's.
    void writeUnframed(PayloadSink& out, std::uint32_t index) const {
        const Node& n = node(index);
        if (isNil(n)) {
            out.putByte(0x01);
            return;
        }
        if (n.kind == K::single) out.putByte(0x00);
        writeContent(out, index);
    }

    void writeContent(PayloadSink& out, std::uint32_t index) const {
        const Node& n = node(index);
        switch (n.kind) {
            case K::scalar:
                if (n.scalarKind == ScalarKind::string || n.scalarKind == ScalarKind::bytes) {
                    out.putBytes(n.content.bytes.data, n.content.bytes.size);
                } else {
                    std::uint8_t* const start = out.room(numberSize(n.scalarKind, n.content.bits));
                    std::uint8_t* end = start;
                    putNumber(end, n.scalarKind, n.content.bits);
                    out.advance(static_cast<std::size_t>(end - start));
                }
                break;
            case K::packed:
                if (isVarintKind(n.scalarKind))
                    visitVarintType(n.scalarKind, [&]<class T>() { putVarints<T>(out, n); });
                else
                    putFixed(out, n);
                break;
            case K::vectorArray:
            case K::fixedVector:
                if (n.scalarKind == ScalarKind::float32)
                    putVectors<float>(out, n);
                else
                    putVectors<double>(out, n);
                break;
            case K::record:
                for (const std::uint32_t child : tree_.children(n)) {
                    const Node& entry = node(child);
                    if (entry.kind == K::nil) continue;  // nil under a key: the key is absent
                    if (entry.flags & detail::EncodedTree::integerKeyFlag) {
                        out.putVarint(2 * static_cast<std::uint64_t>(tree_.integerKey(entry)));
                    } else {
                        const std::string_view key = tree_.stringKey(entry);
                        out.putVarint(2 * key.size() + 1);
                        out.putBytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
                    }
                    writeFramed(out, child);
                }
                break;
            case K::sequence:
                for (const std::uint32_t child : tree_.children(n)) writeFramed(out, child);
                break;
            case K::single:
                writeUnframed(out, n.content.children.first);
                break;
            case K::empty:
            case K::nil:
                break;
        }
    }

    // The varint of an element of a packed integer array: unsigned values as they are, signed ones
    // zig-zagged (which keeps a 32-bit value within 32 bits).
    template <class T>
    static std::uint64_t varintOf(T value) {
        if constexpr (std::is_signed_v<T>)
            return zigZag(value);
        else
            return value;
    }

    template <class T>
    static T packedElement(const Node& n, std::size_t i) {
        T value;
        std::memcpy(&value, n.content.bytes.data + i * sizeof(T), sizeof(T));
        return value;
    }

    // The content size of a packed integer array. For 32-bit elements the size of each varint is
    // counted by comparisons alone, which the compiler turns into vector instructions.
    template <class T>
    static std::uint64_t packedVarintsSize(const Node& n) {
        const std::size_t count = n.content.bytes.size / sizeof(T);
        std::uint64_t size = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t varint = varintOf(packedElement<T>(n, i));
            if constexpr (sizeof(T) == 4) {
                const auto v = static_cast<std::uint32_t>(varint);
                size += 1u + (v >= 1u << 7) + (v >= 1u << 14) + (v >= 1u << 21) + (v >= 1u << 28);
            } else {
                size += varintSize(varint);
            }
        }
        return size;
    }

    // The varints of a packed integer array. A varint of up to eight bytes goes in with one
    // eight-byte store where the window has room for it: the bytes it puts after the varint are
    // written over by what follows.
    template <class T>
    static void putVarints(PayloadSink& out, const Node& n) {
        const std::size_t count = n.content.bytes.size / sizeof(T);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t varint = varintOf(packedElement<T>(n, i));
            const std::size_t size = varintSize(varint);
            if (size <= 8 && out.available() >= 8) {
                const std::uint64_t continued = 0x8080808080808080u & ((std::uint64_t{1} << (8 * (size - 1))) - 1);
                storeLittleEndian64(out.cursor(), spreadVarintGroups(varint) | continued);
                out.advance(size);
            } else {
                out.putVarint(varint);
            }
        }
    }

    // Calls put(p, i) for elements i = 0 ... count - 1 with room for `width` bytes at p, as many at
    // a time as the window holds, so that the loop that converts them checks for room only between
    // windows.
    template <class Put>
    static void putEach(PayloadSink& out, std::size_t count, std::size_t width, Put&& put) {
        for (std::size_t i = 0; i < count;) {
            std::uint8_t* p = out.room(width);
            const std::size_t n = std::min(count - i, out.available() / width);
            for (std::size_t k = 0; k < n; ++k, p += width) put(p, i + k);
            out.advance(n * width);
            i += n;
        }
    }

    // A packed array of Bool, 8- or 16-bit integers, Float or Double: its elements' bytes in order.
    static void putFixed(PayloadSink& out, const Node& n) {
        const std::size_t size = n.content.bytes.size;
        const std::uint8_t* const data = n.content.bytes.data;
        if (n.scalarKind == ScalarKind::float32) {
            putEach(out, size / 4, 4, [&](std::uint8_t* p, std::size_t i) { storeBigEndian<std::uint32_t>(p, data + 4 * i); });
        } else if (n.scalarKind == ScalarKind::float64) {
            putEach(out, size / 8, 8, [&](std::uint8_t* p, std::size_t i) { storeBigEndian<std::uint64_t>(p, data + 8 * i); });
        } else if (fixedWidth(n.scalarKind) == 1 || std::endian::native == std::endian::little) {
            out.putBytes(data, size);  // Bool 00 or 01, bytes, 16-bit integers little-endian
        } else {
            putEach(out, size / 2, 2, [&](std::uint8_t* p, std::size_t i) {
                p[0] = data[2 * i + 1];
                p[1] = data[2 * i];
            });
        }
    }

    // A fixed vector, or each vector of an array framed by the marker of its size: its components,
    // each framed by the marker of its width, big-endian.
    template <class S>
    static void putVectors(PayloadSink& out, const Node& n) {
        using Bits = std::conditional_t<sizeof(S) == 4, std::uint32_t, std::uint64_t>;
        const std::size_t dimension = n.dimension;
        const std::size_t count = n.content.bytes.size / (dimension * sizeof(S));
        const bool framed = n.kind == K::vectorArray;
        const std::size_t width = (framed ? 1 : 0) + dimension * (1 + sizeof(S));
        const auto vectorMarker = static_cast<std::uint8_t>(2 * dimension * (1 + sizeof(S)));
        const std::uint8_t* const data = n.content.bytes.data;
        putEach(out, count, width, [&](std::uint8_t* p, std::size_t i) {
            if (framed) *p++ = vectorMarker;
            const std::uint8_t* component = data + i * dimension * sizeof(S);
            for (std::size_t c = 0; c < dimension; ++c, component += sizeof(S), p += 1 + sizeof(S)) {
                p[0] = static_cast<std::uint8_t>(2 * sizeof(S));
                storeBigEndian<Bits>(p + 1, component);
            }
        });
    }
};

}  // namespace

Bytes PayloadEncoder::write(const EncodedValue& root) {
    const PayloadWriter writer(root);
    Bytes bytes;
    bytes.reserve(writer.size());
    detail::adviseHugePages(bytes.data(), writer.size());
    bytes.resize(writer.size());
    BufferSink sink(bytes.data(), bytes.data() + bytes.size());
    writer.write(sink);
    if (sink.available() != 0) throw std::logic_error("Payload size computed wrongly");
    return bytes;
}

std::uint64_t PayloadEncoder::writeInPieces(const EncodedValue& root,
                                            const std::function<void(std::span<const std::uint8_t>)>& consume) {
    const PayloadWriter writer(root);
    StreamSink sink(consume);
    writer.write(sink);
    sink.finish();
    return writer.size();
}

}  // namespace zintrel
