// Internal to the serialisation core: the storage of an encoded value tree (node blocks, child lists,
// interned keys, large chunks of memory) and the inline accessors of EncodedNode over it. Only the
// writers and the encoder itself include this; codecs see the tree through Encoder and EncodedNode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/LargeBlocks.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"
#include "ZintrelCore/Coding/internal/ScalarVisiting.hpp"

namespace zintrel {

namespace detail {

// The storage of one encoded tree: nodes numbered in creation order (the root is 0, and every node
// comes after its parent) in blocks that never move, the child lists of records and sequences in one
// pool of node numbers, and a table of keys. Nodes, key texts, strings and packed data live in a few
// large chunks, so that a value costs no allocation of its own. A value replaced under its key stays
// behind, unreferenced, until the tree goes.
class EncodedTree {
public:
    static constexpr std::uint8_t stringKeyFlag = 1;   // a record entry under a string key
    static constexpr std::uint8_t integerKeyFlag = 2;  // a record entry under an integer key
    static constexpr std::uint8_t dateFlag = 4;        // a single-value container holding a date

    struct ByteRange {
        const std::uint8_t* data;  // never null
        std::size_t size;
    };
    struct ChildList {
        std::uint32_t first;     // records and sequences: the list's place in the pool; single: the value
        std::uint32_t count;     // single: 0 or 1
        std::uint32_t capacity;  // records and sequences: the slots reserved at `first`
        // Records: while they hold few entries, one bit for each key's hash (a key whose bit is not
        // set is new without a search); then 1 + the number of their key index.
        std::uint32_t keys;
    };
    // 24 bytes, and trivial, so that a block of nodes costs nothing until its nodes are used. The
    // member of the content union follows from the kind.
    struct Node {
        EncodedNode::Kind kind;
        ScalarKind scalarKind;
        std::uint8_t flags;
        std::uint8_t dimension;  // fixed vectors and vector arrays
        std::uint32_t key;       // record entries: the number of the key
        union {
            std::uint64_t bits;  // Bool, integer, Float and Double scalars
            ByteRange bytes;     // String and Data scalars, packed arrays, fixed vectors, vector arrays
            ChildList children;  // records, sequences, single-value containers
        } content;
    };

    EncodedTree();
    EncodedTree(const EncodedTree&) = delete;
    EncodedTree& operator=(const EncodedTree&) = delete;
    ~EncodedTree();
    // A tree whose root is empty: what a default or moved-from EncodedValue shows.
    static const EncodedTree& emptyTree();

    // Nodes are numbered 0 to nodeCount() - 1.
    std::uint32_t nodeCount() const { return nodeCount_; }
    const Node& node(std::uint32_t index) const {
        return nodeBlocks_[index / nodeBlockSize][index % nodeBlockSize];
    }
    Node& node(std::uint32_t index) { return nodeBlocks_[index / nodeBlockSize][index % nodeBlockSize]; }
    // A record's entries, a sequence's elements or a single-value container's value, as node numbers.
    std::span<const std::uint32_t> children(const Node& container) const {
        const ChildList& list = container.content.children;
        if (container.kind == EncodedNode::Kind::single) return {&list.first, list.count};
        return {links_.data() + list.first, list.count};
    }
    // The string key of an entry flagged stringKeyFlag, and the integer key of one flagged integerKeyFlag.
    std::string_view stringKey(const Node& entry) const { return keys_[entry.key].text; }
    std::int64_t integerKey(const Node& entry) const { return keys_[entry.key].integer; }

    // ---- Building, for the encoder containers.
    // A new node as the record's entry under the key (an integer, or else text, which is stored with
    // U+FFFD in place of what is not UTF-8): appended, or in the place of the entry that held the key
    // so far.
    std::uint32_t addEntry(std::uint32_t record, const std::optional<std::int64_t>& integer,
                           std::string_view text);
    std::uint32_t addElement(std::uint32_t sequence);
    // A new node as the value of a single-value container, replacing the one it held.
    std::uint32_t resetSingle(std::uint32_t single);
    // A copy of the bytes that lives as long as the tree.
    ByteRange copyBytes(const void* data, std::size_t size);
    // Memory that lives as long as the tree, aligned for `alignment` (a power of two no larger than
    // alignof(std::max_align_t)).
    void* allocate(std::size_t size, std::size_t alignment) {
        const std::size_t padding = (0 - reinterpret_cast<std::uintptr_t>(chunkFree_)) & (alignment - 1);
        if (padding + size > chunkSpace_) return allocateChunk(size);
        std::byte* memory = chunkFree_ + padding;
        chunkFree_ = memory + size;
        chunkSpace_ -= padding + size;
        return memory;
    }
    // The keys and indices from the root to the node; a node of a value that was replaced under its
    // key is no longer reachable and gets the empty path.
    CodingPath codingPath(std::uint32_t index) const;

private:
    static constexpr std::uint32_t nodeBlockSize = 1024;

