/*
 * Writes edited sketches into a part, derives the look a window publishes, and decides what a
 * window displays. showDocument passes its own data source and evaluator to showDisplayOf, which
 * reads either the current part or the flattened assembly parts, leaves out those without a solid
 * feature and hands the rest to the evaluator. Each early return answers with a kind and no task,
 * so a task is set only where passes were requested.
 */
#include "ZintrelCore/Document/DocumentDataSource.hpp"

#include <algorithm>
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
    // Points into part.features, so the list must not grow or shrink between the search and the
    // assignment through it.
    Feature* target = nullptr;
    for (Feature& feature : part.features) {
        // Read as it is: a copy sharing the feature is not made its own for a look.
        if (const Sketch* existing = std::as_const(feature).sketch(); existing && existing->id() == sketch.id()) {
            target = &feature;
            break;
        }
    }
    if (target == nullptr) throw PartEditError(PartEditError::SketchNotFound{sketch.id()});
    // Built before the cache is touched, so an exception while copying the sketch leaves the part
    // unchanged.
    Feature replacement(sketch);
    part.cache.markStale(sketch.id(), part.features);
    *target = std::move(replacement);
    part.cache.regenerateStaleProfiles(part.features);
}

}  // namespace zintrel::DOdi

namespace zintrel {

bool hasSolidFeature(const DOdi::PartV1_0& part) {
    return std::any_of(part.features.begin(), part.features.end(),
                       [](const DOdi::Feature& feature) { return !std::holds_alternative<DOdi::Sketch>(feature.value()); });
}

DocumentLook lookOf(const DOdi::PartV1_0* part, const std::vector<CADDocumentDataSource::PartWithTransform>& assemblyParts) {
    DocumentLook look;
    if (part != nullptr) look.part = part->properties;
    // Should two entries carry the same id, the later one replaces the earlier in the map.
    for (const CADDocumentDataSource::PartWithTransform& entry : assemblyParts)
        look.assemblyParts.insert_or_assign(entry.id, DocumentLook::PlacedPart{entry.part.properties, entry.transform});
    return look;
}

void publishLook(ObservableProperty<std::shared_ptr<const DocumentLook>>& published, DocumentLook look) {
    // Read untracked, so that publishing does not make the caller follow the value it may be about
    // to set. Looks are compared by content, not by pointer: an equal look in a new allocation is
    // not published, while a null value is replaced by whatever comes.
    const std::shared_ptr<const DocumentLook>& shown = published.untracked();
    if (!shown || !(*shown == look)) published.set(std::make_shared<const DocumentLook>(std::move(look)));
}

CADDocumentDataSource::Display CADDocumentDataSource::showDocument(DisplayRequest request) {
    return showDisplayOf(*this, *partEvaluator(), std::move(request));
}

CADDocumentDataSource::Display showDisplayOf(const CADDocumentDataSource& source, PartEvaluator& evaluator,
                                             DisplayRequest request) {
    using Kind = CADDocumentDataSource::Display::Kind;
    CADDocumentDataSource::Display display;
    // Parts the caller put in the request are dropped; what is shown comes from the source alone.
    request.parts.clear();
    if (!source.isAssemblyDocument()) {
        std::optional<DOdi::PartV1_0> part = source.currentPart();
        if (!part) return display;
        if (!hasSolidFeature(*part)) {
            display.kind = Kind::partWithoutSolids;
            return display;
        }
        request.parts.push_back({UUID(), std::make_shared<const DOdi::PartV1_0>(std::move(*part))});
        display.kind = Kind::part;
        display.task = evaluator.show(std::move(request));
        return display;
    }
    std::vector<CADDocumentDataSource::PartWithTransform> parts = source.allAssemblyPartsWithTransforms();
    if (parts.empty()) {
        const std::optional<DOdi::Assembly> assembly = source.currentAssembly();
        // No assembly at all counts as noAssemblyParts too, since only an assembly at hand can be
        // known to have no entries.
        display.kind = assembly && assembly->entries.empty() ? Kind::emptyAssembly : Kind::noAssemblyParts;
        return display;
    }
    display.componentPaths = source.assemblyComponentPathMap();
    for (CADDocumentDataSource::PartWithTransform& entry : parts) {
        if (!hasSolidFeature(entry.part)) continue;
        // Both lists grow in the same step, so a position names the same part in each: of three
        // parts with the second made of sketches alone, position 1 is the third part in both. Only
        // the part is moved out of the entry, so its id stays readable for the request.
        display.entries.push_back({entry.id, entry.transform});
        request.parts.push_back({entry.id, std::make_shared<const DOdi::PartV1_0>(std::move(entry.part))});
    }
    if (request.parts.empty()) {
        display.kind = Kind::assemblyWithoutSolids;
        return display;
    }
    display.kind = Kind::assembly;
    display.task = evaluator.show(std::move(request));
    return display;
}

}  // namespace zintrel
