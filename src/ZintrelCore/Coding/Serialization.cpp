// The back-end-independent half of serialisation: coding paths and errors, UTF-8 checks, building
// the value tree, the decoder containers' bookkeeping, and the codecs that are not templates.
#include "ZintrelCore/Coding/Serialization.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Coding/NestingDepth.hpp"
#include "ZintrelCore/Coding/internal/DecoderBackend.hpp"
#include "ZintrelCore/Coding/internal/EncodedTree.hpp"

namespace zintrel {
namespace {

// Records up to this many entries find a key written again by comparing it with each; larger ones
// (dictionaries) through a hash index.
constexpr std::uint32_t largestLinearlySearchedRecord = 16;
// A child list that has to move grows to at least this many slots.
constexpr std::uint32_t smallListCapacity = 4;
// The chunks of a tree's memory: a first one that holds a small value whole, then chunks of whole
// huge pages, doubling up to the largest size. Contents of half the next chunk's size or more get a
// chunk of their own.
constexpr std::size_t firstChunkSize = std::size_t{64} << 10;
constexpr std::size_t secondChunkSize = std::size_t{2} << 20;
constexpr std::size_t largestChunkSize = std::size_t{16} << 20;

// Gives, for example, "Type mismatch at items[3].name: " followed by the message. An empty path
// drops the " at " part, so an error at the root reads "Type mismatch: " and the message.
std::string errorDescription(std::string_view kindText, const CodingPath& path, const std::string& message) {
    std::string text(kindText);
    if (!path.empty()) text += " at " + codingPathText(path);
    return text + ": " + message;
}

std::string_view decodingKindText(DecodingError::Kind kind) {
    switch (kind) {
        case DecodingError::Kind::dataCorrupted:
            return "Data corrupted";
        case DecodingError::Kind::keyNotFound:
            return "Key not found";
        case DecodingError::Kind::valueNotFound:
            return "Value not found";
        case DecodingError::Kind::typeMismatch:
            return "Type mismatch";
    }
    return "Decoding error";
}

// isNestingTooDeep recognises the error by comparing with this text, so both the throwing and the
// recognising side must build it here.
std::string nestingTooDeepMessage() {
    return "Nesting too deep: more than " + std::to_string(maximumNestingDepth) + " nested containers";
}

// When textIsDecimalOfInteger is set, key.integer must hold a value: it is dereferenced without a
// check. A key with an integer whose text is something else is named by its text.
detail::PathStep stepOfKey(const KeyRef& key) {
    detail::PathStep step;
    step.present = true;
    if (key.textIsDecimalOfInteger) {
        step.kind = CodingPathElement::Kind::integerKey;
        step.value = *key.integer;
    } else {
        step.kind = CodingPathElement::Kind::stringKey;
        step.key = key.text;
    }
    return step;
}

}  // namespace

// A dot goes between a key and whatever precedes it, while an index attaches directly: the key
// "items", index 3 and the key "name" give "items[3].name". The root itself gives an empty string,
// which errorDescription relies on.
std::string codingPathText(const CodingPath& path) {
    std::string text;
    for (const CodingPathElement& element : path) {
        switch (element.kind) {
            case CodingPathElement::Kind::stringKey:
                if (!text.empty()) text += '.';
                text += element.key;
                break;
            case CodingPathElement::Kind::integerKey:
                if (!text.empty()) text += '.';
                text += std::to_string(element.value);
                break;
            case CodingPathElement::Kind::index:
                text += "[" + std::to_string(element.value) + "]";
                break;
        }
    }
    return text;
}

// The base class is initialised before the members, so the description is composed while
// codingPath and message are still intact; only then are they moved from.
EncodingError::EncodingError(CodingPath codingPath, std::string message)
    : ZintrelError(errorDescription("Invalid value", codingPath, message)),
      codingPath_(std::move(codingPath)),
      message_(std::move(message)) {}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string message)
    : ZintrelError(errorDescription(decodingKindText(kind), codingPath, message)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      message_(std::move(message)) {}

std::string_view scalarTypeName(ScalarKind kind) {
    switch (kind) {
        case ScalarKind::boolean:
            return "Bool";
        case ScalarKind::uint8:
            return "UInt8";
        case ScalarKind::int8:
            return "Int8";
        case ScalarKind::uint16:
            return "UInt16";
        case ScalarKind::int16:
            return "Int16";
        case ScalarKind::uint32:
            return "UInt32";
        case ScalarKind::uint64:
            return "UInt64";
        case ScalarKind::int32:
            return "Int32";
        case ScalarKind::int64:
            return "Int";
        case ScalarKind::float32:
            return "Float";
        case ScalarKind::float64:
            return "Double";
        case ScalarKind::string:
            return "String";
        case ScalarKind::bytes:
            return "Data";
    }
    return "?";
}

// Accepts one optional sign and then decimal digits only; "", "+" and "-" give nothing. Leading
// zeros pass, so "007" gives 7 and "-0" gives 0: the result does not imply that the text is the
// usual spelling of the number.
std::optional<std::int64_t> detail::integerValueOfKeyText(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude as unsigned so that Int64.min stays in range.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests magnitude * 10 + digit <= limit without computing the product, which could wrap.
        // With magnitude 922337203685477580, the digit 8 passes and gives exactly 2^63; for the
        // digit 9 the quotient is one lower, and the text is refused.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // A magnitude of 2^63 fits only with a minus sign.
    if (!negative && magnitude == limit) return std::nullopt;
    // The subtraction is unsigned and wraps: a magnitude of 5 becomes 2^64 - 5, which converts to
    // -5, and 2^63 stays 2^63, which converts to the smallest int64_t. Negating a signed value
    // would overflow there.
    if (negative) return static_cast<std::int64_t>(0 - magnitude);
    return static_cast<std::int64_t>(magnitude);
}

CodingPathElement detail::PathStep::owned() const {
    switch (kind) {
        case CodingPathElement::Kind::stringKey:
            return CodingPathElement::stringKey(key);
        case CodingPathElement::Kind::integerKey:
            return CodingPathElement::integerKey(value);
        case CodingPathElement::Kind::index:
            return CodingPathElement::index(value);
    }
    return {};
}

// ---- The value tree --------------------------------------------------------------------------------

// Records past largestLinearlySearchedRecord entries (dictionaries) find a key written again through
// an index from each key to the entry's place in the record.
struct detail::EncodedTree::KeyIndex {
    // The views point at key text held in the tree's own memory, not at the caller's. The numbers
    // are places in the child list rather than node numbers, so they stay right when the list
    // moves within links_ or an entry's value is replaced.
    std::unordered_map<std::string_view, std::uint32_t> stringKeys;
    std::unordered_map<std::int64_t, std::uint32_t> integerKeys;
};

namespace {

// One of 32 bits for a key, from a hash of it; equal keys have equal bits.
std::uint32_t keyBit(std::uint64_t hash) {
    // The multiplication spreads the hash into the high bits and the shift keeps the top five, so
    // the bit position is between 0 and 31 and fits the 32-bit mask.
    return std::uint32_t{1} << ((hash * 0x9E37'79B9'7F4A'7C15ULL) >> 59);
}

std::uint32_t keyBit(std::string_view text) {
    std::uint64_t hash = 0xCBF2'9CE4'8422'2325ULL;  // FNV-1a
    // The cast to unsigned char keeps a byte above 127 from being sign-extended over the upper
    // bits of the hash where char is signed.
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100'0000'01B3ULL;
    return keyBit(hash);
}

}  // namespace

// The root must be the first node added: codingPath starts its search at node 0, and an
// EncodedValue views node 0 of its tree.
detail::EncodedTree::EncodedTree() : nextChunkSize_(firstChunkSize) {
    addNode();  // the root
}

// Defined here because destroying the owned KeyIndex objects needs their complete type, which only
// this file defines.
detail::EncodedTree::~EncodedTree() = default;

// One shared, constant tree whose root has nothing written to it. Default-constructed and
// moved-from EncodedValues refer to it, so they always have a valid node to view without owning a
// tree.
const detail::EncodedTree& detail::EncodedTree::emptyTree() {
    static const EncodedTree tree;
    return tree;
}

// Nodes are numbered in the order they are added, and a child is added after its container, so a
// child's number is higher than its parent's. findPath depends on this to skip subtrees.
std::uint32_t detail::EncodedTree::addNode() {
    if (nodeCount_ == std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Encoded tree: too many values");
    // Left uninitialised: a block's pages are touched only as its nodes are added.
    if (nodeCount_ % nodeBlockSize == 0)
        nodeBlocks_.push_back(static_cast<Node*>(allocate(nodeBlockSize * sizeof(Node), alignof(Node))));
    // The block is raw memory, so each node is given its default state here, before its number is
    // handed out.
    node(nodeCount_) = Node{};
    return nodeCount_++;
}

// All child lists share the one pool links_, each as a run of slots given by first, count and
// capacity. A full list either extends the end of the pool or moves there.
void detail::EncodedTree::append(ChildList& list, std::uint32_t child) {
    if (list.count == list.capacity) {
        // Checked against the largest growth the code below can ask for, and in 64 bits, so that
        // neither the doubled capacity nor a slot number can wrap around 32 bits.
        if (links_.size() + 2 * std::uint64_t{list.count} + smallListCapacity >
            std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("Encoded tree: too many entries and elements");
        if (list.capacity > 0 && list.first + list.capacity == links_.size()) {
            // The list ends the pool: it grows in place, one slot at a time.
            links_.push_back(child);
            // Capacity follows count exactly, so the next append comes back to this test and finds
            // out whether the list still ends the pool.
            ++list.capacity;
            ++list.count;
            return;
        }
        // Another list follows: move to the end of the pool with room to grow. The old slots stay
        // unused; they add at most the size of the largest list to the pool.
        const auto first = static_cast<std::uint32_t>(links_.size());
        // A list's first child takes a single slot. If another list has been placed behind it by
        // the second append, it moves to four slots, and after those are full to eight, and so on
        // by doubling.
        const std::uint32_t capacity = list.count == 0 ? 1 : std::max(2 * list.count, smallListCapacity);
        links_.resize(links_.size() + capacity);
        // Positions are used instead of pointers taken earlier, because the resize may have moved
        // the whole pool.
        std::copy_n(links_.begin() + list.first, list.count, links_.begin() + first);
        list.first = first;
        list.capacity = capacity;
    }
    links_[list.first + list.count++] = child;
}

// The same text may be stored under several numbers, as stringKeyNumber shares only what its cache
// finds. Two keys must therefore be compared by their contents and not by their numbers.
std::uint32_t detail::EncodedTree::addKey(Key key) {
    if (keys_.size() == std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Encoded tree: too many keys");
    keys_.push_back(key);
    return static_cast<std::uint32_t>(keys_.size() - 1);
}

std::uint32_t detail::EncodedTree::stringKeyNumber(std::string_view text) {
    // Codecs pass the same few literals again and again: each is kept once, found again through the
    // address of the text passed. The text itself decides, so any other source (a temporary string
    // at an address used before) is as safe, just not shared; and text equal to a stored key is UTF-8.
    const auto address = reinterpret_cast<std::uintptr_t>(text.data());
    // The shift keeps six bits of the product, so the slot number is between 0 and 63.
    KeyCacheSlot& slot = keyCache_[(address * 0x9E37'79B9'7F4A'7C15ULL) >> 58];
    // The address and length are cheap filters, and the last comparison decides. A buffer reused
    // for "b" after "a" matches in address and length but fails on the text. A view with a null
    // pointer is never taken from the cache.
    if (text.data() != nullptr && slot.source == text.data() && slot.length == text.size() &&
        keys_[slot.key].text == text)
        return slot.key;
    // Text that had to be repaired is not entered in the cache: the stored key differs from the
    // text passed, so the comparison above could never succeed for it.
    if (!isValidUTF8(text)) {
        const std::string replaced = replacingInvalidUTF8(text);
        const ByteRange copy = copyBytes(replaced.data(), replaced.size());
        const std::string_view stored(reinterpret_cast<const char*>(copy.data), copy.size);
        return addKey({stored, 0, keyBit(stored)});
    }
    const ByteRange copy = copyBytes(text.data(), text.size());
    const std::string_view stored(reinterpret_cast<const char*>(copy.data), copy.size);
    // The slot's earlier occupant is simply overwritten. Its key stays in keys_, where entries
    // already refer to it by number.
    slot = {text.data(), text.size(), addKey({stored, 0, keyBit(stored)})};
    return slot.key;
}

std::optional<std::uint32_t> detail::EncodedTree::findEntry(const ChildList& list, bool isInteger,
                                                            const Key& key) const {
    // The field keys has two meanings. Up to 16 entries it is a mask with the keyBit of each key
    // in the record; beyond that it is the number of the record's KeyIndex, counted from 1. The
    // count decides which, so count and keys must be changed together, as addEntry does.
    if (list.count > largestLinearlySearchedRecord) {
        const KeyIndex& index = *keyIndexes_[list.keys - 1];
        if (isInteger) {
            const auto found = index.integerKeys.find(key.integer);
            if (found != index.integerKeys.end()) return found->second;
        } else {
            const auto found = index.stringKeys.find(key.text);
            if (found != index.stringKeys.end()) return found->second;
        }
        return std::nullopt;
    }
    // A bit that is not set proves that the key is absent and saves the search. A set bit proves
    // nothing, since different keys can share one, so the entries are then compared.
    if (!(list.keys & key.bit)) return std::nullopt;
    const std::span<const std::uint32_t> entries(links_.data() + list.first, list.count);
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const Node& entry = node(entries[i]);
        // The flag is tested along with the key, so the integer key 1 and the string key "1" are
        // different entries. This matches the larger records, which keep the two sorts in separate
        // maps.
        if (isInteger ? (entry.flags & integerKeyFlag) && keys_[entry.key].integer == key.integer
                      : (entry.flags & stringKeyFlag) && keys_[entry.key].text == key.text)
            return i;
    }
    return std::nullopt;
}

// Runs once for a record, when its 17th entry has been appended, and takes in all entries so far.
// Later ones are added to the index singly by addEntry.
void detail::EncodedTree::indexKeys(ChildList& list) {
    auto index = std::make_unique<KeyIndex>();
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const Node& entry = node(links_[list.first + i]);
        if (entry.flags & integerKeyFlag)
            index->integerKeys.emplace(keys_[entry.key].integer, i);
        else
            index->stringKeys.emplace(keys_[entry.key].text, i);
    }
    keyIndexes_.push_back(std::move(index));
    // Overwrites the bit mask, which is not consulted again for this record. The number is the
    // vector's size after the push, hence one more than the index's position.
    list.keys = static_cast<std::uint32_t>(keyIndexes_.size());
}

// Links a new, empty node into the record and returns its number; the caller then writes the value
// into it. An integer, if given, is the key and the text is ignored.
std::uint32_t detail::EncodedTree::addEntry(std::uint32_t record, const std::optional<std::int64_t>& integer,
                                            std::string_view text) {
    ChildList& list = node(record).content.children;  // nodes never move
    const std::uint32_t stringKey = integer ? 0 : stringKeyNumber(text);
    const Key key =
        integer ? Key{{}, *integer, keyBit(static_cast<std::uint64_t>(*integer))} : keys_[stringKey];
    const std::optional<std::uint32_t> place = findEntry(list, integer.has_value(), key);
    const std::uint32_t entry = addNode();
    Node& added = node(entry);
    added.flags = integer ? integerKeyFlag : stringKeyFlag;
    if (place) {
        // The new value takes the place, and the key, of the old one.
        std::uint32_t& slot = links_[list.first + *place];
        // Writing "a", "b" and "a" again leaves the order a, b, with the slot of "a" now naming
        // the new node. The old node stays in the tree's memory but no container leads to it any
        // more.
        added.key = node(slot).key;
        slot = entry;
        return entry;
    }
    // An integer key is stored only for a new entry; a replaced one keeps using the key number it
    // already has.
    added.key = integer ? addKey(key) : stringKey;
    append(list, entry);
    if (list.count <= largestLinearlySearchedRecord) {
        list.keys |= key.bit;
    } else if (list.count == largestLinearlySearchedRecord + 1) {
        indexKeys(list);
    } else {
        // The new entry is the last in the list, so its place is count - 1, with count already
        // raised by append.
        KeyIndex& index = *keyIndexes_[list.keys - 1];
        if (integer)
            index.integerKeys.emplace(*integer, list.count - 1);
        else
            index.stringKeys.emplace(key.text, list.count - 1);
    }
    return entry;
}

// The node gets neither key flag, which is how findPath knows to name it by its position in the
// list.
std::uint32_t detail::EncodedTree::addElement(std::uint32_t sequence) {
    const std::uint32_t element = addNode();
    append(node(sequence).content.children, element);
    return element;
}

// Writing a second value replaces the first instead of adding to it. Here first is the number of
// the node itself and not a place in links_, so the container uses no pool slot.
std::uint32_t detail::EncodedTree::resetSingle(std::uint32_t single) {
    const std::uint32_t value = addNode();
    ChildList& held = node(single).content.children;
    held.first = value;
    held.count = 1;
    return value;
}

detail::EncodedTree::ByteRange detail::EncodedTree::copyBytes(const void* data, std::size_t size) {
    // An empty range still gets a non-null pointer, with no allocation and no memcpy, whose source
    // must not be null even for zero bytes.
    static constexpr std::uint8_t nothing = 0;
    if (size == 0) return {&nothing, 0};
    // The copy has no alignment beyond one byte, whatever the element type, so packed numbers must
    // not be read through a pointer that assumes more.
    auto* copy = static_cast<std::uint8_t*>(allocate(size, 1));
    std::memcpy(copy, data, size);
    return {copy, size};
}

void* detail::EncodedTree::allocateChunk(std::size_t size) {
    // While the next chunk is to be 64 KiB, a request of 32 KiB or more gets its own chunk; once
    // it is 2 MiB, the bound is 1 MiB. This keeps a large value from throwing away the unused rest
    // of the current chunk.
    const bool ownChunk = size >= nextChunkSize_ / 2;
    const std::size_t chunkSize = ownChunk ? size : nextChunkSize_;
    chunks_.emplace_back(static_cast<std::byte*>(allocateBlock(chunkSize)), ReleaseChunk{chunkSize});
    std::byte* chunk = chunks_.back().get();
    if (ownChunk) return chunk;  // the current chunk's rest stays in use
    chunkFree_ = chunk + size;
    chunkSpace_ = chunkSize - size;
    // The sizes run 64 KiB, 2 MiB, 4 MiB, 8 MiB, 16 MiB and then stay there: doubling the first
    // gives 128 KiB, which the outer max lifts to 2 MiB. Chunks made for a single large request do
    // not advance the sequence.
    nextChunkSize_ = std::max(std::min(2 * nextChunkSize_, largestChunkSize), secondChunkSize);
    return chunk;
}

// Depth first from `from`; children numbered after the target cannot lead to it.
bool detail::EncodedTree::findPath(std::uint32_t from, std::uint32_t target, CodingPath& path) const {
    // No node records its parent, so a path is found by searching from the root. This costs time
    // in proportion to the tree, which is spent only when a path is asked for, mostly for an
    // error.
    if (from == target) return true;
    const Node& n = node(from);
    if (n.kind == EncodedNode::Kind::single) {
        // A single-value container adds no step.
        const std::span<const std::uint32_t> held = children(n);
        return !held.empty() && held[0] <= target && findPath(held[0], target, path);
    }
    if (n.kind != EncodedNode::Kind::record && n.kind != EncodedNode::Kind::sequence) return false;
    const std::span<const std::uint32_t> list = children(n);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] > target) continue;
        const Node& child = node(list[i]);
        if (child.flags & integerKeyFlag)
            path.push_back(CodingPathElement::integerKey(integerKey(child)));
        else if (child.flags & stringKeyFlag)
            path.push_back(CodingPathElement::stringKey(stringKey(child)));
        else
            path.push_back(CodingPathElement::index(static_cast<std::int64_t>(i)));
        if (findPath(list[i], target, path)) return true;
        // Undoes the step before the next sibling is tried, so path holds just the steps from the
        // start to the current node, and is unchanged when the search fails.
        path.pop_back();
    }
    return false;
}

CodingPath detail::EncodedTree::codingPath(std::uint32_t index) const {
    CodingPath path;
    // A node that is no longer linked, such as one whose key was written again, gives an empty
    // path, the same as the root.
    if (!findPath(0, index, path)) return {};
    return path;
}

// Divides the byte length by the size of one element. For float32, 24 bytes are 6 numbers; as
// vectors of dimension 3 the width is 4 * 3 = 12, giving 2 vectors. The one-byte kinds keep a
// width of 1.
std::size_t EncodedNode::packedCount() const {
    std::size_t width = 1;
    switch (scalarKind()) {
        case ScalarKind::uint16:
        case ScalarKind::int16:
            width = 2;
            break;
        case ScalarKind::uint32:
        case ScalarKind::int32:
        case ScalarKind::float32:
            width = 4;
            break;
        case ScalarKind::uint64:
        case ScalarKind::int64:
        case ScalarKind::float64:
            width = 8;
            break;
        default:
            break;
    }
    if (kind() == Kind::vectorArray || kind() == Kind::fixedVector) width *= vectorDimension();
    return packedData().size() / width;
}

EncodedValue::EncodedValue() : EncodedNode(detail::EncodedTree::emptyTree(), 0) {}

void detail::EncodedTreeDeleter::operator()(EncodedTree* tree) const noexcept {
    delete tree;
}

detail::EncodedTreeOwner detail::makeEncodedTree() {
    return EncodedTreeOwner(new EncodedTree());
}

// The base class takes its reference to the tree before the owner is moved into storage_. Moving
// the owner leaves the tree where it is, so the reference stays good.
EncodedValue::EncodedValue(detail::EncodedTreeOwner tree) : EncodedNode(*tree, 0), storage_(std::move(tree)) {}

EncodedValue::EncodedValue(EncodedValue&& other) noexcept
    : EncodedNode(other), storage_(std::move(other.storage_)) {
    // The source would otherwise go on viewing a tree it no longer owns, which may be destroyed
    // before it.
    static_cast<EncodedNode&>(other) = EncodedNode(detail::EncodedTree::emptyTree(), 0);
}

EncodedValue& EncodedValue::operator=(EncodedValue&& other) noexcept {
    // Without this test, assigning a value to itself would end with the last step below pointing
    // it at the empty tree.
    if (this == &other) return *this;
    static_cast<EncodedNode&>(*this) = other;
    // Releases the tree held before. The node view was switched to the new tree first, so it does
    // not refer to the released one.
    storage_ = std::move(other.storage_);
    static_cast<EncodedNode&>(other) = EncodedNode(detail::EncodedTree::emptyTree(), 0);
    return *this;
}

EncodedValue::~EncodedValue() = default;

// ---- Encoding --------------------------------------------------------------------------------------

CodingPath KeyedEncoder::codingPath() const {
    return container_.tree->codingPath(container_.node);
}

std::size_t UnkeyedEncoder::count() const {
    return container_.tree->node(container_.node).content.children.count;
}

CodingPath UnkeyedEncoder::codingPath() const {
    return container_.tree->codingPath(container_.node);
}

// The element is linked before its value is written. It starts at the depth of its container,
// since only openContainer counts a further level.
Encoder UnkeyedEncoder::append() {
    return Encoder(*container_.tree, container_.tree->addElement(container_.node), container_.depth);
}

Encoder SingleValueEncoder::reset() {
    return Encoder(*container_.tree, container_.tree->resetSingle(container_.node), container_.depth);
}

CodingPath Encoder::codingPath() const {
    return tree_.codingPath(node_);
}

void Encoder::failHere(std::string message) const {
    throw EncodingError(codingPath(), std::move(message));
}

void Encoder::openContainer(EncodedNode::Kind kind) {
    detail::EncodedTree::Node& node = tree_.node(node_);
    // Asking one Encoder again for the same kind reopens the container with what it already holds,
    // so several pieces of code can add to one record.
    if (node.kind == kind) return;
    if (node.kind != EncodedNode::Kind::empty)
        throw std::logic_error("A value asked for two different kinds of container");
    // An Encoder whose depth_ equals the maximum can still write a primitive but cannot open a
    // container. The check comes before the node is changed, so a refused node stays empty.
    if (depth_ + 1 > maximumNestingDepth) failHere(nestingTooDeepMessage());
    node.kind = kind;
    node.content.children = {};
}

KeyedEncoder Encoder::keyed() {
    openContainer(EncodedNode::Kind::record);
    return KeyedEncoder({&tree_, node_, depth_ + 1});
}

UnkeyedEncoder Encoder::unkeyed() {
    openContainer(EncodedNode::Kind::sequence);
    return UnkeyedEncoder({&tree_, node_, depth_ + 1});
}

// Counts as a level towards the nesting limit, although it adds no step to the coding path.
SingleValueEncoder Encoder::single() {
    openContainer(EncodedNode::Kind::single);
    return SingleValueEncoder({&tree_, node_, depth_ + 1});
}

namespace {
bool isContainer(EncodedNode::Kind kind) {
    return kind == EncodedNode::Kind::record || kind == EncodedNode::Kind::sequence ||
           kind == EncodedNode::Kind::single;
}
}  // namespace

// A primitive may be overwritten by another primitive, but a node that was opened as a container
// refuses one, since its content holds the list of children.
void Encoder::setScalar(ScalarKind kind, std::uint64_t bits) {
    detail::EncodedTree::Node& node = tree_.node(node_);
    if (isContainer(node.kind)) throw std::logic_error("A value asked for a container and wrote a primitive");
    node.kind = EncodedNode::Kind::scalar;
    node.scalarKind = kind;
    node.content.bits = bits;
}

void Encoder::setBytes(EncodedNode::Kind kind, ScalarKind scalarKind, const void* data, std::size_t size) {
    // Tested before the copy, so a refused value takes none of the tree's memory.
    if (isContainer(tree_.node(node_).kind))
        throw std::logic_error("A value asked for a container and wrote a primitive");
    const detail::EncodedTree::ByteRange bytes = tree_.copyBytes(data, size);
    detail::EncodedTree::Node& node = tree_.node(node_);
    node.kind = kind;
    node.scalarKind = scalarKind;
    node.content.bytes = bytes;
}

void Encoder::encodeString(std::string_view text) {
    if (isValidUTF8(text)) {
        setBytes(EncodedNode::Kind::scalar, ScalarKind::string, text.data(), text.size());
    } else {
        // Must live until setBytes has returned, which copies the text into the tree. Together
        // with the check above, this makes strings written here valid UTF-8.
        const std::string replaced = replacingInvalidUTF8(text);
        setBytes(EncodedNode::Kind::scalar, ScalarKind::string, replaced.data(), replaced.size());
    }
}

void Encoder::encodeBytes(std::span<const std::uint8_t> bytes) {
    setBytes(EncodedNode::Kind::scalar, ScalarKind::bytes, bytes.data(), bytes.size());
}

void Encoder::encodePacked(const std::vector<bool>& values) {
    // std::vector<bool> offers no pointer to contiguous bytes, so this call only checks the node
    // and sets its kinds. The bytes are then written straight into the tree, one per element:
    // true, false, true becomes 1, 0, 1.
    setBytes(EncodedNode::Kind::packed, ScalarKind::boolean, nullptr, 0);
    if (values.empty()) return;
    auto* bytes = static_cast<std::uint8_t*>(tree_.allocate(values.size(), 1));
    for (std::size_t i = 0; i < values.size(); ++i) bytes[i] = values[i] ? 1 : 0;
    tree_.node(node_).content.bytes = {bytes, values.size()};
}

void Encoder::setVectors(EncodedNode::Kind kind, ScalarKind scalarKind, int dimension, const void* data,
                         std::size_t count) {
    // Any kind other than float32 is taken to be 8 bytes wide, so callers must pass only float32
    // or an 8-byte kind. Five float32 vectors of dimension 3 take 5 * 4 * 3 = 60 bytes.
    const std::size_t width = scalarKind == ScalarKind::float32 ? 4 : 8;
    setBytes(kind, scalarKind, data, count * width * static_cast<std::size_t>(dimension));
    // Kept in one byte and used as a factor of the divisor in packedCount, so the dimension must
    // be between 1 and 255.
    tree_.node(node_).dimension = static_cast<std::uint8_t>(dimension);
}

void Encoder::encodeDateSeconds(double seconds) {
    SingleValueEncoder container = single();
    // The flag goes on the container's node and marks it apart from a double wrapped in the same
    // way. It has to be added with |=, because the same field holds the key flag by which
    // findEntry and findPath recognise an entry.
    tree_.node(node_).flags |= detail::EncodedTree::dateFlag;
    container.encode(seconds);
}

// Changes the kind alone and leaves the content as it was; the encodeNil methods call it on a node
// they have just added.
void Encoder::setNil() {
    tree_.node(node_).kind = EncodedNode::Kind::nil;
}

// Detects a value that wrote nothing at all. An empty record or sequence passes, because asking
// for the container is enough; a single-value container must also have been given its value.
void Encoder::finish() const {
    const detail::EncodedTree::Node& node = tree_.node(node_);
    if (node.kind == EncodedNode::Kind::empty) failHere("Value encoded nothing: no container was requested");
    if (node.kind == EncodedNode::Kind::single && node.content.children.count == 0)
        failHere("No value or nil encoded in single value container");
}

Encoder KeyedEncoder::slot(KeyRef key) {
    detail::EncodedTree& tree = *container_.tree;
    if (!key.textIsDecimalOfInteger)
        return Encoder(tree, tree.addEntry(container_.node, std::nullopt, key.text), container_.depth);
    // No entry has been added at this point, so the key is appended to the record's path by hand
    // for the error to name it.
    if (*key.integer < 0) {
        CodingPath path = codingPath();
        path.push_back(CodingPathElement::integerKey(*key.integer));
        throw EncodingError(std::move(path), "Invalid integer value for coding key");
    }
    return Encoder(tree, tree.addEntry(container_.node, key.integer, {}), container_.depth);
}

void KeyedEncoder::encodeNil(KeyRef key) {
    slot(key).setNil();
}

// Each call adds a fresh node, so using the same key twice replaces the first nested record and
// does not extend it. An encoder kept from the first call then writes into a node that is no
// longer part of the value.
KeyedEncoder KeyedEncoder::nestedKeyed(KeyRef key) {
    return slot(key).keyed();
}

UnkeyedEncoder KeyedEncoder::nestedUnkeyed(KeyRef key) {
    return slot(key).unkeyed();
}

void UnkeyedEncoder::encodeNil() {
    append().setNil();
}

KeyedEncoder UnkeyedEncoder::nestedKeyed() {
    return append().keyed();
}

UnkeyedEncoder UnkeyedEncoder::nestedUnkeyed() {
    return append().unkeyed();
}

void SingleValueEncoder::encodeNil() {
    reset().setNil();
}

// ---- Decoding --------------------------------------------------------------------------------------

CodingPath detail::codingPathOf(const std::shared_ptr<const PathLink>& link, const PathStep& last) {
    // Collects the steps from the innermost outwards, starting with last and following the
    // parents, then reverses them: "name", 3, "items" comes out as items[3].name. Links without a
    // step of their own are passed over.
    CodingPath path;
    if (last.present) path.push_back(last.owned());
    for (const PathLink* l = link.get(); l != nullptr; l = l->parent.get())
        if (l->step.present) path.push_back(l->step.owned());
    return {path.rbegin(), path.rend()};
}

void detail::throwDecodingError(DecodingError::Kind kind, const std::shared_ptr<const PathLink>& link,
                                const PathStep& last, std::string message) {
    throw DecodingError(kind, codingPathOf(link, last), std::move(message));
}

// Tells this error apart from other corrupted data by its exact message, as the kind is shared
// with them.
bool isNestingTooDeep(const DecodingError& error) {
    return error.kind() == DecodingError::Kind::dataCorrupted && error.message() == nestingTooDeepMessage();
}

// Applies the same limit as Encoder::openContainer, and before the backend is asked to open
// anything.
void detail::checkNestingDepth(const Decoder& at) {
    if (at.depth() + 1 > maximumNestingDepth)
        at.fail(DecodingError::Kind::dataCorrupted, nestingTooDeepMessage());
}

KeyedDecoder Decoder::keyed() const {
    detail::checkNestingDepth(*this);
    return KeyedDecoder(backend_->keyed(*this));
}

UnkeyedDecoder Decoder::unkeyed() const {
    detail::checkNestingDepth(*this);
    return UnkeyedDecoder(backend_->unkeyed(*this));
}

SingleValueDecoder Decoder::single() const {
    detail::checkNestingDepth(*this);
    return SingleValueDecoder(backend_->single(*this));
}

CodingPath Decoder::codingPath() const {
    return detail::codingPathOf(parent_, step_);
}

void Decoder::fail(DecodingError::Kind kind, std::string message) const {
    detail::throwDecodingError(kind, parent_, step_, std::move(message));
}

bool Decoder::decodeVectorArrayInto(ScalarKind kind, int dimension, void* out) const {
    return backend_->decodeVectorArray(*this, kind, dimension, out);
}

bool Decoder::decodeFixedVectorInto(ScalarKind kind, int dimension, void* out) const {
    return backend_->decodeFixedVector(*this, kind, dimension, out);
}

template <class T>
requires isPrimitiveScalar<T> T Decoder::decodePrimitive()
const {
    // The backend writes through an untyped pointer and learns the type only from the kind, so the
    // kind and the pointed-to type must agree; scalarKindOf ties them together.
    T value{};
    backend_->decodeScalar(*this, scalarKindOf<T>(), &value);
    return value;
}

template <class T>
requires isPrimitiveScalar<T> std::vector<T> Decoder::decodePacked()
const {
    // Here the untyped pointer leads to the whole std::vector<T>, not to an element, which for
    // bool means the bit-packed std::vector<bool>.
    std::vector<T> values;
    backend_->decodePacked(*this, scalarKindOf<T>(), &values);
    return values;
}

// The template bodies are in this file only, so other files can link just the types instantiated
// below. A new primitive type needs a line here as well as its places in isPrimitiveScalar and
// scalarKindOf.
#define ZINTREL_INSTANTIATE_PRIMITIVE(T)            \
    template T Decoder::decodePrimitive<T>() const; \
    template std::vector<T> Decoder::decodePacked<T>() const;
ZINTREL_INSTANTIATE_PRIMITIVE(bool)
ZINTREL_INSTANTIATE_PRIMITIVE(std::uint8_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::int8_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::uint16_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::int16_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::uint32_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::uint64_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::int32_t)
ZINTREL_INSTANTIATE_PRIMITIVE(std::int64_t)
ZINTREL_INSTANTIATE_PRIMITIVE(float)
ZINTREL_INSTANTIATE_PRIMITIVE(double)
#undef ZINTREL_INSTANTIATE_PRIMITIVE

std::string Decoder::decodeString() const {
    // For this kind the backend is given a std::string to fill, and for bytes, in the method
    // below, a Bytes object.
    std::string value;
    backend_->decodeScalar(*this, ScalarKind::string, &value);
    return value;
}

Bytes Decoder::decodeBytes() const {
    Bytes value;
    backend_->decodeScalar(*this, ScalarKind::bytes, &value);
    return value;
}

double Decoder::decodeDateSeconds() const {
    return backend_->decodeDateSeconds(*this);
}

std::vector<CodingKey> KeyedDecoder::allKeys() const {
    return impl_->allKeys();
}

bool KeyedDecoder::contains(KeyRef key) const {
    return impl_->contains(key);
}

Decoder KeyedDecoder::decoder(KeyRef key) const {
    std::optional<Decoder> value = impl_->find(key, impl_, false);
    // A missing value has no Decoder to report through, so the key is added as the last step after
    // this container's own: a record at "user" without "id" reports "Key not found at user.id:
    // Missing value for key".
    if (!value)
        detail::throwDecodingError(DecodingError::Kind::keyNotFound, impl_, stepOfKey(key),
                                   "Missing value for key");
    return std::move(*value);
}

std::optional<Decoder> KeyedDecoder::decoderIfPresent(KeyRef key) const {
    return impl_->find(key, impl_, true);
}

KeyedDecoder KeyedDecoder::nestedKeyed(KeyRef key) const {
    return decoder(key).keyed();
}

UnkeyedDecoder KeyedDecoder::nestedUnkeyed(KeyRef key) const {
    return decoder(key).unkeyed();
}

CodingPath KeyedDecoder::codingPath() const {
    return detail::codingPathOf(impl_->parent, impl_->step);
}

// Reports the container itself, hence its parent and its own step. Passing impl_ as the link, as
// decoder does, is for errors about something inside it.
void KeyedDecoder::fail(DecodingError::Kind kind, std::string message) const {
    detail::throwDecodingError(kind, impl_->parent, impl_->step, std::move(message));
}

UnkeyedDecoder::UnkeyedDecoder(std::shared_ptr<const detail::UnkeyedContainerImpl> impl)
    : impl_(std::move(impl)) {}

std::size_t UnkeyedDecoder::count() const {
    return impl_->count();
}

Decoder UnkeyedDecoder::peek() const {
    // The error names the position that was asked for: after both elements of a two-element
    // sequence have been read, it ends in [2].
    if (isAtEnd()) {
        detail::PathStep step;
        step.present = true;
        step.kind = CodingPathElement::Kind::index;
        step.value = static_cast<std::int64_t>(index_);
        detail::throwDecodingError(DecodingError::Kind::valueNotFound, impl_, step,
                                   "No more elements to decode");
    }
    return impl_->element(index_, cursor_, impl_);
}

void UnkeyedDecoder::advance() {
    // The cursor belongs to the current index, so it must be moved on before index_ is raised.
    // Callers go through peek first, which throws at the end, so this is not reached there.
    cursor_ = impl_->cursorAfter(index_, cursor_);
    ++index_;
}

// Moves on as soon as the element's Decoder exists, before its value is read. A failure while
// decoding that value therefore leaves the sequence past the element, whereas a failure in peek
// leaves it unmoved.
Decoder UnkeyedDecoder::next() {
    Decoder element = peek();
    advance();
    return element;
}

bool UnkeyedDecoder::decodeNil() {
    peek();  // fails past the end
    // Only a nil is consumed. On false the position is unchanged, so the caller can go on to
    // decode the same element as a value.
    if (!impl_->isNilElement(index_, cursor_)) return false;
    advance();
    return true;
}

UnkeyedDecoder UnkeyedDecoder::nestedUnkeyed() {
    return next().unkeyed();
}

CodingPath UnkeyedDecoder::codingPath() const {
    return detail::codingPathOf(impl_->parent, impl_->step);
}

void UnkeyedDecoder::fail(DecodingError::Kind kind, std::string message) const {
    detail::throwDecodingError(kind, impl_->parent, impl_->step, std::move(message));
}

bool SingleValueDecoder::decodeNil() const {
    return value_.backend().isNil(value_);
}

// ---- Codecs ----------------------------------------------------------------------------------------

void Codec<ClosedRange>::encode(Encoder& encoder, const ClosedRange& range) {
    // Stored as a sequence of two numbers, lower bound first; decode reads them in the same order
    // and accepts no other length.
    UnkeyedEncoder sequence = encoder.unkeyed();
    sequence.encode(range.lower);
    sequence.encode(range.upper);
}

ClosedRange Codec<ClosedRange>::decode(const Decoder& decoder) {
    UnkeyedDecoder sequence = decoder.unkeyed();
    if (sequence.count() != 2)
        sequence.fail(DecodingError::Kind::dataCorrupted, "Expected range with exactly 2 elements.");
    const double lower = sequence.decode<double>();
    const double upper = sequence.decode<double>();
    // Has to come before the comparison below: comparing with a NaN is always false, so such a
    // range would pass it.
    if (std::isnan(lower) || std::isnan(upper))
        decoder.fail(DecodingError::Kind::dataCorrupted,
                     "Cannot initialize ClosedRange with a bound that is not a number");
    // Equal bounds are allowed, so a range from 3 to 3 is read back as it was written.
    if (lower > upper)
        decoder.fail(DecodingError::Kind::dataCorrupted,
                     "Cannot initialize ClosedRange with a lowerBound (" + formatDouble(lower) +
                         ") greater than upperBound (" + formatDouble(upper) + ")");
    return {lower, upper};
}

void detail::failOddKeyValueSequence(const UnkeyedDecoder& sequence) {
    sequence.fail(DecodingError::Kind::dataCorrupted,
                  "Expected collection of key-value pairs; encountered odd-length array instead.");
}

void detail::failStringKeyForIntDictionary(const KeyedDecoder& record) {
    record.fail(DecodingError::Kind::typeMismatch, "Expected Int key but found String key instead.");
}

void detail::failInvalidRawValue(const Decoder& decoder, std::string_view typeName,
                                 std::string_view rawTypeName, const std::string& rawText) {
    decoder.fail(DecodingError::Kind::dataCorrupted, "Cannot initialize " + std::string(typeName) +
                                                         " from invalid " + std::string(rawTypeName) +
                                                         " value " + rawText);
}

void encodeCase(Encoder& encoder, std::string_view caseName) {
    // The case is a record with one key, its name, whose value is an empty record, as in
    // {"none":{}}. The returned encoder can be dropped because both containers are already in the
    // tree.
    encoder.keyed().nestedKeyed(caseName);
}

DecodedCase decodeCase(const Decoder& decoder, std::span<const std::string_view> caseNames) {
    const KeyedDecoder record = decoder.keyed();
    // Counts only keys that name a known case; others are ignored. With the cases "a" and "b", a
    // record with "a" and "x" is read as "a", while one with both "a" and "b", or with neither,
    // fails.
    std::size_t knownKeys = 0;
    std::size_t found = 0;
    for (const CodingKey& key : record.allKeys()) {
        for (std::size_t i = 0; i < caseNames.size(); ++i) {
            if (caseNames[i] != key.stringValue) continue;
            ++knownKeys;
            found = i;
            // Stops at the first match, so a name listed twice in caseNames counts the key once
            // and gives the lower position.
            break;
        }
    }
    if (knownKeys != 1)
        record.fail(DecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    // At this point found was set exactly once, so it is the position of the case in caseNames.
    // The key's value must itself open as a record, even for a case that carries nothing.
    return {found, record.nestedKeyed(caseNames[found])};
}

}  // namespace zintrel
