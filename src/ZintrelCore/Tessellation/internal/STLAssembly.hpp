// The binary STL writer's assembly with a chosen set of vector instructions, so that tests can hold
// each path the writer may take on some processor to the plain one: every path gives the same bytes.
#pragma once

#include <vector>

#include "ZintrelCore/Coding/Bytes.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"

namespace zintrel::STLExporter::detail {

enum class Vectors {
    none,  // a facet at a time
    sse2,  // four facets at a time, two to a register
    avx,   // four facets at a time in one register
};

// The sets this processor can run, from none to the widest; the writer takes the last.
std::vector<Vectors> availableVectors();

// STLExporter::binaryBytes made with `vectors` (one of availableVectors()).
Bytes binaryBytes(const Mesh& mesh, Vectors vectors);

}  // namespace zintrel::STLExporter::detail
