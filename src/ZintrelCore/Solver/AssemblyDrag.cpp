// A drag of an assembly entry: the press's set-up (the free axis, the sub-assembly's placements
// before the drag), the steps that move the entry and solve the mates live, and the release's
// final solve.
#include "ZintrelCore/Solver/AssemblyDrag.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ZintrelCore/Values/Quaternion.hpp"

namespace zintrel {

namespace {

// One NaN or infinity among the seven numbers is enough to refuse the placement.
bool isFinitePlacement(const DOdi::EntryTransform& t) {
    const Vec3d& p = t.position;
    const Vec4d& q = t.rotation;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(q.x) &&
           std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
// An empty result passes, as all_of is true for an empty range. Both the steps and the release ask
// this before they use a solve, so a diverged one never reaches an entry.
bool allFinite(const AssemblyMateBridge::MateSolveResult& result) {
    return std::all_of(result.transforms.begin(), result.transforms.end(),
                       [](const auto& entry) { return isFinitePlacement(entry.second); });
}

// The first entry with the id, or null.
DOdi::AssemblyEntry* entryWithId(DOdi::Assembly& assembly, const UUID& id) {
    const auto found = std::find_if(assembly.entries.begin(), assembly.entries.end(),
                                    [&](const DOdi::AssemblyEntry& entry) { return entry.id() == id; });
    // The pointer leads into the assembly's own entries, so it is valid only while that assembly
    // lives and its entries are neither added nor removed. Changing transforms is fine.
    return found != assembly.entries.end() ? &*found : nullptr;
}

bool namesEntry(const DOdi::AssemblyMate& mate, const UUID& entryId) {
    // The second reference is optional and must be tested before it is read.
    return mate.referenceA.entryId == entryId || (mate.referenceB && mate.referenceB->entryId == entryId);
}

bool hasCoaxialMateOn(const DOdi::Assembly& assembly, const UUID& entryId) {
    return std::any_of(assembly.mates.begin(), assembly.mates.end(), [&](const DOdi::AssemblyMate& mate) {
        return mate.kind == DOdi::MateKind::coaxial && namesEntry(mate, entryId);
    });
}

// Every entry's placement by id, overwritten by the solve's.
std::map<UUID, DOdi::EntryTransform> placementsAfter(const DOdi::Assembly& assembly,
                                                     const AssemblyMateBridge::MateSolveResult* result) {
    std::map<UUID, DOdi::EntryTransform> placements;
    // The assembly's placements go in first so that the solve's can overwrite them. Entries the
    // solve left out thus keep their current placement, and the table is complete for the next
    // step.
    for (const DOdi::AssemblyEntry& entry : assembly.entries) placements[entry.id()] = entry.transform;
    if (result != nullptr) {
        for (const auto& [id, transform] : result->transforms) placements[id] = transform;
    }
    return placements;
}

// Every entry of the assembly whose id the table holds takes that placement.
void takePlacements(DOdi::Assembly& assembly, const std::map<UUID, DOdi::EntryTransform>& placements) {
    for (DOdi::AssemblyEntry& entry : assembly.entries) {
        if (const auto found = placements.find(entry.id()); found != placements.end())
            entry.transform = found->second;
    }
}

// The first entry with each id of the result takes its placement.
void takeSolved(DOdi::Assembly& assembly, const AssemblyMateBridge::MateSolveResult& result) {
    for (const auto& [id, transform] : result.transforms) {
        if (DOdi::AssemblyEntry* entry = entryWithId(assembly, id)) entry->transform = transform;
    }
}

// What a solved step shows: the solve's placements, and the dragged entry's own when the solve left
// it out.
AssemblyDrag::Step solvedStep(const AssemblyMateBridge::MateSolveResult& result, const UUID& draggedId,
                              const DOdi::EntryTransform& dragged) {
    AssemblyDrag::Step step{result.transforms, std::nullopt};
    if (!result.transforms.contains(draggedId)) step.unsolvedDragged = dragged;
    return step;
}

}  // namespace

AssemblyDrag::AssemblyDrag(std::optional<DOdi::Assembly> assembly, const UUID& target,
                           std::optional<InSubAssembly> inSubAssembly,
                           std::map<UUID, DOdi::EntryTransform> preDragTransforms, LinkResolver linkResolver)
    : assembly_(std::move(assembly)),
      target_(target),
      inSubAssembly_(std::move(inSubAssembly)),
      preDragTransforms_(std::move(preDragTransforms)),
      resolveLinks_(std::move(linkResolver)) {
    // Without an assembly there is no axis to find, and each later step returns nothing.
    if (!assembly_) return;
    if (inSubAssembly_ && inSubAssembly_->subAssemblyIndex < assembly_->entries.size()) {
        if (const DOdi::Assembly* sub = assembly_->entries[inSubAssembly_->subAssemblyIndex].subAssembly()) {
            // The sub-assembly's placements at the press replace any passed in under the same id.
            for (const DOdi::AssemblyEntry& entry : sub->entries)
                preDragTransforms_[entry.id()] = entry.transform;
        }
    }
    // Links are resolved on a copy, so assembly_ stays as the press gave it, and the steps at the
    // top level resolve their own copies again.
    DOdi::Assembly resolved = *assembly_;
    resolveLinkedEntries(resolved);
    freeRotationAxis_ = freeRotationAxisOf(target_, resolved);
}

void AssemblyDrag::resolveLinkedEntries(DOdi::Assembly& assembly) const {
    if (resolveLinks_) resolveLinks_(assembly);
}

// ---- Steps ----

std::optional<AssemblyDrag::Step> AssemblyDrag::step(const StepInput& input) {
    // The motion is added before anything can fail, so the total covers steps that showed nothing.
    // The release falls back on it when no placements were recorded.
    offset_ += input.motion;
    if (inSubAssembly_) return stepInSubAssembly(input.motion, *inSubAssembly_);
    return stepAtTopLevel(input);
}

std::optional<AssemblyDrag::Step> AssemblyDrag::stepAtTopLevel(const StepInput& input) {
    if (!assembly_) return std::nullopt;
    DOdi::Assembly assembly = *assembly_;
    DOdi::AssemblyEntry* dragged = entryWithId(assembly, target_);
    if (dragged == nullptr) return std::nullopt;
    // assembly_ is not updated between steps, so the recorded placements are laid over the fresh
    // copy first. Each motion is only the newest increment; without this line the earlier ones
    // would be lost. The dragged pointer survives because only transforms change.
    if (lastSolved_) takePlacements(assembly, *lastSolved_);
    const bool coaxial = hasCoaxialMateOn(assembly, target_);
    const Vec3d before = dragged->transform.position;
    dragged->transform.position += input.motion;
    if (coaxial && freeRotationAxis_) {
        const Vec3d axis = *freeRotationAxis_;
        // Counter-clockwise as seen along the view is clockwise about an axis that points away.
        const double facing = dot(axis, input.viewDirection);
        // With the axis at (0, 0, 1) and the view along (0, 0, -1), facing is -1 and the turn
        // keeps its sign. An axis exactly across the view counts as pointing away, so its turn is
        // negated.
        const double angle = facing >= 0 ? -input.turn : input.turn;
        // A quaternion holds half the angle: a quarter turn about Z gives roughly (0, 0, 0.707,
        // 0.707). This needs a unit axis, which freeRotationAxisOf guarantees.
        const Vec4d turn{axis.x * std::sin(angle / 2), axis.y * std::sin(angle / 2),
                         axis.z * std::sin(angle / 2), std::cos(angle / 2)};
        // Turns build on the rotation kept from the last solved step, or on the entry's own when
        // there is none yet.
        Vec4d rotation = quatMul(turn, lastRotation_.value_or(dragged->transform.rotation));
        const double norm = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y +
                                      rotation.z * rotation.z + rotation.w * rotation.w);
        // Repeated products drift away from unit length, so the result is scaled back. A norm near
        // zero is left alone to avoid dividing by it.
        if (norm > 1e-10) rotation = rotation / norm;
        dragged->transform.rotation = rotation;
    }
    if (assembly.mates.empty()) {
        // No step is solved, so the entry is where the press left it, moved by every step's motion.
        DOdi::EntryTransform placed = dragged->transform;
        // Nothing is recorded in lastSolved_ on this path, so before is still the position at the
        // press. After motions of 1 and 2 along X the entry stands 3 from there, and the release
        // reaches the same place through offset_.
        placed.position = before + offset_;
        return Step{{}, placed};
    }
    // The solver works on a copy with its links resolved, while the placements are recorded from
    // the unresolved one.
    DOdi::Assembly resolved = assembly;
    resolveLinkedEntries(resolved);
    const AssemblyMateBridge::MateSolveResult result =
        AssemblyMateBridge::solve(resolved, fixedEntryOf(assembly, target_), target_, preDragTransforms_,
                                  liveSolveIterations, liveSolveTolerance);
    // Returning before the assignments below keeps the last finite placements and rotation, and
    // the next step starts from those.
    if (!allFinite(result)) return std::nullopt;
    lastSolved_ = placementsAfter(assembly, &result);
    if (coaxial) {
        const auto solved = result.transforms.find(target_);
        // The solver may adjust the rotation, so its answer is preferred; if it left the entry
        // out, the rotation turned above is kept.
        lastRotation_ =
            solved != result.transforms.end() ? solved->second.rotation : dragged->transform.rotation;
    }
    return solvedStep(result, target_, dragged->transform);
}

std::optional<AssemblyDrag::Step> AssemblyDrag::stepInSubAssembly(Vec3d motion, const InSubAssembly& inSub) {
    // The index is checked on every call because it was only handed in at the press and may not
    // fit the entries.
    if (!assembly_ || inSub.subAssemblyIndex >= assembly_->entries.size()) return std::nullopt;
    const DOdi::Assembly* parent = assembly_->entries[inSub.subAssemblyIndex].subAssembly();
    if (parent == nullptr) return std::nullopt;
    DOdi::Assembly sub = *parent;
    DOdi::AssemblyEntry* leaf = entryWithId(sub, inSub.leafEntryId);
    if (leaf == nullptr) return std::nullopt;
    // The motion is given in the outer space, while the leaf's position is in the sub-assembly's
    // own axes. The conjugate undoes the parent's rotation: with the parent turned 90 degrees
    // about Z, a motion of (1, 0, 0) becomes (0, -1, 0). The parent's position plays no part, as a
    // motion is a difference and not a point.
    const Vec3d local = applyQuat(conjugateQuat(inSub.parentTransform.rotation), motion);
    if (lastSolved_) takePlacements(sub, *lastSolved_);
    leaf->transform.position += local;
    if (sub.mates.empty()) {
        // Unlike the top level, this path records placements even without mates, so the next step
        // adds its motion to the recorded position and the release copies it.
        lastSolved_ = placementsAfter(sub, nullptr);
        return Step{{}, leaf->transform};
    }
    const AssemblyMateBridge::MateSolveResult result =
        AssemblyMateBridge::solve(sub, fixedEntryOf(sub, inSub.leafEntryId), inSub.leafEntryId,
                                  preDragTransforms_, liveSolveIterations, liveSolveTolerance);
    if (!allFinite(result)) return std::nullopt;
    lastSolved_ = placementsAfter(sub, &result);
    return solvedStep(result, inSub.leafEntryId, leaf->transform);
}

// ---- Release ----

std::optional<DOdi::Assembly> AssemblyDrag::released(DOdi::Assembly assembly) const {
    // Works on the assembly passed in, not on the one from the press. Recorded placements are
    // applied if a step left any; otherwise the total motion moves the entry. A final solve
    // follows when there are mates.
    if (!inSubAssembly_) {
        if (lastSolved_) {
            takePlacements(assembly, *lastSolved_);
        } else {
            DOdi::AssemblyEntry* dragged = entryWithId(assembly, target_);
            if (dragged == nullptr) return std::nullopt;
            dragged->transform.position += offset_;
            if (lastRotation_) dragged->transform.rotation = *lastRotation_;
        }
        if (!assembly.mates.empty()) {
            DOdi::Assembly resolved = assembly;
            resolveLinkedEntries(resolved);
            // The live iteration and tolerance limits are not passed here, so the final solve runs
            // with the solver's default settings.
            const AssemblyMateBridge::MateSolveResult result = AssemblyMateBridge::solve(
                resolved, fixedEntryOf(assembly, target_), target_, preDragTransforms_);
            // If the final solve is not finite, the assembly is still returned with the placements
            // from the drag.
            if (allFinite(result)) takeSolved(assembly, result);
        }
        return assembly;
    }
    const InSubAssembly& inSub = *inSubAssembly_;
    if (inSub.subAssemblyIndex >= assembly.entries.size()) return std::nullopt;
    // This points into the assembly being returned, so the changes below land in it directly.
    DOdi::Assembly* sub = assembly.entries[inSub.subAssemblyIndex].subAssembly();
    if (sub == nullptr) return std::nullopt;
    DOdi::AssemblyEntry* leaf = entryWithId(*sub, inSub.leafEntryId);
    if (leaf == nullptr) return std::nullopt;
    if (lastSolved_) {
        takePlacements(*sub, *lastSolved_);
    } else {
        // Rotating the summed motion once gives the same as rotating each step's motion and adding
        // them up, apart from rounding.
        leaf->transform.position += applyQuat(conjugateQuat(inSub.parentTransform.rotation), offset_);
    }
    if (!sub->mates.empty()) {
        const AssemblyMateBridge::MateSolveResult result = AssemblyMateBridge::solve(
            *sub, fixedEntryOf(*sub, inSub.leafEntryId), inSub.leafEntryId, preDragTransforms_);
        if (allFinite(result)) takeSolved(*sub, result);
    }
    return assembly;
}

// ---- The free axis and the fixed entry ----

std::optional<Vec3d> AssemblyDrag::freeRotationAxisOf(const UUID& entryId, const DOdi::Assembly& assembly) {
    // The first coaxial mate that names the entry decides; later ones are not looked at.
    const auto mate =
        std::find_if(assembly.mates.begin(), assembly.mates.end(), [&](const DOdi::AssemblyMate& m) {
            return m.kind == DOdi::MateKind::coaxial && namesEntry(m, entryId);
        });
    if (mate == assembly.mates.end()) return std::nullopt;
    // namesEntry has matched one of the two sides, so if it was not the first, the second
    // reference must exist.
    const DOdi::GeometricReference& reference =
        mate->referenceA.entryId == entryId ? mate->referenceA : *mate->referenceB;
    const std::optional<ResolvedGeometry> geometry = AssemblyMateBridge::resolveGeometry(reference, assembly);
    if (!geometry) return std::nullopt;
    const auto entry = std::find_if(assembly.entries.begin(), assembly.entries.end(),
                                    [&](const DOdi::AssemblyEntry& e) { return e.id() == entryId; });
    if (entry == assembly.entries.end()) return std::nullopt;
    // The entry's placement is applied so that the axis lies in the assembly's space, where the
    // view direction is compared with it.
    const ResolvedGeometry placed = geometry->transformed(entry->transform);
    const ResolvedGeometry::Cylinder* cylinder = placed.cylinder();
    if (cylinder == nullptr) return std::nullopt;
    const double len = length(cylinder->axis);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!(len > 0) || !std::isfinite(len)) return std::nullopt;
    return cylinder->axis / len;
}

// Chooses the entry the solver should hold still: the first one locked by a mate, other than the
// dragged one, or else the first entry of the assembly. With entries A, B, C and no lock, dragging
// B holds A, while dragging A holds none.
std::optional<UUID> AssemblyDrag::fixedEntryOf(const DOdi::Assembly& assembly, const UUID& draggedEntryId) {
    for (const DOdi::AssemblyMate& mate : assembly.mates) {
        if (mate.kind == DOdi::MateKind::lock && mate.referenceA.entryId != draggedEntryId)
            return mate.referenceA.entryId;
    }
    // The empty test must come first, because front() on an empty vector is undefined.
    if (assembly.entries.empty() || assembly.entries.front().id() == draggedEntryId) return std::nullopt;
    return assembly.entries.front().id();
}

}  // namespace zintrel