    struct Key {
        std::string_view text;     // string keys
        std::int64_t integer = 0;  // integer keys
        std::uint32_t bit = 0;     // the key's bit in the key bits of small records
    };
    struct KeyCacheSlot {
        const char* source = nullptr;  // the text as a codec passed it (compared, never read)
        std::size_t length = 0;
        std::uint32_t key = 0;
    };
    struct KeyIndex;

    std::uint32_t addNode();
    void append(ChildList& list, std::uint32_t child);
    std::uint32_t addKey(Key key);
    std::uint32_t stringKeyNumber(std::string_view text);
    std::optional<std::uint32_t> findEntry(const ChildList& list, bool isInteger, const Key& key) const;
    void indexKeys(ChildList& list);
    void* allocateChunk(std::size_t size);
    bool findPath(std::uint32_t from, std::uint32_t target, CodingPath& path) const;

    // Everything but the pool of child lists lives in chunks from allocateBlock.
    struct ReleaseChunk {
        std::size_t size;
        void operator()(std::byte* chunk) const noexcept { releaseBlock(chunk, size); }
    };
    std::vector<std::unique_ptr<std::byte, ReleaseChunk>> chunks_;
    std::byte* chunkFree_ = nullptr;
    std::size_t chunkSpace_ = 0;
    std::size_t nextChunkSize_;
    std::vector<Node*> nodeBlocks_;  // nodeBlockSize nodes each
    std::uint32_t nodeCount_ = 0;
    // The child lists of records and sequences.
    std::vector<std::uint32_t, BlockAllocator<std::uint32_t>> links_;
    // String keys once for each text a codec passed, integer keys once for each entry.
    std::vector<Key> keys_;
    std::array<KeyCacheSlot, 64> keyCache_{};  // recent key texts, by the address they came from
    std::vector<std::unique_ptr<KeyIndex>> keyIndexes_;
};

}  // namespace detail

const auto& EncodedNode::node() const {
    return tree_->node(index_);
}

EncodedNode::Kind EncodedNode::kind() const {
    return node().kind;
}

ScalarKind EncodedNode::scalarKind() const {
    return node().scalarKind;
}

bool EncodedNode::isDate() const {
    return node().flags & detail::EncodedTree::dateFlag;
}

std::uint64_t EncodedNode::scalarBits() const {
    const auto& n = node();
    if (n.kind != Kind::scalar || n.scalarKind == ScalarKind::string || n.scalarKind == ScalarKind::bytes)
        return 0;
    return n.content.bits;
}

std::string_view EncodedNode::text() const {
    const auto data = packedData();
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::span<const std::uint8_t> EncodedNode::packedData() const {
    const auto& n = node();
    const bool holdsBytes =
        n.kind == Kind::scalar
            ? n.scalarKind == ScalarKind::string || n.scalarKind == ScalarKind::bytes
            : n.kind == Kind::packed || n.kind == Kind::vectorArray || n.kind == Kind::fixedVector;
    if (!holdsBytes) return {};
    return {n.content.bytes.data, n.content.bytes.size};
}

std::uint64_t EncodedNode::packedBits(std::size_t i) const {
    const std::uint8_t* data = node().content.bytes.data;
    return detail::visitPrimitiveType(node().scalarKind, [&]<class T>() -> std::uint64_t {
        T value;
        std::memcpy(&value, data + i * sizeof(T), sizeof(T));
        return detail::scalarBitsOf(value);
    });
}

int EncodedNode::vectorDimension() const {
    return node().dimension;
}

EncodedNode::Entries EncodedNode::entries() const {
    const auto& n = node();
    if (n.kind != Kind::record) return {tree_, nullptr, 0};
    const std::span<const std::uint32_t> children = tree_->children(n);
    return {tree_, children.data(), children.size()};
}

EncodedNode::Elements EncodedNode::elements() const {
    const auto& n = node();
    if (n.kind != Kind::sequence && n.kind != Kind::single) return {tree_, nullptr, 0};
    const std::span<const std::uint32_t> children = tree_->children(n);
    return {tree_, children.data(), children.size()};
}

EncodedNode::Entry::Entry(EncodedNode node) : value(node) {
    const auto& n = node.node();
    if (n.flags & detail::EncodedTree::integerKeyFlag)
        intKey = node.tree_->integerKey(n);
    else if (n.flags & detail::EncodedTree::stringKeyFlag)
        key = node.tree_->stringKey(n);
}

}  // namespace zintrel
