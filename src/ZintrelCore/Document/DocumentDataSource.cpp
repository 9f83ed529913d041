#include "ZintrelCore/Document/DocumentDataSource.hpp"

#include <utility>


namespace zintrel::DOdi {
namespace {

std::string partEditErrorMessage(const PartEditError::Payload& payload) {
    if (const auto* missing = std::get_if<PartEditError::SketchNotFound>(&payload))
        return "Sketch not found: " + missing->id.uuidString();
    return "No current part to edit";
}

}  // namespace

PartEditError::PartEditError(Payload payload)
    : ZintrelError(partEditErrorMessage(payload)), payload_(std::move(payload)) {}

void updateSketch(PartV1_0& part, const Sketch& sketch) {
    Feature* target = nullptr;
    for (Feature& feature : part.features) {
        if (const Sketch* existing = feature.sketch(); existing && existing->id() == sketch.id()) {
            target = &feature;
            break;
        }
    }
    if (target == nullptr) throw PartEditError(PartEditError::SketchNotFound{sketch.id()});
    Feature replacement(sketch);
    part.cache.markStale(sketch.id(), part.features);
    *target = std::move(replacement);
    part.cache.regenerateStaleProfiles(part.features);
}

}  // namespace zintrel::DOdi
