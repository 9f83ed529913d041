/*
 * Decides when the wizard's choices make a mate, builds that mate, and words the name of a picked
 * face. Fields the chosen kind does not use keep their values in the state and are left out only
 * when buildMate runs, so switching kinds loses no input. buildMate checks less than isValid does,
 * so callers ask isValid first. resolveDisplayName is independent of the state: it walks the
 * assembly along the reference's path and puts a stock word where an entry or feature is not
 * found.
 */
#include "SharedUIModel/UIModel/MateWizardState.hpp"

#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "ZintrelCore/Values/Angle.hpp"

namespace zintrel {

bool MateWizardState::needsValue() const {
    return selectedKind == DOdi::MateKind::coincident || selectedKind == DOdi::MateKind::angle;
}

// The order of the tests matters: a lock is accepted before the second face is looked at. The same
// entry reached by two different component paths counts as two occurrences and may be mated.
bool MateWizardState::isValid() const {
    if (!referenceA) return false;
    if (selectedKind == DOdi::MateKind::lock) return true;
    if (!referenceB) return false;
    // Two faces of one part occurrence mate nothing.
    return !(referenceA->componentPath == referenceB->componentPath && referenceA->entryId == referenceB->entryId);
}

std::optional<DOdi::AssemblyMate> MateWizardState::buildMate(const std::optional<UUID>& existingMateId) const {
    // Only the first face is checked here; a kind other than lock with no second face would still
    // give a mate, with that reference empty.
    if (!referenceA) return std::nullopt;
    std::optional<double> value;
    if (selectedKind == DOdi::MateKind::coincident) value = mateValue;
    // The same number means different things by kind: 90 becomes about 1.5708 radians for an
    // angle, but stays an offset of 90 for a coincident mate.
    if (selectedKind == DOdi::MateKind::angle) value = mateValue * Angle::pi / 180;
    // Without an existing id each call draws a new random one, so two calls on the same state give
    // two different mates.
    return DOdi::AssemblyMate(existingMateId.value_or(UUID::random()), selectedKind, *referenceA,
                              selectedKind == DOdi::MateKind::lock ? std::nullopt : referenceB, value,
                              selectedKind == DOdi::MateKind::coincident && isFlipped);
}

std::string MateWizardState::resolveDisplayName(const DOdi::GeometricReference& reference, const DOdi::Assembly& assembly,
                                                const PartResolver& partResolver) {
    // Calling an empty std::function throws, so a missing resolver is turned into "no part", which
    // ends as the name "Feature".
    const auto resolve = [&](const UUID& id) { return partResolver ? partResolver(id) : std::nullopt; };
    std::string entryName;
    std::optional<DOdi::PartV1_0> part;
    if (reference.componentPath.empty()) {
        const DOdi::AssemblyEntry* entry = assembly.entry(reference.entryId);
        entryName = entry != nullptr ? entry->displayName(assembly) : "Part";
        part = resolve(reference.entryId);
    } else {
        std::vector<std::string> names;
        // Each step is looked up in the assembly reached so far. An entry that has no sub-assembly
        // still adds its name but leaves the scope where it is.
        const DOdi::Assembly* scope = &assembly;
        for (const UUID& step : reference.componentPath) {
            const DOdi::AssemblyEntry* entry = scope->entry(step);
            if (entry == nullptr) continue;  // names nothing: the scope stays
            names.push_back(entry->displayName(*scope));
            if (const DOdi::Assembly* sub = entry->subAssembly()) scope = sub;
        }
        if (const DOdi::AssemblyEntry* entry = scope->entry(reference.entryId)) {
            names.push_back(entry->displayName(*scope));
            if (const auto* instance = std::get_if<DOdi::PartInstance>(&entry->kind)) {
                // A part instance is looked up in the shared parts of the scope that holds it, not
                // of the top assembly. If it is absent there the resolver is not asked, and the
                // feature stays "Feature".
                const auto shared = scope->sharedParts.find(instance->partId);
                if (shared != scope->sharedParts.end()) part = shared->second;
            } else if (const auto* inline_ = std::get_if<DOdi::InlinePart>(&entry->kind)) {
                part = inline_->part;
            } else {
                part = resolve(reference.entryId);
            }
        } else {
            names.push_back("Part");
            part = resolve(reference.entryId);
        }
        // The separator goes before every name but the first: "Axle" and "Wheel" give
        // "Axle/Wheel".
        for (std::size_t i = 0; i < names.size(); ++i) entryName += (i > 0 ? "/" : "") + names[i];
    }
    std::string featureName = "Feature";
    if (part) {
        if (const DOdi::Feature* feature = part->feature(reference.featureId)) featureName = feature->name();
    }
    std::string faceName;
    switch (reference.faceSelector.kind()) {
        case DOdi::FaceSelector::Kind::extrudeSide: {
            // Counted from 1; the largest index's successor is written without overflowing.
            const std::int64_t index = reference.faceSelector.index();
            // Index 0 reads "Side 1". The largest index, 9223372036854775807, goes through
            // unsigned arithmetic and reads "Side 9223372036854775808", where a signed addition
            // would be undefined.
            faceName = "Side " + (index < std::numeric_limits<std::int64_t>::max()
                                      ? std::to_string(index + 1)
                                      : std::to_string(static_cast<std::uint64_t>(index) + 1));
            break;
        }
        case DOdi::FaceSelector::Kind::extrudeTop:
        case DOdi::FaceSelector::Kind::revolveTop: faceName = "Top"; break;
        case DOdi::FaceSelector::Kind::extrudeBottom:
        case DOdi::FaceSelector::Kind::revolveBottom: faceName = "Bottom"; break;
        case DOdi::FaceSelector::Kind::revolveOuter: faceName = "Outer"; break;
        case DOdi::FaceSelector::Kind::revolveInner: faceName = "Inner"; break;
    }
    const std::string separator = " \u2014 ";
    return entryName + separator + featureName + separator + faceName;
}

}  // namespace zintrel
