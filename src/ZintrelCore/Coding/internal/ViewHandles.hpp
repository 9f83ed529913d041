// Internal to the serialisation core: what the encoder's and decoder's views hold by value. The
// views are public, so their members must be complete where they are declared; what the members
// point to stays behind opaque names.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "ZintrelCore/Coding/CodingErrors.hpp"

namespace zintrel::detail {

// Defined in EncodedTree.hpp and DecoderBackend.hpp beside this; codecs never see them.
class EncodedTree;
class DecoderBackend;
struct PathLink;
class KeyedContainerImpl;
class UnkeyedContainerImpl;

// Owns a tree.
struct EncodedTreeDeleter {
    void operator()(EncodedTree* tree) const noexcept;
};
using EncodedTreeOwner = std::unique_ptr<EncodedTree, EncodedTreeDeleter>;
EncodedTreeOwner makeEncodedTree();

// A container being written: its tree, its node, and the containers down to and including it.
struct OpenContainer {
    EncodedTree* tree;
    std::uint32_t node;
    std::uint32_t depth;
};

// One step of a coding path whose key text lives elsewhere (in the data being read, or in the tree
// being written); `present` is false for the root and for a value held by a single-value container.
struct PathStep {
    bool present = false;
    CodingPathElement::Kind kind = CodingPathElement::Kind::stringKey;
    std::string_view key;
    std::int64_t value = 0;
    CodingPathElement owned() const;
};

}  // namespace zintrel::detail
