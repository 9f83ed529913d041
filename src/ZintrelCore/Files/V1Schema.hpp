// Reading document files of format version 1, whose payload differs from the current one only in
// the assembly layer: assemblies may lack their id, name, shared parts and mates, entries may be
// stored as their bare kind without id and placement, and links to other files are one case
// ("linked") whatever the linked file holds.
#pragma once

#include <cstdint>
#include <span>

#include "ZintrelCore/Document/Document.hpp"

namespace zintrel {

// Decodes a version-1 payload and converts it to the current model: missing assembly ids become
// fresh ones, missing names "Sub-Assembly", missing shared parts and mates empty; bare entries get a
// fresh id and the identity placement, as does an unreadable placement; a link whose stored path
// ends in ".zassembly" (exactly, case-sensitive) becomes an external assembly, any other an
// external part. Opens no file. Throws the decoder's DecodingError.
DOdi::DocumentV1_0 migrateV1(std::span<const std::uint8_t> payload);

}  // namespace zintrel
