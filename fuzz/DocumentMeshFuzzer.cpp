// Opens arbitrary bytes as a document file and meshes its parts as opening one in the application
// does: the file is loaded (its header's CRC-32 set to the payload's own, FileBytes.hpp), every
// part it holds (the part itself, or an assembly's shared and inline parts, a few at most) is
// evaluated, and what evaluates is meshed at the view's three passes; a
// B-rep the file brings cached for a part is meshed too, as the face overlay and picking read it.
// Every failure must be a typed error of the kernel; every mesh must be valid, and the mesh of a
// B-rep whose every edge has two uses must close, as the export demands.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "FileBytes.hpp"
#include "ZintrelCore/Coding/CodingErrors.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {
namespace {

// Parts meshed per input at most: each is evaluated and meshed three times.
constexpr std::size_t partsPerInput = 3;

void collectParts(const DOdi::Assembly& assembly, std::vector<const DOdi::PartV1_0*>& parts) {
    for (const auto& [id, part] : assembly.sharedParts) parts.push_back(&part);
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        if (const auto* inlinePart = std::get_if<DOdi::InlinePart>(&entry.kind)) parts.push_back(&inlinePart->part);
        if (const DOdi::Assembly* sub = entry.subAssembly()) collectParts(*sub, parts);
    }
}

// Whether single precision, in which a mesh leaves, keeps its points apart far more finely than the
// tolerance: 16 of its units in the last place at the largest coordinate below maxError. Beyond
// that (a hole a fuzzed file put 8.6e9 from the origin) points a chord apart may round to one and
// no mesh can close; the export refuses such a mesh with its error.
bool withinSinglePrecision(const Mesh& mesh, double maxError) {
    float largest = 0;
    for (const Vec3f& v : mesh.vertices) largest = std::max({largest, std::abs(v.x), std::abs(v.y), std::abs(v.z)});
    return static_cast<double>(largest) * 0x1p-20 < maxError;
}

// The store meshed at the view's passes: a valid mesh or a typed error each time, and a closed mesh
// for a B-rep that is closed.
void meshAsTheViewDoes(const BRepDocument& store, bool closedWhenEveryEdgeHasTwoUses) {
    const BRepSnapshot snapshot = store.snapshot();
    bool closed = false;
    try {
        closed = closedWhenEveryEdgeHasTwoUses && Triangulation::isClosed(snapshot);
    } catch (const ZintrelError&) {
    }
    for (const Triangulation::Options* options : {&Triangulation::Options::preview(), &Triangulation::Options::semiPreview(),
                                                  &Triangulation::Options::defaultOptions()}) {
        try {
            const Mesh mesh = Triangulation::triangulate(store, *options);
            if (!mesh.validate() && !mesh.vertices.empty()) std::abort();
            if (closed && withinSinglePrecision(mesh, options->maxError()) && Triangulation::openEdgeCount(mesh) != 0)
                std::abort();
            (void)STLExporter::binaryBytes(mesh);
        } catch (const ZintrelError&) {
        }
    }
}

void evaluateAndMesh(const DOdi::PartV1_0& part) {
    if (part.cache.cachedBRep) {
        try {
            meshAsTheViewDoes(BRepDocument(*part.cache.cachedBRep, DOdi::evaluationTolerance), false);
        } catch (const ZintrelError&) {
        }
    }
    DOdi::EvaluatedPart evaluated;
    try {
        evaluated = DOdi::evaluate(part);
    } catch (const ZintrelError&) {
        return;
    }
    meshAsTheViewDoes(*evaluated.store, true);
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const Bytes bytes = fuzzing::withPayloadCrc(data, size);
    std::optional<FileIOActor::LoadResult> loaded;
    try {
        loaded = FileIOActor::loadBytes(bytes);
    } catch (const FileFormatError&) {
        return 0;
    } catch (const DecodingError&) {
        return 0;
    }
    std::vector<const DOdi::PartV1_0*> parts;
    if (const auto* part = std::get_if<DOdi::PartV1_0>(&loaded->document.content)) parts.push_back(part);
    if (const auto* assembly = std::get_if<DOdi::Assembly>(&loaded->document.content)) collectParts(*assembly, parts);
    for (std::size_t i = 0; i < parts.size() && i < partsPerInput; ++i) evaluateAndMesh(*parts[i]);
    return 0;
}
