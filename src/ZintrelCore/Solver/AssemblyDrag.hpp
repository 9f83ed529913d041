// One drag of an assembly entry with its mates solved live, apart from any view: what moves (a
// top-level entry, or an entry of an inline sub-assembly), the placements before the drag, the axis
// a coaxial mate leaves the entry free to turn about, and each step: the entry moved by the
// pointer's motion in the assembly's frame (and turned about that axis), the mates solved with
// capped iterations from the placements the last step reached, and the placements handed back for
// the view to show. The release's placements are solved once more with the solver's own settings.
// The document is never written here: the caller stores the assembly the release gives.
//
// No placement that is not finite comes out: a solve whose result holds one is dropped, so the
// last finite placements stay. One drag lives on one thread (the view's); nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "ZintrelCore/Document/Assembly.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"

namespace zintrel {

class AssemblyDrag {
public:
    // Resolves an assembly's linked entries in place, as the document's data source does; the mate
    // solve of a top-level drag reads linked parts through it.
    using LinkResolver = std::function<void(DOdi::Assembly&)>;
    // The dragged entry lies in the inline sub-assembly at that index of the top-level entries,
    // placed at parentTransform when the drag began; leafEntryId is its id there.
    struct InSubAssembly {
        std::size_t subAssemblyIndex;
        DOdi::EntryTransform parentTransform;
        UUID leafEntryId;
    };
    // One step of the pointer: the motion in the top-level assembly's frame, and the turn about the
    // free axis in radians, counter-clockwise as seen looking along viewDirection.
    struct StepInput {
        Vec3d motion;
        double turn = 0;
        Vec3d viewDirection;
    };
    // What a step shows, in the frame of the assembly the entry moves in (the top-level one, or the
    // sub-assembly): the placements the mate solve gave, by entry id (none when no solve ran), and
    // the dragged entry's placement when the solve did not place it (moved by the motion alone).
    struct Step {
        std::map<UUID, DOdi::EntryTransform> solved;
        std::optional<DOdi::EntryTransform> unsolvedDragged;
    };

    // The live solve's limits; the release's solve uses the solver's own.
    static constexpr std::int64_t liveSolveIterations = 20;
    static constexpr double liveSolveTolerance = 1e-5;

    // A drag of `target` (a top-level entry's id; for an entry in a sub-assembly, the view's key of
    // it, which the drag only reports) in `assembly` as it was at the press (none when the document
    // held none: every step then shows nothing). preDragTransforms are the placements at the press
    // that lock mates hold; a drag in a sub-assembly adds that sub-assembly's own entries to them.
    // The free axis is taken once, on the assembly with its links resolved.
    AssemblyDrag(std::optional<DOdi::Assembly> assembly, const UUID& target,
                 std::optional<InSubAssembly> inSubAssembly,
                 std::map<UUID, DOdi::EntryTransform> preDragTransforms, LinkResolver linkResolver);

    // Counts the motion and moves the entry: none when the entry (or its sub-assembly) is not in the
    // drag's assembly, or the solve's result is not finite.
    std::optional<Step> step(const StepInput& input);
    // A step nobody is shown: its motion counts towards the release, nothing else changes.
    void countMotion(Vec3d motion) { offset_ += motion; }

    // Whether the release has anything to write: motion, or a turn.
    bool moved() const noexcept { return offset_ != Vec3d{} || lastRotation_.has_value(); }
    // `assembly` (the drag's own, or the document's when the drag began without one) with the
    // placements the drag reached, solved once more with the solver's own settings (a solve that
    // broke down keeps the drag's); none when the dragged entry, or its sub-assembly, is not in it.
    std::optional<DOdi::Assembly> released(DOdi::Assembly assembly) const;

    const std::optional<DOdi::Assembly>& assembly() const noexcept { return assembly_; }
    const UUID& target() const noexcept { return target_; }
    const std::optional<Vec3d>& freeRotationAxis() const noexcept { return freeRotationAxis_; }
    // The summed motion of every step, in the top-level frame.
    Vec3d accumulatedOffset() const noexcept { return offset_; }
    // The dragged entry's rotation after the last solved step that turned it.
    const std::optional<Vec4d>& lastRotation() const noexcept { return lastRotation_; }
    // Every entry's placement after the last solved step, in the frame the entry moves in.
    const std::optional<std::map<UUID, DOdi::EntryTransform>>& lastSolved() const noexcept {
        return lastSolved_;
    }
    const std::map<UUID, DOdi::EntryTransform>& preDragTransforms() const noexcept {
        return preDragTransforms_;
    }

    // The unit axis (in the assembly) about which the entry may turn: that of the first coaxial
    // mate naming it whose face resolves to a cylinder; none otherwise.
    static std::optional<Vec3d> freeRotationAxisOf(const UUID& entryId, const DOdi::Assembly& assembly);
    // The entry the mate solve holds in place: the A side of the first lock mate whose A is not the
    // dragged entry, else the first entry unless it is the dragged one.
    static std::optional<UUID> fixedEntryOf(const DOdi::Assembly& assembly, const UUID& draggedEntryId);

private:
    std::optional<Step> stepAtTopLevel(const StepInput& input);
    std::optional<Step> stepInSubAssembly(Vec3d motion, const InSubAssembly& inSub);
    void resolveLinkedEntries(DOdi::Assembly& assembly) const;

    std::optional<DOdi::Assembly> assembly_;
    UUID target_;
    std::optional<InSubAssembly> inSubAssembly_;
    std::map<UUID, DOdi::EntryTransform> preDragTransforms_;
    LinkResolver resolveLinks_;
    std::optional<Vec3d> freeRotationAxis_;
    Vec3d offset_;
    std::optional<Vec4d> lastRotation_;
    std::optional<std::map<UUID, DOdi::EntryTransform>> lastSolved_;
};

}  // namespace zintrel
