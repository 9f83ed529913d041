// Feeds arbitrary bytes to the reader of documents. Whatever reads must be usable: the feature
// hash of a part, the walks and mate bookkeeping of an assembly tree and the display names all run
// without reading out of bounds, and the document writes back to bytes that read and write again
// unchanged. Every reading failure is a DecodingError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Document/Document.hpp"

namespace zintrel {
namespace {

void exercise(const DOdi::PartV1_0& part) {
    (void)part.computeFeatureHash();
    for (const DOdi::Feature& feature : part.features) {
        (void)part.featureIndex(feature.id());
        if (const DOdi::Extrude* extrude = feature.extrude()) (void)part.sketch(extrude->sketchId);
        (void)part.cache.profile(feature.id());
    }
}

void exercise(const DOdi::Assembly& assembly) {
    for (const auto& [id, part] : assembly.sharedParts) exercise(part);
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        (void)entry.displayName(assembly);
        (void)assembly.composeWorldTransform({}, entry.id());
        if (const auto* inlinePart = std::get_if<DOdi::InlinePart>(&entry.kind)) exercise(inlinePart->part);
        if (const DOdi::Assembly* sub = entry.subAssembly()) exercise(*sub);
    }
    for (const DOdi::AssemblyMate& mate : assembly.mates) {
        (void)mate.isBroken(assembly);
        (void)mate.displayName(assembly);
        (void)assembly.resolveComponentPath(mate.referenceA);
        (void)assembly.composeWorldTransform(mate.referenceA.componentPath, mate.referenceA.entryId);
        DOdi::Assembly copy = assembly;
        if (!copy.flipMateRecursive(mate.id()) || !copy.removeMateRecursive(mate.id())) std::abort();
    }
    DOdi::Assembly rescoped = assembly;
    (void)rescoped.rescopeMates();
    if (rescoped.rescopeMates() != 0) std::abort();
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    try {
        const DOdi::DocumentV1_0 document = PayloadDecoder().decode<DOdi::DocumentV1_0>(std::span(data, size));
        if (const auto* part = std::get_if<DOdi::PartV1_0>(&document.content)) exercise(*part);
        if (const auto* assembly = std::get_if<DOdi::Assembly>(&document.content)) exercise(*assembly);
        // Fresh ids are drawn once, when an older form is read; after that the bytes are fixed.
        const Bytes once = PayloadEncoder().encode(document);
        if (PayloadEncoder().encode(PayloadDecoder().decode<DOdi::DocumentV1_0>(once)) != once) std::abort();
    } catch (const DecodingError&) {
    }
    return 0;
}
